// The inventory is whole: scans of the program's sources find every variable
// it reads from the environment, every key each file reader asks for and every
// argument a debug command reads among the inventory's entries, and every
// reader an entry names among the sources' functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/value_inventory.h"
#include "config/user_settings.h"
#include "tests/testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path k_root = fs::path(VANDREL_SETTINGS_EXAMPLE).parent_path();

// The folders of the program's own code (tests, tools and guest code aside).
const std::initializer_list<const char*> k_program_dirs = {"app",  "core",    "exec",     "devices", "gpu",
                                                           "disc", "host",    "video",    "state",   "overlays",
                                                           "mods", "xlate",   "diag",     "config",  "platform"};

// Calls fn with the path and the text of every .cpp and .h below the folders
// `dirs` of the root; the number of files read.
template <typename Fn>
int for_each_source(std::initializer_list<const char*> dirs, Fn&& fn) {
    int files = 0;
    for (const char* dir : dirs)
        for (const auto& f : fs::recursive_directory_iterator(k_root / dir)) {
            const std::string ext = f.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            ++files;
            fn(f.path(), read_file(f.path().string()));
        }
    return files;
}

// The first group of every match of `pattern` in `text`.
std::vector<std::string> matches(const std::string& text, const std::regex& pattern, int group = 1) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[group]);
    return found;
}

// The quoted words that follow `head` ("req" and a comma, or a quote and
// "PSX_"): found by plain search, since a pattern over the whole sources
// costs seconds.
std::vector<std::string> quoted_after(const std::string& text, const std::string& head, bool comma) {
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::vector<std::string> found;
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        size_t p = at + head.size();
        if (comma) {
            if (at > 0 && word(text[at - 1])) continue;
            while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
            if (p >= text.size() || text[p] != ',') continue;
            ++p;
            while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
            if (p >= text.size() || text[p] != '"') continue;
            ++p;
        }
        const size_t from = comma ? p : at + 1;
        while (p < text.size() && word(text[p])) ++p;
        if (p < text.size() && text[p] == '"' && p > from) found.push_back(text.substr(from, p - from));
    }
    return found;
}

// The quoted names of every braced list `pattern` ends at ("{" begins it).
std::vector<std::string> listed_names(const std::string& text, const std::regex& pattern) {
    static const std::regex quoted("\"(\\w+)\"");
    std::vector<std::string> found;
    for (const std::string& list : matches(text, pattern))
        for (const std::string& name : matches(list, quoted)) found.push_back(name);
    return found;
}

std::set<std::string> names_of(ValueSource source) {
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    std::set<std::string> names;
    for (size_t i = 0; i < count; ++i)
        if (all[i].source == source) names.insert(all[i].name);
    return names;
}

// The keys and the tables of a file's entries: each part of a section
// ("widescreen.cull.keep") is a key of the table above it.
std::set<std::string> keys_and_tables_of(ValueSource source) {
    std::set<std::string> names = names_of(source);
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    for (size_t i = 0; i < count; ++i) {
        if (all[i].source != source) continue;
        const std::string section = all[i].section;
        for (size_t from = 0; from < section.size();) {
            const size_t dot = std::min(section.find('.', from), section.size());
            names.insert(section.substr(from, dot - from));
            from = dot + 1;
        }
    }
    return names;
}

