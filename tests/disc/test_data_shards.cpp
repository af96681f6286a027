/*
 * Exercises the recording and replay of whole function calls: the first run of a call is captured,
 * and a later one with equal arguments and inputs is answered from the record. Tests normally go
 * through call(), which asks psx_datashard_enter first, runs the body if it gets no replay, and
 * closes the capture with psx_datashard_ret. Results are seen in memory, in the registers of ctx
 * and in the counters that stat() picks out of ds_stats_json. That state outlives a single call,
 * so SetUp resets it before each test. File tests either build a shard with pds1() or take apart a
 * recorded one with get(), and need ds_init first to name the folder.
 */
#include "disc/data_shards.h"

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_inline.h"
#include "disc/crc32.h"
#include "tests/core/guest_irq_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

// Stack pointer and return address at entry of the outer call. The nested-call test moves both for
// the inner call and must put them back before the outer return.
constexpr uint32_t k_sp = 0x801FFF00u;
constexpr uint32_t k_ra = 0x80010040u;
// Masking with 0x1FFFFF gives the offsets used in shard files: 0x11000 for k_in and 0x12000 for
// k_out.
constexpr uint32_t k_in = 0x80011000u;
constexpr uint32_t k_out = 0x80012000u;

// One counter of ds_stats_json (numbers, and the "0x..." key strings).
uint64_t stat(const char* name) {
    char buf[1024];
    ds_stats_json(buf, sizeof buf);
    const std::string json = buf;
    // Both quotes belong to the tag, so a name is not found inside a longer one, as "key" would be
    // in "last_key".
    const std::string tag = std::string("\"") + name + "\":";
    const size_t at = json.find(tag);
    // An unknown name gives all ones, so a misspelt counter fails a comparison with 0 instead of
    // passing it.
    if (at == std::string::npos) return ~0ull;
    const char* p = json.c_str() + at + tag.size();
    // Base 16 accepts the "0x" prefix and parsing stops at the closing quote: "0x00000100" gives
    // 256.
    if (*p == '"') return std::strtoull(p + 1, nullptr, 16);
    return std::strtoull(p, nullptr, 10);
}

// A run of bytes at a shard-file offset: RAM starts at 0, and the scratchpad follows at 0x200000
// up to 0x2003FF.
struct Range {
    uint32_t start;
    std::vector<uint8_t> bytes;
};

// Appends the lowest byte first, whatever the host's byte order: 0x31534450 becomes the characters
// P, D, S, 1.
void put(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
}

uint32_t get(const std::string& in, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t comes first because a plain char may be signed, and a byte such as 0xFF
    // would then set all the higher bits too.
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(in[at + i])) << (8 * i);
    return v;
}

// A PDS1 file as the recorder writes it.
std::string pds1(uint32_t key, uint64_t cycles, const uint32_t args[4], const std::vector<Range>& reads,
                 const std::vector<Range>& writes, uint32_t reg_base = 0x100) {
    // The header carries payload sizes summed over all ranges, so a reader can find the write
    // table without walking the read table.
    auto total = [](const std::vector<Range>& rs) {
        uint32_t n = 0;
        for (const Range& r : rs) n += uint32_t(r.bytes.size());
        return n;
    };
    // The header is 31 words, 124 bytes: eight words of key, time and sizes, then the four
    // arguments from offset 32, then nineteen register values from offset 48.
    std::string f;
    put(f, 0x31534450);
    put(f, key);
    put(f, uint32_t(cycles));
    put(f, uint32_t(cycles >> 32));
    put(f, uint32_t(reads.size()));
    put(f, uint32_t(writes.size()));
    put(f, total(reads));
    put(f, total(writes));
    for (int i = 0; i < 4; ++i) put(f, args[i]);
    // Consecutive values make each slot recognisable after a replay. The order is gpr 1 to 15, 24,
    // 25, hi, lo, so with the default base gpr 15 gets 0x10E and lo gets 0x112.
    for (uint32_t i = 0; i < 19; ++i) put(f, reg_base + i);
    // Reads come before writes, and each group is a table of start and length pairs followed by
    // the bytes of all its ranges.
    for (const std::vector<Range>* rs : {&reads, &writes}) {
        for (const Range& r : *rs) {
            put(f, r.start);
            put(f, uint32_t(r.bytes.size()));
        }
        for (const Range& r : *rs) f.append(r.bytes.begin(), r.bytes.end());
    }
    return f;
}

