// Reading machine snapshots. The stream is decoded into a staging list first,
// and every rule is checked before the machine is touched: the framing, the
// inflation, the set of sections (each known one once), every section's own
// bytes and what the caller asks of the state. Only then are the sections
// applied; should one still fail there, the machine is put back from a
// snapshot taken just before.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "platform/host_clock.h"
#include "platform/user_file.h"
#include "platform/value_text.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"
#include "state/boot_state_sections.h"
#include "state/machine_marks.h"

namespace {

struct StagedSection {
    uint32_t id;
    const uint8_t* bytes;
    uint64_t len;
    std::vector<uint8_t> inflated;  // owns the bytes of a compressed section
    double inflate_ms;
};

struct LoadTimes {
    double inflate = 0, ram = 0, vram = 0, spuram = 0, other = 0;
};

double ms_since(uint64_t t0) { return static_cast<double>(platform_monotonic_ns() - t0) / 1e6; }

uint32_t get_u32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t get_u64(const uint8_t* p) { return uint64_t{get_u32(p)} | (uint64_t{get_u32(p + 4)} << 32); }

void append_reason(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    size_t used = std::strlen(out);
    size_t len = std::strlen(text);
    if (used > 0) {
        if (used + 2 > size) return;  // separator plus one character
        if (used + 1 + len + 1 > size) return;
        out[used++] = ',';
    } else if (len + 1 > size) {
        return;
    }
    std::memcpy(out + used, text, len + 1);
}

// Frames, inflates and size-checks every counted section. Nothing is applied.
bool stage_sections(const uint8_t* data, size_t len, uint32_t count, uint32_t version,
                    std::vector<StagedSection>& out) {
    size_t pos = BOOT_STATE_HEADER_BYTES;
    uint64_t inflated_total = 0;  // a whole machine is far below this; more is a hostile stream
    for (uint32_t n = 0; n < count; ++n) {
        if (len - pos < BOOT_STATE_SECTION_HEADER_BYTES) return false;
        const uint8_t* h = data + pos;
        uint32_t id = get_u32(h);
        uint32_t flag = get_u32(h + 4);
        uint64_t plen = get_u64(h + 8);
        pos += BOOT_STATE_SECTION_HEADER_BYTES;
        if (plen > BOOT_STATE_MAX_BYTES || plen > len - pos) return false;
        StagedSection s{id, data + pos, plen, {}, 0.0};
        pos += static_cast<size_t>(plen);
        if (flag == 1 && version > 3) {
            uint64_t t0 = platform_monotonic_ns();
            if (plen < 4) return false;
            uint32_t want = get_u32(s.bytes);
            if (want == 0 || want > BOOT_STATE_MAX_BYTES) return false;
            inflated_total += want;
            if (inflated_total > BOOT_STATE_MAX_BYTES) return false;
            s.inflated.resize(want);
            uLongf got = want;
            if (uncompress(s.inflated.data(), &got, s.bytes + 4, static_cast<uLong>(plen - 4)) != Z_OK || got != want)
                return false;
            s.bytes = s.inflated.data();
            s.len = want;
            s.inflate_ms = ms_since(t0);
        } else if (flag != 0) {
            return false;
        }
        out.push_back(std::move(s));
    }
    return true;
}

// Applies one staged section through its table entry; 0 when it is refused.
int apply_section(const StagedSection& s, const BootStateIo& io, LoadTimes& t) {
    const BootStateSectionOps* ops = boot_state_section(s.id);
    if (!ops) return 1;  // unknown ids are skipped
    uint64_t t0 = platform_monotonic_ns();
    int ok = ops->read(io, s.bytes, static_cast<uint32_t>(s.len));
    double ms = ms_since(t0);
    switch (s.id) {
    case BS_RAM: t.ram += ms; break;
    case BS_VRAM: t.vram += ms; break;
    case BS_SPU_RAM: t.spuram += ms; break;
    default: t.other += ms; break;
    }
    return ok;
}

uint32_t s_last_load_ids = 0;  // bit per section id the last good load applied

int apply_all(const std::vector<StagedSection>& staged, CPUState* cpu, LoadTimes& t, uint32_t* applied) {
    const BootStateIo io{cpu, 0};
    *applied = 0;
    for (const StagedSection& s : staged) {
        if (!apply_section(s, io, t)) return 0;
        if (s.id < 32 && boot_state_section(s.id)) *applied |= 1u << s.id;
    }
    return 1;
}

// Decodes a whole snapshot into staged sections and checks that it is complete.
bool decode(const uint8_t* data, size_t len, std::vector<StagedSection>& staged) {
    uint32_t version = get_u32(data + 4);
    uint32_t count = get_u32(data + 28);
    if (!stage_sections(data, len, count, version, staged)) return false;
    uint32_t seen = 0;
    for (const StagedSection& s : staged) {
        if (s.id < 32) seen |= 1u << s.id;
    }
    const uint32_t required = ((1u << 16) - 1) & ~1u;  // ids 1..15
    return (seen & required) == required;
}

// Every rule a staged snapshot must meet before any of it is applied: each
// known section once, each section's bytes as its reader takes them, and the
// ids 1 to 15 present. The first rule broken goes to why.
bool check_staged(const std::vector<StagedSection>& staged, char* why, size_t why_size) {
    uint32_t seen = 0;
    for (const StagedSection& s : staged) {
        const BootStateSectionOps* ops = boot_state_section(s.id);
        if (!ops) continue;  // unknown ids are skipped, however often
        if (seen >> s.id & 1u) {
            std::snprintf(why, why_size, "section %u (%s) given twice", s.id, ops->name);
            return false;
        }
        seen |= 1u << s.id;
        if (!ops->check(s.bytes, static_cast<uint32_t>(s.len))) {
            std::snprintf(why, why_size, "section %u (%s) refused: %llu bytes its reader does not take", s.id,
                          ops->name, static_cast<unsigned long long>(s.len));
            return false;
        }
    }
    for (uint32_t id = 1; id <= 15; ++id) {
        if (seen >> id & 1u) continue;
        const BootStateSectionOps* ops = boot_state_section(id);
        std::snprintf(why, why_size, "section %u (%s) missing", id, ops ? ops->name : "?");
        return false;
    }
    return true;
}

const StagedSection* staged_section(const std::vector<StagedSection>& staged, uint32_t id) {
    for (const StagedSection& s : staged)
        if (s.id == id) return &s;
    return nullptr;
}

// What the caller's rule is asked about; checked sections only. The CPU and
// RAM sections are there; a bitmap section of fewer words leaves the rest of
// the bitmap as it is, as its reader does.
struct StagedMachine {
    CPUState registers;
    uint32_t written[PSX_PAGE_BITMAP_WORDS];
    BootStateStaged state;
};
bool stage_machine(const std::vector<StagedSection>& staged, const CPUState& now, StagedMachine* out) {
    const StagedSection* cpu = staged_section(staged, BS_CPU);
    const StagedSection* ram = staged_section(staged, BS_RAM);
    const StagedSection* bitmap = staged_section(staged, BS_DIRTY_BITMAP);
    const StagedSection* marks = staged_section(staged, BS_MACHINE_MARKS);
    out->registers = now;
    if (!cpu || !ram || !bitmap || !cpu_state_snapshot_read(&out->registers, cpu->bytes, static_cast<size_t>(cpu->len)))
        return false;
    for (uint32_t i = 0; i < PSX_PAGE_BITMAP_WORDS; ++i)
        out->written[i] = 4 * i + 4 <= bitmap->len ? get_u32(bitmap->bytes + 4 * i) : dirty_ram_get_bitmap_word(i);
    const int started = marks ? machine_marks_game_started(marks->bytes, static_cast<uint32_t>(marks->len)) : -1;
    out->state = BootStateStaged{&out->registers, ram->bytes, out->written, started};
    return true;
}

// Sections of ids this build does not know are skipped, as a state of a later
// build may hold them; each is named, since what it held is not restored.
void name_unknown_sections(const std::vector<StagedSection>& staged) {
    for (const StagedSection& s : staged)
        if (!boot_state_section(s.id))
            std::fprintf(stderr, "boot_state: section %u (%llu bytes) is not one this build knows; skipped\n", s.id,
                         static_cast<unsigned long long>(s.len));
}

void set_reason(char* reason, size_t reason_size, const char* text) {
    if (reason && reason_size) std::snprintf(reason, reason_size, "%s", text);
}

}  // namespace

