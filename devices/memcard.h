// Memory-card images: two raw 131,072-byte files held whole in memory (1,024
// sectors of 128 bytes), read and written a sector at a time by the card
// protocol and written back to their files.
#pragma once
#include <cstdint>

enum : uint32_t {
    MEMCARD_IMAGE_BYTES = 131072,
    MEMCARD_SECTOR_BYTES = 128,
    MEMCARD_SECTORS = 1024,
    MEMCARD_PATH_MAX = 512,
    MEMCARD_DIR_BLOCKS = 15,
};

struct MemcardSlot {
    uint8_t image[MEMCARD_IMAGE_BYTES];
    char path[MEMCARD_PATH_MAX];
    uint32_t present;
    uint32_t dirty;
};

struct MemcardSlotSpec {
    const char* path;  // may be null or empty: the directory's card file
    uint32_t enabled;
};

struct MemcardFileSummary {
    uint32_t exists;
    uint32_t formatted;
    uint32_t used_blocks;
    uint32_t total_blocks;  // always 15
    uint8_t block_used[MEMCARD_DIR_BLOCKS];
    uint8_t reserved;
    int64_t mtime;
    uint64_t bytes_read;
};
static_assert(sizeof(MemcardFileSummary) == 48);

// Binds both slots; a missing file becomes a freshly formatted card. A file of
// the wrong size or one that cannot be read leaves the card out and is reported.
void memcard_init_slots(const char* directory, const MemcardSlotSpec* specs);
void memcard_init(const char* directory);
void memcard_format(uint8_t* image);
int memcard_format_file(const char* path);
int memcard_is_present(int slot);
// 0, or -1 (nothing copied) for a bad slot, an absent card or a sector above 1,023.
int memcard_read_sector(int slot, uint32_t sector, uint8_t* out);
int memcard_write_sector(int slot, uint32_t sector, const uint8_t* data);
// Writes a dirty image to its file; a failure keeps it dirty for the next try.
void memcard_flush(int slot);
void memcard_flush_all();
// The flush of the process's end: a card still unwritten after it is reported
// as lost, with its path.
void memcard_flush_at_exit();
int memcard_debug_info(int slot, const char** path, uint8_t* first2, uint32_t* present, uint32_t* dirty);
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* dest);
int memcard_summary_path(const char* path, MemcardFileSummary* out);
int memcard_export_raw(int slot, uint8_t* dest);
// -1 also when the image could not be written to its file (it stays dirty).
int memcard_import_raw(int slot, const uint8_t* src);
int memcard_rebind_dir(const char* directory);
int memcard_rebind_paths(const char* path1, const char* path2);
int memcard_reload_bound();
