// Installing a mod package from a ZIP archive: unpack into a private staging
// folder under the mods root, validate its manifest, then publish it by
// renaming the folder to packages/<id>/<version>.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "mods/mod_records.h"

namespace VandrelV4 {

// Reads and validates a package's manifest.toml into `package` (reset first);
// false with the reader's message.
using ModManifestReader = bool (*)(const std::filesystem::path& manifest, ModPackage& package, std::string* error);

// On success the package is in `packages` and the outputs (each may be null)
// hold its id and version; on failure `packages` and the outputs are
// untouched and `error` (may be null) holds one message.
bool mod_install_archive(const std::filesystem::path& mods_root, ModPackageMap& packages,
                         ModManifestReader read_manifest, const std::filesystem::path& archive,
                         std::string* installed_id, std::string* installed_version, std::string* error);

}  // namespace VandrelV4