// A booted bus, clock and interrupt controller with one CPU context.
class DataShardTest : public GuestIrqTest {
protected:
    // Also called from inside a test to start over with zeroed counters and no shards.
    void SetUp() override {
        GuestIrqTest::SetUp();
        ds_reset();
        ctx.gpr[29] = k_sp;
        ctx.gpr[31] = k_ra;
        reset_args();
        ds_set_enabled(1);
    }

    // Needed before repeating a call after a replay from a pds1() file, because that loads a0-a3
    // too: a0 would hold 0x103 instead of 0xA0 and the lookup would miss.
    void reset_args() {
        for (int i = 0; i < 4; ++i) ctx.gpr[4 + i] = m_args[i];
    }

    // One call of function `key`: its body runs unless the call is replayed.
    bool call(uint32_t key, const std::function<void()>& body) {
        // A replay has already done the work of the return, so neither the body nor
        // psx_datashard_ret may follow it.
        if (psx_datashard_enter(&ctx, key)) return true;
        body();
        psx_datashard_ret(&ctx);
        return false;
    }

    // Matches the folder and game name that the file tests pass to ds_init.
    std::string shard_dir() const { return m_dir.file("GAME/datashards"); }
    std::string shard_file(uint32_t key, uint32_t crc) const {
        // The longest name takes 22 characters and the terminator. The recorder puts the CRC-32 of
        // the input bytes in the second number; hand-made files use arbitrary numbers there to
        // keep their names apart.
        char name[32];
        std::snprintf(name, sizeof name, "/%08X_%08X.dss", key, crc);
        return shard_dir() + name;
    }

    const uint32_t m_args[4] = {0xA0, 0xA1, 0xA2, 0xA3};
};

// Reads an input, writes RAM and scratchpad outputs, sets registers, takes 100 cycles.
void increment_body(CPUState& ctx) {
    // With 41 at k_in the body stores 42 and 0xBEEF, 4 + 2 = 6 bytes of output.
    const uint32_t v = psx_read_word(k_in);
    psx_write_word(k_out, v + 1);
    psx_write_half(0x1F800010u, 0xBEEF);
    ctx.gpr[2] = 7;
    ctx.gpr[25] = 9;
    ctx.gpr[16] = 0x5555; // callee-saved: not part of the record
    ctx.hi = 3;
    ctx.lo = 4;
    psx_advance_cycles(100);
}

} // namespace

TEST_F(DataShardTest, CaptureThenReplayRestoresOutputsRegistersAndTime) {
    psx_write_word(k_in, 41);
    EXPECT_FALSE(call(0x100, [&] { increment_body(ctx); }));
    EXPECT_EQ(stat("captures_ok"), 1u);
    EXPECT_EQ(stat("shards"), 1u);
    EXPECT_EQ(stat("recording"), 0u);

    // Wipes the results of the first run, so that whatever is found below can only have come from
    // the record.
    psx_write_word(k_out, 0);
    psx_write_half(0x1F800010u, 0);
    ctx.gpr[2] = ctx.gpr[25] = ctx.gpr[16] = ctx.hi = ctx.lo = 0;
    ctx.pc = 0;
    // The body's own stores left this page clean, so the mark seen after the replay is the
    // replay's doing.
    EXPECT_FALSE(dirty_ram_is_dirty(k_out & 0x1FFFFF));
    const uint64_t t0 = psx_get_cycle_count();

    EXPECT_EQ(psx_datashard_enter(&ctx, 0x100), 1);
    EXPECT_EQ(psx_read_word(k_out), 42u);
    EXPECT_EQ(psx_read_half(0x1F800010u), 0xBEEFu);
    EXPECT_EQ(ctx.gpr[2], 7u);
    EXPECT_EQ(ctx.gpr[25], 9u);
    EXPECT_EQ(ctx.gpr[16], 0u);
    EXPECT_EQ(ctx.hi, 3u);
    EXPECT_EQ(ctx.lo, 4u);
    // A replay also returns to the caller: pc takes the value of ra.
    EXPECT_EQ(ctx.pc, k_ra);
    EXPECT_EQ(psx_get_cycle_count() - t0, 100u);
    EXPECT_TRUE(dirty_ram_is_dirty(k_out & 0x1FFFFF));
    EXPECT_EQ(stat("replays"), 1u);
    EXPECT_EQ(stat("bytes_replayed"), 6u);
    EXPECT_EQ(stat("cyc_credited"), 100u);
    EXPECT_EQ(stat("enters"), 2u);
    EXPECT_EQ(stat("last_key"), 0x100u);
    // Nothing was written without a shard folder.
    EXPECT_FALSE(file_exists(shard_dir()));
}

