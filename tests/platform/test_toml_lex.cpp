// The program's own pass over TOML text: each kind of mistake is told from
// where it stands and what is written, and named with its line, key and value
// as written, in the program's words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toml_lex.h"

namespace {

struct LexCase {
    std::string text;
    TomlLexKind kind;
    size_t line;
    std::string description;
};

void expect_cases(const std::vector<LexCase>& cases) {
    for (const LexCase& c : cases) {
        const TomlLexResult r = toml_lex(c.text, 64);
        EXPECT_EQ(r.kind, c.kind) << c.text << "\n" << r.description;
        EXPECT_EQ(r.line, c.line) << c.text;
        EXPECT_EQ(r.description, c.description) << c.text;
    }
}

}  // namespace

// Each kind of mistake in a key, a table's name or the shape of a line.
TEST(TomlLex, EachMistakeOfALineIsNamedWithItsKey) {
    expect_cases({
        {"cl\xC3\xA9 = 1\n", TomlLexKind::NonAscii, 1,
         "cl\xC3\xA9: \"\xC3\xA9\" (U+00E9) at column 3 stands outside quotes and comments, where TOML takes only ASCII"},
        {"players = 1 \xC3\xA9\n", TomlLexKind::NonAscii, 1,
         "players = 1: \"\xC3\xA9\" (U+00E9) at column 13 stands outside quotes and comments, where TOML takes only "
         "ASCII"},
        {"[a \xC3\xA9]\n", TomlLexKind::NonAscii, 1,
         "[a: \"\xC3\xA9\" (U+00E9) at column 4 stands outside quotes and comments, where TOML takes only ASCII"},
        {"a = [1 \xC3\xA9]\n", TomlLexKind::NonAscii, 1,
         "a: \"\xC3\xA9\" (U+00E9) at column 8 stands outside quotes and comments, where TOML takes only ASCII"},
        // Beyond ASCII in comments and strings is text; the line after is not.
        {"a = 1 # \xC3\xA9\nb = \"\xC3\xA9\" \xD2\x98\n", TomlLexKind::NonAscii, 2,
         "b = \"\xC3\xA9\": \"\xD2\x98\" (U+0498) at column 9 stands outside quotes and comments, where TOML "
         "takes only ASCII"},
        {"a = \"x\x01\"\n", TomlLexKind::ControlCharacter, 1,
         "a: the control character \"\\x01\" at column 7 is not taken (a tab is the only one a line may hold; a text "
         "writes the others as escapes)"},
        {"a = 1\r\nb = 2\rc\n", TomlLexKind::ControlCharacter, 2, "\"\\r\" at column 6 has no \"\\n\" after it"},
        {"[\n", TomlLexKind::UnclosedTableName, 1, "[ has no name and no closing \"]\" on its line: the line ends at column 2"},
        {"[[a]\n", TomlLexKind::UnclosedTableName, 1, "[[a has no closing \"]]\" on its line: the line ends at column 5"},
        {"[a b]\n", TomlLexKind::UnclosedTableName, 1, "[a: \"b\" at column 4 stands where the closing \"]\" belongs"},
        {"[[]]\n", TomlLexKind::BadKey, 1, "[[]]: a table's name is empty (\"]\" at column 3 follows the \"[[\")"},
        {"[ [a]]\n", TomlLexKind::BadKey, 1,
         "the brackets of an array of tables stand together, as in [[name]], not apart as at column 3"},
        {"x = 1\n[a.]\n", TomlLexKind::BadKey, 2,
         "a: \"]\" at column 4 begins no key (a key is letters, digits, _ and -, or a text in quotes)"},
        {"\"\"\"k\"\"\" = 1\n", TomlLexKind::BadKey, 1,
         "the key at column 1 is written as a multi-line text, which a key cannot be"},
        {"this is = not toml =\n", TomlLexKind::MissingEquals, 1, "this: \"i\" at column 6 stands where \"=\" belongs"},
        {"[t]\na\n", TomlLexKind::MissingEquals, 2, "[t] a has no \"=\" and no value after it: the line ends at column 2"},
        {"a = # c\n", TomlLexKind::MissingValue, 1, "a = has no value: a comment begins at column 5"},
        {"[t]\na =\n", TomlLexKind::MissingValue, 2, "[t] a = has no value: the line ends at column 4"},
        {"a = {b = }\n", TomlLexKind::MissingValue, 1, "a.b = has no value: \"}\" at column 10 stands where it belongs"},
        {"a = 1 2\n", TomlLexKind::TextAfterValue, 1,
         "a = 1: \"2\" at column 7 follows it (only a comment, after #, may stand there)"},
        {"[a] x\n", TomlLexKind::TextAfterValue, 1,
         "[a]: \"x\" at column 5 follows it (only a comment, after #, may stand there)"},
        {"s = 'abc\n", TomlLexKind::UnclosedString, 1, "s = 'abc at column 5 is a text left open: no ' closes it on its line"},
        {"x = 1\ns = \"\"\"\nabc\n", TomlLexKind::UnclosedString, 2,
         "s = \"\"\" at column 5 is a text left open: no \"\"\" closes it before the end of the file"},
        // A text is shown as written: its opening quote as it stands, what
        // follows escaped; a key left open is named by what comes before it.
        {"s = \"a\\\"b\n", TomlLexKind::UnclosedString, 1,
         "s = \"a\\\\\\\"b at column 5 is a text left open: no \" closes it on its line"},
        {"[t]\nx.\"k = 1\n", TomlLexKind::UnclosedString, 2,
         "[t] x: \"k = 1 at column 3 is a text left open: no \" closes it on its line"},
        {"s = \"\\x41\"\n", TomlLexKind::BadEscape, 1,
         "s: a backslash before \"x\" at column 7 begins no escape TOML knows (\\b \\t \\n \\f \\r \\\" \\\\ "
         "\\uXXXX \\UXXXXXXXX)"},
        {"s = \"\\uD800\"\n", TomlLexKind::BadEscape, 1,
         "s: the escape \\uD800 at column 6 names no character (U+D800 to U+DFFF are surrogates)"},
        {"s = \"\\u12\"\n", TomlLexKind::BadEscape, 1, "s: the escape \\u at column 6 wants 4 hexadecimal digits after it"},
        {"s = \"\"\"a\\ b\"\"\"\n", TomlLexKind::BadEscape, 1,
         "s: a backslash that ends a line has only blanks after it, not \"b\" at column 11"},
        {"a = [1,\n2\n", TomlLexKind::UnclosedArray, 1, "a = [ at column 5 is an array left open: no closing \"]\""},
        {"a = {b = 1,\nc = 2}\n", TomlLexKind::UnclosedInlineTable, 1,
         "a = { at column 5 is an inline table left open: its closing \"}\" stands on its line"},
        {"a = [1 2]\n", TomlLexKind::MissingComma, 1, "a: \"2\" at column 8 follows a value of the array with no comma between"},
        {"a = {b = 1 c = 2}\n", TomlLexKind::MissingComma, 1,
         "a: \"c\" at column 12 follows a key of the inline table with no comma between"},
        {"a = [,1]\n", TomlLexKind::StrayComma, 1, "a: a comma at column 6 stands where a value or the closing \"]\" belongs"},
        {"a = {b = 1,}\n", TomlLexKind::StrayComma, 1,
         "a: a comma stands before the closing \"}\" at column 12 (an inline table ends with its last key)"},
    });
}

