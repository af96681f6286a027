// game_options.toml: the [[option]] entries. An option with a mistake is left
// out with a line naming it; the others are read. A file that does not parse
// is read not at all.
#include <climits>
#include <system_error>

#include "config/config_toml.h"
#include "config/game_options.h"
#include "platform/text_file.h"
#include "platform/value_text.h"

namespace VandrelV4 {

namespace fs = std::filesystem;
using namespace config_toml;

namespace {

// The first line of an error.
std::string first_line(const char* what) {
    std::string text = what;
    text = text.substr(0, text.find('\n'));
    return text;
}

uint32_t option_addr(const TomlValue& e, const std::string& name) {
    const TomlValue& v = required(e, "addr");
    const std::string where = "[[option]] '" + name + "' addr";
    if (!v.is_string()) fail("{} must be a hexadecimal text such as \"80090100\"", where);
    if (v.as_string().find('\0') != std::string::npos) fail("{} {} holds a NUL byte", where, toml_value_shown(v));
    uint32_t addr = 0;
    std::string why;
    if (!value_number32(v.as_string().c_str(), where.c_str(), PSX_NUMBER_HEX, &addr, &why)) fail("{}", why);
    return addr;
}

// A whole-number key of the option, when present.
bool option_integer(const TomlValue& e, const char* key, const std::string& name, int64_t* out) {
    const TomlValue* v = find(e, key);
    if (!v) return false;
    if (!v->is_integer()) fail("[[option]] '{}' {} must be a whole number", name, key);
    *out = v->as_integer();
    return true;
}

// A bound of the option: within what its bytes hold, so that no bound
// admits a value the guest's store would cut.
bool option_bound(const TomlValue& e, const char* key, const std::string& name, int32_t size, int64_t* out) {
    if (!option_integer(e, key, name, out)) return false;
    const int64_t size_max = size == 2 ? 0xFFFF : 0xFF;
    if (*out < 0 || *out > size_max)
        fail("{}", value_rule_line(0, "[[option]] '" + name + "' " + key, toml_value_shown(*find(e, key)),
                                   value_whole_rule(0, size_max) + ", what " + std::to_string(size) +
                                       (size == 2 ? " bytes hold" : " byte holds")));
    return true;
}

// The name is the key of a line "name=value" in the options file: one that
// the file could not give back whole is refused.
void check_option_name(const std::string& name) {
    const char* why = name.find('\0') != std::string::npos                ? "holds a NUL byte"
                      : name.find_first_of("\r\n") != std::string::npos ? "holds a line break"
                      : name.find('=') != std::string::npos                ? "holds '='"
                      : !name.empty() && name[0] == '#'                    ? "begins with '#'"
                      : name == "format_version"                           ? "is the options file's own key"
                                                                           : nullptr;
    if (why) fail("[[option]] name {} {}, which the options file cannot keep", value_quote(name.c_str()), why);
}

GameOption read_option(const TomlValue& e) {
    GameOption o;
    const TomlValue* name = find(e, "name");
    if (!name) fail("[[option]] has no name");
    if (!name->is_string()) fail("[[option]] name must be a text");
    o.name = name->as_string();
    check_option_name(o.name);
    o.addr = option_addr(e, o.name);
    int64_t size = 0;
    if (!option_integer(e, "size", o.name, &size)) fail("[[option]] '{}' has no size", o.name);
    if (size != 1 && size != 2)
        fail("{}", value_rule_line(0, "[[option]] '" + o.name + "' size", toml_value_shown(*find(e, "size")),
                                   "1 or 2 bytes"));
    o.size = static_cast<int32_t>(size);
    read_hex(e, "init_store_pc", fmt::format("game_options '{}' init_store_pc", o.name), o.init_store_pc);
    int64_t min = 0;
    const bool has_min = option_bound(e, "min", o.name, o.size, &min);
    if (option_bound(e, "max", o.name, o.size, &o.max)) {
        if (has_min) o.min = min;
        if (o.max < o.min) fail("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min);
        o.has_range = true;
    }
    return o;
}

bool same_option(const GameOption& a, const GameOption& b) {
    return a.addr == b.addr && a.size == b.size && a.init_store_pc == b.init_store_pc && a.has_range == b.has_range &&
           a.min == b.min && a.max == b.max;
}

std::vector<GameOption> read_options(const TomlValue& doc, std::vector<std::string>* refused) {
    std::vector<GameOption> options;
    std::vector<size_t> option_lines;
    const TomlValue* list = find(doc, "option");
    if (!list) return options;
    const TomlLines lines = toml_lines(doc);
    for (const TomlValue& e : list->as_array()) {
        const size_t line = toml_line(lines, e);
        GameOption o;
        try {
            o = read_option(e);
        } catch (const std::exception& ex) {
            // The reader stopped part way: the keys it did not reach are not
            // unknown ones.
            if (e.is_table())
                for (const auto& [key, value] : e.as_table()) config_key_log::note(e, key);
            if (refused) refused->push_back("line " + std::to_string(line) + ": " + first_line(ex.what()));
            continue;
        }
        // An option given again replaces the earlier one, as a key given
        // again in the other files does; the line says so.
        size_t i = 0;
        while (i < options.size() && options[i].name != o.name) ++i;
        if (i < options.size()) {
            if (refused)
                refused->push_back("line " + std::to_string(option_lines[i]) + ": [[option]] '" + o.name +
                                   "' given again at line " + std::to_string(line) +
                                   (same_option(options[i], o) ? " with the same values" : " with other values") +
                                   " (the later one applies)");
            options.erase(options.begin() + static_cast<std::ptrdiff_t>(i));
            option_lines.erase(option_lines.begin() + static_cast<std::ptrdiff_t>(i));
        }
        options.push_back(std::move(o));
        option_lines.push_back(line);
    }
    return options;
}

}  // namespace

std::vector<GameOption> load_game_options(const fs::path& path, std::vector<std::string>* unknown_keys,
                                          std::vector<std::string>* refused) {
    if (path.empty()) return {};
    // Only a missing file means no options: anything else there (a loop of
    // links among them) is read, and named when it cannot be.
    if (platform_path_kind(path.c_str()) == PlatformPathKind::Missing) return {};

    const TomlValue doc = read_document(path, utf8(path));
    config_key_log::open();
    std::vector<GameOption> options;
    try {
        options = read_options(doc, refused);
    } catch (...) {
        std::vector<std::string> slips = config_key_log::close_failed(doc);
        if (unknown_keys) *unknown_keys = std::move(slips);
        throw;
    }
    std::vector<std::string> unknown = config_key_log::close(doc);
    if (unknown_keys) *unknown_keys = std::move(unknown);
    return options;
}

}  // namespace VandrelV4