// Every variable the sources name, by any of the ways the program reads one:
// a quoted PSX_ or VANDREL_ name anywhere (tables of names, checks), and the
// name a getenv or psx_env_ call is given, whatever it is.
TEST(ValueInventoryScans, EveryVariableTheSourcesReadIsInTheInventory) {
    const std::set<std::string> known = names_of(VALUE_SRC_ENVIRONMENT);
    // The markers a recompiler child prints are no variables; the env-file
    // reader's keys stand under their own source.
    const std::set<std::string> not_variables = {"PSX_", "PSX_SHARD_", "PSX_SHARD_RESULT"};
    const std::regex name_in_call("\"([A-Z_][A-Z0-9_]*)\"");
    std::set<std::string> read;
    const int files = for_each_source(k_program_dirs, [&](const fs::path& file, const std::string& body) {
        std::vector<std::string> names = quoted_after(body, "\"PSX_", false);
        for (const std::string& name : quoted_after(body, "\"VANDREL_", false)) names.push_back(name);
        // The arguments of each call, up to its closing parenthesis: the names
        // quoted in them.
        for (const char* reader : {"getenv(", "psx_env_"})
            for (size_t at = body.find(reader); at != std::string::npos; at = body.find(reader, at + 1)) {
                size_t open = body.find('(', at), end = open;
                for (int depth = 0; end < body.size(); ++end) {
                    depth += body[end] == '(' ? 1 : body[end] == ')' ? -1 : 0;
                    if (depth == 0 || body[end] == ';') break;
                }
                if (open == std::string::npos) continue;
                for (const std::string& name : matches(body.substr(open, end - open), name_in_call))
                    names.push_back(name);
            }
        for (const std::string& name : names) {
            if (not_variables.count(name)) continue;
            read.insert(name);
            EXPECT_TRUE(known.count(name)) << name << " (" << file.string() << ") is not in the inventory";
        }
    });
    EXPECT_GT(files, 100);
    // The scan sees the readers it is meant to see.
    for (const char* name : {"PSX_HEADLESS", "VANDREL_AUDIO_LEGACY", "VANDREL_XDELTA3", "VANDREL_TEST_SCRIPT",
                             "VANDREL_AUDIO_TAPS", "PATH", "DISPLAY", "APPIMAGE"})
        EXPECT_TRUE(read.count(name)) << name;
}

// How a file reader asks for its keys: the lookup calls of the TOML readers
// ("find(table, \"key\")", "required<int64_t>(t, \"min\")"), the tables of keys
// they walk ({"key", &member}), the lists of the keys they know, and the
// compares of the line readers.
const std::regex k_lookup(
    "\\b(?:find|required|read|read_hex|read_hex_list|read_low32|read_ranged|read_word|read_array|read_table|given|"
    "read_required|read_texts|read_bounded|read_language|lenient_int|entries|three|option_integer|find_string|"
    "read_number|table_of|find_or|lenient|strict|key|mode_of|note_again|option_bound)\\s*(?:<[^<>()]*(?:<[^<>]*>)?[^<>()]*>)?\\s*"
    "\\(\\s*[^,()\"]*,\\s*\"(\\w+)\"");
const std::regex k_lookup_alone("\\b(?:mode_of|contains|find)\\(\\s*\"(\\w+)\"");
const std::regex k_key_table("\\{\"(\\w+)\",\\s*(?:&|cfg\\.|\"\\w)");
const std::regex k_key_list(
    "(?:note_unknown_keys\\([^{;]*|check_closed\\([^{;]*|keys?\\w*\\[\\w*\\]\\s*=\\s*|const char\\* key : )\\{([^{}]*)\\}");

struct Reader {
    ValueSource source;
    std::vector<const char*> files;
    std::vector<std::regex> patterns;  // each one's first group is a key
    std::vector<std::regex> lists;     // each one's first group is a list of quoted keys
    std::vector<const char*> sample;   // keys the scan must see
};

