/*
 * Tests how a BIOS back end is found, activated and used to resolve addresses. The searches walk a
 * list by name or by image size and CRC; activation publishes the chosen back end's descriptor,
 * kernel bodies and handlers in globals, which psx_dispatch and psx_dispatch_call then go through.
 * The table tests first fold an address to the key of its original copy and then look that key up.
 * Both the active back end and the remembered lookups outlive a single call, so the order of steps
 * matters within a test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/cpu_state.h"
#include "exec/psx_bios_backend.h"

namespace {

// Descriptors of synthetic images: two recognisable by size and CRC-32, one
// that users supply, one with the same identity as the first.
const PsxBiosImage k_open = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0x1234ABCD, 0x55AA, "ab", "OPENBIOS", 1};
const PsxBiosImage k_dump = {0x500, 0x4BA0, 0x1E4D4, 0, 0x80001234, 0x80000, 0x0BADF00D, 0, "cd", "DUMP", 0};
const PsxBiosImage k_twin = {0, 0, 0, 0, 0, 0x80000, 0x1234ABCD, 0, "ef", "TWIN", 1};
const PsxBiosKernelBody k_bodies[] = {{0x540, 0x540, 0x6F8}, {0x548, 0x540, 0x6F8}};

// Nothing resets this log, so its count runs on through the process; the activation test relies on
// it standing at 0 when it starts.
struct DispatchLog {
    int calls = 0;
    uint32_t address = 0, return_address = 0;
} g_log;
void record_dispatch(CPUState*, uint32_t a) { ++g_log.calls, g_log.address = a; }
void record_call(CPUState*, uint32_t a, uint32_t r) { ++g_log.calls, g_log.address = a, g_log.return_address = r; }

const PsxBiosBackend k_open_be = {&k_open, record_dispatch, record_call, k_bodies, 2, nullptr};
const PsxBiosBackend k_dump_be = {&k_dump, nullptr, nullptr, nullptr, 0, nullptr};
const PsxBiosBackend k_twin_be = {&k_twin, nullptr, nullptr, nullptr, 0, nullptr};
// Has handlers but no image descriptor, so searches must pass over it and activation must refuse
// it.
const PsxBiosBackend k_headless_be = {nullptr, record_dispatch, record_call, nullptr, 0, nullptr};

// The entry without a descriptor and the null pointer stand in front, so that searches have to
// step over both before they reach a usable back end.
const PsxBiosBackend* const k_list[] = {&k_headless_be, nullptr, &k_open_be, &k_dump_be, &k_twin_be};
constexpr uint32_t k_count = sizeof k_list / sizeof k_list[0];

TEST(BiosRegistry, BuildWithoutBackEndsRecognisesNothing) {
    EXPECT_EQ(psx_bios_registry_count, 0u);
    EXPECT_EQ(psx_bios_bundled(), nullptr);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    EXPECT_EQ(psx_bios_find("OPENBIOS"), nullptr);
    EXPECT_EQ(psx_bios_match_image(0x80000, 0x1234ABCD), nullptr);
}

TEST(BiosRegistry, SearchesInOrderAndTheFirstMatchWins) {
    EXPECT_EQ(psx_bios_bundled_in(k_list, k_count), &k_open_be);
    EXPECT_EQ(psx_bios_has_selectable_in(k_list, k_count), 1);
    // The first three entries hold only k_open_be as a usable back end, and its last descriptor
    // field is 1; it takes k_dump_be, with 0 there, to make a choice available.
    EXPECT_EQ(psx_bios_has_selectable_in(k_list, 3), 0);
    EXPECT_EQ(psx_bios_find_in(k_list, k_count, "OPENBIOS"), &k_open_be);
    EXPECT_EQ(psx_bios_find_in(k_list, k_count, "openbios"), nullptr);
    EXPECT_EQ(psx_bios_find_in(k_list, k_count, nullptr), nullptr);
    // The twin can still be reached by name, although a search by size and CRC stops at k_open_be.
    EXPECT_EQ(psx_bios_find_in(k_list, k_count, "TWIN"), &k_twin_be);
}

TEST(BiosRegistry, ImagesAreRecognisedBySizeAndCrc) {
    struct Case {
        uint64_t size;
        uint32_t crc;
        const PsxBiosBackend* expect;
    };
    const Case cases[] = {
        {0x80000, 0x1234ABCD, &k_open_be},  // the twin comes later
        {0x80000, 0x0BADF00D, &k_dump_be},
        {0x80000, 0x1234ABCE, nullptr},
        {0x7FFFF, 0x1234ABCD, nullptr},
        {0x100080000ull, 0x1234ABCD, nullptr},  // equal only in the low 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_bios_match_image_in(k_list, k_count, c.size, c.crc), c.expect) << std::hex << c.crc;
    EXPECT_EQ(psx_bios_match_image_in(k_list, 2, 0x80000, 0x1234ABCD), nullptr);
}

// The state before the first activation (an earlier test of the process may have made one).
void no_back_end_active() {
    // Activation writes these globals together, so they are cleared together; a leftover
    // descriptor would break the check for size 0 below.
    psx_bios_active = nullptr;
    psx_bios_dispatch_table = nullptr;
    psx_bios_image = PsxBiosImage{};
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
}

TEST(BiosActivation, RefusesBackEndsWithoutDescriptorAndPublishesTheRest) {
    no_back_end_active();
    CPUState ctx{};
    psx_dispatch(&ctx, 0xBFC00000);  // nothing active: nothing runs
    psx_dispatch_call(&ctx, 0xBFC00000, 0x80010000);
    EXPECT_EQ(g_log.calls, 0);
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_activate(&k_headless_be), 0);
    // A refused activation must publish nothing, neither the pointer nor parts of the image.
    EXPECT_EQ(psx_bios_active, nullptr);
    EXPECT_EQ(psx_bios_image.size, 0u);

    ASSERT_EQ(psx_bios_activate(&k_open_be), 1);
    EXPECT_EQ(psx_bios_active, &k_open_be);
    const uint32_t first[] = {psx_bios_image.kbless_ram_lo,     psx_bios_image.kbless_ram_hi,
                              psx_bios_image.kbless_rom_off,    psx_bios_image.shell_entry_phys,
                              psx_bios_image.deliver_event_ret, psx_bios_image.size,
                              psx_bios_image.crc32,             psx_bios_image.image_wordsum};
    // Written out as numbers, and all eight differ, so two fields swapped during publishing would
    // show up.
    const uint32_t expect[] = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0x1234ABCD, 0x55AA};
    EXPECT_EQ(std::memcmp(first, expect, sizeof expect), 0);
    EXPECT_EQ(psx_bios_kernel_bodies, k_bodies);
    EXPECT_EQ(psx_bios_kernel_body_count, 2u);

    psx_dispatch(&ctx, 0xBFC00000);
    EXPECT_EQ(g_log.address, 0xBFC00000u);
    psx_dispatch_call(&ctx, 0x80050000, 0x80012348);
    EXPECT_EQ(g_log.calls, 2);
    EXPECT_EQ(g_log.return_address, 0x80012348u);

    ASSERT_EQ(psx_bios_activate(&k_dump_be), 1);  // replaces it; null slots do nothing
    psx_dispatch(&ctx, 0xBFC00000);
    psx_dispatch_call(&ctx, 0xBFC00000, 0);
    // Still 2: had the handlers of the replaced back end stayed in place, the count would be 4.
    EXPECT_EQ(g_log.calls, 2);
    EXPECT_EQ(psx_bios_image.deliver_event_ret, 0x80001234u);
}

// A dispatch table with the folding constants of an image whose shell is
// copied to RAM 0x30000 from ROM 0x1FC0A500 and whose kernel body runs at 0x500.
void fn(CPUState*) {}
// The six rows ascend by key. The zero row after them lies outside the table's count of 6, so a
// lookup of key 0 finds nothing.
const PsxBiosDispatchEntry k_rows[] = {
    {0x540, 0, fn}, {0x548, 0, fn}, {0x4810, 0, fn}, {0x1FC00000, 0, fn}, {0x1FC0A500, 0, fn}, {0x1FC0E050, 0, fn},
    {0, 0, nullptr},
};
// The shell covers RAM 0x30000 up to but not including 0x43D44. The kernel body is 0x46A0 bytes,
// from ROM 0x1FC1E4D4 and RAM 0x500.
const PsxBiosDispatchTable k_table = {k_rows, 6, 0x30000, 0x13D44, 0x1FC0A500, 0x1FC1E4D4, 0x46A0, 0x500};

TEST(BiosDispatchTable, FoldsCopiesBackToTheirKeys) {
    struct Case {
        uint32_t address, key;
    };
    // Segment bits and RAM mirrors go first, then copies are moved back. 0xBFC1E514 lies 0x40 into
    // the kernel's ROM copy and becomes 0x540; 0x80043D43 is the shell's last byte and becomes
    // 0x1FC1E243. One byte past either range, the address is only stripped to its physical form.
    const Case cases[] = {
        {0xBFC1E514, 0x540},       {0x80000540, 0x540},       {0x00200540, 0x540},
        {0x80030000, 0x1FC0A500},  {0x80230000, 0x1FC0A500},  {0x80043D43, 0x1FC1E243},
        {0x80043D44, 0x43D44},     {0xBFC00000, 0x1FC00000},  {0x9FC22B73, 0x4B9F},
        {0xBFC22B74, 0x1FC22B74},  {0xBFC1E4D3, 0x1FC1E4D3},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_bios_fold_key(&k_table, c.address), c.key) << std::hex << c.address;
    // Without a table there are no copies to fold, so only the segment bits are removed.
    EXPECT_EQ(psx_bios_fold_key(nullptr, 0xBFC1E514), 0x1FC1E514u);
    EXPECT_EQ(psx_bios_fold_key(nullptr, 0x80030000), 0x30000u);
}

TEST(BiosDispatchTable, LookupUsesTheTablesOwnCount) {
    for (uint32_t key : {0x540u, 0x4810u, 0x1FC00000u, 0x1FC0E050u}) {
        const PsxBiosDispatchEntry* row = psx_bios_table_find(&k_table, key);
        ASSERT_NE(row, nullptr) << std::hex << key;
        EXPECT_EQ(row->key, key);
    }
    for (uint32_t key : {0u, 0x544u, 0xB0u, 0x1FC0E054u}) EXPECT_EQ(psx_bios_table_find(&k_table, key), nullptr);
    // The same rows with a count of 3: 0x4810 is the last one inside, and 0x1FC00000 is not found
    // although its row follows directly.
    const PsxBiosDispatchTable shorter = {k_rows, 3, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(psx_bios_table_find(&shorter, 0x1FC00000), nullptr);
    EXPECT_NE(psx_bios_table_find(&shorter, 0x4810), nullptr);
    EXPECT_EQ(psx_bios_table_find(nullptr, 0x540), nullptr);
}

// Answers are remembered per key; a remembered answer never outlives a change
// of table: found, absent, or found elsewhere in the table asked now.
TEST(BiosDispatchTable, RememberedAnswersFollowTheTableAskedNow) {
    const PsxBiosDispatchEntry a_rows[] = {{0x100, 0, nullptr}, {0x200, 0, nullptr}, {0x300, 0, nullptr}};
    const PsxBiosDispatchEntry b_rows[] = {{0x100, 0, nullptr}, {0x250, 0, nullptr}, {0x300, 0, nullptr}};
    const PsxBiosDispatchEntry c_rows[] = {{0x050, 0, nullptr}, {0x060, 0, nullptr}, {0x200, 0, nullptr}};
    const PsxBiosDispatchTable a = {a_rows, 3, 0, 0, 0, 0, 0, 0};
    const PsxBiosDispatchTable b = {b_rows, 3, 0, 0, 0, 0, 0, 0};
    const PsxBiosDispatchTable c = {c_rows, 3, 0, 0, 0, 0, 0, 0};
    // Shares a_rows but has a count of 0. A place remembered from the first table would still hold
    // key 0x200 here, so the count must be checked before a remembered row is used.
    const PsxBiosDispatchTable empty = {a_rows, 0, 0, 0, 0, 0, 0, 0};
    // The steps depend on their order, since each one meets the answers remembered from those
    // before it.
    struct Step {
        const PsxBiosDispatchTable* table;
        uint32_t key;
        const PsxBiosDispatchEntry* expect;
    } steps[] = {
        {&a, 0x200, &a_rows[1]}, {&a, 0x200, &a_rows[1]},  // asked twice: the same row
        {&b, 0x200, nullptr},                               // same slot now holds another key
        {&c, 0x200, &c_rows[2]},                            // further along in another table
        {&empty, 0x200, nullptr},
        {&a, 0x250, nullptr},  {&b, 0x250, &b_rows[1]},     // absent, then present at that place
        {&a, 0x400, nullptr},  {&c, 0x040, nullptr},      // past the end, before the start
    };
    for (const Step& st : steps)
        EXPECT_EQ(psx_bios_table_find(st.table, st.key), st.expect) << std::hex << st.key;
}

}  // namespace
