// The mod catalogue: the mods root, every installed package version read from
// its manifest, and the user's saved selection per package id.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "mods/mod_records.h"
#include "mods/mod_zip_install.h"

namespace VandrelV4 {

class ModPackageManager {
public:
    explicit ModPackageManager(std::filesystem::path root = {}) : root(std::move(root)) {}

    // A fresh start under `new_root`: both maps are emptied.
    void set_root(std::filesystem::path new_root);

    // Rebuilds `packages` from <root>/packages/<id>/<version>/manifest.toml.
    // A missing packages folder is an empty catalogue; a manifest the reader
    // rejects is skipped; a folder whose names differ from the manifest's id
    // or version stops the scan. False with one message in `error`.
    bool scan(std::string* error = nullptr);

    // Reads and validates manifest.toml into `out` (reset first once the file
    // parses). False with "<manifest path>: <message>" in `error` (may be
    // null); `out` then holds a partial record the caller must discard.
    static bool read_manifest(const std::filesystem::path& manifest, ModPackage& out, std::string* error);

    std::filesystem::path root;
    ModPackageMap packages;
    std::map<std::string, ModSelection> selections;
};

}  // namespace VandrelV4
