// Writing machine snapshots: header, then the seventeen sections in the order
// of the section table (1..13, 15, 16, 14, 17).
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "gpu/gpu_render.h"
#include "platform/file_atomic.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"
#include "state/boot_state_sections.h"
#include "platform/value_text.h"

// Serialises a running machine into a byte stream: a fixed header, then one record per entry of
// the section table, each with its own header. Bytes pass through a SnapshotWriter, which is
// either an open file or a growing heap buffer. The machine is brought up to date before the first
// section is taken. The entry points below differ in whether they hand the buffer to the caller,
// write it to a path, or wait for an armed one-shot capture.
static constexpr size_t k_initial_growth = 256u * 1024u;

// Stores the low byte first whatever the host's byte order, so 0x11223344 becomes 44 33 22 11.
static void put_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Doubles the capacity until need fits: from 2 MiB, a need of 5 MiB goes through 4 to 8 MiB. An
// empty writer starts at 256 KiB without that first doubling. The tests before each doubling keep
// the size from overflowing.
static int writer_grow(SnapshotWriter* w, size_t need) {
    size_t cap = w->capacity ? w->capacity : k_initial_growth;
    if (w->capacity) {
        if (cap > static_cast<size_t>(LLONG_MAX) / 2) return 0;
        cap *= 2;
    }
    while (cap < need) {
        if (cap > static_cast<size_t>(LLONG_MAX) / 2) return 0;
        cap *= 2;
    }
    void* grown = std::realloc(w->data, cap);
    // A failed realloc leaves the old block alive and w->data still pointing at it, so the owner
    // can free it.
    if (!grown) return 0;
    w->data = static_cast<uint8_t*>(grown);
    w->capacity = cap;
    return 1;
}

// Room for len more bytes at the end of a memory sink, counted as written.
static uint8_t* writer_claim(SnapshotWriter* w, size_t len) {
    // Tested by subtraction, since w->size + len could itself wrap round. The pointer returned
    // below holds only until the next growth, which may move the block.
    if (len > SIZE_MAX - w->size) return nullptr;
    if (w->size + len > w->capacity && !writer_grow(w, w->size + len)) return nullptr;
    uint8_t* at = w->data + w->size;
    w->size += len;
    return at;
}

int snapshot_writer_put(SnapshotWriter* w, const void* bytes, size_t len) {
    // Returning early lets an empty section pass a null pointer without reaching fwrite or memcpy.
    if (len == 0) return 1;
    if (w->file) {
        if (std::fwrite(bytes, 1, len, w->file) != len) return 0;
        w->size += len;
        return 1;
    }
    uint8_t* at = writer_claim(w, len);
    if (!at) return 0;
    std::memcpy(at, bytes, len);
    return 1;
}

// len counts the bytes stored after this header, not the unpacked size. It is split into two
// words, low half first, so it can pass 4 GiB.
static int put_section_header(SnapshotWriter* w, uint32_t id, uint32_t compressed, uint64_t len) {
    uint8_t h[BOOT_STATE_SECTION_HEADER_BYTES];
    put_u32(h, id & 0xFFu);
    put_u32(h + 4, compressed);
    put_u32(h + 8, static_cast<uint32_t>(len));
    put_u32(h + 12, static_cast<uint32_t>(len >> 32));
    return snapshot_writer_put(w, h, sizeof h);
}

// Compressed when allowed and zlib succeeds (even when not smaller); raw otherwise.
static int write_section(SnapshotWriter* w, uint32_t id, const uint8_t* payload, size_t len) {
    // The upper limit is there because the unpacked length is stored in a 32-bit prefix.
    if (!w->raw && len >= BOOT_STATE_COMPRESS_MIN && len <= 0xFFFFFFFFu) {
        uLongf bound = compressBound(static_cast<uLong>(len));
        uint8_t* packed = static_cast<uint8_t*>(std::malloc(bound + 4));
        if (packed) {
            put_u32(packed, static_cast<uint32_t>(len));
            uLongf out_len = bound;
            if (compress2(packed + 4, &out_len, payload, static_cast<uLong>(len), 1) == Z_OK) {
                // The stored length includes the four-byte prefix: 1000 packed bytes are announced
                // as 1004. From here a failed write fails the section instead of falling back to
                // raw, because part of this record may already be in the sink.
                int ok = put_section_header(w, id, 1, 4u + static_cast<uint64_t>(out_len)) &&
                         snapshot_writer_put(w, packed, 4u + out_len);
                std::free(packed);
                return ok;
            }
            std::free(packed);
        }
    }
    return put_section_header(w, id, 0, len) && snapshot_writer_put(w, payload, len);
}

// One table section: an uncompressed memory sink takes the bytes in place;
// otherwise they are written to a scratch buffer (at least one byte) and emitted.
static int emit_table_section(SnapshotWriter* w, const BootStateIo& io, const BootStateSectionOps& s) {
    // size() is called once, before write(); the marks section relies on that, as its size call
    // fetches the ids its write then stores.
    const uint32_t size = s.size();
    if (w->raw && !w->file) {
        if (!put_section_header(w, s.id, 0, size)) return 0;
        // The header must go in first: it may move the buffer, and it also guarantees that w->data
        // is not null when an empty section uses it as a mere placeholder.
        uint8_t* at = size ? writer_claim(w, size) : w->data;
        return at && s.write(io, at);
    }
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!buf) return 0;
    int ok = s.write(io, buf) && write_section(w, s.id, buf, size);
    std::free(buf);
    return ok;
}

