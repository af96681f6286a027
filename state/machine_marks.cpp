/*
 * Saves and restores two facts about the host: whether the game has started, and which mods'
 * writes are in RAM. Saving takes two steps, as the size call fetches the ids and the write call
 * stores them. Loading also takes two: read only parks the values, and machine_marks_after_load
 * passes them on once the load is over.
 */
#include "state/machine_marks.h"

#include <cstring>

#include "core/le_bytes.h"
#include "exec/fntrace.h"
#include "state/boot_state.h"
#include "state/boot_state_sections.h"

namespace {

size_t no_mods(char*, size_t) { return 0; }
void mods_dropped(const char*, size_t) {}

MachineMarksPort s_marks_port{no_mods, mods_dropped};

// The ids now, read once per size-and-write pair: the section's size must
// hold what its write then puts there.
char s_marks_ids[MACHINE_MARKS_MODS_MAX];
size_t s_marks_ids_len = 0;

// What the last snapshot read brought; taken only once its load succeeded,
// since a later section may still refuse the whole file.
uint32_t s_loaded_flags = 0;
char s_loaded_ids[MACHINE_MARKS_MODS_MAX];
size_t s_loaded_ids_len = 0;

}  // namespace

// Nulls are replaced here, so the calls through the port need no test.
void machine_marks_set_port(const MachineMarksPort& port) {
    s_marks_port.mods_carried = port.mods_carried ? port.mods_carried : no_mods;
    s_marks_port.mods_restored = port.mods_restored ? port.mods_restored : mods_dropped;
}

uint32_t machine_marks_size() {
    s_marks_ids_len = s_marks_port.mods_carried(s_marks_ids, sizeof s_marks_ids);
    // A length beyond the buffer cannot be real content, so it counts as no ids.
    if (s_marks_ids_len > sizeof s_marks_ids) s_marks_ids_len = 0;
    return MACHINE_MARKS_HEADER_BYTES + static_cast<uint32_t>(s_marks_ids_len);
}

// Must follow machine_marks_size: ids "a,b" give 8 + 3 = 11 bytes, and out has to hold them.
int machine_marks_write(const BootStateIo&, uint8_t* out) {
    le_put_u32(out, fntrace_is_game_started() ? MACHINE_MARKS_GAME_STARTED : 0u);
    le_put_u32(out + 4, static_cast<uint32_t>(s_marks_ids_len));
    if (s_marks_ids_len) std::memcpy(out + MACHINE_MARKS_HEADER_BYTES, s_marks_ids, s_marks_ids_len);
    return 1;
}

int machine_marks_check(const uint8_t* in, uint32_t n) {
    // The minimum comes first, or the subtraction below would wrap round.
    if (!in || n < MACHINE_MARKS_HEADER_BYTES) return 0;
    const uint32_t flags = le_get_u32(in), len = le_get_u32(in + 4);
    if ((flags & ~MACHINE_MARKS_GAME_STARTED) != 0 || len != n - MACHINE_MARKS_HEADER_BYTES ||
        len > MACHINE_MARKS_MODS_MAX)
        return 0;
    const char* ids = reinterpret_cast<const char*>(in + MACHINE_MARKS_HEADER_BYTES);
    // The cast keeps bytes from 0x80 up, as in UTF-8, from turning negative and being refused as
    // control characters.
    for (uint32_t i = 0; i < len; ++i)
        if (static_cast<unsigned char>(ids[i]) < 0x20 || ids[i] == 0x7F) return 0;
    return 1;
}

int machine_marks_read(const BootStateIo&, const uint8_t* in, uint32_t n) {
    if (!machine_marks_check(in, n)) return 0;
    const uint32_t flags = le_get_u32(in), len = le_get_u32(in + 4);
    const char* ids = reinterpret_cast<const char*>(in + MACHINE_MARKS_HEADER_BYTES);
    s_loaded_flags = flags;
    // The check has limited len to the buffer's size.
    std::memcpy(s_loaded_ids, ids, len);
    s_loaded_ids_len = len;
    return 1;
}

int machine_marks_game_started(const uint8_t* in, uint32_t n) {
    if (!machine_marks_check(in, n)) return -1;
    return (le_get_u32(in) & MACHINE_MARKS_GAME_STARTED) != 0;
}

void machine_marks_after_load() {
    // Asked first because the parked values may be left over from an earlier load.
    if (!boot_state_last_load_had(BS_MACHINE_MARKS)) {
        fntrace_game_start_after_restore();
        s_marks_port.mods_restored("", 0);
        return;
    }
    fntrace_game_start_restored((s_loaded_flags & MACHINE_MARKS_GAME_STARTED) != 0);
    s_marks_port.mods_restored(s_loaded_ids, s_loaded_ids_len);
}
