// The TOML reader as AddressSanitizer, UndefinedBehaviorSanitizer and a build
// with assertions run it, in every build (this file and the reader's are
// compiled so here, see CMakeLists.txt): text the TOML library cannot read
// safely never reaches it, what the program's own pass takes the library
// reads without fault, and the pass takes exactly what the library takes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "platform/toml_file.h"
#include "platform/toml_lex.h"
#include "platform/toml_library.h"
#include "platform/value_text.h"

namespace {

std::string refusal(std::string_view text) {
    try {
        toml_parse_text(text);
    } catch (const TomlSyntaxError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("(not a syntax error) ") + e.what();
    }
    return "(taken)";
}

// A character beyond ASCII as UTF-8.
std::string utf8(uint32_t cp) {
    std::string out;
    if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    return out + static_cast<char>(0x80 | (cp & 0x3F));
}

std::string code_point(uint32_t cp) {
    char text[16];
    std::snprintf(text, sizeof text, "(U+%04X)", static_cast<unsigned>(cp));
    return text;
}

}  // namespace

// A character beyond ASCII outside strings and comments sends the library to
// a point it must never reach (U+00A1 to U+0499 among others); the program
// names it first, wherever it stands. A table's name left open trips one of
// the library's assertions.
TEST(TomlSanitized, TextTheLibraryCannotReadIsNamedBeforeItReadsIt) {
    for (const uint32_t cp : {0xA0u, 0xA1u, 0xE9u, 0x100u, 0x499u, 0x3042u, 0xFB30u, 0xFEFFu, 0x2028u}) {
        const std::string c = utf8(cp), shown = value_quote(c) + " " + code_point(cp), key = value_shown(c);
        const std::string outside = " stands outside quotes and comments, where TOML takes only ASCII";
        for (const auto& [text, line] : std::vector<std::pair<std::string, std::string>>{
                 {"cl" + c + " = 1\n", "line 1: cl" + key + ": " + shown + " at column 3" + outside},
                 {"players = 1 " + c + "\n", "line 1: players = 1: " + shown + " at column 13" + outside},
                 {"[a " + c + "]\n", "line 1: [a: " + shown + " at column 4" + outside},
                 {"a = [1 " + c + "]\n", "line 1: a: " + shown + " at column 8" + outside},
                 {"a = 1\n" + c + "b = 2\n", "line 2: " + shown + " at column 1" + outside},
             })
            EXPECT_EQ(refusal(text), line) << code_point(cp);
    }
    EXPECT_EQ(refusal("[\n"), "line 1: [ has no name and no closing \"]\" on its line: the line ends at column 2");
    EXPECT_EQ(refusal("x = 1\n[[\n"), "line 2: [[ has no name and no closing \"]]\" on its line: the line ends at column 3");
    EXPECT_EQ(refusal("a = [}]\n"), "line 1: a[0]: \"}\" at column 6 begins no value");
    EXPECT_EQ(refusal("x = 0x\n"), "line 1: x = 0x at column 5 is not a number: 0x with no digit after it");

    // Through a file, as the readers take it.
    char dir[] = "/tmp/vandrel-toml-sanitized-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/settings.toml";
    std::ofstream(path) << "[video]\ncl\xC3\xA9 = 1\n";
    TomlValue doc;
    std::string why;
    EXPECT_EQ(toml_read_file(path, k_toml_config_max_bytes, &doc, &why), TomlFileRead::Malformed);
    EXPECT_EQ(why, "line 2: [video] cl\xC3\xA9: \"\xC3\xA9\" (U+00E9) at column 3 stands outside quotes and comments, "
                   "where TOML takes only ASCII");
    std::filesystem::remove_all(dir);
}

// TOML takes a letter of any script as the first character after the blanks
// that a backslash ending a line of a multi-line string skips, where the
// library cannot look at it: it is handed the character as an escape, and the
// text reads as written, as do the values after it.
TEST(TomlSanitized, ALetterAfterALineEndingBackslashReadsAsWritten) {
    const struct {
        std::string text, value;
    } cases[] = {
        {"a = \"\"\"x\\\n  \xC3\xA9\"\"\"\n", "x\xC3\xA9"},
        {"a = \"\"\"x\\\n\n\t\xE3\x81\x82\xE3\x81\x84\\\r\n \xEF\xAC\xB0\"\"\"\n", "x\xE3\x81\x82\xE3\x81\x84\xEF\xAC\xB0"},
        // A blank beyond ASCII is text, which the backslash does not skip.
        {"a = \"\"\"x\\\n \xC2\xA0y\"\"\"\n", "x\xC2\xA0y"},
    };
    for (const auto& c : cases) {
        const TomlValue doc = toml_parse_text(c.text);
        EXPECT_EQ(doc.at("a").as_string(), c.value) << c.text;
    }
    const TomlValue doc = toml_parse_text("a = [\"\"\"x\\\n  \xC3\xA9\"\"\", 0x10, 1979-05-27]\nb = 1_0\n");
    EXPECT_EQ(doc.at("a").as_array()[1].text(), "0x10");
    EXPECT_EQ(doc.at("a").as_array()[2].text(), "1979-05-27");
    EXPECT_EQ(doc.at("b").line(), 3u);
}