std::vector<Reader> readers() {
    const std::vector<std::regex> toml = {k_lookup, k_lookup_alone, k_key_table};
    return {
        {VALUE_SRC_GAME_TOML,
         {"config/config_loader.cpp", "config/config_loader_runtime.cpp", "config/config_loader_tables.cpp",
          "config/config_loader_widescreen.cpp"},
         toml,
         {k_key_list},
         {"supersampling", "cosine_threshold", "bias_sites", "arm_lba", "object_reg", "p1_mode", "func", "count_site",
          "players"}},
        {VALUE_SRC_GAME_OPTIONS_TOML, {"config/game_options_reader.cpp"}, toml, {k_key_list}, {"addr", "max"}},
        {VALUE_SRC_MOD_STATE_TOML, {"mods/mod_state_file.cpp"}, toml, {k_key_list}, {"package_id", "resources"}},
        {VALUE_SRC_MOD_MANIFEST,
         {"mods/mod_manifest.cpp", "mods/mod_manifest_features.cpp", "mods/mod_manifest_constraints.cpp",
          "mods/mod_manifest_patches.cpp", "mods/mod_manifest_effects.cpp"},
         toml,
         {k_key_list},
         {"default_enabled", "omit_when_default", "when_feature", "output_sha256", "format_version"}},
        {VALUE_SRC_TRANSLATION_TABLE,
         {"xlate/text_xlate_tables.cpp"},
         {k_lookup, std::regex("\\.find\\(\"(\\w+)\"\\)")},
         {k_key_list},
         {"ram_addr", "term", "width", "en_hex"}},
        {VALUE_SRC_INPUT_INI,
         {"host/input/input_config.cpp", "host/input/controller_map.cpp"},
         {std::regex("\\bkey == \"(\\w+)\""), std::regex("\\{\"(\\w+)\", 0x?[0-9A-F]*, 0x?[0-9A-F]*, \"")},
         {},
         {"enabled", "deadzone", "ls_up"}},
        {VALUE_SRC_KEYBINDS_INI, {"host/input/keybinds.cpp"}, {std::regex("\\{\"(\\w+)\", \"")}, {}, {"triangle"}},
        {VALUE_SRC_CONFIG_INI,
         {"host/input/host_keymap.cpp"},
         {},
         {std::regex("k_action_names\\[\\w+\\] = \\{([^{}]*)\\}")},
         {"Turbo"}},
        {VALUE_SRC_GAME_OPTIONS_FILE,
         {"config/game_options.cpp"},
         {std::regex("strcmp\\(line, \"(\\w+)\"\\)"), std::regex("\\bkey == \"(\\w+)\"")},
         {},
         {"format_version"}},
        {VALUE_SRC_ENV_FILE, {"app/overlay_setup.cpp"}, {std::regex("\\bkey == \"(\\w+)\"")}, {}, {"PSX_OVERLAY_CAPTURES"}},
        {VALUE_SRC_CUE_SHEET,
         {"disc/cue_sheet.cpp"},
         {std::regex("\\bcommand == \"(\\w+)\"")},
         {std::regex("k_commands\\[\\] = \\{([^{}]*)\\}")},
         {"TRACK", "PREGAP"}},
    };
}

// Every key a file reader asks for is a key of the inventory's source of that
// file; settings.toml's reader lists its keys itself.
TEST(ValueInventoryScans, EveryKeyTheFileReadersAskForIsInTheInventory) {
    for (const Reader& r : readers()) {
        std::set<std::string> known = keys_and_tables_of(r.source);
        // [program] is read as [game] is, where a file has no [game].
        if (r.source == VALUE_SRC_GAME_TOML) known.insert("program");
        std::set<std::string> asked;
        for (const char* file : r.files) {
            const std::string body = read_file((k_root / file).string());
            ASSERT_FALSE(body.empty()) << file;
            std::vector<std::string> keys;
            for (const std::regex& p : r.patterns)
                for (const std::string& k : matches(body, p)) keys.push_back(k);
            for (const std::regex& p : r.lists)
                for (const std::string& k : listed_names(body, p)) keys.push_back(k);
            for (const std::string& k : keys) {
                asked.insert(k);
                EXPECT_TRUE(known.count(k)) << "\"" << k << "\" (" << file << ") is asked for but is no key of "
                                            << value_source_name(r.source) << " in the inventory";
            }
        }
        for (const char* k : r.sample)
            EXPECT_TRUE(asked.count(k)) << value_source_name(r.source) << ": the scan does not see " << k;
    }
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    std::set<std::string> settings;
    for (size_t i = 0; i < count; ++i)
        if (all[i].source == VALUE_SRC_SETTINGS_TOML) settings.insert(std::string(all[i].section) + "." + all[i].name);
    const std::vector<std::string> names = VandrelV4::user_settings_key_names();
    EXPECT_GT(names.size(), 50u);
    for (const std::string& name : names) EXPECT_TRUE(settings.count(name)) << name << " of settings.toml";
}

