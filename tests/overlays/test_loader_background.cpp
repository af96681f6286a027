// Background compilation into the real loader: a scripted child stands for
// the recompiler, prints the result lines and announces libraries the test
// built; they are prepared on the worker thread, committed by the main-thread
// step and then run natively. Failures, back-off, hangs and bad commands.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "overlays/autocompile.h"
#include "tests/overlays/loader_fixture.h"
#include "tests/platform/thread_hold.h"

namespace {

std::string status() {
    char out[8192];
    autocompile_status_json(out, sizeof out);
    return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class BackgroundTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        autocompile_reset();
    }
    void TearDown() override { autocompile_reset(); }  // no child outlives its case
    // Configures the script as the command line and starts one run.
    void start(const std::string& script) {
        autocompile_set_cache_paths(m_cache.c_str(), m_dir.file("captures.json").c_str());
        autocompile_configure(script.c_str(), m_dir.path().c_str());
        ASSERT_EQ(autocompile_request(), 1);
    }
    // The main-thread step once a "frame" until the run is over.
    void finish() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (autocompile_busy() && std::chrono::steady_clock::now() < until) {
            autocompile_poll_main();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(autocompile_busy()) << status();
    }
    // The shell lines that write the good library into the cache, as the
    // recompiler does while the game runs, and announce it.
    std::string publish_good() {
        const std::string stage = m_dir.file("stage");
        build_good(stage);
        return "cp '" + stage + "/00100000_00000001.so' '" + stage + "/00100000_00000001.ranges' '" + m_gcc +
               "/' && echo 'PSX_SHARD_PUBLISHED " + m_gcc + "/00100000_00000001.so'";
    }
};

TEST_F(BackgroundTest, AnAnnouncedLibraryIsCommittedAndRunsNatively) {
    init_loader();
    EXPECT_EQ(call_fn(), 0) << "nothing compiled yet";
    start("echo \"cache=$PSX_OVERLAY_CACHE_DIR live=$PSX_OVERLAY_LIVE_AUTOCOMPILE\"; " + publish_good() +
          "; echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'");
    EXPECT_EQ(autocompile_request(), 0) << "one run at a time";
    finish();
    EXPECT_EQ(call_fn(), 1);
    EXPECT_EQ(ctx.gpr[2], 15u);
    const std::string s = status();
    for (const char* part : {"\"runs\":1,", "\"fails\":0,", "\"last_exit\":0,", "\"consecutive_fails\":0,",
                             "\"retry_ms\":0,", "\"shard_ok\":1,", "\"shard_result_seen\":1,",
                             "\"publish_ready\":0,", "\"publish_ready_highwater\":1,", "\"publish_prepare_count\":1,",
                             "\"publish_prepare_fail\":0,", "\"state\":\"idle\""})
        EXPECT_TRUE(has(s, part)) << part << "\n" << s;
    EXPECT_TRUE(has(s, "cache=" + m_cache + " live=1\\n")) << s;
}

// Each way a run fails: counted once and shown, with the first back-off, and a request
// during it starts nothing. The libraries that did load stay loaded.
struct FailCase {
    const char* what;
    const char* script;  // $PUB publishes the good library, $OUT is a library outside the cache
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }

class BackgroundFailure : public BackgroundTest, public testing::WithParamInterface<FailCase> {};

TEST_P(BackgroundFailure, CountsOneFailureWithItsBackOff) {
    const std::string pub = publish_good();
    const std::string outside = build_good(m_dir.file("elsewhere"));
    init_loader();
    std::string script = GetParam().script;
    const bool publishes = script.find("$PUB") != std::string::npos;
    for (auto [key, value] : {std::pair<std::string, std::string>{"$PUB", pub}, {"$OUT", outside}})
        for (size_t at; (at = script.find(key)) != std::string::npos;) script.replace(at, key.size(), value);
    testing::internal::CaptureStdout();
    start(script);
    finish();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string s = status();
    EXPECT_TRUE(has(s, "\"runs\":1,\"fails\":1,")) << s;
    // The failure shows at once: printed, and a degraded reason (the first
    // one of the process: a missing program's is its configuration's).
    EXPECT_TRUE(has(out, "vandrel: overlay autocompile run 1 failed (")) << out;
    EXPECT_TRUE(has(out, "); retrying in 1 s. Last output: ")) << out;
    EXPECT_TRUE(has(s, "\"degraded\":1,")) << s;
    EXPECT_TRUE(has(s, "\"consecutive_fails\":1,")) << s;
    EXPECT_FALSE(has(s, "\"retry_ms\":0,")) << s;
    EXPECT_EQ(autocompile_request(), 0) << "inside the back-off";
    if (publishes) {
        EXPECT_EQ(call_fn(), 1) << "the loaded library stays";
    }
}

