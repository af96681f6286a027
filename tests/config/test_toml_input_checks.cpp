// Every configuration reader refuses text that is not UTF-8, or too large,
// before the TOML library sees it, and names the file and the byte offset.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "config/bios_profile.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/user_settings.h"
#include "platform/toml_file.h"
#include "platform/toml_lex.h"
#include "tests/testkit/temp_dir.h"

using namespace VandrelV4;
namespace fs = std::filesystem;

namespace {

std::string error_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// A quoted string cut inside a two-byte sequence: the shortest text that made
// the TOML library read past the end of its buffer.
const std::string k_cut_sequence = "'\xDF'";

std::string k_too_deep(int line) {
    return "nested deeper than 64 levels at line " + std::to_string(line) +
           " (arrays, inline tables, table names and dotted keys together)";
}

// Inline tables 10,000 deep: the library's parser recursed until the stack ran out.
const std::string k_deep_inline = [] {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "{a = ";
    return text + "1" + std::string(10000, '}');
}();

// The line at which `text` first nests deeper than `limit`, 0 for never.
size_t nesting_excess_line(const std::string& text, int limit = k_toml_nesting_max) {
    const TomlLexResult lexed = toml_lex(text, limit);
    return lexed.kind == TomlLexKind::NestedTooDeep ? lexed.line : 0;
}

// Each level the parser recurses into counts, wherever it is written; what
// only looks like nesting (in strings, quoted keys and comments) does not.
TEST(TomlInputChecks, NestingIsMeasuredAsTheParserRecurses) {
    struct Case {
        const char* text;
        size_t line;  // where four levels are passed; 0 for never
    } cases[] = {
        {"a = [[[1]]]", 0},
        {"a = [[[[1]]]]", 1},
        {"a = {b = {c = 1}}", 1},                // a, {, b, {, c
        {"a = {b.c = 1, d.e = 2, f = 3}", 0},  // members do not add up
        {"a = [{b = 1}, {c = 1}, 2.5]", 0},
        {"a = [{b = 1}, {c = [1]}]", 1},
        {"a.b.c.d = 1", 0},
        {"a.b.c.d.e = 1", 1},
        {"\"a.b.c.d.e\" = 1\n'a.b.c.d.e' = 2", 0},
        {"[a.b]\nc.d = 1\n[x]\ny = [[1]]", 0},
        {"[a.b]\nc.d.e = 1", 2},
        {"[a.b.c.d.e]", 1},
        {"[[a.b.c.d]]", 1},  // an array of tables is a level of its own
        {"[a.\"b.c.d.e\"]\nx = 1", 0},
        {"a = \"[[[[[[\\\"{{{{\"\nb = '[[[[[['", 0},
        {"# [[[[[[ {{{{{\na = 1 # [[[[[[", 0},
        {"a = \"\"\"\n[[[[[[\n\"\"\"\nb = '''\n{{{{{{'''", 0},
        {"a = \"\"\"x\"\"\"\"\nb = [[[[1]]]]", 2},  // a quote of the text just before the closing ones
        {"a = [\n[\n[\n[\n[1]]]]]", 4},
        {"a = [1, 2]]]]]]\nb = [[[[[1]]]]]", 0},  // stray closers: a mistake the pass stops at first
    };
    for (const Case& c : cases) EXPECT_EQ(nesting_excess_line(c.text, 4), c.line) << c.text;
    EXPECT_EQ(nesting_excess_line("x = " + k_deep_inline), 1u);
    EXPECT_EQ(nesting_excess_line("x = " + std::string(64, '[') + std::string(64, ']')), 1u);  // x is one
    EXPECT_EQ(nesting_excess_line("x = " + std::string(63, '[') + std::string(63, ']')), 0u);
}

TEST(TomlInputChecks, StrictReadersNameTheFileAndTheOffset) {
    TempDir dir;
    fs::create_directory(dir.file(".git"));
    struct Case {
        const char* name;
        std::string text;
        std::string message_tail;
        std::function<void(const fs::path&)> read;
    } cases[] = {
        {"game.toml", k_cut_sequence, "not valid UTF-8 at byte 1", [](const fs::path& p) { load_game_config(p); }},
        {"bios.toml", "[program]\nname = \"caf\xC3\"\n", "not valid UTF-8 at byte 21",
         [](const fs::path& p) { load_bios_config(p); }},
        {"game_options.toml", "# \xED\xA0\x80 surrogate\n", "not valid UTF-8 at byte 2",
         [](const fs::path& p) { load_game_options(p); }},
        {"game.toml", std::string(k_toml_config_max_bytes + 1, '#'),
         std::to_string(k_toml_config_max_bytes + 1) + " bytes, larger than the " +
             std::to_string(k_toml_config_max_bytes) + "-byte limit",
         [](const fs::path& p) { load_game_config(p); }},
        {"game.toml", "x = " + std::string(10000, '[') + std::string(10000, ']'), k_too_deep(1),
         [](const fs::path& p) { load_game_config(p); }},
        {"bios.toml", "[program]\n" + [] {
             std::string key;
             for (int i = 0; i < 20000; ++i) key += "a.";
             return key;
         }() + "a = 1\n",
         k_too_deep(2),
         [](const fs::path& p) { load_bios_config(p); }},
        {"game_options.toml", "# a\n[[option]]\nname = " + k_deep_inline, k_too_deep(3),
         [](const fs::path& p) { load_game_options(p); }},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(write_file(path, c.text));
        EXPECT_EQ(error_of([&] { c.read(path); }), path + ": " + c.message_tail) << c.name;
    }
}

TEST(TomlInputChecks, SettingsFileIsFlaggedAsBroken) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("settings.toml"), "[video]\nrenderer = " + k_cut_sequence + "\n"));
    const UserSettings s = load_user_settings(dir.file("settings.toml"));
    EXPECT_TRUE(s.parse_failed);
    EXPECT_EQ(s.parse_error, "not valid UTF-8 at byte 20");
    EXPECT_FALSE(s.has_renderer);
    ASSERT_TRUE(write_file(dir.file("settings.toml"), "[video]\nrenderer = \"opengl\"\nx = " + k_deep_inline));
    const UserSettings deep = load_user_settings(dir.file("settings.toml"));
    EXPECT_TRUE(deep.parse_failed);
    EXPECT_EQ(deep.parse_error, k_too_deep(3));
    EXPECT_FALSE(deep.has_renderer);
}

