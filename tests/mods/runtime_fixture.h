// A mods root, a small raw disc image, an executable file and a guest RAM,
// with the mod runtime initialised over them.
#pragma once
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory.h"
#include "mods/mod_runtime_hooks.h"
#include "mods/mod_runtime_state.h"
#include "tests/mods/catalogue_fixture.h"
#include "tests/testkit/temp_dir.h"

namespace runtime_fixture {

constexpr uint32_t k_entry = 0x80010000u;
constexpr size_t k_raw = 2352;
constexpr uint32_t k_sectors = 4;

// A Mode 2 Form 1 sector whose user data is filled with `fill` (mode 1 or
// Form 2 when asked).
inline std::string raw_sector(uint8_t fill, uint8_t mode = 2, bool form2 = false) {
    // The fill covers the whole sector first, then the 24 bytes before the user data are cleared,
    // so the sync pattern stays zero and the bytes after the user data hold the fill rather than
    // real checksums.
    std::string s(k_raw, char(fill));
    std::memset(s.data(), 0, 24);
    s[15] = char(mode);
    // The submode byte and its copy, where 0x20 marks Form 2 and 0x08 data. They are written for
    // mode 1 too, where bytes 16 to 23 are already user data and so do not hold the fill.
    s[18] = s[22] = form2 ? 0x20 : 0x08;
    return s;
}

// `disc_sha256` non-empty: the package is made for that disc only.
inline std::string manifest(const std::string& id, const std::string& body, const std::string& top = "",
                            const std::string& disc_sha256 = "") {
    const std::string target = disc_sha256.empty() ? catalogue_fixture::k_any_target
                                                   : "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + disc_sha256 + "\"\n";
    // Top-level keys must come before the first table in TOML, so `top` goes in with the head.
    // Patches in `body` name feature f, which is enabled by default here.
    return catalogue_fixture::manifest_head(id, "1.0.0", 5, top) + target + catalogue_fixture::feature("f", true) + body;
}

// The address is written in decimal: 0x80010000 becomes 2147549184.
inline std::string exe_patch(uint32_t address, const std::string& expected, const std::string& replace) {
    return "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) +
           "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n";
}

inline std::string disc_patch(const char* target, uint64_t offset, const std::string& expected,
                              const std::string& replace) {
    return std::string("[[patch]]\nfeature = \"f\"\ntarget = \"") + target + "\"\noffset = " + std::to_string(offset) +
           "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n";
}

class Runtime : public ::testing::Test {
protected:
    void SetUp() override {
        // The runtime state outlives a single test, so it is replaced before anything else reads
        // it.
        VandrelV4::mod_runtime_state() = VandrelV4::RuntimeMods();  // as the process starts
        ASSERT_TRUE(write_file(m_dir.file("bios.bin"), std::string(PSX_BIOS_SIZE, '\0')));
        memory_init(m_dir.file("bios.bin").c_str());
        std::string disc;
        // Sector i is filled with 0x10 + i, so bytes 0x10 to 0x13 tell which of the four sectors
        // was read.
        for (uint32_t i = 0; i < k_sectors; ++i) disc += raw_sector(uint8_t(0x10 + i));
        write_disc(disc);
        ASSERT_TRUE(write_file(m_dir.file("game.exe"), "stock executable"));
    }

    // A failed ASSERT leaves only this helper, and the calling test runs on.
    void write_disc(const std::string& bytes) { ASSERT_TRUE(write_file(m_dir.file("disc.bin"), bytes)); }
    std::filesystem::path mods() const { return std::filesystem::path(m_dir.path()) / "mods"; }
    std::filesystem::path disc() const { return m_dir.file("disc.bin"); }

    void add(const std::string& id, const std::string& text,
             const std::vector<std::pair<std::string, std::string>>& files = {}) {
        // The folder version is fixed and matches the 1.0.0 that manifest() writes.
        const std::filesystem::path folder = mods() / "packages" / id / "1.0.0";
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(write_file((folder / "manifest.toml").string(), text));
        for (const auto& [name, content] : files) ASSERT_TRUE(write_file((folder / name).string(), content));
    }

    // Initialises, selects `enabled` and commits against the disc.
    bool start(const std::vector<std::string>& enabled, std::string* error) {
        std::string init_error;
        EXPECT_TRUE(mod_runtime_initialize(mods(), "GAME", k_entry, m_dir.file("game.exe"), &init_error)) << init_error;
        // Selections are set after initialisation and before the commit that uses them. A failed
        // initialisation is recorded without stopping, and the result and `error` come from the
        // commit alone.
        for (const std::string& id : enabled) VandrelV4::mod_runtime_state().manager.selections[id].enabled = true;
        return mod_runtime_commit(disc(), error);
    }

    TempDir m_dir;
};

}  // namespace runtime_fixture
