// Read streaming: sector periods, sector formats, the ring the host reads
// through the data port and DMA, and data-ready interrupts that meet a busy host.
#include "core/dma.h"
#include "disc/cdrom_diag.h"
#include "tests/disc/cdrom_rig.h"

using namespace cdrig;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }



// The buffered cycle of the timing records from sequence `first` on, oldest first.
std::vector<uint64_t> sector_times(uint64_t first) {
    // A record the log does not return is left out, so a caller must check the size before it
    // indexes the result.
    std::vector<uint64_t> out;
    CdromTimingRecord r;
    for (uint64_t s = first; s < cdrom_timing_total(); ++s)
        if (cdrom_timing_record(s, &r)) out.push_back(r.buffered_cycle);
    return out;
}

CdromDebugState drive_state() {
    CdromDebugState s;
    cdrom_debug_snapshot(&s);
    return s;
}

} // namespace

TEST_F(CdromTest, DoubleSpeedStreamTimingAndData) {
    MountRaw(64);
    simple(0x0E, {0x80});
    seek_to(10);
    // Taken just before the read command, so the times below include the first sector's full wait.
    const uint64_t t0 = psx_cycle_count;
    command(0x06);
    run_until_line(10000);
    take();
    std::vector<uint64_t> raised;
    for (int i = 0; i < 4; ++i) {
        run_until_line(1000000);
        raised.push_back(psx_cycle_count - t0);
        ASSERT_EQ(irq_number(), 1);
        EXPECT_EQ(response(), Bytes{0x22});
        request_data(true);
        // Even passes read through the data port and odd ones through DMA, so both paths are
        // checked against the same stream.
        if (i % 2 == 0) {
            EXPECT_EQ(read_data(2048), as_bytes(user_bytes(10 + i))) << "port, sector " << i;
        } else {
            ASSERT_EQ(cdrom_dma_sector_word_count(), 512u);
            Bytes words;
            while (cdrom_dma_ready()) {
                uint32_t w = cdrom_dma_read();
                // A DMA word carries its first byte in the low bits, so the bytes are taken out
                // from the lowest up.
                for (int b = 0; b < 4; ++b) words.push_back(uint8_t(w >> (8 * b)));
            }
            EXPECT_EQ(words, as_bytes(user_bytes(10 + i))) << "DMA, sector " << i;
        }
        EXPECT_EQ(read_port(k_port2), 0) << "nothing past the sector";
        request_data(false);
        // The interrupt is acknowledged before the next pass; left standing, it would make the
        // next sector's interrupt a pended one and move its time.
        ack();
        clear_line();
    }
    // The first is 451,584 + 5,000 = 456,584, with the 5,000 from the sector's arrival to its
    // line. Each later one adds 225,792, so the time spent reading does not shift the stream.
    EXPECT_EQ(raised, (std::vector<uint64_t>{456584, 682376, 908168, 1133960}));
}

TEST_F(CdromTest, WholeSectorMode) {
    struct Case {
        const char* file;
        std::string image;
        int32_t length;
    };
    const std::string raw = raw_image(8);
    // A raw frame gives 2,352 bytes less the 12 sync bytes, 2,340 in all. A cooked image stores
    // only the 2,048 user bytes, so 12 header bytes are put before them, 2,060 in all.
    for (const Case& c : {Case{"disc.bin", raw, 2340}, Case{"disc.iso", cooked_image(8), 2060}}) {
        Mount(c.file, c.image);
        start_read(0x20, 3);
        run_until_line(2000000);
        take();
        // Rounded up to whole words: 585 for the raw image and 515 for the cooked one.
        EXPECT_EQ(cdrom_dma_sector_word_count(), uint32_t(c.length + 3) / 4) << c.file;
        request_data(true);
        Bytes got = read_data(size_t(c.length));
        Bytes want;
        if (c.length == 2340) {
            want.assign(raw.begin() + 3 * 2352 + 12, raw.begin() + 4 * 2352);
        } else {
            // LBA 3 is 150 + 3 = 153 frames into the disc, which is 2 seconds and 3 frames. The
            // eight zeros stand where the subheader would be.
            want = {0x00, 0x02, 0x03, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};  // BCD 00:02:03 and mode 2
            Bytes user = as_bytes(user_bytes(3));
            want.insert(want.end(), user.begin(), user.end());
        }
        EXPECT_EQ(got, want) << c.file;
        select(0);
        EXPECT_EQ(read_port(k_port0) & 0x40, 0) << c.file << ": no data left";
    }
}