// Every argument a debug command reads is in the inventory: each key the diag
// sources hand to a getter together with the request ("req, \"len\"", a lo/hi
// pair "req, \"pc_lo\", \"pc_hi\"", or an array of keys read in a loop) names
// an argument of at least one command; one a command's own function reads
// names an argument of that command.
TEST(ValueInventoryScans, EveryArgumentTheDebugCommandsReadIsInTheInventory) {
    std::set<std::string> known, commands;
    std::set<std::pair<std::string, std::string>> pairs;
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    for (size_t i = 0; i < count; ++i)
        if (all[i].source == VALUE_SRC_DEBUG_ARGUMENT) {
            known.insert(all[i].name);
            commands.insert(all[i].section);
            pairs.emplace(all[i].section, all[i].name);
        }
    const std::regex pair("\\b(?:req|request)\\s*,\\s*\"(\\w+_lo)\"\\s*,\\s*\"(\\w+_hi)\"");
    const std::regex array_use("\\b(?:req|request)\\s*,\\s*(\\w+)\\[");
    const std::regex table_row("\\{\"(\\w+)\",\\s*(cmd_\\w+)\\}");
    const std::regex definition("\\bvoid (cmd_\\w+)\\(int id, const char\\* req\\)\\s*\\{");
    std::set<std::string> read;
    std::map<std::string, std::set<std::string>> command_of;  // function -> the commands it answers
    std::map<std::string, std::string> bodies;                 // function -> its body
    const int files = for_each_source({"diag"}, [&](const fs::path& file, const std::string& body) {
        auto note = [&](const std::string& name) {
            // "cmd" names the command itself; a command's own name handed to a
            // helper for its reply is no argument.
            if (name == "cmd" || commands.count(name)) return;
            read.insert(name);
            EXPECT_TRUE(known.count(name)) << "\"" << name << "\" (" << file.filename().string()
                                           << ") is read but is no debug argument of the inventory";
        };
        for (const char* head : {"req", "request"})
            for (const std::string& k : quoted_after(body, head, true)) note(k);
        // The patterns run only where their text can stand: over every file they cost seconds.
        if (body.find("_hi\"") != std::string::npos)
            for (auto it = std::sregex_iterator(body.begin(), body.end(), pair); it != std::sregex_iterator(); ++it)
                note((*it)[1]), note((*it)[2]);
        for (const std::string& array :
             body.find("[i]") == std::string::npos ? std::vector<std::string>() : matches(body, array_use)) {
            const std::regex list("\\b" + array + "\\[\\d*\\]\\s*=\\s*\\{([^}]*)\\}");
            std::smatch keys;
            ASSERT_TRUE(std::regex_search(body, keys, list)) << array << " in " << file.string();
            const std::string items = keys[1];
            for (const std::string& k : matches(items, std::regex("\"(\\w+)\""))) note(k);
        }
        for (auto it = std::sregex_iterator(body.begin(), body.end(), table_row); it != std::sregex_iterator(); ++it)
            command_of[(*it)[2]].insert((*it)[1]);
        for (auto it = std::sregex_iterator(body.begin(), body.end(), definition); it != std::sregex_iterator();
             ++it) {
            // The body: up to the brace that closes the one the match ends at.
            size_t at = static_cast<size_t>(it->position(0) + it->length(0)), depth = 1;
            const size_t from = at;
            for (; at < body.size() && depth > 0; ++at) depth += body[at] == '{' ? 1 : body[at] == '}' ? -1 : 0;
            bodies[(*it)[1]] = body.substr(from, at - from);
        }
    });
    EXPECT_GT(files, 50);
    // The scan sees the readers it is meant to see (a request read under
    // another name would pass it by).
    for (const char* name : {"len", "addr", "target_lo", "pc_hi", "lx", "ry", "seq_lo", "path", "pcs"})
        EXPECT_TRUE(read.count(name)) << name;
    int checked = 0;
    for (const auto& [function, body] : bodies) {
        const auto it = command_of.find(function);
        if (it == command_of.end()) continue;
        for (const std::string& key : quoted_after(body, "req", true)) {
            if (key == "cmd" || commands.count(key)) continue;
            for (const std::string& command : it->second) {
                ++checked;
                EXPECT_TRUE(pairs.count({command, key}))
                    << "the command \"" << command << "\" (" << function << ") reads \"" << key
                    << "\", which the inventory does not give it";
            }
        }
    }
    EXPECT_GT(checked, 200);
}

// The reader each entry names is a function of the sources (a name of two
// words names two; a note in parentheses is no name).
// Every option the runner beside the program compares an argument with.
TEST(ValueInventoryScans, EveryOptionOfTheRunnerIsInTheInventory) {
    const std::set<std::string> known = names_of(VALUE_SRC_GUESTRUN_COMMAND_LINE);
    const std::regex compared("strcmp\\(\\w+, \"(--[\\w-]+)\"\\)");
    std::set<std::string> read;
    for_each_source({"tools/guestrun"}, [&](const fs::path&, const std::string& body) {
        for (const std::string& name : matches(body, compared)) read.insert(name);
    });
    EXPECT_GE(read.size(), 10u);
    for (const std::string& name : read) EXPECT_TRUE(known.count(name)) << name << " is not in the inventory";
}

