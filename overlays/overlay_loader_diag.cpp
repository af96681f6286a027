// Diagnostics of the overlay loader: counters, the native call ring and hot
// table, JSON dumps for the debug server, and the register fingerprint log.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/psx_cycles.h"
#include "core/trace_ring.h"
#include "disc/crc32.h"
#include "core/cpu_state.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loader_internal.h"
#include "overlays/overlay_shadow.h"
#include "platform/file_atomic.h"
#include "platform/psx_env.h"

// Hands out the overlay loader's state in three forms: single values through out-pointers, JSON
// text in a caller's buffer, and a register fingerprint log written to a file. A null out-pointer
// is skipped, so a caller asks for just the values it wants. The dumps build their text through
// Out, which keeps counting after the buffer is full, and their table loops start no new record
// once little room is left. Two paths change state: overlay_loader_take_hot_native clears the
// counts it reports, and overlay_fp_log adds records to the ring that overlay_loader_write_fp_file
// later prints.
void overlay_loader_get_counters(uint32_t* loaded, uint64_t* invalidations, uint64_t* no_manifest, uint64_t* native,
                                 uint64_t* interpreted, uint64_t* stale_blocked, uint32_t* selfmod_pc,
                                 uint32_t* selfmod_addr, uint32_t* selfmod_size, uint32_t* loaded_again,
                                 uint64_t* revalidations) {
    if (loaded) *loaded = static_cast<uint32_t>(g_ovl_ndlls);
    if (invalidations) *invalidations = g_ovl_stats.invalidations;
    if (no_manifest) *no_manifest = g_ovl_no_manifest;
    if (native) *native = g_ovl_stats.disp_native;
    if (interpreted) *interpreted = g_ovl_stats.disp_interp;
    if (stale_blocked) *stale_blocked = g_ovl_stats.stale_blocked;
    if (selfmod_pc) *selfmod_pc = g_ovl_stats.last_write_pc;
    if (selfmod_addr) *selfmod_addr = g_ovl_stats.last_write_addr;
    if (selfmod_size) *selfmod_size = g_ovl_stats.last_write_size;
    if (loaded_again) *loaded_again = static_cast<uint32_t>(g_ovl_ndlls);
    if (revalidations) *revalidations = g_ovl_stats.revalidations;
}

void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    if (total_us) *total_us = g_ovl_load_us_total;
    if (max_us) *max_us = g_ovl_load_us_max;
    if (last_us) *last_us = g_ovl_load_us_last;
}

void overlay_loader_get_reload_debug(int* valid, uint64_t* selfmod, int* registered, int* loaded, uint32_t* last_crc,
                                     uint64_t* rehashes, uint64_t* mismatches, uint32_t* last_crc_again) {
    if (valid) *valid = g_ovl_valid_count;
    if (selfmod) *selfmod = g_ovl_stats.selfmod;
    if (registered) *registered = g_ovl_cand_n;
    if (loaded) *loaded = g_ovl_ndlls;
    if (last_crc) *last_crc = g_ovl_last_crc;
    if (rehashes) *rehashes = g_ovl_stats.rehashes;
    if (mismatches) *mismatches = g_ovl_stats.rehash_miss;
    if (last_crc_again) *last_crc_again = g_ovl_last_crc;
}

void overlay_loader_get_status(int* active, int* valid, int* checked, char* cache_dir, size_t cache_dir_size,
                               char* game_id, size_t game_id_size, uint32_t* regions, int max_regions,
                               int* regions_copied, uint32_t* last_crc, int* last_file_found) {
    if (active) *active = g_ovl_active;
    if (valid) *valid = g_ovl_valid_count;
    if (checked) *checked = g_ovl_nchecked;
    // A size of zero is turned away here because size - 1 would wrap to a huge count. strncpy
    // leaves no terminator when the source fills the space, so the last byte is set by hand: with
    // a size of 8, at most 7 characters are kept.
    if (cache_dir && cache_dir_size) {
        strncpy(cache_dir, g_ovl_cache_dir, cache_dir_size - 1);
        cache_dir[cache_dir_size - 1] = '\0';
    }
    if (game_id && game_id_size) {
        strncpy(game_id, g_ovl_game_id, game_id_size - 1);
        game_id[game_id_size - 1] = '\0';
    }
    // n stays 0 when regions is null, and otherwise ends at the smaller of max_regions and the
    // number checked. With room for 4 and 10 checked, 4 are copied while *checked still says 10,
    // which tells the caller that the list was cut.
    int n = 0;
    for (; regions && n < max_regions && n < g_ovl_nchecked; ++n) regions[n] = g_ovl_checked[n];
    if (regions_copied) *regions_copied = n;
    if (last_crc) *last_crc = g_ovl_last_crc;
    if (last_file_found) *last_file_found = g_ovl_last_file_found;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none, uint64_t* sr,
                                     uint64_t* delivery, uint64_t* entered) {
    if (unit) *unit = g_ovl_stats.ci_skip_unit;
    if (suppressed) *suppressed = g_ovl_stats.ci_skip_supp;
    if (none) *none = g_ovl_stats.ci_skip_none;
    if (sr) *sr = g_ovl_stats.ci_skip_sr;
    if (delivery) *delivery = g_ovl_stats.ci_skip_deliv;
    if (entered) *entered = g_ovl_stats.ci_enter;
}