// Each kind of mistake in a bare value, named with its key and the value as
// written; the value shows nothing of what follows it.
TEST(TomlLex, EachMistakeOfAValueIsNamedAsWritten) {
    expect_cases({
        {"a = yes\n", TomlLexKind::NotAValue, 1,
         "a = yes at column 5 is not a value: a text is written in quotes; true, false, numbers and dates bare"},
        {"a = Inf\n", TomlLexKind::NotAValue, 1,
         "a = Inf at column 5 is not a value: a text is written in quotes; true, false, numbers and dates bare"},
        {"[video]\nwindow_width = 01\n", TomlLexKind::LeadingZero, 2,
         "[video] window_width = 01 at column 16 has a leading zero, which TOML does not take (0x, 0o and 0b begin other bases)"},
        {"a = -01.5\n", TomlLexKind::LeadingZero, 1,
         "a = -01.5 at column 5 has a leading zero, which TOML does not take (0x, 0o and 0b begin other bases)"},
        {"x = 0x\n", TomlLexKind::BadNumber, 1, "x = 0x at column 5 is not a number: 0x with no digit after it"},
        {"a = 0o8\n", TomlLexKind::BadNumber, 1, "a = 0o8 at column 5 is not a number: \"8\" is no octal digit"},
        {"a = 1__0\n", TomlLexKind::BadNumber, 1, "a = 1__0 at column 5 is not a number: an underscore stands only between two digits"},
        {"a = 1.e5\n", TomlLexKind::BadNumber, 1, "a = 1.e5 at column 5 is not a number: its point has no digit after it"},
        {"a = .5\n", TomlLexKind::BadNumber, 1, "a = .5 at column 5 is not a number: a decimal number has a digit before its point"},
        {"a = +0x1\n", TomlLexKind::BadNumber, 1,
         "a = +0x1 at column 5 is not a number: a hexadecimal, octal or binary number takes no sign"},
        {"a = 0X1\n", TomlLexKind::BadNumber, 1, "a = 0X1 at column 5 is not a number: \"X\" is no decimal digit"},
        {"a = 0x" + std::string(126, '0') + "\n", TomlLexKind::NumberTooLong, 1,
         "a = 0x" + std::string(62, '0') + "... at column 5 is longer than a number may be written (127 characters)"},
        {"a = 1." + std::string(126, '5') + "\n", TomlLexKind::NumberTooLong, 1,
         "a = 1." + std::string(62, '5') + "... at column 5 is longer than a number may be written (127 characters)"},
        {"a = [1, -9223372036854775809]\n", TomlLexKind::OutOfRange, 1,
         "a[1] = -9223372036854775809 at column 9 does not fit in 64 bits (-9223372036854775808 to 9223372036854775807)"},
        {"a = { b = 0x8000000000000000 }\n", TomlLexKind::OutOfRange, 1,
         "a.b = 0x8000000000000000 at column 11 does not fit in 64 bits (-9223372036854775808 to 9223372036854775807)"},
        {"a = 1e309\n", TomlLexKind::OutOfRange, 1, "a = 1e309 at column 5 is not a decimal number a 64-bit float holds"},
        {"a = 2023-02-29\n", TomlLexKind::BadDate, 1, "a = 2023-02-29 at column 5 is not a date or time: month 2 of 2023 has no day 29"},
        {"a = 07:32:00Z\n", TomlLexKind::BadDate, 1,
         "a = 07:32:00Z at column 5 is not a date or time: a time without a date takes nothing after it"},
        {"a = 1979-05-27 07:32\n", TomlLexKind::BadDate, 1,
         "a = 1979-05-27 07:32 at column 5 is not a date or time: a time is written 07:32:00, its seconds included"},
        {"a = 1979-05-27T07:32:00+24:00\n", TomlLexKind::BadDate, 1,
         "a = 1979-05-27T07:32:00+24:00 at column 5 is not a date or time: an offset is written Z, +09:00 or -05:30"},
        // A fraction of a second longer than the library reads is named as the
        // program's bound, not as a mistake of TOML.
        {"a = 07:32:00." + std::string(65, '1') + "\n", TomlLexKind::BadDate, 1,
         "a = 07:32:00." + std::string(55, '1') +
             "... at column 5 has a fraction of a second of 65 digits, more than the 64 this program reads (the "
             "clock keeps 9)"},
        // The first line's columns count from after a byte order mark.
        {"\xEF\xBB\xBFx = 0x\n", TomlLexKind::BadNumber, 1, "x = 0x at column 5 is not a number: 0x with no digit after it"},
    });
    EXPECT_EQ(toml_lex("a = 1979-05-27T07:32:00." + std::string(64, '9') + "Z\n", 64).kind, TomlLexKind::Taken);
}