int boot_state_check_buffer(const uint8_t* data, size_t len, uint32_t expected_bios, uint32_t expected_entry,
                            char* reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = '\0';
    if (!data || len < BOOT_STATE_HEADER_BYTES) {
        append_reason(reason, reason_size, "missing_or_truncated");
        return 0;
    }
    if (len > BOOT_STATE_MAX_BYTES) {
        append_reason(reason, reason_size, "too_large");
        return 0;
    }
    uint32_t magic = get_u32(data), version = get_u32(data + 4), bios = get_u32(data + 8),
             entry = get_u32(data + 12), hash = get_u32(data + 16), codegen = get_u32(data + 24);
    int32_t abi = static_cast<int32_t>(get_u32(data + 20));
    int ok = 1;
    char text[96];  // each reason is formatted here first
    auto fail = [&]() {
        append_reason(reason, reason_size, text);
        ok = 0;
    };
    if (magic != BOOT_STATE_MAGIC) {
        std::snprintf(text, sizeof text, "magic=%08X(want %08X)", magic, BOOT_STATE_MAGIC);
        fail();
    }
    if (version < BOOT_STATE_VERSION_MIN || version > BOOT_STATE_VERSION_MAX) {
        std::snprintf(text, sizeof text, "version=%u(want %u..%u)", version, BOOT_STATE_VERSION_MIN,
                      BOOT_STATE_VERSION_MAX);
        fail();
    }
    if (bios != expected_bios) {
        std::snprintf(text, sizeof text, "bios=%08X(want %08X)", bios, expected_bios);
        fail();
    }
    if (entry != expected_entry) {
        std::snprintf(text, sizeof text, "entry=%08X(want %08X)", entry, expected_entry);
        fail();
    }
    if (hash != BOOT_STATE_CODEGEN_HASH) {
        std::snprintf(text, sizeof text, "codegen_hash=%08X(want %08X)", hash, BOOT_STATE_CODEGEN_HASH);
        fail();
    }
    if (abi != k_boot_state_abi_tag) {
        std::snprintf(text, sizeof text, "abi_tag=%d(want %d)", abi, k_boot_state_abi_tag);
        fail();
    }
    if (codegen != BOOT_STATE_CODEGEN_VERSION) {
        std::snprintf(text, sizeof text, "codegen_ver=%u(want %u)", codegen, BOOT_STATE_CODEGEN_VERSION);
        fail();
    }
    return ok;
}

