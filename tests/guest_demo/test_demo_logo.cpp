// The demo's logo table, built for the host: the runs it draws from the text
// picture it reads from its disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/testkit/temp_dir.h"

extern "C" {
#include "demo/demo_logo.h"
}

namespace {

std::vector<DemoLogoRun> parse(const std::string& text, unsigned max = DEMO_LOGO_MAX_RUNS) {
    std::vector<DemoLogoRun> runs(max + 1);
    unsigned n = demo_logo_parse(reinterpret_cast<const unsigned char*>(text.data()), unsigned(text.size()),
                                 runs.data(), max);
    runs.resize(n);
    return runs;
}

std::string show(const std::vector<DemoLogoRun>& runs) {
    std::string s;
    for (const DemoLogoRun& r : runs) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "(%u,%u,%u)", unsigned(r.x), unsigned(r.y), unsigned(r.w));
        s += buf;
    }
    return s;
}

}  // namespace

TEST(DemoLogo, RowsBecomeRunsOfFilledCells) {
    struct Case {
        const char* text;
        const char* runs;
    } cases[] = {
        {"", ""},
        {"#", "(0,0,1)"},
        {"##.#\n.###", "(0,0,2)(3,0,1)(1,1,3)"},
        {"..##\r\n#..#\r\n", "(2,0,2)(0,1,1)(3,1,1)"},  // a run ends at the line's end, CR or not
        {"\n\n  #", "(2,2,1)"},                          // empty rows still count
        {"#x#", "(0,0,1)(2,0,1)"},                       // anything but '#' is an empty cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(show(parse(c.text)), c.runs);
    }
}

TEST(DemoLogo, RunsBeyondTheTableAreLeftOut) {
    EXPECT_EQ(show(parse("#.#.#\n#", 2)), "(0,0,1)(2,0,1)");
}

// The file on the demo's disc: seven rows that fit the screen and the table.
TEST(DemoLogo, TheDiscsLogoFitsTheScreenAndTheTable) {
    std::vector<DemoLogoRun> runs = parse(read_file(DEMO_LOGO_TXT), 1000);
    ASSERT_FALSE(runs.empty());
    EXPECT_LE(runs.size(), DEMO_LOGO_MAX_RUNS);
    unsigned right = 0, bottom = 0;
    for (const DemoLogoRun& r : runs) {
        right = std::max(right, unsigned(r.x + r.w));
        bottom = std::max(bottom, unsigned(r.y + 1));
    }
    EXPECT_EQ(bottom, 7u);
    EXPECT_LE(8 + right * DEMO_LOGO_CELL, 320u);
}