// A key or table given again, and a name through what cannot hold it, named
// with the line it was first given on.
TEST(TomlLex, AKeyOrTableGivenAgainNamesTheFirst) {
    expect_cases({
        {"a = 1\na = 2\n", TomlLexKind::DefinedTwice, 2, "a at column 1 is given twice (first on line 1)"},
        {"\"a\" = 1\n'a' = 2\n", TomlLexKind::DefinedTwice, 2, "'a' at column 1 is given twice (first on line 1)"},
        {"\"\\u0061\" = 1\na = 2\n", TomlLexKind::DefinedTwice, 2, "a at column 1 is given twice (first on line 1)"},
        {"x = {a = 1, a = 2}\n", TomlLexKind::DefinedTwice, 1, "x.a at column 13 is given twice (first on line 1)"},
        {"[game]\nplayers = 1\n  players = 2\n", TomlLexKind::DefinedTwice, 3,
         "[game] players at column 3 is given twice (first on line 2)"},
        {"[a]\n[a]\n", TomlLexKind::DefinedTwice, 2, "[a] at column 1 names a table defined on line 1 already"},
        {"[[a]]\n[a]\n", TomlLexKind::DefinedTwice, 2, "[a] at column 1 names an array of tables defined on line 1 already"},
        {"a = [{}]\n[[a]]\n", TomlLexKind::DefinedTwice, 2, "[[a]] at column 1 names an array defined on line 1 already"},
        {"[a.b.c]\n[a]\nb.x = 1\n[a.b]\n", TomlLexKind::DefinedTwice, 4,
         "[a.b] at column 1 names a table given keys of its own on line 3 already"},
        {"a = {b = 1}\n[a.c]\n", TomlLexKind::NotATable, 2,
         "[a.c]: a at column 2 is an inline table (line 1), which takes no keys after its closing \"}\""},
        {"[a]\nb = 1\n[x]\n[a.b.c]\n", TomlLexKind::NotATable, 4, "[a.b.c]: a.b at column 4 is a value (line 2), not a table"},
        {"a = 1\na.b = 2\n", TomlLexKind::NotATable, 2, "a at column 1 is a value (line 1), which a dotted key cannot add to"},
        {"[t.u]\n[t]\nu.v = 1\n", TomlLexKind::NotATable, 3, "[t] u at column 1 is a table (line 1), which a dotted key cannot add to"},
    });
    // What TOML takes: tables named again through arrays of tables, a table
    // defined after the tables under it, dotted keys in their own table.
    for (const char* text : {"[[a]]\n[a.b]\n[[a]]\n[a.b]\n", "[a.b.c]\n[a]\nd = 1\n[a.b]\n", "a.b = 1\na.c = 2\n",
                             "[fruit]\napple.color = 1\n[fruit.apple.texture]\nsmooth = true\n",
                             "a = 1\n\"b\" = 2\n'c' = 3\n\"a b\" = 4\n"})
        EXPECT_EQ(toml_lex(text, 64).kind, TomlLexKind::Taken) << text;
}

