// The one record the mod runtime keeps while the game runs: the catalogue,
// the plan in force, the sector indexes of its disc edits, the identity of the
// executable and the disc, and the flags the hooks test. Private to mods/.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "mods/mod_records.h"

namespace VandrelV4 {

using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

struct RuntimeMods {
    ModPackageManager manager;
    ModResolution active;
    ModSectorIndex raw_write_index;
    ModSectorIndex user_write_index;
    ModSectorIndex raw_overlay_index;
    ModSectorIndex user_overlay_index;
    std::string game_id;
    std::string error;
    std::string exe_sha256;
    std::string disc_sha256;
    std::filesystem::path disc_path;
    std::filesystem::path derived_disc_path;
    uint32_t entry_address = 0;
    bool initialised = false;
    bool entry_handled = false;
    // The guards refused the executable writes at the entry: a later restore
    // must not apply them either.
    bool entry_rejected = false;
    // A restore applied the writes into RAM that may come from before the
    // entry, which the BIOS then fills with the stock executable: the entry's
    // next dispatch applies them again.
    bool entry_again = false;
    // Packages whose executable writes the machine's RAM holds: those this run
    // applied and those a loaded state was saved with. A snapshot keeps it.
    std::vector<std::string> carried;
    bool disc_patches_armed = false;
    bool disc_rejected = false;
    const ModResolution::Plugin* current_plugin = nullptr;
};

// Built on first use, lives until the process exits.
RuntimeMods& mod_runtime_state();

// Empties the four indexes and fills them from `active`.
void mod_runtime_rebuild_sector_index(RuntimeMods& s);

// Builds the plan's derived disc (or finds it in the cache); `out` is empty
// when the plan has none.
bool materialize_derived_disc(RuntimeMods& s, const ModResolution& plan, std::filesystem::path& out,
                              std::string& error);

}  // namespace VandrelV4