const FailCase k_fail_cases[] = {
    {"exit code", "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'; exit 3"},
    {"no result line", "$PUB"},
    {"failed count", "$PUB; echo 'PSX_SHARD_RESULT ok=0 failed=1 skipped=0'"},
    {"unterminated last line", "printf 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'"},
    {"outside the cache root", "echo 'PSX_SHARD_PUBLISHED $OUT'; echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'"},
    {"overlong line", "head -c 1100 /dev/zero | tr '\\0' x; echo; echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'"},
    {"missing program", "/nonexistent/recompiler"},
};
INSTANTIATE_TEST_SUITE_P(Ways, BackgroundFailure, testing::ValuesIn(k_fail_cases),
                         [](const testing::TestParamInfo<FailCase>& i) {
                             std::string n;
                             for (const char* p = i.param.what; *p; ++p) n += (*p == ' ') ? '_' : *p;
                             return n;
                         });

TEST_F(BackgroundTest, TheThirdConsecutiveFailureIsReportedOnce) {
    init_loader();
    testing::internal::CaptureStdout();
    start("echo compiler broke; exit 2");
    finish();
    // Three more runs, each once the back-off (1 s, 2 s, then 4 s) has passed.
    for (int run = 2; run <= 4; ++run) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (autocompile_request() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finish();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(status(), "\"fails\":4,")) << status();
    for (const char* run : {"1", "2", "3", "4"})
        EXPECT_TRUE(has(out, std::string("vandrel: overlay autocompile run ") + run +
                                 " failed (exit 2, no result line); retrying in "))
            << out;
    const size_t first = out.find("vandrel: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 2): ");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_TRUE(has(out, "\nvandrel: overlay autocompile: compiler said: \"compiler broke\"\n")) << out;
    EXPECT_EQ(out.find("has failed", out.find('\n', first)), std::string::npos) << "once";
    // The reason is the first failure's: what the compiler said.
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_EQ(std::string(autocompile_degraded_reason()),
              "overlay autocompile run failed (exit 2, no result line); overlay execution stays in the interpreter "
              "until a run succeeds. Last output: \"compiler broke\"");
}

// True once the process is gone or only a zombie.
bool gone(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && text.substr(paren + 2, 1) == "Z";
}

// A stop whose watch thread does not end waits for it only its deadline and
// names it; a thread left means no compile runs again, so this runs in a
// process of its own.
TEST_F(BackgroundTest, AStopLeavesAWatchThreadThatDoesNotEndWithinItsDeadline) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ThreadHold hold("the overlay compiler's watch thread", 12000);
            start("sleep 1000");
            const auto t0 = std::chrono::steady_clock::now();
            autocompile_shutdown();
            const long long took = ms_since(t0);
            std::fprintf(stderr, "stop took %lld ms\n", took);
            std::fflush(stderr);
            std::_Exit(took < 10000 ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "vandrel: the overlay compiler's watch thread has not ended 7000 ms after it was asked to; it is left\n");
}

TEST_F(BackgroundTest, AHangingChildIsKilledWithItsGroupAtShutDown) {
    init_loader();
    const std::string pids = m_dir.file("pids");
    start("sleep 1000 & echo $! > '" + pids + "'; echo $$ >> '" + pids + "'; sleep 1000");
    std::vector<int> children;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (children.size() < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        children.clear();
        std::ifstream in(pids);
        for (int p; in >> p;) children.push_back(p);
    }
    ASSERT_EQ(children.size(), 2u);
    const auto t0 = std::chrono::steady_clock::now();
    autocompile_shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(autocompile_busy());
    for (int pid : children) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!gone(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(gone(pid)) << pid;
    }
}

TEST_F(BackgroundTest, ConfigurationChecksLeaveADegradedReasonAndRunsStillStart) {
    testing::internal::CaptureStdout();
    autocompile_configure("no-such-interpreter-here --recompiler missing/recompiler --runtime-include=/no/include",
                          m_dir.path().c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(
        has(out, "vandrel: overlay autocompile interpreter \"no-such-interpreter-here\" does not resolve on PATH"))
        << out;
    EXPECT_TRUE(has(out, "vandrel: WARNING: overlay autocompile --recompiler \"missing/recompiler\" does not exist "
                         "(resolved to \"" + m_dir.path() + "/missing/recompiler\"): every overlay compile will fail"))
        << out;
    EXPECT_TRUE(has(out, "vandrel: WARNING: overlay autocompile --runtime-include \"/no/include\" does not exist"));
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_TRUE(has(autocompile_degraded_reason(), "interpreter \"no-such-interpreter-here\" does not resolve"))
        << "the first reason is kept";
    EXPECT_TRUE(has(status(), "\"degraded\":1,\"degraded_reason\":\"overlay autocompile interpreter \\\"no-such"));
    init_loader();
    EXPECT_EQ(autocompile_request(), 1);
    finish();
    EXPECT_TRUE(has(status(), "\"last_exit\":127,")) << status();
}

TEST(BackgroundStatus, BeforeAnyConfiguration) {
    autocompile_reset();
    const std::string s = status();
    EXPECT_EQ(s.rfind("{\"degraded\":0,\"degraded_reason\":\"\",\"configured\":0,\"state\":\"idle\",\"runs\":0,", 0),
              0u)
        << s;
    EXPECT_TRUE(has(s, "\"last_exit\":-1,"));
    EXPECT_TRUE(has(s, "\"output_tail\":\"\"}"));
    EXPECT_EQ(autocompile_request(), 0);
    autocompile_poll_main();
    autocompile_shutdown();
}

}  // namespace
