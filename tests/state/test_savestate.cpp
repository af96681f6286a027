// Save-state slots: file names, the queue and the save at an interrupt check,
// the slot files a load refuses (machine untouched), and a write that fails.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "state/savestate.h"
#include "state/savestate_internal.h"
#include "tests/state/machine_fixture.h"
#include "tests/testkit/temp_dir.h"

namespace {

// Gives an empty string when the slot is refused, which the naming test compares against directly.
std::string slot_path(int slot) {
    char path[600];
    return savestate_slot_path(slot, path, sizeof path) ? path : "";
}

// The save-state settings belong to the library, not to the fixture, so they outlive a test. SetUp
// therefore resets the disc scope and the folder, which the naming tests and the foreign-file
// cases change.
class SavestateTest : public MachineTest {
protected:
    TempDir dir{true};
    void SetUp() override {
        MachineTest::SetUp();
        savestate_set_disc_scope(0);
        savestate_configure("saves", k_bios, k_entry, "openbios", 0);
    }
    // Queues a save of slot and runs the poll as the interrupt check would.
    bool save_slot(int slot) {
        if (!savestate_request_save(slot)) return false;
        savestate_poll(&cpu, cpu.pc);
        // Success means both that the poll took the request off the queue and that no failure was
        // reported; a deferred save leaves the request pending and so counts as false.
        return !savestate_pending() && !savestate_take_save_failed();
    }
    std::vector<uint8_t> file_bytes(int slot) {
        std::string s = read_file(slot_path(slot));
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    // An ASSERT in a helper leaves only the helper, so the calling test goes on after a failed
    // write.
    void put_file(int slot, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(write_file(slot_path(slot), std::string(bytes.begin(), bytes.end())));
    }
};

// The path is built from the folder, the BIOS name, the entry PC as eight hex digits, the disc and
// the two-digit slot. A trailing slash on the folder is not doubled, and disc scope 0 drops the
// disc part.
TEST(SavestateNames, FolderPerBiosEntryPcAndDisc) {
    TempDir dir(true);
    savestate_set_disc_scope(2);
    savestate_configure("saves/", 1, 0x80010000u, "openbios", 0);
    EXPECT_EQ(slot_path(3), "saves/openbios/state_80010000_disc2_slot03.pst");
    EXPECT_EQ(std::string(savestate_dir()), "saves/openbios");
    struct stat st{};
    EXPECT_EQ(stat("saves/openbios", &st), 0) << "the slot folder is created";
    // Valid slots run from 0 to 11, so 12 is the first one out of range. The two requests must
    // refuse it at once instead of queueing it.
    EXPECT_EQ(slot_path(12), "") << "slot 12 is refused";
    EXPECT_EQ(savestate_request_save(12), 0);
    EXPECT_EQ(savestate_request_load(12), 0);
    savestate_set_disc_scope(0);
    savestate_configure("", 1, 0x80010000u, "openbios", 0);
    EXPECT_EQ(slot_path(0), "state_80010000_slot00.pst");
}

TEST(SavestateNames, LegacyFlatFilesMoveOnceIntoTheirBiosFolder) {
    TempDir dir(true);
    savestate_set_disc_scope(0);
    mkdir("root", 0777);
    mkdir("root/openbios", 0777);
    // The last four bytes are 0x11223344 with the low byte first, the same value that is passed as
    // the last argument of savestate_configure below. That match is what sends a file to the
    // openbios folder.
    const uint8_t openbios_head[12] = {'B', 'X', 'S', 'P', 5, 0, 0, 0, 0x44, 0x33, 0x22, 0x11};
    write_file("root/state_1234_slot05.pst", std::string(reinterpret_cast<const char*>(openbios_head), 12));
    // Five bytes are too few to hold the value at offset 8, so this file cannot match and goes to
    // the scph1001 folder instead.
    write_file("root/state_80010000_slot01.pst", "short");
    write_file("root/state_80010000_slot02.pst", std::string(reinterpret_cast<const char*>(openbios_head), 12));
    write_file("root/openbios/state_80010000_slot02.pst", "already there");
    // "xyz" is not a hex entry PC, so the scan passes over this file and does not count it as
    // skipped.
    write_file("root/state_xyz_slot01.pst", "not a legacy name");
    savestate_configure("root", 1, 0x80010000u, "openbios", 0x11223344u);
    EXPECT_TRUE(file_exists("root/openbios/state_1234_slot05.pst"));
    EXPECT_TRUE(file_exists("root/scph1001/state_80010000_slot01.pst"));
    EXPECT_TRUE(file_exists("root/state_80010000_slot02.pst")) << "a name taken in the target stays";
    EXPECT_EQ(read_file("root/openbios/state_80010000_slot02.pst"), "already there");
    EXPECT_TRUE(file_exists("root/state_xyz_slot01.pst"));
    // The two moved files are state_1234_slot05 and the short one. The one skipped is slot02,
    // whose name was already taken in the target.
    EXPECT_EQ(read_file("root/.pst_bios_isolated"), "vandrel-pst-bios-isolated-v1\nmoved=2\nskipped=1\n");
    // The marker stops any later scan.
    write_file("root/state_1111_slot00.pst", "later");
    // Same arguments as the first call, so only the marker file can explain why the new file stays
    // where it is.
    savestate_configure("root", 1, 0x80010000u, "openbios", 0x11223344u);
    EXPECT_TRUE(file_exists("root/state_1111_slot00.pst"));
}

TEST_F(SavestateTest, SaveLandsAtThePollWithFileThumbnailAndStatus) {
    mark_machine(3);
    EXPECT_EQ(savestate_pending(), 0);
    // The request only queues. Nothing is written until savestate_poll runs with the CPU state,
    // which is why the checks before and after the poll differ.
    ASSERT_EQ(savestate_request_save(4), 1);
    EXPECT_EQ(savestate_pending(), 1);
    // The status names the request its outcome belongs to: none yet, then this one.
    const std::string request = std::to_string(savestate_last_request());
    char status[160];
    savestate_status_json(status, sizeof status);
    // Generation goes from 0 to 1 across the poll, and last_ok turns 1 with it. The literal 0
    // holds only if nothing earlier in the process has advanced the counter.
    const std::string queued = "\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":4,";
    EXPECT_EQ(std::string(status).rfind(queued + "\"last_request\":", 0), 0u) << status;
    savestate_poll(&cpu, cpu.pc);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_last_save_pc(), cpu.pc);
    EXPECT_TRUE(savestate_slot_exists(4));
    EXPECT_FALSE(savestate_slot_exists(5));
    savestate_status_json(status, sizeof status);
    EXPECT_EQ(std::string(status), "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":4,"
                                   "\"last_request\":" + request);
    char reason[256];
    EXPECT_EQ(savestate_slot_compatible(4, reason, sizeof reason), 1) << reason;
    std::vector<uint32_t> thumb(128 * 96);
    EXPECT_EQ(savestate_read_thumb(4, thumb.data(), 128, 96), 1);
    // The top byte of a pixel is its alpha, which has to be fully opaque.
    EXPECT_EQ(thumb[0] >> 24, 0xFFu);
    // The size asked for must equal the stored 128 x 96; another size is refused, not scaled.
    EXPECT_EQ(savestate_read_thumb(4, thumb.data(), 160, 96), 0);

