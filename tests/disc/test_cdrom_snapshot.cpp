// The controller's snapshot section: layout, deadlines as cycles ahead, what a
// restore rebuilds, and records that are refused.
#include "core/le_bytes.h"
#include "tests/disc/cdrom_rig.h"

using namespace cdrig;
using Bytes = std::vector<uint8_t>;

namespace {

// Byte offsets of little-endian 32-bit fields in the record. They are literals, so they must
// follow any change of layout; after a field moves, the tests would read or patch unrelated bytes.
constexpr size_t k_off_present_ahead = 17;
constexpr size_t k_off_param_count = 37;
constexpr size_t k_off_slot_length = 2413;
constexpr size_t k_off_last_size = 4761;
constexpr size_t k_off_pending_ahead = 4896;

Bytes snapshot() {
    // The 0xEE fill keeps a byte the writer skips from passing for a zero it wrote.
    Bytes b(cdrom_snapshot_bytes(), 0xEE);
    EXPECT_EQ(cdrom_snapshot_write(b.data()), 1);
    return b;
}

} // namespace

TEST_F(CdromTest, SnapshotSizeIsFixed) {
    EXPECT_EQ(cdrom_snapshot_bytes(), 4931u);
    EXPECT_EQ(cdrom_snapshot_write(nullptr), 1) << "a dry run";
}

TEST_F(CdromTest, DeadlinesTravelAsCyclesAhead) {
    MountRaw(8);
    simple(0x1E);  // ReadTOC: its second answer is far ahead
    const Bytes a = snapshot();
    run_for(1000);
    const Bytes b = snapshot();
    const uint32_t ahead_a = le_get_u32(a.data() + k_off_pending_ahead);
    // The first answer already used 5,000 of the 30,000,000 cycles, so 29,995,000 are left.
    EXPECT_EQ(ahead_a, 30000000u - 5000u);
    EXPECT_EQ(le_get_u32(b.data() + k_off_pending_ahead), ahead_a - 1000);

    // The jump is longer than the 29,995,000 cycles left, so a deadline kept as an absolute cycle
    // would already have passed after the restore.
    psx_cycle_count += 123456789;  // restored at a later clock
    ASSERT_EQ(cdrom_snapshot_read(a.data(), uint32_t(a.size())), 1);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), ahead_a);
    ASSERT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), 1);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), ahead_a - 1000);
    // The line rises 5,000 cycles after the deadline: 29,994,000 + 5,000 = 29,999,000.
    EXPECT_EQ(run_until_line(40000000), ahead_a - 1000 + 5000);
    EXPECT_EQ(take().irq, 2);
}

TEST_F(CdromTest, WaitingDataReadyInterruptIsRestoredWithItsSector) {
    MountRaw(8);
    start_read(0x80, 5);
    run_until_line(1000000);
    request_data(true);
    const Bytes head = read_data(100);
    cdrom_set_speed(3);
    const Bytes snap = snapshot();
    EXPECT_EQ(le_get_u32(snap.data() + k_off_present_ahead), 0u) << "already raised";

    // Speed, controller and line are reset first, so the state checked below has to come from the
    // record.
    cdrom_set_speed(1);
    cdrom_init(nullptr);
    clear_line();
    ASSERT_EQ(cdrom_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    EXPECT_EQ(g_disc_speed_divisor, 3);
    EXPECT_EQ(irq_number(), 1);
    EXPECT_EQ(response(), Bytes{0x22});
    const std::string sector = user_bytes(5);
    // 100 of the 2,048 bytes were read before the snapshot, which leaves 1,948. A restore that
    // rewound the slot would start at byte 0 again.
    EXPECT_EQ(read_data(1948), Bytes(sector.begin() + 100, sector.end())) << "from the same read position";
    EXPECT_EQ(Bytes(sector.begin(), sector.begin() + 100), head);
}

TEST_F(CdromTest, OpenShellInTheSnapshotRestoresAnOpenLid) {
    MountRaw(8);
    debug_force_cd_reinsert();
    run_until_line(10000);
    take();
    const Bytes snap = snapshot();
    cdrom_init(nullptr);
    psx_cycle_count += 1000000000;
    ASSERT_EQ(cdrom_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    // The lid stays open for 67,737,600 cycles counted from the restore, two seconds at 33,868,800
    // Hz, whatever the clock says. One cycle short of that the disc is still absent.
    run_for(67737599);
    EXPECT_EQ(cdrom_has_disc(), 0);
    run_for(1);
    EXPECT_EQ(cdrom_has_disc(), 1);
}

TEST_F(CdromTest, OversizedSlotLengthRestoresAnEmptySlot) {
    MountRaw(8);
    start_read(0x80, 0);
    run_until_line(1000000);
    take();
    simple(0x09);
    Bytes snap = snapshot();
    // A slot length of 5,000 does not refuse the record: the read still returns 1, but the slot
    // comes back empty.
    le_put_u32(snap.data() + k_off_slot_length, 5000);
    ASSERT_EQ(cdrom_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    request_data(true);
    EXPECT_EQ(read_port(k_port0) & 0x40, 0) << "no data";
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
    EXPECT_EQ(cdrom_dma_ready(), 0);
}

TEST_F(CdromTest, RefusedSnapshotsLeaveTheControllerAlone) {
    MountRaw(8);
    const Bytes good = snapshot();
    // The mode changes after the good record was taken, so a refused record that was applied all
    // the same would show in the Getparam answer below.
    simple(0x0E, {0x80});
    struct Case {
        const char* what;
        size_t offset;  // patched field, or SIZE_MAX for a short record
        uint32_t value;
    };
    // Each value breaks one limit: 2,341 is one byte over a 2,340-byte sector, and 0xFFFFFFFF is
    // -1 when read as signed, which a check of the upper limit alone would let through.
    const Case cases[] = {
        {"short record", SIZE_MAX, 0},
        {"17 parameters", k_off_param_count, 17},
        {"negative parameter count", k_off_param_count, 0xFFFFFFFFu},
        {"last sector larger than a slot", k_off_last_size, 2341},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        uint32_t size = uint32_t(bad.size());
        if (c.offset == SIZE_MAX)
            size -= 1;
        else
            le_put_u32(bad.data() + c.offset, c.value);
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), size), 0) << c.what;
        EXPECT_EQ(cdrom_snapshot_read(nullptr, uint32_t(good.size())), 0);
        command(0x0F);
        run_until_line(10000);
        EXPECT_EQ(take().bytes[1], 0x80) << c.what << ": the mode is still the live one";
    }
}

TEST_F(CdromTest, PendedDataReadyIsPresentedAfterARestore) {
    MountRaw(16);
    start_read(0x80, 0);
    run_until_line(1000000);
    run_for(225792);  // a second sector arrives while INT1 waits: its INT1 is pended
    ack();
    clear_line();
    const Bytes snap = snapshot();  // between the acknowledge and the pended INT1
    cdrom_init(nullptr);
    ASSERT_EQ(cdrom_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    // No cycles pass between the acknowledge and the snapshot, so the whole wait of 500 + 5,000
    // cycles is still ahead.
    EXPECT_EQ(run_until_line(1000000), 5500u);
    EXPECT_EQ(irq_number(), 1);
    request_data(true);
    const std::string sector = user_bytes(1);
    EXPECT_EQ(read_data(2048), Bytes(sector.begin(), sector.end()));
}
