/*
 * Holds one table of function pointers into the emulated machine and wraps each in a function that
 * copes with an empty slot. diag_probe_set installs the table; until then, and for slots left
 * null, the wrappers give zero, null or a 0 result. Three readers are also kept as atomics, and
 * their wrappers use those instead of the table. A compile-time list names every slot, so the
 * empty ones can be reported by name.
 */
#include "diag/machine_probe.h"

#include <atomic>
#include <cstddef>
#include <cstring>

static DiagMachineProbe s_probe{};
// The readers the phase sampler calls from its own thread, kept apart so that
// the table can be replaced while it samples.
static std::atomic<uint32_t (*)()> s_overlay_inprogress{nullptr};
// diag_probe_set must store every atomic here along with the table, or its wrapper goes on calling
// the reader of the previous one.
static std::atomic<int32_t (*)()> s_in_exception{nullptr};
static std::atomic<uint32_t (*)()> s_last_fn_entry{nullptr};

void diag_probe_set(const DiagMachineProbe* probe) {
    // The table is copied, so the caller's struct may go away after the call. The three atomics
    // are stored one by one: another thread sees each pointer either old or new, but may see a mix
    // of the two tables between the stores.
    s_probe = probe ? *probe : DiagMachineProbe{};
    s_overlay_inprogress.store(s_probe.overlay_inprogress, std::memory_order_release);
    s_in_exception.store(s_probe.in_exception, std::memory_order_release);
    s_last_fn_entry.store(s_probe.last_fn_entry, std::memory_order_release);
}

// Every reader of the table by name. The table holds nothing but readers, so
// the list is complete exactly when it names one reader per pointer slot: a
// reader added to the table without a line here stops the build.
namespace {
struct ProbeReader {
    const char* name;
    size_t offset;
};
// Name and offset come from the same token, so they can't drift apart.
#define PROBE_READER(member) {#member, offsetof(DiagMachineProbe, member)}
constexpr ProbeReader k_probe_readers[] = {
    PROBE_READER(cycle_count), PROBE_READER(i_stat), PROBE_READER(i_mask), PROBE_READER(overlay_inprogress),
    PROBE_READER(interp_active), PROBE_READER(dispatch_depth), PROBE_READER(ram), PROBE_READER(scratchpad),
    PROBE_READER(counters), PROBE_READER(interp_unsupported), PROBE_READER(overlay_status),
    PROBE_READER(degraded_reason), PROBE_READER(reentry_json), PROBE_READER(stack_profile_json),
    PROBE_READER(xprobe_json), PROBE_READER(bus_read8), PROBE_READER(bus_read32), PROBE_READER(bus_write8),
    PROBE_READER(bus_read_bytes), PROBE_READER(in_exception), PROBE_READER(last_fn_entry), PROBE_READER(pad),
    PROBE_READER(idle_skip), PROBE_READER(display_info), PROBE_READER(pad_buttons), PROBE_READER(sio_stat),
    PROBE_READER(sio_ctrl), PROBE_READER(vram_peek), PROBE_READER(vram), PROBE_READER(fbo_peek),
    PROBE_READER(present_accounting),
};
#undef PROBE_READER
constexpr size_t k_probe_reader_count = sizeof k_probe_readers / sizeof k_probe_readers[0];
// The checks and the null test below treat the table as an array of slots of this size, so a
// member that is not a plain function pointer does not belong in it.
constexpr size_t k_probe_slot = sizeof(void (*)());

// Catches what the size check can't: with ram listed twice and scratchpad left out the count still
// fits, but the slot of ram counts 2 and that of scratchpad 0.
constexpr bool each_slot_named_once() {
    for (size_t slot = 0; slot < k_probe_reader_count; ++slot) {
        size_t named = 0;
        for (const ProbeReader& r : k_probe_readers) named += r.offset == slot * k_probe_slot ? 1 : 0;
        if (named != 1) return false;
    }
    return true;
}
// With 8-byte pointers the 31 readers make 248 bytes; a 32nd member makes the struct 256 and the
// build stops here.
static_assert(sizeof(DiagMachineProbe) == k_probe_reader_count * k_probe_slot,
              "a reader of DiagMachineProbe is missing from k_probe_readers");
static_assert(each_slot_named_once(), "k_probe_readers names a reader twice");
}  // namespace

size_t diag_probe_reader_count() { return k_probe_reader_count; }

// Counts on after names is full, so the result may exceed capacity: 31 empty readers with capacity
// 4 store 4 names and return 31. Null names only counts. The names are string literals and need no
// freeing.
size_t diag_probe_empty_readers(const char** names, size_t capacity) {
    static const unsigned char k_null[k_probe_slot] = {};
    const unsigned char* table = reinterpret_cast<const unsigned char*>(&s_probe);
    size_t empty = 0;
    for (const ProbeReader& r : k_probe_readers) {
        // The slots have different pointer types, so they are compared as raw bytes with a null
        // pointer's zero bytes.
        if (std::memcmp(table + r.offset, k_null, k_probe_slot) != 0) continue;
        if (names && empty < capacity) names[empty] = r.name;
        ++empty;
    }
    return empty;
}