// The first character after the blanks that a backslash ending a line of a
// multi-line string skips is handed to the library as an escape when it lies
// beyond ASCII; no other character is, and no line changes.
TEST(TomlLex, ACharacterAfterALineEndingBackslashIsNamedForEscaping) {
    const std::string text = "a = \"\"\"x\\\n  \xC3\xA9\xC3\xA9\\\n\n\t\xE3\x81\x82 \\\n b\"\"\"\nc = \"\\\xC3\xA9\"\n";
    EXPECT_EQ(toml_lex(text, 64).kind, TomlLexKind::BadEscape);  // the last line: \ before a letter is no escape
    const TomlLexResult taken = toml_lex(text.substr(0, text.find("c =")), 64);
    ASSERT_EQ(taken.kind, TomlLexKind::Taken) << taken.description;
    EXPECT_EQ(taken.library_text, "a = \"\"\"x\\\n  \\U000000E9\xC3\xA9\\\n\n\t\\U00003042 \\\n b\"\"\"\n");
    // A literal string has no escapes.
    const TomlLexResult literal = toml_lex("a = '''x\\\n  \xC3\xA9'''\n", 64);
    EXPECT_EQ(literal.kind, TomlLexKind::Taken);
    EXPECT_EQ(literal.library_text, "");
}
