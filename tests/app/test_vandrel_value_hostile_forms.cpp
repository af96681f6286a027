// A table of hostile forms (" 7", "7 ", "+7", "-0", "0x", 2^32, 2^64, "1e3", a
// full-width digit, 300 characters, empty, a NUL and a newline inside) given
// to every entry of the value inventory, through the program, where its source
// gives it: each is refused with its key, or taken, as the entry's kind and
// range say. One run takes every entry of a source at once wherever its reader
// names every mistake, so that the table costs a few runs for each form.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/value_inventory.h"
#include "diag/debug_file_out.h"
#include "diag/debug_reply.h"
#include "platform/value_text.h"
#include "mods/mod_plan_id.h"
#include "tests/app/demo_debug_run.h"
#include "tests/app/demo_game_folder.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"

namespace {

struct Form {
    const char* name;
    std::string text;
};

const std::vector<Form>& hostile_forms() {
    static const std::vector<Form> k_forms = {
        {"a blank before", " 7"},
        {"a blank after", "7 "},
        {"a plus sign", "+7"},
        {"minus zero", "-0"},
        {"0x and no digit", "0x"},
        {"2^32", "4294967296"},
        {"2^64", "18446744073709551616"},
        {"an exponent", "1e3"},
        {"a full-width digit", "\xEF\xBC\x97"},
        {"300 characters", std::string(300, '7')},
        {"empty", ""},
        {"a NUL inside", std::string("7\0" "7", 3)},
        {"a newline inside", "7\n7"},
    };
    return k_forms;
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }
bool has_newline(const std::string& s) { return s.find('\n') != std::string::npos; }

enum class Outcome { taken, refused, either };

const char* outcome_name(Outcome o) {
    return o == Outcome::taken ? "taken" : o == Outcome::refused ? "refused" : "either";
}

// --- The grammar of each kind, as the inventory states it -------------------

bool is_dec(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
bool is_hex(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The value of a whole number as counts read it: decimal, or hexadecimal after
// "0x", of any length (one beyond 64 bits lies outside every range: *huge);
// a '-' only where the range has room below 0, and never before a zero.
bool count_value(const std::string& text, int64_t lo, int64_t* out, bool* huge = nullptr) {
    std::string t = text;
    const bool negative = !t.empty() && t[0] == '-';
    if (negative) {
        if (lo >= 0) return false;
        t.erase(0, 1);
    }
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const std::string digits = hex ? t.substr(2) : t;
    if (hex ? !is_hex(digits) : !is_dec(digits)) return false;
    unsigned __int128 v = 0;
    bool over = false;
    for (char c : digits) {
        v = v * (hex ? 16 : 10) + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                                   : std::tolower(c) - 'a' + 10);
        if (v > (static_cast<unsigned __int128>(1) << 62)) over = true, v = static_cast<unsigned __int128>(1) << 62;
    }
    if (negative && v == 0) return false;
    if (huge) *huge = over;
    *out = over ? (negative ? INT64_MIN : INT64_MAX) : negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// The items of a list as the one list grammar reads it: separated by any run
// of commas, semicolons, colons and blanks.
std::vector<std::string> list_items(const std::string& t) {
    std::vector<std::string> items;
    std::string item;
    for (char c : t) {
        if (c == ',' || c == ';' || c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty()) items.push_back(item);
    return items;
}

bool in_words(const char* words, const std::string& text) {
    if (!words) return false;
    for (const char* p = words;;) {
        const char* bar = std::strchr(p, '|');
        const std::string w = bar ? std::string(p, bar) : std::string(p);
        if (w == text) return true;
        if (!bar) return false;
        p = bar + 1;
    }
}

// C notation of at most 32 bits, no sign: 0x hexadecimal, a leading 0 octal,
// else decimal.
bool number32_value(const std::string& t, int64_t* out) {
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        if (!is_hex(t.substr(2)) || t.size() - 2 > 8) return false;
        *out = static_cast<int64_t>(std::stoull(t.substr(2), nullptr, 16));
        return true;
    }
    if (!is_dec(t) || t.size() > 11) return false;
    const unsigned long long v = std::stoull(t, nullptr, t.size() > 1 && t[0] == '0' ? 8 : 10);
    if (v > 0xFFFFFFFFull) return false;
    *out = static_cast<int64_t>(v);
    return true;
}

// Hexadecimal digits of at most 32 bits, "0x" optional.
bool hex_value(const std::string& text, int64_t* out) {
    std::string t = text;
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    if (!is_hex(t)) return false;
    size_t first = t.find_first_not_of('0');
    if (first != std::string::npos && t.size() - first > 8) return false;
    *out = first == std::string::npos ? 0 : static_cast<int64_t>(std::stoull(t, nullptr, 16));
    return true;
}

// A decimal fraction ("0.5", "1", ".25"): no blank or exponent, and a '-'
// only where the range has room below 0.
bool decimal_value(const std::string& text, int64_t lo, double* out) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative && lo >= 0) return false;
    const std::string t = negative ? text.substr(1) : text;
    const size_t dot = t.find('.');
    const std::string whole = t.substr(0, dot), part = dot == std::string::npos ? "" : t.substr(dot + 1);
    if ((whole.empty() && part.empty()) || (!whole.empty() && !is_dec(whole)) || (!part.empty() && !is_dec(part)) ||
        (dot != std::string::npos && part.empty()))
        return false;
    *out = negative ? -std::stod(t) : std::stod(t);
    return true;
}

// What the entry's rule makes of a value of its kind outside what it takes
// plainly: a clamp takes it, a rule of the feature's may refuse it.
Outcome in_kind(const ValueEntry& e, bool in_range) {
    if (!in_range) return e.clamp ? Outcome::taken : Outcome::refused;
    return e.rule ? Outcome::either : Outcome::taken;
}

// A text given to an entry whose value is text (the environment, the command
// line, the line files, the debug server's text values).
Outcome text_outcome(const ValueEntry& e, const std::string& t, ValueKind kind) {
    int64_t v = 0;
    bool huge = false;
    double d = 0;
    switch (kind) {
    case VALUE_KIND_COUNT:
        if (in_words(e.words, t)) return in_kind(e, true);
        // A clamp takes a whole number of no sign however large.
        if (!count_value(t, e.clamp ? 0 : e.lo, &v, &huge)) return Outcome::refused;
        return in_kind(e, !huge && v >= e.lo && v <= e.hi);
    case VALUE_KIND_NUMBER32:
        if (!number32_value(t, &v)) return Outcome::refused;
        return in_kind(e, true);
    case VALUE_KIND_HEX_ADDRESS:
        if (!hex_value(t, &v)) return Outcome::refused;
        return in_kind(e, v >= e.lo && v <= e.hi);
    case VALUE_KIND_WORD: return in_words(e.words, t) || e.clamp ? in_kind(e, true) : Outcome::refused;
    case VALUE_KIND_SWITCH: return t == "1" || t == "0" ? in_kind(e, true) : Outcome::refused;
    case VALUE_KIND_DECIMAL:
        if (!decimal_value(t, e.lo, &d)) return Outcome::refused;
        return in_kind(e, d >= static_cast<double>(e.lo) && d <= static_cast<double>(e.hi));
    case VALUE_KIND_PATH:
        if (e.path_use == VALUE_PATH_FILE || e.path_use == VALUE_PATH_FOLDER) return Outcome::refused;  // names nothing
        if (has_nul(t)) return Outcome::refused;
        // A name longer than a folder entry can hold cannot be made.
        return t.size() > 255 ? Outcome::either : in_kind(e, true);
    case VALUE_KIND_TEXT:
        if (e.hi > 0 && static_cast<int64_t>(t.size()) > e.hi) return Outcome::refused;
        return has_nul(t) ? Outcome::refused : in_kind(e, true);
    case VALUE_KIND_KEY_NAME:
        if (t == "7" || t.empty()) return in_kind(e, true);
        // Where a rule says so, one character names the key that types it.
        return e.rule && t.size() > 1 && t.size() <= 4 && static_cast<unsigned char>(t[0]) >= 0xC0 &&
                       !has_nul(t) && !has_newline(t)
                   ? Outcome::either
                   : Outcome::refused;
    case VALUE_KIND_BUTTON_NAME: return t.empty() ? Outcome::either : Outcome::refused;
    case VALUE_KIND_LIST: {
        if (has_nul(t)) return Outcome::refused;
        const std::vector<std::string> items = list_items(t);
        if (static_cast<int64_t>(items.size()) < e.lo || static_cast<int64_t>(items.size()) > e.hi)
            return Outcome::refused;
        // Each item of its kind; a list's own rules (its count of distinct
        // items, a start before its end) are its feature's.
        ValueEntry item = e;
        item.lo = 0, item.hi = e.item == VALUE_KIND_HEX_ADDRESS || e.item == VALUE_KIND_NUMBER32 ? UINT32_MAX : INT64_MAX;
        item.rule = nullptr;
        for (const std::string& i : items)
            if (!in_words(e.words, i) && text_outcome(item, i, e.item) == Outcome::refused) return Outcome::refused;
        return e.parse || e.rule ? Outcome::either : Outcome::taken;
    }
    case VALUE_KIND_COUNT_OF_KINDS: break;
    }
    return Outcome::either;
}

// --- TOML: the value a form becomes in a typed file -------------------------

enum class TomlType { integer, floating, string };

// A TOML integer literal: an optional sign, no leading zero, within 64 bits.
bool toml_integer(const std::string& t) {
    const std::string d = !t.empty() && (t[0] == '+' || t[0] == '-') ? t.substr(1) : t;
    if (!is_dec(d) || (d.size() > 1 && d[0] == '0')) return false;
    return d.size() < 19 || (d.size() == 19 && d <= "9223372036854775807");
}
bool toml_float(const std::string& t) {
    const size_t e = t.find_first_of("eE");
    if (e == std::string::npos) return false;
    return toml_integer(t.substr(0, e)) && toml_integer(t.substr(e + 1));
}

// The form as it stands after "key = ": a number where the key wants one and
// the form is a TOML number, else a basic string, escaped.
std::string toml_string(const std::string& t) {
    std::string out = "\"";
    for (char c : t) {
        if (c == '\0') out += "\\u0000";
        else if (c == '\n') out += "\\n";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out + "\"";
}
bool wants_number(ValueToml t) {
    return t == VALUE_TOML_INTEGER || t == VALUE_TOML_FLOAT || t == VALUE_TOML_INTEGER_OR_STRING;
}
TomlType toml_type_of(const std::string& t, ValueToml wanted) {
    if (wants_number(wanted) && toml_integer(t)) return TomlType::integer;
    if (wants_number(wanted) && toml_float(t)) return TomlType::floating;
    return TomlType::string;
}
std::string toml_literal(const std::string& t, ValueToml wanted) {
    return toml_type_of(t, wanted) == TomlType::string ? toml_string(t) : t;
}

// The TOML type of one value of the entry (an element, for a list).
ValueToml toml_item(const ValueEntry& e) {
    if (e.kind != VALUE_KIND_LIST) return e.toml;
    return e.item == VALUE_KIND_COUNT || e.item == VALUE_KIND_NUMBER32 ? VALUE_TOML_INTEGER : VALUE_TOML_STRING;
}

// The entry's value as it stands in its file.
std::string toml_value(const ValueEntry& e, const std::string& t) {
    const std::string one = toml_literal(t, toml_item(e));
    return e.kind == VALUE_KIND_LIST ? "[" + one + "]" : one;
}

int64_t toml_integer_value(const std::string& t) { return std::stoll(t[0] == '+' ? t.substr(1) : t); }

// What a typed reader makes of the form. `empty_text_refused`: the file's
// reader takes no empty text (settings.toml).
// Whether the form stands in the file as a value of the type the key's reader asks for.
bool toml_type_fits(const ValueEntry& e, const std::string& t) {
    const ValueToml wanted = toml_item(e);
    const TomlType type = toml_type_of(t, wanted);
    return wanted == VALUE_TOML_INTEGER                ? type == TomlType::integer
           : wanted == VALUE_TOML_FLOAT                ? type == TomlType::floating || type == TomlType::integer
           : wanted == VALUE_TOML_STRING               ? type == TomlType::string
           : wanted == VALUE_TOML_INTEGER_OR_STRING    ? type != TomlType::floating
                                                       : false;
}

Outcome toml_outcome(const ValueEntry& entry, const std::string& t, bool empty_text_refused = false) {
    // A list's [lo, hi] bounds its items; an item of it has its kind's range.
    ValueEntry e = entry;
    if (entry.kind == VALUE_KIND_LIST && entry.item == VALUE_KIND_HEX_ADDRESS) e.lo = 0, e.hi = UINT32_MAX;
    const ValueToml wanted = toml_item(e);
    const TomlType type = toml_type_of(t, wanted);
    const ValueKind kind = e.kind == VALUE_KIND_LIST ? e.item : e.kind;
    if (entry.kind == VALUE_KIND_LIST && (entry.lo > 1 || entry.hi < 1)) return Outcome::refused;  // one element
    if (!toml_type_fits(e, t)) return e.lenient ? Outcome::taken : Outcome::refused;
    if (e.kind == VALUE_KIND_LIST && kind == VALUE_KIND_COUNT)
        return e.rule ? Outcome::either : Outcome::taken;  // any whole number; the rule bounds it
    if (type == TomlType::integer) {
        const int64_t v = toml_integer_value(t);
        if (kind == VALUE_KIND_NUMBER32) return in_kind(e, v >= INT32_MIN && v <= int64_t{UINT32_MAX});
        if (kind == VALUE_KIND_HEX_ADDRESS) {
            const int64_t masked = e.toml == VALUE_TOML_INTEGER_OR_STRING ? (v & 0x1FFFFFFF) : v;
            return in_kind(e, v >= 0 && v <= int64_t{UINT32_MAX} && masked >= e.lo && masked <= e.hi);
        }
        // Numbers that are words of their key: those and no other.
        if (kind == VALUE_KIND_WORD) return in_kind(e, in_words(e.words, std::to_string(v)));
        return in_kind(e, (v >= e.lo && v <= e.hi) || in_words(e.words, std::to_string(v)));
    }
    if (type == TomlType::floating) {
        const double d = std::stod(t);
        return in_kind(e, d >= static_cast<double>(e.lo) && d <= static_cast<double>(e.hi));
    }
    // A text. A key its reader does not always read (a rule says when) may
    // pass any text by.
    const Outcome not_of_kind = e.rule ? Outcome::either : Outcome::refused;
    if (has_nul(t)) return not_of_kind;
    if (e.toml == VALUE_TOML_TABLE) return Outcome::refused;
    if (kind == VALUE_KIND_HEX_ADDRESS) {
        int64_t v = 0;
        if (!hex_value(t, &v)) return Outcome::refused;
        const int64_t masked = e.toml == VALUE_TOML_INTEGER_OR_STRING ? (v & 0x1FFFFFFF) : v;
        return in_kind(e, masked >= e.lo && masked <= e.hi);
    }
    if (kind == VALUE_KIND_WORD) return in_words(e.words, t) || e.clamp ? in_kind(e, true) : not_of_kind;
    if ((kind == VALUE_KIND_TEXT || kind == VALUE_KIND_PATH) && t.empty() && empty_text_refused)
        return Outcome::refused;
    if (kind == VALUE_KIND_TEXT || kind == VALUE_KIND_PATH)
        return e.hi > 0 && static_cast<int64_t>(t.size()) > e.hi ? Outcome::refused : in_kind(e, true);
    return text_outcome(e, t, kind);
}

// --- The entries ---------------------------------------------------------------

std::vector<ValueEntry> entries_of(ValueSource source) {
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    std::vector<ValueEntry> picked;
    for (size_t i = 0; i < count; ++i)
        if (all[i].source == source) picked.push_back(all[i]);
    return picked;
}

std::string entry_name(const ValueEntry& e) {
    return std::string(value_source_name(e.source)) + " " + (*e.section ? std::string(e.section) + " " : "") + e.name;
}

std::string shown(const std::string& t) {
    std::string s;
    for (char c : t) s += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return "\"" + (s.size() > 24 ? s.substr(0, 24) + "..." : s) + "\"";
}

// The verdict on one entry and form: `refused` is what the program did.
void judge(const ValueEntry& e, const Form& f, Outcome want, bool refused, const std::string& err) {
    if (want == Outcome::either) return;
    EXPECT_EQ(refused, want == Outcome::refused)
        << entry_name(e) << " = " << shown(f.text) << " (" << f.name << "): expected " << outcome_name(want)
        << ", but it was " << (refused ? "refused" : "taken") << "\n"
        << err.substr(0, 6000);
}

std::vector<std::string> lines_with(const std::string& text, const std::string& piece) {
    std::vector<std::string> found;
    for (const std::string& l : lines_of(text))
        if (l.find(piece) != std::string::npos) found.push_back(l);
    return found;
}

bool word_in(const std::string& line, const std::string& word) {
    for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
        const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        const bool before = at == 0 || !part(line[at - 1]);
        const bool after = at + word.size() >= line.size() || !part(line[at + word.size()]);
        if (before && after) return true;
    }
    return false;
}

// --- The environment: every variable at once, a form a run ---------------------

TEST(ValueHostileForms, EveryVariableTakesEachFormByItsRule) {
    const VandrelInstall v;
    // A damaged game.toml ends each run once the start-up has checked the
    // environment.
    ASSERT_TRUE(write_file(v.in_work("game.toml"), "[game\n"));
    std::vector<ValueEntry> vars;
    for (const ValueEntry& e : entries_of(VALUE_SRC_ENVIRONMENT))
        // The system's own variables are the system's to set.
        if (std::string(e.reader) != "psx_env_get" || std::string(e.name).rfind("PSX_", 0) == 0) vars.push_back(e);
    for (const Form& f : hostile_forms()) {
        if (has_nul(f.text)) continue;  // no variable can hold a NUL
        std::vector<std::string> env;
        for (const ValueEntry& e : vars) env.push_back(std::string(e.name) + "=" + f.text);
        const ChildRun r = v.run({}, env);
        EXPECT_EQ(r.status, 1) << f.name << "\n" << r.err.substr(0, 2000);
        for (const ValueEntry& e : vars) {
            // An empty value is no value given.
            const Outcome want = f.text.empty() ? Outcome::taken : text_outcome(e, f.text, e.kind);
            bool refused = false;
            for (const std::string& l : lines_with(r.err, "vandrel: " + std::string(e.name) + ": "))
                refused |= l.find("not taken") != std::string::npos;
            // A value with a line feed has its line's end further on.
            if (has_newline(f.text))
                refused = r.err.find("vandrel: " + std::string(e.name) + ": ") != std::string::npos;
            judge(e, f, want, refused, r.err);
        }
    }
}

// --- The typed files: one document a form, every key holding it ---------------

// The tables that are arrays of tables in their files.
const std::set<std::string> k_toml_arrays = {
    // game.toml
    "recompiler.patch", "widescreen.signed_x_bound", "widescreen.cull.keep", "widescreen.cull.angle",
    "widescreen.cull.aspect_cone.sites", "runtime.warm_cd_routes", "localization.languages",
    // manifest.toml and mods/state.toml
    "author_link", "target", "dependency", "feature", "option", "option.choice", "resource", "constraint", "patch",
    "patch.fields", "overlay", "plugin", "derived_disc", "package",
};

// A TOML document holding every entry of `entries` with the form, each table
// once ([[table]] for an array of tables), parents before their tables.
template <typename Literal>
std::string toml_document_of(const std::vector<ValueEntry>& entries, Literal literal) {
    std::map<std::string, std::string> tables;
    for (const ValueEntry& e : entries) tables[e.section] += std::string(e.name) + " = " + literal(e) + "\n";
    std::string text = tables[""];
    for (const auto& [table, keys] : tables) {
        if (table.empty()) continue;
        text += k_toml_arrays.count(table) ? "\n[[" + table + "]]\n" : "\n[" + table + "]\n";
        text += keys;
    }
    return text;
}
std::string toml_document(const std::vector<ValueEntry>& entries, const std::string& form) {
    return toml_document_of(entries, [&form](const ValueEntry& e) { return toml_value(e, form); });
}

// Whether a mistake's text names the key of [section]: as "[section] key",
// "[[section]] ... key", "section.key" or "'key' in [section]".
bool names_key(const std::string& mistake, const std::string& section, const std::string& key) {
    if (word_in(mistake, section + "." + key)) return true;
    if (mistake.find("'" + key + "' in [" + section + "]") != std::string::npos) return true;
    if (mistake.find("[" + section + "]." + key) != std::string::npos) return true;
    const bool table = mistake.find("[" + section + "]") != std::string::npos;
    return table && word_in(mistake, key);
}

// What game.toml's lines name as not taken: its mistakes, which stop the
// start, and its values not taken, whose keys keep their defaults.
std::vector<std::string> game_toml_refusals(const std::string& err, const std::string& path) {
    const std::string failed = "vandrel: failed to load --game " + path + ": ";
    const std::string kept = "vandrel: " + path + ": not taken, the key keeps its default (the rest applies): ";
    std::vector<std::string> named;
    for (const std::string& l : lines_of(err)) {
        if (l.rfind(failed, 0) == 0) named.push_back(l.substr(failed.size()));
        if (l.rfind(kept, 0) == 0) named.push_back(l.substr(kept.size()));
    }
    return named;
}

TEST(ValueHostileForms, EveryKeyOfGameTomlTakesEachFormByItsRule) {
    const VandrelInstall v;
    const std::vector<ValueEntry> keys = entries_of(VALUE_SRC_GAME_TOML);
    for (const Form& f : hostile_forms()) {
        const std::string text = toml_document(keys, f.text);
        ASSERT_TRUE(write_file(v.in_work("game.toml"), text));
        const ChildRun r = v.run({"--headless"});
        // Every key's mistake in a line of its own, then the end.
        EXPECT_EQ(r.status, 1) << f.name << "\n" << r.err.substr(0, 3000);
        const std::vector<std::string> mistakes = game_toml_refusals(r.err, v.in_work("game.toml"));
        EXPECT_GT(mistakes.size(), 100u) << f.name << "\n" << r.err.substr(0, 3000);
        for (const ValueEntry& e : keys) {
            bool refused = false;
            for (const std::string& m : mistakes) refused |= names_key(m, e.section, e.name);
            judge(e, f, toml_outcome(e, f.text), refused, r.err);
        }
    }
}

// Each run's lines about one file's mistakes.
std::string line_starting(const std::string& err, const std::string& head) {
    for (const std::string& l : lines_of(err))
        if (l.rfind(head, 0) == 0) return l;
    return "";
}

// --- settings.toml: every key at once, the demo run a form ------------------

// A game.toml whose program needs no executable: a headless run with it stops
// at the disc, after every file of the start-up was read.
const char* const k_stop_at_disc =
    "[game]\nname = \"Test Game\"\nid = \"SLUS-00001\"\nexe = \"main.exe\"\nload_address = \"80010000\"\n"
    "entry_pc = \"80010000\"\ntext_size = \"1000\"\n\n[recompiler]\nseeds = \"seeds.toml\"\n";

// The entries in groups of ten: a line of mistakes shows its first ten.
std::vector<std::vector<ValueEntry>> by_ten(const std::vector<ValueEntry>& all) {
    std::vector<std::vector<ValueEntry>> groups;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i % 10 == 0) groups.emplace_back();
        groups.back().push_back(all[i]);
    }
    return groups;
}

