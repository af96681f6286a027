// Disc speed settings, warm routes, the boost after a state load and the
// load-in-progress query.
#include "core/frame_counters.h"
#include "disc/cdrom_diag.h"
#include "tests/disc/cdrom_rig.h"

#include <cstdlib>
#include <cstring>

using namespace cdrig;

namespace {

std::string timing_json() {
    char buf[2048];
    int n = cdrom_timing_stats_json(buf, sizeof buf);
    return std::string(buf, size_t(n));
}

// Period of each further sector: from one sector's read to the next one's due time.
std::vector<uint64_t> further_periods(uint64_t first) {
    // The loop starts at first + 1 because the first sector has a longer wait of its own, so three
    // sectors give two periods. Measuring from the previous sector's buffered cycle to the due
    // cycle leaves out time a sector was held after it was due. A pair with a missing record is
    // skipped, which shortens the result.
    std::vector<uint64_t> out;
    CdromTimingRecord prev, cur;
    for (uint64_t s = first + 1; s < cdrom_timing_total(); ++s)
        if (cdrom_timing_record(s - 1, &prev) && cdrom_timing_record(s, &cur))
            out.push_back(cur.due_cycle - prev.buffered_cycle);
    return out;
}

std::string route_json() {
    char buf[1024];
    // The returned length leaves out the terminator, so it can size the string directly.
    int n = cdrom_warm_route_stats_json(buf, sizeof buf);
    return std::string(buf, size_t(n));
}

} // namespace

TEST_F(CdromTest, DelaysScaleWithTheDivisorAndTheInstantBudget) {
    struct Case {
        const char* what;
        int32_t divisor;
        int32_t budget;
        uint8_t mode;
        const char* probe;
        long long expect;
    };
    // Divisors above 1 divide the native delay: 30,000 / 4 = 7,500 and 451,584 / 4 = 112,896.
    // Divisor 0 uses the budget instead: 564,480 cycles, one frame at 60 Hz, divided by 32 is
    // 17,640, while 564,480 / 4,096 is about 137 and is raised to the floor of 500. Mode bits 0x40
    // and 0x08 each keep the first sector at its native 451,584, but 0x20 does not.
    const Case cases[] = {
        {"native MotorOn", 1, 32, 0x80, "motor_cycles", 30000},
        {"divisor 4 MotorOn", 4, 32, 0x80, "motor_cycles", 7500},
        {"divisor 4 Stop", 4, 32, 0x80, "stop_cycles", 7500},
        {"divisor 4 far seek", 4, 32, 0x80, "seek_cycles", 451584},
        {"divisor 4 first sector", 4, 32, 0x80, "read_start_cycles", 112896},
        {"instant 32 MotorOn", 0, 32, 0x80, "motor_cycles", 17640},
        {"instant 32 first sector", 0, 32, 0x80, "read_start_cycles", 17640},
        {"instant 4096 MotorOn", 0, 4096, 0x80, "motor_cycles", 500},
        {"divisor 2, XA-ADPCM on: native sectors", 2, 32, 0xC0, "read_start_cycles", 451584},
        {"divisor 2, filter on: native sectors", 2, 32, 0x88, "read_start_cycles", 451584},
        {"divisor 2, whole sectors: divided", 2, 32, 0xA0, "read_start_cycles", 225792},
    };
    for (const Case& c : cases) {
        MountRaw(8);
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(c.budget);
        simple(0x0E, {c.mode});
        // The motor has to be off before the probe, and the 2,000,000 cycles leave time for the
        // second answer of Stop, so that it cannot mix with the probed command.
        simple(0x08);  // Stop: motor off
        run_for(2000000);
        take();
        setloc_lba(4000);  // far from everything
        run_until_line(10000);
        take();
        // The reset comes after the setup commands, so the statistics hold only the delay of the
        // probed command.
        cdrom_timing_reset();
        if (!std::strcmp(c.probe, "motor_cycles")) command(0x07);
        if (!std::strcmp(c.probe, "stop_cycles")) command(0x08);
        if (!std::strcmp(c.probe, "seek_cycles")) command(0x15);
        if (!std::strcmp(c.probe, "read_start_cycles")) command(0x06);
        // The delay is read before any cycle passes: it is recorded when the command is issued,
        // not when its answer comes.
        EXPECT_EQ(json_field(timing_json(), c.probe), c.expect) << c.what;
        run_until_line(100000);
        take();
    }
}

