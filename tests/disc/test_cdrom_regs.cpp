// The controller's ports, command queue, interrupt latch and lid, driven
// through the guest's port accesses.
#include "tests/disc/cdrom_rig.h"

using namespace cdrig;

TEST_F(CdromTest, StatusPortTracksTheParameterFifo) {
    struct Case {
        int pushed;
        uint8_t expect;  // bits 3 (empty) and 4 (room)
    };
    // One parameter clears the empty bit, the sixteenth clears the room bit, and a seventeenth
    // changes neither.
    for (Case c : {Case{0, 0x18}, Case{1, 0x10}, Case{15, 0x10}, Case{16, 0x00}, Case{17, 0x00}}) {
        cdrom_init(nullptr);
        // Port 2 takes parameters only with index 0; with index 1 it is the interrupt enable mask.
        select(0);
        for (int i = 0; i < c.pushed; ++i) write_port(k_port2, uint8_t(i));
        EXPECT_EQ(read_port(k_port0) & 0x18, c.expect) << c.pushed << " parameters";
    }
}

TEST_F(CdromTest, FlagPortShowsTheNumberAndEnablePortTheMask) {
    MountRaw();
    command(0x01);
    select(1);
    // The interrupt number sits in the low bits and the upper three bits read as ones: E0 + 3.
    // Index 3 shows the same register.
    EXPECT_EQ(read_port(k_port3), 0xE3);
    select(3);
    EXPECT_EQ(read_port(k_port3), 0xE3);
    select(1);
    // E5 & 1F = 05. Unlike the flag, the mask reads back with its upper bits clear.
    write_port(k_port2, 0xE5);  // only five enable bits are kept
    select(0);
    EXPECT_EQ(read_port(k_port3), 0x05);
    select(2);
    EXPECT_EQ(read_port(k_port3), 0x05);
}

TEST_F(CdromTest, InterruptReachesTheControllerFiveThousandCyclesAfterItIsSet) {
    MountRaw();
    command(0x01);
    EXPECT_FALSE(line_raised());
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 5000u);
    EXPECT_EQ(cdrom_cycles_to_irq(~(1u << 2)), 0xFFFFFFFFu);
    EXPECT_EQ(run_until_line(100000), 5000u);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
    // Raised once: clearing I_STAT without an acknowledge does not raise it again.
    clear_line();
    run_for(100000);
    EXPECT_FALSE(line_raised());
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu) << "nothing left to present";
}

TEST_F(CdromTest, MaskedInterruptIsRaisedByTheFirstAdvanceAfterEnabling) {
    MountRaw();
    select(1);
    write_port(k_port2, 0x00);
    command(0x01);
    // The 5,000 cycles run from the moment the flag is set, also while it is masked: 3,000 + 1,000
    // + 999 is one cycle short.
    run_for(3000);
    select(1);
    write_port(k_port2, 0x1F);
    run_for(1000);
    EXPECT_FALSE(line_raised()) << "enabled, but 5,000 cycles have not passed";
    run_for(999);
    EXPECT_FALSE(line_raised());
    run_for(1);
    EXPECT_TRUE(line_raised());

    // Enabled only after the due time: the very next advance raises it.
    ack();
    // The acknowledge clears the drive's flag and this clears the controller's; without both, the
    // next check would see the old interrupt.
    clear_line();
    select(1);
    write_port(k_port2, 0x00);
    command(0x01);
    run_for(20000);
    EXPECT_FALSE(line_raised());
    select(1);
    write_port(k_port2, 0x1F);
    // Writing the mask raises nothing by itself. The overdue interrupt appears only when the drive
    // is next advanced.
    EXPECT_FALSE(line_raised());
    run_for(1);
    EXPECT_TRUE(line_raised());
}

TEST_F(CdromTest, CommandWrittenWhileAnInterruptWaitsRunsAtTheAcknowledge) {
    MountRaw();
    command(0x01);
    run_until_line(10000);
    command(0x19, {0x20});  // queued with its parameter
    select(0);
    EXPECT_EQ(read_port(k_port0) & 0x80, 0x80) << "busy: a command is queued";
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02}) << "the first answer is still readable";
    ack();
    clear_line();
    // The number is 3 again because the acknowledge ran the queued command at once, and its own
    // 5,000 cycles start there.
    EXPECT_EQ(irq_number(), 3);
    EXPECT_EQ(run_until_line(10000), 5000u);
    EXPECT_EQ(take().bytes, (std::vector<uint8_t>{0x94, 0x09, 0x19, 0xC0}));
}

TEST_F(CdromTest, OnlyTheLastQueuedCommandSurvives) {
    MountRaw();
    command(0x01);
    command(0x19, {0x20});
    // The queue has a single slot, so a later command overwrites the waiting one together with its
    // parameters.
    command(0x0F);  // Getparam replaces the queued Test
    run_until_line(10000);
    take();
    run_until_line(10000);
    EXPECT_EQ(take().bytes, (std::vector<uint8_t>{0x02, 0x00, 0x00, 0x00, 0x00}));
    // Time enough for the replaced Test command to answer if it were still waiting.
    run_for(100000);
    EXPECT_FALSE(line_raised());
}

