// The key log of the strict readers.
#include "config/config_key_log.h"

#include <algorithm>
#include <set>
#include <utility>

namespace VandrelV4::config_key_log {

namespace {

struct Log {
    bool open = false;
    std::set<std::pair<const toml::value*, std::string>> seen;
};

thread_local Log t_log;

using Notes = std::vector<std::pair<size_t, std::string>>;

void walk(const toml::value& table, const std::string& path, Notes& notes) {
    for (const auto& [key, value] : table.as_table()) {
        const std::string name = path.empty() ? key : path + "." + key;
        const bool holds_tables =
            value.is_table() || (value.is_array() && !value.as_array().empty() &&
                                 std::all_of(value.as_array().begin(), value.as_array().end(),
                                             [](const toml::value& e) { return e.is_table(); }));
        if (!t_log.seen.count({&table, key})) {
            notes.emplace_back(value.location().line(),
                               holds_tables ? "[" + name + "]" : path.empty() ? key : "[" + path + "] " + key);
        } else if (value.is_table()) {
            walk(value, name, notes);
        } else if (value.is_array()) {
            for (const toml::value& e : value.as_array())
                if (e.is_table()) walk(e, name, notes);
        }
    }
}

}  // namespace

void open() {
    t_log.seen.clear();
    t_log.open = true;
}

void note(const toml::value& table, std::string_view key) {
    if (t_log.open) t_log.seen.emplace(&table, std::string(key));
}

std::vector<std::string> close(const toml::value& document) {
    Notes notes;
    if (t_log.open && document.is_table()) walk(document, "", notes);
    abandon();
    // File order; names on one line in a fixed order.
    std::sort(notes.begin(), notes.end());
    std::vector<std::string> names;
    for (auto& [line, text] : notes) names.push_back(std::move(text));
    return names;
}

void abandon() {
    t_log.open = false;
    t_log.seen.clear();
}

}  // namespace VandrelV4::config_key_log
