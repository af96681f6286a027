// Self-check settings, frame records, comparison text and the mash generator.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "platform/psx_env.h"
#include "state/psx_selfcheck_internal.h"

namespace {

// A setting clamped into [lo, hi], read as the start-up's check reads it
// (which said so in a line when the value was outside).
bool env_clamped(const char* name, int64_t lo, int64_t hi, uint32_t* out) {
    int64_t n = 0;
    // When this returns false, out keeps what it held, so the caller's default stands.
    if (!psx_env_count_clamped(name, lo, hi, &n)) return false;
    *out = static_cast<uint32_t>(n);
    return true;
}

// Appends name behind a comma, or bare when text is still empty. The text must already be
// terminated within size; a full buffer cuts the name short and stays terminated.
void append_part(char* text, size_t size, const char* name) {
    size_t used = std::strlen(text);
    std::snprintf(text + used, size - used, "%s%s", used ? "," : "", name);
}

// Each entry is a single bit. Start (0x0008) is left out on purpose, since sc_mash_next_frame
// draws it separately and far more rarely.
constexpr uint16_t k_mash_buttons[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                         0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};

// One xorshift step. Zero is the one state the shifts can never leave, so it is replaced by a
// constant. The same starting rng yields the same sequence, which makes a mash run repeatable.
uint32_t mash_draw(SelfCheckMash* m) {
    uint32_t s = m->rng;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    if (s == 0) s = 0xA5A5A5A5u;
    m->rng = s;
    return s;
}

}  // namespace

// The defaults go in first and each variable then overrides its own field, so an unset variable
// needs no handling here.
void sc_read_settings(SelfCheckSettings* out) {
    *out = SelfCheckSettings{0, 600, 32, 0, 1, 0, 75, 12648430u};
    const char* on = psx_env_get("PSX_RB_SELFCHECK");
    // Unset, empty or starting with 0 means off; any other text turns the check on.
    out->enabled = on && *on && on[0] != '0';
    env_clamped("PSX_RB_SELFCHECK_INTERVAL", 120, 1000000, &out->interval);
    // The longest span (120) equals the shortest interval accepted above, so the interval can't be
    // set below the span.
    env_clamped("PSX_RB_SELFCHECK_SPAN", 4, SC_MAX_SPAN, &out->span);
    out->fault = psx_env_switch("PSX_RB_SELFCHECK_FAULT", out->fault) != 0;
    env_clamped("PSX_RB_SELFCHECK_PRIME", 0, 4, &out->prime);
    out->mash = psx_env_switch("PSX_RB_SELFCHECK_MASH", out->mash) != 0;
    env_clamped("PSX_RB_SELFCHECK_MASH_RATE", 1, 100, &out->mash_rate);
    // Zero is outside the range because it is the state mash_draw has to replace.
    env_clamped("PSX_RB_SELFCHECK_MASH_SEED", 1, UINT32_MAX, &out->mash_seed);
}

// Apart from the CPU, the digests take no argument and describe the machine as it stands at the
// call, so this has to run at the very frame being recorded.
void sc_frame_digests(const CPUState* cpu, SelfCheckFrameRecord* rec) {
    CPUState copy;
    const CPUState* source = cpu;
    if (cpu) {
        // The pc is cleared in a copy, so the running CPU keeps its own. A null cpu is passed on
        // as null.
        copy = *cpu;
        copy.pc = 0;
        source = &copy;
    }
    netplay_core_digest_parts(source, &rec->core);
    rec->av = netplay_av_digest();
    rec->aux = netplay_aux_digest();
    rec->cd = netplay_cdrom_digest();
    rec->spad = netplay_spad_digest();
    rec->dma = netplay_dma_digest();
    netplay_sio_digest_parts(&rec->sio);
}

// Counts every differing part even when text is null or too short to name them all. The pads are
// not compared. All fourteen names with their commas take 60 characters, which fits SC_PARTS_TEXT.
int sc_diff_parts(const SelfCheckFrameRecord& a, const SelfCheckFrameRecord& b, char* text, size_t size) {
    const struct {
        const char* name;
        uint32_t x, y;
    } parts[] = {
        {"cpu", a.core.cpu, b.core.cpu},   {"clk", a.core.clk, b.core.clk},   {"tim", a.core.timers, b.core.timers},
        {"ram", a.core.ram, b.core.ram},   {"dirty", a.core.dirty, b.core.dirty}, {"av", a.av, b.av},
        {"aux", a.aux, b.aux},             {"cd", a.cd, b.cd},                 {"spad", a.spad, b.spad},
        {"dma", a.dma, b.dma},             {"sioR", a.sio.part[0], b.sio.part[0]},
        {"sioP", a.sio.part[1], b.sio.part[1]}, {"sioM", a.sio.part[2], b.sio.part[2]},
        {"sioT", a.sio.part[3], b.sio.part[3]},
    };
    if (text && size) text[0] = '\0';
    int n = 0;
    for (const auto& p : parts) {
        if (p.x == p.y) continue;
        ++n;
        if (text && size) append_part(text, size, p.name);
    }
    return n;
}

