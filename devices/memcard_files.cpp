// Binding of the two card slots to their image files, sector access, and
// writing changed images back. Files are replaced whole through a temporary
// file, so a failed write never leaves a half-written card behind; a file that
// is not a card image of the right size is reported and left alone.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/memcard.h"
#include "platform/file_atomic.h"
#include "platform/page_map.h"
#include "platform/text_file.h"
#include "platform/value_text.h"

// Keeps both cards in static memory and moves them to and from their image files. Binding gives a
// slot its path, then loads the file, or formats and creates one when none exists. Sector access
// works on memory alone; a write marks the slot dirty, and a later flush sends the whole image
// through write_back, which clears the mark only on success. Slot arguments count from 0, while
// file names and messages count cards from 1.
static MemcardSlot s_cards[2];

static bool valid_slot(int slot) { return slot == 0 || slot == 1; }

static bool set_path(MemcardSlot& c, const char* path) {
    size_t n = std::strlen(path);
    // The length leaves out the terminator, so 511 characters is the longest path that fits; the
    // copy below takes n + 1 bytes to include it.
    if (n >= sizeof c.path) {
        std::fprintf(stderr, "vandrel: memory card path too long (%zu characters, at most %zu): %s\n", n,
                     sizeof c.path - 1, value_shown(path).c_str());
        // An empty path means unbound: flush, import and reload all pass such a slot by.
        c.path[0] = '\0';
        return false;
    }
    std::memcpy(c.path, path, n + 1);
    return true;
}

static bool dir_card_path(char* out, size_t size, const char* dir, int card) {
    int n = std::snprintf(out, size, "%s/card%d.mcd", dir, card);
    // snprintf returns the length it wanted, without the terminator, so a result equal to size is
    // already cut short. "saves/card1.mcd" is 15 characters and needs 16 bytes.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        std::fprintf(stderr, "vandrel: memory card directory path too long: %s\n", value_shown(dir).c_str());
        return false;
    }
    return true;
}

