// The execution probes' site counters through the runner: a program whose two
// callees sit at 0x8001A954 and 0x80046264 calls them from compiled code (each
// call a dispatch) and, from a routine it copies into RAM above its text, from
// interpreted code (entries into compiled code). The runner's summary carries
// the counters' records as the crash report writes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"

namespace {

// Calls of a site counter's address in a report: those of the current frame
// and of the frames in its history.
uint64_t site_calls(const std::string& report, const std::string& name) {
    const size_t at = report.find("\"" + name + "\": {");
    if (at == std::string::npos) return ~0ull;
    const size_t end = report.find("]}", at);
    const std::string site = report.substr(at, end - at);
    const auto number_after = [&site](const std::string& key, size_t from) {
        const size_t k = site.find(key, from);
        return k == std::string::npos ? std::string::npos : k + key.size();
    };
    uint64_t calls = std::strtoull(site.c_str() + number_after("\"cur_count\":", 0), nullptr, 10);
    for (size_t n = number_after("\"n\":", 0); n != std::string::npos; n = number_after("\"n\":", n))
        calls += std::strtoull(site.c_str() + n, nullptr, 10);
    return calls;
}

TEST(GuestrunSites, TheSiteCountersCountCallsFromCompiledAndInterpretedCode) {
    TempDir dir;
    const ChildRun r = child_run(dir.path(), GUESTRUN_SITES,
                                 {"--bios", VANDREL_BIOS_ROM, "--exe", SITES_EXE, "--frames", "600", "--summary",
                                  dir.file("summary.json"), "--dump-ram", dir.file("ram.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    const RunSummary summary = summary_read(dir.file("summary.json"));
    EXPECT_EQ(summary.string("exit_reason"), "returned");
    EXPECT_GT(summary.number("dispatch", "interpreted_runs"), 0u) << "the copied routine runs interpreted";
    // The callees' own tallies: five calls of the first, two of the second.
    const std::string ram = read_file(dir.file("ram.bin"));
    ASSERT_EQ(ram.size(), 0x200000u);
    uint32_t counts[2];
    std::memcpy(counts, ram.data() + 0x100000, sizeof counts);
    EXPECT_EQ(counts[0], 5u);
    EXPECT_EQ(counts[1], 2u);

    const std::string& report = summary.text;
    EXPECT_EQ(site_calls(report, "dispatch_8001A954"), 3u) << report.substr(0, 4000);
    EXPECT_EQ(site_calls(report, "dispatch_80046264"), 2u);
    // The routine's JAL and JALR enter the compiled callee.
    EXPECT_EQ(site_calls(report, "reentry_interp_8001A954"), 2u);
}

}  // namespace
