// Cycle watch and PC probes, their recorder and their commands.
#include "diag/pc_watch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/diag_hooks.h"
#include "core/frame_counters.h"
#include "core/psx_cycles.h"
#include "diag/debug_reply.h"
#include "diag/debug_server.h"
#include "diag/debug_server_internal.h"
#include "diag/reg_snapshot_trace.h"
#include "platform/diag_text.h"
#include "platform/number_text.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"

namespace {
// cycles is the absolute cycle count when only an anchor is watched, and the cycles from anchor to
// end when a region is.
struct CycWatchHit {
    uint32_t hit_index, pc;
    uint64_t cycles;
};
// Totals for one probed physical pc. The last_ fields are overwritten by each hit, whereas
// PcProbeSample keeps the first hits one by one.
struct PcProbeSlot {
    uint32_t pc;
    uint64_t count;
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame;
    uint32_t t0_zero, t0_nonzero;
};
struct PcProbeSample {
    uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
};
// The raw addresses are kept for the replies and the physical ones for comparing. last_phys starts
// at a value that no masked pc can have, so the first pc is never mistaken for a repeat.
struct CycWatch {
    uint32_t anchor_raw, anchor_phys, end_raw, end_phys;
    int region;
    uint32_t max_hits = 16, hits;
    int armed, in_region;
    uint64_t region_start;
    uint32_t last_phys = 0xFFFFFFFFu;
    uint64_t last_cycle = ~0ull;
};
// Also the upper limit for n in cyc_watch, so a watch disarms before its hits could wrap around
// the ring.
constexpr uint32_t k_ring = 1024;
constexpr int k_slots = 16;
// Size of the sample array; the limit given to probe_reset must not exceed it.
constexpr uint32_t k_samples = 64;
constexpr uint32_t k_phys = 0x1FFFFFFFu;

// The lengths of these lists are repeated by hand in probe_add_preset and must be changed along
// with them.
const uint32_t k_preset1[] = {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10,
                              0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8};
const uint32_t k_preset2[] = {0x80044580, 0x800440A0, 0x80044120, 0x80044154,
                              0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4};
const uint32_t k_preset3[] = {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590,
                              0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8};
const uint32_t k_preset4[] = {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580,
                              0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4};
const uint32_t k_preset5[] = {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C,
                              0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580};
}  // namespace

static CycWatch s_cyc;
static CycWatchHit s_cyc_watch_ring[k_ring];
static PcProbeSlot s_pc_probe[k_slots];
static int32_t s_pc_probe_n = 0;
static int s_pc_probe_armed = 0;
static PcProbeSample s_pc_probe_samples[k_samples];
static uint32_t s_pc_probe_sample_n = 0;
static uint32_t s_pc_probe_sample_max = 32;

// Has to run after any change to either armed flag; a flag set without it leaves g_psx_trace_pcs
// out of date.
static void update_gate() { g_psx_trace_pcs = (s_cyc.armed || s_pc_probe_armed) ? 1 : 0; }

static void cyc_note(uint32_t pc) {
    uint32_t phys = pc & k_phys;
    uint64_t cycle = psx_get_cycle_count();
    // The same pc at an unchanged cycle count is taken as one step noted twice and counts once.
    // Only the directly preceding note is compared.
    if (phys == s_cyc.last_phys && cycle == s_cyc.last_cycle) return;
    s_cyc.last_phys = phys, s_cyc.last_cycle = cycle;
    bool hit = false;
    CycWatchHit h{};
    if (s_cyc.region) {
        // Passing the anchor again inside an open region does not restart the timing: anchor at
        // cycle 1000, anchor at 1200 and end at 1500 give 500. A step that closes a region does
        // not open the next one, so with anchor and end equal the passes open and close in turn.
        if (s_cyc.in_region && phys == s_cyc.end_phys) {
            h = CycWatchHit{s_cyc.hits, s_cyc.end_phys, cycle - s_cyc.region_start};
            s_cyc.in_region = 0, hit = true;
        } else if (!s_cyc.in_region && phys == s_cyc.anchor_phys) {
            s_cyc.region_start = cycle, s_cyc.in_region = 1;
        }
    } else if (phys == s_cyc.anchor_phys) {
        if (s_cyc.hits >= s_cyc.max_hits) {
            s_cyc.armed = 0;
            return update_gate();
        }
        h = CycWatchHit{s_cyc.hits, s_cyc.anchor_phys, cycle}, hit = true;
    }
    if (!hit) return;
    s_cyc_watch_ring[s_cyc.hits % k_ring] = h;
    // The last wanted hit is stored first and then disarms the watch: with n = 2 the second hit
    // does so. The stored hits stay for cyc_watch_dump.
    if (++s_cyc.hits >= s_cyc.max_hits) {
        s_cyc.armed = 0;
        update_gate();
    }
}

