// The server's BIOS-thread and exception-escape traces: the hooks record
// nothing, and over records put into the rings directly, how "thread_trace"
// and "restore_trace_window" select and the freeze dump's sections of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diag/debug_server.h"
#include "diag/debug_thread_trace.h"
#include "core/cpu_state.h"
#include "tests/diag/debug_client.h"
#include "tests/diag/json_check.h"
#include "tests/testkit/temp_dir.h"

namespace {

// The search resumes one character after each match, so overlapping matches would count too. With
// the piece {"seq": it counts the records a reply lists.
int count_of(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Takes the first occurrence of the key and returns its raw text up to the next comma or closing
// brace, quotes included, so a string value must be compared with its quotes. The 3 skips the
// key's two quotes and the colon. A missing key gives "". When the reply's head and its records
// share a key, as with byte_seq, the head's value is the one returned.
std::string member(const std::string& reply, const std::string& key) {
    const size_t at = reply.find("\"" + key + "\":");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 3;
    return reply.substr(from, reply.find_first_of(",}", from) - from);
}

class ThreadTrace : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body. The rings are shared by the whole
        // process, so both are cleared before each test; the sequence numbers expected below count
        // from 0.
        ASSERT_TRUE(debug_server_start_for_test());
        debug_request("thread_trace_clear");
        debug_request("restore_trace_clear");
        m_cpu = CPUState{};
        m_cpu.gpr[31] = 0x80012340;
        m_cpu.gpr[4] = 0xA0;
    }
    // Ten records: kinds 8 and 2 in turn, between threads 0x100 and 0x200, frames 0 to 9.
    void record_ten() {
        // The ring's total before the put is the record's own sequence number, so in a cleared
        // ring seq, frame and i agree. For i = 9 that gives seq 9, kind 2, thread 0x200 to 0x100
        // and target_pc 0x80010009.
        for (uint32_t i = 0; i < 10; ++i) {
            ThreadTraceRecord r{};
            r.seq = trace_ring_total(g_thread_trace);
            r.kind = i % 2 ? 2 : 8;
            r.current_tcb = i % 2 ? 0x200 : 0x100;
            r.target_tcb = i % 2 ? 0x100 : 0x200;
            r.target_pc = 0x80010000 + i;
            r.ra = 0x80012340;
            r.task_mode = 0x55;
            r.frame = i;
            trace_ring_put(g_thread_trace, r);
        }
    }
    // Five records with the byte sequences 10, 20, ... 50.
    void record_restores() {
        // The kinds run 1, 2, 3, 4, 1. The record with i = 3 has seq 3, kind 4, jmp 30, target
        // 0x8002000C and byte sequence 40, which the last test looks up.
        for (uint32_t i = 0; i < 5; ++i) {
            RestoreTraceRecord r{};
            r.seq = trace_ring_total(g_restore_trace);
            r.kind = 1 + i % 4;
            r.jmp = i * 10;
            r.target = 0x80020000 + 4 * i;
            r.byte_seq = 10 * (i + 1);
            trace_ring_put(g_restore_trace, r);
        }
    }
    CPUState m_cpu{};
};

TEST_F(ThreadTrace, TheHooksRecordNothingSoBothTracesStayEmpty) {
    // A hook that stored its event would leave ten records in its ring, so the zero totals show
    // that the calls are not even counted.
    for (uint32_t i = 0; i < 10; ++i) {
        debug_server_log_thread_event(8, &m_cpu, 0x100, 0x200, 0x80010000 + i);
        debug_server_log_restore_event(1, 0x80020000, i);
    }
    std::string reply = debug_request("{\"cmd\":\"thread_trace\",\"id\":3}");
    EXPECT_EQ(reply, "{\"id\":3,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}\n");
    reply = debug_request("{\"cmd\":\"restore_trace\",\"id\":4}");
    EXPECT_EQ(reply, "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n");
    reply = debug_request("{\"cmd\":\"restore_trace_window\",\"byte_seq\":0,\"id\":5}");
    EXPECT_NE(reply.find("\"total\":0,\"available\":0,\"byte_seq\":0,\"entries\":[],\"emitted\":0"), std::string::npos)
        << reply;
}

TEST_F(ThreadTrace, ARecordIsListedWithEveryField) {
    record_ten();
    const std::string reply = debug_request("{\"cmd\":\"thread_trace\",\"count\":1,\"id\":3}");
    EXPECT_TRUE(json_valid(reply)) << reply;
    // A count of 1 picks the newest record, seq 9, while total and available still describe the
    // whole ring.
    EXPECT_NE(reply.find("{\"id\":3,\"ok\":true,\"total\":10,\"available\":10,\"entries\":[{\"seq\":9,\"kind\":2,"
                         "\"name\":\"restore\",\"current_tcb\":\"0x00000200\",\"target_tcb\":\"0x00000100\""),
              std::string::npos)
        << reply;
    EXPECT_EQ(member(reply, "target_pc"), "\"0x80010009\"");
    EXPECT_EQ(member(reply, "ra"), "\"0x80012340\"");
    EXPECT_EQ(member(reply, "task_mode"), "\"0x00000055\"");
    EXPECT_EQ(member(reply, "frame"), "9");
    // oldest_seq is the oldest record the ring holds, 0, and not the oldest one listed, which is
    // 9.
    EXPECT_NE(reply.find("],\"emitted\":1,\"oldest_seq\":0}"), std::string::npos) << reply;
}

