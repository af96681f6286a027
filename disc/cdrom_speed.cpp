// Disc speed: native or divided delays, the instant sector budget, warm routes
// (known Setloc sequences streamed at a chosen rate), the boost after a state
// load, and the "load in progress" query of the frame loop.
#include "disc/cdrom_internal.h"
#include "platform/psx_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Works out how long disc operations take and whether the game is still loading. The delay
// functions take a native cycle count and return it unchanged for XA streams, divided by the speed
// divisor, or shortened to the instant rate when the divisor is 0. Setloc positions drive a small
// state machine (idle, armed, active), and an active route overrides the sector period with its
// own rate. After a state load, a vblank countdown keeps pulling the deadlines in g_cd closer. The
// restored deadlines must be resynchronised before that boost is armed, because the resync copies
// the current delay as the uncut one.
int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;

namespace {

constexpr int32_t k_max_routes = 16;
constexpr int32_t k_max_route_entries = 64;
constexpr int32_t k_max_rate = 4096;
constexpr uint32_t k_route_default_period = CD_FRAME_CYCLES / 32;
constexpr int32_t k_boost_vblanks = 180;
constexpr uint32_t k_boost_cap = 4096;
constexpr uint32_t k_load_tail_frames = 30;

// One known sequence of Setloc positions. A Setloc to arm_lba arms it, then lbas[0] to lbas[count
// - 1] are expected in that order. rate is in sectors per frame and is stored clamped to
// 1..k_max_rate, so it can be used as a divisor.
struct WarmRoute {
    int32_t arm_lba;
    int32_t lbas[k_max_route_entries];
    int32_t count;
    int32_t rate;
};

WarmRoute s_warm_routes[k_max_routes];
int32_t s_warm_routes_count = 0;
int32_t s_warm_route_configured = 0;
int32_t s_warm_route_enabled = 0;
int32_t s_warm_route_armed = 0;
int32_t s_warm_route_armed_lba = -1;
int32_t s_warm_route_active = 0;
int32_t s_warm_route_active_index = -1;
// Index into lbas of the entry expected next. It starts at 1 on activation, because matching
// lbas[0] is what activates the route.
int32_t s_warm_route_next = 0;
int32_t s_warm_route_last_lba = -1;
uint64_t s_warm_route_matches = 0;
uint64_t s_warm_route_mismatches = 0;
uint64_t s_warm_route_sectors = 0;
uint64_t s_warm_route_consumer_waits = 0;
uint64_t s_warm_route_consumer_wait_cycles = 0;

int32_t s_savestate_cd_boost_vblanks = 0;

// The lower bound of 1 matters because the result is used as a divisor.
int32_t clamp_rate(int32_t n) { return n < 1 ? 1 : (n > k_max_rate ? k_max_rate : n); }

uint32_t at_least_min(uint32_t v) { return v < CD_MIN_DELAY ? CD_MIN_DELAY : v; }

uint32_t instant_delay() { return at_least_min(CD_FRAME_CYCLES / uint32_t(clamp_rate(g_instant_max_per_frame))); }

// Divided delay, never below the minimum (a negative divisor gives the minimum).
uint32_t divided(uint32_t base) {
    // The division is signed and 64 bits wide, so a negative divisor gives a negative quotient
    // instead of a huge unsigned delay. Callers must rule out a divisor of 0 first.
    int64_t q = int64_t(base) / int64_t(g_disc_speed_divisor);
    return q < int64_t(CD_MIN_DELAY) ? CD_MIN_DELAY : uint32_t(q);
}

bool route_index_valid() { return s_warm_route_active_index >= 0 && s_warm_route_active_index < s_warm_routes_count; }

// Back to idle: not armed, not active.
void route_state_idle() {
    s_warm_route_armed = 0;
    s_warm_route_armed_lba = -1;
    s_warm_route_active = 0;
    s_warm_route_active_index = -1;
    s_warm_route_next = 0;
    s_warm_route_last_lba = -1;
}

bool xa_playing() { return g_cd.xa_stream_active != 0; }

// Moves deadlines only closer, to at most k_boost_cap cycles from now; those already nearer, or 0,
// stay as they are.
void pull_in_deadlines() {
    const uint64_t cap = cd_now() + k_boost_cap;
    if (g_cd.pending.active && g_cd.pending.due > cap) g_cd.pending.due = cap;
    if (g_cd.cdrom_irq_present_due > cap) g_cd.cdrom_irq_present_due = cap;
    // read_delay is the countdown and timing_next_due the matching absolute time, so both move
    // together. uncut_next_due is left alone on purpose: cut_sector_waits compares against it to
    // see that a sector was brought forward.
    if (g_cd.reading && !xa_playing() && g_cd.read_delay > int32_t(k_boost_cap)) {
        g_cd.read_delay = int32_t(k_boost_cap);
        g_cd.timing_next_due = cap;
    }
}

} // namespace

// ---- delays ----

uint32_t cd_scaled_delay(uint32_t base) {
    if (xa_playing()) return base;
    return g_disc_speed_divisor != 0 ? divided(base) : instant_delay();
}