// A probe hit keeps t0, fp and v0, and the argument registers a0..a3 as the
// mode, depth, ordering-table base and index the probed routines take.
static void probe_note(const CPUState* cpu, uint32_t pc) {
    uint32_t phys = pc & k_phys;
    for (int32_t i = 0; i < s_pc_probe_n; ++i) {
        PcProbeSlot& s = s_pc_probe[i];
        // probe_add keeps the pcs distinct, so the first match is the only one and the loop can
        // return after it.
        if (s.pc != phys) continue;
        const uint32_t* g = cpu->gpr;
        // The initialisers follow the declaration order of PcProbeSample; reordering its fields
        // would silently swap registers.
        PcProbeSample x{phys, static_cast<uint32_t>(s_frame_count), g[8], g[30], g[2], g[4], g[5], g[6], g[7]};
        ++s.count;
        s.last_t0 = x.t0, s.last_fp = x.fp, s.last_v0 = x.v0, s.last_mode = x.mode, s.last_depth = x.depth;
        s.last_ot_base = x.ot_base, s.last_ot_index = x.ot_index, s.last_frame = x.frame;
        ++(x.t0 ? s.t0_nonzero : s.t0_zero);
        // The first hits of all probes share this array. Once the limit is reached sampling stops,
        // while the slot counters go on.
        if (s_pc_probe_sample_n < s_pc_probe_sample_max) s_pc_probe_samples[s_pc_probe_sample_n++] = x;
        debug_server_log_probe(cpu, pc);
        return;
    }
}

// The cycle watch needs only the pc, so it also works with a null cpu; the probes read registers
// and are skipped then.
void pc_watch_note(const CPUState* cpu, uint32_t pc) {
    if (s_cyc.armed) cyc_note(pc);
    if (s_pc_probe_armed && cpu) probe_note(cpu, pc);
}

void debug_server_trace_pc(CPUState* cpu, uint32_t pc) { pc_watch_note(cpu, pc); }

// False only when the pc is new and every probe is taken.
static bool probe_add(uint32_t pc) {
    // Stored without segment bits, so 0x80044580 and 0xA0044580 share one probe.
    pc &= k_phys;
    // A zero pc takes no slot but reports success, so callers do not count it as left out.
    if (pc == 0) return true;
    for (int32_t i = 0; i < s_pc_probe_n; ++i)
        if (s_pc_probe[i].pc == pc) return true;
    if (s_pc_probe_n >= k_slots) return false;
    // Only the pc is set: the counters are already 0 from the last probe_reset.
    s_pc_probe[s_pc_probe_n++].pc = pc;
    return true;
}

// Forgets the pcs as well as the counts and leaves the probes disarmed. Callers add pcs
// afterwards, then set the armed flag and update the gate.
static void probe_reset(uint32_t sample_max) {
    s_pc_probe_armed = 0;
    std::memset(s_pc_probe, 0, sizeof s_pc_probe);
    std::memset(s_pc_probe_samples, 0, sizeof s_pc_probe_samples);
    s_pc_probe_n = 0, s_pc_probe_sample_n = 0, s_pc_probe_sample_max = sample_max;
    update_gate();
}

bool pc_probe_list_read(const char* text, PsxNumberForm form, std::vector<uint32_t>* pcs, std::string* why) {
    // An empty list is accepted and the number of items is not limited here; probe_add turns away
    // what does not fit.
    return value_list_u32(text, form, 0, INT64_MAX, pcs, why);
}

int pc_probe_parse_list(const char* text, PsxNumberForm form, std::string* why, int* left_out) {
    // Every item is read before any is added: a list with one that is not a
    // number of at most 32 bits adds nothing.
    std::vector<uint32_t> pcs;
    if (!pc_probe_list_read(text, form, &pcs, why)) return -1;
    int dropped = 0;
    // Counts only new pcs that found no slot. After a preset of nine, a list of ten other distinct
    // pcs fills the seven free slots and leaves out three.
    for (uint32_t pc : pcs) dropped += probe_add(pc) ? 0 : 1;
    if (left_out) *left_out = dropped;
    // The total in use, including probes added before this list; -1 is kept for a list that could
    // not be read.
    return s_pc_probe_n;
}

