#include "tools/discmaker/cd_sector.h"

#include "tests/disc/disc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::vector<uint8_t> encode(uint32_t lba, const std::string& user, uint8_t submode = k_cd_submode_data) {
    std::vector<uint8_t> frame(k_cd_frame_bytes);
    cd_encode_mode2_form1(lba, reinterpret_cast<const uint8_t*>(user.data()), submode, frame.data());
    return frame;
}

} // namespace

TEST(CdSector, EncodedFramesPassTheIndependentCheck) {
    for (uint32_t lba : {0u, 1u, 16u, 4349u, 4350u, 333000u}) {
        for (uint32_t seed : {1u, 2u}) {
            const std::vector<uint8_t> frame = encode(lba, pattern_bytes(2048, seed + lba));
            EXPECT_EQ(mode2_form1_fault(frame.data(), lba), "") << "lba " << lba;
        }
    }
    const std::vector<uint8_t> zeros = encode(7, std::string(2048, '\0'));
    EXPECT_EQ(mode2_form1_fault(zeros.data(), 7), "");
}

TEST(CdSector, HeaderSubheaderAndUserDataPlaces) {
    const std::string user = pattern_bytes(2048, 9);
    const std::vector<uint8_t> frame = encode(4350, user, 0x89);
    const uint8_t header[] = {0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x89, 0x00, 0x00, 0x00, 0x89, 0x00};
    EXPECT_EQ(std::memcmp(frame.data() + 12, header, sizeof header), 0);
    EXPECT_EQ(std::memcmp(frame.data() + 24, user.data(), 2048), 0);
    const std::vector<uint8_t> first = encode(0, user);
    EXPECT_EQ(first[12], 0x00);
    EXPECT_EQ(first[13], 0x02);
    EXPECT_EQ(first[14], 0x00);
}

// Mode 2 leaves the header out of the parity: two frames that differ only in
// their address share EDC, P and Q.
TEST(CdSector, ParityIgnoresTheHeader) {
    const std::string user = pattern_bytes(2048, 3);
    const std::vector<uint8_t> a = encode(100, user), b = encode(101, user);
    EXPECT_EQ(std::memcmp(a.data() + 2072, b.data() + 2072, 2352 - 2072), 0);
}

TEST(CdSector, CheckCatchesDamage) {
    const std::vector<uint8_t> good = encode(20, pattern_bytes(2048, 4));
    const struct {
        size_t at;
        const char* fault;
    } cases[] = {{5, "sync"}, {14, "header"}, {22, "subheader"}, {1000, "edc"}, {2080, "p parity"}, {2300, "q parity"}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.at] ^= 0x10;
        EXPECT_EQ(mode2_form1_fault(bad.data(), 20), c.fault) << c.at;
    }
}