TEST_F(DataShardTest, ChangedInputsOrArgumentsRunTheFunctionAgain) {
    psx_write_word(k_in, 41);
    call(0x100, [&] { increment_body(ctx); });

    // Same arguments, other input: the first shard is found but its recorded 41 no longer matches
    // memory, which counts as one verify failure and arms a second capture.
    psx_write_word(k_in, 50);
    EXPECT_FALSE(call(0x100, [&] { increment_body(ctx); }));
    EXPECT_EQ(stat("verify_fail"), 1u);
    EXPECT_EQ(stat("captures_armed"), 2u);
    EXPECT_EQ(psx_read_word(k_out), 51u);

    // Both input states now replay, each with its own outputs.
    psx_write_word(k_in, 41);
    EXPECT_TRUE(call(0x100, [] {}));
    EXPECT_EQ(psx_read_word(k_out), 42u);
    EXPECT_EQ(stat("verify_fail"), 2u); // the newer shard is tried first

    // Other arguments find no candidate at all.
    ctx.gpr[5] ^= 1;
    // Arguments take part in the lookup itself, so a miss there compares no inputs and verify_fail
    // stays at 2.
    EXPECT_FALSE(call(0x100, [&] { increment_body(ctx); }));
    EXPECT_EQ(stat("verify_fail"), 2u);
    EXPECT_EQ(stat("shards"), 3u);
}

// Generated code reads through its inline loads, not the bus: those must report
// their reads while a capture runs, or a changed input would replay stale outputs.
TEST_F(DataShardTest, InputsReadByGeneratedLoadsAreRecorded) {
    // Two loads of different width from separate words, so each address below depends on one of
    // them alone.
    const auto body = [&] {
        const uint32_t w = psx_cyc_load_word(&ctx, k_in, 2, 0);
        const uint32_t h = psx_cyc_load_half(&ctx, k_in + 4, 3, 0);
        psx_write_word(k_out, w + h);
    };
    // Changing one word at a time shows which load failed to report: an unrecorded read would let
    // the old sum of 3 be replayed.
    for (uint32_t changed : {k_in, k_in + 4}) {
        SetUp();
        psx_write_word(k_in, 1);
        psx_write_word(k_in + 4, 2);
        call(0x100, body);
        psx_write_word(changed, 10);
        EXPECT_FALSE(call(0x100, body)) << std::hex << changed;
        EXPECT_EQ(stat("verify_fail"), 1u) << std::hex << changed;
    }
}

TEST_F(DataShardTest, CapturesThatCannotBeReplayedArePoisoned) {
    const uint32_t key = 0x200;
    struct Case {
        const char* name;
        // Runs between two stores, while the capture is open.
        std::function<void(CPUState&)> act;
        const char* counter; // null: the capture stays sound
    };
    // Re-entry means the same key with unchanged registers while its capture is still open; the
    // nested-call test shows that another key deeper in the stack is accepted. ROM contents cannot
    // change, so reading them leaves the record valid.
    const Case cases[] = {
        {"I/O register read", [](CPUState&) { psx_read_half(0x1F801070u); }, "poison_mmio"},
        {"I/O register note", [](CPUState&) { ds_note_mmio(); }, "poison_mmio"},
        {"store during DMA", [](CPUState&) { ds_note_dma_write(); }, "poison_dma"},
        {"thread switch", [](CPUState&) { ds_note_thread_switch(); }, "poison_thread"},
        {"re-entry", [key](CPUState& c) { EXPECT_EQ(psx_datashard_enter(&c, key), 0); }, "poison_stale"},
        {"BIOS ROM read", [](CPUState&) { psx_read_word(0xBFC00000u); }, nullptr},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        ctx.gpr[4] = ++n; // a fresh call each time
        // Counters add up over the cases, and two cases raise poison_mmio, so each is compared
        // with its value just before the call.
        const uint64_t poisoned = stat("captures_poisoned");
        const uint64_t before = c.counter ? stat(c.counter) : 0;
        const uint64_t shards = stat("shards");
        call(key, [&] {
            psx_write_word(k_out, 1);
            c.act(ctx);
            psx_write_word(k_out + 4, 2);
        });
        // A poisoned capture must still be closed, or the next case could not arm its own.
        EXPECT_EQ(stat("recording"), 0u) << c.name;
        if (c.counter) {
            EXPECT_EQ(stat(c.counter), before + 1) << c.name;
            EXPECT_EQ(stat("captures_poisoned"), poisoned + 1) << c.name;
            EXPECT_EQ(stat("shards"), shards) << c.name;
            EXPECT_EQ(stat("last_poison_key"), key) << c.name;
        } else {
            EXPECT_EQ(stat("captures_poisoned"), poisoned) << c.name;
            EXPECT_EQ(stat("shards"), shards + 1) << c.name;
        }
    }
    // Each case armed exactly one capture; the inner entry of the re-entry case added none.
    EXPECT_EQ(stat("captures_armed"), n);
}