TEST_F(CdromTest, FurtherSectorsAtDivisorFour) {
    MountRaw(16);
    cdrom_set_speed(4);
    simple(0x0E, {0x80});
    seek_to(0);
    // Taken before the read command, so this is the sequence number of the first sector's record.
    const uint64_t first = cdrom_timing_total();
    command(0x06);
    run_until_line(10000);
    take();
    for (int i = 0; i < 3; ++i) {
        run_until_line(1000000);
        take();
    }
    // 225,792 / 4 = 56,448 cycles, with two periods from the three sectors.
    EXPECT_EQ(further_periods(first), (std::vector<uint64_t>{56448, 56448}));
}

TEST_F(CdromTest, SpeedSettingsAcrossResetAndGameStart) {
    // The game speed is only stored here. The divisor goes from 7 to 1 at the reset and to 3 when
    // the game starts, so the reset must keep the stored value.
    cdrom_set_game_speed(3);
    // The instant rate is held within 1 to 4,096: 0 becomes 1 and 5,000 becomes 4,096. Unlike the
    // divisor, it survives the reset.
    cdrom_set_instant_rate(0);
    EXPECT_EQ(cdrom_get_instant_rate(), 1);
    cdrom_set_instant_rate(5000);
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
    cdrom_set_instant_rate(64);
    cdrom_set_speed(7);
    cdrom_init(nullptr);
    EXPECT_EQ(g_disc_speed_divisor, 1) << "the BIOS runs at native speed";
    EXPECT_EQ(cdrom_get_instant_rate(), 64);
    cdrom_notify_game_started();
    EXPECT_EQ(g_disc_speed_divisor, 3);
}

TEST_F(CdromTest, WarmRouteArmsActivatesAdvancesAndEnds) {
    MountRaw(8);
    const int32_t lbas[] = {1200, 1300};
    cdrom_register_warm_route(1000, lbas, 2, 64);
    struct Step {
        int lba;
        int armed, active, next;
        long long matches, mismatches;
    };
    // The steps form one sequence, each starting from the state the one before left, so their
    // order matters. A match is counted once, when the route becomes active, and not for later
    // entries; a mismatch is counted when an armed or active route meets a wrong LBA. The route
    // stays active after its last entry, with next_entry equal to the entry count.
    const Step steps[] = {
        {1000, 1, 0, 0, 0, 0},  // arm
        {1200, 0, 1, 1, 1, 0},  // first entry: active
        {1300, 0, 1, 2, 1, 0},  // next entry
        {1300, 0, 1, 2, 1, 0},  // same LBA again: nothing changes
        {1400, 0, 0, 0, 1, 1},  // anything else ends it
        {1200, 0, 0, 0, 1, 1},  // not armed: ignored
        {1000, 1, 0, 0, 1, 1},
        {1100, 0, 0, 0, 1, 2},  // armed, wrong first entry
    };
    for (const Step& s : steps) {
        seek_to(s.lba);
        const std::string j = route_json();
        EXPECT_EQ(json_field(j, "armed"), s.armed) << s.lba << " " << j;
        EXPECT_EQ(json_field(j, "active"), s.active) << s.lba;
        EXPECT_EQ(json_field(j, "next_entry"), s.next) << s.lba;
        EXPECT_EQ(json_field(j, "matches"), s.matches) << s.lba;
        EXPECT_EQ(json_field(j, "mismatches"), s.mismatches) << s.lba;
    }
    EXPECT_EQ(json_field(route_json(), "arm_lba"), 1000);
    EXPECT_EQ(json_field(route_json(), "rate"), 64);
}