// Finds the busiest native entry since the previous call and starts a new counting interval. With
// tracking off the table is left alone and both results are 0.
void overlay_loader_take_hot_native(uint32_t* entry, uint32_t* count) {
    uint32_t best_entry = 0, best = 0;
    if (g_ovl_hot_tracking) {
        for (OverlayHotSlot& h : g_ovl_native_hot) {
            // The strict comparison means that a slot with count 0 never wins and that the earlier
            // slot wins a tie.
            if (h.count > best) {
                best = h.count;
                best_entry = h.entry;
            }
            // Each slot is cleared, not just the winner, so the next call compares counts gathered
            // over the same interval.
            h.count = 0;
        }
    }
    if (entry) *entry = best_entry;
    if (count) *count = best;
}

uint64_t overlay_loader_gen_fastpath() { return g_ovl_stats.gen_fastpath; }
int overlay_loader_range_link_count() { return g_ovl_range_link_n; }
int overlay_loader_range_index_overflow() { return g_ovl_range_overflow; }
int overlay_loader_lazy_manifest_count() { return g_ovl_lazy_n; }
int overlay_loader_lazy_manifest_overflow() { return g_ovl_lazy_overflow; }
uint64_t overlay_loader_candidate_overflow() { return g_ovl_cand_overflow; }
uint64_t overlay_loader_pair_aliases() { return g_ovl_pair_aliases; }
const char* overlay_loader_arch_abi() { return OVERLAY_PLATFORM_TAG; }

// The callee takes the count first, so the argument order differs from this function's own.
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count) {
    overlay_native_bad_entry_stats(count, owner, pc);
}

// Tells whether some cached library for this region and checksum has all its functions passing
// lazy_man_matches. Several cache entries may share the key, so a failed one does not end the
// search.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t region_checksum) {
    for (int ci = 0; ci < g_ovl_cache_n; ++ci) {
        const OverlayCacheEntry& c = g_ovl_cache_idx[ci];
        if (c.region != region || c.region_checksum != region_checksum) continue;
        // The chain walked below holds just the indexed functions. Requiring lazy_count to equal
        // functions makes sure that the walk covers the whole library, and requiring at least one
        // function keeps an empty chain from counting as a match.
        if (!c.has_manifest || c.load_failed || c.functions < 1 || c.lazy_count != c.functions) continue;
        bool all = true;
        // The chain is linked by table index and ends at a negative one; the walk also stops at
        // the first function that fails.
        for (int li = g_ovl_lazy_bundle_head[ci]; li >= 0 && all; li = g_ovl_lazy[li].next_in_bundle)
            all = lazy_man_matches(&g_ovl_lazy[li]) != 0;
        if (all) return 1;
    }
    return 0;
}

// ---- Text building for the dumps ----

namespace {

// snprintf semantics over a caller buffer: the length the whole text needs
// is counted even where it no longer fits.
struct Out {
    char* buf;
    size_t size;
    size_t len;
    // Bytes left, including the one for the terminator. It gives 0 once len has passed size, where
    // the plain subtraction would wrap.
    size_t room() const { return len < size ? size - len : 0; }
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        // When the buffer is full, vsnprintf gets a null pointer and size 0: it writes nothing but
        // still returns the length it needed. With size 10, len 8 and a 5-character text, one
        // character and the terminator are stored and len becomes 13.
        char* at = len < size ? buf + len : nullptr;
        int n = vsnprintf(at, at ? size - len : 0, fmt, ap);
        va_end(ap);
        // A negative result is a formatting error and leaves the length as it was.
        if (n > 0) len += static_cast<size_t>(n);
    }
};

// A candidate without ranges has nothing to hash and reports 0.
uint32_t live_crc(const OverlayCandidate& c) {
    return c.range_count ? ranges_crc(c.starts, c.lengths, static_cast<uint32_t>(c.range_count)) : 0;
}