uint32_t cd_sector_period(uint32_t native) {
    // The mode bits are tested as well as the active stream, so the period is already native
    // before the first XA sector plays. This comes before the route test, so a warm route cannot
    // speed up XA.
    if (xa_playing() || (g_cd.mode_reg & (CD_MODE_XA_ADPCM | CD_MODE_XA_FILTER))) return native;
    if (s_warm_route_active) {
        if (route_index_valid())
            return at_least_min(CD_FRAME_CYCLES / uint32_t(s_warm_routes[s_warm_route_active_index].rate));
        return k_route_default_period;
    }
    return g_disc_speed_divisor != 0 ? divided(native) : instant_delay();
}

// Only stored here; it takes effect when cdrom_notify_game_started copies it into the active
// divisor.
void cdrom_set_game_speed(int32_t divisor) { g_game_divisor = divisor; }

void cdrom_notify_game_started() { g_disc_speed_divisor = g_game_divisor; }

void cdrom_set_speed(int32_t divisor) { g_disc_speed_divisor = divisor; }

void cdrom_set_instant_rate(int32_t n) { g_instant_max_per_frame = clamp_rate(n); }

int32_t cdrom_get_instant_rate() { return g_instant_max_per_frame; }

// ---- warm routes ----

int cd_warm_route_active() { return s_warm_route_active; }

void cd_warm_routes_reset() {
    std::memset(s_warm_routes, 0, sizeof s_warm_routes);
    s_warm_routes_count = 0;
    s_warm_route_configured = 0;
    s_warm_route_enabled = 0;
    route_state_idle();
    s_warm_route_matches = s_warm_route_mismatches = s_warm_route_sectors = 0;
    s_warm_route_consumer_waits = s_warm_route_consumer_wait_cycles = 0;
}

// Copies the positions, so the caller keeps its array. Bad arguments or a full table are ignored
// without notice. A successful call also enables the routes and drops any match in progress.
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t entries, int32_t rate) {
    if (entries < 1 || entries > k_max_route_entries || !lbas || arm_lba < 0 || s_warm_routes_count >= k_max_routes)
        return;
    WarmRoute& r = s_warm_routes[s_warm_routes_count++];
    std::memset(&r, 0, sizeof r);
    r.arm_lba = arm_lba;
    std::memcpy(r.lbas, lbas, sizeof(int32_t) * size_t(entries));
    r.count = entries;
    r.rate = clamp_rate(rate);
    s_warm_route_configured = 1;
    s_warm_route_enabled = 1;
    route_state_idle();
}

// Disabling forgets the current progress but keeps the registered routes; after enabling again, a
// new arming Setloc is needed.
int cdrom_warm_route_set_enabled(int enabled) {
    s_warm_route_enabled = enabled != 0 ? 1 : 0;
    if (!s_warm_route_enabled) route_state_idle();
    return s_warm_route_enabled;
}

// Advances the state machine by one Setloc. With arm_lba 1000 and lbas {2000, 3000}: 1000 arms,
// 2000 activates with next = 1, 3000 moves next to 2, a second 3000 changes nothing, and 4000
// counts a mismatch and returns to idle.
void cd_warm_route_note_setloc(int32_t lba) {
    if (!s_warm_route_configured || !s_warm_route_enabled) return;
    // Arming positions are checked first, so they restart matching even in the middle of an active
    // route. A list entry that equals some route's arm_lba therefore arms again instead of
    // advancing.
    for (int32_t i = 0; i < s_warm_routes_count; ++i) {
        if (s_warm_routes[i].arm_lba == lba) {
            s_warm_route_armed = 1;
            s_warm_route_armed_lba = lba;
            s_warm_route_active = 0;
            s_warm_route_active_index = -1;
            s_warm_route_next = 0;
            s_warm_route_last_lba = lba;
            return;
        }
    }
    if (s_warm_route_active) {
        if (lba == s_warm_route_last_lba) return;
        if (route_index_valid()) {
            const WarmRoute& r = s_warm_routes[s_warm_route_active_index];
            if (s_warm_route_next >= 0 && s_warm_route_next < r.count && r.lbas[s_warm_route_next] == lba) {
                s_warm_route_last_lba = lba;
                s_warm_route_next += 1;
                return;
            }
        }
        s_warm_route_mismatches += 1;
        route_state_idle();
        return;
    }
    if (s_warm_route_armed) {
        // Several routes may share an arm_lba and differ in their first entry; the one registered
        // first wins.
        for (int32_t i = 0; i < s_warm_routes_count; ++i) {
            const WarmRoute& r = s_warm_routes[i];
            if (r.arm_lba == s_warm_route_armed_lba && r.lbas[0] == lba) {
                s_warm_route_active_index = i;
                s_warm_route_matches += 1;
                s_warm_route_armed = 0;
                s_warm_route_armed_lba = -1;
                s_warm_route_active = 1;
                s_warm_route_next = 1;
                s_warm_route_last_lba = lba;
                return;
            }
        }
        // An armed route gets one chance: the first other position that starts no route disarms
        // it.
        s_warm_route_mismatches += 1;
        s_warm_route_armed = 0;
        s_warm_route_armed_lba = -1;
    }
}

