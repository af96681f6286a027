/*
 * Checks how execution evidence becomes a JSON snapshot and how a commit spreads it over the
 * capture file, the history folder, the history log and the persist folder. Tests set bits in the
 * shared dirty-RAM bitmaps and then commit on their own thread through commit_live, or let the DMA
 * hook hand the work to a background writer. That writer has to be drained with
 * overlay_capture_wait_pending before its files are read. Bitmaps, path and history settings are
 * global, so the fixture sets them anew for each test.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "disc/crc32.h"
#include "overlays/capture_internal.h"
#include "tests/overlays/capture_fixture.h"
#include "tests/platform/thread_hold.h"
#include "tests/testkit/small_tmpfs.h"
#include "tests/testkit/temp_dir.h"

// Sorted, because readdir gives no fixed order and tests compare whole lists. Names that start
// with a dot are left out, and a folder that cannot be opened gives an empty list.
static std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A last line without its LF still counts as a line, while a final LF adds no empty one.
static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, nl;
    while ((nl = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Commits the current evidence on the calling thread and returns the content hash of the snapshot.
// The default sequence is evaluated at each call, so every plain call is newer than the ones
// before it; a test passes its own to play a late writer.
static uint64_t commit_live(const char* reason = "autocap", uint64_t sequence = capture_next_sequence()) {
    uint32_t pages[CAPTURE_PAGE_WORDS];
    capture_all_executed_pages(g_dirty_ram_exec_pc_bitmap, pages);
    return write_and_commit_snapshot(CAPTURE_PAGE_WORDS, pages, g_dirty_ram_dispatch_pc_bitmap,
                                     g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(), reason, sequence);
}

class CaptureStore : public ::testing::Test {
protected:
    void SetUp() override {
        clear_evidence();
        ASSERT_EQ(overlay_capture_set_path(dir.file("overlay_captures.json").c_str()), 1);
        // Turns the durable log and the persist folder off again, which an earlier test may have
        // turned on.
        overlay_capture_configure_history(0, nullptr, nullptr);
    }
    // A background writer may still be using dir, which is destroyed right after this.
    void TearDown() override { overlay_capture_wait_pending(); }
    TempDir dir;
};

TEST_F(CaptureStore, WindowsFollowMarkedPagesAndSplitAtTheOverlayFloor) {
    uint8_t* ram = memory_get_ram_ptr();
    // Three bytes make exactly four base64 characters, "TWFu", so the expected head does not
    // depend on the RAM that follows.
    std::memcpy(ram + 0x20000, "Man", 3);
    mark_executed(0x20010);
    mark_executed(0x20014);
    mark_dispatched(0x20010);
    uint32_t pages[CAPTURE_PAGE_WORDS] = {};
    // The halo of one page widens the range to pages 0x1F to 0x21. Page 0x1F is bit 31 of word 0
    // and page 0x20 is bit 0 of word 1, so only the second word may be set.
    capture_executed_pages(g_dirty_ram_exec_pc_bitmap, 0x20000, 0x21000, 1, pages);
    EXPECT_EQ(pages[0], 0u) << "only pages with executed words are marked, even inside the halo";
    EXPECT_EQ(pages[1], 1u);

    pages[0] = 0;
    pages[1] = 1u;  // page 0x20 alone
    std::string json = capture_json(CAPTURE_PAGE_WORDS, pages, g_dirty_ram_dispatch_pc_bitmap,
                                    g_dirty_ram_exec_pc_bitmap, ram, 0x98000);
    // The size is one page and one word, 4096 + 4 = 4100: a branch in the last word of the page
    // has its delay slot in the word after it.
    const std::string expected_head =
        "[\n  {\n    \"schema\": \"vandrel overlay capture v2\",\n    \"load_addr\": \"0x80020000\",\n"
        "    \"size\": 4100,\n    \"bytes_b64\": \"TWFu";
    EXPECT_EQ(json.substr(0, expected_head.size()), expected_head);
    // Both executed words are listed, but only the dispatched one is an entry and a seed.
    const std::string expected_tail =
        "\",\n    \"executed_pcs\": [\"0x80020010\", \"0x80020014\"],\n"
        "    \"dispatch_entry_pcs\": [\"0x80020010\"],\n    \"function_entry_pcs\": [],\n"
        "    \"seeds\": [\"0x80020010\"]\n  }\n]\n";
    ASSERT_GE(json.size(), expected_tail.size());
    EXPECT_EQ(json.substr(json.size() - expected_tail.size()), expected_tail);
    // The head already contains the first four base64 characters, so they are added back. 4100
    // bytes make (4100 + 2) / 3 = 1367 groups, or 5468 characters.
    EXPECT_EQ(json.size() - expected_head.size() - expected_tail.size() + 4, (4100 + 2) / 3 * 4u);

    // A run across the overlay floor becomes two windows; a marked page without evidence none.
    clear_evidence();
    // The evidence sits on both sides of the floor 0x98000: the last word of page 0x97 and the
    // first word of page 0x98.
    mark_executed(0x97FFC);
    mark_dispatched(0x98000);
    std::memset(pages, 0, sizeof pages);
    // Pages 0x97 to 0x99 are bits 23 to 25 of word 4, one unbroken run that only the floor can
    // split.
    pages[0x97 >> 5] |= (1u << (0x97 & 31)) | (1u << (0x98 & 31)) | (1u << (0x99 & 31));
    json = capture_json(CAPTURE_PAGE_WORDS, pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap, ram,
                        0x98000);
    EXPECT_NE(json.find("\"load_addr\": \"0x80097000\",\n    \"size\": 4100,"), std::string::npos);
    // Page 0x99 has no evidence of its own but belongs to the same run as 0x98, so this window is
    // 2 * 4096 + 4 = 8196 bytes long.
    EXPECT_NE(json.find("\"load_addr\": \"0x80098000\",\n    \"size\": 8196,"), std::string::npos);
    EXPECT_NE(json.find("\"executed_pcs\": [],\n    \"dispatch_entry_pcs\": [\"0x80098000\"]"), std::string::npos)
        << "the delay-slot word of the first window is not evidence of the second";

    clear_evidence();
    pages[0x97 >> 5] = 0;
    // Page 511 is the last of the 2 MiB of RAM, bit 31 of word 15. The extra delay-slot word would
    // lie past the end, so the window stays at 4096 bytes.
    pages[511 >> 5] = 1u << 31;
    mark_executed(0x1FFFFC);
    json = capture_json(CAPTURE_PAGE_WORDS, pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap, ram,
                        0x98000);
    EXPECT_NE(json.find("\"size\": 4096,"), std::string::npos) << "no word past the top of RAM";
}

TEST_F(CaptureStore, HistoryKeepsEachDistinctSnapshotOnceAndNamesCollisionsApart) {
    mark_executed(0x30000);
    const uint64_t hash = commit_live();
    ASSERT_NE(hash, 0u);
    // Same evidence and same RAM give the same bytes, so the hash repeats and the history gets no
    // second file.
    EXPECT_EQ(commit_live(), hash);
    const std::string history = dir.file("overlay_captures.json.d");
    char name[32];
    snprintf(name, sizeof name, "%016llX.json", static_cast<unsigned long long>(hash));
    EXPECT_EQ(list_dir(history), std::vector<std::string>{name});
    const std::string snapshot = read_file(dir.file("overlay_captures.json"));
    EXPECT_EQ(capture_content_hash(snapshot.data(), snapshot.size()), hash);
    EXPECT_EQ(read_file(history + "/" + name), snapshot);

    // Names taken by other bytes get -1, -2, ...
    ASSERT_TRUE(write_file(history + "/" + name, "other"));
    snprintf(name, sizeof name, "%016llX-1.json", static_cast<unsigned long long>(hash));
    ASSERT_TRUE(write_file(history + "/" + name, "other too"));
    // The commit compares contents, finds other bytes under the plain name and under -1, and
    // settles on -2. The returned hash is that of the snapshot, whatever name it got.
    EXPECT_EQ(commit_live(), hash);
    snprintf(name, sizeof name, "%016llX-2.json", static_cast<unsigned long long>(hash));
    EXPECT_EQ(read_file(history + "/" + name), snapshot);
    EXPECT_EQ(list_dir(history).size(), 3u);
}

// A name taken by something else than the snapshot's bytes is passed over in
// a line that names it and says what holds it, once; what holds it is left as
// it is, and the snapshot takes the next free name.
TEST_F(CaptureStore, HistoryNamesTakenByOtherThingsAreNamedAndPassedOver) {
    mark_executed(0x30000);
    const uint64_t hash = commit_live();
    ASSERT_NE(hash, 0u);
    const std::string history = dir.file("overlay_captures.json.d");
    const std::string snapshot = read_file(dir.file("overlay_captures.json"));
    // Suffix 0 stands for the plain name, any other for the numbered one.
    const auto name = [&](int suffix) {
        char text[40];
        if (suffix) snprintf(text, sizeof text, "/%016llX-%d.json", static_cast<unsigned long long>(hash), suffix);
        else snprintf(text, sizeof text, "/%016llX.json", static_cast<unsigned long long>(hash));
        return history + text;
    };
    // The first commit put its snapshot under the plain name, which must be freed before a FIFO
    // can take it.
    ASSERT_EQ(unlink(name(0).c_str()), 0);
    ASSERT_EQ(mkfifo(name(0).c_str(), 0600), 0);
    // One byte longer than the snapshot, so its size alone shows that it cannot be the same.
    const std::string large(snapshot.size() + 1, 'x');
    ASSERT_TRUE(write_file(name(1), large));
    ASSERT_EQ(mkdir(name(2).c_str(), 0755), 0);
    // The same size as the snapshot, so only a comparison of the bytes can tell them apart.
    ASSERT_TRUE(write_file(name(3), std::string(snapshot.size(), 'y')));
    const std::string tail = "; this snapshot takes the next name\n";
    const std::string head = "vandrel: overlay capture history: ";
    const std::string says = head + name(0) + " is a FIFO (named pipe), not a regular file" + tail + head + name(1) +
                             " is " + std::to_string(large.size()) + " bytes, larger than the " +
                             std::to_string(snapshot.size()) + "-byte limit" + tail + head + name(2) +
                             " is a folder, not a regular file" + tail + head + name(3) + " holds other bytes" + tail;
    // The second round meets the same four names and then its own snapshot under -4. It must pass
    // over them silently and add no file, which the count of five entries at the end confirms.
    for (const char* what : {"first", "again"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(commit_live(), hash) << what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), what == std::string("first") ? says : "") << what;
        EXPECT_EQ(read_file(name(4)), snapshot) << what;
    }
    struct stat st {};
    ASSERT_EQ(stat(name(0).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(read_file(name(1)), large);
    EXPECT_EQ(list_dir(history).size(), 5u);
}

TEST_F(CaptureStore, AnOlderSequenceGoesToHistoryButNeverReplacesTheCaptureFile) {
    // Taken in this order, the first number is the lower one. The commits below run the other way
    // round, as when a slow writer finishes after a newer one.
    const uint64_t older = capture_next_sequence(), newer_seq = capture_next_sequence();
    mark_executed(0x40000);
    ASSERT_NE(commit_live("autocap", newer_seq), 0u);
    const std::string newer = read_file(dir.file("overlay_captures.json"));
    mark_executed(0x50000);
    ASSERT_NE(commit_live("autocap", older), 0u);
    EXPECT_EQ(read_file(dir.file("overlay_captures.json")), newer);
    // The second commit also contains page 0x50, so its bytes differ and the history holds two
    // files.
    EXPECT_EQ(list_dir(dir.file("overlay_captures.json.d")).size(), 2u);
}

TEST_F(CaptureStore, DurableHistoryAppendsOneRecordPerNewSnapshot) {
    ASSERT_EQ(mkdir(dir.file("caps").c_str(), 0755), 0);
    ASSERT_EQ(overlay_capture_set_path(dir.file("caps/overlay_captures.json").c_str()), 1);
    overlay_capture_configure_history(1, nullptr, "Orvelle (JP)");
    const std::string addendum = dir.file("caps/overlay_captures.addendum.jsonl");
    // The next append has to add the missing LF first, or the old and the new record would run
    // together into one line.
    ASSERT_TRUE(write_file(addendum, "{\"older\":1}"));  // last line without its LF

    mark_executed(0x60000);
    const uint64_t hash = commit_live("preserve-outgoing");
    ASSERT_NE(hash, 0u);
    ASSERT_EQ(commit_live(), hash);  // same bytes: no second record
    std::vector<std::string> lines = lines_of(read_file(addendum));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"older\":1}");
    char fnv[48];
    snprintf(fnv, sizeof fnv, "%016llX", static_cast<unsigned long long>(hash));
    // Characters that do not suit a name become underscores, one for each: the space and the
    // opening bracket give two, the closing bracket one.
    const std::string head = "{\"schema\":\"vandrel overlay capture addendum v1\",\"game\":\"Orvelle__JP_\",\"session\":\"";
    EXPECT_EQ(lines[1].substr(0, head.size()), head);
    EXPECT_NE(lines[1].find("\",\"sequence\":1,\"reason\":\"preserve-outgoing\",\"fnv64\":\"" + std::string(fnv) +
                            "\",\"captures\":"),
              std::string::npos);
    // The 11 skips the key "captures": with its quotes and colon. What follows is the whole
    // snapshot without its white space, and then the brace that closes the record.
    EXPECT_EQ(lines[1].substr(lines[1].find("\"captures\":") + 11),
              capture_json_minify(read_file(dir.file("caps/overlay_captures.json"))) + "}");

    // With a persist folder: an immutable copy and a v2 record naming it.
    ASSERT_EQ(mkdir(dir.file("keep").c_str(), 0755), 0);
    // An empty game name is replaced by UNKNOWN, which the name of the kept file shows.
    overlay_capture_configure_history(1, dir.file("keep").c_str(), "");
    mark_executed(0x61000);
    const uint64_t hash2 = commit_live();
    ASSERT_NE(hash2, 0u);
    lines = lines_of(read_file(addendum));
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> kept = list_dir(dir.file("keep"));
    ASSERT_EQ(kept.size(), 1u);
    // The number is 0001 although one record was already written above, as numbering starts again
    // when the history is configured anew.
    snprintf(fnv, sizeof fnv, "_0001_%016llX.json", static_cast<unsigned long long>(hash2));
    EXPECT_EQ(kept[0].rfind("UNKNOWN_", 0), 0u);
    EXPECT_NE(kept[0].find(fnv), std::string::npos);
    EXPECT_EQ(read_file(dir.file("keep/" + kept[0])), read_file(dir.file("caps/overlay_captures.json")));
    EXPECT_NE(lines[2].find("\"schema\":\"vandrel overlay capture addendum v2\""), std::string::npos);
    // A v2 record ends with the path of the copy in place of the captures themselves.
    EXPECT_NE(lines[2].find("\"snapshot\":\"" + dir.file("keep/" + kept[0]) + "\"}"), std::string::npos);
}

TEST_F(CaptureStore, JsonHelpersEscapeControlBytesAndKeepStringsWhole) {
    EXPECT_EQ(capture_json_string("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000A\"");
    // White space goes only outside strings. The escaped quote must not end the string, or the
    // blank after it would be lost.
    EXPECT_EQ(capture_json_minify("[ {\"k\": \"a b\\\" c\"},\n 1 ]\n"), "[{\"k\":\"a b\\\" c\"},1]");
}

TEST_F(CaptureStore, DmaIntoPagesWithoutExecutedCodeLeavesEvidenceAlone) {
    start_capture();
    mark_dispatched(0x70000);
    mark_executed(0x90000);
    uint8_t dispatch_before = g_dirty_ram_dispatch_pc_bitmap[0x70000 >> 5];
    // The address carries segment bits and stands for RAM offset 0x70000. Pages 0x70 and 0x71 are
    // loaded over: the first was dispatched to but has no executed word, and the executed page
    // 0x90 is too far away to count.
    overlay_capture_before_dma(0x80070000, 0x2000);
    overlay_capture_wait_pending();
    EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[0x70000 >> 5], dispatch_before);
    EXPECT_FALSE(file_exists(dir.file("overlay_captures.json")));
}

TEST_F(CaptureStore, DmaOverExecutedCodePreservesItAndStartsANewEpochForThosePages) {
    start_capture();
    mark_executed(0x71000);
    mark_dispatched(0x71000);
    mark_executed(0x90000);  // elsewhere: stays
    // The load ends at 0x71800, in the middle of page 0x71, yet the evidence of a page it only
    // partly covers is saved and cleared too. This has to happen before the DMA overwrites the
    // code.
    overlay_capture_before_dma(0x70000, 0x1800);
    overlay_capture_wait_pending();
    const std::string json = read_file(dir.file("overlay_captures.json"));
    EXPECT_NE(json.find("\"load_addr\": \"0x80071000\""), std::string::npos);
    EXPECT_EQ(json.find("0x80090000"), std::string::npos) << "only the pages near the load";
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x71000 >> 5], 0);
    EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[0x71000 >> 5], 0);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[0], 0u);
    EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x90000 >> 5], 0);

    // Shut-down or manual snapshot: every page with executed code.
    overlay_capture_write_json();
    // The evidence at 0x90000 survived the earlier partial snapshot, so this full one still finds
    // it.
    EXPECT_NE(read_file(dir.file("overlay_captures.json")).find("\"load_addr\": \"0x80090000\""), std::string::npos);
}

// The shut-down drain holds the preserve writer's work in hand (the snapshot is
// written) but waits for a writer that does not end only its deadline.
TEST_F(CaptureStore, TheDrainLeavesAPreserveWriterThatDoesNotEndWithinItsDeadline) {
    ThreadHold hold("the overlay preserve writer", 7000);
    start_capture();
    mark_executed(0x71000);
    overlay_capture_before_dma(0x70000, 0x1800);
    testing::internal::CaptureStderr();
    const auto t0 = std::chrono::steady_clock::now();
    overlay_capture_wait_pending();
    const long long took = ms_since(t0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The bound lies between the 3000 ms deadline and the 7000 given to the hold, so a drain that
    // waited for the thread to end would fail.
    EXPECT_LT(took, 6000);
    EXPECT_NE(err.find("vandrel: the overlay preserve writer has not ended 3000 ms after it was asked to; it is left\n"),
              std::string::npos)
        << err;
    EXPECT_NE(read_file(dir.file("overlay_captures.json")).find("\"load_addr\": \"0x80071000\""), std::string::npos);
}

TEST_F(CaptureStore, DmaRecordsFeedTheRegionChecksum) {
    start_capture();
    // The count is global and may start above zero, so only its growth is checked.
    const int before = overlay_capture_count();
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {9, 9, 9, 9}, c[8] = {5, 6, 7, 8, 5, 6, 7, 8};
    overlay_capture_on_dma(0xA0000, 4, a);
    overlay_capture_on_dma(0xA0000, 4, a);  // identical: nothing changes
    overlay_capture_on_dma(0xA0004, 4, b);
    overlay_capture_on_dma(0xA0004, 4, c + 4);  // replaces b
    overlay_capture_on_dma(0xA000C, 8, c);      // cut at the region's end
    // Three records remain of five calls: the repeated one adds nothing, and the one at the
    // address and size of b takes its place.
    EXPECT_EQ(overlay_capture_count(), before + 3);
    // Bytes 8 to 11 were covered by no record and count as zero. The last record starts at offset
    // 12 and gives only its first four bytes to the 16-byte region.
    const uint8_t expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 5, 6, 7, 8};
    EXPECT_EQ(overlay_capture_get_region_crc(0xA0000, 16), crc32_compute(expected, 16));
}

TEST_F(CaptureStore, RejectsACapturePathTooLong) {
    EXPECT_EQ(overlay_capture_set_path(std::string(768, 'x').c_str()), 0);
}

// On a full disk every write of a commit fails: each is named, the history log
// keeps exactly the records it had, and no temporary is left.
TEST_F(CaptureStore, AFullDiskLosesTheCommitWithALineAndTearsNoRecord) {
    const std::string caps = dir.file("caps");
    ASSERT_EQ(mkdir(caps.c_str(), 0755), 0);
    SmallTmpfs fs(caps, "64k");
    SMALL_TMPFS_REQUIRE(fs);
    ASSERT_EQ(overlay_capture_set_path((caps + "/overlay_captures.json").c_str()), 1);
    overlay_capture_configure_history(1, nullptr, "Orvelle (JP)");
    const std::string addendum = caps + "/overlay_captures.addendum.jsonl";
    // Written before the disk is filled, as there would be no room for it afterwards.
    ASSERT_TRUE(write_file(addendum, "{\"older\":1}\n"));
    ASSERT_TRUE(fs.fill("filler"));

    // Eight pages make a window of 8 * 4096 + 4 = 32772 bytes, or 43696 base64 characters. That is
    // far more than the slack left in the last page of the log, so the append cannot succeed by
    // chance.
    for (uint32_t page = 0x60000; page < 0x68000; page += 0x1000) mark_executed(page);
    testing::internal::CaptureStderr();
    commit_live();
    const std::string err = testing::internal::GetCapturedStderr();
    // Part of the record may fit into that slack before the write fails, so the log must be back
    // at its old length, without half a line at its end.
    EXPECT_EQ(read_file(addendum), "{\"older\":1}\n");
    EXPECT_NE(err.find("vandrel: overlay capture history not written to " + caps + "/overlay_captures.json.d/"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("vandrel: overlay captures not written to " + caps +
                       "/overlay_captures.json: No space left on device"),
              std::string::npos)
        << err;
    // The loop looks for leftovers beside the capture file, where a failed replacement would leave
    // its temporary.
    for (const std::string& name : list_dir(caps)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// The history log is appended to only when it is a regular file: a FIFO or a
// device in its place is named and left as it is (a FIFO is not even opened,
// which would wake whoever waits at its other end), and the commit goes on.
TEST_F(CaptureStore, AHistoryLogThatIsNoRegularFileIsNamedAndLeftAlone) {
    const std::string caps = dir.file("caps");
    ASSERT_EQ(mkdir(caps.c_str(), 0755), 0);
    ASSERT_EQ(overlay_capture_set_path((caps + "/overlay_captures.json").c_str()), 1);
    overlay_capture_configure_history(1, nullptr, "Orvelle (JP)");
    const std::string addendum = caps + "/overlay_captures.addendum.jsonl";
    const struct {
        const char* what;
        bool fifo;
        const char* says;
    } cases[] = {{"a FIFO", true, "a FIFO that nobody reads"}, {"a device", false, "No such device"}};
    uint32_t page = 0x60000;
    for (const auto& c : cases) {
        // Clears the node of the previous case; in the first round there is nothing to remove and
        // the failure does not matter.
        unlink(addendum.c_str());
        if (c.fifo) ASSERT_EQ(mkfifo(addendum.c_str(), 0600), 0);
        else ASSERT_EQ(symlink("/dev/null", addendum.c_str()), 0);
        // Non-blocking, so the read below fails at once when no open was seen instead of waiting
        // for one.
        const int watch = c.fifo ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
        if (c.fifo) {
            ASSERT_GE(inotify_add_watch(watch, addendum.c_str(), IN_OPEN), 0);
        }
        // Each round marks a further page, because a snapshot with the same bytes as the last one
        // would get no record and the log would not be tried.
        mark_executed(page += 0x1000);
        testing::internal::CaptureStderr();
        EXPECT_NE(commit_live(), 0u) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.fifo) {
            char events[256];
            EXPECT_LT(read(watch, events, sizeof events), 0) << "the FIFO was opened";
            close(watch);
        }
        EXPECT_NE(err.find("vandrel: overlay capture history not written to " + addendum + ": " + c.says),
                  std::string::npos)
            << c.what << "\n" << err;
        struct stat st {};
        // stat follows the link, so the device case sees the character device itself, and a log
        // replaced by a regular file would fail either check.
        ASSERT_EQ(stat(addendum.c_str(), &st), 0) << c.what;
        EXPECT_TRUE(c.fifo ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode)) << c.what;
    }
}
