/*
 * Checks texts against inventory entries and words the rules those entries state.
 * value_entry_check picks a reader by the entry's kind, unless the entry brings its own parse
 * function, and keeps only the verdict and the messages, not the value read.
 * value_check_environment runs it over the environment in two passes: first the names, then the
 * values. Refused variables are removed only after both passes, so nothing may cache a PSX_
 * variable before this has run.
 */
#include "app/value_check.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <unistd.h>  // environ

#include "platform/psx_env.h"
#include "platform/value_text.h"

namespace fs = std::filesystem;

namespace {

// Walks a list separated by bars without copying it. With "on|off" and the text "off", "on" fails
// on length, the pointer moves three characters on, and "off" matches. Comparing lengths first
// keeps a mere prefix from matching; a null list matches nothing.
bool is_one_of(const char* words, const char* text, size_t len) {
    for (const char* p = words; p && *p;) {
        const char* bar = std::strchr(p, '|');
        const size_t n = bar ? static_cast<size_t>(bar - p) : std::strlen(p);
        if (n == len && std::strncmp(p, text, n) == 0) return true;
        p += n + (bar ? 1 : 0);
    }
    return false;
}

// Turns "on|off" into "on, off" for messages; a null list gives an empty text.
std::string words_said(const char* words) {
    std::string said;
    for (const char* p = words; p && *p; ++p) said += *p == '|' ? std::string(", ") : std::string(1, *p);
    return said;
}

// A list of no reader of its own: the one list grammar, items of the entry's
// item kind or its words.
bool check_list(const ValueEntry& e, const char* text, const char* where, std::string* why) {
    // Only the hexadecimal item kind changes how numbers are read; every other item kind uses the
    // whole-number form.
    const PsxNumberForm form = e.item == VALUE_KIND_HEX_ADDRESS ? PSX_NUMBER_HEX : PSX_NUMBER_WHOLE;
    const ValueListRule rule = {form, 0xFFFFFFFFu,
                                form == PSX_NUMBER_HEX ? "a hexadecimal number of at most 32 bits"
                                                       : "a number of at most 32 bits",
                                e.words, false, e.lo, e.hi, false};
    // The items are discarded, as only the verdict counts here. The reader does not get `where`,
    // so a refusal is prefixed with it below.
    std::vector<ValueListItem> items;
    if (value_list_read(text, rule, &items, why)) return true;
    *why = std::string(where) + ": " + *why;
    return false;
}

// The status call reports through the error code instead of throwing. A path whose status cannot
// be read counts as not existing, which refuses it as an input file or folder but not by itself as
// an output.
bool check_path(const ValueEntry& e, const char* text, const char* where, std::string* why) {
    std::error_code ec;
    const fs::path path(text);
    const fs::file_status st = fs::status(path, ec);
    const char* fault = nullptr;
    switch (e.path_use) {
    case VALUE_PATH_ANY: break;
    case VALUE_PATH_FILE:
        if (!fs::exists(st)) fault = "names nothing that exists";
        else if (fs::is_directory(st)) fault = "is a folder, not a file";
        else if (!fs::is_regular_file(st)) fault = "is not a regular file";
        break;
    case VALUE_PATH_FOLDER:
        if (!fs::is_directory(st)) fault = fs::exists(st) ? "is not a folder" : "names no folder that exists";
        break;
    case VALUE_PATH_OUTPUT: {
        const fs::path parent = path.parent_path();
        // The output file need not exist yet. A bare name such as "out.txt" has an empty parent,
        // meaning the current folder, so the folder check is skipped for it.
        if (fs::is_directory(st)) fault = "is a folder, not a file to write";
        else if (!parent.empty() && !fs::is_directory(parent, ec)) fault = "lies in no folder that exists";
        break;
    }
    }
    if (!fault) return true;
    *why = std::string(where) + ": " + value_quote(text) + " " + fault;
    return false;
}

}  // namespace

