// Slot files: naming, reading and writing snapshots with their check record,
// and the thumbnails. Every file is replaced atomically, so a failed write
// leaves the slot as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/le_bytes.h"
#include "disc/crc32.h"
#include "gpu/gpu_display.h"
#include "platform/value_text.h"
#include "platform/file_atomic.h"
#include "platform/user_file.h"
#include "state/boot_state.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"

// Turns slot numbers into files under the configured folder and moves snapshots and thumbnails in
// and out of them. This shared configuration starts zeroed, and savestate_slot_file refuses every
// slot until savestate_configure has filled it. A write appends the check record to the snapshot;
// a load reads the whole file into memory, verifies header and record, and only then passes the
// snapshot part on. Thumbnails are separate files that are matched to their state by modification
// time, so the state has to be written before its picture.
SavestateConfig g_savestate_cfg{};

// Builds names such as "state_80010000_disc1_slot03.pst" for entry PC 0x80010000, disc 1 and slot
// 3. Returns 0 for a slot outside 0..11, before configuration, or when the path does not fit, so a
// cut path is never used.
int savestate_slot_file(int slot, const char* ext, char* out, size_t size) {
    if (!g_savestate_cfg.configured || !out || size == 0 || slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
    const char* dir = g_savestate_cfg.dir;
    // An empty dir adds no slash; otherwise the path would point at the root of the file system.
    int n = std::snprintf(out, size, "%s%sstate_%08X%s_slot%02d.%s", dir, *dir ? "/" : "", g_savestate_cfg.entry_pc,
                          g_savestate_cfg.disc_token, slot, ext);
    return n > 0 && static_cast<size_t>(n) < size;
}

int savestate_slot_path(int slot, char* out, size_t size) { return savestate_slot_file(slot, "pst", out, size); }

// Size of a regular file; -1 when it is missing or not a regular file.
static int64_t regular_file_size(const char* path, int64_t* mtime = nullptr) {
    struct stat st{};
    // stat follows links, so a link to a regular file counts as one.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (mtime) *mtime = static_cast<int64_t>(st.st_mtime);
    return static_cast<int64_t>(st.st_size);
}

// An empty file counts as no save, in agreement with read_whole, which refuses it.
int savestate_slot_exists(int slot) {
    char path[600];
    return savestate_slot_path(slot, path, sizeof path) && regular_file_size(path) > 0;
}

int savestate_slot_mtime(int slot, int64_t* out) {
    if (!out) return 0;
    *out = 0;
    char path[600];
    int64_t t = 0;
    // At most 0 covers both the -1 of a missing file and an empty one; out stays 0 then.
    if (!savestate_slot_path(slot, path, sizeof path) || regular_file_size(path, &t) <= 0) return 0;
    *out = t;
    return 1;
}

// Reads a whole regular file of 1..max bytes into a new buffer; *why says
// why not ("missing", "a FIFO (named pipe), not a regular file", "empty file").
static int read_whole(const char* path, size_t max, uint8_t** out, size_t* out_size, std::string* why) {
    uint64_t size = 0;
    FILE* f = platform_open_user_file(path, max, why, &size);
    if (!f) return 0;
    if (size == 0) {
        std::fclose(f);
        return *why = "empty file", 0;
    }
    // On success the buffer passes to the caller, who must free it. On every failure it is
    // released here and out is left untouched.
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    size_t got = buf ? std::fread(buf, 1, static_cast<size_t>(size), f) : 0;
    std::fclose(f);
    if (!buf || got != static_cast<size_t>(size)) {
        std::free(buf);
        return *why = "short read", 0;
    }
    *out = buf;
    *out_size = got;
    return 1;
}

// Hands out the raw bytes unchecked; savestate_check_file_bytes is what validates them. Both
// outputs are cleared first, so a failure leaves null and 0.
int savestate_read_slot(int slot, uint8_t** out, size_t* out_size) {
    if (!out || !out_size) return 0;
    *out = nullptr;
    *out_size = 0;
    char path[600];
    std::string why;
    return savestate_slot_path(slot, path, sizeof path) && read_whole(path, SAVESTATE_READ_MAX, out, out_size, &why);
}

// Adds to what reason already holds, so it must be terminated on entry; the public functions clear
// it first for that purpose. A null or zero-sized reason is ignored.
static void append_reason(char* reason, size_t size, const char* text) {
    if (!reason || size == 0) return;
    size_t used = std::strlen(reason);
    if (used && used + 2 < size) reason[used++] = ',', reason[used] = 0;
    std::snprintf(reason + used, size - used, "%s", text);
}

int savestate_check_file_bytes(const uint8_t* data, size_t len, size_t* snapshot_len, char* reason,
                               size_t reason_size) {
    if (reason && reason_size) reason[0] = 0;
    // This minimum also keeps the subtractions below from wrapping on a short file.
    if (!data || len < size_t{BOOT_STATE_HEADER_BYTES} + SAVESTATE_CHECK_BYTES) {
        append_reason(reason, reason_size, "truncated");
        return 0;
    }
    const uint8_t* tail = data + len - SAVESTATE_CHECK_BYTES;
    const size_t body = len - SAVESTATE_CHECK_BYTES;
    // The header first: a file of another BIOS or game says so by name.
    if (!boot_state_check_buffer(data, body, g_savestate_cfg.bios_checksum, g_savestate_cfg.entry_pc, reason,
                                 reason_size))
        return 0;
    // The stored length must equal the bytes in front of the record. A file cut short has other
    // bytes where the magic belongs, and one whose record was written for another length fails the
    // second test.
    if (le_get_u32(tail) != SAVESTATE_CHECK_MAGIC || le_get_u32(tail + 4) != body) {
        append_reason(reason, reason_size, "no check record (truncated or not a slot file)");
        return 0;
    }
    // Done last, as it runs over the whole snapshot; the cheaper tests give a more telling reason
    // first.
    if (le_get_u32(tail + 8) != crc32_compute(data, body)) {
        append_reason(reason, reason_size, "checksum mismatch (damaged file)");
        return 0;
    }
    if (snapshot_len) *snapshot_len = body;
    return 1;
}

// Reads and checksums the whole file on each call, so it costs far more than
// savestate_slot_exists. Nothing is loaded into the machine.
int savestate_slot_compatible(int slot, char* reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = 0;
    if (!g_savestate_cfg.configured) return append_reason(reason, reason_size, "not_configured"), 0;
    char path[600];
    uint8_t* data = nullptr;
    size_t len = 0;
    // Stands as the reason when no path can be built, since read_whole is not reached then.
    std::string why = "missing";
    if (!savestate_slot_path(slot, path, sizeof path) ||
        !read_whole(path, SAVESTATE_FILE_MAX, &data, &len, &why)) {
        append_reason(reason, reason_size, why.c_str());
        return 0;
    }
    int ok = savestate_check_file_bytes(data, len, nullptr, reason, reason_size);
    std::free(data);
    return ok;
}

// Builds snapshot and check record in one buffer and writes them in a single atomic replacement,
// so a slot never holds one without the other. The caller keeps ownership of data.
int savestate_write_slot(int slot, const uint8_t* data, size_t len, char* error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    if (!data || len == 0) return 0;
    char path[600];
    // Uses path, so it may be called only once savestate_slot_path has succeeded; the branch below
    // writes its own text for that reason.
    const auto say = [&](const char* why) {
        if (error && error_size) std::snprintf(error, error_size, "%s: %s", path, why);
    };
    if (!savestate_slot_path(slot, path, sizeof path)) {
        if (error && error_size) std::snprintf(error, error_size, "no file for slot %d (save states not set up)", slot);
        std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n",
                     slot, value_shown(g_savestate_cfg.dir).c_str(), g_savestate_cfg.configured);
        return 0;
    }
    // With this limit the finished file is at most SAVESTATE_FILE_MAX, the most that
    // savestate_load_slot_file will read.
    if (len > BOOT_STATE_MAX_BYTES) {
        std::fprintf(stderr, "savestate: write_slot fwrite('%s') %zu/%zu failed: %s\n", value_shown(path).c_str(), size_t{0}, len,
                     "snapshot too large");
        say("snapshot too large");
        return 0;
    }
    savestate_make_dirs(g_savestate_cfg.dir);
    uint8_t* file = static_cast<uint8_t*>(std::malloc(len + SAVESTATE_CHECK_BYTES));
    if (!file) {
        std::fprintf(stderr, "savestate: write_slot fopen('%s') failed: %s\n", value_shown(path).c_str(), std::strerror(ENOMEM));
        say(std::strerror(ENOMEM));
        return 0;
    }
    std::memcpy(file, data, len);
    // The record layout that savestate_check_file_bytes expects: magic, snapshot length, then the
    // CRC-32 of the snapshot alone, each a little-endian word.
    le_put_u32(file + len, SAVESTATE_CHECK_MAGIC);
    le_put_u32(file + len + 4, static_cast<uint32_t>(len));
    le_put_u32(file + len + 8, crc32_compute(data, len));
    // Cleared so that an old value isn't reported as the cause, and copied right after the write
    // because free and the printing may change it. If it is still 0, a general text is used.
    errno = 0;
    int ok = platform_write_file_atomic(path, file, len + SAVESTATE_CHECK_BYTES);
    int err = errno;
    std::free(file);
    if (!ok) {
        std::fprintf(stderr, "savestate: write_slot flush/close('%s') failed: %s\n", value_shown(path).c_str(),
                     err ? std::strerror(err) : "write failed");
        say(err ? std::strerror(err) : "write failed");
    }
    return ok;
}