TEST_F(CdromTest, ActiveWarmRouteStreamsAtItsRate) {
    MountRaw(8);
    const int32_t lbas[] = {2};
    cdrom_register_warm_route(0, lbas, 1, 64);
    simple(0x0E, {0x80});
    // LBA 0 arms the route and LBA 2, its only entry, makes it active, so the read below already
    // runs at the route's rate.
    seek_to(0);
    seek_to(2);
    ASSERT_EQ(json_field(route_json(), "active"), 1);
    const uint64_t first = cdrom_timing_total();
    command(0x06);
    run_until_line(10000);
    take();
    for (int i = 0; i < 3; ++i) {
        run_until_line(1000000);
        take();
    }
    // 564,480 / 64 = 8,820 cycles for each sector, against 225,792 at native double speed.
    EXPECT_EQ(further_periods(first), (std::vector<uint64_t>{564480 / 64, 564480 / 64}));
    EXPECT_EQ(json_field(route_json(), "sectors"), 3);

    // A host that does not acknowledge holds the stream for as long as it waits.
    run_until_line(1000000);
    const int32_t held_lba = cdrom_get_delivered_lba();
    // 5,000,000 cycles are more than 560 periods of 8,820, so a stream that was not held would be
    // far past this LBA.
    run_for(5000000);
    EXPECT_EQ(cdrom_get_delivered_lba(), held_lba);
    EXPECT_GT(json_field(route_json(), "consumer_waits"), 0);
    take();
    run_until_line(1000000);
    // The stream goes on with the very next LBA, so the hold skipped no sector.
    EXPECT_EQ(cdrom_get_delivered_lba(), held_lba + 1);

    // Switching the feature off ends the active route at once but keeps the table.
    EXPECT_EQ(cdrom_warm_route_set_enabled(0), 0);
    EXPECT_EQ(json_field(route_json(), "active"), 0);
    EXPECT_EQ(json_field(route_json(), "routes"), 1) << "routes stay registered";
}

TEST_F(CdromTest, InvalidWarmRoutesAreIgnored) {
    // With 65 elements, even the refused count of 65 stays inside the array.
    const int32_t lbas[65] = {};
    cdrom_register_warm_route(10, lbas, 0, 8);
    cdrom_register_warm_route(10, lbas, 65, 8);
    cdrom_register_warm_route(10, nullptr, 1, 8);
    cdrom_register_warm_route(-1, lbas, 1, 8);
    EXPECT_EQ(json_field(route_json(), "configured"), 0);
    // 64 entries is the largest accepted count. The table takes 16 routes, so the 17th is dropped,
    // and the rate of 99,999 is cut to 4,096.
    for (int i = 0; i < 17; ++i) cdrom_register_warm_route(i, lbas, 64, 99999);
    EXPECT_EQ(json_field(route_json(), "routes"), 16);
    EXPECT_EQ(json_field(route_json(), "rate"), 4096);
    EXPECT_EQ(json_field(route_json(), "active_route"), -1);
    char small[8];
    // A size of 0 gives 0. With 8 bytes the result is 7 characters and a terminator, and the
    // return value is the cut length, not the length the full text would have.
    EXPECT_EQ(cdrom_warm_route_stats_json(small, 0), 0);
    EXPECT_EQ(cdrom_warm_route_stats_json(small, sizeof small), 7) << "cut to the buffer";
    EXPECT_EQ(small[7], '\0');
}

TEST_F(CdromTest, BoostAfterAStateLoadPullsInTheDeadlines) {
    MountRaw(8);
    command(0x1E);  // ReadTOC: second answer 30,000,000 cycles away
    run_until_line(10000);
    take();
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0) << "no boost yet";
    cdrom_accelerate_after_savestate();
    // 180 VBlanks are three seconds at 60 per second.
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    // The deadline is pulled in to 4,096 cycles from now, and the line follows 5,000 cycles later:
    // 9,096 in place of nearly 30,000,000.
    EXPECT_EQ(run_until_line(100000), 4096u + 5000u);
    EXPECT_EQ(take().irq, 2);
    // The wait ends with the last outstanding answer, while the boost itself goes on: the count
    // below is still 180 before its first step.
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);

    // Each VBlank step pulls a later deadline in again and counts down.
    command(0x1E);
    run_until_line(10000);
    take();
    cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 179);
    EXPECT_EQ(run_until_line(100000), 4096u + 5000u);
    // 200 steps are more than the 179 left, which shows that the count stops at 0.
    for (int i = 0; i < 200; ++i) cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
}