TEST_F(DataShardTest, NestedCallsBelongToTheOuterCapture) {
    call(0x300, [&] {
        psx_write_word(k_out, 0x11);
        // The inner call gets its own stack frame and return address, which tell its return from
        // the outer one.
        ctx.gpr[29] -= 32;
        ctx.gpr[31] = 0x80020000u;
        // Zero means the inner body must run; its store then becomes an output of the outer
        // record.
        EXPECT_EQ(psx_datashard_enter(&ctx, 0x304), 0);
        psx_write_word(k_out + 0x100, 0x22);
        psx_datashard_ret(&ctx); // the nested return passes unnoticed
        EXPECT_EQ(stat("recording"), 1u);
        ctx.gpr[29] = k_sp;
        ctx.gpr[31] = k_ra;
    });
    EXPECT_EQ(stat("captures_armed"), 1u);
    EXPECT_EQ(stat("captures_poisoned"), 0u);
    psx_write_word(k_out, 0);
    psx_write_word(k_out + 0x100, 0);
    // One replay brings back the stores of both levels, without the inner function being entered.
    EXPECT_TRUE(call(0x300, [] {}));
    EXPECT_EQ(psx_read_word(k_out), 0x11u);
    EXPECT_EQ(psx_read_word(k_out + 0x100), 0x22u);
}

TEST_F(DataShardTest, RecordedRangesInTheShardFile) {
    ds_init(m_dir.path().c_str(), "GAME");
    struct Case {
        const char* name;
        std::function<void()> body;
        // Numbers of ranges, not of bytes.
        uint32_t reads, writes;
        std::vector<uint32_t> write_ranges; // start, length pairs
    };
    // Touching ranges merge across a page border: 0x3FFE plus 2 is 0x4000, giving one range of 4.
    // A word written first is no input when read later. Addresses are reduced to file offsets:
    // 0xA0608000 becomes 0x8000, and 0x1F8003FE becomes 0x2003FE.
    const Case cases[] = {
        {"pages 3 and 4 join", [] { psx_write_half(0x80003FFEu, 1), psx_write_half(0x80004000u, 2); }, 0, 1,
         {0x3FFE, 4}},
        {"pages 3 and 5 do not", [] { psx_write_half(0x80003FFEu, 1), psx_write_half(0x80005000u, 2); }, 0, 2,
         {0x3FFE, 2, 0x5000, 2}},
        {"written then read", [] { psx_write_word(0x80006000u, 1), psx_read_word(0x80006000u); }, 0, 1,
         {0x6000, 4}},
        {"read then written", [] { psx_read_word(0x80007000u), psx_write_word(0x80007000u, 1); }, 1, 1,
         {0x7000, 4}},
        {"mirrors and scratchpad", [] { psx_write_word(0xA0608000u, 1), psx_write_half(0x1F8003FEu, 2); }, 0, 2,
         {0x8000, 4, 0x2003FE, 2}},
        {"nothing", [] {}, 0, 0, {}},
    };
    uint32_t key = 0x400;
    for (const Case& c : cases) {
        key += 4;
        std::vector<uint8_t> inputs;
        call(key, c.body);
        // Inputs are recorded as found on first read: the area was zero.
        const uint32_t crc = c.reads ? crc32_compute(std::vector<uint8_t>(4, 0).data(), 4) : 0;
        const std::string f = read_file(shard_file(key, crc));
        // Stops here when the file is absent, since get() would index past the end of an empty
        // string.
        ASSERT_GE(f.size(), 124u) << c.name;
        EXPECT_EQ(get(f, 0), 0x31534450u) << c.name;
        EXPECT_EQ(get(f, 4), key) << c.name;
        EXPECT_EQ(get(f, 16), c.reads) << c.name;
        EXPECT_EQ(get(f, 20), c.writes) << c.name;
        EXPECT_EQ(get(f, 32), m_args[0]) << c.name;
        // Skips the header, the read table and the read bytes. For "read then written" that is 124
        // + 8 + 4 = 136, and the file ends at 136 + 8 + 4 = 148.
        const size_t writes_at = 124 + 8 * c.reads + get(f, 24);
        std::vector<uint32_t> ranges;
        for (uint32_t i = 0; i < 2 * c.writes; ++i) ranges.push_back(get(f, writes_at + 4 * i));
        EXPECT_EQ(ranges, c.write_ranges) << c.name;
        EXPECT_EQ(f.size(), writes_at + 8 * c.writes + get(f, 28)) << c.name;
    }
}

