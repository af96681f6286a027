// Where two resolved writes of one stream meet: the spans each one owns, the
// first byte they dispute, and the text that names that byte.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "mods/mod_records.h"

namespace VandrelV4 {

// The target's manifest name: "main_exe", "disc_raw" or "disc_user".
const char* patch_target_name(ModPatchTarget target);

// Calls `visit` for each span the write changes, in field order: (start,
// guard bytes, written bytes, length). A whole write owns its replacement, a
// sparse one each field.
using OwnedSpanVisitor =
    std::function<bool(uint64_t start, const uint8_t* guard, const uint8_t* bytes, uint64_t length)>;
// The visitor returns false to stop the walk.
void for_each_owned_span(const ModResolution::Write& write, const OwnedSpanVisitor& visit);

// Some owned span of `a` shares a byte with some owned span of `b`.
bool writes_overlap(const ModResolution::Write& a, const ModResolution::Write& b);

// The first position, in a's span order, then b's, then ascending, where the
// two writes own the same byte and disagree on its guard or written value.
bool write_overlap_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t& first);

// The first position inside both guard ranges where the guards differ.
bool write_guard_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t& first);

// "main_exe:0x80010000-0x80010001": the one disputed byte.
std::string overlap_resource(ModPatchTarget target, uint64_t position);

}  // namespace VandrelV4