TEST_F(CdromTest, Mode1SectorsDeliverTheDataAfterTheirHeader) {
    ASSERT_TRUE(write_file(Path("cooked.iso"), cooked_image(8)));
    ASSERT_TRUE(make_mode1_image(Path("cooked.iso"), Path("mode1.bin")));
    cdrom_init(Path("mode1.bin").c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
    start_read(0x00, 5);
    run_until_line(2000000);
    take();
    request_data(true);
    // User data starts at byte 16 of a Mode 1 frame but at byte 24 of a Mode 2 one. Using the Mode
    // 2 start here would lose the first eight bytes.
    EXPECT_EQ(read_data(2048), as_bytes(user_bytes(5)));
}

TEST_F(CdromTest, DmaOnAnEmptyRingMovesNothing) {
    MountRaw(8);
    simple(0x0E, {0x20});
    request_data(true);
    // With no sector in the ring the count comes from the mode alone: 2,340 / 4 = 585 for whole
    // sectors and 2,048 / 4 = 512 for user data. It is therefore no sign that data is there;
    // cdrom_dma_ready gives that.
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    EXPECT_EQ(cdrom_dma_ready(), 0);
    EXPECT_EQ(cdrom_dma_read(), 0u);
    simple(0x0E, {0x00});
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
}

TEST_F(CdromTest, ClearingTheRequestBitRewindsTheSector) {
    MountRaw(8);
    start_read(0x80, 2);
    run_until_line(1000000);
    take();
    request_data(true);
    const Bytes head = read_data(100);
    request_data(false);
    EXPECT_EQ(read_port(k_port2), 0) << "no data without the request bit";
    request_data(true);
    // The second read gives bytes 0 to 99 again. Without the rewind it would go on at byte 100.
    EXPECT_EQ(read_data(100), head);
    const std::string sector = user_bytes(2);
    EXPECT_EQ(head, Bytes(sector.begin(), sector.begin() + 100));
}

TEST_F(CdromTest, StreamRunsOnPastTheEndOfTheImageWithZeros) {
    MountRaw(4);
    start_read(0x80, 3);
    // The image holds LBA 0 to 3, so 4 and 5 lie past its end. They still arrive with their own
    // interrupt and LBA, and a full 2,048 zeros.
    for (int lba = 3; lba <= 5; ++lba) {
        run_until_line(1000000);
        take();
        EXPECT_EQ(cdrom_get_delivered_lba(), lba);
        request_data(true);
        EXPECT_EQ(read_data(2048), lba == 3 ? as_bytes(user_bytes(3)) : Bytes(2048, 0)) << lba;
        request_data(false);
    }
}

TEST_F(CdromTest, XaFilterKeepsRealTimeAudioSectorsOutOfTheRing) {
    std::string image = raw_image(6);
    // A real-time audio sector is form 2: its encoder takes 2,324 bytes.
    std::string u = user_bytes(2);
    u.resize(k_cd_form2_user_bytes, '\0');
    const uint8_t subheader[4] = {0, 0, 0x64, 0};
    cd_encode_mode2(2, subheader, reinterpret_cast<const uint8_t*>(u.data()),
                    reinterpret_cast<uint8_t*>(image.data()) + 2 * k_cd_frame_bytes);
    Mount("disc.bin", image);
    // The filter bit alone is enough to keep the sector from the host; the decoder does not have
    // to be on.
    start_read(0x88, 0);  // double speed, filter on, XA-ADPCM off
    std::vector<int32_t> delivered;
    while (delivered.size() < 4) {
        ASSERT_LT(run_until_line(1000000), 1000001u);
        take();
        delivered.push_back(cdrom_get_delivered_lba());
    }
    // LBA 2 is the audio sector. It raises no data-ready interrupt of its own, so four interrupts
    // bring the stream to LBA 4.
    EXPECT_EQ(delivered, (std::vector<int32_t>{0, 1, 3, 4}));
}

TEST_F(CdromTest, BusyHostGetsTheNewestSectorAndOnePendedInterrupt) {
    const CdromDebugState before = drive_state();  // the tallies count over the whole run
    MountRaw(16);
    start_read(0x80, 0);
    run_until_line(1000000);
    EXPECT_EQ(irq_number(), 1);
    run_for(3 * 225792);  // three more sectors arrive; INT1 stays unacknowledged
    CdromDebugState s = drive_state();
    // Each of the three late sectors pends an interrupt, but only one can wait, so the second and
    // third each replace the one before: three pended, two lost.
    EXPECT_EQ(s.int1_pended - before.int1_pended, 3u);
    EXPECT_EQ(s.int1_lost - before.int1_lost, 2u);
    EXPECT_EQ(cdrom_get_delivered_lba(), 3);
    request_data(true);
    EXPECT_EQ(read_data(2048), as_bytes(user_bytes(3))) << "the host's slot moved to the newest sector";
    request_data(false);

    // The pended INT1 follows 500 cycles after the acknowledge and is raised 5,000 later.
    ack();
    clear_line();
    EXPECT_EQ(irq_number(), 0);
    EXPECT_EQ(run_until_line(100000), 5500u);
    EXPECT_EQ(irq_number(), 1);
    EXPECT_EQ(drive_state().pending_dataready, 0);
}

TEST_F(CdromTest, AcceleratedStreamWaitsOneNativePeriodForABusyHost) {
    MountRaw(16);
    cdrom_set_speed(2);
    const uint64_t first_record = cdrom_timing_total();
    start_read(0x80, 0);
    const uint64_t read_cmd_at = psx_cycle_count - 5000;
    // The fourth sector comes 230,792 + 3 * 338,688 = 1,246,856 cycles after the command, so
    // 2,000,000 leave room for the four checked below.
    run_for(2000000);  // the first INT1 is never acknowledged
    const std::vector<uint64_t> t = sector_times(first_record);
    ASSERT_GE(t.size(), 4u);
    // 451,584 / 2, after a hold while ReadN's own INT3 waited for its acknowledge.
    EXPECT_EQ(t[0] - read_cmd_at, 225792u + 5000u);
    // Each further sector is held one native period (225,792), then counts down its own.
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(t[i] - t[i - 1], 225792u + 112896u) << i;
}

TEST_F(CdromTest, DmaChannelThreeFollowsTheStreamIntoTheNextSector) {
    MountRaw(16);
    dma_init();
    dma_write(0x1F8010F0u, 0x0FEDCBA9u);  // every channel enabled
    start_read(0x80, 6);
    run_until_line(1000000);  // INT1 of LBA 6 stays unacknowledged
    request_data(true);
    dma_write(0x1F8010B0u, 0x00001000u);   // MADR
    // 1,024 words are 4,096 bytes, twice the 2,048 of a sector, so the transfer cannot finish on
    // LBA 6 alone and has to wait for LBA 7.
    dma_write(0x1F8010B4u, 1024u);         // two sectors of words
    dma_write(0x1F8010B8u, 0x11000000u);  // start, to RAM
    ASSERT_EQ(dma_cdrom_transfer_active(), 1);
    const uint64_t pended_before = drive_state().int1_pended;
    // Step the drive and the channel as the scheduler does: the drive first.
    for (int i = 0; i < 300 && dma_cdrom_transfer_active(); ++i) {
        // The clock is moved by hand because the drive and the channel are stepped directly. With
        // the drive first, a sector that arrives in a step can be used by the channel in the same
        // step. 300 steps give 300,000 cycles, more than the 225,792 to the next sector.
        psx_cycle_count += 1000;
        cdrom_advance(1000);
        dma_advance(1000);
    }
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    const uint8_t* ram = memory_get_ram_ptr();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram + 0x1000), 2048), user_bytes(6));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram + 0x1800), 2048), user_bytes(7))
        << "the next sector went to the running transfer without an interrupt";
    // The interrupt still standing is the one of LBA 6, and the unchanged tally shows that LBA 7
    // pended none behind it.
    EXPECT_EQ(irq_number(), 1);
    EXPECT_EQ(drive_state().int1_pended, pended_before);
}

