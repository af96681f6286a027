// The documents checked against the tree they describe: every file or folder
// docs/ARCHITECTURE.md names exists; every script, environment switch and
// command-line option the README and that page name is one the tree has, and
// the README shows every option of the program and the runner and every
// hotkey name of config.ini.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path k_root = VANDREL_SOURCE_DIR;

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> matches(const std::string& text, const std::regex& re, int group = 0) {
    std::set<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.insert((*it)[group].str());
    return out;
}

// The sources of the folders named, and the top CMakeLists.txt.
std::string sources_of(std::initializer_list<const char*> dirs) {
    std::string text = text_of(k_root / "CMakeLists.txt");
    for (const char* dir : dirs) {
        for (const auto& e : fs::recursive_directory_iterator(k_root / dir)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".cmake" || ext == ".sh" ||
                                        e.path().filename() == "CMakeLists.txt"))
                text += text_of(e.path());
        }
    }
    return text;
}

// Where a switch of the program must be read: the product and its tools.
const std::string& product_sources() {
    static const std::string text = sources_of({"app", "core", "exec", "gpu", "disc", "devices", "host", "video",
                                                "state", "overlays", "mods", "xlate", "diag", "config", "platform",
                                                "tools"});
    return text;
}

// Where a build or test variable may be: everything but the guest code.
const std::string& tree_sources() {
    static const std::string text = product_sources() + sources_of({"scripts", "cmake", "tests", "bench"});
    return text;
}

// The spans between backticks (a span may run over a line break).
std::vector<std::string> code_spans(const std::string& text) {
    std::vector<std::string> spans;
    static const std::regex span("`([^`]+)`");
    for (std::sregex_iterator it(text.begin(), text.end(), span), end; it != end; ++it) spans.push_back((*it)[1]);
    return spans;
}

// A span that names a path of the tree: one with a '/', and no spaces,
// placeholders or calls.
bool names_tree_path(const std::string& span) {
    return span.find('/') != std::string::npos && span.find_first_of(" \n<>()=\"':,") == std::string::npos;
}

// The path exists; a '*' in its last element matches any run of characters.
bool tree_path_exists(const std::string& rel) {
    const fs::path p = k_root / rel;
    const std::string name = p.filename().string();
    const size_t star = name.find('*');
    if (star == std::string::npos) return fs::exists(p);
    const std::string head = name.substr(0, star), tail = name.substr(star + 1);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(p.parent_path(), ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() >= head.size() + tail.size() && n.compare(0, head.size(), head) == 0 &&
            n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

// The options of a usage block of the README: the lines from the one that
// begins with `command` to the next empty line.
std::set<std::string> usage_options(const std::string& readme, const std::string& command) {
    const size_t at = readme.find("\n    " + command + " ");
    if (at == std::string::npos) return {};
    const size_t end = readme.find("\n\n", at);
    return matches(readme.substr(at, end - at), std::regex("--[a-z0-9-]+"));
}

// The options a source file compares its arguments with: its "--name" literals.
std::set<std::string> option_literals(const std::string& source) {
    return matches(source, std::regex("\"(--[a-z0-9-]+)"), 1);
}

}  // namespace

TEST(Docs, ArchitecturePageNamesFilesThatExist) {
    const std::string page = text_of(k_root / "docs/ARCHITECTURE.md");
    ASSERT_FALSE(page.empty());
    int named = 0;
    for (const std::string& span : code_spans(page)) {
        if (!names_tree_path(span)) continue;
        ++named;
        EXPECT_TRUE(tree_path_exists(span)) << "docs/ARCHITECTURE.md names " << span << ", which does not exist";
    }
    EXPECT_GT(named, 50);  // the page is read as meant: its paths are found at all
}

TEST(Docs, ScriptsAndSwitchesNamedAreTheTreesOwn) {
    for (const char* doc : {"README.md", "docs/ARCHITECTURE.md"}) {
        const std::string text = text_of(k_root / doc);
        ASSERT_FALSE(text.empty()) << doc;
        for (const std::string& f : matches(text, std::regex("(scripts|docs)/[A-Za-z0-9_.-]+\\b")))
            EXPECT_TRUE(fs::exists(k_root / f)) << doc << " names " << f;
        for (const std::string& name : matches(text, std::regex("\\bPSX_[A-Z0-9_]*[A-Z0-9]")))
            EXPECT_NE(product_sources().find("\"" + name + "\""), std::string::npos)
                << doc << " names " << name << ", which nothing reads";
        for (const std::string& name : matches(text, std::regex("\\bVANDREL_[A-Z0-9_]*[A-Z0-9]")))
            EXPECT_NE(tree_sources().find(name), std::string::npos) << doc << " names " << name;
    }
    EXPECT_TRUE(fs::exists(k_root / "settings.example.toml"));
}

TEST(Docs, ReadmeShowsTheOptionsOfTheProgramAndTheRunner) {
    const std::string readme = text_of(k_root / "README.md");
    const std::set<std::string> program = option_literals(text_of(k_root / "app/command_line.cpp"));
    std::string runner_sources;
    for (const auto& e : fs::directory_iterator(k_root / "tools/guestrun"))
        if (e.path().extension() == ".cpp") runner_sources += text_of(e.path());
    const std::set<std::string> runner = option_literals(runner_sources);
    ASSERT_GT(program.size(), 10u);
    ASSERT_GT(runner.size(), 10u);

    for (const std::string& o : usage_options(readme, "build/release/vandrel"))
        EXPECT_TRUE(program.count(o)) << "the README's usage of vandrel shows " << o << ", which it does not take";
    const std::set<std::string> anywhere = matches(readme, std::regex("--[a-z0-9-]+"));
    for (const std::string& o : program) EXPECT_TRUE(anywhere.count(o)) << "the README never names " << o;
    EXPECT_EQ(usage_options(readme, "build/release/guestrun"), runner);
}

TEST(Docs, ReadmeNamesEveryHotkeyActionOfConfigIni) {
    const std::string readme = text_of(k_root / "README.md");
    const std::string keymap = text_of(k_root / "host/input/host_keymap.cpp");
    const size_t at = keymap.find("k_action_names");
    ASSERT_NE(at, std::string::npos);
    const std::string table = keymap.substr(at, keymap.find("};", at) - at);
    const std::set<std::string> actions = matches(table, std::regex("\"([A-Za-z]+)\""), 1);
    EXPECT_EQ(actions.size(), 8u);
    for (const std::string& a : actions) EXPECT_NE(readme.find("`" + a + "`"), std::string::npos) << a;
}
