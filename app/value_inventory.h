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

struct ValueEntry {
    ValueSource source;
    const char* section;  // TOML table, INI section or debug command; "" for none
    const char* name;     // key, variable, option or argument; null ends a table
    ValueKind kind;
    int64_t lo;           // the range of a count
    int64_t hi;
    const char* words;    // the words of a word value
    const char* reader;   // the reader that takes it
    const char* bad;      // a value of the wrong kind, as it stands in its source
    const char* says;     // a piece of the line that refuses `bad`
    // A list's items: VALUE_KIND_NUMBER32 or VALUE_KIND_HEX_ADDRESS;
    // `words` are taken as items too, and [lo, hi] bounds how many there are.
    // A count takes `words` beside its range; text takes at most hi characters
    // (0: no bound).
    ValueKind item;
    ValuePathUse path_use;  // what a path must name
    // The feature's own reader, for a value whose grammar is its feature's
    // (a list): the check reads the text with it and nothing else, so the two
    // refuse the same texts. False with *why, the reason without the name.
    bool (*parse)(const char* text, std::string* why) = nullptr;
    // A count whose rule clamps it: a whole number outside [lo, hi] is taken
    // as the nearer bound, and the start-up's check says so in a line.
    bool clamp = false;
};

// The entries of every source, in one table; *count gets their number.
const ValueEntry* value_inventory(size_t* count);
const char* value_source_name(ValueSource source);
const char* value_kind_name(ValueKind kind);

// The tables each group of readers keeps, ended by an entry whose name is null.
extern const ValueEntry k_value_inventory_cli_env[];
extern const ValueEntry k_value_inventory_config[];
extern const ValueEntry k_value_inventory_inputs[];
extern const ValueEntry k_value_inventory_debug[];
