// Stage 4 of the resolver for declarative patches: which patches apply, and
// how option values become the bytes of their writes.
#include <algorithm>
#include <vector>

#include "mods/mod_constraints.h"
#include "mods/mod_resolve_internal.h"
#include "mods/mod_selection_values.h"
#include "mods/mod_value_encoding.h"
#include "mods/mod_value_rules.h"

namespace VandrelV4::resolve {
namespace {

// The option's effective value as a canonical integer plus the addend.
bool option_integer(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                    const std::string& option, int64_t addend, int64_t& value) {
    int64_t v = 0;
    return parse_canonical_int64(effective_option_value(package, selection, feature, option), v) &&
           add_addend(v, addend, value);
}

// The piece lies inside the guard. The manifest reader guarantees it; records
// made some other way must not write past the guard either.
bool inside_guard(const ModPatch& patch, uint64_t offset, const EncodedPiece& piece) {
    const uint64_t n = patch.expected.size();
    return offset <= n && n - offset >= piece.bytes.size();
}

bool patch_applies(const ModPackage& package, const ModSelection& selection, const ModPatch& patch) {
    const ModFeature* feature = find_feature(package, patch.feature);
    if (!feature || !is_feature_enabled(package, selection, *feature)) return false;
    if (!conditions_match(package, selection, patch.feature, patch.conditions)) return false;
    if (!patch.has_when_integer) return true;
    int64_t value = 0;
    return option_integer(package, selection, patch.feature, patch.when_integer_option, 0, value) &&
           integer_predicate_holds(patch.when_integer_op, value, patch.when_integer_value);
}

// False (and a message) when the value cannot be encoded; true with no write
// when the patch leaves the stock bytes as they are.
bool computed_write(Run& run, const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                    ModResolution::Write& write, bool& emit) {
    emit = false;
    const std::string text =
        effective_option_value(package, selection, patch.feature, patch.replace_from_option);
    const ModOption* option = find_option(package, patch.feature, patch.replace_from_option);
    if (patch.omit_when_default && option && text == option->default_value) return true;
    int64_t value = 0;
    std::vector<EncodedPiece> pieces;
    // A LUI/ORI pair is accepted only at offset zero, so the offset adds nothing there.
    const uint64_t base = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32 ? 0
                                                                                           : patch.replace_from_offset;
    bool encoded = option_integer(package, selection, patch.feature, patch.replace_from_option,
                                  patch.replace_from_addend, value) &&
                   encode_value(patch.replace_from_encoding, value, pieces);
    for (const EncodedPiece& piece : pieces) encoded = encoded && inside_guard(patch, base + piece.offset, piece);
    if (!encoded) {
        run.message(package.id + "/" + patch.feature + ": could not encode replace_from option " +
                    patch.replace_from_option);
        return false;
    }
    write.replace = patch.expected;
    for (const EncodedPiece& piece : pieces) {
        std::copy(piece.bytes.begin(), piece.bytes.end(), write.replace.begin() + base + piece.offset);
    }
    emit = write.replace != write.expected || patch.omit_when_default;
    return true;
}

bool sparse_write(Run& run, const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                  ModResolution::Write& write) {
    for (const ModPatchField& field : patch.fields) {
        std::vector<EncodedPiece> pieces;
        if (!field.replace.empty()) {
            pieces.push_back({0, field.replace});
        } else {
            int64_t value = 0;
            if (!option_integer(package, selection, patch.feature, field.option, field.addend, value) ||
                !encode_value(field.encoding, value, pieces)) {
                run.message(package.id + "/" + patch.feature + ": could not encode sparse field option " +
                            field.option);
                return false;
            }
        }
        for (EncodedPiece& piece : pieces) {
            const uint64_t offset = static_cast<uint64_t>(field.offset) + piece.offset;
            // Out of the guard only in a record the reader never saw; the
            // plan-wide validity check names it.
            if (!inside_guard(patch, offset, piece)) {
                write.fields.push_back({offset, std::move(piece.bytes)});
                continue;
            }
            const auto stock = patch.expected.begin() + static_cast<std::ptrdiff_t>(offset);
            if (std::equal(piece.bytes.begin(), piece.bytes.end(), stock)) continue;
            write.fields.push_back({offset, std::move(piece.bytes)});
        }
    }
    std::sort(write.fields.begin(), write.fields.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    return true;
}

}  // namespace

void gather_patch_writes(Run& run, const ModPackage& package, const ModSelection& selection) {
    std::vector<const ModPatch*> selected;
    for (const ModPatch& patch : package.patches) {
        if (patch_applies(package, selection, patch)) selected.push_back(&patch);
    }
    std::stable_sort(selected.begin(), selected.end(),
                     [](const ModPatch* a, const ModPatch* b) { return a->order < b->order; });
    for (const ModPatch* patch : selected) {
        ModResolution::Write write;
        write.target = patch->target;
        write.address = patch->address;
        write.expected = patch->expected;
        write.package_id = package.id;
        write.feature_id = patch->feature;
        bool emit = true;
        if (!patch->fields.empty()) {
            if (!sparse_write(run, package, selection, *patch, write)) continue;
            emit = !write.fields.empty();
        } else if (!patch->replace_from_option.empty()) {
            if (!computed_write(run, package, selection, *patch, write, emit)) continue;
        } else {
            write.replace = patch->replace;
        }
        if (emit) run.plan.writes.push_back(std::move(write));
    }
}

}  // namespace VandrelV4::resolve
