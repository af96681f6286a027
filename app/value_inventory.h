// Every value the program takes from outside (command line, environment,
// configuration and input files, cue sheets, debug-server arguments), with its
// kind and the one reader of that kind that takes it. A test walks the table
// and gives each entry a bad value through the program; the start-up checks
// the environment's entries before any feature reads them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum ValueSource {
    VALUE_SRC_COMMAND_LINE,
    VALUE_SRC_ENVIRONMENT,
    VALUE_SRC_GAME_TOML,
    VALUE_SRC_SETTINGS_TOML,
    VALUE_SRC_GAME_OPTIONS_TOML,
    VALUE_SRC_MOD_STATE_TOML,
    VALUE_SRC_MOD_MANIFEST,
    VALUE_SRC_TRANSLATION_TABLE,
    VALUE_SRC_INPUT_INI,
    VALUE_SRC_KEYBINDS_INI,
    VALUE_SRC_CONFIG_INI,
    VALUE_SRC_CUE_SHEET,
    VALUE_SRC_DEBUG_ARGUMENT,
    VALUE_SRC_GAME_OPTIONS_FILE,  // GAMEID.options beside the cards
    VALUE_SRC_CACHED_CHOICE,      // bios.cfg and disc.cfg beside the program
    VALUE_SRC_TEST_SCRIPT,        // the lines of VANDREL_TEST_SCRIPT
    VALUE_SRC_ENV_FILE,           // .vandrel.env and .env of the project
    VALUE_SRC_GUESTRUN_COMMAND_LINE,  // the options of the headless runner
    VALUE_SRC_COUNT
};

enum ValueKind {
    VALUE_KIND_NUMBER32,     // a whole number of at most 32 bits
    VALUE_KIND_HEX_ADDRESS,  // a 32-bit guest address in hexadecimal
    VALUE_KIND_COUNT,        // a whole number within [lo, hi]
    VALUE_KIND_WORD,         // one of the words in `words` (separated by '|')
    VALUE_KIND_SWITCH,       // on or off
    VALUE_KIND_PATH,         // a file or folder
    VALUE_KIND_KEY_NAME,     // a keyboard key
    VALUE_KIND_BUTTON_NAME,  // a pad or controller button
    VALUE_KIND_TEXT,         // free text (a title, a command line)
    VALUE_KIND_LIST,         // a list of values of another kind, read by its feature's reader
    VALUE_KIND_DECIMAL,      // a decimal fraction within [lo, hi]
    VALUE_KIND_COUNT_OF_KINDS
};

enum ValuePathUse {
    VALUE_PATH_ANY,     // any name
    VALUE_PATH_FILE,    // a regular file that is read
    VALUE_PATH_FOLDER,  // a folder
    VALUE_PATH_OUTPUT,  // a file the program writes: not a folder, in a folder that exists
};

// The bounds the tables use most.
inline constexpr int64_t k_value_i32_max = INT32_MAX;
inline constexpr int64_t k_value_u32_max = UINT32_MAX;

// How a value stands in a TOML file: the TOML type its reader asks for (of
// each element, for a list). Values of the other sources are text.
enum ValueToml {
    VALUE_TOML_NONE,
    VALUE_TOML_STRING,
    VALUE_TOML_INTEGER,
    VALUE_TOML_FLOAT,
    VALUE_TOML_BOOLEAN,
    VALUE_TOML_INTEGER_OR_STRING,  // an integer, or its hexadecimal text
    VALUE_TOML_TABLE,              // a table of texts (option = value)
};