// What the rule of a refused value names, by the entry's kind: its bounds,
// its words, its TOML type.
std::vector<std::string> rule_pieces(const ValueEntry& e) {
    std::vector<std::string> pieces;
    const auto words = [&pieces](const char* w) {
        for (const char* p = w; p && *p;) {
            const char* bar = std::strchr(p, '|');
            pieces.push_back(bar ? std::string(p, bar) : std::string(p));
            p = bar ? bar + 1 : p + std::strlen(p);
        }
    };
    switch (e.kind) {
    case VALUE_KIND_COUNT:
    case VALUE_KIND_DECIMAL:
        pieces = {e.kind == VALUE_KIND_COUNT ? "whole number" : "decimal number", std::to_string(e.hi)};
        if (e.lo != INT64_MIN) pieces.push_back(std::to_string(e.lo));
        words(e.words);
        break;
    case VALUE_KIND_WORD: words(e.words); break;
    case VALUE_KIND_SWITCH: pieces = {"true or false"}; break;
    case VALUE_KIND_TEXT: pieces = {"text"}; break;
    case VALUE_KIND_PATH: pieces = {"path"}; break;
    default: break;
    }
    if (e.rule) pieces.push_back(e.rule);
    return pieces;
}

TEST(ValueHostileForms, EveryKeyOfTheSettingsTakesEachFormByItsRule) {
    const VandrelInstall v;
    ASSERT_TRUE(write_file(v.in_work("game.toml"), k_stop_at_disc));
    const std::vector<std::vector<ValueEntry>> groups = by_ten(entries_of(VALUE_SRC_SETTINGS_TOML));
    for (const Form& f : hostile_forms())
        for (const std::vector<ValueEntry>& keys : groups) {
            ASSERT_TRUE(write_file(v.in_inst("settings.toml"), toml_document(keys, f.text)));
            const ChildRun r = v.run({"--headless"});
            const std::string line = line_starting(r.err, "vandrel: " + v.in_inst("settings.toml") + ": not taken");
            for (const ValueEntry& e : keys) {
                const std::string item = "[" + std::string(e.section) + "] " + e.name + " = ";
                const size_t at = line.find(item);
                judge(e, f, toml_outcome(e, f.text, true), at != std::string::npos, r.err);
                if (at == std::string::npos) continue;
                // The value, then its key's rule in words.
                const std::string rule = line.substr(at, line.find("; [", at) - at);
                for (const std::string& piece : rule_pieces(e))
                    EXPECT_TRUE(word_in(rule, piece)) << entry_name(e) << " (" << f.name << "): no \"" << piece
                                                      << "\" in its rule: " << rule;
            }
        }
}