uint64_t diag_cycle_count() { return s_probe.cycle_count ? s_probe.cycle_count() : 0; }
uint32_t diag_i_stat() { return s_probe.i_stat ? s_probe.i_stat() : 0; }
uint32_t diag_i_mask() { return s_probe.i_mask ? s_probe.i_mask() : 0; }
uint32_t diag_overlay_inprogress() {
    // Loaded once into a local, so the pointer tested is the pointer called even if the table is
    // replaced in between.
    uint32_t (*read)() = s_overlay_inprogress.load(std::memory_order_acquire);
    return read ? read() : 0;
}
int diag_interp_active() { return s_probe.interp_active ? s_probe.interp_active() : 0; }
int32_t diag_dispatch_depth() { return s_probe.dispatch_depth ? s_probe.dispatch_depth() : 0; }
const uint8_t* diag_ram() { return s_probe.ram ? s_probe.ram() : nullptr; }
const uint8_t* diag_scratchpad() { return s_probe.scratchpad ? s_probe.scratchpad() : nullptr; }

void diag_counters(DiagMachineCounters* out) {
    // Cleared before the call, so fields the reader doesn't set are 0 too, not only those of an
    // empty slot.
    std::memset(out, 0, sizeof *out);
    if (s_probe.counters) s_probe.counters(out);
}

void diag_interp_unsupported(DiagInterpUnsupported* out) {
    std::memset(out, 0, sizeof *out);
    if (s_probe.interp_unsupported) s_probe.interp_unsupported(out);
}

void diag_overlay_status(DiagOverlayStatus* out) {
    std::memset(out, 0, sizeof *out);
    if (s_probe.overlay_status) s_probe.overlay_status(out);
}

const char* diag_degraded_reason() { return s_probe.degraded_reason ? s_probe.degraded_reason() : nullptr; }

// When it returns 0, *value is left untouched, so callers must set it beforehand or check the
// result.
int diag_bus_read8(uint32_t addr, uint32_t* value) {
    if (!s_probe.bus_read8) return 0;
    *value = s_probe.bus_read8(addr);
    return 1;
}

int diag_bus_read32(uint32_t addr, uint32_t* value) {
    if (!s_probe.bus_read32) return 0;
    *value = s_probe.bus_read32(addr);
    return 1;
}

int diag_bus_write8(uint32_t addr, uint32_t value) {
    if (!s_probe.bus_write8) return 0;
    s_probe.bus_write8(addr, value);
    return 1;
}

int diag_bus_read_bytes(uint32_t addr, uint8_t* out, uint32_t count) {
    if (s_probe.bus_read_bytes) {
        s_probe.bus_read_bytes(addr, out, count);
        return 1;
    }
    if (!s_probe.bus_read8) return 0;
    // One bus read per byte, in ascending order, so a read that has an effect on the machine has
    // it once for each address.
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(s_probe.bus_read8(addr + i));
    return 1;
}

uint32_t diag_last_fn_entry() {
    uint32_t (*read)() = s_last_fn_entry.load(std::memory_order_acquire);
    return read ? read() : 0;
}
void diag_pad(int slot, DiagPad* out) {
    std::memset(out, 0, sizeof *out);
    if (s_probe.pad) s_probe.pad(slot, out);
}

int32_t diag_in_exception() {
    int32_t (*read)() = s_in_exception.load(std::memory_order_acquire);
    return read ? read() : 0;
}

// With no reader installed the result is 0 and out->enabled is 0 as well, not the -1 of an
// undecided skipper; only the result tells the two apart.
int diag_idle_skip(int enable, DiagIdleSkip* out) {
    std::memset(out, 0, sizeof *out);
    if (!s_probe.idle_skip) return 0;
    s_probe.idle_skip(enable, out);
    return 1;
}

void diag_display_info(GpuDisplayInfo* out) {
    std::memset(out, 0, sizeof *out);
    if (s_probe.display_info) s_probe.display_info(out);
}

uint16_t diag_pad_buttons() { return s_probe.pad_buttons ? s_probe.pad_buttons() : 0; }
uint16_t diag_sio_stat() { return s_probe.sio_stat ? s_probe.sio_stat() : 0; }
uint16_t diag_sio_ctrl() { return s_probe.sio_ctrl ? s_probe.sio_ctrl() : 0; }
// 0 stands for a zero byte as well as for no bus; diag_bus_read8 tells them apart.
uint8_t diag_read_byte(uint32_t address) {
    uint32_t value = 0;
    return diag_bus_read8(address, &value) ? static_cast<uint8_t>(value) : 0;
}
uint16_t diag_vram_peek(uint32_t x, uint32_t y) { return s_probe.vram_peek ? s_probe.vram_peek(x, y) : 0; }
const uint16_t* diag_vram() { return s_probe.vram ? s_probe.vram() : nullptr; }
// With no reader installed, out is not written at all.
int diag_fbo_peek(int x, int y, int w, int h, uint16_t* out) {
    return s_probe.fbo_peek ? s_probe.fbo_peek(x, y, w, h, out) : 0;
}

void diag_present_accounting(uint32_t* slow_count, int32_t* vsync_disabled) {
    *slow_count = 0;
    *vsync_disabled = 0;
    if (s_probe.present_accounting) s_probe.present_accounting(slow_count, vsync_disabled);
}

// The caller picks the source by member pointer, as in &DiagMachineProbe::xprobe_json. A length
// that reaches size counts as nothing, so text that may be cut off is not passed on: with size
// 4096, 4095 is returned and 4096 becomes 0. The buffer may have been written even then, so go by
// the result.
size_t diag_json_source(DiagJsonSource DiagMachineProbe::*which, char* buffer, size_t size) {
    DiagJsonSource source = s_probe.*which;
    if (!source || !buffer || size == 0) return 0;
    size_t n = source(buffer, size);
    return n < size ? n : 0;
}