void cd_warm_route_note_sector() { s_warm_route_sectors += 1; }

void cd_warm_route_note_wait(uint32_t elapsed) {
    s_warm_route_consumer_waits += 1;
    s_warm_route_consumer_wait_cycles += elapsed;
}

int32_t cd_warm_route_rate_for_burst() {
    return route_index_valid() ? s_warm_routes[s_warm_route_active_index].rate : g_instant_max_per_frame;
}

int cdrom_warm_route_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return size;
    int32_t arm_lba = -1, entries = 0, rate = 0;
    // Reports the active route, or the first registered one when none is active. With no routes,
    // arm_lba stays -1 and the other two stay 0.
    const WarmRoute* shown = route_index_valid() ? &s_warm_routes[s_warm_route_active_index]
                                                 : (s_warm_routes_count > 0 ? &s_warm_routes[0] : nullptr);
    if (shown) {
        arm_lba = shown->arm_lba;
        entries = shown->count;
        rate = shown->rate;
    }
    int n = std::snprintf(
        buffer, size_t(size),
        "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
        "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,\"mismatches\":%llu,"
        "\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
        s_warm_route_configured, s_warm_route_enabled, s_warm_route_armed, s_warm_route_active, s_warm_routes_count,
        s_warm_route_active ? s_warm_route_active_index : -1, arm_lba, entries, s_warm_route_next, rate,
        (unsigned long long)s_warm_route_matches, (unsigned long long)s_warm_route_mismatches,
        (unsigned long long)s_warm_route_sectors, (unsigned long long)s_warm_route_consumer_waits,
        (unsigned long long)s_warm_route_consumer_wait_cycles);
    if (n < 0) return 0;
    // snprintf returns the length it wanted, so truncated output is reported as the size - 1
    // characters really stored.
    return n < size ? n : size - 1;
}

// ---- post-load boost ----

static bool post_load_probe_on() {
    const char* v = psx_env_get("PSX_POST_LOAD_PROBE");
    return v && v[0] == '1';
}

// Applies the cap once at once, with optional logging, and arms the countdown that makes
// cdrom_savestate_boost_vblank repeat it for the next 180 vblanks.
void cdrom_accelerate_after_savestate() {
    const bool log = post_load_probe_on();
    s_savestate_cd_boost_vblanks = k_boost_vblanks;
    const uint64_t now = cd_now();
    if (g_cd.pending.active && g_cd.pending.due > now + k_boost_cap) {
        uint64_t ahead = g_cd.pending.due - now;
        if (log)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", g_cd.pending.cmd,
                         int(ahead > 0x7FFFFFFFu ? 0x7FFFFFFFu : ahead), int(k_boost_cap));
        g_cd.pending.due = now + k_boost_cap;
    }
    if (g_cd.reading && !xa_playing() && g_cd.read_delay > int32_t(k_boost_cap)) {
        if (log)
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g_cd.read_delay, int(k_boost_cap));
        g_cd.read_delay = int32_t(k_boost_cap);
        g_cd.timing_next_due = now + k_boost_cap;
    }
    if (g_cd.cdrom_irq_present_due > now + k_boost_cap) g_cd.cdrom_irq_present_due = now + k_boost_cap;
    if (log)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", k_boost_vblanks,
                     int(k_boost_cap));
}

// Runs the cap again on each vblank, since commands and sectors scheduled after the state load
// bring new deadlines of their own.
void cdrom_savestate_boost_vblank() {
    if (s_savestate_cd_boost_vblanks <= 0) return;
    pull_in_deadlines();
    s_savestate_cd_boost_vblanks -= 1;
}

int cdrom_savestate_cd_wait_active() {
    if (s_savestate_cd_boost_vblanks <= 0) return 0;
    if (g_cd.pending.active && g_cd.pending.due > cd_now()) return 1;
    return g_cd.reading && !xa_playing() ? 1 : 0;
}

int32_t cdrom_savestate_boost_vblanks_remaining() { return s_savestate_cd_boost_vblanks; }

// Rebuilds the absolute deadlines from the restored countdown read_delay. The uncut deadline is
// set to the same time, which is right only while nothing has been shortened yet.
void cdrom_resync_deadlines_after_restore() {
    if (g_cd.reading && g_cd.read_delay > 0)
        g_cd.timing_next_due = cd_now() + uint32_t(g_cd.read_delay);
    else if (!g_cd.reading)
        g_cd.timing_next_due = 0;
    g_cd.uncut_next_due = g_cd.reading ? g_cd.timing_next_due : 0;
    cd_lid_clear();
}

// A data read in progress counts as a load; an XA stream does not. Between reads the answer stays
// 1 for a short tail: with the last sector at frame 100 it holds up to host frame 130, which
// bridges gaps between files.
int cdrom_load_in_progress() {
    if (xa_playing()) return 0;
    if (g_cd.reading) return 1;
    int any = 0;
    uint32_t last = cd_burst_last_frame(&any);
    if (!any) return 0;
    return last + k_load_tail_frames >= cd_host_frame() ? 1 : 0;
}
