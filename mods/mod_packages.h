// The mod catalogue: the mods root, every installed package version read from
// its manifest, and the user's saved selection per package id.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_records.h"
#include "mods/mod_zip_install.h"
#include "platform/diag_text.h"

namespace VandrelV4 {

class ModPackageManager {
public:
    explicit ModPackageManager(std::filesystem::path root = {}) : root(std::move(root)) {}

    // A fresh start under `new_root`: both maps are emptied.
    void set_root(std::filesystem::path new_root);

    // Rebuilds `packages` from <root>/packages/<id>/<version>/manifest.toml.
    // A missing packages folder is an empty catalogue; a manifest the reader
    // rejects is skipped with a log line; a folder whose names differ from
    // the manifest's id or version stops the scan. False with one message.
    bool scan(std::string* error = nullptr);

    // Reads and validates manifest.toml into `out` (reset first once the file
    // parses). False with "<manifest path>: <message>" in `error` (may be
    // null); `out` then holds a partial record the caller must discard.
    static bool read_manifest(const std::filesystem::path& manifest, ModPackage& out, std::string* error);

    // Unpacks a package archive under the root and adds it to `packages`.
    bool install_archive(const std::filesystem::path& archive, std::string* installed_id,
                         std::string* installed_version, std::string* error);

    // Queries of the selection; empty or null when nothing is selected.
    const ModPackage* selected_package(const std::string& id) const;
    const ModFeature* selected_feature(const std::string& id, const std::string& feature_id) const;
    bool feature_enabled(const std::string& id, const std::string& feature_id) const;
    std::filesystem::path feature_resource_path(const std::string& id, const std::string& feature_id,
                                                const std::string& resource_id) const;
    std::string feature_option_value(const std::string& id, const std::string& feature_id,
                                     const std::string& option_id) const;

    // Mutators: on false `error` (may be null) holds the message and the
    // choices are unchanged. The caller persists them with save_state.
    bool set_enabled(const std::string& id, bool enabled, std::string* error = nullptr);
    bool select_version(const std::string& id, const std::string& version, std::string* error = nullptr);
    bool remove_version(const std::string& id, const std::string& version, std::string* error = nullptr);
    bool set_option(const std::string& id, const std::string& option_id, const std::string& value,
                    std::string* error = nullptr);
    bool set_feature_option(const std::string& id, const std::string& feature_id, const std::string& option_id,
                            const std::string& value, std::string* error = nullptr);
    bool set_feature_enabled(const std::string& id, const std::string& feature_id, bool enabled,
                             std::string* error = nullptr);
    bool set_feature_resource_path(const std::string& id, const std::string& feature_id,
                                   const std::string& resource_id, const std::filesystem::path& path,
                                   std::string* error = nullptr);

    // <root>/state.toml: read at start-up (a missing file is no choice at
    // all), written under a temporary name at every commit as the file was
    // read, with only what the selection changed written anew in its place
    // and the entries it adds at the end (an entry is never taken out). A
    // state that would be larger than load_state reads is not written (the
    // file keeps what it held): save_state fails with *too_large set.
    bool load_state(std::string* error = nullptr);
    bool save_state(std::string* error = nullptr, bool* too_large = nullptr) const;

    // The mod plan of the current selection for one game, executable and
    // disc; every problem is a message in the plan.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256,
                          const std::string& disc_sha256) const;

    std::filesystem::path root;
    ModPackageMap packages;
    std::map<std::string, ModSelection> selections;
    // The last load_state failed: save_state refuses to write the defaults
    // over a state file it could not read. Cleared by a successful load and
    // by set_root.
    bool state_unreadable = false;
    // What the last load_state found given twice ("[[package]] "x" at line 3
    // given again at line 9 with other values"); the later entry applies.
    std::vector<std::string> state_notes;
    // What the last load_state read that decides nothing against the packages
    // scanned before it: a package-level `enabled` of a package with features,
    // a choice of a package no version of which is installed. One line each.
    std::vector<std::string> state_unused;
    // What the last load_state named that the selected version of its package
    // does not have: a feature id, an option or a resource of a feature. Each
    // takes no part and is kept; one line names them all.
    DiagList state_unknown;
    // Keys of the last load_state's file that this program does not read
    // ("note at line 1"): each is kept as written.
    DiagList state_unread_keys;
    // state.toml as the last load_state read it: save_state writes anew only
    // what the selection changed.
    ModStateFilePlace state_file;
    // The versions the last scan left out, by id and version folder: the line
    // that refused the manifest, so that a version pinned to one can say why.
    std::map<std::string, std::map<std::string, std::string>> refused;
};

}  // namespace VandrelV4