// Builds the phrase by kind, then appends the entry's own rule after a semicolon. That rule also
// replaces the standard sentence about clamping for counts and decimals.
std::string value_entry_rule(const ValueEntry& e, bool empty_refused) {
    const bool toml = e.toml != VALUE_TOML_NONE;
    const char* const not_empty = empty_refused ? " that is not empty" : "";
    std::string r;
    switch (e.kind) {
    case VALUE_KIND_COUNT:
        r = value_whole_rule(e.lo, e.hi);
        // Words come before the range: "auto|max" with bounds 1 and 4 reads "auto, max or a whole
        // number from 1 to 4".
        if (e.words) r = words_said(e.words) + " or " + r;
        if (e.clamp && !e.rule) r += "; one outside is taken as the nearer bound";
        break;
    case VALUE_KIND_NUMBER32: r = "a number of at most 32 bits"; break;
    case VALUE_KIND_HEX_ADDRESS:
        r = "a hexadecimal number of at most 32 bits";
        if (e.lo != 0 || e.hi != k_value_u32_max) {
            char range[48];
            // Even two values of sixteen digits make only 42 characters, so the text and its
            // terminator fit the buffer.
            std::snprintf(range, sizeof range, " from %08llX to %08llX", static_cast<unsigned long long>(e.lo),
                          static_cast<unsigned long long>(e.hi));
            r += range;
        }
        break;
    case VALUE_KIND_WORD: r = "one of " + words_said(e.words); break;
    case VALUE_KIND_SWITCH: r = toml ? "true or false" : "a switch (1 for on, 0 for off)"; break;
    case VALUE_KIND_DECIMAL:
        // The smallest 64-bit value marks a missing lower bound, so only the upper one is worded.
        r = e.lo == INT64_MIN ? "a decimal number up to " + std::to_string(e.hi)
                              : value_decimal_rule(static_cast<double>(e.lo), static_cast<double>(e.hi));
        if (e.clamp && !e.rule) r += "; one outside is taken as the nearer bound";
        break;
    case VALUE_KIND_PATH: r = std::string("a path") + not_empty; break;
    case VALUE_KIND_TEXT:
        r = std::string("a text") + not_empty;
        if (e.hi > 0) r += " of at most " + std::to_string(e.hi) + " characters";
        break;
    case VALUE_KIND_KEY_NAME: r = "a key name"; break;
    case VALUE_KIND_BUTTON_NAME: r = "a button name"; break;
    case VALUE_KIND_LIST:
        r = "a list of " + std::to_string(e.lo) + " to " + std::to_string(e.hi) + " items";
        break;
    case VALUE_KIND_COUNT_OF_KINDS: break;
    }
    if (e.rule) r += std::string("; ") + e.rule;
    return r;
}

