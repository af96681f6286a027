/*
 * Compares two resolved writes byte by byte to find where they meet and whether they agree there.
 * for_each_owned_span reduces whole and sparse writes to the same kind of span, and the two
 * overlap functions nest one walk inside another to compare each pair of spans. Only
 * writes_overlap looks at the target; the mismatch functions compare bare positions, so their
 * callers must pass writes of one stream.
 */
#include "mods/mod_write_overlap.h"

#include <algorithm>

#include <fmt/format.h>

namespace VandrelV4 {

const char* patch_target_name(ModPatchTarget target) {
    switch (target) {
    case ModPatchTarget::main_exe: return "main_exe";
    case ModPatchTarget::disc_raw: return "disc_raw";
    case ModPatchTarget::disc_user: return "disc_user";
    }
    return "unknown";
}

void for_each_owned_span(const ModResolution::Write& write, const OwnedSpanVisitor& visit) {
    if (write.fields.empty()) {
        visit(write.address, write.expected.data(), write.replace.data(), write.replace.size());
        return;
    }
    // The offset is checked before it is subtracted, so the unsigned remainder cannot wrap. With 8
    // guard bytes, a field at offset 6 has 2 left, and a 4-byte field there is skipped.
    for (const ModResolution::Write::Field& field : write.fields) {
        // A field past the guard has no guard bytes to show; the plan's
        // validity check refuses such a write before it is compared.
        if (field.offset > write.expected.size() || write.expected.size() - field.offset < field.bytes.size()) continue;
        if (!visit(write.address + field.offset, write.expected.data() + field.offset, field.bytes.data(),
                   field.bytes.size())) {
            return;
        }
    }
}

bool writes_overlap(const ModResolution::Write& a, const ModResolution::Write& b) {
    if (a.target != b.target) return false;
    bool found = false;
    for_each_owned_span(a, [&](uint64_t start_a, const uint8_t*, const uint8_t*, uint64_t length_a) {
        for_each_owned_span(b, [&](uint64_t start_b, const uint8_t*, const uint8_t*, uint64_t length_b) {
            // Spans are half-open: 0x10 to 0x14 and 0x14 to 0x18 touch without sharing a byte.
            found = start_a < start_b + length_b && start_b < start_a + length_a;
            return !found;
        });
        return !found;
    });
    return found;
}

bool write_overlap_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t& first) {
    bool found = false;
    for_each_owned_span(a, [&](uint64_t start_a, const uint8_t* guard_a, const uint8_t* bytes_a, uint64_t length_a) {
        for_each_owned_span(b, [&](uint64_t start_b, const uint8_t* guard_b, const uint8_t* bytes_b, uint64_t len_b) {
            // Spans that do not meet give lo >= hi, so the loop below runs no times.
            const uint64_t lo = std::max(start_a, start_b);
            const uint64_t hi = std::min(start_a + length_a, start_b + len_b);
            for (uint64_t i = lo; i < hi; ++i) {
                const uint64_t at_a = i - start_a;
                const uint64_t at_b = i - start_b;
                if (guard_b[at_b] != guard_a[at_a] || bytes_b[at_b] != bytes_a[at_a]) {
                    first = i;
                    found = true;
                    // This ends only the walk over b; the outer visitor returns !found to end the
                    // walk over a, which keeps `first` at the earliest hit.
                    return false;
                }
            }
            return true;
        });
        return !found;
    });
    return found;
}

// Compares the full guards, including bytes that neither write changes, so two sparse writes with
// separate fields can still be found to expect different original data.
bool write_guard_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t& first) {
    const uint64_t lo = std::max(a.address, b.address);
    const uint64_t hi = std::min(a.address + a.expected.size(), b.address + b.expected.size());
    for (uint64_t i = lo; i < hi; ++i) {
        if (a.expected[i - a.address] != b.expected[i - b.address]) {
            first = i;
            return true;
        }
    }
    return false;
}

std::string overlap_resource(ModPatchTarget target, uint64_t position) {
    return fmt::format("{}:0x{:x}-0x{:x}", patch_target_name(target), position, position + 1);
}

}  // namespace VandrelV4