// Shrinks the current display to 128x96 by taking one source pixel per thumbnail pixel, without
// blending. A size that is not positive falls back to 320x240.
int savestate_capture_thumb(int slot) {
    char path[600];
    if (!savestate_slot_file(slot, "thumb", path, sizeof path)) return 0;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int w = info.width > 0 ? info.width : 320;
    const int h = info.height > 0 ? info.height : 240;
    // Static to keep some 49 KB off the stack, so two captures must not run at the same time.
    static uint8_t s_file[SAVESTATE_THUMB_BYTES];
    le_put_u32(s_file, SAVESTATE_THUMB_MAGIC);
    le_put_u32(s_file + 4, SAVESTATE_THUMB_W);
    le_put_u32(s_file + 8, SAVESTATE_THUMB_H);
    uint8_t* px = s_file + 12;
    for (int r = 0; r < SAVESTATE_THUMB_H; ++r) {
        for (int c = 0; c < SAVESTATE_THUMB_W; ++c, px += 4) {
            // A disabled display gives an opaque black picture. Otherwise column c reads c * w /
            // 128: at width 320, column 1 reads 2 and column 127 reads 317, so the index stays
            // inside the picture. Alpha is forced to opaque.
            uint32_t argb = info.disabled ? 0xFF000000u
                                          : (gpu_display_pixel_argb(&info, (c * w) / SAVESTATE_THUMB_W,
                                                                    (r * h) / SAVESTATE_THUMB_H) |
                                             0xFF000000u);
            le_put_u32(px, argb);
        }
    }
    if (platform_write_file_atomic(path, s_file, sizeof s_file)) return 1;
    // The picture of an earlier save must not stand beside this one.
    const int err = errno;
    // A picture that was never there is as good as removed. The write's errno is saved above
    // because unlink may overwrite it.
    const bool removed = unlink(path) == 0 || errno == ENOENT;
    std::fprintf(stderr, "savestate: slot %d thumbnail not written to %s: %s; %s\n", slot, value_shown(path).c_str(), std::strerror(err),
                 removed ? "the slot is shown without a picture" : "the old picture could not be removed either");
    return 0;
}

