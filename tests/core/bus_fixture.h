// A memory bus over a fresh BIOS image whose word at offset o is bios_word(o).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/memory.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"
#include "tests/testkit/temp_dir.h"

// Builds a BIOS image whose words follow from their offsets, so a test can compute what a read
// should return. The fixture loads it before each test, then resets the fakes and the spy log so
// set-up calls leave no trace.
inline uint32_t bios_word(uint32_t offset) { return 0xB105B105u ^ (offset * 2654435761u); }

inline std::string make_bios_image(uint32_t size = PSX_BIOS_SIZE) {
    std::string img(size, '\0');
    for (uint32_t o = 0; o + 4 <= size; o += 4) {
        uint32_t w = bios_word(o);
        // Low byte first: offset 0 holds 05 B1 05 B1.
        for (int i = 0; i < 4; ++i) img[o + i] = static_cast<char>(w >> (8 * i));
    }
    return img;
}

class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(write_file(m_dir.file("bios.bin"), make_bios_image()));
        memory_init(m_dir.file("bios.bin").c_str());
        fakes_reset();
        spy_clear();
    }
    TempDir m_dir;
};
