// Value records of mod packages, selections and the mod plan. Plain data:
// the manifest reader, the selection loader and the resolver fill them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace VandrelV4 {

enum class ModPatchTarget : uint32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
enum class ModValueEncoding : uint32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : uint32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };
enum class ModOptionType : uint32_t { boolean = 0, choice = 1, integer = 2 };
enum class ModConstraintKind : uint32_t { ordered_integer = 0, requires_feature = 1 };
enum class ModConstraintDirection : uint32_t { nondecreasing = 0, nonincreasing = 1 };

struct ModAuthorLink {
    std::string name;
    std::string url;
};

struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

struct ModRequirement {
    std::string id;
    std::string version = "*";
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    bool default_enabled = false;
    bool hidden = false;
    bool legacy = false;
};

struct ModChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value;
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    std::vector<ModChoice> choices;
    std::string disabled_by;
};

struct ModResource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string format = "file";
    bool required = false;
};

struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModConstraintDirection direction = ModConstraintDirection::nondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

struct ModPatchField {
    int64_t offset = 0;
    std::vector<uint8_t> replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    uint64_t address = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    uint64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool omit_when_default = false;
    std::string when_option;
    std::string when_value;
    std::map<std::string, std::string> conditions;
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;
};

struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    uint64_t offset = 0;
    std::filesystem::path file;
    std::string sha256;
    std::string expected_sha256;
    uint64_t payload_size = 0;
    std::map<std::string, std::string> conditions;
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = true;
    int64_t order = 0;
};

struct ModPlugin {
    std::string feature;
    std::string id;
    std::map<std::string, std::string> conditions;
    int64_t order = 0;
};

struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    std::map<std::string, std::string> conditions;
};

struct ModPackage {
    uint32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string save_compatibility = "shared";
    std::filesystem::path directory;
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

// Installed packages by id, then by version text.
using ModPackageMap = std::map<std::string, std::map<std::string, ModPackage>>;

// An option value as state.toml gave it: its line and, for a number or a
// boolean, its TOML text ("0x10", "true"), so that the file's rewrite keeps
// its type and form and a refusal quotes what the user wrote. It stands for
// the value while the selection still holds the text it was read as.
struct ModValueWritten {
    std::string value;  // the text it was read as ("16"; a float, date or array as written)
    std::string toml;   // the TOML text as written of any value but a text in quotes, for which it is empty
    size_t line = 0;
};
using ModValuesWritten = std::map<std::string, ModValueWritten>;

// Where a value of state.toml stands in the text it was read from, and what
// it was read as: the rewrite keeps the text while the choice is still that.
struct ModStateKeyPlace {
    size_t begin = 0, end = 0;  // bytes of the value as written
    std::string read;           // "true", a version, an option's value, a path
};

// A table of an entry (its values or resources) as the file gives it, for
// the keys the rewrite adds to it.
struct ModStateTablePlace {
    enum class Form { absent, header, dotted, inline_table };
    Form form = Form::absent;
    size_t after_members = 0;  // header, dotted: after the line of its last key (or header); inline: its "}"
    bool has_members = false;
    bool in_braces = false;  // dotted keys of an entry in braces: added as ", values.x = 1" ahead of its "}"
    std::map<std::string, ModStateKeyPlace> keys;
};

// An entry of state.toml ([[package]] or [[feature]]): the one that applies
// when an entry is given again.
struct ModStateEntryPlace {
    bool given = false;
    // An inline table in an array ({ id = "a" }): keys and tables it lacked
    // go ahead of its "}", at after_header and after_entry both.
    bool in_braces = false;
    size_t after_header = 0;  // after the line of its [[...]] header: where keys it lacked go
    size_t after_entry = 0;   // after the line of its last key: where tables it lacked go
    std::map<std::string, ModStateKeyPlace> keys;  // enabled, version
    ModStateTablePlace values, resources;
};

// state.toml as load_state read it: its text, where its format_version
// stands, and for each array of entries given as an array in brackets
// (package = [{ id = "a" }]) the byte after its last element, where the
// entries the rewrite adds go.
struct ModStateFilePlace {
    std::string text;
    ModStateKeyPlace format;
    struct Entries {
        bool in_brackets = false;
        bool empty = false;     // "[]": the first entry added takes no comma
        size_t after_last = 0;  // after its last element, or its "[" when empty
    } packages, features;
};

struct ModFeatureSelection {
    bool enabled = false;
    // Whether `enabled` was written; an entry that only carries values
    // leaves the feature at its default state.
    bool enabled_explicit = false;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;
    ModValuesWritten values_written{};
    ModStateEntryPlace place{};
};

struct ModSelection {
    bool enabled = false;
    // state.toml gave `enabled`: it is written back as given, also where it
    // decides nothing (a package with features, one not installed).
    bool enabled_given = false;
    std::string version;
    std::map<std::string, std::string> values;
    std::map<std::string, ModFeatureSelection> features;
    size_t version_line = 0;  // of the version state.toml pinned; 0 when none
    ModValuesWritten values_written{};
    ModStateEntryPlace place{};  // of its [[package]] entry
};

struct ModResolution {
    struct Write {
        struct Field {
            uint64_t offset = 0;
            std::vector<uint8_t> bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t address = 0;
        std::vector<uint8_t> expected;
        std::vector<uint8_t> replace;
        std::vector<Field> fields;
        std::string package_id;
        std::string feature_id;
    };
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        std::vector<uint8_t> payload;
        std::string sha256;
        std::string expected_sha256;
        std::string package_id;
        std::string feature_id;
    };
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch;
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package_id;
    };
    struct Plugin {
        std::string plugin_id;
        std::string package_id;
        std::string feature_id;
    };
    struct Resource {
        std::string package_id;
        std::string feature_id;
        std::string resource_id;
        std::filesystem::path path;
    };
    struct Diagnostic {
        std::string message;
        std::string resource;
        std::string package_id;
        std::string feature_id;
        std::string other_package_id;
        std::string other_feature_id;
    };

    bool ok = false;
    std::string plan_id;
    std::vector<const ModPackage*> packages;
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<std::string> messages;
};

// Handed to a built-in resolver: every package taking part in the resolution
// and the saved selections of all packages.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>* packages = nullptr;
    const std::map<std::string, ModSelection>* selections = nullptr;
};

}  // namespace VandrelV4
