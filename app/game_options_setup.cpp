// game_options.toml: guest-RAM values the game keeps only in memory, carried
// between runs through a file in the writable-state directory.
#include <climits>
#include <cstdio>
#include <exception>
#include <vector>

#include "app/config_merge.h"
#include "config/game_options.h"
#include "platform/diag_text.h"
#include "platform/text_file.h"
#include "platform/value_text.h"

namespace fs = std::filesystem;

// Reads the option list beside the game configuration, reports what it could not use, and passes
// the rest to game_options_configure as parallel arrays. A configuration path without a directory
// makes the lookup relative to the working directory.
void setup_game_options(const std::string& game_config_path, const LaunchValues& v) {
    std::vector<VandrelV4::GameOption> options;
    std::vector<std::string> unknown, refused;
    const fs::path path = fs::path(game_config_path).parent_path() / "game_options.toml";
    // Shared by the success and the exception path, since the loader may have collected unknown
    // names before it threw.
    const auto name_unknown = [&] {
        if (unknown.empty()) return;
        std::fprintf(stderr, "vandrel: %s: not known, so ignored (check the spelling): %s\n", value_shown(path).c_str(),
                     diag_list_join(unknown, "; ").c_str());
    };
    uint64_t size = 0;
    // Only an existing file of zero bytes stops here; a missing one goes on to the loader.
    if (platform_path_kind(path.c_str(), &size) == PlatformPathKind::Regular && size == 0) {
        std::fprintf(stderr, "vandrel: %s is empty; it names no game options\n", value_shown(path).c_str());
        return;
    }
    try {
        options = VandrelV4::load_game_options(path, &unknown, &refused);
    } catch (const std::exception& e) {
        name_unknown();
        std::fprintf(stderr, "vandrel: game_options.toml ignored: %s\n", e.what());
        return;
    }
    name_unknown();
    if (!refused.empty())
        std::fprintf(stderr, "vandrel: %s: options left out or replaced (the rest apply): %s\n", value_shown(path).c_str(),
                     diag_list_join(refused, "; ").c_str());
    if (options.empty()) return;
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<const char*> names;
    std::vector<int32_t> mins, maxs;
    // Index i means the same option in all five arrays, so every round must append to each. names
    // borrows the text inside options, which therefore must not change before the configure call.
    // An option without a range gets the full int32 span.
    for (const VandrelV4::GameOption& o : options) {
        addrs.push_back(o.addr);
        sizes.push_back(static_cast<uint8_t>(o.size));
        names.push_back(o.name.c_str());
        mins.push_back(o.has_range ? static_cast<int32_t>(o.min) : INT32_MIN);
        maxs.push_back(o.has_range ? static_cast<int32_t>(o.max) : INT32_MAX);
    }
    // A game id of ABC gives ABC.options in the state directory, and an empty id gives
    // game.options.
    const std::string file = (v.state_dir / ((v.game_id.empty() ? std::string("game") : v.game_id) + ".options")).string();
    const int count = static_cast<int>(options.size());
    game_options_configure(file.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(), count);
    std::printf("vandrel: game options persistence armed (%d field(s)) -> %s\n", count, value_shown(file).c_str());
}