TEST_F(CdromTest, BoostShortensTheReadDelay) {
    MountRaw(8);
    simple(0x0E, {0x00});
    seek_to(0);
    command(0x06);  // single speed: 903,168 cycles to the first sector
    run_until_line(10000);
    take();
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1) << "reading";
    // A read's wait for its first sector is cut to 4,096 cycles just like the second answer of a
    // command.
    EXPECT_EQ(run_until_line(1000000), 4096u + 5000u);
    EXPECT_EQ(irq_number(), 1);
}

// The boost shortens the wait for a sector, never the time the host has for
// the one before: while its data-ready interrupt is unanswered the next sector
// waits, until the host answers or until the time it would have come without
// the boost; so the host reads the sector it was told of.
TEST_F(CdromTest, BoostedSectorsWaitForTheHostToTakeTheOneBefore) {
    const auto sector = [](uint32_t lba) {
        const std::string s = user_bytes(lba);
        return std::vector<uint8_t>(s.begin(), s.end());
    };
    for (const bool host_answers : {true, false}) {
        SCOPED_TRACE(host_answers ? "the host takes the sector late" : "the host never answers");
        MountRaw(8);
        start_read(0x00, 0);  // single speed: further sectors 451,584 cycles apart
        cdrom_accelerate_after_savestate();
        ASSERT_EQ(run_until_line(1000000), 4096u + 5000u);
        ASSERT_EQ(irq_number(), 1);
        const uint64_t first = psx_cycle_count - 5000;  // the sector came 5,000 cycles before its line
        cdrom_savestate_boost_vblank();  // the next sector due 4,096 cycles on
        if (host_answers) {
            // 100,000 cycles are well past the boosted 4,096 but short of the native 451,584, so
            // only the hold explains that LBA 0 is still the last one delivered.
            run_for(100000);
            EXPECT_EQ(cdrom_get_delivered_lba(), 0) << "no sector came over the unanswered one";
            request_data(true);
            EXPECT_EQ(read_data(2048), sector(0));
            take();
            // Without the boost about 351,000 of the 451,584 cycles would still be left, so a line
            // within 9,596 cycles has to come from a boosted sector.
            EXPECT_LE(run_until_line(100000), 4096u + 5000u + 500u) << "once answered, the boost goes on";
            request_data(true);
            EXPECT_EQ(read_data(2048), sector(1));
        } else {
            while (cdrom_get_delivered_lba() == 0 && psx_cycle_count - first < 2000000) run_for(100);
            // The loop above moves in steps of 100 cycles and sees the sector up to one step late,
            // which the 600 cycles of slack cover. Its limit of 2,000,000 ends the wait if no
            // sector comes, and the upper bound then fails.
            EXPECT_GE(psx_cycle_count - first, 451584u) << "not sooner than unboosted";
            EXPECT_LE(psx_cycle_count - first, 451584u + 600u);
        }
        clear_line();
    }
}

TEST_F(CdromTest, LoadInProgressLastsThirtyFramesAfterTheLastSector) {
    MountRaw(8);
    s_frame_count = 1000;
    EXPECT_EQ(cdrom_load_in_progress(), 0) << "no recent burst";
    simple(0x0E, {0x80});
    seek_to(0);
    command(0x06);
    // The query already answers 1 before a cycle has passed, so the read counts from its command
    // and not from its first sector.
    EXPECT_EQ(cdrom_load_in_progress(), 1) << "reading";
    run_until_line(10000);
    take();
    run_until_line(1000000);
    take();
    command(0x09);  // Pause ends the read
    run_until_line(10000);
    take();
    // The last sector came at frame 1000. The thirtieth frame after it still counts, and 1031 is
    // the first that does not.
    s_frame_count = 1030;
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    s_frame_count = 1031;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
}
