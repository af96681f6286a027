// The key log of the strict readers.
#include "config/config_key_log.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/toml_file.h"
#include "platform/value_text.h"

namespace VandrelV4::config_key_log {

namespace {

using Lookup = std::pair<const TomlValue*, std::string>;

struct Log {
    bool open = false;
    std::set<Lookup> seen;
    // Lookups of keys the table did not hold, for the names a failed load
    // can still give.
    std::set<Lookup> missed;
};

thread_local Log t_log;

using Notes = std::vector<std::pair<size_t, std::string>>;

bool holds_tables(const TomlValue& value) {
    return value.is_table() || (value.is_array() && !value.as_array().empty() &&
                                std::all_of(value.as_array().begin(), value.as_array().end(),
                                            [](const TomlValue& e) { return e.is_table(); }));
}

std::string note_text(const std::string& path, const std::string& key, const TomlValue& value) {
    const std::string name = path.empty() ? key : path + "." + key;
    // A key of the file may hold any character: it is shown as every line shows a name.
    return value_shown(holds_tables(value) ? "[" + name + "]" : path.empty() ? key : "[" + path + "] " + key);
}

void walk(const TomlValue& table, const std::string& path, const TomlLines& lines, Notes& notes) {
    for (const auto& [key, value] : table.as_table()) {
        const std::string name = path.empty() ? key : path + "." + key;
        if (!t_log.seen.count({&table, key})) {
            notes.emplace_back(toml_line(lines, value), note_text(path, key, value));
        } else if (value.is_table()) {
            walk(value, name, lines, notes);
        } else if (value.is_array()) {
            for (const TomlValue& e : value.as_array())
                if (e.is_table()) walk(e, name, lines, notes);
        }
    }
}

// Edits (insert, delete, change, swap of neighbours) from a to b, counted up
// to 3: the names are short, so the table is small.
size_t edits(const std::string& a, const std::string& b) {
    if (a.size() > b.size() + 2 || b.size() > a.size() + 2) return 3;
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return std::min<size_t>(d[a.size()][b.size()], 3);
}

char folded(char c) { return c == '-' ? '_' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `written` reads as a slip for `wanted`: the same but for letter case
// and "-" for "_", or a few edits apart where the name is long enough that
// those edits leave most of it.
bool looks_like(const std::string& written, const std::string& wanted) {
    if (written.size() == wanted.size() &&
        std::equal(written.begin(), written.end(), wanted.begin(),
                   [](char a, char b) { return folded(a) == folded(b); }))
        return true;
    const size_t n = edits(written, wanted);
    return n <= 2 && 2 * n < std::min(written.size(), wanted.size());
}

// The dotted name of every table in the document, for the notes.
void table_paths(const TomlValue& table, const std::string& path,
                 std::vector<std::pair<const TomlValue*, std::string>>& out) {
    out.emplace_back(&table, path);
    for (const auto& [key, value] : table.as_table()) {
        const std::string name = path.empty() ? key : path + "." + key;
        if (value.is_table()) {
            table_paths(value, name, out);
        } else if (value.is_array()) {
            for (const TomlValue& e : value.as_array())
                if (e.is_table()) table_paths(e, name, out);
        }
    }
}

std::vector<std::string> in_file_order(Notes& notes) {
    // File order; names on one line in a fixed order.
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    std::vector<std::string> names;
    for (auto& [line, text] : notes) names.push_back(std::move(text));
    return names;
}

}  // namespace

void open() {
    t_log.seen.clear();
    t_log.missed.clear();
    t_log.open = true;
}

void note(const TomlValue& table, std::string_view key) {
    if (!t_log.open) return;
    std::string k(key);
    if (table.is_table() && !table.as_table().count(k)) t_log.missed.emplace(&table, k);
    t_log.seen.emplace(&table, std::move(k));
}

std::vector<std::string> close(const TomlValue& document) {
    Notes notes;
    if (t_log.open && document.is_table()) walk(document, "", toml_lines(document), notes);
    abandon();
    return in_file_order(notes);
}

std::vector<std::string> close_failed(const TomlValue& document) {
    Notes notes;
    if (t_log.open && document.is_table() && !t_log.missed.empty()) {
        const TomlLines lines = toml_lines(document);
        std::vector<std::pair<const TomlValue*, std::string>> tables;
        table_paths(document, "", tables);
        for (const auto& [table, path] : tables)
            for (const auto& [key, value] : table->as_table()) {
                if (t_log.seen.count({table, key})) continue;
                const auto first = t_log.missed.lower_bound({table, std::string()});
                for (auto it = first; it != t_log.missed.end() && it->first == table; ++it)
                    if (looks_like(key, it->second)) {
                        notes.emplace_back(toml_line(lines, value), note_text(path, key, value));
                        break;
                    }
            }
    }
    abandon();
    return in_file_order(notes);
}

void abandon() {
    t_log.open = false;
    t_log.seen.clear();
    t_log.missed.clear();
}

}  // namespace VandrelV4::config_key_log
