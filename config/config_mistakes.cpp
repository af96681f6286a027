// The mistake list of the strict readers.
#include "config/config_mistakes.h"

#include <map>
#include <utility>

namespace VandrelV4::config_mistakes {

namespace {

struct List {
    bool open = false;
    bool step_stopped = false;
    int lenient = 0;
    // Keyed by address, so the document must stay in place until close; a copy of a table finds no
    // name.
    std::map<const TomlValue*, std::string> tables;
    std::vector<std::string> mistakes;
    std::vector<std::string> adjusted;
    std::vector<std::string> refused;
};

thread_local List t_list;

// Walks down from the root, whose path is empty: "cull" inside "widescreen" becomes
// "widescreen.cull".
void name_tables(const TomlValue& table, const std::string& path) {
    t_list.tables.emplace(&table, path);
    for (const auto& [key, value] : table.as_table()) {
        const std::string name = path.empty() ? key : path + "." + key;
        if (value.is_table()) {
            name_tables(value, name);
        } else if (value.is_array()) {
            // Elements share the array's name, without an index; an array directly inside another
            // array is not entered.
            for (const TomlValue& e : value.as_array())
                if (e.is_table()) name_tables(e, name);
        }
    }
}

}  // namespace

void open(const TomlValue& document) {
    t_list = List{};
    t_list.open = true;
    if (document.is_table()) name_tables(document, "");
}

bool is_open() { return t_list.open; }

std::string table_name(const TomlValue& table) {
    const auto it = t_list.tables.find(&table);
    return it == t_list.tables.end() ? std::string() : it->second;
}

// Any depth but zero picks refused, so every lenient_begin needs its lenient_end, even when the
// part between them throws.
void note(std::string text) { (t_list.lenient ? t_list.refused : t_list.mistakes).push_back(std::move(text)); }

void lenient_begin() { ++t_list.lenient; }

void lenient_end() { --t_list.lenient; }

void note_adjusted(std::string text) { t_list.adjusted.push_back(std::move(text)); }

void note_step_stopped() { t_list.step_stopped = true; }

bool every_step_whole() { return !t_list.step_stopped; }

std::vector<std::string> close(std::vector<std::string>* adjusted, std::vector<std::string>* refused) {
    std::vector<std::string> mistakes = std::move(t_list.mistakes);
    if (adjusted) *adjusted = std::move(t_list.adjusted);
    if (refused) *refused = std::move(t_list.refused);
    else mistakes.insert(mistakes.end(), t_list.refused.begin(), t_list.refused.end());
    // Clears the open flag, the lenient depth and the table addresses together: no pointer into
    // the document outlives the load, and a later mistake() on this thread throws instead of
    // noting.
    t_list = List{};
    return mistakes;
}

}  // namespace VandrelV4::config_mistakes