static void probe_add_preset(int which) {
    struct Preset {
        const uint32_t* pcs;
        size_t n;
    };
    // The counts must match the arrays above, since the loop below trusts them.
    static const Preset k_presets[] = {{k_preset1, 9}, {k_preset2, 8}, {k_preset3, 8}, {k_preset4, 9}, {k_preset5, 8}};
    // Any number outside 2 to 5, negative ones included, selects the first preset.
    const Preset& p = k_presets[(which >= 2 && which <= 5) ? which - 1 : 0];
    for (size_t i = 0; i < p.n; ++i) probe_add(p.pcs[i]);
}

void pc_watch_start() {
    s_cyc = CycWatch{};
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    probe_reset(32);
    const char* preset = psx_env_get("PSX_QZ_INTRO_PROBE");
    const char* list = psx_env_get("PSX_PC_PROBE");
    if ((preset && *preset) || (list && *list)) {
        // Probes set up from the environment keep up to 48 samples instead of 32.
        probe_reset(48);
        int64_t n = 0;
        // Text that is no whole number, or a value of 0, adds no preset; a list in the other
        // variable is still read.
        if (preset && *preset && psx_env_whole(preset, &n) && n != 0) probe_add_preset(static_cast<int>(n));
        std::string why;
        int left_out = 0;
        if (list && *list && pc_probe_parse_list(list, PSX_NUMBER_WHOLE, &why, &left_out) < 0)
            std::fprintf(stderr, "vandrel: PSX_PC_PROBE: %s; no pc of the list is probed\n", why.c_str());
        // The probes keep the first sixteen pcs; the rest is named, not dropped in silence.
        if (left_out > 0)
            std::fprintf(stderr, "vandrel: PSX_PC_PROBE: %s: %d pc(s) past the %d probes are not probed\n",
                         value_quote(list).c_str(), left_out, k_slots);
        // Arms as soon as one pc is in, so a preset still runs when the list beside it was
        // malformed.
        if (s_pc_probe_n > 0) {
            s_pc_probe_armed = 1;
            std::printf("vandrel: pc_probe armed (%d pcs)\n", s_pc_probe_n);
        }
    }
    update_gate();
}

// ---- commands ----

static void cmd_cyc_watch(int id, const char* req) {
    uint32_t pc = 0, end = 0;
    const int has_pc = debug_arg_hex(req, "pc", &pc);
    // The result is not needed: without an end the value stays 0, which selects anchor mode below.
    debug_arg_hex(req, "end", &end);
    const uint32_t max_hits = static_cast<uint32_t>(debug_arg_count(req, "n", 16, 1, k_ring));
    if (debug_args_refused()) return;  // the watch stays as it was
    if (!has_pc) return debug_server_send_error(id, "cyc_watch requires pc");
    // A fresh watch also drops an open region and the repeat check of the previous one.
    s_cyc = CycWatch{};
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    s_cyc.anchor_raw = pc, s_cyc.anchor_phys = pc & k_phys, s_cyc.end_raw = end, s_cyc.end_phys = end & k_phys;
    // Judged on the masked address, so an end such as 0x80000000 counts as no end.
    s_cyc.region = s_cyc.end_phys != 0;
    s_cyc.max_hits = max_hits;
    s_cyc.armed = 1;
    update_gate();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                          id, s_cyc.anchor_raw, s_cyc.anchor_phys, s_cyc.end_raw, s_cyc.end_phys, s_cyc.region,
                          s_cyc.max_hits);
}

static void cmd_cyc_watch_dump(int id, const char*) {
    std::string m;
    diag_text_append(&m,
                     "\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\","
                     "\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                     s_cyc.anchor_raw, s_cyc.anchor_phys, s_cyc.end_raw, s_cyc.end_phys, s_cyc.region, s_cyc.armed,
                     s_cyc.max_hits, s_cyc.hits);
    // Slot order is hit order here, because the hit limit never exceeds the ring size.
    uint32_t n = s_cyc.hits < k_ring ? s_cyc.hits : k_ring;
    for (uint32_t i = 0; i < n; ++i)
        diag_text_append(&m, "%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "",
                         s_cyc_watch_ring[i].hit_index, s_cyc_watch_ring[i].pc, debug_ull(s_cyc_watch_ring[i].cycles));
    m.push_back(']');
    debug_reply_members(id, m);
}

