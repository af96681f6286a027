/*
 * Decides what an instruction fetch costs by comparing its address with one tag per cached word.
 * On a miss the full fetch ends the running load shadow, refills tags if the address is cacheable,
 * and charges the cycles. The shadow routines swap whole tag tables and work only in the order
 * record, replay begin, replay end; abort leaves that sequence from any state. The snapshot pair
 * turns the tags into bytes and back.
 */
#include "core/psx_icache.h"

#include <cstring>

#include "core/psx_inline.h"
#include "platform/psx_env.h"

uint32_t g_psx_icache_tv[PSX_ICACHE_TAGS];
int g_psx_icache_active = -1;
uint32_t g_psx_icache_last_fetch = 0;

static int s_icache_env = -1;
enum : int { SHADOW_IDLE = 0, SHADOW_RECORDED = 1, SHADOW_REPLAYING = 2 };
static int s_icache_shadow_state = SHADOW_IDLE;
// The tags at the start of the first run, and those it left behind, which return once the replay
// ends.
static uint32_t s_icache_shadow_entry[PSX_ICACHE_TAGS];
static uint32_t s_icache_shadow_live[PSX_ICACHE_TAGS];

enum : uint32_t { ICACHE_UNCACHED_COST = 4, ICACHE_LINE_FILL_COST = 7, ICACHE_CACHED_LIMIT = 0x9FFFFFFFu };

int psx_icache_enabled() { return psx_env_flag(&s_icache_env, "PSX_ICACHE", PSX_ENV_DEFAULT_ON); }

void psx_icache_reset() {
    g_psx_icache_active = psx_icache_enabled();
    g_psx_icache_last_fetch = 0;
    for (uint32_t& t : g_psx_icache_tv) t = PSX_ICACHE_TAG_INVALID;
}

void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc) {
    g_psx_icache_last_fetch = pc;  // overlay code fetches through here only
    // A load/store replay models no fetches unless the cache replays too.
    if (g_ls_replay_active && s_icache_shadow_state != SHADOW_REPLAYING) return;
    if (g_psx_icache_active < 0) g_psx_icache_active = psx_icache_enabled();
    if (!g_psx_icache_active) return;
    // Addresses 4096 bytes apart share an index and evict each other.
    uint32_t i = (pc >> 2) & (PSX_ICACHE_TAGS - 1);
    if (g_psx_icache_tv[i] == pc) return;

    // The stall ends the load shadow being counted down.
    ctx->ld_stall[ctx->ld_timed_reg] = 0;
    ctx->ld_timed_reg = 0;

    // Above the cached limit no tag is written, so the same address misses again next time.
    uint32_t cost = ICACHE_UNCACHED_COST;
    if (pc <= ICACHE_CACHED_LIMIT) {
        // Fill from the missed word to the end of the line; the words before it
        // stay invalid (base + 4k + 2) and miss again later.
        uint32_t line = i & ~3u, w = i & 3, base = pc & ~15u;
        for (uint32_t k = 0; k < 4; k++) g_psx_icache_tv[line + k] = base + 4 * k + (k < w ? 2 : 0);
        cost = ICACHE_LINE_FILL_COST - w;
    }
    psx_advance_cycles(cost);
}

void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc) { psx_icache_fetch_fn(ctx, pc); }

int psx_icache_shadow_record_begin() {
    if (s_icache_shadow_state != SHADOW_IDLE) return 0;
    std::memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof g_psx_icache_tv);
    s_icache_shadow_state = SHADOW_RECORDED;
    return 1;
}

int psx_icache_shadow_replay_begin() {
    if (s_icache_shadow_state != SHADOW_RECORDED) return 0;
    std::memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof g_psx_icache_tv);
    std::memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof g_psx_icache_tv);
    s_icache_shadow_state = SHADOW_REPLAYING;
    return 1;
}

void psx_icache_shadow_replay_end() {
    if (s_icache_shadow_state != SHADOW_REPLAYING) return;
    std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    s_icache_shadow_state = SHADOW_IDLE;
}

void psx_icache_shadow_abort() {
    // In the recorded state the live tags are still in place, so only a running replay needs them
    // copied back.
    if (s_icache_shadow_state == SHADOW_REPLAYING)
        std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    s_icache_shadow_state = SHADOW_IDLE;
}

size_t psx_icache_snapshot_write(uint8_t* out) {
    if (out) {
        for (uint32_t i = 0; i < PSX_ICACHE_TAGS; i++) {
            uint32_t t = g_psx_icache_tv[i];
            for (uint32_t b = 0; b < 4; b++) out[i * 4 + b] = (uint8_t)(t >> (8 * b));
        }
    }
    return PSX_ICACHE_SNAPSHOT_BYTES;
}

int psx_icache_snapshot_read(const uint8_t* data, size_t len) {
    // Checked before the first store, so a rejected section leaves the tags unchanged.
    if (!data || len != PSX_ICACHE_SNAPSHOT_BYTES) return 0;
    for (uint32_t i = 0; i < PSX_ICACHE_TAGS; i++) {
        const uint8_t* p = data + i * 4;
        g_psx_icache_tv[i] = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    }
    return 1;
}
