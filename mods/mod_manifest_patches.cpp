// manifest.toml: [[patch]], the guarded byte patches of the executable image
// and of disc sectors, with their three forms of new bytes.
#include "mods/mod_manifest_read.h"
#include "mods/mod_selection_values.h"
#include "mods/mod_value_encoding.h"
#include "mods/mod_value_rules.h"

namespace VandrelV4::manifest {
namespace {

// Turns each [[patch]] table into a ModPatch and appends it to the package. read_patches settles
// feature, target and expected bytes first, because the readers of new bytes look options up by
// that feature and measure against that guard. The new bytes then come from a literal, one integer
// option, or a list of fields inside the guard, after which range, order and conditions are
// handled. Rule failures go through fail_key, which does not return, so a patch is appended only
// once its checks have passed. Options must already be in the document, since references are
// resolved on the spot.
struct RelativeRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Gives null both for an id the feature does not have and for an option of another type, so
// callers need one test and one message. The pointer refers into the package's option list and is
// used only while checking; the patch itself keeps the option id.
const ModOption* same_feature_integer_option(const Document& doc, const std::string& feature,
                                             const std::string& option_id) {
    const ModOption* option = option_of(doc, feature, option_id);
    return option && option->type == ModOptionType::integer ? option : nullptr;
}

// The target decides which key holds the position: `address` for main_exe, `offset` for the disc
// targets. `disc` is accepted as another spelling of `disc_raw`. The sign is tested before the
// cast, since a negative number would otherwise become a huge unsigned address.
void read_target(const TomlValue& t, ModPatch& patch) {
    const std::string target = required<std::string>(t, "target");
    const char* key = "offset";
    const char* negative = "patch offset is negative";
    if (target == "main_exe") {
        patch.target = ModPatchTarget::main_exe;
        key = "address";
        negative = "patch address is negative";
    } else if (target == "disc_raw" || target == "disc") {
        patch.target = ModPatchTarget::disc_raw;
    } else if (target == "disc_user") {
        patch.target = ModPatchTarget::disc_user;
    } else {
        fail_key(t, "target", "patch target must be main_exe, disc_raw, or disc_user");
    }
    const int64_t address = required<int64_t>(t, key);
    if (address < 0) fail_key(t, key, negative);
    patch.address = static_cast<uint64_t>(address);
}

// Fills the replace_from members of the patch and proves at load time that the option's value can
// be encoded inside the guard. It needs patch.feature, target, address and expected to be set
// already.
void read_replace_from(const Document& doc, const TomlValue& t, ModPatch& patch) {
    const ModPackage& package = doc.out;
    if (package.format_version < 2) fail_key(doc.root, "format_version", "replace_from requires format_version 2");
    const TomlValue& from = toml_find(t, "replace_from");
    check_closed(from, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from");
    patch.replace_from_option = required<std::string>(from, "option");
    const std::string encoding = required<std::string>(from, "encoding");
    // A missing offset means 0, and so does one of another type, which is noted for the log
    // instead of refused.
    const int64_t offset = lenient<int64_t>(from, "offset", 0);
    if (offset < 0) fail_key(from, "offset", "replace_from offset must not be negative");
    patch.replace_from_offset = static_cast<uint64_t>(offset);
    patch.replace_from_addend = lenient<int64_t>(from, "addend", 0);
    patch.omit_when_default = lenient<bool>(from, "omit_when_default", false);
    if (!parse_value_encoding(encoding, patch.replace_from_encoding))
        fail_key(from, "encoding", "replace_from encoding is unsupported");
    const bool mips = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    // Version 2 is enough for replace_from itself; these two additions raise the requirement to 3,
    // so the test has to wait until the encoding has been parsed.
    if ((mips || patch.omit_when_default) && package.format_version < 3) {
        fail_key(doc.root, "format_version", "typed MIPS encodings and omit_when_default require format_version 3");
    }
    const ModOption* option = same_feature_integer_option(doc, patch.feature, patch.replace_from_option);
    if (!option) fail_key(from, "option", "replace_from must reference a same-feature integer option");
    const uint64_t n = patch.expected.size();
    const uint32_t width = value_encoding_width(patch.replace_from_encoding);
    // The offset is compared with n first, so the unsigned subtraction cannot wrap. With 8
    // expected bytes and a width of 4, offset 4 leaves 4 and passes, while offset 5 leaves 3 and
    // fails.
    if (patch.replace_from_offset > n || n - patch.replace_from_offset < width) {
        fail_key(from, "offset",
                 "replace_from value exceeds expected byte range (" + std::to_string(width) +
                     " bytes from this offset; expected has " + std::to_string(n) + ")");
    }
    // Judged on the option's range together with the addend, not on its current value, so a later
    // change of the option within its bounds needs no new check here. The message blames the
    // addend when one is given, otherwise the option.
    if (!option_range_fits_encoding(*option, patch.replace_from_encoding, patch.replace_from_addend)) {
        fail_key(from, from.contains("addend") ? "addend" : "option",
                 "replace_from option range/addend does not fit encoding (" +
                     option_range_fit_text(*option, patch.replace_from_encoding, patch.replace_from_addend) + ")");
    }
    if (!mips) return;
    // A LUI/ORI pair is two 4-byte instructions, so the guard must be exactly 8 bytes on a 4-byte
    // boundary. This test also comes before the pair check below, which gets a bare pointer
    // without a length and relies on those 8 bytes being there.
    if (patch.target != ModPatchTarget::main_exe || n != 8 || patch.replace_from_addend != 0 ||
        patch.address % 4 != 0 || patch.replace_from_offset != 0) {
        fail_key(from, "encoding",
                 "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
                 "without an addend");
    }
    if (!is_linked_lui_ori_pair(patch.expected.data())) {
        fail_key(t, "expected", "typed MIPS encoding guard is not a linked LUI/ORI register pair");
    }
}

// A computed field: its option, encoding and addend, and the guard spans it owns.
void read_computed_field(const Document& doc, const ModPatch& patch, const TomlValue& t,
                         ModPatchField& field, std::vector<RelativeRange>& spans) {
    // Names the key that is missing: `encoding` when only the option is given, otherwise `option`.
    // A field holding nothing but an addend also ends here.
    if (!t.contains("option") || !t.contains("encoding"))
        fail_key(t, t.contains("option") ? "encoding" : "option", "sparse dynamic field requires option and encoding");
    field.option = required<std::string>(t, "option");
    if (!parse_value_encoding(required<std::string>(t, "encoding"), field.encoding)) {
        fail_key(t, "encoding", "sparse dynamic field encoding is unsupported");
    }
    field.addend = lenient<int64_t>(t, "addend", 0);
    const ModOption* option = same_feature_integer_option(doc, patch.feature, field.option);
    if (!option) fail_key(t, "option", "sparse dynamic field must reference a same-feature integer option");
    if (!option_range_fits_encoding(*option, field.encoding, field.addend)) {
        fail_key(t, t.contains("addend") ? "addend" : "option",
                 "sparse dynamic field option range/addend does not fit encoding (" +
                     option_range_fit_text(*option, field.encoding, field.addend) + ")");
    }
    // The cast keeps the value because read_fields has already refused a negative offset.
    const uint64_t offset = static_cast<uint64_t>(field.offset);
    const uint64_t n = patch.expected.size();
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
        // The order of these tests matters: `offset + 8 <= n` must hold before the pair check
        // looks at the bytes from that offset. Alignment is that of the final address, so a patch
        // at address 2 can hold a pair at offset 2 but not at offset 0.
        const bool placed = patch.target == ModPatchTarget::main_exe && field.addend == 0 &&
                            (patch.address + offset) % 4 == 0 && offset + 8 <= n &&
                            is_linked_lui_ori_pair(patch.expected.data() + offset);
        if (!placed) {
            fail_key(t, "encoding",
                     "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
        }
    }
    if (offset + value_encoding_width(field.encoding) > n)
        fail_key(t, "offset",
                 "sparse patch field exceeds expected guard (expected has " + std::to_string(n) + " bytes)");
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
        // Only the first two bytes of each instruction are claimed, where a little-endian MIPS
        // word keeps its 16-bit immediate. A pair at offset 8 owns bytes 8-9 and 12-13, so another
        // field may own bytes 10-11 without counting as an overlap.
        spans = {{offset, 2}, {offset + 4, 2}};
    } else {
        spans = {{offset, value_encoding_width(field.encoding)}};
    }
}

// Reads the sparse form, in which several fields each replace part of one guard. Fields are stored
// in manifest order, and each must lie inside patch.expected and keep clear of the bytes owned by
// earlier ones.
void read_fields(Document& doc, const TomlValue& t, ModPatch& patch) {
    const ModPackage& package = doc.out;
    if (package.format_version < 4)
        fail_key(doc.root, "format_version", "sparse patch fields require format_version 4");
    const TomlArray& fields = toml_find(t, "fields").as_array();
    if (fields.empty()) fail_key(t, "fields", "sparse patch fields must not be empty");
    // Spans claimed so far, relative to the start of this patch's guard. The list starts empty for
    // each patch, so two separate patches are not compared here.
    std::vector<RelativeRange> owned;
    for (const TomlValue& f : fields) {
        check_closed(f, {"offset", "option", "replace", "encoding", "addend"}, "sparse patch field");
        ModPatchField field;
        field.offset = lenient<int64_t>(f, "offset", 0);
        if (field.offset < 0) fail_key(f, "offset", "sparse patch field offset must not be negative");
        const bool literal = f.contains("replace");
        // Any one of the three keys marks the field as computed, so an addend beside a literal
        // `replace` is refused as a mixture. Equal flags below mean both forms were given or
        // neither.
        const bool computed = f.contains("option") || f.contains("encoding") || f.contains("addend");
        if (literal == computed)
            fail_key(f, "replace", "sparse patch field requires exactly one of literal replace or option encoding");
        std::vector<RelativeRange> spans;
        if (computed) {
            read_computed_field(doc, patch, f, field, spans);
        } else {
            if (!parse_hex_bytes(required<std::string>(f, "replace"), field.replace) || field.replace.empty()) {
                fail_key(f, "replace", "sparse patch literal field must be non-empty hex");
            }
            const uint64_t offset = static_cast<uint64_t>(field.offset);
            if (offset + field.replace.size() > patch.expected.size()) {
                fail_key(f, "replace",
                         "sparse patch field exceeds expected guard (" + std::to_string(field.replace.size()) +
                             " bytes at offset " + std::to_string(offset) + "; expected has " +
                             std::to_string(patch.expected.size()) + ")");
            }
            spans = {{offset, field.replace.size()}};
        }
        for (const RelativeRange& span : spans) {
            for (const RelativeRange& old : owned) {
                // Spans are half-open, so touching ones are allowed: bytes 0-1 and 2-3 pass
                // because 2 < 2 is false, while a span of two bytes at offset 1 collides with
                // both.
                if (span.offset < old.offset + old.length && old.offset < span.offset + span.length) {
                    fail_key(f, "offset", "sparse patch fields overlap");
                }
            }
            owned.push_back(span);
        }
        patch.fields.push_back(std::move(field));
    }
}

// Checks the whole guard, not just its first byte, against the limits of the target.
void check_patch_range(const TomlValue& t, const ModPatch& patch) {
    const uint64_t n = patch.expected.size();
    if (patch.target == ModPatchTarget::main_exe) {
        // The first test keeps the subtraction from wrapping. A patch may end exactly at the top
        // of the space: address 0xFFFFFFFC takes 4 bytes, but not 5.
        if (patch.address > 0xFFFFFFFFull || 0x100000000ull - patch.address < n) {
            fail_key(t, "address", "main_exe patch exceeds 32-bit guest address space");
        }
        return;
    }
    // A raw CD sector is 2352 bytes and its user data 2048, so the same offset falls in different
    // sectors for the two disc targets.
    const uint64_t sector = patch.target == ModPatchTarget::disc_raw ? 2352 : 2048;
    // The remainder is the position within the sector. For disc_raw, offset 2350 leaves room for 2
    // bytes, and a third would enter the next sector.
    if (patch.address % sector + n > sector) fail_key(t, "offset", "disc patch may not cross a sector boundary");
    if (patch.address / sector > 0xFFFFFFFFull) fail_key(t, "offset", "disc patch LBA exceeds runtime index range");
}

// Reads the numeric condition, kept apart from the conditions map. Its option must be an integer
// option of the patch's own feature, and the value must lie within that option's bounds, both ends
// included.
void read_when_integer(const Document& doc, const TomlValue& t, ModPatch& patch) {
    if (doc.out.format_version < 4) fail_key(doc.root, "format_version", "when_integer requires format_version 4");
    const TomlValue& when = toml_find(t, "when_integer");
    check_closed(when, {"option", "op", "value"}, "when_integer");
    patch.has_when_integer = true;
    patch.when_integer_option = required<std::string>(when, "option");
    if (!parse_integer_predicate_op(required<std::string>(when, "op"), patch.when_integer_op)) {
        fail_key(when, "op", "when_integer op must be eq, ne, lt, le, gt, or ge");
    }
    patch.when_integer_value = required<int64_t>(when, "value");
    const ModOption* option = same_feature_integer_option(doc, patch.feature, patch.when_integer_option);
    if (!option) fail_key(when, "option", "when_integer must reference a same-feature integer option");
    const int64_t v = patch.when_integer_value;
    if (v < option->min || v > option->max)
        fail_key(when, "value", "when_integer value is outside option bounds (" + std::to_string(option->min) +
                                    " to " + std::to_string(option->max) + ")");
    const bool equality = patch.when_integer_op == ModIntegerPredicateOp::eq ||
                          patch.when_integer_op == ModIntegerPredicateOp::ne;
    // An equality test against a value the option cannot take would have a fixed answer. With min
    // 0 and step 5, `eq 7` is refused, while `lt 7` is accepted because it still separates 5 from
    // 10.
    if (equality && !on_step_grid(v, option->min, option->step))
        fail_key(when, "value", "when_integer equality value is not selectable (not min plus a multiple of step)");
}

}  // namespace

void read_patches(Document& doc) {
    const TomlArray* patches = array_or_null(doc.root, "patch");
    if (!patches) return;
    ModPackage& out = doc.out;
    for (const TomlValue& t : *patches) {
        // Unknown keys at this level are only noted, unlike those in replace_from, when_integer
        // and the fields, where check_closed fails the manifest.
        note_unknown_keys(doc, t, table_name("patch", out.patches.size()),
                          {"feature", "target", "address", "offset", "expected", "replace", "replace_from", "fields",
                           "order", "when_option", "when_value", "when", "when_integer"});
        ModPatch patch;
        // Without feature style the patch belongs to the implicit feature, and a `feature` key in
        // its table is not read. The id still has to be among the features read earlier.
        patch.feature = doc.feature_style ? required<std::string>(t, "feature") : std::string("legacy");
        if (!has_feature(doc, patch.feature))
            fail_key(t, "feature", "patch references unknown feature (no [[feature]] has that id)");
        read_target(t, patch);
        if (!parse_hex_bytes(required<std::string>(t, "expected"), patch.expected) || patch.expected.empty()) {
            fail_key(t, "expected", "patch expected must be non-empty hex");
        }
        // Counts the forms given, so none at all and two together fail alike, and the branches
        // below can assume exactly one.
        const int sources = int(t.contains("replace")) + int(t.contains("replace_from")) + int(t.contains("fields"));
        if (sources != 1) fail_key(t, "replace", "patch requires exactly one of replace, replace_from, or fields");
        if (t.contains("replace")) {
            // The equal-length rule also refuses an empty replacement, since expected is known to
            // be non-empty by now.
            if (!parse_hex_bytes(required<std::string>(t, "replace"), patch.replace) ||
                patch.replace.size() != patch.expected.size()) {
                fail_key(t, "replace", "patch expected/replace must be equal-length non-empty hex (expected has " +
                                           std::to_string(patch.expected.size()) + " bytes)");
            }
        } else if (t.contains("replace_from")) {
            read_replace_from(doc, t, patch);
        } else {
            read_fields(doc, t, patch);
        }
        check_patch_range(t, patch);
        // The default is the number of patches read before this one, so the third patch gets order
        // 2 and unnumbered patches keep their manifest sequence.
        patch.order = lenient<int64_t>(t, "order", int64_t(out.patches.size()));
        read_conditions(doc, t, patch.feature, patch.conditions, "patch");
        // The single pair repeats the first entry of the sorted map, which is the smallest option
        // id and not necessarily the first one written. With several conditions only
        // patch.conditions holds them all.
        if (!patch.conditions.empty()) {
            patch.when_option = patch.conditions.begin()->first;
            patch.when_value = patch.conditions.begin()->second;
        }
        if (t.contains("when_integer")) read_when_integer(doc, t, patch);
        out.patches.push_back(std::move(patch));
    }
}

}  // namespace VandrelV4::manifest
