// The generated functions cut into sources that compile apart: the cut in
// memory, and the generator's --parts run over the pure CPU program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"
#include "tools/gencode/emit.h"
#include "tools/gencode/program.h"

using namespace gencode;

namespace {

// Which pieces each source holds, by their letters; checks that every source
// opens with the opening.
std::vector<std::string> runs_of(const Emitted& e, const std::vector<std::string>& sources) {
    std::vector<std::string> runs;
    for (const std::string& s : sources) {
        EXPECT_EQ(s.compare(0, e.opening.size(), e.opening), 0);
        runs.push_back(s.substr(e.opening.size()));
    }
    return runs;
}

// The sources' shares of `body` put back in the order they hold there; each
// must be a run of it.
std::string in_body_order(std::vector<std::string> runs, const std::string& body) {
    std::vector<std::pair<size_t, std::string>> at;
    for (std::string& r : runs)
        if (!r.empty()) {
            size_t where = body.find(r);
            EXPECT_NE(where, std::string::npos);
            at.emplace_back(where, std::move(r));
        }
    std::sort(at.begin(), at.end());
    std::string all;
    for (const auto& [where, r] : at) all += r;
    return all;
}

}  // namespace

// Pieces are letters repeated (their length), the opening a marker. A piece is
// never cut, a source holds neighbours, and the costliest source is the
// cheapest possible: a long piece stands alone and the short ones share the
// other sources. The costliest comes first, equal ones in address order.
TEST(GencodeSplit, PiecesStayWholeInOrderAndTheCostliestSourceIsAsCheapAsItCanBe) {
    struct Case {
        std::vector<size_t> lengths;
        size_t parts;
        std::vector<std::string> want;  // the pieces of each source, by letter
    };
    const Case cases[] = {
        {{100, 100, 100}, 1, {"abc"}},
        {{100, 100, 100}, 3, {"a", "b", "c"}},
        {{100, 100}, 4, {"a", "b", "", ""}},          // more sources than pieces: the rest open alone
        {{1000, 10, 10, 10, 10}, 2, {"a", "bcde"}},  // the long piece alone
        {{10, 10, 1000, 10, 10}, 3, {"c", "ab", "de"}},
        {{10, 10, 10, 10, 1000}, 2, {"e", "abcd"}},
        {{10, 10, 10, 300, 10}, 3, {"d", "abc", "e"}},
        {{}, 2, {"", ""}},
    };
    for (const Case& c : cases) {
        Emitted e;
        e.opening = "// opening\n";
        std::string want_all;
        for (size_t i = 0; i < c.lengths.size(); i++) e.pieces.push_back(std::string(c.lengths[i], static_cast<char>('a' + i)));
        for (const std::string& p : e.pieces) want_all += p;
        std::vector<std::string> runs = runs_of(e, split_full(e, c.parts));
        ASSERT_EQ(runs.size(), c.parts);
        EXPECT_EQ(in_body_order(runs, want_all), want_all);
        for (size_t i = 0; i < c.parts; i++) {
            std::string letters;
            for (char ch : runs[i])
                if (letters.empty() || letters.back() != ch) letters += ch;
            EXPECT_EQ(letters, c.want[i]) << "source " << i << " of " << c.parts << ", " << c.lengths.size() << " pieces";
        }
    }
}

// The real generator: --parts writes that many sources in place of the single
// one, whose functions and stubs they hold between them in order; a count out
// of its bounds is refused with a line naming the rule, and no source is written.
TEST(GencodeSplit, ThePartsOptionWritesTheSourcesAndRefusesABadCount) {
    Program p = build_program(load_elf(CPU_BASIC_ELF), read_side_file(CPU_BASIC_SIDE));
    Emitted e = emit_game(p, "cpu");
    ASSERT_GT(e.pieces.size(), 3u);
    TempDir dir;
    const std::vector<std::string> base = {"--elf", CPU_BASIC_ELF, "--side", CPU_BASIC_SIDE, "--name", "cpu", "--out-dir",
                                           dir.path()};
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--parts", "3"});
    ChildRun run = child_run(dir.path(), GENCODE, args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> sources;
    for (int i = 0; i < 3; i++) sources.push_back(read_file(dir.file("cpu_full_" + std::to_string(i) + ".cpp")));
    EXPECT_EQ(sources, split_full(e, 3));
    EXPECT_EQ(e.opening + in_body_order(runs_of(e, sources), e.full.substr(e.opening.size())), e.full);
    for (const std::string& s : sources) EXPECT_NE(s.size(), e.opening.size()) << "cpu_basic fills three sources";
    EXPECT_FALSE(file_exists(dir.file("cpu_full.cpp")));
    EXPECT_EQ(read_file(dir.file("cpu_dispatch.cpp")), e.dispatch);

    // Unchanged text keeps its file (a replacement is a new one): a second run
    // rewrites nothing, so the build recompiles nothing.
    struct stat before {};
    ASSERT_EQ(stat(dir.file("cpu_full_1.cpp").c_str(), &before), 0);
    run = child_run(dir.path(), GENCODE, args);
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat after {};
    ASSERT_EQ(stat(dir.file("cpu_full_1.cpp").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    for (const char* bad : {"0", "65", "x", "3x", ""}) {
        TempDir out;
        std::vector<std::string> a = base;
        a[7] = out.path();
        a.insert(a.end(), {"--parts", bad});
        run = child_run(out.path(), GENCODE, a);
        EXPECT_EQ(run.status, 1) << bad;
        EXPECT_EQ(run.err, std::string("gencode: --parts ") + bad + ": not a count from 1 to 64\n");
        EXPECT_FALSE(file_exists(out.file("cpu_full_0.cpp"))) << bad;
        EXPECT_FALSE(file_exists(out.file("cpu_dispatch.cpp"))) << bad;
    }
}
