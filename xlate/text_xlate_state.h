// State shared by the translation sources: the tables (written by the loader),
// the inventory and counters of the dispatch hook. Everything here is guarded
// by g_mtx except the atomics, which the hooks read without the lock to decide
// whether to take it. The names live in Vandrel so that they cannot meet
// another module's globals at link time.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Vandrel {

// How a text ends.
enum Term : uint32_t { TERM_NONE = 0, TERM_NUL = 1, TERM_FFFF = 2 };

struct XlateEntry {
    std::string text;  // UTF-8
    Term term = TERM_NUL;
};

struct MsgInplace {
    uint32_t addr = 0;
    std::vector<uint8_t> src;
    std::string text;
    Term term = TERM_NUL;
    bool patched = false;
};

struct GlyphLabel {
    uint32_t addr = 0;
    uint32_t width = 0;
    std::vector<uint8_t> src;
    std::string text;
    bool patched = false;
};

struct VramPatch {
    int32_t x = 0, y = 0, w = 0, h = 0;
    std::vector<uint16_t> src;  // w * h halfwords, rows top to bottom
    std::vector<uint16_t> dst;
    uint64_t applied = 0;
};

// What a patch's rectangle may show after a load, in any language: the
// picture it replaces and the pictures of the languages other than the one
// applied now. Kept for every language (translation off too), so that a
// saved run's picture gives way to the current one.
struct VramPictures {
    int32_t x = 0, y = 0, w = 0, h = 0;
    std::vector<uint16_t> src;
    std::vector<std::vector<uint16_t>> others;
};

// A text patched where it lies (label or in-place message), as the tables'
// other languages write it: the bytes it replaces and those forms. Kept for
// every language, so that RAM a load brings with another language's form
// gets its source back, which the current language then patches again.
struct RamForms {
    uint32_t addr = 0;
    std::vector<uint8_t> src;
    std::vector<std::vector<uint8_t>> others;
};

struct MsgSep {
    uint32_t addr = 0;
    bool done = false;
};

inline constexpr size_t k_capture_sample = 96;

struct CapturedRecord {
    uint8_t sample[k_capture_sample] = {};
    uint8_t sample_len = 0;
    uint16_t len = 0;
    uint32_t addr = 0;   // last sighting
    uint32_t pc = 0;     // dispatch target at the last sighting
    uint32_t ra = 0;
    uint32_t frame = 0;  // first sighting
    uint64_t count = 0;
    uint32_t term = TERM_NUL;
    bool xl = false;     // the table holds a translation
};

inline constexpr size_t k_xlate_inventory_max = 60000;
inline constexpr uint32_t k_xlate_scratch_slots = 32;
inline constexpr uint32_t k_xlate_scratch_span = 516;  // bytes a scratch text may cover

extern std::mutex g_mtx;
extern std::string g_dir;
extern std::string g_lang;
extern std::atomic<bool> g_capture_on;
extern std::atomic<bool> g_apply_armed;
extern std::unordered_map<uint64_t, XlateEntry> g_table;
extern std::vector<MsgInplace> g_msg_inplace;
extern std::atomic<int> g_msg_inplace_pending;
extern std::vector<GlyphLabel> g_glyph_labels;
extern std::atomic<int> g_glyph_pending;
extern std::vector<VramPatch> g_vram_patches;
extern std::atomic<int> g_vram_patch_n;
extern std::vector<VramPictures> g_vram_pictures;
extern std::vector<RamForms> g_ram_forms;
extern std::vector<uint32_t> g_sep_places;  // every [[msg_sep]] address, whatever the language
extern std::vector<MsgSep> g_msg_seps;
extern std::atomic<int> g_msg_sep_pending;

extern std::unordered_map<uint64_t, CapturedRecord> g_inv;
extern std::atomic<uint64_t> g_calls;
extern std::atomic<uint64_t> g_hits;
extern uint32_t g_scratch_ring[k_xlate_scratch_slots];
extern std::atomic<uint32_t> g_scratch_pos;

// Rebuilds every table from g_dir for g_lang; the caller holds g_mtx.
void load_tables_locked();
// Repaints the patches inside the rectangle (all when forced) whose picture
// VRAM still holds; the caller holds g_mtx. Returns the number written.
int vram_patches_apply_locked(int x, int y, int w, int h, bool force);
// Where VRAM shows another language's picture of a patch, puts the picture it
// replaced back; the caller holds g_mtx. Returns the number put back.
int vram_pictures_put_back_locked();
// The same for the texts patched in RAM; returns the number put back.
int ram_forms_put_back_locked(uint8_t* ram);
// The bytes an in-place message's text puts over its src_len source bytes
// (before its terminator); empty when nothing of it fits.
std::vector<uint8_t> inplace_form(const std::string& text, size_t src_len, Term term);

// Hexadecimal text to bytes (pairs, high nibble first; a final odd digit is
// ignored; any other character gives nothing) and to little-endian halfwords.
std::vector<uint8_t> hex_to_bytes(std::string_view text);
std::vector<uint16_t> hex_to_halfwords(std::string_view text);

}  // namespace Vandrel