// Whether the ","-separated list holds name as one of its entries.
static bool list_has(const char* list, const char* name, size_t len) {
    for (const char* p = list; *p;) {
        const char* end = std::strchr(p, ',');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // Both length and characters must match, so "sio" is not found in a list that holds only
        // "sioR".
        if (n == len && std::strncmp(p, name, len) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

// With all "cpu,ram" and parts "ram,av" the result is "cpu,ram,av". Empty entries are skipped, and
// all must be terminated on entry.
void sc_merge_parts(char* all, size_t size, const char* parts) {
    for (const char* p = parts; *p;) {
        const char* end = std::strchr(p, ',');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n && !list_has(all, p, n)) {
            const size_t used = std::strlen(all);
            std::snprintf(all + used, size - used, "%s%.*s", used ? "," : "", static_cast<int>(n), p);
        }
        if (!end) break;
        p = end + 1;
    }
}

int sc_format_gpr_diff(const uint32_t saved[32], const uint32_t now[32], char* text, size_t size) {
    text[0] = '\0';
    int n = 0;
    size_t used = 0;
    for (int r = 0; r < 32; ++r) {
        if (saved[r] == now[r]) continue;
        // Registers past the twelfth are still counted but no longer printed.
        if (++n > 12) continue;
        int w = std::snprintf(text + used, size - used, "%sr%d=%08x/%08x", n > 1 ? " " : "", r, saved[r], now[r]);
        // snprintf returns the length it wanted, not what it stored. Capping used at size - 1
        // keeps size - used at least 1, so it can't wrap on the next round.
        if (w > 0) used += static_cast<size_t>(w) < size - used ? static_cast<size_t>(w) : size - used - 1;
    }
    if (n == 0) std::snprintf(text, size, "(none)");
    return n;
}

void sc_dump_gpr_diff(const uint32_t saved[32], const CPUState* cpu, const char* label) {
    // Twelve entries of at most 22 characters, such as " r31=00000000/FFFFFFFF", make 264, so the
    // list is never cut here.
    char list[320];
    int n = sc_format_gpr_diff(saved, cpu->gpr, list, sizeof list);
    std::fprintf(stderr, "vandrel: selfcheck %s gpr_diff n=%d %s%s\n", label, n, list, n >= 12 ? " ..." : "");
}

// A drawn word is held for hold_left further frames before anything new is drawn. The number and
// order of draws are part of the sequence a seed gives, so changing either changes every later
// word.
uint16_t sc_mash_next_frame(SelfCheckMash* m) {
    uint16_t previous = m->word;
    if (m->hold_left > 0) {
        --m->hold_left;
        return m->word;
    }
    // With rate 75, draws 0 to 74 press and 75 to 99 release. A release lasts one to three frames
    // counting this one, a press two to four.
    if (mash_draw(m) % 100 >= m->rate) {
        m->word = 0xFFFF;
        m->hold_left = static_cast<int>(mash_draw(m) % 3);
    } else {
        // Up to two more buttons join the first. The same button may be drawn again, so one to
        // three end up pressed.
        uint32_t extra = mash_draw(m) % 3;
        uint16_t pressed = k_mash_buttons[mash_draw(m) % 12];
        for (uint32_t i = 0; i < extra; ++i) pressed |= k_mash_buttons[mash_draw(m) % 12];
        if (mash_draw(m) % 100 < 8) pressed |= 0x0008;  // Start
        // The pad word is active low: pressed 0x4010 becomes 0xBFEF.
        m->word = static_cast<uint16_t>(~pressed);
        m->hold_left = static_cast<int>(mash_draw(m) % 3 + 1);
    }
    // Counts changes of the word, not draws; drawing the same word again adds nothing.
    if (m->word != previous) ++m->edges;
    return m->word;
}