// On refusal *why is filled; *note is written only for a clamped value, and may be null when the
// caller does not want it. The entry's own parse function takes precedence over its kind and
// returns a bare reason, so `where` is added here, whereas the value readers receive it as an
// argument.
bool value_entry_check(const ValueEntry& e, const char* text, const char* where, std::string* why, std::string* note) {
    if (e.parse) {
        std::string reason;
        if (e.parse(text, &reason)) return true;
        *why = std::string(where) + ": " + reason;
        return false;
    }
    switch (e.kind) {
    case VALUE_KIND_NUMBER32: {
        uint32_t v = 0;
        return value_number32(text, where, PSX_NUMBER_WHOLE, &v, why);
    }
    case VALUE_KIND_HEX_ADDRESS: {
        uint32_t v = 0;
        return value_number32(text, where, PSX_NUMBER_HEX, &v, why);
    }
    case VALUE_KIND_COUNT: {
        // Words are tried before the number reader, which would otherwise refuse a text such as
        // "auto".
        if (e.words && is_one_of(e.words, text, std::strlen(text))) return true;
        int64_t v = 0;
        if (e.clamp) {
            bool clamped = false;
            if (!value_count_clamped(text, where, e.lo, e.hi, &v, &clamped, why)) return false;
            // With bounds 1 and 4, "9" is still accepted, and the note tells that 4 is taken.
            if (clamped && note) *note = value_clamp_note(where, text, e.lo, e.hi, v);
            return true;
        }
        if (value_count(text, where, e.lo, e.hi, &v, why)) return true;
        // The reader's message knows only the number range, so the allowed words are added to it.
        if (e.words) *why += " or " + words_said(e.words);
        return false;
    }
    case VALUE_KIND_WORD: {
        int i = 0;
        return value_word(text, where, e.words ? e.words : "", &i, why);
    }
    case VALUE_KIND_SWITCH: {
        bool on = false, given = false;
        return value_switch(text, where, &on, &given, why);
    }
    case VALUE_KIND_DECIMAL: {
        double d = 0;
        const double lo = static_cast<double>(e.lo), hi = static_cast<double>(e.hi);
        if (!e.clamp) return value_decimal(text, where, lo, hi, &d, why);
        bool clamped = false;
        if (!value_decimal_clamped(text, where, lo, hi, &d, &clamped, why)) return false;
        // A clamped value equals one of the bounds, which are whole numbers, so the cast drops no
        // fraction.
        if (clamped && note) *note = value_clamp_note(where, text, e.lo, e.hi, static_cast<int64_t>(d));
        return true;
    }
    case VALUE_KIND_PATH: return check_path(e, text, where, why);
    case VALUE_KIND_LIST: return check_list(e, text, where, why);
    case VALUE_KIND_TEXT:
        // An upper bound of zero means no length limit, as in the worded rule.
        if (e.hi > 0 && static_cast<int64_t>(std::strlen(text)) > e.hi) {
            *why = std::string(where) + ": " + value_quote(text) + " is longer than " + std::to_string(e.hi) +
                   " characters";
            return false;
        }
        return true;
    // Key and button names pass unexamined here; only a parse function in the entry can refuse
    // them.
    case VALUE_KIND_KEY_NAME:
    case VALUE_KIND_BUTTON_NAME:
    case VALUE_KIND_COUNT_OF_KINDS: break;
    }
    return true;
}

int value_check_environment() {
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    int said = 0;
    // Names first: a refused variable leaves the environment below.
    for (char** env = environ; env && *env; ++env) {
        const char* entry = *env;
        // Other programs' variables are left alone; only this prefix is held against the
        // inventory.
        if (std::strncmp(entry, "PSX_", 4) != 0) continue;
        const char* eq = std::strchr(entry, '=');
        // An environment entry without an equals sign is taken whole as the name.
        const std::string name = eq ? std::string(entry, eq) : std::string(entry);
        bool known = false;
        for (size_t i = 0; i < count && !known; ++i)
            known = all[i].source == VALUE_SRC_ENVIRONMENT && name == all[i].name;
        if (!known) {
            // Quoted, as every value in a line is: a name of any length gives a short line.
            std::fprintf(stderr, "vandrel: %s is set, but the program reads no variable of that name (check the spelling)\n",
                         value_quote(name.c_str()).c_str());
            ++said;
        }
    }
    // Collected instead of refused at once, so each entry in the loop sees the environment as it
    // was given. The pointers refer to names in the inventory, not to environment text.
    std::vector<const char*> refused;
    for (size_t i = 0; i < count; ++i) {
        const ValueEntry& e = all[i];
        if (e.source != VALUE_SRC_ENVIRONMENT) continue;
        const char* v = psx_env_get(e.name);
        if (!v || !*v) continue;  // an empty value is no value given
        std::string why, note;
        if (value_entry_check(e, v, e.name, &why, &note)) {
            // A clamped value counts as a line said, yet the variable stays set, so its reader has
            // to clamp it again.
            if (!note.empty()) std::fprintf(stderr, "vandrel: %s\n", note.c_str()), ++said;
            continue;
        }
        std::fprintf(stderr, "vandrel: %s; not taken (the variable counts as unset)\n", why.c_str());
        refused.push_back(e.name);
        ++said;
    }
    for (const char* name : refused) psx_env_refuse(name);
    return said;
}