// Writes the fields without the enclosing braces, so that a caller can put fields of its own
// before or after them in the same object.
void candidate_fields(Out& o, const OverlayCandidate& c) {
    const uint32_t live = live_crc(c);
    // The stored values stand beside ones worked out now: crc against live, and val_gen against
    // gen, the page generations summed over the ranges. The arguments must stay in the order of
    // the format string.
    o.add("\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
          "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u",
          c.entry, c.state, c.range_count, c.checksum, live, live == c.checksum, c.validated_gen,
          ranges_pagegen_sum(c.starts, c.lengths, static_cast<uint32_t>(c.range_count)), c.owner, c.diff_passes);
}

}  // namespace

size_t overlay_loader_dump_native_ring(char* out, size_t size) {
    Out o{out, size, 0};
    if (out && size) out[0] = '\0';
    o.add("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
          g_ovl_native_exec, static_cast<unsigned long long>(g_ovl_stats.native_calls_total),
          static_cast<unsigned long long>(g_ovl_stats.would_run_native), g_ovl_native_inprogress);
    int written = 0;
    // Walks from the newest call back to the oldest. Sequence numbers start at 1, so an empty ring
    // (sequence 0) skips the loop, and the test before each step keeps the unsigned counter from
    // wrapping.
    for (uint64_t seq = g_ovl_nring_seq; seq >= 1 && written < NATIVE_RING_CAP; --seq, ++written) {
        // Masking picks the slot only while NATIVE_RING_CAP is a power of two.
        const OverlayNativeRingEntry& e = g_ovl_nring[seq & (NATIVE_RING_CAP - 1)];
        // A slot that holds another sequence number is not the call being looked for, so the list
        // ends there.
        if (e.sequence != seq || o.room() < 140) break;
        o.add("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
              written ? "," : "", e.address, e.checksum, e.frame, static_cast<unsigned long long>(e.sequence),
              e.returned);
    }
    o.add("]}");
    return o.len;
}

size_t overlay_loader_dump_candidates(char* out, size_t size) {
    Out o{out, size, 0};
    if (out && size) out[0] = '\0';
    o.add("[");
    for (int i = 0; i < g_ovl_cand_n && o.room() >= 160; ++i) {
        o.add("%s{", i ? "," : "");
        candidate_fields(o, g_ovl_cand[i]);
        o.add("}");
    }
    o.add("]");
    return o.len;
}

size_t overlay_loader_dump_candidates_at(uint32_t address, char* out, size_t size) {
    Out o{out, size, 0};
    if (out && size) out[0] = '\0';
    // Drops the segment bits, so 0x80012340 and 0xA0012340 both look for 0x00012340. The
    // candidates' entries are compared as stored and so have to be physical addresses.
    const uint32_t b = address & 0x1FFFFFFFu;
    o.add("[");
    int n = 0;
    for (int i = 0; i < g_ovl_cand_n && o.room() >= 180; ++i) {
        if (g_ovl_cand[i].entry != b) continue;
        // The comma depends on n, the records written, because i also counts the candidates passed
        // over. The index printed is the place in the candidate table.
        o.add("%s{\"index\":%d,", n++ ? "," : "", i);
        candidate_fields(o, g_ovl_cand[i]);
        o.add(",\"device_touch\":%d}", g_ovl_cand[i].device_touch);
    }
    o.add("]");
    return o.len;
}

size_t overlay_loader_dump_shadow(char* out, size_t size) {
    Out o{out, size, 0};
    if (out && size) out[0] = '\0';
    uint64_t calls = 0, divs = 0, skipped = 0;
    uint32_t escapes = 0, escapes_native = 0;
    overlay_loader_get_shadow_summary(&calls, &divs, nullptr);
    overlay_shadow_counters(&skipped, &escapes, &escapes_native);
    // The totals go ahead of the records, so a short buffer loses records before it loses the
    // counters.
    o.add("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,\"interior_gated\":%llu,"
          "\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,\"records\":[",
          g_ovl_diff_mode, static_cast<unsigned long long>(calls), static_cast<unsigned long long>(divs),
          static_cast<unsigned long long>(skipped), static_cast<unsigned long long>(g_ovl_stats.diffgate_interp),
          g_ovl_in_shadow, g_ovl_native_exec, escapes, escapes_native);
    for (int i = 0; i < overlay_shadow_divergence_count() && o.room() >= 200; ++i) {
        const OverlayShadowDivergence& d = *overlay_shadow_divergence(i);
        o.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
              "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
              "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
              "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
              "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
              i ? "," : "", static_cast<unsigned long long>(d.sequence), d.entry, d.kind, d.index, d.reg,
              d.native_value, d.interp_value, d.hi_flag, d.lo_flag, static_cast<long long>(d.ram_offset),
              d.ram_native, d.ram_interp, static_cast<unsigned long long>(d.native_cycles),
              static_cast<unsigned long long>(d.interp_cycles), d.recorded, d.consumed,
              static_cast<int>(d.access_kind), d.access_pc, d.access_addr, d.access_expected, d.access_actual);
    }
    o.add("]}");
    return o.len;
}