// A thumbnail older than its state file belongs to an earlier save (one whose
// own thumbnail could not be written, or a run ended between the two writes).
static bool thumb_older_than_state(int slot, const char* thumb) {
    char state[600];
    struct stat st_state {}, st_thumb {};
    // If either file can't be looked up there is nothing to compare, and opening the thumbnail
    // decides instead.
    if (!savestate_slot_path(slot, state, sizeof state) || stat(state, &st_state) != 0 || stat(thumb, &st_thumb) != 0)
        return false;
    // Nanoseconds count only within the same second. Equal times are not older, so a picture
    // written within one clock tick of its state is still shown.
    if (st_thumb.st_mtim.tv_sec != st_state.st_mtim.tv_sec) return st_thumb.st_mtim.tv_sec < st_state.st_mtim.tv_sec;
    return st_thumb.st_mtim.tv_nsec < st_state.st_mtim.tv_nsec;
}

// Once per file and reason: the menu asks for the pictures every frame it shows.
static void note_thumb_refused(int slot, const char* path, const std::string& why) {
    static std::string s_said[SAVESTATE_SLOTS];
    std::string said = std::string(path) + '\n' + why;
    // Only the last message of each slot is kept, so a new path or reason is printed again. The
    // slot indexes the array and must already have passed savestate_slot_file.
    if (s_said[slot] == said) return;
    s_said[slot] = said;
    std::fprintf(stderr, "savestate: slot %d thumbnail %s not read (%s); the slot is shown without a picture\n", slot,
                 value_shown(path).c_str(), why.c_str());
}