// A bare count takes the tail in ascending order: 3 of 10 starts at seq 7, and "newest" turns the
// listing round to start at 9. With seq_lo or a filter the count runs from the oldest match
// instead, so kind 8 with count 3 lists 0, 2 and 4. "tcb" matches either side of a switch and
// finds all ten, "current_tcb" only the five odd records. Frame bounds are inclusive.
TEST_F(ThreadTrace, SelectionByWindowFilterAndDirection) {
    record_ten();
    struct Case {
        std::string args;
        int emitted;
        std::string first_seq;  // of the first entry listed, "" when none
    } cases[] = {
        {"", 10, "0"},
        {"\"count\":3", 3, "7"},
        {"\"count\":3,\"newest\":1", 3, "9"},
        {"\"count\":2048", 10, "0"},
        {"\"seq_lo\":\"4\",\"count\":2", 2, "4"},
        {"\"seq_lo\":\"0x40\"", 0, ""},
        {"\"kind\":\"8\",\"count\":3", 3, "0"},
        {"\"tcb\":\"0x200\"", 10, "0"},
        {"\"current_tcb\":\"0x200\"", 5, "1"},
        {"\"frame_lo\":\"6\",\"frame_hi\":\"7\"", 2, "6"},
        {"\"kind\":\"8\",\"newest\":1,\"count\":1", 1, "8"},
    };
    for (const Case& c : cases) {
        const std::string reply = debug_request("{\"cmd\":\"thread_trace\"" + (c.args.empty() ? "" : "," + c.args) + "}");
        EXPECT_EQ(member(reply, "emitted"), std::to_string(c.emitted)) << c.args << ": " << reply.substr(0, 200);
        // Counting the entries checks the reported number against what was really listed.
        EXPECT_EQ(count_of(reply, "{\"seq\":"), c.emitted) << c.args;
        if (!c.first_seq.empty()) {
            EXPECT_EQ(member(reply, "seq"), c.first_seq) << c.args;
        }
    }
}

TEST_F(ThreadTrace, RestoreWindowAndFreezeSections) {
    record_restores();
    // The window selects by each record's byte sequence.
    std::string reply = debug_request("{\"cmd\":\"restore_trace_window\",\"byte_seq\":30,\"before\":-4}");
    // The record of 30 has seq 2. A negative "before" neither moves the start past 30 nor reaches
    // back to 20, and the default reach of 16 ends the window at 46, short of 50.
    EXPECT_NE(reply.find("\"total\":5,\"available\":5,\"byte_seq\":30,\"entries\":[{\"seq\":2,"), std::string::npos)
        << reply;
    EXPECT_EQ(member(reply, "emitted"), "2") << "30 and 40";
    // The window starts at 25 - 5 = 20, inclusive, and the negative "after" keeps 30 out, so the
    // record of 20 is the only one.
    reply = debug_request("{\"cmd\":\"restore_trace_window\",\"byte_seq\":25,\"before\":5,\"after\":-1}");
    EXPECT_EQ(member(reply, "emitted"), "1") << reply;
    EXPECT_EQ(member(reply, "byte_seq"), "25") << "the request's value first";
    reply = debug_request("{\"cmd\":\"restore_trace_window\",\"byte_seq\":0}");
    EXPECT_EQ(member(reply, "emitted"), "1") << "[0, 16]: the record of 10 alone";
    reply = debug_request("{\"cmd\":\"restore_trace\",\"count\":2}");
    EXPECT_EQ(count_of(reply, "{\"seq\":"), 2);
    EXPECT_NE(reply.find("\"seq\":3,\"kind\":4,\"name\":\"rfe_resume\",\"jmp\":30,\"target\":\"0x8002000C\""),
              std::string::npos)
        << reply;

    // The thread ring is filled only now; the two rings are separate, so the restore records are
    // still there for the dump.
    record_ten();
    TempDir tmp;
    static char buffer[1024];  // small: the sections go out in many writes
    static PlatformFileOut file;
    DumpOut f;
    ASSERT_EQ(dump_out_open(&f, &file, tmp.file("sections").c_str(), buffer, sizeof buffer), 1);
    debug_server_freeze_dump_thread_trace_json(&f, 4);
    // The newline parts the two arrays, so each can be cut out and parsed as JSON by itself.
    dump_out_char(&f, '\n');
    debug_server_freeze_dump_restore_trace_json(&f, 100);
    // The file must be closed before it is read back, since its last bytes may still be in the
    // buffer.
    ASSERT_EQ(dump_out_close(&f, PLATFORM_FLUSH_NONE), 1);
    const std::string out = read_file(tmp.file("sections"));
    const std::string threads = out.substr(0, out.find('\n'));
    EXPECT_TRUE(json_valid(threads)) << threads;
    EXPECT_EQ(count_of(threads, "{\"seq\":"), 4);
    // The limit of 4 keeps the newest of the ten records, 6 to 9, oldest first. Searching
    // backwards from position 0 makes this a test of the prefix.
    EXPECT_EQ(threads.rfind("[{\"seq\":6,", 0), 0u) << threads;
    const std::string restores = out.substr(out.find('\n') + 1);
    EXPECT_TRUE(json_valid(restores)) << restores;
    // A limit above the number held, 100 against 5, lists them all.
    EXPECT_EQ(count_of(restores, "{\"seq\":"), 5);
}

}  // namespace
