// Twelve save-state slots (0..11, shown as 1..12): one snapshot file and one
// thumbnail per slot, in a folder per BIOS, named by the game's entry PC and
// the disc. Requests from the host frame, the menu and the debug server are
// only queued; savestate_poll carries them out at an interrupt check.
#pragma once
#include <cstddef>
#include <cstdint>

#include "state/boot_state.h"
#include "state/savestate_queue.h"

enum : int {
    SAVESTATE_SLOTS = 12,
    SAVESTATE_THUMB_W = 128,
    SAVESTATE_THUMB_H = 96,
};
constexpr uint32_t SAVESTATE_THUMB_MAGIC = 0x48545350u;  // "PSTH"
constexpr size_t SAVESTATE_THUMB_BYTES = 12u + 4u * 128u * 96u;
// Every slot file ends in a check record that the snapshot reader skips:
// magic "PSTC", the length of the snapshot before it, its CRC-32.
constexpr uint32_t SAVESTATE_CHECK_MAGIC = 0x43545350u;
constexpr size_t SAVESTATE_CHECK_BYTES = 12u;
constexpr size_t SAVESTATE_READ_MAX = 8u * 1024u * 1024u;
constexpr size_t SAVESTATE_FILE_MAX = size_t{BOOT_STATE_MAX_BYTES} + SAVESTATE_CHECK_BYTES;

const char* savestate_dir();
const char* savestate_root_dir();
const char* savestate_bios_token();
uint32_t savestate_openbios_wordsum();
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc);

int savestate_slot_path(int slot, char* out, size_t size);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, int64_t* out);
// The whole .pst (check record included) in a new malloc'd buffer.
int savestate_read_slot(int slot, uint8_t** out, size_t* out_size);
// Writes a snapshot as the slot's .pst (atomically, with its check record).
// On failure `error`, when given, holds the path and the reason.
int savestate_write_slot(int slot, const uint8_t* data, size_t len, char* error = nullptr, size_t error_size = 0);
// Reads the slot and checks its file, check record and header; the reasons go
// to reason (comma separated).
int savestate_slot_compatible(int slot, char* reason, size_t reason_size);
// Validates slot-file bytes: check record, then snapshot header. On success
// *snapshot_len is the length of the snapshot in front of the check record.
int savestate_check_file_bytes(const uint8_t* data, size_t len, size_t* snapshot_len, char* reason,
                               size_t reason_size);

int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);

int savestate_request_save(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t* data, size_t len);

int savestate_take_load_completed();
int savestate_take_load_failed();
int savestate_take_save_failed();
uint32_t savestate_last_save_pc();
// The number of the request queued last (1, 2, ...), which the status names
// once its outcome is known.
uint32_t savestate_last_request();
// "generation", "pending", "last_ok", "last_op", "last_slot", "last_request"
// (the request whose outcome the last_ members tell; a save replaced by a
// later one before it ran is told under the later number) and, when it
// failed, "last_error" (the file and the reason) members, no braces.
size_t savestate_status_json(char* out, size_t size);
