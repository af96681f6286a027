// The controller's diagnostics: ring wrap-around, command and sector histories,
// timing records and their statistics, sector bursts, and the last-sector copy.
#include "core/frame_counters.h"
#include "disc/cdrom_diag.h"
#include "tests/disc/cdrom_rig.h"
#include "tests/testkit/fakes.h"

#include <cstdlib>

using namespace cdrig;

namespace {

// Takes the next n data-ready interrupts of a running stream.
void take_sectors(int n) {
    // ASSERT_LE returns from this helper only, so after a timeout the calling test goes on to its
    // own checks.
    for (int i = 0; i < n; ++i) {
        ASSERT_LE(run_until_line(10000000), 10000000u);
        // Taking the answer acknowledges it, which lets the next sector's interrupt through.
        take();
    }
}

} // namespace

TEST_F(CdromTest, TraceRingWrapsBySequence) {
    cdrom_init(nullptr);  // the trace starts with its 'N' record
    // With the 'N' record as sequence 0, these reads are sequences 1 to 65536. The last one lands
    // in slot 65536 mod 65536 = 0 and overwrites the 'N' record, while slot 1 still holds sequence
    // 1.
    for (int i = 0; i < 65536; ++i) read_port(k_port1);
    const CdromTraceRecord* trace = nullptr;
    // The result counts the records written since the last clear, not those still held, so it can
    // exceed the ring's 65,536 slots.
    ASSERT_EQ(cdrom_debug_get_trace(&trace), 65537u);
    EXPECT_EQ(trace[0].seq, 65536u);
    EXPECT_EQ(trace[0].kind, 'R');
    EXPECT_EQ(trace[0].address, k_port1);
    EXPECT_EQ(trace[1].seq, 1u);
    cdrom_debug_clear_trace();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
}

TEST_F(CdromTest, CommandHistoryRecordsExecutedAndQueuedCommands) {
    MountRaw(8);
    command(0x01);
    command(0x02, {0x00, 0x02, 0x05});  // queued behind Getstat's INT3
    const CdromCommandRecord* h = nullptr;
    // A queued command is recorded twice: as 'Q' when it is written, and as 'C' when the
    // acknowledge lets it run. That is why the count goes from 2 to 3 without another command.
    ASSERT_EQ(cdrom_debug_get_command_history(&h), 2u);
    EXPECT_EQ(h[0].kind, 'C');
    EXPECT_EQ(h[0].cmd, 0x01);
    EXPECT_EQ(h[0].irq_flag, 3) << "sampled after the first answer";
    EXPECT_EQ(h[1].kind, 'Q');
    EXPECT_EQ(h[1].param_count, 3);
    EXPECT_EQ(h[1].params[2], 0x05);
    EXPECT_EQ(h[1].queued, 1);
    ack();
    ASSERT_EQ(cdrom_debug_get_command_history(&h), 3u);
    EXPECT_EQ(h[2].kind, 'C');
    EXPECT_EQ(h[2].cmd, 0x02);
    EXPECT_EQ(h[2].seek_sect, 5);
}

TEST_F(CdromTest, SectorHistoryAndLastSectorCopy) {
    MountRaw(8);
    start_read(0x80, 4);
    take_sectors(1);
    const CdromSectorRecord* h = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&h), 1u);
    EXPECT_EQ(h[0].lba, 4);
    EXPECT_EQ(h[0].size, 2048);
    EXPECT_EQ(h[0].data_delivered, 1);
    EXPECT_EQ(h[0].have_raw, 1);
    EXPECT_EQ(h[0].xa_submode, k_cd_submode_data);
    const std::string sector = user_bytes(4);
    // The record is compared over the first 128 bytes of the user data; the copy function below
    // reaches the rest of the sector.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h[0].bytes), 128), sector.substr(0, 128));

    uint8_t buf[200];
    CdromLastSectorInfo info{};
    // The copy is cut at the end of the sector: 2048 - 2000 leaves 48 of the 200 bytes asked for.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2000, 200, buf, &info), 48);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), 48), sector.substr(2000));
    EXPECT_EQ(info.last_sector_lba, 4);
    EXPECT_EQ(info.sector_length, 2048);
    EXPECT_EQ(info.sector_unread, 1);
    // An offset at the end, a negative offset and a null buffer each copy nothing. The info
    // pointer is optional.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 10, buf, nullptr), 0);
    EXPECT_EQ(cdrom_debug_copy_last_sector(-1, 10, buf, nullptr), 0);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 10, nullptr, nullptr), 0);
}