// Creates the directory level by level; existing levels are fine.
static void make_dirs(const char* directory) {
    char path[MEMCARD_PATH_MAX];
    std::snprintf(path, sizeof path, "%s", directory);
    size_t n = std::strlen(path);
    while (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\')) path[--n] = '\0';
    // Starting at 1 keeps a leading slash from being cut to an empty path. "/a/b" makes "/a" here
    // and "/a/b" after the loop.
    for (size_t i = 1; i < n; ++i) {
        if (path[i] != '/' && path[i] != '\\') continue;
        // In "C:/cards" the separator at index 2 would leave just "C:", which is no directory to
        // create.
        if (i == 2 && path[1] == ':') continue;  // drive prefix
        char keep = path[i];
        path[i] = '\0';
        ::mkdir(path, 0777);
        path[i] = keep;
    }
    ::mkdir(path, 0777);
}

// Whether the last write of each card failed: a failing card is reported when
// it starts failing and when it recovers, not at every sector the game writes.
static bool s_write_failing[2];

static bool write_image(const MemcardSlot& c) {
    return platform_write_file_atomic(c.path, c.image, MEMCARD_IMAGE_BYTES) != 0;
}

// Writes a dirty card back and reports a change between failing and working.
static void write_back(int slot) {
    MemcardSlot& c = s_cards[slot];
    if (write_image(c)) {
        // Cleared only once the file is written, so after a failure the next flush tries the whole
        // image again.
        c.dirty = 0;
        if (s_write_failing[slot])
            std::fprintf(stderr, "vandrel: memory card %d: written to %s again\n", slot + 1, value_shown(c.path).c_str());
        s_write_failing[slot] = false;
        return;
    }
    if (!s_write_failing[slot])
        std::fprintf(stderr,
                     "vandrel: memory card %d: cannot write %s: %s; the changes stay in memory and are written "
                     "with the next save\n",
                     slot + 1, value_shown(c.path).c_str(), std::strerror(errno));
    s_write_failing[slot] = true;
}

// The difference matters to bind_file: only IMAGE_MISSING lets it create a new card, while the two
// refusals must never lead to a write over the user's file.
enum ImageRead { IMAGE_OK, IMAGE_MISSING, IMAGE_UNREADABLE, IMAGE_WRONG_SIZE };

// Reads a whole image file; anything but a regular file of exactly 131,072
// bytes is refused and left as it is. The read never waits: a FIFO in the
// card's place would otherwise hold the start-up until someone wrote to it.
static ImageRead read_image(MemcardSlot& c, int card) {
    std::string bytes, why;
    const PlatformReadResult r = platform_read_file(c.path, MEMCARD_IMAGE_BYTES, bytes, why);
    if (r == PlatformReadResult::Missing) return IMAGE_MISSING;
    uint64_t size = bytes.size();
    // A successful read already settles the kind; only a failed one asks the platform, to explain
    // the failure.
    const PlatformPathKind kind = r == PlatformReadResult::Read ? PlatformPathKind::Regular
                                                                 : platform_path_kind(c.path, &size);
    if (kind != PlatformPathKind::Regular && kind != PlatformPathKind::Unknown) {
        std::fprintf(stderr, "vandrel: memory card %d: %s is %s, not a regular file; card left out, file untouched\n",
                     card, value_shown(c.path).c_str(), platform_path_kind_name(kind));
        return IMAGE_UNREADABLE;
    }
    // A regular file over the limit, say 131,200 bytes, is let through to the size message below,
    // which says more than the read error. An Unknown kind stops here with the read's own reason.
    if (r == PlatformReadResult::Failed && !(kind == PlatformPathKind::Regular && size > MEMCARD_IMAGE_BYTES)) {
        std::fprintf(stderr, "vandrel: memory card %d: cannot read %s: %s; card left out\n", card, value_shown(c.path).c_str(), why.c_str());
        return IMAGE_UNREADABLE;
    }
    if (size == 0) {
        std::fprintf(stderr, "vandrel: memory card %d: %s is empty, not %u bytes; card left out, file untouched\n",
                     card, value_shown(c.path).c_str(), MEMCARD_IMAGE_BYTES);
        return IMAGE_WRONG_SIZE;
    }
    if (size != MEMCARD_IMAGE_BYTES) {
        std::fprintf(stderr, "vandrel: memory card %d: %s is %llu bytes, not %u; card left out, file untouched\n",
                     card, value_shown(c.path).c_str(), static_cast<unsigned long long>(size), MEMCARD_IMAGE_BYTES);
        return IMAGE_WRONG_SIZE;
    }
    std::memcpy(c.image, bytes.data(), MEMCARD_IMAGE_BYTES);
    return IMAGE_OK;
}

// Loads an existing image, or creates a formatted one when there is no file.
// A card whose file cannot be written is said at once, before the game saves
// anything to it.
static void bind_file(MemcardSlot& c, int card) {
    ImageRead r = read_image(c, card);
    if (r == IMAGE_OK) {
        c.present = 1;
        if (!platform_output_writable(c.path))
            std::fprintf(stderr,
                         "vandrel: memory card %d: %s cannot be written (%s); the game can load from it, but what "
                         "it saves there is lost when the program ends\n",
                         card, value_shown(c.path).c_str(), std::strerror(errno));
    }
    // A refused file also returns here, with present still 0 from the clearing in
    // memcard_init_slots.
    if (r != IMAGE_MISSING) return;
    memcard_format(c.image);
    // The new card counts as present only if its file was created. Memory and file then match, so
    // it starts clean.
    c.present = write_image(c) ? 1 : 0;
    if (c.present)
        std::printf("vandrel: memory card %d: created %s\n", card, value_shown(c.path).c_str());
    else
        std::fprintf(stderr, "vandrel: memory card %d: cannot create %s: %s; the card is left out (the game sees an "
                     "empty port)\n", card, value_shown(c.path).c_str(), std::strerror(errno));
}

void memcard_init_slots(const char* directory, const MemcardSlotSpec* specs) {
    // Drops images, paths and dirty marks alike; changes still wanted from an earlier binding must
    // be flushed before this call. A slot skipped below stays absent and unbound.
    platform_pages_zero(s_cards, sizeof s_cards);
    s_write_failing[0] = s_write_failing[1] = false;
    bool have_dir = directory && *directory;
    if (have_dir) make_dirs(directory);
    for (int card = 1; card <= 2; ++card) {
        MemcardSlot& c = s_cards[card - 1];
        const MemcardSlotSpec* spec = specs ? &specs[card - 1] : nullptr;
        if (spec && !spec->enabled) continue;
        if (spec && spec->path && *spec->path) {
            if (!set_path(c, spec->path)) continue;
        } else if (directory) {
            if (!dir_card_path(c.path, sizeof c.path, directory, card)) {
                // snprintf has left a truncated path here, which must not pass for a binding.
                c.path[0] = '\0';
                continue;
            }
        } else {
            continue;
        }
        bind_file(c, card);
    }
}

void memcard_init(const char* directory) {
    MemcardSlotSpec specs[2] = {{nullptr, 1}, {nullptr, 1}};
    memcard_init_slots(directory, specs);
}

int memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    // Static to keep 128 KiB off the stack, and separate from the slots: a card bound to this same
    // path keeps its old image until it is reloaded.
    static uint8_t s_image[MEMCARD_IMAGE_BYTES];
    memcard_format(s_image);
    return platform_write_file_atomic(path, s_image, sizeof s_image) ? 0 : -1;
}

int memcard_is_present(int slot) { return valid_slot(slot) ? static_cast<int>(s_cards[slot].present) : 0; }

