// The program's own reading of TOML text: one pass over it before the TOML
// library is handed it. The pass walks the whole grammar (comments, the four
// kinds of strings, keys, values, table names, arrays, inline tables) and
// which keys and tables each line defines, and stops at the first mistake,
// which it names in this program's words with its line, key and value as
// written. The library is handed only text the pass takes: it then reads it
// without fault (it cannot be handed a character beyond ASCII outside strings
// and comments, nor the mistakes its assertions stop at).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The kinds of mistake, each decided from the text and where it stands.
enum class TomlLexKind : unsigned char {
    Taken,
    NestedTooDeep,      // more levels than the limit: arrays, inline tables, parts of names and keys
    NonAscii,           // a character beyond ASCII outside strings and comments
    ControlCharacter,   // a control character other than tab, or a \r with no \n after it
    UnclosedString,
    BadEscape,          // an escape TOML does not know, or a \u naming no character
    BadKey,             // no key where one begins: "= 1", "a. = 1", "[]", a multi-line string
    MissingEquals,
    MissingValue,
    NotAValue,          // a word that is no value: yes, True, a text without quotes
    LeadingZero,
    BadNumber,          // a number not as TOML writes them: 0x, 1., 1__0, +0x1
    NumberTooLong,      // a number written in more than 127 characters
    OutOfRange,         // an integer past 64 bits, a decimal number past what a double holds
    BadDate,
    TextAfterValue,     // more on the line after a value or a table's name
    UnclosedTableName,
    UnclosedArray,
    UnclosedInlineTable,
    MissingComma,
    StrayComma,         // a comma after no value, or before an inline table's "}"
    DefinedTwice,       // a key, or a table's name, given again
    NotATable,          // a name or dotted key through a value or a table it cannot add to
};

struct TomlLexResult {
    TomlLexKind kind = TomlLexKind::Taken;
    size_t line = 0;          // of the mistake, from 1
    std::string description;  // the mistake without its line: "players = 01 has a leading zero ..."
    // Taken text that the library cannot be handed as it stands: the same text
    // with each character beyond ASCII that it cannot look at as a \U escape
    // naming it (the first after the blanks that a backslash ending a line of a
    // multi-line string skips); no line changes. Empty when the text itself is
    // to be handed.
    std::string library_text;
};

// The pass over `text`, which is valid UTF-8. Levels past `nesting_limit` are
// a mistake of their own kind, described "nested deeper than ... at line N ...".
TomlLexResult toml_lex(std::string_view text, int nesting_limit);

// Text as the lines about TOML files show it (value_shown), at most `max`
// bytes (cut before a character, not inside one) and then "...".
std::string toml_shown_cut(std::string_view text, size_t max);