// Nine 32-bit words, the last of them zero. They identify the BIOS, the entry point and the
// build's formats ahead of any section.
static int write_header(SnapshotWriter* w, uint32_t bios_checksum, uint32_t entry_pc) {
    uint8_t h[BOOT_STATE_HEADER_BYTES];
    put_u32(h, BOOT_STATE_MAGIC);
    put_u32(h + 4, BOOT_STATE_VERSION);
    put_u32(h + 8, bios_checksum);
    put_u32(h + 12, entry_pc);
    put_u32(h + 16, BOOT_STATE_CODEGEN_HASH);
    put_u32(h + 20, static_cast<uint32_t>(k_boot_state_abi_tag));
    put_u32(h + 24, BOOT_STATE_CODEGEN_VERSION);
    put_u32(h + 28, BOOT_STATE_SECTION_COUNT);
    put_u32(h + 32, 0);
    return snapshot_writer_put(w, h, sizeof h);
}

// Stops at the first failure and leaves what was already written in the sink, so the caller has to
// discard a partial snapshot.
int boot_state_save_to(SnapshotWriter* w, CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    if (!w || !cpu) return 0;
    if (!write_header(w, bios_checksum, entry_pc)) return 0;
    // The devices and the sound chip catch up with the clock first: a load
    // takes them as they stand at the saved clock, so time they had not yet
    // been stepped through would be lost to the restored machine.
    psx_devices_mmio_sync();
    if (g_midframe_audio_pump) g_midframe_audio_pump();
    // A read through the renderer brings what a GPU renderer drew into the
    // CPU copy of VRAM, which the snapshot takes.
    uint16_t word = 0;
    // One pixel is enough; its value is thrown away.
    gr_vram_transfer_out(0, 0, 1, 1, &word);
    const BootStateIo io{cpu, w->raw};
    for (const BootStateSectionOps& s : k_boot_state_sections)
        if (!emit_table_section(w, io, s)) return 0;
    return 1;
}

// The outputs are cleared before anything can fail, so a failed save leaves null and 0. On success
// the caller owns the buffer and releases it with std::free.
static int save_to_memory(CPUState* cpu, uint32_t bios, uint32_t entry, int raw, size_t reserve, uint8_t** out_data,
                          size_t* out_len) {
    if (out_data) *out_data = nullptr;
    if (out_len) *out_len = 0;
    if (!out_data || !out_len) return 0;
    // The null file selects the memory sink. reserve is only the starting capacity, not a limit.
    SnapshotWriter w{nullptr, static_cast<uint8_t*>(std::malloc(reserve)), 0, reserve, raw};
    if (!w.data) return 0;
    if (!boot_state_save_to(&w, cpu, bios, entry)) {
        std::free(w.data);
        return 0;
    }
    *out_data = w.data;
    *out_len = w.size;
    return 1;
}

int boot_state_save_buffer(CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** out_data, size_t* out_len) {
    return save_to_memory(cpu, bios, entry, 0, 2u * 1024u * 1024u, out_data, out_len);
}

// Skips compression and starts with a larger buffer, so sections are mostly written straight into
// place.
int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** out_data, size_t* out_len) {
    return save_to_memory(cpu, bios, entry, 1, 5u * 1024u * 1024u, out_data, out_len);
}

// The whole snapshot is built in memory before the path is touched, so a machine that cannot be
// serialised leaves an existing file as it was.
int boot_state_save(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path) {
    if (!path || !*path) return 0;
    uint8_t* data = nullptr;
    size_t len = 0;
    if (!boot_state_save_buffer(cpu, bios_checksum, entry_pc, &data, &len)) return 0;
    int ok = platform_write_file_atomic(path, data, len);
    std::free(data);
    return ok;
}

static std::string s_capture_path;  // empty: not armed
static uint32_t s_capture_checksum = 0;
static uint32_t s_capture_entry_pc = 0;

// A null or empty path disarms the capture. Paths are cut to 511 bytes, and a second call replaces
// the first.
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc) {
    s_capture_path = path ? std::string(path).substr(0, 511) : std::string();
    s_capture_checksum = bios_checksum;
    s_capture_entry_pc = entry_pc;
}

void boot_state_trigger_capture(CPUState* cpu) {
    if (s_capture_path.empty()) return;
    std::string path;
    path.swap(s_capture_path);  // one shot: disarmed whatever happens
    uint8_t* data = nullptr;
    size_t len = 0;
    if (!boot_state_save_buffer(cpu, s_capture_checksum, s_capture_entry_pc, &data, &len)) {
        std::fprintf(stderr, "boot_state: capture to %s failed: no snapshot\n", value_shown(path).c_str());
        return;
    }
    // errno is read at once, before std::free or another call can change it.
    if (!platform_write_file_atomic(path.c_str(), data, len)) platform_say_not_written("boot state", path.c_str(), errno);
    std::free(data);
}