// One row of the inventory. The tables are written with the row makers below:
// a row of the table's source and section (`rows`) turned into a value of one
// kind, then given what that value needs beyond its kind.
struct ValueEntry {
    ValueSource source = VALUE_SRC_COMMAND_LINE;
    const char* section = "";  // TOML table, INI section or debug command; "" for none
    const char* name = nullptr;  // key, variable, option or argument; null ends a table
    ValueKind kind = VALUE_KIND_TEXT;
    int64_t lo = 0;  // the range of a count
    int64_t hi = 0;
    const char* words = nullptr;   // the words of a word value
    const char* reader = nullptr;  // the reader that takes it
    const char* bad = nullptr;     // a value of the wrong kind, as it stands in its source
    const char* says = nullptr;    // a piece of the line that refuses `bad`
    // A list's items: VALUE_KIND_NUMBER32 or VALUE_KIND_HEX_ADDRESS;
    // `words` are taken as items too, and [lo, hi] bounds how many there are.
    // A count takes `words` beside its range; text takes at most hi characters
    // (0: no bound).
    ValueKind item = VALUE_KIND_NUMBER32;
    ValuePathUse path_use = VALUE_PATH_ANY;  // what a path must name
    // The feature's own reader, for a value whose grammar is its feature's
    // (a list): the check reads the text with it and nothing else, so the two
    // refuse the same texts. False with *why, the reason without the name.
    bool (*parse)(const char* text, std::string* why) = nullptr;
    ValueToml toml = VALUE_TOML_NONE;
    // A value of the kind outside [lo, hi] is taken as the nearer bound, and a
    // line says so.
    bool clamp = false;
    // A value of another type is taken as the key's default, and a line says
    // so (the file's reader is lenient for this key).
    bool lenient = false;
    // A rule of the feature's beyond the kind and range ("a multiple of 4",
    // "an LUI instruction word"): a value of the kind may still be refused.
    const char* rule = nullptr;
    // A debug request's other members that the command needs before it reads
    // the value, as JSON ("\"addr\":\"0x80000000\"").
    const char* with = nullptr;
    // The value this entry sets where another source sets it too, named as
    // there ("runtime.overlay_native_block" of game.toml, "--net-delay"):
    // one value has one rule whatever its source. game.toml and settings.toml
    // keys of one name are one value without it.
    const char* value = nullptr;

    // The row makers: this row as a value of one kind.
    constexpr ValueEntry number(const char* key) const {
        return as(key, VALUE_KIND_NUMBER32, INT32_MIN, UINT32_MAX, VALUE_TOML_INTEGER);
    }
    constexpr ValueEntry hex(const char* key, int64_t lo_ = 0, int64_t hi_ = UINT32_MAX) const {
        return as(key, VALUE_KIND_HEX_ADDRESS, lo_, hi_, VALUE_TOML_STRING);
    }
    constexpr ValueEntry count(const char* key, int64_t lo_, int64_t hi_) const {
        return as(key, VALUE_KIND_COUNT, lo_, hi_, VALUE_TOML_INTEGER);
    }
    constexpr ValueEntry decimal(const char* key, int64_t lo_, int64_t hi_) const {
        return as(key, VALUE_KIND_DECIMAL, lo_, hi_, VALUE_TOML_FLOAT);
    }
    constexpr ValueEntry word(const char* key, const char* words_) const {
        ValueEntry e = as(key, VALUE_KIND_WORD, 0, 0, VALUE_TOML_STRING);
        e.words = words_;
        return e;
    }
    constexpr ValueEntry on_off(const char* key) const { return as(key, VALUE_KIND_SWITCH, 0, 1, VALUE_TOML_BOOLEAN); }
    constexpr ValueEntry text(const char* key, int64_t max_chars = 0) const {
        return as(key, VALUE_KIND_TEXT, 0, max_chars, VALUE_TOML_STRING);
    }
    constexpr ValueEntry path(const char* key, ValuePathUse use = VALUE_PATH_ANY) const {
        ValueEntry e = as(key, VALUE_KIND_PATH, 0, 0, VALUE_TOML_STRING);
        e.path_use = use;
        return e;
    }
    constexpr ValueEntry key_name(const char* key) const { return as(key, VALUE_KIND_KEY_NAME, 0, 0, VALUE_TOML_STRING); }
    constexpr ValueEntry button(const char* key) const { return as(key, VALUE_KIND_BUTTON_NAME, 0, 0, VALUE_TOML_STRING); }
    // A list of `items_` values, from lo_ to hi_ of them.
    constexpr ValueEntry list(const char* key, ValueKind items_, int64_t lo_, int64_t hi_) const {
        ValueEntry e = as(key, VALUE_KIND_LIST, lo_, hi_, items_ == VALUE_KIND_COUNT || items_ == VALUE_KIND_NUMBER32
                                                              ? VALUE_TOML_INTEGER
                                                              : VALUE_TOML_STRING);
        e.item = items_;
        return e;
    }

