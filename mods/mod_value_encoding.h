// How an integer option value becomes bytes of a patch: the four encodings,
// their widths and ranges, and the comparison operators of integer gates.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_records.h"

namespace VandrelV4 {

// Bytes the encoding spans inside the guard (a LUI/ORI pair spans 8 but
// owns only its two immediates) and the largest value it can hold.
uint32_t value_encoding_width(ModValueEncoding encoding);
uint64_t value_encoding_max(ModValueEncoding encoding);

// Exact-text table lookups.
bool parse_value_encoding(std::string_view name, ModValueEncoding& out);
bool parse_integer_predicate_op(std::string_view name, ModIntegerPredicateOp& out);

// `left op right`; false for an operator outside the table.
bool integer_predicate_holds(ModIntegerPredicateOp op, int64_t left, int64_t right);

// Every value of [min, max] plus `addend` is encodable, without overflow.
bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend);

// Why a range does not fit, as the line that refuses it says: "option \"w\"
// takes 0 to 300, and u8 holds 0 to 255" (with the addend's sum when there is
// one).
std::string option_range_fit_text(const ModOption& option, ModValueEncoding encoding, int64_t addend);

// Eight guard bytes hold LUI r, imm then ORI r, r, imm with r not zero.
bool is_linked_lui_ori_pair(const uint8_t* guard);

// `value` + `addend` with an overflow check.
bool add_addend(int64_t value, int64_t addend, int64_t& sum);

// The bytes an encoded value writes, relative to the value's position: one
// piece for the little-endian encodings, the high and the low immediate (at
// +0 and +4) for a LUI/ORI pair. False when the value is out of range.
struct EncodedPiece {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};
bool encode_value(ModValueEncoding encoding, int64_t value, std::vector<EncodedPiece>& pieces);

}  // namespace VandrelV4
