// Disc edits of the plan, made in place on every sector the drive reads:
// guarded writes first, then overlays, in the raw stream and, for a Mode 2
// Form 1 sector read raw, in its user data too.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mods/mod_runtime_hooks.h"
#include "mods/mod_runtime_state.h"

using namespace VandrelV4;

namespace {

// Applies the active plan to sectors as they are read, leaving the disc image itself alone. The
// index built after a commit maps a sector number to the plan entries that concern it, with
// separate maps for raw and user-data addresses. The hook builds a pass for the kind of read at
// hand, checks the guards, then copies writes and overlays into the buffer. It depends on the
// index matching the active plan, and a failed guard turns the edits off.
constexpr uint64_t k_raw_sector = 2352;
constexpr uint64_t k_user_sector = 2048;
// In a Mode 2 sector 12 sync bytes, 4 header bytes and 8 subheader bytes come before the user
// data.
constexpr uint32_t k_user_offset_in_raw = 24;

bool is_raw(ModPatchTarget t) { return t == ModPatchTarget::disc_raw; }

// One sector in one address space: buf holds the bytes from start up to, but not including, end,
// counted from the beginning of the disc in that space.
struct Pass {
    ModPatchTarget target;
    const ModSectorIndex* writes;
    const ModSectorIndex* overlays;
    uint8_t* buf;
    uint64_t start;
    uint64_t end;
};

bool write_fits(const ModResolution::Write& w, const Pass& p) {
    // The size is compared first so that the subtraction after it cannot wrap. With start 2048,
    // end 4096 and 4 expected bytes, address 4092 fits (2044 <= 2044) and 4093 does not.
    return w.target == p.target && w.address >= p.start && w.expected.size() <= p.end - p.start &&
           w.address - p.start <= (p.end - p.start) - w.expected.size();
}

const std::vector<uint64_t>* listed(const ModSectorIndex* index, uint32_t lba) {
    const auto hit = index->find(lba);
    return hit == index->end() ? nullptr : &hit->second;
}

// False when a guard refused the sector; nothing of this pass is then edited.
bool run_pass(RuntimeMods& s, uint32_t lba, const Pass& p) {
    const std::vector<uint64_t>* writes = listed(p.writes, lba);
    const std::vector<uint64_t>* overlays = listed(p.overlays, lba);
    if (!writes && !overlays) return true;
    if (writes) {
        // The guards are checked in a loop of their own before any copying, so a mismatch in the
        // last write cannot leave earlier ones applied.
        for (uint64_t i : *writes) {
            const ModResolution::Write& w = s.active.writes[i];
            if (!write_fits(w, p)) continue;
            const size_t pos = size_t(w.address - p.start);
            if (std::memcmp(p.buf + pos, w.expected.data(), w.expected.size()) != 0) {
                std::fprintf(stderr,
                             "vandrel: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc "
                             "overlay disabled)\n",
                             s.active.plan_id.c_str(), lba, pos);
                // This flag makes later calls return at once, so the rest of the disc is read
                // unedited.
                s.disc_rejected = true;
                return false;
            }
        }
        for (uint64_t i : *writes) {
            const ModResolution::Write& w = s.active.writes[i];
            if (!write_fits(w, p)) continue;
            const size_t pos = size_t(w.address - p.start);
            // Without fields the write replaces its bytes as one block; with fields just those
            // pieces are copied, at offsets relative to the write's address.
            if (w.fields.empty()) {
                std::memcpy(p.buf + pos, w.replace.data(), w.replace.size());
                continue;
            }
            for (const ModResolution::Write::Field& f : w.fields)
                std::memcpy(p.buf + pos + f.offset, f.bytes.data(), f.bytes.size());
        }
    }
    if (overlays) {
        for (uint64_t i : *overlays) {
            const ModResolution::Overlay& o = s.active.overlays[i];
            // Clips the overlay to this sector. Offset 3000 with 2000 bytes against user sector 1
            // (2048 to 4096) gives 3000 to 4096: 1096 bytes, placed at buffer position 952. Sector
            // 2 takes the other 904.
            const uint64_t lo = std::max(o.offset, p.start);
            const uint64_t hi = std::min(o.offset + o.payload.size(), p.end);
            if (lo >= hi) continue;
            std::memcpy(p.buf + (lo - p.start), o.payload.data() + (lo - o.offset), hi - lo);
        }
    }
    return true;
}

void index_span(ModSectorIndex& index, uint64_t first, uint64_t last, uint64_t item) {
    for (uint64_t lba = first; lba <= last; ++lba) index[uint32_t(lba)].push_back(item);
}

}  // namespace

namespace VandrelV4 {

void mod_runtime_rebuild_sector_index(RuntimeMods& s) {
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
    for (uint64_t i = 0; i < s.active.writes.size(); ++i) {
        const ModResolution::Write& w = s.active.writes[i];
        // Writes to the executable are not addressed by disc position, so they stay out of the
        // index.
        if (w.target == ModPatchTarget::main_exe) continue;
        if (is_raw(w.target))
            s.raw_write_index[uint32_t(w.address / k_raw_sector)].push_back(i);
        else
            s.user_write_index[uint32_t(w.address / k_user_sector)].push_back(i);
    }
    for (uint64_t i = 0; i < s.active.overlays.size(); ++i) {
        const ModResolution::Overlay& o = s.active.overlays[i];
        // The last byte is found with size minus one, which would wrap for an empty payload.
        if (o.payload.empty()) continue;
        const uint64_t size = is_raw(o.target) ? k_raw_sector : k_user_sector;
        ModSectorIndex& index = is_raw(o.target) ? s.raw_overlay_index : s.user_overlay_index;
        // The last sector is included: 2000 bytes at user offset 3000 end at 4999, so sectors 1
        // and 2 are listed.
        index_span(index, o.offset / size, (o.offset + o.payload.size() - 1) / size, i);
    }
}

}  // namespace VandrelV4

int mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buf, int len) {
    RuntimeMods& s = mod_runtime_state();
    if (!s.initialised || !s.disc_patches_armed || s.disc_rejected) return 0;
    if (!buf || len <= 0) return 0;
    const uint64_t length = uint64_t(len);
    const Pass first{raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user,
                     raw ? &s.raw_write_index : &s.user_write_index,
                     raw ? &s.raw_overlay_index : &s.user_overlay_index,
                     buf,
                     uint64_t(lba) * length,
                     uint64_t(lba) * length + length};
    if (!run_pass(s, lba, first)) return 0;
    // Byte 15 is the sector mode, and bit 0x20 of byte 18 marks Form 2. The length test ensures
    // all 24 + 2048 bytes are there.
    const bool form1 = raw && len > 2071 && buf[15] == 2 && (buf[18] & 0x20) == 0;
    if (!form1) return 0;
    const Pass user{ModPatchTarget::disc_user, &s.user_write_index, &s.user_overlay_index, buf + k_user_offset_in_raw,
                    uint64_t(lba) * k_user_sector, uint64_t(lba) * k_user_sector + k_user_sector};
    // The result can be dropped because a refusal is already recorded in disc_rejected.
    run_pass(s, lba, user);
    return 0;
}
