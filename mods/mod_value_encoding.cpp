/*
 * Turns an integer option value into the bytes a patch writes, and tells beforehand whether a
 * whole option range can be written that way. One constant table holds each encoding's name, width
 * and largest value, and the parser, the range test, the refusal text and the encoder read it. The
 * range test and its text apply an addend through add_addend, while encode_value takes none, so
 * its caller passes the final sum. No state is kept between calls.
 */
#include "mods/mod_value_encoding.h"

#include <limits>

#include "platform/value_text.h"

namespace VandrelV4 {
namespace {

struct EncodingRow {
    std::string_view name;
    ModValueEncoding value;
    uint32_t width;
    uint64_t max;
};

constexpr EncodingRow k_encodings[] = {
    {"u8", ModValueEncoding::u8, 1, 0xFF},
    {"u16le", ModValueEncoding::u16le, 2, 0xFFFF},
    {"u32le", ModValueEncoding::u32le, 4, 0xFFFFFFFF},
    {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32, 8, 0xFFFFFFFF},
};

struct OpRow {
    std::string_view name;
    ModIntegerPredicateOp value;
};

constexpr OpRow k_ops[] = {
    {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
    {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge},
};

// A value with no row gets the first one, u8, so the order of the table matters for that case.
const EncodingRow& row(ModValueEncoding encoding) {
    for (const EncodingRow& r : k_encodings) {
        if (r.value == encoding) return r;
    }
    return k_encodings[0];
}

std::vector<uint8_t> little_endian(uint64_t value, uint32_t width) {
    std::vector<uint8_t> bytes(width);
    for (uint32_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// The casts come before the shifts: a byte of 0x80 or more shifted by 24 would not fit a signed
// int.
uint32_t word_at(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint32_t value_encoding_width(ModValueEncoding encoding) { return row(encoding).width; }
uint64_t value_encoding_max(ModValueEncoding encoding) { return row(encoding).max; }

bool parse_value_encoding(std::string_view name, ModValueEncoding& out) {
    for (const EncodingRow& r : k_encodings) {
        if (r.name == name) return (out = r.value), true;
    }
    return false;
}

bool parse_integer_predicate_op(std::string_view name, ModIntegerPredicateOp& out) {
    for (const OpRow& r : k_ops) {
        if (r.name == name) return (out = r.value), true;
    }
    return false;
}

bool integer_predicate_holds(ModIntegerPredicateOp op, int64_t left, int64_t right) {
    switch (op) {
    case ModIntegerPredicateOp::eq: return left == right;
    case ModIntegerPredicateOp::ne: return left != right;
    case ModIntegerPredicateOp::lt: return left < right;
    case ModIntegerPredicateOp::le: return left <= right;
    case ModIntegerPredicateOp::gt: return left > right;
    case ModIntegerPredicateOp::ge: return left >= right;
    }
    return false;
}

// Each bound is moved by the addend instead of testing the sum, because signed overflow is
// undefined. With addend 5 the largest value accepted is k_max - 5. On false, `sum` is left as it
// was.
bool add_addend(int64_t value, int64_t addend, int64_t& sum) {
    constexpr int64_t k_max = std::numeric_limits<int64_t>::max();
    constexpr int64_t k_min = std::numeric_limits<int64_t>::min();
    if (addend > 0 && value > k_max - addend) return false;
    if (addend < 0 && value < k_min - addend) return false;
    sum = value + addend;
    return true;
}

// Testing the two ends is enough, since adding a constant keeps the order of the values between
// them. For u8, 10 to 265 with addend -10 becomes 0 to 255 and fits. The negative test must
// precede the cast, which would turn -1 into a huge unsigned number.
bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend) {
    int64_t low = 0;
    int64_t high = 0;
    if (!add_addend(option.min, addend, low) || !add_addend(option.max, addend, high)) return false;
    if (low < 0) return false;
    return static_cast<uint64_t>(high) <= value_encoding_max(encoding);
}

std::string option_range_fit_text(const ModOption& option, ModValueEncoding encoding, int64_t addend) {
    std::string text = "option " + value_quote(option.id) + " takes " + std::to_string(option.min) + " to " +
                       std::to_string(option.max);
    int64_t low = 0;
    int64_t high = 0;
    // `low` and `high` are printed only when both sums succeeded; otherwise they may still hold
    // their initial zeros.
    if (addend != 0 && add_addend(option.min, addend, low) && add_addend(option.max, addend, high))
        text += ", which the addend " + std::to_string(addend) + " makes " + std::to_string(low) + " to " +
                std::to_string(high);
    else if (addend != 0)
        text += ", which the addend " + std::to_string(addend) + " takes past the 64-bit range";
    const EncodingRow& r = row(encoding);
    return text + ", and " + std::string(r.name) + " holds 0 to " + std::to_string(r.max);
}

// Reads 8 bytes at `guard`. For example, 0x3C088001 then 0x35081234 passes: opcodes 15 and 13,
// with register 8 as the target of both and the source of the second. Register 0 is refused
// because it always reads as zero on MIPS.
bool is_linked_lui_ori_pair(const uint8_t* guard) {
    const uint32_t lui = word_at(guard);
    const uint32_t ori = word_at(guard + 4);
    const uint32_t reg = (lui >> 16) & 31;
    if ((lui >> 26) != 15 || ((lui >> 21) & 31) != 0 || reg == 0) return false;
    return (ori >> 26) == 13 && ((ori >> 21) & 31) == reg && ((ori >> 16) & 31) == reg;
}

bool encode_value(ModValueEncoding encoding, int64_t value, std::vector<EncodedPiece>& pieces) {
    pieces.clear();
    if (value < 0 || static_cast<uint64_t>(value) > value_encoding_max(encoding)) return false;
    const uint64_t v = static_cast<uint64_t>(value);
    if (encoding == ModValueEncoding::mips_lui_ori_u32) {
        // ORI zero-extends its immediate, so the halves need no carry.
        pieces.push_back({0, little_endian(v >> 16, 2)});
        // Each immediate is the low half of its little-endian instruction word, hence +0 and +4.
        // The value 0x80011234 gives bytes 01 80 and 34 12, and the opcode halves at +2 and +6
        // stay unwritten.
        pieces.push_back({4, little_endian(v & 0xFFFF, 2)});
    } else {
        pieces.push_back({0, little_endian(v, value_encoding_width(encoding))});
    }
    return true;
}

}  // namespace VandrelV4
