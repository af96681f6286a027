// The mod catalogue: installed package versions read from their manifests.
#pragma once
#include <filesystem>
#include <string>

#include "mods/mod_records.h"

namespace VandrelV4 {

class ModPackageManager {
public:
    // Reads and validates manifest.toml into `out` (reset first once the file
    // parses). False with "<manifest path>: <message>" in `error` (may be
    // null); `out` then holds a partial record the caller must discard.
    static bool read_manifest(const std::filesystem::path& manifest, ModPackage& out, std::string* error);
};

}  // namespace VandrelV4