TEST_F(CdromTest, TimingRecordsAndStatistics) {
    MountRaw(8);
    // The reset comes before the read starts, so that the stream start and exactly three sectors
    // are counted.
    cdrom_timing_reset();
    start_read(0x80, 0);
    take_sectors(3);
    char buf[2048];
    // The return value is the length of the text written, and it sets the length of the string.
    const std::string j(buf, size_t(cdrom_timing_stats_json(buf, sizeof buf)));
    EXPECT_EQ(json_field(j, "stream_starts"), 1) << j;
    EXPECT_EQ(json_field(j, "records"), 3);
    EXPECT_EQ(json_field(j, "data_sectors"), 3);
    EXPECT_EQ(json_field(j, "schedule_exact"), 3);
    EXPECT_EQ(json_field(j, "irq_armed"), 3);
    EXPECT_EQ(json_field(j, "intc_exposed"), 3);
    EXPECT_EQ(json_field(j, "exposure_delay_max"), 5000);
    EXPECT_EQ(json_field(j, "read_start_count"), 1);
    EXPECT_EQ(json_field(j, "read_start_cycles"), 451584);
    EXPECT_EQ(json_field(j, "latency_upper_cycles"), 451584);
    EXPECT_EQ(cdrom_timing_stats_json(nullptr, 100), 0);

    CdromTimingRecord r{};
    // Records are addressed by a running sequence number, so the newest is total - 1, here the
    // third sector, LBA 2. The total itself has no record yet and gives 0, as does a null
    // destination.
    ASSERT_EQ(cdrom_timing_record(cdrom_timing_total() - 1, &r), 1);
    EXPECT_EQ(r.lba, 2);
    EXPECT_EQ(r.flags, 0x01 | 0x10 | 0x20);
    EXPECT_EQ(r.intc_cycle - r.irq_arm_cycle, 5000u);
    EXPECT_EQ(cdrom_timing_record(cdrom_timing_total(), &r), 0);
    EXPECT_EQ(cdrom_timing_record(0, nullptr), 0);
}

TEST_F(CdromTest, TimingRecordsAreKeptForTheLast4096Sectors) {
    MountRaw(8);
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    start_read(0x80, 0);
    // More sectors than the history holds, from an 8-sector image: the stream goes on raising
    // interrupts past the end of the image.
    take_sectors(4100);
    const uint64_t total = cdrom_timing_total();
    // A lower bound, because the total is not reset here and may include a sector not yet taken.
    // With a total of 4100, sequence 4 is the oldest record kept and 3 has been overwritten.
    ASSERT_GE(total, 4100u);
    CdromTimingRecord r;
    EXPECT_EQ(cdrom_timing_record(total - 4096, &r), 1);
    EXPECT_EQ(r.seq, total - 4096);
    EXPECT_EQ(cdrom_timing_record(total - 4097, &r), 0);
}

