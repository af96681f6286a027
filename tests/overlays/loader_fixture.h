// A booted bus with guest code in RAM, a compiled-overlay cache folder, and
// shard libraries compiled by gcc from small C sources, each exporting the
// library contract (or breaking it on purpose).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "disc/crc32.h"
#include "core/cpu_state.h"
#include "overlays/overlay_abi.h"
#include "overlays/overlay_loader.h"
#include "tests/exec/interp_fixture.h"
#include "tests/testkit/temp_dir.h"

// The guest function every shard stands for: v0 = a0 + 5, return.
constexpr uint32_t k_fn = 0x80100000u;
constexpr uint32_t k_fn_words[] = {0x24820005u /* addiu v0, a0, 5 */, mips::jr(31), mips::nop()};
constexpr uint32_t k_fn_bytes = sizeof k_fn_words;
constexpr uint32_t k_config_hash = 0x00C0FFEEu;
constexpr char k_game_id[] = "GAME";

// C bodies of native functions over the guest context.
constexpr char k_body_add5[] = "c->gpr[2] = c->gpr[4] + 5; c->pc = c->gpr[31];";
constexpr char k_body_wrong_reg[] = "c->gpr[3] = c->gpr[4] + 5; c->pc = c->gpr[31];";
// Stores into its own code through the runtime's bus, as compiled code does.
constexpr char k_body_selfmod[] = "c->write_word(0x80100008u, 0); c->gpr[2] = c->gpr[4] + 5; c->pc = c->gpr[31];";

// Notes the pc word it was entered with in a1.
constexpr char k_body_note_pc[] = "c->gpr[5] = c->pc; c->gpr[2] = c->gpr[4] + 5; c->pc = c->gpr[31];";
// Reports that it cannot run from where it was entered.
constexpr char k_body_bad_entry[] =
    "((void (*)(Ctx*, uint32_t, uint32_t))callbacks[16])(c, 0x80100000u, c->pc); c->pc = 0x80100000u;";
// An interrupt check point, as compiled code has at every transfer.
constexpr char k_body_check_point[] =
    "((void (*)(Ctx*))callbacks[1])(c); c->gpr[2] = c->gpr[4] + 5; c->pc = c->gpr[31];";

struct ShardSource {
    int abi = OVERLAY_ABI_VERSION;  // < 0: no overlay_abi export
    bool init = true;
    bool flush = true;
    std::optional<uint64_t> pair_id;  // the overlay_pair_id export
    std::vector<std::pair<uint32_t, std::string>> funcs{{k_fn, k_body_add5}};
};

inline std::string shard_c_source(const ShardSource& s) {
    std::string c =
        "#include <stdint.h>\n"
        "typedef struct { uint32_t gpr[32]; uint32_t pc, hi, lo; uint32_t cop0[32], gte_data[32], gte_ctrl[32];\n"
        "  uint32_t (*read_word)(uint32_t); void (*write_word)(uint32_t, uint32_t); } Ctx;\n"
        "static void* const* callbacks;\n"
        "int flushes;\n";
    if (s.abi >= 0) c += "uint32_t overlay_abi(void) { return " + std::to_string(s.abi) + "u; }\n";
    if (s.init) c += "void overlay_init(void* const* table) { callbacks = table; }\n";
    if (s.flush) c += "void overlay_flush_cycles(void) { ++flushes; }\n";
    if (s.pair_id) c += "uint64_t overlay_pair_id(void) { return " + std::to_string(*s.pair_id) + "ull; }\n";
    for (const auto& [entry, body] : s.funcs) {
        char name[16];
        overlay_func_export_name(entry, name);
        c += std::string("void ") + name + "(Ctx* c) { (void)callbacks; " + body + " }\n";
    }
    return c;
}

inline std::string hex8(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%08X", v);
    return b;
}

// "F entry crc" and one "R" line over the guest function's words.
inline std::string manifest_for(uint32_t entry, uint32_t crc, uint32_t len = k_fn_bytes) {
    return "F " + hex8(entry) + " " + hex8(crc) + "\nR " + hex8(entry) + " " + hex8(len) + "\n";
}

class LoaderTest : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        overlay_loader_reset();  // no library, table or counter of an earlier case
        overlay_loader_hooks_install();  // the machine reaches the real loader through its slots
        poke(k_fn, {k_fn_words[0], k_fn_words[1], k_fn_words[2]});
        m_cache = m_dir.file("cache");
        char folder[1024];
        overlay_cache_folder(m_cache.c_str(), k_game_id, "gcc", k_config_hash, folder, sizeof folder);
        m_gcc = folder;
        overlay_cache_folder(m_cache.c_str(), k_game_id, "tcc", k_config_hash, folder, sizeof folder);
        m_tcc = folder;
        mkdirs(m_gcc);
        mkdirs(m_tcc);
    }

    static void mkdirs(const std::string& path) {
        std::string cmd = "mkdir -p '" + path + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    static uint32_t ram_crc(uint32_t a, uint32_t len) {
        return crc32_compute(memory_get_ram_ptr() + (a & 0x1FFFFF), len);
    }
    uint32_t fn_crc() const { return ram_crc(k_fn, k_fn_bytes); }

    // Compiles the shard into folder/name with its manifest beside it;
    // returns the library path.
    std::string build(const std::string& folder, const std::string& name, const ShardSource& src,
                      const std::string& manifest) {
        mkdirs(folder);
        const std::string c_path = m_dir.file("src_" + std::to_string(m_sources++) + ".c");
        EXPECT_TRUE(write_file(c_path, shard_c_source(src)));
        const std::string lib = folder + "/" + name;
        const std::string cmd = "gcc -shared -fPIC -O1 -o '" + lib + "' '" + c_path + "'";
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
        std::string ranges = lib.substr(0, lib.size() - 3) + ".ranges";
        EXPECT_TRUE(write_file(ranges, manifest));
        return lib;
    }
    std::string build_good(const std::string& folder, const std::string& name = "00100000_00000001.so") {
        return build(folder, name, ShardSource{}, manifest_for(k_fn, fn_crc()));
    }

    void init_loader() { overlay_loader_init(m_cache.c_str(), k_game_id, k_config_hash); }

    // Dispatches the guest function with a0 = 10 and ra = 0x80001234; 1 when native code ran it.
    int call_fn(uint32_t address = k_fn) {
        ctx.gpr[2] = 0;
        ctx.gpr[3] = 0;
        ctx.gpr[4] = 10;
        ctx.gpr[31] = 0x80001234u;
        ctx.pc = 0;
        return overlay_loader_dispatch(&ctx, address);
    }

    std::string m_cache, m_gcc, m_tcc;
    int m_sources = 0;
};