TEST_F(CdromTest, AcknowledgeClearsOnlyTheBitsWritten) {
    MountRaw();
    command(0x01);
    ack(0x01);
    // The flag holds the number as bits: 3 is 011, and clearing bit 0 leaves 010.
    EXPECT_EQ(irq_number(), 2) << "INT3 with bit 0 cleared leaves INT2";
    ack(0x02);
    EXPECT_EQ(irq_number(), 0);
}

TEST_F(CdromTest, AcknowledgeBitSixClearsTheParameterFifo) {
    select(0);
    write_port(k_port2, 1);
    write_port(k_port2, 2);
    ack(0x40);
    select(0);
    // Two parameters were waiting, so the empty bit can be set again only if the write cleared
    // them.
    EXPECT_EQ(read_port(k_port0) & 0x08, 0x08);
}

TEST_F(CdromTest, SecondResponseWaitsForTheFlagToClear) {
    MountRaw();
    command(0x0A);  // Init: second response 131,072 cycles later
    // Past the 131,072 cycles, so the second response is overdue and nothing but the
    // unacknowledged INT3 holds it back.
    run_for(200000);
    EXPECT_EQ(irq_number(), 3) << "INT2 is due but INT3 is still unacknowledged";
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
    ack();
    clear_line();
    EXPECT_EQ(irq_number(), 2) << "delivered by the acknowledge";
    // The presentation delay starts at the acknowledge, not at the time the response was due.
    EXPECT_EQ(run_until_line(10000), 5000u);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
}

TEST_F(CdromTest, ResponseReadsPastTheEndGiveZero) {
    MountRaw();
    command(0x01);
    EXPECT_EQ(read_port(k_port1), 0x02);
    // Bit 20 says that response bytes are left; it drops after the only one has been read.
    EXPECT_EQ(read_port(k_port0) & 0x20, 0);
    EXPECT_EQ(read_port(k_port1), 0x00);
    EXPECT_EQ(read_port(k_port2), 0x00) << "no sector data";
}

TEST_F(CdromTest, ReinsertRaisesInt5AndTheLidClosesLater) {
    MountRaw();
    debug_force_cd_reinsert();
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(run_until_line(10000), 5000u);
    Answer a = take();
    EXPECT_EQ(a.irq, 5);
    EXPECT_EQ(a.bytes, (std::vector<uint8_t>{0x11, 0x08}));

    command(0x01);
    run_until_line(10000);
    EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x11}) << "open lid: shell bit";

    // The drive reports no disc until the lid closes. After that the first Getstat still shows the
    // shell bit and clears it, so the second one reads plain 02.
    run_for(67737600);
    EXPECT_EQ(cdrom_has_disc(), 1);
    command(0x01);
    run_until_line(10000);
    EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x12}) << "motor on, shell bit still latched";
    command(0x01);
    run_until_line(10000);
    EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x02});
}

TEST_F(CdromTest, ReinsertWhileAnInterruptWaitsOwesInt5UntilTheAcknowledge) {
    MountRaw();
    command(0x01);
    debug_force_cd_reinsert();
    // The reinsert leaves the waiting INT3 in place; its INT5 is delivered by the acknowledge,
    // with the same two bytes as on an idle drive.
    EXPECT_EQ(irq_number(), 3);
    ack();
    clear_line();
    EXPECT_EQ(irq_number(), 5);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x11, 0x08}));
}

TEST_F(CdromTest, DriveWithoutADiscReportsAnOpenShell) {
    cdrom_init(Path("missing.bin").c_str());
    EXPECT_EQ(cdrom_has_disc(), 0);
    struct Case {
        uint8_t cmd;
        uint8_t irq;
        std::vector<uint8_t> bytes;
    };
    // The failing commands add the error bit 01 to the shell bit 10, and SeekL adds 04 as well.
    // GetTN, run last on the same drive, answers 10 again, so these bits belong to one answer and
    // do not stay in the status.
    const Case cases[] = {
        {0x01, 3, {0x10}},        // Getstat
        {0x06, 5, {0x11}},        // ReadN
        {0x15, 5, {0x15}},        // SeekL
        {0x14, 5, {0x11, 0x80}},  // GetTD
        {0x03, 5, {0x11}},        // Play
        {0x13, 3, {0x10, 0x01, 0x01}},
    };
    for (const Case& c : cases) {
        command(c.cmd);
        run_until_line(10000);
        Answer a = take();
        EXPECT_EQ(a.irq, c.irq) << std::hex << int(c.cmd);
        EXPECT_EQ(a.bytes, c.bytes) << std::hex << int(c.cmd);
    }
}