// Indexed by register number, so the order must follow the MIPS numbering from r0 to r31.
static const char* const k_reg_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                            "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                            "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Prints the general registers that differ between the native and the interpreted run. There is no
// room test here: at most 32 entries can appear, and the returned length is that of the whole
// text, so a result of size or more means that it was cut.
size_t overlay_loader_dump_shadow_detail(char* out, size_t size) {
    Out o{out, size, 0};
    if (out && size) out[0] = '\0';
    const OverlayShadowDetail& d = *overlay_shadow_detail();
    o.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", d.captured, d.entry);
    int n = 0;
    for (int r = 0; r < 32; ++r) {
        if (d.native_gpr[r] == d.interp_gpr[r]) continue;
        o.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", n++ ? "," : "", r,
              k_reg_names[r], d.native_gpr[r], d.interp_gpr[r]);
    }
    // HI and LO are printed even when they agree, so a reader has to compare them.
    o.add("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
          d.native_hi, d.interp_hi, d.native_lo, d.interp_lo);
    return o.len;
}

// ---- Fingerprint log ----

namespace {
// One logged run with its registers before and after. Keeping the values beside the CRCs lets a
// reader who finds two differing CRCs see which register caused it.
struct OverlayFingerprintRecord {
    uint64_t sequence;
    uint64_t cycle;
    uint32_t address;
    uint32_t in_crc, out_crc;
    uint32_t native;
    // Slots 0-31 hold r0-r31, slot 32 holds HI and slot 33 holds LO. regs34, regs_crc and the file
    // writer rely on this layout.
    uint32_t in_regs[34];
    uint32_t out_regs[34];
};
// A record takes 304 bytes, so a full ring holds about 19 MiB.
constexpr int FP_CAP = 65536;
TraceRing<OverlayFingerprintRecord, FP_CAP> s_fp;

// CRC-32 of r1-r31, HI and LO as 132 little-endian bytes.
uint32_t regs_crc(const uint32_t* regs34) {
    uint8_t bytes[33 * 4];
    for (int i = 0; i < 33; ++i) {
        // The + 1 skips r0, which is always zero on MIPS. So i = 0 takes r1, i = 31 takes HI and i
        // = 32 takes LO.
        const uint32_t v = regs34[i + 1];
        // Bytes are split out by shifts so that the CRC does not depend on the host's byte order:
        // 0x12345678 goes in as 78 56 34 12.
        bytes[i * 4] = static_cast<uint8_t>(v);
        bytes[i * 4 + 1] = static_cast<uint8_t>(v >> 8);
        bytes[i * 4 + 2] = static_cast<uint8_t>(v >> 16);
        bytes[i * 4 + 3] = static_cast<uint8_t>(v >> 24);
    }
    return crc32_compute(bytes, sizeof bytes);
}

void regs34(const CPUState* ctx, uint32_t* out) {
    memcpy(out, ctx->gpr, 32 * sizeof(uint32_t));
    out[32] = ctx->hi;
    out[33] = ctx->lo;
}
}  // namespace

void fingerprint_reset() { trace_ring_clear(s_fp); }

int overlay_fp_enabled() {
    static int s_fp_on = -1;
    return psx_env_flag(&s_fp_on, "PSX_OVERLAY_FP_LOG", PSX_ENV_ON_WHEN_SET);
}

// Taken before a run, to be handed to overlay_fp_log afterwards as the state on entry.
void overlay_regs_snap(OverlayRegsSnap* snap, const CPUState* ctx) {
    memcpy(snap->gpr, ctx->gpr, sizeof snap->gpr);
    snap->hi = ctx->hi;
    snap->lo = ctx->lo;
}

// Uses the same layout and CRC as the log, so the result can be compared directly with a record's
// in_crc or out_crc.
uint32_t overlay_regs_crc(const CPUState* ctx) {
    uint32_t regs[34];
    regs34(ctx, regs);
    return regs_crc(regs);
}

