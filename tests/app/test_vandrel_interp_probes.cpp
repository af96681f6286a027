// The interpreter's probes in the real program, asked over the debug server:
// the demo played from its disc without a game file has no text image to
// check its code against, so its text runs interpreted, and the call/return
// watch and the instruction gate see it; with its game file and the overlay
// cache the code overlay runs interpreted under the log freeze.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>

#include "guest/demo/demo_results.h"
#include "tests/app/demo_debug_run.h"
#include "tests/app/demo_overlay_cache.h"
#include "tests/app/vandrel_install.h"
#include "tools/gencode/elf_image.h"

namespace {

// [start, end) of one of the demo's functions.
std::pair<uint32_t, uint32_t> demo_function(const char* name) {
    static const gencode::ElfImage elf = gencode::load_elf(DEMO_ELF);
    const gencode::ElfSymbol* s = elf.find(name);
    EXPECT_NE(s, nullptr) << name;
    return s ? std::make_pair(s->value, s->value + s->size) : std::make_pair(0u, 0u);
}

std::string hex_arg(const char* key, uint32_t value) {
    return "\"" + std::string(key) + "\":\"0x" + hex8(value) + "\"";
}

uint32_t hex_member(const std::string& text, const std::string& key, size_t from = 0) {
    return static_cast<uint32_t>(::reply_number(text, key, from));
}

// The demo from its disc alone, with its server; halted at its end.
struct DiscOnlyDemo {
    VandrelInstall v;
    DemoDebugRun run{v, {"--disc", DEMO_CUE, "--headless"}, {"PSX_EXIT_HALT=1"}};
};

TEST(VandrelInterpProbes, TheCallReturnWatchListsTheInterpretedDemosRegisterCalls) {
    DiscOnlyDemo d;
    ASSERT_NE(d.run.port(), 0);
    // The demo's main loop calls its code overlay through a register, once a frame.
    const auto [lo, hi] = demo_function("demo_main");
    const std::string armed = d.run.ask("callret_watch", hex_arg("lo", lo) + "," + hex_arg("hi", hi));
    ASSERT_NE(armed.find("\"armed\":true"), std::string::npos) << armed;
    // Frames that may have passed before the window was armed (the overlay runs
    // once a frame, from the end of the demo's movie on).
    const long long armed_by = ::reply_number(d.run.ask("frame"), "frame");
    ASSERT_TRUE(d.run.wait_for_halt());
    const uint32_t overlay_calls = d.run.result(offsetof(DemoResults, overlay_calls));
    ASSERT_GT(overlay_calls, 64u);

    const std::string list = d.run.ask("callret_watch");
    // Every call after the arming was recorded; the ring keeps the last 64.
    const long long total = ::reply_number(list, "total");
    EXPECT_LE(total, overlay_calls) << list.substr(0, 400);
    EXPECT_GE(total + armed_by, overlay_calls) << "armed by frame " << armed_by;
    size_t at = list.find("\"entries\":[");
    int entries = 0;
    uint32_t last_frame = 0;
    for (at = list.find("{\"cyc\"", at); at != std::string::npos; at = list.find("{\"cyc\"", at + 1), ++entries) {
        const uint32_t pc = hex_member(list, "pc", at);
        EXPECT_GE(pc, lo);
        EXPECT_LT(pc, hi);
        // Before the call: the callee, the link and the stack.
        EXPECT_EQ(hex_member(list, "tgt", at), DEMO_OVERLAY_ADDR);
        EXPECT_EQ(hex_member(list, "ra_b", at), pc + 8);
        // Its outcome: the overlay is modified RAM, interpreted in the caller's
        // run (path 14), which goes on at the callee with the stack as it was.
        EXPECT_EQ(::reply_number(list, "path", at), 14);
        EXPECT_EQ(hex_member(list, "pc_a", at), DEMO_OVERLAY_ADDR);
        EXPECT_EQ(hex_member(list, "ra_a", at), pc + 8);
        EXPECT_EQ(hex_member(list, "sp_a", at), hex_member(list, "sp_b", at));
        const uint32_t frame = hex_member(list, "f", at);
        EXPECT_GT(frame, last_frame);  // one call a frame
        last_frame = frame;
    }
    EXPECT_EQ(entries, 64);
    d.run.finish();
}

// The one-record logs' listing of a reply: its total, whether the record was emitted, and the record's pc.
struct LogReply {
    long long total, available, emitted;
    uint32_t pc;
};
LogReply log_reply(const std::string& r) {
    return {::reply_number(r, "total"), ::reply_number(r, "available"), ::reply_number(r, "emitted"),
            hex_member(r, "pc", r.find("\"entries\""))};
}

TEST(VandrelInterpProbes, TheLogsRecordOnlyInsideAnOpenedGate) {
    const auto [lo, hi] = demo_function("demo_main");
    {
        SCOPED_TRACE("the gate left closed");
        DiscOnlyDemo d;
        ASSERT_NE(d.run.port(), 0);
        ASSERT_TRUE(d.run.wait_for_halt());
        for (const char* cmd : {"dirty_insn_log", "dirty_flow_log"}) {
            const std::string r = d.run.ask(cmd);
            EXPECT_NE(r.find("\"total\":0,\"available\":0,"), std::string::npos) << r;
            EXPECT_NE(r.find("\"entries\":[],\"emitted\":0"), std::string::npos) << r;
        }
        EXPECT_NE(d.run.ask("dirty_insn_dump_file").find("\"entries\":0"), std::string::npos);
        EXPECT_EQ(read_file(d.v.in_work("dirty_insn_log.json")), "[]\n");
        d.run.finish();
    }
    SCOPED_TRACE("the gate opened over the demo's main function");
    DiscOnlyDemo d;
    ASSERT_NE(d.run.port(), 0);
    const std::string gate = d.run.ask("dirty_insn_gate", hex_arg("lo", lo) + "," + hex_arg("hi", hi));
    ASSERT_EQ(hex_member(gate, "gate_lo"), lo);
    ASSERT_EQ(hex_member(gate, "gate_hi"), hi);
    ASSERT_TRUE(d.run.wait_for_halt());

    const LogReply insn = log_reply(d.run.ask("dirty_insn_log"));
    EXPECT_GT(insn.total, 1000);
    EXPECT_EQ(insn.available, 1);
    EXPECT_EQ(insn.emitted, 1);
    EXPECT_GE(insn.pc, lo);
    EXPECT_LT(insn.pc, hi);
    const LogReply flow = log_reply(d.run.ask("dirty_flow_log"));
    EXPECT_GT(flow.total, 10);
    EXPECT_LT(flow.total, insn.total);
    EXPECT_EQ(flow.emitted, 1);
    EXPECT_GE(flow.pc, lo);
    EXPECT_LT(flow.pc, hi);
    // A listing window that leaves the record out still counts it.
    const std::string outside = d.run.ask("dirty_insn_log", hex_arg("pc_lo", hi) + "," + hex_arg("pc_hi", hi + 4));
    EXPECT_EQ(log_reply(outside).available, 1);
    EXPECT_NE(outside.find("\"entries\":[],\"emitted\":0"), std::string::npos) << outside;
    // With changed_only the record is listed when its instruction changed s0.
    const std::string record = d.run.ask("dirty_insn_log");
    const bool changed = hex_member(record, "before_s0") != hex_member(record, "after_s0");
    EXPECT_EQ(log_reply(d.run.ask("dirty_insn_log", "\"changed_only\":1")).emitted, changed ? 1 : 0);
    // The dump file holds the same record.
    EXPECT_NE(d.run.ask("dirty_insn_dump_file").find("\"entries\":1"), std::string::npos);
    const std::string file = read_file(d.v.in_work("dirty_insn_log.json"));
    EXPECT_EQ(::reply_number(file, "seq"), insn.total - 1) << file;
    EXPECT_EQ(hex_member(file, "pc"), insn.pc);
    EXPECT_EQ(::reply_number(d.run.ask("insn_freeze_status"), "insn_log_seq"), insn.total);
    d.run.finish();
}

// The demo's game file with the overlay cache and its compiled overlay: the
// loader knows the overlay's entry from the start, and with native overlay
// code switched off the overlay runs interpreted. The freeze at its first
// entry keeps the logs empty although the gate covers it; without it they
// fill.
TEST(VandrelInterpProbes, TheFreezeAtAnOverlaysEntryKeepsTheLogsEmpty) {
    for (const bool freeze : {false, true}) {
        SCOPED_TRACE(freeze ? "frozen at the overlay's first entry" : "no freeze");
        VandrelInstall v;
        const std::string toml = write_game_toml(v, "overlay_cache = true\n");
        prepare_cache(v, toml, "gcc");
        DemoDebugRun run(v, {"--game", toml, "--headless"}, {"PSX_EXIT_HALT=1"});
        ASSERT_NE(run.port(), 0);
        run.ask("overlay_native_off");
        if (freeze) run.ask("insn_freeze", hex_arg("addr", DEMO_OVERLAY_ADDR) + ",\"nth\":1");
        run.ask("dirty_insn_gate", hex_arg("lo", DEMO_OVERLAY_ADDR) + "," + hex_arg("hi", DEMO_OVERLAY_ADDR + 0x1000));
        ASSERT_TRUE(run.wait_for_halt());
        const std::string status = run.ask("insn_freeze_status");
        EXPECT_EQ(::reply_number(status, "frozen"), freeze ? 1 : 0) << status;
        const LogReply insn = log_reply(run.ask("dirty_insn_log"));
        const LogReply flow = log_reply(run.ask("dirty_flow_log"));
        if (freeze) {
            EXPECT_EQ(insn.total, 0);
            EXPECT_EQ(flow.total, 0);
            EXPECT_GT(::reply_number(status, "count"), 0);
        } else {
            EXPECT_GT(insn.total, 1000);
            EXPECT_GT(flow.total, 100);
            EXPECT_GE(insn.pc, DEMO_OVERLAY_ADDR);
            EXPECT_LT(insn.pc, DEMO_OVERLAY_ADDR + 0x1000);
        }
        run.finish();
    }
}

}  // namespace