TEST(ValueInventoryScans, EveryReaderTheInventoryNamesIsAFunctionOfTheSources) {
    // Every name a "(" follows (after blanks and template arguments): the
    // functions defined and called, the runner's among them.
    std::set<std::string> functions;
    const auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    const auto collect = [&](const fs::path&, const std::string& body) {
        for (size_t i = 0; i < body.size();) {
            if (!ident(body[i]) || (i > 0 && ident(body[i - 1]))) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < body.size() && ident(body[end])) ++end;
            size_t next = end;
            while (next < body.size() && body[next] == ' ') ++next;
            if (next < body.size() && body[next] == '<') next = body.find_first_of(">;{}", next) + 1;
            while (next < body.size() && body[next] == ' ') ++next;
            if (next < body.size() && body[next] == '(') functions.insert(body.substr(i, end - i));
            i = end;
        }
    };
    for_each_source(k_program_dirs, collect);
    for_each_source({"tools/guestrun"}, collect);
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    const std::regex word("[A-Za-z_][\\w:]*");
    for (size_t i = 0; i < count; ++i) {
        const ValueEntry& e = all[i];
        ASSERT_TRUE(e.reader && *e.reader) << e.name;
        std::string reader = e.reader;
        reader = reader.substr(0, reader.find('('));
        for (std::string name : matches(reader, word, 0)) {
            if (const size_t colons = name.rfind("::"); colons != std::string::npos) name = name.substr(colons + 2);
            EXPECT_TRUE(functions.count(name)) << value_source_name(e.source) << " " << e.section << " " << e.name
                                               << ": its reader " << name << " is no function of the sources";
        }
    }
}

}  // namespace

namespace {

// The name of the value an entry sets, for comparing its rule across sources:
// its own name where it names one value with another source's entry, else "".
std::string value_of(const ValueEntry& e) {
    if (e.value) return e.value;
    if (e.source == VALUE_SRC_GAME_TOML || e.source == VALUE_SRC_SETTINGS_TOML)
        return std::string(e.section) + "." + e.name;
    if (e.source == VALUE_SRC_COMMAND_LINE) return e.name;
    return "";
}

std::string entry_where(const ValueEntry& e) {
    return std::string(value_source_name(e.source)) + " " + (*e.section ? std::string(e.section) + " " : "") + e.name;
}

}  // namespace

// One value has one rule whatever its source: the entries that set one value
// (game.toml and settings.toml keys of one name, and the variables and options
// the inventory names as the same value) have one range, and a list one bound;
// a value past its range is clamped in each of them or refused in each.
TEST(ValueInventoryScans, OneValueHasOneRangeInEverySource) {
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    std::map<std::string, std::vector<const ValueEntry*>> values;
    for (size_t i = 0; i < count; ++i)
        if (const std::string v = value_of(all[i]); !v.empty()) values[v].push_back(&all[i]);
    size_t shared = 0;
    for (const auto& [name, entries] : values) {
        if (entries.size() < 2) continue;
        ++shared;
        const ValueEntry& first = *entries.front();
        for (const ValueEntry* e : entries) {
            if (e->kind != first.kind) continue;  // a word in one file, a number in another
            const bool ranged = e->kind == VALUE_KIND_COUNT || e->kind == VALUE_KIND_DECIMAL ||
                                e->kind == VALUE_KIND_LIST || e->kind == VALUE_KIND_TEXT ||
                                e->kind == VALUE_KIND_HEX_ADDRESS;
            if (!ranged) continue;
            EXPECT_TRUE(e->lo == first.lo && e->hi == first.hi)
                << name << ": " << entry_where(first) << " takes " << first.lo << " to " << first.hi << ", "
                << entry_where(*e) << " " << e->lo << " to " << e->hi;
            // A value outside the range is clamped with a line in every source, or refused in every one.
            if (e->kind == VALUE_KIND_COUNT || e->kind == VALUE_KIND_DECIMAL) {
                EXPECT_EQ(e->clamp, first.clamp) << name << ": " << entry_where(first)
                                                 << (first.clamp ? " clamps" : " refuses") << " a value out of range, "
                                                 << entry_where(*e) << (e->clamp ? " clamps it" : " refuses it");
            }
        }
    }
    // game.toml and settings.toml share [video] and [controller]; the
    // environment and the command line share netplay's values.
    EXPECT_GT(shared, 20u);
}