int memcard_read_sector(int slot, uint32_t sector, uint8_t* out) {
    // The last sector, 1,023, starts at 130,944 and ends exactly at the image's 131,072 bytes.
    if (!valid_slot(slot) || !s_cards[slot].present || sector >= MEMCARD_SECTORS || !out) return -1;
    std::memcpy(out, s_cards[slot].image + sector * MEMCARD_SECTOR_BYTES, MEMCARD_SECTOR_BYTES);
    return 0;
}

int memcard_write_sector(int slot, uint32_t sector, const uint8_t* data) {
    if (!valid_slot(slot) || !s_cards[slot].present || sector >= MEMCARD_SECTORS || !data) return -1;
    std::memcpy(s_cards[slot].image + sector * MEMCARD_SECTOR_BYTES, data, MEMCARD_SECTOR_BYTES);
    s_cards[slot].dirty = 1;
    return 0;
}

void memcard_flush(int slot) {
    if (!valid_slot(slot)) return;
    MemcardSlot& c = s_cards[slot];
    if (!c.dirty || !c.path[0]) return;
    write_back(slot);
}

void memcard_flush_all() {
    memcard_flush(0);
    memcard_flush(1);
}

void memcard_flush_at_exit() {
    memcard_flush_all();
    for (int slot = 0; slot < 2; ++slot)
        if (s_cards[slot].dirty && s_cards[slot].path[0])
            std::fprintf(stderr, "vandrel: memory card %d: the changes could not be written to %s and are lost\n",
                         slot + 1, value_shown(s_cards[slot].path).c_str());
}

int memcard_debug_info(int slot, const char** path, uint8_t* first2, uint32_t* present, uint32_t* dirty) {
    if (!valid_slot(slot)) return -1;
    const MemcardSlot& c = s_cards[slot];
    // Points into the slot itself, so the text changes when the slot is bound again.
    if (path) *path = c.path;
    if (first2) {
        first2[0] = c.image[0];
        first2[1] = c.image[1];
    }
    if (present) *present = c.present;
    if (dirty) *dirty = c.dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* dest) {
    if (!valid_slot(slot) || !s_cards[slot].present || !dest || length == 0 || offset >= MEMCARD_IMAGE_BYTES) return 0;
    // Comparing with the remaining bytes avoids the overflow that offset + length could have.
    // Offset 131,000 with length 200 gives 72.
    uint32_t n = length < MEMCARD_IMAGE_BYTES - offset ? length : MEMCARD_IMAGE_BYTES - offset;
    std::memcpy(dest, s_cards[slot].image + offset, n);
    return n;
}

int memcard_export_raw(int slot, uint8_t* dest) {
    if (!valid_slot(slot) || !dest || !s_cards[slot].present) return -1;
    std::memcpy(dest, s_cards[slot].image, MEMCARD_IMAGE_BYTES);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t* src) {
    // A path is required but not a present card, so an import can also fill a slot whose file was
    // missing or refused, replacing that file.
    if (!valid_slot(slot) || !src || !s_cards[slot].path[0]) return -1;
    MemcardSlot& c = s_cards[slot];
    std::memcpy(c.image, src, MEMCARD_IMAGE_BYTES);
    c.present = 1;
    c.dirty = 1;
    write_back(slot);
    return c.dirty ? -1 : 0;
}

int memcard_rebind_dir(const char* directory) {
    if (!directory || !*directory) return -1;
    make_dirs(directory);
    for (int slot = 0; slot < 2; ++slot) {
        MemcardSlot& c = s_cards[slot];
        if (!c.present) continue;  // an image that was refused is not copied anywhere
        char path[MEMCARD_PATH_MAX];
        if (!dir_card_path(path, sizeof path, directory, slot + 1)) continue;
        std::memcpy(c.path, path, sizeof path);
        // Set even for an unchanged card, because the file in the new directory has yet to receive
        // this image. If the write fails, the mark makes the next flush retry there.
        c.dirty = 1;
        write_back(slot);
    }
    return 0;
}

// Changes paths only; null or empty keeps the old one. Images and dirty marks stay, so until
// memcard_reload_bound runs, a flush would write the old image to the new path.
int memcard_rebind_paths(const char* path1, const char* path2) {
    const char* paths[2] = {path1, path2};
    for (int slot = 0; slot < 2; ++slot)
        if (paths[slot] && *paths[slot]) set_path(s_cards[slot], paths[slot]);
    return 0;
}

int memcard_reload_bound() {
    for (int slot = 0; slot < 2; ++slot) {
        MemcardSlot& c = s_cards[slot];
        // Unsaved changes are discarded. Unlike bind_file, a missing file is not created here; the
        // slot just stays absent.
        c.present = c.dirty = 0;
        if (c.path[0] && read_image(c, slot + 1) == IMAGE_OK) c.present = 1;
    }
    return 0;
}