// --- game.toml and settings.toml: each count at its bounds and one past ------

// A bound of an entry, or one past it: a count's lo or hi (a step outside), a
// list's hi items (one more, one past).
struct Bound {
    const char* name;
    bool high;
    int64_t past;  // 0 at the bound, 1 one past it
};
constexpr Bound k_bounds[] = {{"lo", false, 0}, {"hi", true, 0}, {"one below lo", false, 1}, {"one past hi", true, 1}};

bool bounded(const ValueEntry& e, const Bound& b) {
    if (e.kind == VALUE_KIND_COUNT)
        return e.toml == VALUE_TOML_INTEGER && (b.high ? e.hi < INT64_MAX : e.lo > INT64_MIN);
    // A list's bound on its items, each a different number (at the low
    // bounds too, since a key may need its list).
    return e.kind == VALUE_KIND_LIST && e.hi < 100000 &&
           (e.item == VALUE_KIND_HEX_ADDRESS || e.item == VALUE_KIND_COUNT || e.item == VALUE_KIND_NUMBER32);
}

std::string bound_literal(const ValueEntry& e, const Bound& b) {
    if (e.kind == VALUE_KIND_COUNT) return std::to_string(b.high ? e.hi + b.past : e.lo - b.past);
    std::string list = "[";
    for (int64_t i = 0; i < e.hi + (b.high ? b.past : 0); ++i) {
        char item[32];
        if (e.item == VALUE_KIND_HEX_ADDRESS) std::snprintf(item, sizeof item, "\"%08llX\"", 0x80010000ull + 4 * i);
        else std::snprintf(item, sizeof item, "%lld", static_cast<long long>(i + 1));
        list += (i ? ", " : "") + std::string(item);
    }
    return list + "]";
}