static void cmd_cyc_watch_clear(int id, const char*) {
    // Only the hit limit survives; the anchor is forgotten and the watch disarmed, so measuring
    // again takes a new cyc_watch.
    uint32_t max_hits = s_cyc.max_hits;
    s_cyc = CycWatch{};
    s_cyc.max_hits = max_hits;
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    update_gate();
    debug_server_send_ok(id);
}

static void cmd_pc_probe_arm(int id, const char* req) {
    const uint32_t samples = static_cast<uint32_t>(debug_arg_count(req, "n", 32, 1, k_samples));
    const int qz = json_get_int(req, "qz_intro", 0);
    if (debug_args_refused()) return;  // the probe stays as it was
    // From here on the former probes are gone: every error reply below leaves the probes disarmed.
    probe_reset(samples);
    // The preset takes its slots before the list, so when space runs out it is the list's pcs that
    // are dropped.
    if (qz != 0) probe_add_preset(qz);
    // One character more than a list may hold is read, so a longer one is refused rather than cut.
    char pcs[k_debug_list_max + 2] = "";
    std::string why;
    if (json_get_str(req, "pcs", pcs, sizeof pcs) && std::strlen(pcs) > k_debug_list_max) {
        // Removes the preset's pcs again, so a refused request leaves no half-filled set; the new
        // sample limit stays.
        probe_reset(s_pc_probe_sample_max);
        return debug_server_send_error(id, "pcs: longer than a list may be (511 characters)");
    }
    // The server's numeric text is C notation.
    if (pcs[0] && pc_probe_parse_list(pcs, PSX_NUMBER_C, &why) < 0) {
        probe_reset(s_pc_probe_sample_max);
        return debug_server_send_error(id, ("pcs: " + why).c_str());
    }
    // Also reached when the list held nothing but zeros, since those take no slot.
    if (s_pc_probe_n < 1) return debug_server_send_error(id, "pc_probe_arm needs pcs=... and/or qz_intro=1..5");
    s_pc_probe_armed = 1;
    update_gate();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"qz_intro\":%d}", id,
                          s_pc_probe_n, s_pc_probe_sample_max, qz);
}

static void cmd_pc_probe_dump(int id, const char*) {
    std::string m;
    diag_text_append(&m, "\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,\"slots\":[", s_pc_probe_armed,
                     s_pc_probe_n, s_pc_probe_sample_max, s_pc_probe_sample_n);
    for (int32_t i = 0; i < s_pc_probe_n; ++i) {
        const PcProbeSlot& s = s_pc_probe[i];
        diag_text_append(&m,
                         "%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
                         "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":%u,\"last_depth\":%u,"
                         "\"last_ot_base\":\"0x%08X\",\"last_ot_index\":%u,\"last_frame\":%u}",
                         i ? "," : "", s.pc, debug_ull(s.count), s.t0_zero, s.t0_nonzero, s.last_t0, s.last_fp,
                         s.last_v0,
                         s.last_mode, s.last_depth, s.last_ot_base, s.last_ot_index, s.last_frame);
    }
    m += "],\"samples\":[";
    // Samples come in the order of the hits, mixed across the probes; each carries its own pc.
    for (uint32_t i = 0; i < s_pc_probe_sample_n; ++i) {
        const PcProbeSample& x = s_pc_probe_samples[i];
        diag_text_append(&m,
                         "%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%08X\","
                         "\"mode\":%u,\"depth\":%u,\"ot_base\":\"0x%08X\",\"ot_index\":%u}",
                         i ? "," : "", x.pc, x.frame, x.t0, x.fp, x.v0, x.mode, x.depth, x.ot_base, x.ot_index);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

static void cmd_pc_probe_clear(int id, const char*) {
    // The pcs go too, not just their counts, so pc_probe_arm has to name them again; the sample
    // limit is kept.
    probe_reset(s_pc_probe_sample_max);
    debug_server_send_ok(id);
}

static const DebugCommand k_pc_watch_commands[] = {
    {"cyc_watch", cmd_cyc_watch},
    {"cyc_watch_dump", debug_oom_guarded<cmd_cyc_watch_dump>},
    {"cyc_watch_clear", cmd_cyc_watch_clear},
    {"pc_probe_arm", cmd_pc_probe_arm},
    {"pc_probe_dump", debug_oom_guarded<cmd_pc_probe_dump>},
    {"pc_probe_clear", cmd_pc_probe_clear},
};

const DebugCommand* debug_commands_pc_watch(size_t* count) {
    *count = sizeof k_pc_watch_commands / sizeof k_pc_watch_commands[0];
    return k_pc_watch_commands;
}