// Records one run: in must have been taken before it, and ctx must hold the registers after it.
// The return value is the CRC of the registers on exit.
uint32_t overlay_fp_log(uint32_t address, const OverlayRegsSnap* in, const CPUState* ctx, uint32_t native) {
    // Read before the push, so that the number is the record's own position in the ring.
    const uint64_t seq = trace_ring_total(s_fp);
    // The record is filled in place in the ring. A new field must be set here too, or a reused
    // slot could show an older run's value.
    OverlayFingerprintRecord& r = trace_ring_push(s_fp);
    r.sequence = seq;
    r.cycle = psx_get_cycle_count();
    r.address = address & 0x1FFFFFFFu;
    memcpy(r.in_regs, in->gpr, sizeof in->gpr);
    r.in_regs[32] = in->hi;
    r.in_regs[33] = in->lo;
    regs34(ctx, r.out_regs);
    r.in_crc = regs_crc(r.in_regs);
    r.out_crc = regs_crc(r.out_regs);
    r.native = native;
    return r.out_crc;
}

// Writes the records still in the ring, oldest first. An empty log gives an empty JSON array and
// returns 0.
int overlay_loader_write_fp_file(const char* path) {
    if (!path) return -1;
    const uint64_t total = trace_ring_total(s_fp);
    const uint64_t first = trace_ring_oldest(s_fp);
    std::string text = "[";
    char line[160];
    trace_ring_each(s_fp, first, total, [&](uint64_t s, const OverlayFingerprintRecord& r) {
        // The longest header, with 20-digit sequence and cycle numbers, comes to 148 characters
        // and fits the 160 of line. A field added here needs that sum done again.
        snprintf(line, sizeof line,
                 "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                 "\"native\":%d,\"in_regs\":[",
                 s == first ? "" : ",\n", static_cast<unsigned long long>(r.sequence),
                 static_cast<unsigned long long>(r.cycle), r.address, r.in_crc, r.out_crc, static_cast<int>(r.native));
        text += line;
        for (int i = 0; i < 34; ++i) {
            snprintf(line, sizeof line, "%s\"0x%08X\"", i ? "," : "", r.in_regs[i]);
            text += line;
        }
        text += "],\"out_regs\":[";
        for (int i = 0; i < 34; ++i) {
            snprintf(line, sizeof line, "%s\"0x%08X\"", i ? "," : "", r.out_regs[i]);
            text += line;
        }
        text += "]}";
        return true;
    });
    text += "]\n";
    // The whole text is built in memory first and handed over in one call, so a failure is
    // reported as -1 for the file as a whole.
    if (!platform_write_file_atomic(path, text.data(), text.size())) return -1;
    return static_cast<int>(total - first);
}

// Lists the lazy manifests whose function starts at the address, each with its stored checksum and
// the one its ranges give now.
size_t overlay_loader_dump_lazy_at(uint32_t address, char* out, size_t size) {
    Out o{out, size, 0};
    if (out && size) out[0] = '\0';
    const uint32_t b = address & 0x1FFFFFFFu;
    // The region is looked up only for addresses in the first 2 MiB, the console's main RAM;
    // others print 0.
    o.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", b < 0x200000u ? region_base_for(b) : 0u);
    int n = 0;
    for (int li = 0; li < g_ovl_lazy_n && o.room() >= 320; ++li) {
        OverlayLazyManifest& lm = g_ovl_lazy[li];
        if ((lm.fn.entry & 0x1FFFFFFFu) != b) continue;
        const OverlayCacheEntry& c = g_ovl_cache_idx[lm.cache_index];
        uint32_t starts[OVERLAY_MAX_RANGES];
        bool contains = false;
        for (uint32_t r = 0; r < lm.fn.range_count; ++r) {
            // Manifest addresses may carry segment bits, so they are made physical before the
            // comparison and the hashing. The local array limits range_count to
            // OVERLAY_MAX_RANGES.
            starts[r] = lm.fn.range_start[r] & 0x1FFFFFFFu;
            // Comparing the offset with the length avoids a sum that could overflow. For a start
            // of 0x10000 and a length of 0x20, 0x1001F lies inside (0x1F < 0x20) and 0x10020 does
            // not.
            contains |= b >= starts[r] && b - starts[r] < lm.fn.range_len[r];
        }
        const uint32_t live = ranges_crc(starts, lm.fn.range_len, lm.fn.range_count);
        // Only the part after the last slash is printed; a path without one is printed whole.
        const char* name = strrchr(c.path, '/');
        o.add("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,\"indexed\":%d,"
              "\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
              n++ ? "," : "", li, lm.cache_index, c.region, name ? name + 1 : c.path, c.functions, c.lazy_count,
              loaded_path_find(c.path) >= 0, lm.fn.checksum, live, live == lm.fn.checksum, contains || b == (lm.fn.entry & 0x1FFFFFFFu));
    }
    o.add("]}");
    return o.len;
}
