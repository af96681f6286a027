// Translation tests: a fresh subsystem state, zeroed guest RAM, and tables
// written as TOML files into a temporary "translations" directory.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "tests/testkit/temp_dir.h"
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_hooks.h"
#include "xlate/text_xlate_state.h"

class XlateTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace Vandrel;
        std::lock_guard<std::mutex> lock(g_mtx);
        g_dir.clear();
        g_lang = "en";
        g_capture_on = false;
        g_inv.clear();
        g_calls = 0;
        g_hits = 0;
        std::memset(g_scratch_ring, 0, sizeof g_scratch_ring);
        g_scratch_pos = 0;
        load_tables_locked();
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        std::filesystem::create_directory(m_tmp.file("translations"));
    }

    void write_table(const std::string& name, const std::string& toml) {
        ASSERT_TRUE(write_file(m_tmp.file("translations/" + name), toml));
    }
    // Loads the tables for lang; returns the loader's log line.
    std::string load(const char* lang = "en") {
        ::testing::internal::CaptureStderr();
        text_xlate_init(m_tmp.path().c_str(), lang);
        return ::testing::internal::GetCapturedStderr();
    }
    static std::string report(const char* mode, int size = 1 << 16) {
        std::string buf(static_cast<size_t>(size), '\0');
        const int n = text_xlate_debug_json(mode, buf.data(), size);
        buf.resize(std::strlen(buf.c_str()));
        EXPECT_GE(n, static_cast<int>(buf.size()));
        return buf;
    }

    static uint8_t* ram_at(uint32_t address) { return memory_get_ram_ptr() + (address & 0x1FFFFF); }
    static void poke(uint32_t address, const std::vector<uint8_t>& bytes) {
        std::memcpy(ram_at(address), bytes.data(), bytes.size());
    }
    static std::vector<uint8_t> peek(uint32_t address, size_t n) {
        return std::vector<uint8_t>(ram_at(address), ram_at(address) + n);
    }

    TempDir m_tmp;
};

// Hiragana "a i u e" (0x82A0 0x82A2 0x82A4 0x82A6) as it sits in RAM, and its hex text.
inline const std::vector<uint8_t> k_aiue = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6};
inline const char* const k_aiue_hex = "82a082a282a482a6";