namespace {

// The forms the value tables give every key (platform and program tests),
// as the bytes they are.
const std::vector<std::string> k_forms = {
    " 7", "7 ", "+7", "-0", "0x", "4294967296", "18446744073709551616", "1e3", "\xEF\xBC\x97", std::string(300, '7'), "",
    std::string("7\0" "7", 3), "7\n7",
};

// Where a form may stand in a file: "@" is the form.
const std::vector<std::string> k_places = {
    "k = @\n", "k = \"@\"\n", "k = '@'\n", "k = \"\"\"@\"\"\"\n", "k = '''@'''\n", "@ = 1\n", "\"@\" = 1\n",
    "[@]\n", "[[@]]\n", "k = [@]\n", "k = [1, @]\n", "k = {a = @}\n", "# @\n", "k = 1 # @\n", "[t]\nk = @\n",
    "k.@ = 1\n", "k = [\n@,\n]\n", "@", "k = \"\"\"x\\\n@\"\"\"\n",
};

// Files of each shape the readers meet, for the forms and single bytes put in
// at each place.
const std::vector<std::string> k_seeds = {
    "a = 1\n", "[t]\nb = \"x\"\n", "a = [1, 2.5, -3]\n", "a = {b = 1, c = [2]}\n", "[[a]]\nb = 1\n[[a]]\nb = 2\n",
    "a.b.c = 1979-05-27T07:32:00Z\n", "s = \"\"\"\nx\\\n  y\"\"\"\n", "l = '''\nx'''\n", "\"q k\" = 'v' # c\n",
    "x = 0xDE_AD\n",
};

// What one file is made of, for the files made by chance.
const std::vector<std::string> k_pieces = {
    "a", "b", "1", "0", "_", "-", "+", ".", "=", " ", "\t", "\n", "\r\n", "\r", "#", "[", "]", "[[", "]]", "{", "}",
    ",", "\"", "'", "\"\"\"", "'''", "\\", "\\n", "\\u00e9", "\\uD800", "\\x41", "\\ \n", "true", "nan", "+inf", "e",
    "0x", "0o7", "0b1", "1e5", "1.5", "1_0", "1979-05-27", "07:32:00", "1979-05-27 07:32:00", "+07:00", "Z", "T",
    ".5", "01", "9223372036854775808", "1e400", ":", "a.b", "\x01", "\x7f", "\v", std::string(1, '\0'), "\xC3\xA9",
    "\xE3\x81\x82", "k = ", " = 1\n", "[t]\n", "[[t]]\n", "x = {", "y = [", "# c\n", "2024-02-30",
};

struct Comparison {
    size_t compared = 0, taken = 0;
    std::vector<std::string> disagreements;
};

// The pass's decision against the library's. The library is not handed what
// it cannot read safely (a text the pass refuses that holds a character
// beyond ASCII), nor a number longer than the library reads whole, which it
// takes or refuses by where in the file it stands.
void compare(const std::string& text, Comparison& out) {
    if (utf8_valid_prefix(text) != text.size()) return;  // refused before the pass
    const TomlLexResult lexed = toml_lex(text, k_toml_nesting_max);
    bool ascii = true;
    for (const char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
    if ((!ascii && lexed.kind != TomlLexKind::Taken) || lexed.kind == TomlLexKind::NumberTooLong) return;
    bool library_takes = true;
    if (lexed.kind == TomlLexKind::Taken) {
        try {
            toml_parse_text(text);  // the library, handed the text as the program hands it
        } catch (const TomlSyntaxError&) {
            library_takes = false;
            out.disagreements.push_back("taken, the library refuses: " + text);
        }
    } else {
        try {
            (void)toml::parse(text);
            out.disagreements.push_back("refused (" + lexed.description + "), the library takes: " + text);
        } catch (const toml::parse_error&) {
            library_takes = false;
        }
    }
    ++out.compared;
    out.taken += lexed.kind == TomlLexKind::Taken && library_takes;
}

}  // namespace

// Every byte sequence the forms of the value tables make in every place a
// file holds them, each byte put into files of each shape, and files made by
// chance of the pieces of TOML: the pass and the library decide alike.
TEST(TomlSanitized, ThePassTakesWhatTheLibraryTakes) {
    Comparison c;
    for (const std::string& form : k_forms) {
        for (const std::string& place : k_places) {
            std::string text = place;
            text.replace(text.find('@'), 1, form);
            compare(text, c);
        }
        for (const std::string& seed : k_seeds)
            for (size_t at = 0; at <= seed.size(); ++at) compare(seed.substr(0, at) + form + seed.substr(at), c);
    }
    for (const std::string& seed : k_seeds)
        for (size_t at = 0; at <= seed.size(); ++at)
            for (int byte = 0; byte < 0x80; ++byte) {
                compare(seed.substr(0, at) + static_cast<char>(byte) + seed.substr(at), c);
                if (at < seed.size()) compare(seed.substr(0, at) + static_cast<char>(byte) + seed.substr(at + 1), c);
            }
    std::mt19937 random(86);
    for (int n = 0; n < 20000; ++n) {
        std::string text = k_seeds[random() % k_seeds.size()];
        for (int pieces = 1 + static_cast<int>(random() % 6); pieces > 0; --pieces)
            text.insert(random() % (text.size() + 1), k_pieces[random() % k_pieces.size()]);
        compare(text, c);
    }
    EXPECT_GT(c.compared, 60000u);
    EXPECT_GT(c.taken, 5000u);
    EXPECT_TRUE(c.disagreements.empty()) << c.disagreements.size() << " disagreements, the first:\n"
                                         << (c.disagreements.empty() ? "" : c.disagreements[0]);
}
