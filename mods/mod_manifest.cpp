// manifest.toml: the reading frame and the package's own keys, targets,
// dependencies and conflicts.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <string_view>

#include "mods/mod_manifest_read.h"
#include "mods/mod_packages.h"
#include "mods/mod_semver.h"
#include "mods/mod_value_rules.h"
#include "platform/diag_text.h"
#include "platform/toml_file.h"
#include "platform/value_text.h"

namespace VandrelV4 {

namespace manifest {

// Turns a manifest file into a ModPackage, or into one error text that names the path and usually
// a line. read_manifest parses the file, wraps the tree and the caller's package in a Document,
// and passes that through a fixed chain of section readers, so a later section can rely on what
// earlier ones stored. A broken rule throws through fail_key and ends the chain; an unknown key is
// usually only noted and printed once the whole manifest has been accepted. The notes on leniently
// read values live in a per-thread list that must be cleared around each read.
static bool is_known(std::string_view key, KnownKeys known) {
    return std::find(known.begin(), known.end(), key) != known.end();
}

// Records unknown keys without failing. The path is built from where and the key, so a stray
// colour in the first target becomes target[0].colour.
void note_unknown_keys(Document& doc, const TomlValue& table, std::string_view where, KnownKeys known) {
    std::vector<std::string> found;
    for (const auto& [key, value] : table.as_table()) {
        if (!is_known(key, known)) found.push_back(value_shown(std::string(where) + "." + key));
    }
    // The library's table order is not fixed; the notes are.
    std::sort(found.begin(), found.end());
    // Sorting covers this table's keys only; tables follow one another in the order they are read.
    doc.unknown_keys.insert(doc.unknown_keys.end(), found.begin(), found.end());
}

// The strict counterpart of note_unknown_keys: the first unknown key ends the read. Since the key
// is present in the table, fail_key reports the key's own line.
void check_closed(const TomlValue& table, KnownKeys known, const char* name) {
    for (const auto& [key, value] : table.as_table()) {
        if (!is_known(key, known))
            fail_key(table, key.c_str(), std::string(name) + " has unknown field: " + value_shown(key));
    }
}

// Both paths throw, so it never returns, and callers carry on after a check as if the rule held. A
// key that is present is reported at its own line with its value, an absent one at the line of the
// table that lacks it.
void fail_key(const TomlValue& table, const char* key, const std::string& rule) {
    // The document's root stands at no line of its own: a key it lacks is
    // named at the file's first line.
    if (!table.contains(key))
        throw std::runtime_error("line " + std::to_string(std::max<size_t>(1, toml_line(TomlLines{}, table))) + ": " +
                                 value_shown(key) + " (not given): " + rule);
    const TomlValue& v = table.at(key);
    throw std::runtime_error("line " + std::to_string(toml_line(TomlLines{}, v)) + ": " + value_shown(key) + " = " +
                             toml_value_shown(v) + ": " + rule);
}

// One list per thread, so manifests read on different threads do not mix their notes. It outlives
// a single read, which is why read_manifest empties it.
std::vector<std::string>& lenient_notes() {
    thread_local std::vector<std::string> t_notes;
    return t_notes;
}

// The index counts from 0. Callers pass the number of entries stored so far, which equals the
// position in the array because each table is either stored or ends the read.
std::string table_name(std::string_view name, size_t index) {
    return std::string(name) + "[" + std::to_string(index) + "]";
}

static bool is_web_url(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

static void read_author_links(Document& doc) {
    const TomlArray* links = array_or_null(doc.root, "author_link");
    if (!links) return;
    std::set<std::string> names;
    for (const TomlValue& t : *links) {
        note_unknown_keys(doc, t, table_name("author_link", doc.out.author_links.size()), {"name", "url"});
        ModAuthorLink link;
        link.name = required<std::string>(t, "name");
        link.url = required<std::string>(t, "url");
        // The empty test comes first, so an empty name never enters the set; insert then reports a
        // repeat through second.
        if (link.name.empty() || !names.insert(link.name).second)
            fail_key(t, "name", "empty or duplicate author link name");
        if (!is_web_url(link.url)) fail_key(t, "url", "author link URL must use http or https");
        doc.out.author_links.push_back(std::move(link));
    }
}

// Takes the version as the full 64-bit number instead of reading p.format_version. For example
// 4294967299 would be 3 after the cast to 32 bits, yet it is refused here as above 5.
static void validate_identity(const TomlValue& root, const ModPackage& p, int64_t format_version) {
    if (format_version < 1 || format_version > 5)
        fail_key(root, "format_version", "unsupported format_version (1 to 5)");
    if (!valid_id(p.id)) fail_key(root, "id", std::string("invalid package id") + k_id_rule);
    if (!parse_semver(p.version).valid)
        fail_key(root, "version",
                 "invalid semantic version (MAJOR.MINOR.PATCH, as 1.2.0, with an optional -prerelease)");
    if (p.name.empty()) fail_key(root, "name", "package name is empty");
    if (p.resolver != "declarative" && !p.resolver.starts_with("builtin:")) {
        fail_key(root, "resolver", "resolver must be declarative or builtin:<id>");
    }
    if (p.save_compatibility != "shared" && p.save_compatibility != "isolated") {
        fail_key(root, "save_compatibility", "save_compatibility must be shared or isolated");
    }
}

static void read_targets(Document& doc) {
    if (const TomlArray* targets = array_or_null(doc.root, "target")) {
        for (const TomlValue& t : *targets) {
            note_unknown_keys(doc, t, table_name("target", doc.out.targets.size()),
                              {"game_id", "exe_sha256", "disc_sha256"});
            ModTarget target;
            target.game_id = required<std::string>(t, "game_id");
            // Both hashes may be left out here. read_overlays later demands an exact disc_sha256
            // on every target if the package has overlays.
            target.exe_sha256 = strict<std::string>(t, "exe_sha256", "");
            target.disc_sha256 = strict<std::string>(t, "disc_sha256", "");
            if (target.game_id.empty()) fail_key(t, "game_id", "target game_id is empty");
            doc.out.targets.push_back(std::move(target));
        }
    }
    // Tests the stored list, not the key, so a missing target key and an empty array are refused
    // alike.
    if (doc.out.targets.empty()) fail_key(doc.root, "target", "package has no [[target]] entries");
}

static void read_dependencies(Document& doc) {
    const TomlArray* deps = array_or_null(doc.root, "dependency");
    if (!deps) return;
    for (const TomlValue& t : *deps) {
        note_unknown_keys(doc, t, table_name("dependency", doc.out.dependencies.size()), {"id", "version"});
        ModRequirement req;
        req.id = required<std::string>(t, "id");
        // A dependency without a version gets *. Only the id is checked here; the version text is
        // kept as given.
        req.version = strict<std::string>(t, "version", "*");
        if (!valid_id(req.id)) fail_key(t, "id", std::string("invalid dependency id") + k_id_rule);
        doc.out.dependencies.push_back(std::move(req));
    }
}

static void read_conflicts(Document& doc) {
    if (doc.root.contains("conflicts")) {
        doc.out.conflicts = required<std::vector<std::string>>(doc.root, "conflicts");
    }
    for (const std::string& id : doc.out.conflicts) {
        if (!valid_id(id))
            fail_key(doc.root, "conflicts", "invalid conflict id " + value_quote(id.c_str()) + k_id_rule);
    }
}

// Must run before the other section readers. They gate on out.format_version (constraints from 3,
// when_feature from 4, plug-ins and resources from 5), and read_features copies name, author and
// description into the implicit feature.
void read_package_keys(Document& doc) {
    const TomlValue& root = doc.root;
    ModPackage& out = doc.out;
    const int64_t format_version = required<int64_t>(root, "format_version");
    out.format_version = static_cast<uint32_t>(format_version);
    out.id = required<std::string>(root, "id");
    out.version = required<std::string>(root, "version");
    out.name = required<std::string>(root, "name");
    out.author = strict<std::string>(root, "author", "");
    read_author_links(doc);
    out.description = strict<std::string>(root, "description", "");
    out.license = strict<std::string>(root, "license", "");
    out.source_name = strict<std::string>(root, "source_name", "");
    out.source_url = strict<std::string>(root, "source_url", "");
    if (!out.source_url.empty()) {
        if (!is_web_url(out.source_url)) fail_key(root, "source_url", "source URL must use http or https");
        // The fallback label is set only when there is a URL to go with it; without one,
        // source_name stays as given.
        if (out.source_name.empty()) out.source_name = "Project page";
    }
    out.resolver = strict<std::string>(root, "resolver", "declarative");
    out.save_compatibility = strict<std::string>(root, "save_compatibility", "shared");
    // Checked on the full integer so that a value past 32 bits cannot wrap
    // into the supported range.
    validate_identity(root, out, format_version);
    read_targets(doc);
    read_dependencies(doc);
    read_conflicts(doc);
}

}  // namespace manifest

// Returns false with the reason in error, which may be null. After a failure past the parse, out
// may hold a partly read package, so use it only when the result is true.
bool ModPackageManager::read_manifest(const std::filesystem::path& manifest_path, ModPackage& out,
                                      std::string* error) {
    const std::string where = value_shown(manifest_path);
    // A read that failed earlier on this thread leaves its notes behind; without this they would
    // be printed under the wrong path.
    manifest::lenient_notes().clear();
    TomlValue root;
    std::string why;
    bool empty = false;
    if (toml_read_file(manifest_path, k_toml_config_max_bytes, &root, &why, &empty) != TomlFileRead::Parsed) {
        if (error) *error = where + ": " + why;
        return false;
    }
    // An empty file parses without error, so it needs its own test to get a clearer message than a
    // missing key.
    if (empty) {
        if (error) *error = where + ": it is empty (a manifest begins with its format_version)";
        return false;
    }
    try {
        // Drops whatever the caller's package held, since the readers append to its lists and take
        // their sizes as indexes.
        out = ModPackage{};
        // The presence of a feature key alone decides the package style. With it, options must
        // name their feature; without it, everything belongs to one implicit feature.
        manifest::Document doc{root, out, root.contains("feature"), {}, {}, {}};
        out.directory = manifest_path.parent_path();
        manifest::note_unknown_keys(doc, root, "manifest",
                                    {"format_version", "id", "version", "name", "author", "author_link",
                                     "description", "license", "source_name", "source_url", "resolver",
                                     "save_compatibility", "target", "dependency", "conflicts", "feature", "option",
                                     "resource", "constraint", "patch", "overlay", "plugin", "derived_disc"});
        // The order matters: options need the feature ids, constraints need the options and their
        // defaults, and the conditions of patches and other effects are checked against the
        // options.
        manifest::read_package_keys(doc);
        manifest::read_features(doc);
        manifest::read_options(doc);
        manifest::read_resources(doc);
        manifest::read_constraints(doc);
        manifest::read_patches(doc);
        manifest::read_overlays(doc);
        manifest::read_plugins(doc);
        manifest::read_derived_discs(doc);
        // One line for each kind, however many keys: the first ones and a count.
        if (!doc.unknown_keys.empty())
            std::fprintf(stderr, "vandrel: %s: not known, so ignored (check the spelling): %s\n", where.c_str(),
                         diag_list_join(doc.unknown_keys, "; ").c_str());
        if (!manifest::lenient_notes().empty())
            std::fprintf(stderr, "vandrel: %s: not taken as written (each key's rule says what is taken): %s\n",
                         where.c_str(), diag_list_join(manifest::lenient_notes(), "; ").c_str());
        manifest::lenient_notes().clear();
        // Unknown keys and lenient values do not make the read fail; they have only been reported
        // on stderr.
        return true;
    } catch (const std::exception& e) {
        // Rule failures and other standard exceptions end here, so a refused key reads as path,
        // line, key, value and rule in one text.
        if (error) *error = where + ": " + e.what();
        return false;
    }
}

}  // namespace VandrelV4