TEST_F(CdromTest, SecondReadContinuesUnlessASetlocMovedTheTarget) {
    MountRaw(64);
    start_read(0x80, 10);
    run_until_line(1000000);
    take();  // LBA 10; the read position is now 11
    struct Case {
        const char* what;
        int setloc;  // -1 none
        int32_t next_lba;
        bool restarts;
    };
    // The cases share one stream and depend on their order: the first delivers LBA 11, which
    // leaves the read position at the 12 that the second case names.
    const Case cases[] = {
        {"no Setloc: acknowledged only", -1, 11, false},
        {"Setloc to the read position: acknowledged only", 12, 12, false},
        {"Setloc elsewhere: the stream restarts", 30, 30, true},
    };
    for (const Case& c : cases) {
        if (c.setloc >= 0) seek_to(c.setloc);
        const uint64_t read_at = psx_cycle_count;
        command(0x06);
        run_until_line(10000);
        EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x22}) << c.what;
        run_until_line(1000000);
        take();
        EXPECT_EQ(cdrom_get_delivered_lba(), c.next_lba) << c.what;
        CdromTimingRecord prev, next;
        // The last two records are the sector just delivered and the one before it, which holds
        // only while a single sector arrives in each case.
        ASSERT_EQ(cdrom_timing_record(cdrom_timing_total() - 1, &next), 1);
        ASSERT_EQ(cdrom_timing_record(cdrom_timing_total() - 2, &prev), 1);
        // A restarted stream is timed from the read command. One that goes on is timed from the
        // sector before, since the repeated command must not move its period.
        if (c.restarts)
            EXPECT_EQ(next.due_cycle - read_at, 451584u) << c.what << ": a first-sector wait";
        else
            EXPECT_EQ(next.due_cycle - prev.buffered_cycle, 225792u) << c.what << ": the stream kept its period";
    }
}