// Pixels are written only after every check has passed, so a caller's buffer is unchanged on
// failure. The size must be exactly 128x96; nothing is scaled.
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H) return 0;
    char path[600];
    if (!savestate_slot_file(slot, "thumb", path, sizeof path)) return 0;
    if (thumb_older_than_state(slot, path)) return 0;
    // Only a picture of exactly its size is read; a slot without one is shown
    // without it, and a file in its place that is no picture is named.
    static uint8_t s_file[SAVESTATE_THUMB_BYTES];
    std::string why;
    uint64_t size = 0;
    FILE* f = platform_open_user_file(path, SAVESTATE_THUMB_BYTES, &why, &size);
    // Reading only at the exact size of 49164 bytes (12 of header, 4 for each of 12288 pixels)
    // means the static buffer is never overrun.
    size_t got = f && size == SAVESTATE_THUMB_BYTES ? std::fread(s_file, 1, sizeof s_file, f) : 0;
    if (f) std::fclose(f);
    // The file is closed by now; f only tells whether it was opened. If it was not, why already
    // holds the reason from the open. The order matters: the header is looked at only once a full
    // read is certain.
    if (f && size == 0) why = "empty";
    else if (f && size != SAVESTATE_THUMB_BYTES)
        why = std::to_string(size) + " bytes, not the " + std::to_string(SAVESTATE_THUMB_BYTES) + " of a thumbnail";
    else if (f && got != sizeof s_file) why = "short read";
    else if (f && (le_get_u32(s_file) != SAVESTATE_THUMB_MAGIC || le_get_u32(s_file + 4) != 128u ||
                   le_get_u32(s_file + 8) != 96u))
        why = "not a thumbnail (its header is wrong)";
    if (!why.empty()) {
        // A slot without a picture is ordinary and stays silent; anything else in its place is
        // reported.
        if (why != "missing") note_thumb_refused(slot, path, why);
        return 0;
    }
    for (int i = 0; i < SAVESTATE_THUMB_W * SAVESTATE_THUMB_H; ++i) pixels[i] = le_get_u32(s_file + 12 + 4 * i);
    return 1;
}

// Loads a slot into the machine. The bytes that were checked are the same ones loaded, from a
// single read, so a file replaced in between can't slip past the check.
int savestate_load_slot_file(int slot, CPUState* cpu, const BootStateLoadGate* gate, char* reason,
                             size_t reason_size) {
    if (reason && reason_size) reason[0] = 0;
    char path[600];
    uint8_t* data = nullptr;
    size_t len = 0, body = 0;
    std::string why = "missing";
    if (!savestate_slot_path(slot, path, sizeof path) ||
        !read_whole(path, SAVESTATE_FILE_MAX, &data, &len, &why)) {
        append_reason(reason, reason_size, why.c_str());
        return 0;
    }
    int ok = savestate_check_file_bytes(data, len, &body, reason, reason_size);
    if (ok) {
        char why[256];
        // Only body bytes are passed, so the check record is not part of what the loader sees. The
        // BIOS checksum and entry PC are handed over again for the loader's own use.
        ok = boot_state_load_buffer_gated(data, body, g_savestate_cfg.bios_checksum, g_savestate_cfg.entry_pc, cpu,
                                          gate, why, sizeof why);
        if (!ok) append_reason(reason, reason_size, why[0] ? why : "snapshot refused");
    }
    // Reached on success and failure alike, since the buffer belongs to this function once
    // read_whole has succeeded.
    std::free(data);
    return ok;
}