    // What a row needs beyond its kind.
    constexpr ValueEntry refused(const char* bad_, const char* says_) const {
        ValueEntry e = *this;
        e.bad = bad_;
        e.says = says_;
        return e;
    }
    constexpr ValueEntry read_by(const char* reader_) const {
        ValueEntry e = *this;
        e.reader = reader_;
        return e;
    }
    constexpr ValueEntry in(const char* section_) const {
        ValueEntry e = *this;
        e.section = section_;
        return e;
    }
    // The words a count or a list takes beside its numbers.
    constexpr ValueEntry or_words(const char* words_) const {
        ValueEntry e = *this;
        e.words = words_;
        return e;
    }
    constexpr ValueEntry parsed_by(bool (*parse_)(const char*, std::string*)) const {
        ValueEntry e = *this;
        e.parse = parse_;
        return e;
    }
    constexpr ValueEntry written_as(ValueToml toml_) const {
        ValueEntry e = *this;
        e.toml = toml_;
        return e;
    }
    constexpr ValueEntry clamps() const {
        ValueEntry e = *this;
        e.clamp = true;
        return e;
    }
    constexpr ValueEntry within(int64_t lo_, int64_t hi_) const {
        ValueEntry e = *this;
        e.lo = lo_;
        e.hi = hi_;
        return e;
    }
    constexpr ValueEntry given_with(const char* members) const {
        ValueEntry e = *this;
        e.with = members;
        return e;
    }
    constexpr ValueEntry lenient_type() const {
        ValueEntry e = *this;
        e.lenient = true;
        return e;
    }
    constexpr ValueEntry with_rule(const char* rule_) const {
        ValueEntry e = *this;
        e.rule = rule_;
        return e;
    }
    constexpr ValueEntry same_value_as(const char* value_) const {
        ValueEntry e = *this;
        e.value = value_;
        return e;
    }

private:
    constexpr ValueEntry as(const char* key, ValueKind kind_, int64_t lo_, int64_t hi_, ValueToml toml_) const {
        ValueEntry e = *this;
        e.name = key;
        e.kind = kind_;
        e.lo = lo_;
        e.hi = hi_;
        // A TOML file's values are of the type its reader asks for; the other
        // sources' are text.
        e.toml = toml == VALUE_TOML_NONE ? VALUE_TOML_NONE : toml_;
        return e;
    }
};

// The row every row of a table starts from: its source, section and reader.
// `toml` is true for a TOML file, whose values are typed.
constexpr ValueEntry value_rows(ValueSource source, const char* section, const char* reader, bool toml = false) {
    ValueEntry e;
    e.source = source;
    e.section = section;
    e.reader = reader;
    e.toml = toml ? VALUE_TOML_STRING : VALUE_TOML_NONE;
    return e;
}

// The entries of every source, in one table; *count gets their number.
const ValueEntry* value_inventory(size_t* count);
const char* value_source_name(ValueSource source);
const char* value_kind_name(ValueKind kind);

// The tables each group of readers keeps, ended by an entry whose name is null.
extern const ValueEntry k_value_inventory_cli_env[];
extern const ValueEntry k_value_inventory_config[];
extern const ValueEntry k_value_inventory_game_toml[];
extern const ValueEntry k_value_inventory_mods[];
extern const ValueEntry k_value_inventory_inputs[];
extern const ValueEntry k_value_inventory_guestrun[];
// The debug server's arguments, made from its argument table.
const ValueEntry* value_inventory_debug();
