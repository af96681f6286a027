// The address of a generated instruction for fatal messages: found from the
// newest fetch to the end of its line, else not at all (no game table here).
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory.h"
#include "core/psx_icache.h"
#include "exec/generated_insn_site.h"
#include "exec/psx_dispatch.h"

namespace {

constexpr uint32_t k_word = 0x4A000000u;

void put(uint32_t address, uint32_t w) { std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFFu), &w, 4); }

TEST(GeneratedInsnSite, TheFirstCopyFromTheNewestFetchToItsLineEnd) {
    const PsxGameTable* const saved = psx_game_table;
    psx_game_table_use(nullptr);
    std::memset(memory_get_ram_ptr() + 0x1000, 0, 0x40);
    put(0x80001004, k_word);  // before the fetch: already behind the running code
    put(0x80001018, k_word);
    put(0x8000101C, k_word);  // a later copy of the same line
    put(0x80001020, k_word);  // the next line
    const struct {
        uint32_t fetch, site;
    } cases[] = {
        {0x80001010, 0x80001018}, {0x80001008, 0}, {0x8000101C, 0x8000101C},
        {0xA0001014, 0xA0001018},  // an uncached fetch of the same RAM
        {0x80001020, 0x80001020},  {0xBFC01010, 0},  // code in ROM is not looked for
        {0x80001011, 0},                              // no instruction address
    };
    for (const auto& c : cases) {
        g_psx_icache_last_fetch = c.fetch;
        EXPECT_EQ(psx_generated_insn_address(k_word, nullptr), c.site) << std::hex << c.fetch;
    }
    psx_game_table_use(saved);
}

}  // namespace