Outcome bound_outcome(const ValueEntry& e, const Bound& b) {
    if (e.kind == VALUE_KIND_LIST)
        return b.high && b.past ? Outcome::refused : e.rule || e.parse ? Outcome::either : Outcome::taken;
    return toml_outcome(e, bound_literal(e, b));
}

std::vector<ValueEntry> bounded_entries(ValueSource source, const Bound& b) {
    std::vector<ValueEntry> picked;
    for (const ValueEntry& e : entries_of(source))
        if (bounded(e, b)) picked.push_back(e);
    return picked;
}

TEST(ValueHostileForms, EveryBoundOfTheTomlFilesHoldsAndOnePastIsRefused) {
    const VandrelInstall v;
    for (const Bound& b : k_bounds) {
        const Form f{b.name, b.name};
        const std::vector<ValueEntry> keys = bounded_entries(VALUE_SRC_GAME_TOML, b);
        const auto literal = [&b](const ValueEntry& e) { return bound_literal(e, b); };
        ASSERT_TRUE(write_file(v.in_work("game.toml"), toml_document_of(keys, literal)));
        const ChildRun r = v.run({"--headless"});
        const std::vector<std::string> mistakes = game_toml_refusals(r.err, v.in_work("game.toml"));
        for (const ValueEntry& e : keys) {
            bool refused = false;
            for (const std::string& m : mistakes) refused |= names_key(m, e.section, e.name);
            judge(e, f, bound_outcome(e, b), refused, r.err);
        }
    }
    ASSERT_TRUE(write_file(v.in_work("game.toml"), k_stop_at_disc));
    for (const Bound& b : k_bounds) {
        const Form f{b.name, b.name};
        const auto literal = [&b](const ValueEntry& e) { return bound_literal(e, b); };
        for (const std::vector<ValueEntry>& keys : by_ten(bounded_entries(VALUE_SRC_SETTINGS_TOML, b))) {
            ASSERT_TRUE(write_file(v.in_inst("settings.toml"), toml_document_of(keys, literal)));
            const ChildRun r = v.run({"--headless"});
            const std::string line = line_starting(r.err, "vandrel: " + v.in_inst("settings.toml") + ": not taken");
            for (const ValueEntry& e : keys) {
                const std::string item = "[" + std::string(e.section) + "] " + e.name + " = ";
                judge(e, f, bound_outcome(e, b), line.find(item) != std::string::npos, r.err);
            }
        }
    }
}

// --- The files a windowed start reads, a few runs a form ------------------

