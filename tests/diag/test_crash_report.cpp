/*
 * Makes the crash trace write its report about a made-up machine and checks the JSON text read
 * back from psx_last_run_report.json. The fixture installs a probe whose callbacks hand out static
 * memory and reason strings, so a test sets those globals or the CPU state, dumps, and searches
 * the text. The C library functions defined first log their names while armed, which lets one test
 * show that a dump called none of them. The empty profile is checked directly, without the
 * fixture.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "diag/machine_probe.h"
#include "tests/diag/json_check.h"
#include "tests/diag/reply_text.h"
#include "tests/testkit/temp_dir.h"

// The C library calls that a signal handler must not make, counted while a
// report is written: these definitions take the place of the library's in this
// test program and hand on to it.
static int g_unsafe_armed = 0;
static std::string g_unsafe_calls;

// Logs nothing until armed, since the test program uses these functions itself: the signal test
// calls gmtime_r and strftime once it has disarmed the log.
static void note_unsafe(const char* name) {
    if (g_unsafe_armed) (g_unsafe_calls += name) += ' ';
}

template <typename F>
static F library(const char* name) {
    // RTLD_NEXT skips this program's own definition and finds the next one in load order; a plain
    // call by name would come back to the wrapper and recurse without end. The cast is unchecked,
    // so F must match the real signature.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

extern "C" {
int vsnprintf(char* s, size_t n, const char* format, va_list ap) noexcept {
    note_unsafe("vsnprintf");
    // Being a static local, the pointer is looked up on the first call only.
    static auto real = library<int (*)(char*, size_t, const char*, va_list)>("vsnprintf");
    return real(s, n, format, ap);
}
int snprintf(char* s, size_t n, const char* format, ...) noexcept {
    note_unsafe("snprintf");
    // Variable arguments cannot be handed on to another variadic function, so this goes to
    // vsnprintf with a va_list. Using the looked-up pointer and not the wrapper above keeps one
    // snprintf from being logged as two calls.
    static auto real = library<int (*)(char*, size_t, const char*, va_list)>("vsnprintf");
    va_list ap;
    va_start(ap, format);
    int r = real(s, n, format, ap);
    va_end(ap);
    return r;
}
int mkstemp(char* path) {
    note_unsafe("mkstemp");
    static auto real = library<int (*)(char*)>("mkstemp");
    return real(path);
}
size_t strftime(char* s, size_t n, const char* format, const struct tm* tm) noexcept {
    note_unsafe("strftime");
    static auto real = library<size_t (*)(char*, size_t, const char*, const struct tm*)>("strftime");
    return real(s, n, format, tm);
}
struct tm* gmtime_r(const time_t* t, struct tm* out) noexcept {
    note_unsafe("gmtime_r");
    static auto real = library<struct tm* (*)(const time_t*, struct tm*)>("gmtime_r");
    return real(t, out);
}
FILE* fopen(const char* path, const char* mode) {
    note_unsafe("fopen");
    static auto real = library<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}
}

namespace {

uint8_t g_ram[2 * 1024 * 1024];
uint8_t g_scratch[1024];
const char* g_degraded = nullptr;

uint8_t* ram() { return g_ram; }
uint8_t* scratch() { return g_scratch; }
const char* degraded() { return g_degraded; }
const char* g_interp_reason = nullptr;
void interp_unsupported(DiagInterpUnsupported* out) { out->reason = g_interp_reason; }

// The mask turns a segment address into a RAM offset: 0x80020008 becomes 0x20008. The offset must
// leave room for four bytes; the word is stored in the host's byte order.
void put_word(uint32_t addr, uint32_t w) { std::memcpy(g_ram + (addr & 0x1FFFFF), &w, 4); }

std::string dump(const char* reason, const void* fault = nullptr) {
    psx_crash_trace_dump(reason, fault);
    return read_file("psx_last_run_report.json");
}


struct CrashReport : ::testing::Test {
    TempDir tmp{true};
    CPUState cpu{};
    void SetUp() override {
        DiagMachineProbe p{};
        p.ram = ram;
        p.scratchpad = scratch;
        p.degraded_reason = degraded;
        p.interp_unsupported = interp_unsupported;
        diag_probe_set(&p);
        // Tests start without a CPU; one that wants registers in its report points this at cpu.
        debug_cpu_ptr = nullptr;
        g_degraded = nullptr;
        g_interp_reason = nullptr;
        // A word placed by an earlier test could otherwise be read as a jump in front of ra.
        std::memset(g_ram, 0, sizeof g_ram);
        // Sequence numbers and totals are checked as exact values, so each test has to begin with
        // an empty record.
        crash_trace_unknown_reset();
    }
    void TearDown() override {
        // cpu is a member of the fixture, so the global pointer must not outlive it.
        debug_cpu_ptr = nullptr;
        diag_probe_set(nullptr);
    }
};

TEST_F(CrashReport, ReasonTextIsEscapedOrReplaced) {
    struct Case {
        const char* reason;
        const char* expect;
    } cases[] = {
        {nullptr, "\"reason\": \"(unknown)\""},
        {"", "\"reason\": \"(unknown)\""},
        {"\n\t\r", "\"reason\": \"(unknown)\""},
        {"say \"hi\" C:\\x", "\"reason\": \"say \\\"hi\\\" C:\\\\x\""},
        {"line\nfeed", "\"reason\": \"linefeed\""},
    };
    for (const Case& c : cases) {
        std::string r = dump(c.reason);
        EXPECT_TRUE(has(r, c.expect)) << (c.reason ? c.reason : "(null)") << "\n" << r.substr(0, 200);
        EXPECT_TRUE(json_valid(r));
    }
    // Of 1000 characters 382 are kept; the second check shows that not one more gets through.
    std::string long_reason(1000, 'x');
    std::string r = dump(long_reason.c_str());
    EXPECT_TRUE(has(r, "\"reason\": \"" + std::string(382, 'x') + "\""));
    EXPECT_FALSE(has(r, std::string(383, 'x')));
}

TEST_F(CrashReport, DegradedReasonTurnsControlCharactersIntoSpaces) {
    g_degraded = "tool\nfailed";
    std::string r = dump("x");
    EXPECT_TRUE(has(r, "\"autocompile_degraded\": 1,"));
    EXPECT_TRUE(has(r, "\"autocompile_degraded_reason\": \"tool failed\""));
    g_degraded = nullptr;
    r = dump("x");
    EXPECT_TRUE(has(r, "\"autocompile_degraded\": 0,\n  \"autocompile_degraded_reason\": \"\","));
}

// The interpreter's reason is "" until it records one, as good as none.
TEST_F(CrashReport, InterpreterReasonIsNamedOrNone) {
    const struct {
        const char* reason;
        const char* shown;
    } cases[] = {{nullptr, "(none)"}, {"", "(none)"}, {"\n", "(none)"}, {"primary opcode", "primary opcode"}};
    for (const auto& c : cases) {
        g_interp_reason = c.reason;
        const std::string r = dump("x");
        const size_t at = r.find("\"interp_unsupported\": {");
        ASSERT_NE(at, std::string::npos);
        // Comparing positions ties the text to the first "reason" after the object opens; a match
        // in some later field would not do.
        EXPECT_EQ(r.find("\"reason\": \"" + std::string(c.shown) + "\",", at), r.find("\"reason\"", at)) << r.substr(at, 300);
    }
}

TEST_F(CrashReport, WithoutContextTheReportIsCompleteAndPlain) {
    psx_crash_trace_set_exit_origin("sdl_window_close");
    // Null must not wipe the origin set just before, which the report is expected to show.
    psx_crash_trace_set_exit_origin(nullptr);
    std::string r = dump("atexit");
    EXPECT_TRUE(json_valid(r)) << r.substr(0, 2000);
    EXPECT_TRUE(has(r, "\"exit_origin\": \"sdl_window_close\""));
    EXPECT_FALSE(has(r, "\"seh\""));
    EXPECT_TRUE(has(r, "\"cpu\": null,"));
    EXPECT_TRUE(has(r, "\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}"));
    EXPECT_TRUE(has(r, "\"ra\":{\"addr\":\"0x00000000\",\"len\":64,"));
    EXPECT_TRUE(has(r, "\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":1024,"));
    EXPECT_TRUE(has(r, "\"dispatch_tail\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"addrs\": []"));
    EXPECT_TRUE(has(r, "\"recursion_func\": \"0x00000000\""));
    EXPECT_TRUE(has(r, "\"dirty_block_tail\": {\n    \"total\": 0,"));
    EXPECT_TRUE(has(r, "\"ce_profile\": {\"cur_frame\":4294967295,"));
    // The stack is scanned from the dumping function upward: the test's own calls are there.
    EXPECT_FALSE(has(r, "\"total_frames\": 0,")) << r.substr(r.find("native_stack"), 400);
    EXPECT_FALSE(has(r, "\"native_stack\": null"));
}

TEST_F(CrashReport, PeeksFollowTheCallThatSetRa) {
    debug_cpu_ptr = &cpu;
    // 0x401 sets bits 0 and 10, shown below as iec and im2.
    cpu.cop0[PSX_COP0_SR] = 0x401;
    // Deliberately unaligned: the s0 peek starts at 0x8000FFF0, which is 0x10 below 0x80010000, so
    // the low bits are dropped.
    cpu.gpr[16] = 0x80010003;
    struct Case {
        uint32_t ra, word_at_ra_minus_8;
        const char* jal;
    } cases[] = {
        {0x80020010, 0x0C004000, "\"jal_target\":{\"addr\":\"0x80010000\",\"len\":64,"},  // JAL
        {0x80020010, 0x08004000, "\"jal_target\":{\"addr\":\"0x80010000\",\"len\":64,"},  // J
        {0x80020010, 0x03E00008, "\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,"},   // JR
        {0x00000004, 0x0C004000, "\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,"},   // ra below 8
    };
    for (const Case& c : cases) {
        cpu.gpr[31] = c.ra;
        // For ra = 4 the subtraction would wrap around, so there is no word to place.
        if (c.ra >= 8) put_word(c.ra - 8, c.word_at_ra_minus_8);
        std::string r = dump("peek");
        EXPECT_TRUE(has(r, c.jal)) << std::hex << c.ra << " " << c.word_at_ra_minus_8;
        EXPECT_TRUE(json_valid(r));
    }
    std::string r = dump("peek");
    EXPECT_TRUE(has(r, "\"iec\":1,\"im2\":1,"));
    EXPECT_TRUE(has(r, "\"s0\":{\"addr\":\"0x8000FFF0\",\"len\":48,"));
    // A peek runs to the end of RAM at most.
    cpu.gpr[31] = 0x801FFFF0;
    // The ra peek starts 0x20 below ra, at 0x801FFFD0. RAM ends at 0x80200000, which leaves 0x30
    // bytes, 48 instead of the usual 64.
    EXPECT_TRUE(has(dump("end"), "\"ra\":{\"addr\":\"0x801FFFD0\",\"len\":48,"));
}

TEST_F(CrashReport, UnknownDispatchTailAndUniqueTable) {
    for (uint32_t i = 0; i < 70; ++i) psx_unknown_dispatch_record(0x80070000 + i * 4, 0x70000 + i * 4, 1, 2, 3);
    std::string r = dump("unknown");
    // Of 70 records the tail keeps the newest 50, sequence numbers 20 to 69. The last address is
    // 0x80070000 + 69 * 4 = 0x80070114.
    EXPECT_TRUE(has(r, "\"unknown_dispatch_tail\": {\n    \"total\": 70,\n    \"count\": 50,\n    \"entries\": [{\"seq\":20,"));
    EXPECT_TRUE(has(r, "{\"seq\":69,\"addr\":\"0x80070114\",\"phys\":\"0x00070114\""));
    EXPECT_FALSE(has(r, "{\"seq\":19,"));
    EXPECT_TRUE(json_valid(r));
    UnknownDispatchRecord rec;
    EXPECT_EQ(crash_trace_unknown_get(&rec, 69)->addr, 0x80070114u);
    EXPECT_EQ(crash_trace_unknown_seq_get(), 70u);

    // The second argument is the table's key: this repeat raises the hits of 0x70000, while the
    // loop below adds entries although its first argument stays 0.
    psx_unknown_dispatch_record(0x80070000, 0x70000, 0, 0, 0);
    EXPECT_EQ(crash_trace_unknown_unique_hits(0x70000), 2u);
    // 70 addresses are in the table already, so these 954 fill it to 1024.
    for (uint32_t i = 70; i < 1024; ++i) psx_unknown_dispatch_record(0, 0x100000 + i * 4, 0, 0, 0);
    EXPECT_EQ(crash_trace_unknown_unique_count(), 1024u);
    psx_unknown_dispatch_record(0, 0x1F0000, 0, 0, 0);  // the 1,025th distinct address
    EXPECT_EQ(crash_trace_unknown_unique_count(), 1024u);
    // A full table turns the newcomer away and evicts nothing for it.
    EXPECT_EQ(crash_trace_unknown_unique_hits(0x1F0000), 0u);
}

TEST_F(CrashReport, IsWrittenWithSignalSafeCallsOnly) {
    debug_cpu_ptr = &cpu;
    cpu.gpr[31] = 0x80020010;
    psx_unknown_dispatch_record(0x80070000, 0x70000, 1, 2, 3);
    g_unsafe_calls.clear();
    g_unsafe_armed = 1;
    // Called directly and not through dump(), so that reading the file back is not counted.
    psx_crash_trace_dump("signal_15", nullptr);
    g_unsafe_armed = 0;
    EXPECT_EQ(g_unsafe_calls, "");
    const std::string r = read_file("psx_last_run_report.json");
    EXPECT_TRUE(json_valid(r)) << r.substr(0, 2000);
    EXPECT_TRUE(has(r, "\"reason\": \"signal_15\","));
    EXPECT_TRUE(has(r, "\"ra\":{\"addr\":\"0x8001FFF0\",\"len\":64,"));
    EXPECT_FALSE(file_exists("psx_last_run_report.json.tmp"));
    // The time stamp is today's, written as the calendar has it.
    const size_t at = r.find("\"timestamp\": \"");
    ASSERT_NE(at, std::string::npos);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char year[8];
    std::strftime(year, sizeof year, "%Y-", &utc);
    // The opening text is 14 characters long, so the value starts at at + 14. Only the year and
    // its dash are compared; the clock may move on between the dump and this check.
    EXPECT_EQ(r.substr(at + 14, 5), year);
    // Date and time take 19 characters, then come the Z and the closing quote.
    EXPECT_EQ(r.substr(at + 14 + 19, 2), "Z\"");
}

TEST(CeProfile, ConstantEmptyProfile) {
    char buf[512];
    size_t n = ce_profile_json(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n),
              "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
              "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}");
    // A buffer too small for the whole profile yields length 0, not a cut-off piece of JSON.
    EXPECT_EQ(ce_profile_json(buf, 16), 0u);
}

}  // namespace
