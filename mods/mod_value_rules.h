// Rules shared by the manifest reader, the selection and the resolver: the id
// rule and the text form of option values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_records.h"

namespace VandrelV4 {

// 1 to 96 bytes of a-z, 0-9, '-', '.', '_', not beginning or ending with '.'.
bool valid_id(const std::string& id);
// The id rule, as the lines that refuse an id say it.
inline constexpr const char* k_id_rule =
    " (1 to 96 characters of a-z, 0-9, '-', '.' and '_', not beginning or ending with '.')";

// The whole text is the canonical decimal form of a signed 64-bit integer
// (optional '-', no '+', no leading zeros, no white space). The value is
// stored whenever digits were converted, even when the text is not canonical.
bool parse_canonical_int64(const std::string& text, int64_t& out);

// `value` is `min` plus a whole number of steps; false for a step below 1.
bool on_step_grid(int64_t value, int64_t min, int64_t step);

// "true"/"false" for a boolean, a declared choice value byte for byte, or a
// canonical integer inside [min, max] on the step grid that starts at min.
bool valid_option_value(const ModOption& option, const std::string& value);

// What valid_option_value takes for `option`, as a line says it: "true or
// false", "one of \"low\", \"high\"", "a whole number from 0 to 255" (with its
// step when that is not 1).
std::string option_value_rule(const ModOption& option);

// Hex text of bytes: '_' and white space are skipped, either case of digit.
// False for an odd count of digits or a non-digit; an empty text gives true
// and no bytes.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out);

// 64 characters of 0-9 and a-f.
bool is_exact_sha256(const std::string& text);

}  // namespace VandrelV4