int boot_state_load_buffer_gated(const uint8_t* data, size_t len, uint32_t expected_bios, uint32_t expected_entry,
                                 CPUState* cpu, const BootStateLoadGate* gate, char* reason, size_t reason_size) {
    uint64_t t0 = platform_monotonic_ns();
    set_reason(reason, reason_size, "");
    char why[256];
    if (!boot_state_check_buffer(data, len, expected_bios, expected_entry, why, sizeof why)) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", why[0] ? why : "unknown");
        set_reason(reason, reason_size, why[0] ? why : "unknown");
        return 0;
    }
    if (!cpu) return 0;
    std::vector<StagedSection> staged;
    const bool framed = stage_sections(data, len, get_u32(data + 28), get_u32(data + 4), staged);
    if (!framed) std::snprintf(why, sizeof why, "%s", "damaged sections (framing, length or compression)");
    const bool checked = framed && check_staged(staged, why, sizeof why);
    if (checked && gate && gate->accept) {
        StagedMachine machine;
        if (!stage_machine(staged, *cpu, &machine) || !gate->accept(machine.state, why, sizeof why)) {
            set_reason(reason, reason_size, why);  // the caller names its own refusal
            return 0;
        }
    }
    if (!checked) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", why);
        set_reason(reason, reason_size, why);
        return 0;
    }
    LoadTimes times;
    for (const StagedSection& s : staged) times.inflate += s.inflate_ms;
    name_unknown_sections(staged);
    if (gate && gate->before_apply) gate->before_apply();

    // Every section was checked; only a failed allocation can still refuse
    // one. Keep the machine as it is to go back to.
    uint8_t* backup = nullptr;
    size_t backup_len = 0;
    if (!boot_state_save_buffer_raw(cpu, expected_bios, expected_entry, &backup, &backup_len)) {
        set_reason(reason, reason_size, "the machine's state could not be kept to go back to");
        return 0;
    }
    CPUState staged_cpu = *cpu;
    uint32_t applied = 0;
    int ok = apply_all(staged, &staged_cpu, times, &applied);
    if (!ok) {
        std::vector<StagedSection> previous;
        CPUState scratch = *cpu;
        LoadTimes ignored;
        uint32_t put_back = 0;
        if (!decode(backup, backup_len, previous) || !apply_all(previous, &scratch, ignored, &put_back))
            std::fprintf(stderr, "boot_state: could not put the machine back after a refused section\n");
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 a section was refused while it was applied\n");
        set_reason(reason, reason_size, "a section that had been checked was refused while it was applied");
    }
    std::free(backup);
    if (!ok) return 0;
    *cpu = staged_cpu;
    s_last_load_ids = applied;

    overlay_watch_invalidate_after_ram_restore();
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 times.inflate, times.ram, times.vram, times.spuram, times.other, ms_since(t0), len);
    return 1;
}

int boot_state_load_buffer(const uint8_t* data, size_t len, uint32_t expected_bios, uint32_t expected_entry,
                           CPUState* cpu) {
    return boot_state_load_buffer_gated(data, len, expected_bios, expected_entry, cpu, nullptr, nullptr, 0);
}

int boot_state_last_load_had(uint32_t section_id) {
    return section_id < 32 && (s_last_load_ids >> section_id & 1u) != 0;
}

int boot_state_load(const char* path, uint32_t expected_bios, uint32_t expected_entry, CPUState* cpu) {
    std::string why = "missing";
    FILE* f = path ? platform_open_user_file(path, BOOT_STATE_MAX_BYTES, &why) : nullptr;
    if (!f) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s %s\n", why.c_str(),
                     path ? value_shown(path).c_str() : "(null)");
        return 0;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    if (size < static_cast<long>(BOOT_STATE_HEADER_BYTES) || size > static_cast<long>(BOOT_STATE_MAX_BYTES)) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 bad size %ld for %s\n", size, value_shown(path).c_str());
        std::fclose(f);
        return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size()) return 0;
    return boot_state_load_buffer(bytes.data(), bytes.size(), expected_bios, expected_entry, cpu);
}