TEST_F(DataShardTest, ShardFilesReplayInALaterRun) {
    ds_init(m_dir.path().c_str(), "GAME");
    // Must equal the recorded read range, which is checked against memory before the replay.
    psx_write_word(k_in, 41);
    const std::vector<Range> reads = {{k_in & 0x1FFFFF, {41, 0, 0, 0}}};
    // The offsets are k_out and scratchpad address 0x1F800010.
    const std::vector<Range> writes = {{0x12000, {1, 2}}, {0x200010, {0xAA, 0xBB}}};
    ASSERT_TRUE(write_file(shard_file(0x500, 0x12345678), pds1(0x500, 64, m_args, reads, writes)));

    EXPECT_TRUE(call(0x500, [] {}));
    EXPECT_EQ(stat("shards"), 1u);
    EXPECT_EQ(psx_read_half(k_out), 0x0201u);
    EXPECT_EQ(psx_read_half(0x1F800010u), 0xBBAAu);
    EXPECT_EQ(ctx.gpr[1], 0x100u);
    EXPECT_EQ(ctx.gpr[15], 0x10Eu);
    EXPECT_EQ(ctx.gpr[24], 0x10Fu);
    EXPECT_EQ(ctx.gpr[25], 0x110u);
    EXPECT_EQ(ctx.hi, 0x111u);
    EXPECT_EQ(ctx.lo, 0x112u);
    // The files of a key are read once per run.
    std::filesystem::remove(shard_file(0x500, 0x12345678));
    reset_args(); // the replay set a0-a3 from the record
    EXPECT_TRUE(call(0x500, [] {}));
    EXPECT_EQ(stat("shards"), 1u);
}

TEST_F(DataShardTest, CyclesAreCreditedInStepsWithInterruptChecks) {
    ds_init(m_dir.path().c_str(), "GAME");
    // Time is credited in steps of at most 2048 cycles with one check after each: 5000 is 2048 +
    // 2048 + 904, so three checks, and zero cycles need none.
    const struct {
        uint64_t cycles;
        uint64_t checks;
    } cases[] = {{0, 0}, {1, 1}, {2048, 1}, {2049, 2}, {5000, 3}};
    uint32_t key = 0x600;
    for (const auto& c : cases) {
        key += 4;
        // With no read ranges there is nothing to compare, so key and arguments alone decide the
        // replay.
        ASSERT_TRUE(write_file(shard_file(key, 0), pds1(key, c.cycles, m_args, {}, {})));
        const uint64_t t0 = psx_get_cycle_count();
        const uint64_t checks0 = s_irq_path_entry;
        reset_args();
        EXPECT_TRUE(call(key, [] {})) << c.cycles;
        EXPECT_EQ(psx_get_cycle_count() - t0, c.cycles);
        EXPECT_EQ(s_irq_path_entry - checks0, c.checks) << c.cycles;
    }
}