TEST_F(CdromTest, SectorBurstsSplitAfterThirtyFrames) {
    MountRaw(8);
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    s_frame_count = 1000;
    // The total runs on across streams, so the checks use the difference from this value.
    const uint64_t before = cdrom_get_burst_total();
    start_read(0x80, 0);
    take_sectors(1);
    // The frame counter moves only when the test sets it, and it has to move before the take,
    // because the sector is stamped with its value. The gap is measured from the burst's last
    // sector, not from its start: 1030 - 1000 = 30 joins, 1061 - 1030 = 31 splits, although the
    // first burst began 61 frames earlier.
    s_frame_count = 1030;
    take_sectors(1);
    EXPECT_EQ(cdrom_get_burst_total(), before + 1) << "30 frames apart: one burst";
    s_frame_count = 1061;
    take_sectors(1);
    EXPECT_EQ(cdrom_get_burst_total(), before + 2) << "31 frames apart: a new burst";

    CdromBurst b[2];
    ASSERT_EQ(cdrom_get_bursts(b, 2), 2);
    EXPECT_EQ(b[0].start_frame, 1061u) << "newest first";
    EXPECT_EQ(b[0].sectors, 1u);
    EXPECT_EQ(b[0].rate, 4096u);
    EXPECT_EQ(b[0].divisor, 0u);
    EXPECT_EQ(b[1].start_frame, 1000u);
    EXPECT_EQ(b[1].last_frame, 1030u);
    EXPECT_EQ(b[1].sectors, 2u);

    // Each step of 31 frames is just enough to split, so this makes 300 bursts of one sector.
    for (int i = 0; i < 300; ++i) {
        s_frame_count += 31;
        take_sectors(1);
    }
    CdromBurst many[200];
    // Only the newest 128 bursts are kept, even with room for 200. The counter ends at 1061 + 300
    // * 31 = 10361, so the oldest one kept began at 10361 - 127 * 31 = 6424.
    EXPECT_EQ(cdrom_get_bursts(many, 200), 128);
    EXPECT_EQ(many[0].start_frame, uint32_t(s_frame_count));
    EXPECT_EQ(many[127].start_frame, uint32_t(s_frame_count - 127 * 31));
    EXPECT_EQ(cdrom_get_bursts(many, 0), 0);
}

TEST_F(CdromTest, StateRecordForTheDmaCapture) {
    MountRaw(8);
    start_read(0x80, 3);
    take_sectors(1);
    request_data(true);
    // Ten bytes read through the data port move the read position to 10, while the sector stays
    // available because 2,038 bytes remain.
    read_data(10);
    CdromDebugSnapshot s;
    ASSERT_EQ(cdrom_debug_snapshot(&s), &s);
    EXPECT_EQ(s.last_lba, 3);
    EXPECT_EQ(s.sector_read_pos, 10u);
    EXPECT_EQ(s.sector_size, 2048u);
    EXPECT_EQ(s.sector_available, 1);
    EXPECT_EQ(s.reading, 1);
    EXPECT_EQ(s.request, 0x80);
    // The function returns the pointer it was given, so a null destination gives null back.
    EXPECT_EQ(cdrom_debug_snapshot(static_cast<CdromDebugSnapshot*>(nullptr)), nullptr);
}

TEST_F(CdromTest, CommandLogLinesWhileNetplayComparesDrives) {
    MountRaw(8);
    // The log lines are written only while this flag is set. Capturing has to begin before the
    // first command, since each line is printed as its command is handled.
    fake_state().cd_bisect_active = 1;
    testing::internal::CaptureStderr();
    command(0x02, {0x00, 0x02, 0x10});
    command(0x01);  // queued behind Setloc's INT3
    const std::string err = testing::internal::GetCapturedStderr();
    // The line is matched in two pieces, which leaves the value after csv= unchecked. Setloc's
    // 00:02:10 is 160 frames, less 150 gives lba=10; the response and flag are already filled in,
    // so the line is printed after the command has run.
    EXPECT_NE(err.find("vandrel: rb cd-cmd ISSUE sim=0 cyc=0 csv="), std::string::npos) << err;
    EXPECT_NE(err.find(" cmd=02 n=3 params=00,02,10 stat=02 rn=1 resp=02 irq_f=03 mode=00 reading=0 pend=0/0 "
                       "pend_cmd=00 seek=00:02:10 lba=10 rMSF=00:00:00 tracks=0 td_lba=-1 resim=0\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("vandrel: rb cd-cmd QUEUE "), std::string::npos);
    // An empty parameter list is printed as a dash.
    EXPECT_NE(err.find(" cmd=01 n=0 params=- "), std::string::npos);
}
