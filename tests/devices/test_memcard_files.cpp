/*
 * Checks memory card images and the files behind them, from formatting through slot set-up to
 * sector access, flushing, summaries and whole-image transfer. memcard_init_slots ties slots 0 and
 * 1 to card1.mcd and card2.mcd in a folder, or to a path given for the slot. Sector writes change
 * the image in memory and mark it dirty; a flush carries them to the file, which the tests then
 * read back independently. The slots are global state, so the fixture detaches them after each of
 * its tests.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devices/memcard.h"
#include "tests/testkit/temp_dir.h"

namespace {

std::string formatted() {
    // Starts from zeros, so the result depends on memcard_format alone and can be compared byte
    // for byte with files that the slot code creates.
    std::string img(MEMCARD_IMAGE_BYTES, '\0');
    memcard_format(reinterpret_cast<uint8_t*>(img.data()));
    return img;
}

bool is_dir(const std::string& p) {
    struct stat st;
    // A path that does not exist makes stat fail and counts as no directory.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class MemcardFiles : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the slots are detached while m_dir still
    // exists.
    void TearDown() override { memcard_init_slots(nullptr, nullptr); }
    TempDir m_dir;
};

TEST(MemcardFormat, LayoutOfAFreshCard) {
    std::string img = formatted();
    auto sector = [&](int s) { return img.substr(s * 128, 128); };
    EXPECT_EQ(sector(0).substr(0, 2), "MC");
    // Byte 127 of a frame is the XOR of the bytes before it. For the header that is 'M' ^ 'C',
    // 0x4D ^ 0x43 = 0x0E.
    EXPECT_EQ(static_cast<uint8_t>(sector(0)[127]), 0x0E);
    uint8_t x = 0;
    for (char c : sector(0)) x ^= static_cast<uint8_t>(c);
    EXPECT_EQ(x, 0);  // the header frame XORs to zero
    // Frames 1 to 15 describe the 15 save blocks, and 0xA0 marks a free one. The two 0xFF bytes of
    // the link field cancel in the XOR, which leaves 0xA0 as the checksum.
    for (int s = 1; s <= 15; ++s) {
        EXPECT_EQ(static_cast<uint8_t>(sector(s)[0]), 0xA0);
        EXPECT_EQ(static_cast<uint8_t>(sector(s)[8]), 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(sector(s)[127]), 0xA0);
    }
    EXPECT_EQ(sector(16).substr(0, 4), std::string(4, '\xFF'));
    EXPECT_EQ(sector(40), std::string(128, '\0'));
    EXPECT_EQ(sector(63), sector(0));
    // Block 0 is 64 frames of 128 bytes; everything after it is filled with 0xFF.
    EXPECT_EQ(img.substr(64 * 128), std::string(MEMCARD_IMAGE_BYTES - 64 * 128, '\xFF'));
}

TEST_F(MemcardFiles, MissingFileBecomesAFormattedCard) {
    // Neither folder exists yet, so both levels have to be created along with the file. The file
    // is compared without a flush, which means that set-up itself writes it.
    std::string dir = m_dir.file("saves/cards/");
    memcard_init_slots(dir.c_str(), nullptr);
    EXPECT_TRUE(is_dir(m_dir.file("saves")));
    EXPECT_EQ(read_file(m_dir.file("saves/cards/card1.mcd")), formatted());
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 1);
}

// A file that is not a card image of the right size is left out and never touched.
TEST_F(MemcardFiles, WrongSizeFilesAreLeftOutAndKept) {
    // An image is 131072 bytes, so the sizes lie below, above and at zero. An empty file counts as
    // a wrong size and not as a missing card, so it is not formatted.
    for (size_t size : {size_t{100000}, size_t{200000}, size_t{0}}) {
        SCOPED_TRACE(size);
        std::string content(size, '\x5A');
        ASSERT_TRUE(write_file(m_dir.file("card1.mcd"), content));
        memcard_init_slots(m_dir.path().c_str(), nullptr);
        EXPECT_EQ(memcard_is_present(0), 0);
        uint8_t sector[128];
        EXPECT_EQ(memcard_read_sector(0, 0, sector), -1);
        memcard_flush_all();
        EXPECT_EQ(read_file(m_dir.file("card1.mcd")), content);
    }
}

TEST_F(MemcardFiles, DisabledSlotAndExplicitPath) {
    ASSERT_TRUE(write_file(m_dir.file("card2.mcd"), formatted()));
    std::string own = m_dir.file("mine.mcd");
    // The first slot's own path replaces card1.mcd in the folder. The second slot is switched off
    // and stays absent although a valid card2.mcd is there.
    MemcardSlotSpec specs[2] = {{own.c_str(), 1}, {nullptr, 0}};
    memcard_init_slots(m_dir.path().c_str(), specs);
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_TRUE(file_exists(own));
    EXPECT_FALSE(file_exists(m_dir.file("card1.mcd")));
    EXPECT_EQ(memcard_is_present(1), 0);
}

TEST_F(MemcardFiles, SectorAccessBoundsAndDirtyFlush) {
    memcard_init_slots(m_dir.path().c_str(), nullptr);
    uint8_t out[128];
    std::memset(out, 0x77, sizeof out);
    // A card has 1024 sectors, 0 to 1023, and there are two slots, so these are the first values
    // out of range. A refused read must leave the caller's buffer as it was.
    EXPECT_EQ(memcard_read_sector(0, 1024, out), -1);
    EXPECT_EQ(memcard_read_sector(2, 0, out), -1);
    EXPECT_EQ(out[0], 0x77);  // untouched
    uint8_t data[128];
    std::memset(data, 0x3C, sizeof data);
    EXPECT_EQ(memcard_write_sector(1, 1024, data), -1);
    EXPECT_EQ(memcard_write_sector(1, 1023, data), 0);
    uint32_t dirty = 0;
    // Outputs that are not wanted may be null.
    memcard_debug_info(1, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 1u);
    memcard_flush(1);
    memcard_debug_info(1, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 0u);
    EXPECT_EQ(read_file(m_dir.file("card2.mcd")).substr(1023 * 128), std::string(128, '\x3C'));
}

// A write that fails keeps the card dirty and the old file intact, and a later
// flush retries it.
TEST_F(MemcardFiles, FailedFlushKeepsTheImageDirty) {
    std::string dir = m_dir.file("cards"), away = m_dir.file("away");
    memcard_init_slots(dir.c_str(), nullptr);
    uint8_t data[128];
    std::memset(data, 0x42, sizeof data);
    memcard_write_sector(0, 3, data);
    // Moving the folder makes the write fail while the slot keeps its path. Moving it back would
    // fail if the flush had recreated the folder with a file in it.
    ASSERT_EQ(std::rename(dir.c_str(), away.c_str()), 0);  // the folder is gone
    memcard_flush_all();
    uint32_t dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 1u);
    ASSERT_EQ(std::rename(away.c_str(), dir.c_str()), 0);
    EXPECT_EQ(read_file(dir + "/card1.mcd"), formatted());
    // No sector is written in between, so this flush has work to do only because the failed one
    // left the card dirty.
    memcard_flush_all();
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 0u);
    EXPECT_EQ(read_file(dir + "/card1.mcd").substr(3 * 128, 128), std::string(128, '\x42'));
}

TEST_F(MemcardFiles, SummaryCountsUsedDirectoryBlocks) {
    std::string img = formatted();
    // Directory frame n describes block n - 1 in block_used, so frames 2 and 9 show up as entries
    // 1 and 8. The frame checksums are not updated, and the blocks are counted all the same.
    img[2 * 128] = '\x51';
    img[9 * 128] = '\x52';
    ASSERT_TRUE(write_file(m_dir.file("c.mcd"), img));
    MemcardFileSummary s;
    EXPECT_EQ(memcard_summary_path(m_dir.file("c.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1u);
    EXPECT_EQ(s.formatted, 1u);
    EXPECT_EQ(s.used_blocks, 2u);
    EXPECT_EQ(s.block_used[1], 1);
    EXPECT_EQ(s.block_used[8], 1);
    EXPECT_EQ(s.bytes_read, uint64_t{MEMCARD_IMAGE_BYTES});
    // A missing file is a valid answer: the call returns 0 with exists clear and still reports 15
    // blocks. The -1 below is for a null summary.
    EXPECT_EQ(memcard_summary_path(m_dir.file("none.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 0u);
    EXPECT_EQ(s.total_blocks, 15u);
    EXPECT_EQ(memcard_summary_path("x", nullptr), -1);
}

TEST_F(MemcardFiles, ImportAndExportWholeImages) {
    memcard_init_slots(m_dir.path().c_str(), nullptr);
    // The content has no card header, so an import accepts any bytes of the right length. It
    // reaches the file without a separate flush.
    std::vector<uint8_t> img(MEMCARD_IMAGE_BYTES, 0x99);
    EXPECT_EQ(memcard_import_raw(0, img.data()), 0);
    EXPECT_EQ(read_file(m_dir.file("card1.mcd")), std::string(MEMCARD_IMAGE_BYTES, '\x99'));
    std::vector<uint8_t> out(MEMCARD_IMAGE_BYTES);
    EXPECT_EQ(memcard_export_raw(0, out.data()), 0);
    EXPECT_EQ(out, img);
    EXPECT_EQ(memcard_export_raw(3, out.data()), -1);
    uint8_t buf[8];
    // A read that crosses the end is cut to the 3 bytes left, and one that starts at the end
    // returns 0.
    EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_IMAGE_BYTES - 3, 8, buf), 3u);
    EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_IMAGE_BYTES, 8, buf), 0u);
}

}  // namespace