TEST_F(DataShardTest, UnsoundShardFilesAreSkipped) {
    ds_init(m_dir.path().c_str(), "GAME");
    // These zero bytes match memory, as the replay at the end confirms, so a rejected file is
    // rejected for its form and not for its inputs.
    const std::vector<Range> ok_reads = {{0x100, {0, 0}}};
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Overwrites one header word at a byte offset: 0 is the magic, 4 the key, 16 the number of
    // read ranges, 24 the total of read bytes.
    auto edited = [&](size_t at, uint32_t v) {
        std::string f = pds1(0x700, 1, m_args, ok_reads, {});
        for (int i = 0; i < 4; ++i) f[at + i] = char(v >> (8 * i));
        return f;
    };
    const std::string good = pds1(0x700, 1, m_args, ok_reads, {});
    // Offsets end at 0x200400: a range of 2 from 0x2003FF runs one byte over, and a write at
    // 0x200400 is wholly outside. Ranges may not share a byte, as 0x100 with length 2 and 0x101
    // do.
    const Case cases[] = {
        {"magic", edited(0, 0x32534450)},
        {"foreign key", edited(4, 0x704)},
        {"truncated", good.substr(0, good.size() - 1)},
        {"header only", good.substr(0, 100)},
        {"huge count", edited(16, 0xFFFFFFFFu)},
        {"huge length", edited(24, 0x7FFFFFFFu)},
        {"lengths disagree", edited(24, 1) + std::string(8, '\0')},
        {"past the scratchpad", pds1(0x700, 1, m_args, {{0x2003FF, {0, 0}}}, {})},
        {"writes into I/O", pds1(0x700, 1, m_args, {}, {{0x200400, {1}}})},
        {"overlapping ranges", pds1(0x700, 1, m_args, {{0x100, {0, 0}}, {0x101, {0}}}, {})},
    };
    int i = 0;
    // All files carry the same key in their names and differ in the second number, so one lookup
    // meets them all.
    for (const Case& c : cases) ASSERT_TRUE(write_file(shard_file(0x700, i++), c.bytes)) << c.name;
    EXPECT_FALSE(call(0x700, [] {}));
    EXPECT_EQ(stat("shards"), 1u); // only the capture just made
    // The same bytes under a sound header replay.
    ASSERT_TRUE(write_file(shard_file(0x800, 0), pds1(0x800, 1, m_args, ok_reads, {})));
    EXPECT_TRUE(call(0x800, [] {}));
}

TEST_F(DataShardTest, TouchBudgetPoisonsLargeCaptures) {
    call(0x900, [] {
        // Reading every word of RAM and scratchpad stays within the budget; writing them all as
        // well exceeds it.
        for (uint32_t a = 0; a < PSX_RAM_SIZE; a += 4) psx_read_word(0x80000000u + a);
        for (uint32_t a = 0; a < PSX_SCRATCHPAD_SIZE; a += 4) psx_read_word(0x1F800000u + a);
        EXPECT_EQ(stat("poison_budget"), 0u);
        for (uint32_t a = 0; a < PSX_RAM_SIZE; a += 4) psx_write_word(0x80000000u + a, 0);
        for (uint32_t a = 0; a < PSX_SCRATCHPAD_SIZE; a += 4) psx_write_word(0x1F800000u + a, 0);
    });
    // Counted once, although stores go on after the limit is passed.
    EXPECT_EQ(stat("poison_budget"), 1u);
    EXPECT_EQ(stat("shards"), 0u);
    // The next capture starts clean: a later small call records normally.
    call(0x904, [] { psx_write_word(k_out, 5); });
    EXPECT_EQ(stat("shards"), 1u);
}

TEST_F(DataShardTest, SwitchedOffEntryDoesNothing) {
    ds_set_enabled(0);
    EXPECT_EQ(psx_datashard_enter(&ctx, 0x100), 0);
    EXPECT_EQ(stat("enters"), 0u);
    EXPECT_EQ(stat("recording"), 0u);
    char buf[1024];
    const int n = ds_stats_json(buf, sizeof buf);
    // Pins the order and spelling of all fields; the text has no enclosing braces, so the caller
    // must add them.
    EXPECT_EQ(std::string(buf),
              "\"enabled\":0,\"enters\":0,\"replays\":0,\"captures_armed\":0,\"captures_ok\":0,"
              "\"captures_poisoned\":0,\"verify_fail\":0,\"shards\":0,\"bytes_replayed\":0,\"cyc_credited\":0,"
              "\"recording\":0,\"last_key\":\"0x00000000\",\"last_poison_key\":\"0x00000000\",\"poison_mmio\":0,"
              "\"poison_dma\":0,\"poison_thread\":0,\"poison_budget\":0,\"poison_stale\":0");
    EXPECT_EQ(n, int(std::strlen(buf)));
    EXPECT_EQ(ds_stats_json(buf, 8), n); // truncated, length as snprintf counts it
    EXPECT_EQ(std::strlen(buf), 7u);
}