TEST(TomlInputChecks, WellFormedMultiByteTextStillLoads) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("settings.toml"), "\xEF\xBB\xBF# \xF0\x9F\x8E\xAE\n[netplay]\nplayer_name = \"\xE3\x83\xAA\xC3\xA9\"\n"));
    const UserSettings s = load_user_settings(dir.file("settings.toml"));
    EXPECT_FALSE(s.parse_failed);
    EXPECT_EQ(s.player_name, "\xE3\x83\xAA\xC3\xA9");
}

}  // namespace

namespace {

// Every value of `v` and below, with the dotted name it has.
void each_value(const TomlValue& v, const std::string& name,
                const std::function<void(const TomlValue&, const std::string&)>& fn) {
    fn(v, name);
    if (v.is_table())
        for (const auto& [key, child] : v.as_table()) each_value(child, name + "." + key, fn);
    if (v.is_array())
        for (size_t i = 0; i < v.as_array().size(); ++i) each_value(v.as_array()[i], name + "[" + std::to_string(i) + "]", fn);
}

}  // namespace

// Every value knows the line it begins on: past multi-line strings, CRLF
// line ends, comments, arrays over several lines and arrays of tables.
TEST(TomlInputChecks, EveryValueKnowsItsLine) {
    TempDir dir;
    const std::string path = dir.file("lines.toml");
    ASSERT_TRUE(write_file(path, "# a comment\r\ntitle = \"\"\"\nthree\nlines\"\"\"\r\n\r\nlist = [\n  1,\n  # inside\n  2,\n]\n"
                                 "literal = '''\n'''\n[table]\nkey = { a = 1, b = [3, 4] }\n[[entry]]\nsrc = \"x\"\n"
                                 "[[entry]]\n\nsrc = \"y\"\n[table.sub]\ndeep = true\n"));
    const TomlValue doc = toml_parse_file(path);
    std::map<std::string, size_t> lines;
    each_value(doc, "", [&](const TomlValue& v, const std::string& name) { lines[name] = v.line(); });
    const std::map<std::string, size_t> expected = {
        {".title", 2},          {".list", 6},          {".list[0]", 7},       {".list[1]", 9},
        {".literal", 11},       {".table.key", 14},    {".table.key.a", 14},  {".table.key.b[1]", 14},
        {".entry[0].src", 16},  {".entry[1].src", 19}, {".table.sub.deep", 21},
    };
    for (const auto& [name, line] : expected) EXPECT_EQ(lines[name], line) << name;
    EXPECT_EQ(doc.at("table").at("key").at("b").key(), "table.key.b");
}

// A text is shown whole in a line, a NUL in it too, so that the line about
// the NUL quotes what was written.
TEST(TomlInputChecks, ATextIsShownWholeWithANulInIt) {
    const TomlValue doc = toml_parse_text("k = \"a\\u0000b\"\n");
    EXPECT_EQ(toml_value_shown(doc.at("k")), "\"a\\x00b\"");
}

// A number or date on the first line of a file that begins with a byte order
// mark keeps its text as written.
TEST(TomlInputChecks, AValueAfterAByteOrderMarkKeepsItsText) {
    const TomlValue doc = toml_parse_text("\xEF\xBB\xBFx = 12 # \xC3\xA9\ny = 0x10\n");
    EXPECT_EQ(doc.at("x").text(), "12");
    EXPECT_EQ(doc.at("y").text(), "0x10");
    EXPECT_EQ(toml_parse_text("\xEF\xBB\xBF" "d = 1979-05-27").at("d").text(), "1979-05-27");
}