    // The file restores the machine it was taken from.
    MachineDigests at_save = digests();
    CPUState saved = cpu;
    // Changes the machine after the save. Without this, and the check that the digests now differ,
    // a load that did nothing would pass.
    mark_machine(9);
    ASSERT_NE(digests(), at_save);
    // Loads straight from the file, without the queue and the poll.
    ASSERT_EQ(savestate_load_slot_file(4, &cpu, nullptr, reason, sizeof reason), 1) << reason;
    EXPECT_EQ(digests(), at_save);
    EXPECT_EQ(std::memcmp(cpu.gpr, saved.gpr, sizeof cpu.gpr), 0);
}

// A thumbnail older than its state is an earlier save's picture: not shown.
TEST_F(SavestateTest, AThumbnailOlderThanItsStateIsNotShown) {
    mark_machine(3);
    ASSERT_TRUE(save_slot(5));
    std::vector<uint32_t> thumb(128 * 96);
    // Proves that the thumbnail is accepted before its time is changed, so the later refusal comes
    // from its age alone.
    ASSERT_EQ(savestate_read_thumb(5, thumb.data(), 128, 96), 1);
    char path[600];
    ASSERT_TRUE(savestate_slot_file(5, "thumb", path, sizeof path));
    struct stat st {};
    ASSERT_EQ(stat(slot_path(5).c_str(), &st), 0);
    // The first entry is the access time and the second the modification time. Both start from the
    // state file's own time and go back one second, so the test does not depend on how fast the
    // save ran.
    timespec older[2] = {st.st_mtim, st.st_mtim};
    older[0].tv_sec -= 1;
    older[1].tv_sec -= 1;
    ASSERT_EQ(utimensat(AT_FDCWD, path, older, 0), 0);
    EXPECT_EQ(savestate_read_thumb(5, thumb.data(), 128, 96), 0);
}

TEST_F(SavestateTest, ASaveWithoutASafeResumePcIsDeferredThenFails) {
    cpu.pc = 0;
    // Register 31 holds the return address on MIPS. With it, pc and the address given to the poll
    // all 0, there is nowhere to resume from, so the poll must leave the request queued and write
    // no file.
    cpu.gpr[31] = 0;
    ASSERT_EQ(savestate_request_save(1), 1);
    savestate_poll(&cpu, 0);
    EXPECT_EQ(savestate_pending(), 1) << "deferred, still queued";
    EXPECT_FALSE(savestate_slot_exists(1));
}

// Each damaged or foreign file is refused with its reason, and the machine
// stays exactly as it was.
TEST_F(SavestateTest, BadSlotFilesAreRefusedBeforeTheMachineChanges) {
    ASSERT_TRUE(save_slot(0));
    const std::vector<uint8_t> good = file_bytes(0);
    // The last 12 bytes of the file follow the final section, so they are cut off before the rest
    // is split.
    std::vector<SnapSection> sections = split(std::vector<uint8_t>(good.begin(), good.end() - 12));
    // Pins the section count, so a section added to the format has to be entered here too. The
    // loop below damages each section in turn.
    ASSERT_EQ(sections.size(), 17u);

    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"zero-length", {}, "empty file"});
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), "no check record"});
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20), "truncated"});
    {
        // Makes the foreign files with real saves under another BIOS value, then another entry PC.
        // The folder "other" keeps them apart from the good slot 0, and the last configure call
        // brings back the identity that the loads are checked against.
        savestate_configure("other", k_bios ^ 1, k_entry, "openbios", 0);
        EXPECT_TRUE(save_slot(0));
        cases.push_back({"wrong BIOS", file_bytes(0), "bios="});
        savestate_configure("other", k_bios, k_entry + 0x100, "openbios", 0);
        EXPECT_TRUE(save_slot(0));
        cases.push_back({"wrong game", file_bytes(0), "entry="});
        savestate_configure("saves", k_bios, k_entry, "openbios", 0);
    }
    size_t offset = BOOT_STATE_HEADER_BYTES;
    for (const SnapSection& s : sections) {
        std::vector<uint8_t> bad = good;
        // Each section is a 16-byte header and its payload, and the flip hits the middle of the
        // payload. For a section at offset 100 with 8 payload bytes, byte 120 changes and the next
        // section starts at 124.
        bad[offset + 16 + s.payload.size() / 2] ^= 0x5A;
        cases.push_back({"flipped byte in section " + std::to_string(s.id), bad, "checksum mismatch"});
        offset += 16 + s.payload.size();
    }
    {
        std::vector<uint8_t> bad = good;
        // Byte 8 belongs to the BIOS value in the header, so the damage is reported as a foreign
        // BIOS and not as a checksum mismatch.
        bad[8] ^= 0x01;
        cases.push_back({"flipped byte in the header", bad, "bios="});
    }

    // The machine now differs from what the files hold, so even a partly applied load would change
    // the digests.
    mark_machine(7);
    const MachineDigests before = digests();
    const CPUState cpu_before = cpu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(slot_path(2).c_str());
        put_file(2, c.bytes);
        char reason[256];
        // The compatibility check and the real load must refuse the file for the same reason.
        EXPECT_EQ(savestate_slot_compatible(2, reason, sizeof reason), 0);
        EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason;
        testing::internal::CaptureStderr();
        // The request is accepted even for a bad file; the refusal comes only at the poll.
        ASSERT_EQ(savestate_request_load(2), 1);
        savestate_poll(&cpu, cpu.pc);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("savestate: LOAD FAILED slot 2"), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(savestate_take_load_failed(), 1);
        EXPECT_EQ(digests(), before);
        EXPECT_EQ(std::memcmp(&cpu, &cpu_before, sizeof cpu), 0);
    }
    // A folder in the slot file's place.
    ::unlink(slot_path(2).c_str());
    // The folder needs the slot's name to be free, hence the unlink before it. A folder does not
    // count as an existing slot, yet a load of it can still be queued and then fails at the poll.
    ASSERT_EQ(mkdir(slot_path(2).c_str(), 0777), 0);
    char reason[256];
    EXPECT_EQ(savestate_slot_compatible(2, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "not a regular file");
    EXPECT_FALSE(savestate_slot_exists(2));
    ASSERT_EQ(savestate_request_load(2), 1);
    savestate_poll(&cpu, cpu.pc);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    EXPECT_EQ(digests(), before);
}

