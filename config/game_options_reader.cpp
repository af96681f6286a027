// game_options.toml: the [[option]] entries, read whole or not at all.
#include <system_error>

#include "config/config_toml.h"
#include "config/game_options.h"

namespace VandrelV4 {

namespace fs = std::filesystem;
using namespace config_toml;

namespace {

std::vector<GameOption> read_options(const toml::value& doc) {
    std::vector<GameOption> options;
    const toml::value* list = find(doc, "option");
    if (!list) return options;
    for (const toml::value& e : list->as_array()) {
        GameOption o;
        o.name = toml::get<std::string>(required(e, "name"));
        o.addr = hex(required(e, "addr"), fmt::format("game_options [[option]] '{}' addr", o.name));
        const int64_t size = toml::get<int64_t>(required(e, "size"));
        if (size != 1 && size != 2) fail("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size);
        o.size = static_cast<int32_t>(size);
        read_hex(e, "init_store_pc", fmt::format("game_options '{}' init_store_pc", o.name), o.init_store_pc);
        if (read(e, "max", o.max)) {
            read(e, "min", o.min);
            if (o.max < o.min) fail("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min);
            o.has_range = true;
        }
        options.push_back(std::move(o));
    }
    return options;
}

}  // namespace

std::vector<GameOption> load_game_options(const fs::path& path, std::vector<std::string>* unknown_keys) {
    if (path.empty()) return {};
    std::error_code ec;
    if (!fs::exists(fs::status(path, ec)) || ec) return {};

    const toml::value doc = read_document(path, utf8(path));
    config_key_log::open();
    std::vector<GameOption> options;
    try {
        options = read_options(doc);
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