// The text a line file holds after "key = ": its own blanks about a value
// are the line's, not the value's.
std::string ini_value(const std::string& t) {
    const size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

Outcome ini_outcome(const ValueEntry& e, const std::string& t) {
    const std::string v = ini_value(t);
    if (has_nul(v)) return e.rule ? Outcome::either : Outcome::refused;
    if (v.empty()) return Outcome::either;  // an input with no key or control
    return text_outcome(e, v, e.kind);
}

// A test script's field holding the form: blanks split the line's fields.
Outcome script_outcome(const ValueEntry& e, const std::string& t) {
    if (t.empty() || t.find_first_of(" \t\n") != std::string::npos) return Outcome::either;
    if (has_nul(t)) return Outcome::refused;
    if (e.kind == VALUE_KIND_KEY_NAME || e.kind == VALUE_KIND_BUTTON_NAME) return Outcome::either;  // SDL's names
    return text_outcome(e, t, e.kind);
}

// The line of a test script that gives its field the form, the other fields
// sound.
std::string script_line(const ValueEntry& e, const std::string& t, const std::string& out) {
    const std::string section = e.section, name = e.name;
    if (section.empty() && name == "frame") return t + " focus";
    if (section.empty() && name == "modal_ms") return "1+" + t + " focus";
    if (section.empty()) return "1 " + t;
    if (section == "key") return name == "action" ? "1 key " + t + " X" : "1 key down " + t;
    if (section == "joy") return "1 joy " + t;
    if (section == "joy button") return name == "button" ? "1 joy button " + t + " 1" : "1 joy button a " + t;
    if (section == "joy axis") return name == "axis" ? "1 joy axis " + t + " 0" : "1 joy axis leftx " + t;
    if (section == "log")
        return name == "path" ? "1 log " + out + "/" + t + " 80010000 1"
               : name == "addr" ? "1 log " + out + "/log.txt " + t + " 1"
                                : "1 log " + out + "/log.txt 80010000 " + t;
    if (name == "path") return "1 " + section + " " + out + "/" + t;
    return "1 " + section + " " + t;
}

// The sound lines of each element of a translation table, the entry's key
// set after them (a later key of a table replaces nothing: TOML refuses a key
// given twice, so the key under test is left out of these).
std::string table_element(const ValueEntry& e, const std::string& form) {
    static const std::map<std::string, std::vector<std::pair<std::string, std::string>>> k_sound = {
        {"entry", {{"src_hex", "\"82e682a4\""}, {"en", "\"Hi\""}}},
        {"glyph_label", {{"addr", "0x80011000"}, {"src_hex", "\"82a082a2\""}, {"en", "\"OK\""}, {"width", "6"}}},
        {"msg_sep", {{"addr", "0x80010004"}}},
        {"vram_patch",
         {{"x", "0"}, {"y", "0"}, {"w", "1"}, {"h", "1"}, {"src_hex", "\"0000\""}, {"en_hex", "\"0000\""}}},
    };
    std::string text = "[[" + std::string(e.section) + "]]\n";
    for (const auto& [key, value] : k_sound.at(e.section))
        if (key != e.name) text += key + " = " + value + "\n";
    return text + e.name + " = " + toml_value(e, form) + "\n";
}

// A package's manifest, sound but for the entry's key, which holds the form.
// `id` names the package (its folder).
std::string manifest_text(const ValueEntry& e, const std::string& form, const std::string& id,
                          const std::string& payload_sha) {
    const std::string section = e.section, key = e.name, value = toml_value(e, form);
    // Sets key = value in the lines of one table, in place of the key's sound line.
    const auto with = [&](std::vector<std::pair<std::string, std::string>> lines, bool mine) {
        std::string text;
        bool set = false;
        for (auto& [k, v] : lines) {
            if (mine && k == key) v = value, set = true;
            text += k + " = " + v + "\n";
        }
        if (mine && !set) text += key + " = " + value + "\n";
        return text;
    };
    const std::string sha(64, 'a');
    const bool legacy = section == "derived_disc";
    std::string text = with({{"format_version", "5"}, {"id", "\"" + id + "\""}, {"version", "\"1.0.0\""},
                             {"name", "\"N\""}},
                            section.empty());
    text += "\n[[target]]\n" + with({{"game_id", "\"*\""}, {"disc_sha256", "\"" + sha + "\""}}, section == "target");
    if (section == "author_link")
        text += "\n[[author_link]]\n" + with({{"name", "\"A\""}, {"url", "\"https://example.org\""}}, true);
    if (section == "dependency") text += "\n[[dependency]]\n" + with({{"id", "\"dep.pkg\""}, {"version", "\"*\""}}, true);
    if (legacy) {
        text += "\n[[derived_disc]]\n" + with({{"patch", "\"d.vcdiff\""}, {"patch_sha256", "\"" + sha + "\""},
                                               {"output_size", "1"}, {"output_sha256", "\"" + sha + "\""}},
                                              true);
        return text;
    }
    text += "\n[[feature]]\n" + with({{"id", "\"f\""}, {"name", "\"F\""}}, section == "feature");
    const std::vector<std::pair<std::string, std::string>> option = {
        {"feature", "\"f\""}, {"id", "\"o\""},    {"label", "\"O\""}, {"type", "\"integer\""},
        {"min", "0"},         {"max", "9"},       {"default", "1"}};
    text += "\n[[option]]\n" + with(option, false);
    text += "\n[[option]]\n" + with({{"feature", "\"f\""}, {"id", "\"o2\""}, {"label", "\"O2\""},
                                     {"type", "\"integer\""}, {"min", "0"}, {"max", "9"}, {"default", "2"}},
                                    false);
    if (section == "option") {
        auto third = option;
        third[1].second = "\"o3\"";
        text += "\n[[option]]\n" + with(third, true);
    }
    if (section == "option.choice")
        text += "\n[[option]]\n" + with({{"feature", "\"f\""}, {"id", "\"c\""}, {"label", "\"C\""},
                                         {"type", "\"choice\""}, {"default", "\"a\""}},
                                        false) +
                "[[option.choice]]\n" + with({{"value", "\"a\""}, {"label", "\"A\""}}, true);
    if (section == "resource")
        text += "\n[[resource]]\n" + with({{"feature", "\"f\""}, {"id", "\"r\""}, {"label", "\"R\""}}, true);
    if (section == "constraint") {
        const bool requirement = key.rfind("requires_", 0) == 0;
        text += "\n[[constraint]]\n" +
                with(requirement ? std::vector<std::pair<std::string, std::string>>{{"feature", "\"f\""},
                                                                                    {"kind", "\"requires_feature\""},
                                                                                    {"requires_feature", "\"f\""}}
                                 : std::vector<std::pair<std::string, std::string>>{{"feature", "\"f\""},
                                                                                    {"kind", "\"ordered_integer\""},
                                                                                    {"direction", "\"nondecreasing\""},
                                                                                    {"options", "[\"o\", \"o2\"]"}},
                     true);
    }
    if (section.rfind("patch", 0) == 0) {
        std::vector<std::pair<std::string, std::string>> patch = {{"feature", "\"f\""}};
        if (section == "patch" && key == "offset") patch.push_back({"target", "\"disc_raw\""});
        else patch.push_back({"target", "\"main_exe\""}), patch.push_back({"address", "2147549184"});
        patch.push_back({"expected", "\"00\""});
        const auto inline_table = [&](std::vector<std::pair<std::string, std::string>> keys) {
            std::string t = "{ ";
            bool set = false;
            for (auto& [k, v] : keys) {
                if (k == key) v = value, set = true;
                t += k + " = " + v + ", ";
            }
            if (!set) t += key + " = " + value + ", ";
            return t.substr(0, t.size() - 2) + " }";
        };
        if (section == "patch.replace_from")
            patch.push_back({"replace_from", inline_table({{"option", "\"o\""}, {"encoding", "\"u8\""}})});
        else if (section == "patch.fields")
            patch.push_back({"fields", "[" +
                                           inline_table(key == "option" || key == "encoding" || key == "addend"
                                                            ? std::vector<std::pair<std::string, std::string>>{
                                                                  {"offset", "0"}, {"option", "\"o\""}, {"encoding", "\"u8\""}}
                                                            : std::vector<std::pair<std::string, std::string>>{
                                                                  {"offset", "0"}, {"replace", "\"01\""}}) +
                                           "]"});
        else patch.push_back({"replace", "\"01\""});
        if (section == "patch.when_integer")
            patch.push_back({"when_integer", inline_table({{"option", "\"o\""}, {"op", "\"eq\""}, {"value", "1"}})});
        if (key == "when_option" || key == "when_value")
            patch.push_back({"when_option", "\"o\""}), patch.push_back({"when_value", "\"1\""});
        text += "\n[[patch]]\n" + with(patch, section == "patch");
    }
    if (section.rfind("overlay", 0) == 0) {
        std::vector<std::pair<std::string, std::string>> overlay = {
            {"feature", "\"f\""}, {"target", "\"disc_raw\""}, {"offset", "0"}, {"file", "\"ov.bin\""},
            {"sha256", "\"" + payload_sha + "\""}};
        if (key == "when_option" || key == "when_value")
            overlay.push_back({"when_option", "\"o\""}), overlay.push_back({"when_value", "\"1\""});
        if (section == "overlay.when_feature") {
            std::string t = "{ package = \"x.y\", feature = \"f\", enabled = true }";
            const size_t at = t.find(key + " = ");
            const size_t end = t.find_first_of(",}", at);
            t.replace(at, end - at - (t[end] == '}' ? 1 : 0), key + " = " + value);
            overlay.push_back({"when_feature", t});
        }
        text += "\n[[overlay]]\n" + with(overlay, section == "overlay");
    }
    if (section == "plugin") {
        std::vector<std::pair<std::string, std::string>> plugin = {{"feature", "\"f\""}, {"id", "\"p\""}};
        if (key == "when_option" || key == "when_value")
            plugin.push_back({"when_option", "\"o\""}), plugin.push_back({"when_value", "\"1\""});
        text += "\n[[plugin]]\n" + with(plugin, true);
    }
    return text;
}

// The manifest's own checks of an id: lower-case letters, digits, '.', '-', '_'.
bool valid_package_id(const std::string& id) {
    if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    return true;
}

struct StartFiles {
    std::vector<ValueEntry> keybinds, input, hotkeys, script, options, table, manifest, state, options_file;
};

// The entries a windowed run takes: group 0 holds every file but the two
// input files' later entries, which groups 1 and 2 hold (a file of them names
// its first ten mistakes).
StartFiles start_files(int group) {
    StartFiles g;
    const auto slice = [&](ValueSource source) {
        std::vector<ValueEntry> all = entries_of(source), part;
        for (size_t i = 0; i < all.size(); ++i)
            if (static_cast<int>(i / 10) == group) part.push_back(all[i]);
        return part;
    };
    g.keybinds = slice(VALUE_SRC_KEYBINDS_INI);
    g.input = slice(VALUE_SRC_INPUT_INI);
    // The keys that refuse a whole file: each in a run of its own.
    for (const ValueEntry& e : entries_of(VALUE_SRC_MOD_STATE_TOML))
        if (!*e.section && group == 1) g.state.push_back(e);
    for (const ValueEntry& e : entries_of(VALUE_SRC_GAME_OPTIONS_FILE))
        if (std::string(e.name) == "format_version" && group == 1) g.options_file.push_back(e);
    if (group != 0) return g;
    g.hotkeys = entries_of(VALUE_SRC_CONFIG_INI);
    g.script = entries_of(VALUE_SRC_TEST_SCRIPT);
    g.options = entries_of(VALUE_SRC_GAME_OPTIONS_TOML);
    g.table = entries_of(VALUE_SRC_TRANSLATION_TABLE);
    g.manifest = entries_of(VALUE_SRC_MOD_MANIFEST);
    for (const ValueEntry& e : entries_of(VALUE_SRC_MOD_STATE_TOML))
        if (*e.section) g.state.push_back(e);
    for (const ValueEntry& e : entries_of(VALUE_SRC_GAME_OPTIONS_FILE))
        if (std::string(e.name) != "format_version") g.options_file.push_back(e);
    return g;
}

std::string ini_file(const std::vector<ValueEntry>& entries, const std::string& form) {
    std::string text;
    for (const ValueEntry& e : entries) text += "[" + std::string(e.section) + "]\n" + e.name + " = " + form + "\n";
    return text;
}

// Writes a group's files with the form into v; the run's arguments.
std::vector<std::string> write_start_files(const VandrelInstall& v, const StartFiles& g, const Form& f,
                                           std::map<std::string, const ValueEntry*>* package_of,
                                           std::map<size_t, const ValueEntry*>* element_at,
                                           std::map<size_t, const ValueEntry*>* state_at, std::string* script) {
    const std::string game = write_demo_game_folder(v, "game.toml", read_file(DEMO_GAME_TOML), false);
    write_file(v.in_inst("keybinds.ini"), ini_file(g.keybinds, f.text));
    write_file(v.in_inst("input.ini"), ini_file(g.input, f.text));
    if (!g.hotkeys.empty()) write_file(v.in_inst("config.ini"), ini_file(g.hotkeys, f.text));
    // game_options.toml: one option an entry, named apart; and a sound one
    // whose value the options file gives.
    std::string options = "[[option]]\nname = \"lives\"\naddr = \"80090100\"\nsize = 1\nmin = 0\nmax = 9\n";
    for (const ValueEntry& e : g.options) {
        std::map<std::string, std::string> keys = {
            {"name", "\"o_" + std::string(e.name) + "\""}, {"addr", "\"80090110\""}, {"size", "1"}};
        keys[e.name] = toml_value(e, f.text);
        options += "[[option]]\n";
        for (const auto& [k, val] : keys) options += k + " = " + val + "\n";
    }
    if (!g.options.empty() || !g.options_file.empty()) write_file(v.in_work("game_options.toml"), options);
    std::string options_file;
    for (const ValueEntry& e : g.options_file)
        options_file += (std::string(e.name) == "<option>" ? "lives" : std::string(e.name)) + "=" + f.text + "\n";
    if (!g.options_file.empty()) write_file(v.in_inst("VNDR-00001.options"), options_file);
    // One element of the translation table an entry.
    std::string table;
    for (const ValueEntry& e : g.table) {
        const size_t line = static_cast<size_t>(std::count(table.begin(), table.end(), '\n')) + 1;
        (*element_at)[line] = &e;
        table += table_element(e, f.text) + "\n";
    }
    fs::create_directories(v.in_work("translations"));
    if (!g.table.empty()) write_file(v.in_work("translations/hostile.toml"), table);
    // One package an entry; mods/state.toml with every key.
    const std::string payload = "payload";
    int n = 0;
    for (const ValueEntry& e : g.manifest) {
        const bool own_id = std::string(e.section).empty() && std::string(e.name) == "id";
        const std::string id = own_id && valid_package_id(f.text) ? f.text : "t" + std::to_string(n++) + ".pkg";
        const std::string dir = v.in_inst("mods/packages/" + id + "/1.0.0");
        fs::create_directories(dir);
        write_file(dir + "/ov.bin", payload);
        write_file(dir + "/d.vcdiff", payload);
        write_file(dir + "/manifest.toml", manifest_text(e, f.text, id, VandrelV4::fingerprint_text(payload)));
        (*package_of)[dir + "/manifest.toml"] = &e;
    }
    // mods/state.toml: one entry a key, sound but for it, named at the key's
    // own line; the file's own format, in a file of its own.
    std::string state = "format_version = 2\n";
    int k = 0;
    for (const ValueEntry& e : g.state) {
        if (!*e.section) {
            state = std::string(e.name) + " = " + toml_value(e, f.text) + "\n";
            (*state_at)[0] = &e;
            break;
        }
        const bool package = std::string(e.section) == "package";
        const std::string id = "\"s" + std::to_string(k++) + "\"";
        std::vector<std::pair<std::string, std::string>> keys =
            package ? std::vector<std::pair<std::string, std::string>>{{"id", id}, {"version", "\"1.0.0\""}, {"enabled", "true"}}
                    : std::vector<std::pair<std::string, std::string>>{{"package_id", id}, {"id", "\"f\""}, {"enabled", "true"}};
        std::string table = "\n[[" + std::string(e.section) + "]]\n";
        size_t key_line = static_cast<size_t>(std::count(state.begin(), state.end(), '\n')) + 3;
        bool set = false;
        for (auto& [key, value] : keys) {
            if (key == e.name) value = toml_value(e, f.text), set = true;
            table += key + " = " + value + "\n";
            if (!set) ++key_line;
        }
        if (!set) table += std::string(e.name) + " = " + toml_value(e, f.text) + "\n";
        (*state_at)[key_line] = &e;
        state += table;
    }
    fs::create_directories(v.in_inst("mods"));
    if (!g.state.empty()) {
        EXPECT_TRUE(write_file(v.in_inst("mods/state.toml"), state));
    }
    // The script: a line a field, then the end.
    *script = "";
    for (const ValueEntry& e : g.script) *script += script_line(e, f.text, v.logs()) + "\n";
    *script += "5 quit\n";
    write_file(v.logs() + "/script.txt", *script);
    return {"--game", game, "--renderer", "software"};
}

void judge_start_files(const VandrelInstall& v, const StartFiles& g, const Form& f, const ChildRun& r,
                       const std::map<std::string, const ValueEntry*>& package_of,
                       const std::map<size_t, const ValueEntry*>& element_at,
                       const std::map<size_t, const ValueEntry*>& state_at, const std::string& script) {
    const auto judge_ini = [&](const std::vector<ValueEntry>& entries, const std::string& file) {
        if (has_newline(f.text)) return;  // a line file's value stands in one line
        const std::string line = line_starting(r.err, "vandrel: " + file + ": values not taken: ");
        for (const ValueEntry& e : entries) {
            const std::string item = "[" + std::string(e.section) + "] " + e.name + " = ";
            judge(e, f, ini_outcome(e, f.text), line.find(item) != std::string::npos, line);
        }
    };
    judge_ini(g.keybinds, v.in_inst("keybinds.ini"));
    judge_ini(g.input, v.in_inst("input.ini"));
    judge_ini(g.hotkeys, v.in_inst("config.ini"));
    // game_options.toml: each option named by its name.
    const std::string options = line_starting(r.err, "vandrel: " + v.in_work("game_options.toml") + ": options left out");
    for (const ValueEntry& e : g.options) {
        const bool named = std::string(e.name) == "name" ? options.find("[[option]] name") != std::string::npos ||
                                                                options.find("has no name") != std::string::npos
                                                          : options.find("'o_" + std::string(e.name) + "'") != std::string::npos;
        judge(e, f, toml_outcome(e, f.text), named, options);
    }
    // The translation table: each element by its line.
    for (const auto& [line, e] : element_at)
        judge(*e, f, toml_outcome(*e, f.text),
              r.err.find(" at line " + std::to_string(line) + " left out") != std::string::npos, r.err);
    // The packages: each by its manifest. A value of the key's own type is
    // refused by a rule, whose line names the key (or the key it is checked
    // against, where the rule joins two) with its line.
    for (const auto& [manifest, e] : package_of) {
        const std::string skipped = line_starting(r.err, "vandrel: mod package skipped: " + manifest + ": ");
        judge(*e, f, toml_outcome(*e, f.text), !skipped.empty(), r.err);
        if (!skipped.empty() && toml_type_fits(*e, f.text)) {
            EXPECT_TRUE(skipped.find(": line ") != std::string::npos && word_in(skipped, e->name))
                << entry_name(*e) << " = " << shown(f.text) << " (" << f.name << "): " << skipped;
        }
    }
    // mods/state.toml: its line names each entry's mistake by its line.
    const std::string state = line_starting(r.err, "vandrel: mods unavailable: " + v.in_inst("mods/state.toml"));
    for (const auto& [line, e] : state_at)
        judge(*e, f, toml_outcome(*e, f.text),
              line == 0 ? !state.empty() : state.find("line " + std::to_string(line) + ": ") != std::string::npos,
              r.err);
    // The script: each field's line by its number.
    const std::vector<std::string> lines = lines_of(script);
    for (size_t i = 0; i < g.script.size(); ++i) {
        const std::string head = "vandrel: test script " + v.logs() + "/script.txt:" + std::to_string(i + 1) + ": ";
        judge(g.script[i], f, script_outcome(g.script[i], f.text), r.err.find(head) != std::string::npos, r.err);
    }
    // GAMEID.options: a value refused is named with the file and its name;
    // its numbers are signed, in C notation, of 32 bits.
    for (const ValueEntry& e : g.options_file) {
        if (has_newline(f.text)) break;  // a value stands in one line
        const std::string name = std::string(e.name) == "<option>" ? "lives" : e.name;
        bool named = false;
        for (const std::string& l : lines_with(r.err, "VNDR-00001.options"))
            named |= l.find("armed") == std::string::npos && word_in(l, name);
        const bool negative = !f.text.empty() && f.text[0] == '-';
        int64_t v = 0;
        const bool number = number32_value(negative ? f.text.substr(1) : f.text, &v);
        if (negative) v = -v;
        const int64_t lo = name == "lives" ? 0 : INT32_MIN, hi = name == "lives" ? 9 : 1;
        judge(e, f, number && v >= lo && v <= hi ? Outcome::taken : Outcome::refused, named, r.err);
    }
}

TEST(ValueHostileForms, EveryValueOfTheFilesAWindowedStartReadsTakesEachFormByItsRule) {
    REQUIRE_XVFB_DISPLAY(display);
    for (const Form& f : hostile_forms()) {
        // The three groups of a form run side by side.
        struct Group {
            VandrelInstall v;
            StartFiles files;
            std::map<std::string, const ValueEntry*> package_of;
            std::map<size_t, const ValueEntry*> element_at, state_at;
            std::string script;
            ChildProcess child;
        };
        std::vector<std::unique_ptr<Group>> groups;
        for (int i = 0; i < 3; ++i) {
            auto g = std::make_unique<Group>();
            g->files = start_files(i);
            const std::vector<std::string> args =
                write_start_files(g->v, g->files, f, &g->package_of, &g->element_at, &g->state_at, &g->script);
            g->child = child_start(g->v.work(), g->v.logs(), g->v.exe(), args,
                                   {"DISPLAY=" + display, "VANDREL_TEST_SCRIPT=" + g->v.logs() + "/script.txt",
                                    "SDL_AUDIODRIVER=dummy"});
            groups.push_back(std::move(g));
        }
        for (auto& g : groups) {
            const ChildRun r = child_finish(&g->child);
            EXPECT_EQ(r.status, 0) << f.name << "\n" << r.err.substr(0, 3000);
            judge_start_files(g->v, g->files, f, r, g->package_of, g->element_at, g->state_at, g->script);
        }
    }
}

// --- The command line: the options that take values, a form a run ---------

// Whether a line of standard error names the option.
bool names_option(const std::string& err, const std::string& option) {
    for (const std::string& l : lines_of(err))
        if (l.rfind("vandrel: ", 0) == 0 && word_in(l, option.substr(2)) && l.find(option) != std::string::npos)
            return true;
    return false;
}

TEST(ValueHostileForms, EveryOptionTakesEachFormByItsRule) {
    const VandrelInstall v;
    std::vector<ValueEntry> values, paths;
    for (const ValueEntry& e : entries_of(VALUE_SRC_COMMAND_LINE))
        (e.kind == VALUE_KIND_PATH ? paths : values).push_back(e);
    for (const Form& f : hostile_forms()) {
        if (has_nul(f.text)) continue;  // no argument can hold a NUL
        // The options of values, and a game.toml to load that names no file:
        // the start-up ends once it has read them.
        std::vector<std::string> args;
        for (const ValueEntry& e : values) args.insert(args.end(), {e.name, f.text});
        args.insert(args.end(), {"--game", f.text, "--headless"});
        const ChildRun r = v.run(args);
        EXPECT_EQ(r.status, 1) << f.name << "\n" << r.err.substr(0, 2000);
        for (const ValueEntry& e : values) judge(e, f, text_outcome(e, f.text, e.kind), names_option(r.err, e.name), r.err);
        // --game names nothing there is.
        for (const ValueEntry& e : paths)
            if (std::string(e.name) == "--game")
                judge(e, f, Outcome::refused, r.err.find("failed to load --game") != std::string::npos, r.err);
        // --disc, where a game.toml makes a disc that is not there end the
        // start; then --bios and --memcard-dir with the demo's disc.
        ASSERT_TRUE(write_file(v.in_work("game.toml"), k_stop_at_disc));
        const ChildRun disc = v.run({"--disc", f.text, "--headless"});
        fs::remove(v.in_work("game.toml"));
        for (const ValueEntry& e : paths)
            if (std::string(e.name) == "--disc")
                judge(e, f, Outcome::refused, disc.status != 0 || disc.err.find(value_shown(f.text)) != std::string::npos, disc.err);
        for (const ValueEntry& e : paths) {
            const std::string name = e.name;
            if (name != "--bios" && name != "--memcard-dir") continue;
            const ChildRun r2 = v.run_then_signal({e.name, f.text, "--disc", DEMO_CUE, "--headless"}, SIGTERM);
            // An empty BIOS path asks for nothing; an empty folder is none, and is named.
            const Outcome want = !f.text.empty()      ? text_outcome(e, f.text, e.kind)
                                 : name == "--bios" ? Outcome::taken
                                                    : Outcome::refused;
            judge(e, f, want, names_option(r2.err, name) || r2.err.find("BIOS path " + value_shown(f.text) + " is ignored") != std::string::npos, r2.err);
        }
    }
}

// --- The runner beside the program: one option a run, each form ------------

// The runner reads its options before it opens its BIOS image: with an image
// that is not there, a run whose options are all taken ends at the image.
TEST(ValueHostileForms, EveryOptionOfTheRunnerTakesEachFormByItsRule) {
    const VandrelInstall v;
    const std::string no_bios = v.in_work("no-such-bios.rom");
    const std::vector<ValueEntry> options = entries_of(VALUE_SRC_GUESTRUN_COMMAND_LINE);
    ASSERT_FALSE(options.empty());
    for (const Form& f : hostile_forms()) {
        if (has_nul(f.text)) continue;  // no argument can hold a NUL
        for (const ValueEntry& e : options) {
            // A path is read where it is used; here only an empty one is refused.
            if (e.kind == VALUE_KIND_PATH && !f.text.empty()) continue;
            ChildProcess c = child_start(v.work(), v.logs(), GUESTRUN, {"--bios", no_bios, e.name, f.text});
            const ChildRun r = child_finish(&c);
            EXPECT_EQ(r.status, 2) << entry_name(e) << " " << f.name << "\n" << r.err;
            const std::string name = e.name;
            bool refused = false;
            for (const std::string& l : lines_of(r.err))
                refused |= l.rfind("guestrun: " + name + ": ", 0) == 0 || l == "guestrun: " + name + " needs a non-empty value";
            const Outcome want = e.kind == VALUE_KIND_PATH ? Outcome::refused : text_outcome(e, f.text, e.kind);
            judge(e, f, want, refused, r.err);
            if (!refused) {
                EXPECT_NE(r.err.find("guestrun: cannot open BIOS image"), std::string::npos) << r.err;
            }
        }
    }
}

// --- Cue sheets: every command's line a form, two sheets a form ------------

TEST(ValueHostileForms, EveryCueCommandTakesEachFormByItsRule) {
    const VandrelInstall v;
    ASSERT_TRUE(write_file(v.in_work("track.bin"), std::string(2352 * 16, '\0')));
    const std::vector<std::vector<ValueEntry>> groups = by_ten(entries_of(VALUE_SRC_CUE_SHEET));
    for (const Form& f : hostile_forms()) {
        if (has_newline(f.text)) continue;  // a command stands in one line
        for (const std::vector<ValueEntry>& commands : groups) {
            // A sound sheet first, then a line a command with the form after it.
            std::string sheet = "FILE \"track.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
            std::map<int, const ValueEntry*> at;
            for (const ValueEntry& e : commands) {
                at[static_cast<int>(std::count(sheet.begin(), sheet.end(), '\n')) + 1] = &e;
                sheet += std::string(e.name) + " " + f.text + "\n";
            }
            ASSERT_TRUE(write_file(v.in_work("hostile.cue"), sheet));
            const ChildRun r = v.run_then_signal({"--disc", v.in_work("hostile.cue"), "--headless"}, SIGTERM);
            for (const auto& [line, e] : at) {
                const std::string name = e->name;
                // FILE, TRACK and INDEX need more than the form; the others take any text.
                const Outcome want = name == "FILE" || name == "TRACK" || name == "INDEX" || has_nul(f.text)
                                         ? Outcome::refused
                                         : Outcome::taken;
                judge(*e, f, want, r.err.find("line " + std::to_string(line) + ":") != std::string::npos, r.err);
            }
        }
    }
}

// --- bios.cfg and disc.cfg: the choice on their first line ---------------

TEST(ValueHostileForms, EveryCachedChoiceTakesEachFormByItsRule) {
    const VandrelInstall v;
    const std::vector<ValueEntry> choices = entries_of(VALUE_SRC_CACHED_CHOICE);
    for (const Form& f : hostile_forms()) {
        for (const ValueEntry& e : choices) {
            const std::string file = e.name;
            // bios.cfg is read where the program's own BIOS is not taken.
            ASSERT_TRUE(write_file(v.in_work("game.toml"), std::string(k_stop_at_disc) +
                                                                (file == "bios.cfg" ? "\n[runtime]\nopenbios = false\n" : "")));
            ASSERT_TRUE(write_file(v.in_inst(file), f.text + "\n"));
            const ChildRun r = v.run({"--headless"});
            // An empty line is no choice; any other text names nothing there is.
            const Outcome want = f.text.empty() ? Outcome::taken : Outcome::refused;
            judge(e, f, want, r.err.find(v.in_inst(file)) != std::string::npos, r.err);
            fs::remove(v.in_inst(file));
        }
    }
}

// --- The debug server: every argument a form and a JSON type, one session --

// The form as a JSON string: the escapes are those of a TOML basic string,
// which the server reads as JSON's.
std::string json_string(const std::string& t) { return toml_string(t); }

// What the server's arguments take, by the getter their command reads them
// with: a number (bare or a string holding one), or a JSON string only.
enum class DebugType { int32, count, switch32, hex, u32, u64, i64, decimal, word, file, list };

DebugType debug_type(const ValueEntry& e) {
    const std::string r = e.reader;
    if (r == "json_get_int") return DebugType::int32;
    if (r == "debug_arg_count") return DebugType::count;
    if (r == "debug_arg_switch") return DebugType::switch32;
    if (r == "debug_arg_hex") return DebugType::hex;
    if (r == "debug_arg_number") return DebugType::u32;
    if (r == "debug_arg_u64") return DebugType::u64;
    if (r == "debug_arg_i64") return DebugType::i64;
    if (r == "debug_arg_decimal") return DebugType::decimal;
    if (r == "json_get_str") return DebugType::word;
    if (r == "debug_arg_out_name") return DebugType::file;
    return DebugType::list;
}

// C notation (0x hexadecimal, a leading 0 octal, else decimal), the whole
// text, no sign: its value, or false; *huge past 64 bits.
bool c_value(const std::string& t, unsigned __int128* out) {
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const bool octal = !hex && t.size() > 1 && t[0] == '0';
    const std::string digits = hex ? t.substr(2) : octal ? t.substr(1) : t;
    if (hex ? !is_hex(digits) : !is_dec(digits)) return false;
    unsigned __int128 v = 0;
    for (char c : digits) {
        const unsigned d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (octal && d > 7) return false;
        v = v * (hex ? 16 : octal ? 8 : 10) + d;
        if (v > (static_cast<unsigned __int128>(1) << 100)) v = static_cast<unsigned __int128>(1) << 100;
    }
    *out = v;
    return true;
}

// A number of the type: a '-' where it is signed, never before a zero; within
// its range (a signed 32-bit number, never one taken as its nearer limit; 64
// bits unsigned up to 2^63 - 1).
bool numeric_taken(DebugType type, const std::string& t) {
    const bool negative = !t.empty() && t[0] == '-';
    const bool is_signed = type == DebugType::int32 || type == DebugType::count || type == DebugType::switch32 ||
                           type == DebugType::i64;
    if (negative && !is_signed) return false;
    unsigned __int128 v = 0;
    if (!c_value(negative ? t.substr(1) : t, &v)) return false;
    if (negative && v == 0) return false;
    const unsigned __int128 u32 = 0xFFFFFFFFu, u64 = ~uint64_t{0};
    switch (type) {
    case DebugType::int32:
    case DebugType::count:
    case DebugType::switch32: return v <= (negative ? u32 / 2 + 1 : u32 / 2);
    case DebugType::u32: return v <= u32;
    case DebugType::u64: return v <= u64 / 2;
    case DebugType::i64: return v <= (negative ? u64 / 2 + 1 : u64 / 2);
    default: return false;
    }
}

// A JSON number as written: a whole one's digits (and sign), or false for a
// fraction or an exponent.
bool json_whole(const std::string& t) { return t.find_first_of(".eE") == std::string::npos; }

// A count's value (a number of its type, text `t`) within the entry's own range.
bool count_in_range(const ValueEntry& e, const std::string& t) {
    const bool negative = !t.empty() && t[0] == '-';
    unsigned __int128 v = 0;
    if (!c_value(negative ? t.substr(1) : t, &v)) return false;
    const __int128 value = negative ? -static_cast<__int128>(v) : static_cast<__int128>(v);
    return value >= e.lo && value <= e.hi;
}

// What the server makes of a value written as JSON (`json`, its text `t` for
// a string). Taken means the command runs with it: where what it then does is
// the command's, the value is not sent.
Outcome debug_outcome(const ValueEntry& e, const std::string& json, bool is_string, const std::string& t) {
    const DebugType type = debug_type(e);
    const bool boolean = json == "true" || json == "false";
    const bool number = !is_string && !boolean && json != "null" && json[0] != '[' && json[0] != '{';
    // The JSON number -0 is 0 (a text is never "-0").
    const std::string as_number = number && json == "-0" ? "0" : json;
    // What a value the argument takes leads to: counts are in their range and
    // addresses read as they are; the rest is the command's.
    const Outcome taken = type == DebugType::count || (type == DebugType::hex && !e.rule) ? Outcome::taken
                                                                                        : Outcome::either;
    // The escapes are read: the text is refused only for what it holds (no
    // argument takes a NUL).
    if (is_string && t.find('\0') != std::string::npos) return Outcome::refused;
    switch (type) {
    case DebugType::switch32:
        if (boolean) return Outcome::either;
        [[fallthrough]];
    case DebugType::int32:
        if (number) return json_whole(json) && numeric_taken(type, as_number) ? taken : Outcome::refused;
        return is_string && numeric_taken(type, t) ? taken : Outcome::refused;
    case DebugType::count:
        // A whole number of 32 bits within the count's own range.
        if (number)
            return json_whole(json) && numeric_taken(type, as_number) && count_in_range(e, as_number) ? taken
                                                                                                    : Outcome::refused;
        return is_string && numeric_taken(type, t) && count_in_range(e, t) ? taken : Outcome::refused;
    case DebugType::hex: {
        int64_t v = 0;
        if (number) return json_whole(json) && numeric_taken(DebugType::u32, as_number) ? taken : Outcome::refused;
        return is_string && hex_value(t, &v) ? taken : Outcome::refused;
    }
    case DebugType::u32:
    case DebugType::u64:
    case DebugType::i64:
        if (number) return json_whole(json) && numeric_taken(type, as_number) ? taken : Outcome::refused;
        return is_string && numeric_taken(type, t) ? taken : Outcome::refused;
    case DebugType::decimal: {
        double d = 0;
        const std::string text = number ? json : t;
        if (number && json == "-0") return e.lo <= 0 && e.hi >= 0 ? taken : Outcome::refused;
        if (!(number || is_string) || !decimal_value(text, e.lo, &d)) return Outcome::refused;
        if (d == 0 && text[0] == '-') return Outcome::refused;
        return d >= static_cast<double>(e.lo) && d <= static_cast<double>(e.hi) ? taken : Outcome::refused;
    }
    case DebugType::word: return is_string && in_words(e.words, t) ? taken : Outcome::refused;
    case DebugType::file:
        // A plain name in the working folder: no folder, no control
        // character, no blank at either end, at most the writer's bytes.
        if (!is_string || t.empty() || t == "." || t == ".." || t.front() == ' ' || t.back() == ' ' ||
            t.size() > debug_out_name_max() || t.find_first_of("/\\") != std::string::npos)
            return Outcome::refused;
        // Nor a character that the lines show escaped: the escaping helper decides.
        if (debug_name_escaped_char(t, nullptr)) return Outcome::refused;
        return Outcome::either;
    case DebugType::list:
        // A line feed separates items as any blank does.
        if (!is_string) return Outcome::refused;
        return text_outcome(e, t, e.kind) == Outcome::refused ? Outcome::refused : Outcome::either;
    }
    return Outcome::either;
}

// The values of the other JSON types, and the forms as JSON numbers where they are ones.
const std::vector<std::pair<std::string, std::string>>& json_forms() {
    static const std::vector<std::pair<std::string, std::string>> k_forms = {
        {"a JSON number", "7"},
        {"a JSON -0", "-0"},
        {"a JSON 2^32", "4294967296"},
        {"a JSON 2^64", "18446744073709551616"},
        {"a JSON exponent", "1e3"},
        {"a JSON fraction", "4.5"},
        {"true", "true"},
        {"null", "null"},
        {"a list", "[1]"},
        {"an object", "{\"a\":1}"},
    };
    return k_forms;
}

// The request that gives the entry's argument `value` (JSON), with the
// members its command needs.
std::string debug_request_for(const ValueEntry& e, const std::string& members) {
    const bool is_id = std::string(e.name) == "id";
    std::string request = "{\"cmd\":\"" + std::string(e.section) + "\"," + members;
    if (!is_id) request += ",\"id\":1";
    if (e.with && *e.with) request += std::string(",") + e.with;
    return request + "}\n";
}

bool refused_naming(const std::string& reply, const std::string& key) {
    return reply.find("\"ok\":false") != std::string::npos && reply.find("\"error\":\"" + key + ": ") != std::string::npos;
}

TEST(ValueHostileForms, EveryDebugArgumentTakesEachFormAndJsonTypeByItsRule) {
    const VandrelInstall v;
    DemoDebugRun run(v, {"--disc", DEMO_CUE, "--headless"}, {"PSX_EXIT_HALT=1"});
    ASSERT_NE(run.port(), 0);
    ASSERT_TRUE(run.wait_for_halt());
    const std::vector<ValueEntry> entries = entries_of(VALUE_SRC_DEBUG_ARGUMENT);
    auto send = [&](const ValueEntry& e, const Form& f, const std::string& json, Outcome want) {
        if (want == Outcome::either) return;  // not sent: what it would do is the command's
        const std::string reply =
            debug_line_exchange(run.port(), debug_request_for(e, "\"" + std::string(e.name) + "\":" + json), 5000);
        judge(e, f, want, refused_naming(reply, e.name), reply);
    };
    for (const ValueEntry& e : entries) {
        for (const Form& f : hostile_forms()) send(e, f, json_string(f.text), debug_outcome(e, "\"", true, f.text));
        for (const auto& [name, json] : json_forms())
            send(e, Form{name.c_str(), json}, json, debug_outcome(e, json, false, ""));
        // A string's escapes are read: "\u0037" is the string "7".
        send(e, Form{"an escaped 7", "\\u0037"}, "\"\\u0037\"", debug_outcome(e, "\"", true, "7"));
    }
    // A key given twice, for every argument, at the top and in a nested
    // object; a member the command does not take, for every command.
    std::set<std::string> commands;
    for (const ValueEntry& e : entries) {
        const std::string key = std::string("\"") + e.name + "\":";
        const std::string twice = debug_line_exchange(run.port(), debug_request_for(e, key + "1," + key + "2"), 5000);
        EXPECT_NE(twice.find("\"error\":\"" + std::string(e.name) + ": given twice (a request gives each key once)\""),
                  std::string::npos)
            << entry_name(e) << ": " << twice;
        const std::string nested =
            debug_line_exchange(run.port(), debug_request_for(e, key + "{\"" + e.name + "\":1,\"" + e.name + "\":1}"), 5000);
        EXPECT_NE(nested.find("\"error\":\"" + std::string(e.name) + ": given twice"), std::string::npos)
            << entry_name(e) << " nested: " << nested;
        if (!commands.insert(e.section).second) continue;
        const std::string unknown =
            debug_line_exchange(run.port(), "{\"cmd\":\"" + std::string(e.section) + "\",\"id\":1,\"zz_none\":1}\n", 5000);
        EXPECT_NE(unknown.find("\"error\":\"zz_none: not an argument of " + std::string(e.section) + " (it takes "),
                  std::string::npos)
            << e.section << ": " << unknown;
    }
    EXPECT_GT(commands.size(), 150u);
    // Each command that ran read only the arguments its rows list.
    const ChildRun r = run.finish();
    EXPECT_EQ(r.err.find("which its argument table does not list"), std::string::npos) << r.err.substr(0, 4000);
}

}  // namespace