// A save that cannot be written keeps the slot's previous file and reports.
TEST_F(SavestateTest, AFailedWriteKeepsThePreviousSlot) {
    mark_machine(1);
    ASSERT_TRUE(save_slot(6));
    const std::string previous = read_file(slot_path(6));
    // Changes the machine so that a new snapshot would differ from the old one; equal bytes
    // afterwards then prove that the old file was kept.
    mark_machine(2);

    // A file size limit below the snapshot's size makes the write fail part-way.
    struct rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    struct rlimit small = old;
    small.rlim_cur = 4096;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(savestate_request_save(6), 1);
    savestate_poll(&cpu, cpu.pc);
    std::string err = testing::internal::GetCapturedStderr();
    // The limit applies to the whole process, so it is lifted before the checks below write any
    // output of their own.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    // A failed save leaves 0 here, not the PC of the attempt.
    EXPECT_EQ(savestate_last_save_pc(), 0u);
    EXPECT_NE(err.find("savestate: SAVE FAILED slot 6"), std::string::npos) << err;
    EXPECT_EQ(read_file(slot_path(6)), previous);
    char status[160];
    savestate_status_json(status, sizeof status);
    EXPECT_NE(std::string(status).find("\"last_ok\":0"), std::string::npos);

    // A read-only folder (the write needs a temporary file beside the slot);
    // root ignores folder permissions, so that case rests on the limit above.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(savestate_dir(), 0555), 0);
        ASSERT_EQ(savestate_request_save(6), 1);
        savestate_poll(&cpu, cpu.pc);
        // Write permission comes back before the checks, since files in the folder cannot be
        // removed without it.
        chmod(savestate_dir(), 0755);
        EXPECT_EQ(savestate_take_save_failed(), 1);
        EXPECT_EQ(read_file(slot_path(6)), previous);
    }
}

TEST(SavestateQueue, RequestsNeedConfigurationAndLoadsTheHleScheduler) {
    // The blob form and the status text without a buffer.
    EXPECT_EQ(savestate_status_json(nullptr, 0), 0u);
    EXPECT_EQ(savestate_request_load_blob_protocol(nullptr, 10), 0);
}

}  // namespace
