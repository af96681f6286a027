// Data shards: capture, replay and the PDS1 files.
//
// Tracked bytes live in one index space: RAM offsets 0-0x1FFFFF, then the
// scratchpad at 0x200000-0x2003FF. Flags are kept per index and listed per
// 4 KiB page, so clearing and range building touch only the pages a capture
// used. psx_datashard_enter may leave through the interrupt check's non-local
// jump while it credits cycles: the replay path holds no objects with
// destructors.
#include "disc/data_shards.h"

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_inline.h"
#include "disc/crc32.h"
#include "disc/path_utf8.h"
#include "platform/file_atomic.h"
#include "platform/text_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 2 MiB of RAM plus the 1 KiB scratchpad: 0x200000 + 0x400.
constexpr uint32_t k_index_count = 0x200400;
constexpr uint32_t k_scratch_index = 0x200000;
constexpr uint32_t k_page_count = (k_index_count + 4095) >> 12; // 513
constexpr uint32_t k_bucket_count = 64;
// The budget counts flags as they are set, not accesses: a byte read a hundred times counts once,
// a byte read and later written counts twice.
constexpr uint32_t k_touch_budget = 4194304;
constexpr uint32_t k_credit_step = 2048;
constexpr uint32_t k_reg_count = 19; // r1-r15, r24, r25, hi, lo
constexpr uint32_t k_magic = 0x31534450; // "PDS1"
// Eight words (magic, key, two for cycles, four counts), four arguments and 19 registers: 32 + 16
// + 76 = 124 bytes. Adding a field means changing this, ds_persist and the offsets in
// load_shard_file together.
constexpr size_t k_header_bytes = 124;

// A run of tracked bytes; start is an index in the tracked space, not a guest address.
struct ShardRange {
    uint32_t start;
    uint32_t length;
};

// One recorded call. The key, the arguments and the bytes it read decide whether it applies; the
// bytes it wrote, the registers and the cycles are its result. The data vectors hold the bytes of
// their ranges back to back in range order, so the lengths of the ranges must add up to read_len
// and write_len.
struct DataShard {
    DataShard* next = nullptr;
    uint32_t key = 0;
    uint32_t args[4] = {};
    uint32_t read_crc = 0;
    uint32_t read_count = 0, write_count = 0;
    std::vector<ShardRange> read_ranges;
    std::vector<uint8_t> read_data;
    uint32_t read_len = 0;
    std::vector<ShardRange> write_ranges;
    std::vector<uint8_t> write_data;
    uint32_t write_len = 0;
    uint32_t regs[k_reg_count] = {};
    uint64_t cycles = 0;
    uint32_t hits = 0;
};

struct DataShardStats {
    uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned, verify_fail, bytes_replayed,
        cyc_credited;
    uint32_t last_key, last_poison_key, shards, poison_mmio, poison_dma, poison_thread, poison_budget, poison_stale;
};

int s_enabled = 0;
char s_dir_buf[1024];
// Null until ds_init and again after ds_reset; while it is null, shards live in memory only.
const char* s_cache_dir = nullptr;

uint32_t s_arm_key = 0;
// The capture's CPU state, stack pointer and return address are kept so that psx_datashard_ret can
// tell the return of the captured call from the returns of functions called inside it.
CPUState* s_arm_cpu = nullptr;
uint32_t s_arm_sp = 0, s_arm_ra = 0;
uint32_t s_arm_args[4] = {};
uint64_t s_arm_cyc0 = 0;
// A poisoned capture stays armed until its return, but notes nothing more and yields no shard.
int s_poisoned = 0;
uint32_t s_bytes_touched = 0;

// An entry of s_rd_orig has a meaning only where s_rd_flag is set: it is the byte's value at its
// first read.
std::unique_ptr<uint8_t[]> s_rd_flag, s_wr_flag, s_rd_orig;
uint8_t s_page_touched[k_page_count];
// The first s_npages entries are the touched pages in order of first touch, each listed once
// thanks to s_page_touched, so the list cannot outgrow the page count.
uint32_t s_pages[k_page_count];
uint32_t s_npages = 0;

// Chain heads that own nothing; s_store owns the shards, so both must be emptied together.
DataShard* s_buckets[k_bucket_count];
std::vector<std::unique_ptr<DataShard>> s_store; // owns every shard until exit
std::vector<uint32_t> s_loaded_keys;             // sorted
DataShardStats s_st;

enum AddressKind { DS_RAM, DS_SCRATCH, DS_IGNORED, DS_IO };

// Sets *index only for RAM and scratchpad. The first test ignores the segment bits and accepts the
// low 8 MiB, where RAM repeats: 0x80012345 and 0xA0212345 both give 0x12345. For the scratchpad,
// 0x1F800010 gives 0x200010. Addresses from 0x1FC00000 up, where the BIOS ROM sits, are neither
// recorded nor a reason to drop the capture; what is left counts as I/O.
AddressKind classify(uint32_t a, uint32_t* index) {
    if ((a & 0x1F800000u) == 0) {
        *index = a & 0x1FFFFFu;
        return DS_RAM;
    }
    const uint32_t p = a & 0x1FFFFFFFu;
    if (p >= 0x1F800000u && p <= 0x1F8003FFu) {
        *index = p - 0x1F600000u;
        return DS_SCRATCH;
    }
    if (p > 0x1FBFFFFFu) return DS_IGNORED;
    return DS_IO;
}

uint8_t guest_byte(uint32_t index) {
    return index < k_scratch_index ? memory_get_ram_ptr()[index] : memory_get_scratchpad_ptr()[index - k_scratch_index];
}

// The inverse of classify, with RAM given through its 0x80000000 segment: index 0x200010 becomes
// 0x1F800010 again.
uint32_t guest_address(uint32_t index) {
    return index < k_scratch_index ? 0x80000000u + index : 0x1F600000u + index;
}

// Different keys can share a bucket, so a walk along the chain has to compare the key too. For
// example, 0x80012344 goes to bucket 17.
uint32_t bucket_of(uint32_t key) { return (key >> 2) & (k_bucket_count - 1); }

// Only the first cause of a capture is counted, so the poison_* counters add up to
// captures_poisoned. Outside a capture this does nothing.
void poison(uint32_t& cause) {
    if (!g_ds_recording || s_poisoned) return;
    ++s_st.captures_poisoned;
    ++cause;
    s_poisoned = 1;
    s_st.last_poison_key = s_arm_key;
}

// Must be called for every index whose flag is set: clearing and range building visit listed pages
// only, and a flag on an unlisted page would leak into later captures.
void touch_page(uint32_t page) {
    if (s_page_touched[page]) return;
    s_page_touched[page] = 1;
    s_pages[s_npages++] = page;
}

// The last page is short: page 512 ends at 0x200400, not at 0x201000, which would run past the
// flag arrays.
uint32_t page_end(uint32_t page) { return std::min((page + 1) << 12, k_index_count); }

// Also lifts the poison and zeroes the budget count, so it has to run before a new capture is
// armed. s_rd_orig can keep old bytes, as they are read only under a set read flag.
void clear_touched_pages() {
    for (uint32_t i = 0; i < s_npages; ++i) {
        const uint32_t p = s_pages[i];
        const uint32_t lo = p << 12;
        std::memset(s_rd_flag.get() + lo, 0, page_end(p) - lo);
        std::memset(s_wr_flag.get() + lo, 0, page_end(p) - lo);
        s_page_touched[p] = 0;
    }
    s_npages = 0;
    s_bytes_touched = 0;
    s_poisoned = 0;
}

// The indexes of an access of n bytes: RAM bytes fold onto the 2 MiB as the
// bus does, scratchpad bytes stop at its end.
template <typename Fn> void for_each_index(uint32_t address, uint32_t n, Fn&& fn) {
    uint32_t index;
    const AddressKind kind = classify(address, &index);
    if (kind == DS_IO) {
        poison(s_st.poison_mmio);
        return;
    }
    if (kind == DS_IGNORED) return;
    for (uint32_t i = 0; i < n; ++i) {
        // Four bytes from 0x801FFFFE give the indexes 0x1FFFFE, 0x1FFFFF, 0 and 1; without the
        // mask the last two would land in the scratchpad's indexes.
        const uint32_t x = kind == DS_RAM ? ((index + i) & 0x1FFFFFu) : index + i;
        if (x >= k_index_count || !fn(x)) return;
    }
}

// Counts one flag; false once the capture is over budget.
bool count_touch() {
    if (++s_bytes_touched > k_touch_budget) {
        poison(s_st.poison_budget);
        return false;
    }
    return true;
}

// The maximal runs of set flags over the touched pages (sorted), with their bytes.
void build_ranges(const uint8_t* flags, bool original, std::vector<ShardRange>& ranges, std::vector<uint8_t>& data) {
    // The page order matters because a run may cross pages: 0xFFF and 0x1000 join into one range
    // only if page 0 is visited just before page 1. A run may also go from the end of RAM into the
    // scratchpad, which replay allows for.
    for (uint32_t i = 0; i < s_npages; ++i) {
        const uint32_t p = s_pages[i];
        for (uint32_t x = p << 12, end = page_end(p); x < end; ++x) {
            if (!flags[x]) continue;
            if (!ranges.empty() && ranges.back().start + ranges.back().length == x)
                ++ranges.back().length;
            else
                ranges.push_back({x, 1});
            // Inputs need the value seen at the first read, since the call may have overwritten
            // the byte since; outputs take what memory holds now, at the return.
            data.push_back(original ? s_rd_orig[x] : guest_byte(x));
        }
    }
}

// Least significant byte first whatever the host, so k_magic comes out as the letters PDS1.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t get_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void put_ranges(std::vector<uint8_t>& out, const std::vector<ShardRange>& ranges) {
    for (const ShardRange& r : ranges) {
        put_u32(out, r.start);
        put_u32(out, r.length);
    }
}

// The order of fields here is the format that load_shard_file reads back. read_crc is not stored
// in the header; it only forms part of the name, and the loader computes it anew from the data.
void ds_persist(const DataShard& s) {
    if (!s_cache_dir) return;
    std::vector<uint8_t> out;
    out.reserve(k_header_bytes + 8 * (s.read_ranges.size() + s.write_ranges.size()) + s.read_len + s.write_len);
    put_u32(out, k_magic);
    put_u32(out, s.key);
    put_u32(out, uint32_t(s.cycles));
    put_u32(out, uint32_t(s.cycles >> 32));
    put_u32(out, s.read_count);
    put_u32(out, s.write_count);
    put_u32(out, s.read_len);
    put_u32(out, s.write_len);
    for (uint32_t a : s.args) put_u32(out, a);
    for (uint32_t r : s.regs) put_u32(out, r);
    put_ranges(out, s.read_ranges);
    out.insert(out.end(), s.read_data.begin(), s.read_data.end());
    put_ranges(out, s.write_ranges);
    out.insert(out.end(), s.write_data.begin(), s.write_data.end());
    // Large enough for the longest folder: 1023 characters, a slash, 17 for the two hex numbers
    // and the underscore, 4 for the extension and the final NUL make 1046.
    char name[1100];
    std::snprintf(name, sizeof name, "%s/%08X_%08X.dss", s_cache_dir, unsigned(s.key), unsigned(s.read_crc));
    // Losing a shard file only costs a recapture in a later run.
    (void)platform_write_file_atomic(name, out.data(), out.size());
}

// The newest shard goes to the head and is tried first. Growing s_store moves the owning pointers,
// not the shards, so the raw pointers in the chains stay valid.
void add_shard(std::unique_ptr<DataShard> s) {
    DataShard*& head = s_buckets[bucket_of(s->key)];
    s->next = head;
    head = s.get();
    s_store.push_back(std::move(s));
    ++s_st.shards;
}

// Ranges inside the index space, ascending, not overlapping, adding up to len.
bool parse_ranges(const uint8_t* p, uint32_t count, uint32_t len, std::vector<ShardRange>& out) {
    uint64_t total = 0, floor = 0;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const ShardRange r = {get_u32(p + 8 * i), get_u32(p + 8 * i + 4)};
        // Added in 64 bits, because a start of 0xFFFFFFFF with length 2 would wrap to 1 in 32 bits
        // and pass the limit.
        const uint64_t end = uint64_t(r.start) + r.length;
        if (r.length == 0 || r.start < floor || end > k_index_count) return false;
        floor = end;
        total += r.length;
        out[i] = r;
    }
    return total == len;
}

// One PDS1 file; null when it is not a complete, sound shard of `key`.
std::unique_ptr<DataShard> load_shard_file(const fs::path& path, uint32_t key) {
    // Read whole, within the most a sound shard can hold: both range lists
    // and both data blocks at the size of the index space.
    constexpr size_t k_shard_max_bytes = k_header_bytes + 2 * (8ull * k_index_count + k_index_count);
    std::string file, why;
    if (platform_read_file(path.c_str(), k_shard_max_bytes, file, why) != PlatformReadResult::Read) return nullptr;
    const uint64_t end = file.size();
    if (end < k_header_bytes) return nullptr;
    const uint8_t* head = reinterpret_cast<const uint8_t*>(file.data());
    if (get_u32(head) != k_magic || get_u32(head + 4) != key) return nullptr;
    auto s = std::make_unique<DataShard>();
    s->key = key;
    s->cycles = uint64_t(get_u32(head + 8)) | uint64_t(get_u32(head + 12)) << 32;
    s->read_count = get_u32(head + 16);
    s->write_count = get_u32(head + 20);
    s->read_len = get_u32(head + 24);
    s->write_len = get_u32(head + 28);
    // Counts come from a file: bound them by the index space and by the
    // file's own size before anything is allocated for them.
    if (s->read_count > k_index_count || s->write_count > k_index_count || s->read_len > k_index_count ||
        s->write_len > k_index_count)
        return nullptr;
    const uint64_t body = 8ull * s->read_count + s->read_len + 8ull * s->write_count + s->write_len;
    // The subtraction cannot wrap, as a file shorter than the header was turned away above. Extra
    // bytes after the body are accepted and ignored.
    if (end - k_header_bytes < body) return nullptr;
    for (int i = 0; i < 4; ++i) s->args[i] = get_u32(head + 32 + 4 * i);
    for (uint32_t i = 0; i < k_reg_count; ++i) s->regs[i] = get_u32(head + 48 + 4 * i);
    const uint8_t* p = head + k_header_bytes;
    if (!parse_ranges(p, s->read_count, s->read_len, s->read_ranges)) return nullptr;
    p += 8ull * s->read_count;
    s->read_data.assign(p, p + s->read_len);
    p += s->read_len;
    if (!parse_ranges(p, s->write_count, s->write_len, s->write_ranges)) return nullptr;
    p += 8ull * s->write_count;
    s->write_data.assign(p, p + s->write_len);
    s->read_crc = crc32_compute(s->read_data.data(), s->read_data.size());
    return s;
}

// Loads the shard files of a key once per run.
void ds_load_key(uint32_t key) {
    const auto at = std::lower_bound(s_loaded_keys.begin(), s_loaded_keys.end(), key);
    if (at != s_loaded_keys.end() && *at == key) return;
    // Noted before the scan, so a key with no files or no folder is not searched for again, and a
    // shard captured later in this run is not loaded a second time from its own file.
    s_loaded_keys.insert(at, key);
    if (!s_cache_dir) return;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X_", unsigned(key));
    std::error_code ec;
    for (fs::directory_iterator it(s_cache_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = VandrelV4::path_to_utf8(it->path().filename());
        // 13 is the 9 characters of the key prefix plus the 4 of the extension; shorter names
        // would break the substr calls. The name only preselects: load_shard_file checks the key
        // in the header.
        if (name.size() < 13 || !VandrelV4::equal_ascii_ci(name.substr(0, 9), prefix) ||
            !VandrelV4::equal_ascii_ci(name.substr(name.size() - 4), ".dss"))
            continue;
        if (std::unique_ptr<DataShard> s = load_shard_file(it->path(), key)) add_shard(std::move(s));
    }
}

// Compares memory as it is now with what the captured call first read. A shard that read nothing
// matches on key and arguments alone, which the caller compares.
bool inputs_match(const DataShard& s) {
    const uint8_t* data = s.read_data.data();
    for (const ShardRange& r : s.read_ranges)
        for (uint32_t i = 0; i < r.length; ++i)
            if (guest_byte(r.start + i) != *data++) return false;
    return true;
}

// Runs only while no capture is armed, so its own writes are not recorded. Memory and registers
// are complete before the first interrupt check, because that check may not come back here.
// Registers outside the saved set, among them the stack pointer and r31, keep their values from
// the entry, so r31 still holds the return address.
void replay(CPUState* ctx, DataShard& s) {
    ++s.hits;
    ++s_st.replays;
    const uint8_t* data = s.write_data.data();
    for (const ShardRange& r : s.write_ranges) {
        for (uint32_t i = 0; i < r.length; ++i) psx_write_byte(guest_address(r.start + i), *data++);
        // Compiled code compiled from these bytes no longer holds.
        if (r.start < k_scratch_index)
            dirty_ram_mark_executable_range(r.start, std::min(r.length, k_scratch_index - r.start));
    }
    for (int i = 0; i < 15; ++i) ctx->gpr[1 + i] = s.regs[i];
    ctx->gpr[24] = s.regs[15];
    ctx->gpr[25] = s.regs[16];
    ctx->hi = s.regs[17];
    ctx->lo = s.regs[18];
    s_st.bytes_replayed += s.write_len;
    // The time the call took, with interrupts taken as they fall due.
    for (uint64_t left = s.cycles; left;) {
        const uint32_t step = uint32_t(std::min<uint64_t>(left, k_credit_step));
        psx_advance_cycles(step);
        left -= step;
        psx_check_interrupts_at(ctx, ctx->gpr[31]);
    }
    s_st.cyc_credited += s.cycles;
    ctx->pc = ctx->gpr[31];
}

// The flags must start at zero, since clearing visits touched pages only. If memory runs out, the
// function simply runs without a capture and the next entry tries again.
bool ensure_flag_arrays() {
    if (!s_rd_flag) s_rd_flag.reset(new (std::nothrow) uint8_t[k_index_count]());
    if (!s_wr_flag) s_wr_flag.reset(new (std::nothrow) uint8_t[k_index_count]());
    if (!s_rd_orig) s_rd_orig.reset(new (std::nothrow) uint8_t[k_index_count]);
    return s_rd_flag && s_wr_flag && s_rd_orig;
}

} // namespace


void ds_note_read(uint32_t address, uint32_t size) {
    if (!g_ds_recording || s_poisoned) return;
    for_each_index(address, size, [](uint32_t x) {
        // A byte the call has already written is its own product, not an input, and a byte already
        // read keeps its first value. If a byte holds 5, is read and then set to 7, the shard gets
        // 5 as input and 7 as output.
        if (s_wr_flag[x] || s_rd_flag[x]) return true;
        s_rd_flag[x] = 1;
        s_rd_orig[x] = guest_byte(x);
        touch_page(x >> 12);
        return count_touch();
    });
}

// Only the fact of the write is noted; the final value is taken from memory at the return, so
// repeated writes cost nothing more. An earlier read flag stays set.
void ds_note_write(uint32_t address, uint32_t size) {
    if (!g_ds_recording || s_poisoned) return;
    for_each_index(address, size, [](uint32_t x) {
        if (s_wr_flag[x]) return true;
        s_wr_flag[x] = 1;
        touch_page(x >> 12);
        return count_touch();
    });
}

// A shard restores memory, registers and cycles only, so a call involved in any of these three
// events cannot be replayed from one.
void ds_note_mmio() { poison(s_st.poison_mmio); }
void ds_note_dma_write() { poison(s_st.poison_dma); }
void ds_note_thread_switch() { poison(s_st.poison_thread); }

// Loads nothing yet: the files of a key are read when psx_datashard_enter first looks it up.
void ds_init(const char* base, const char* game) {
    if (!base || !game) return;
    std::snprintf(s_dir_buf, sizeof s_dir_buf, "%s/%s/datashards", base, game);
    s_cache_dir = s_dir_buf;
    std::error_code ec;
    fs::create_directories(VandrelV4::path_from_utf8(s_dir_buf), ec); // a failure only loses persistence
}

void ds_set_enabled(int on) { s_enabled = on; }

// Leaves the feature switched off and without a folder, so ds_init and ds_set_enabled are needed
// again afterwards. The flag arrays stay allocated.
void ds_reset() {
    if (s_rd_flag && s_wr_flag) clear_touched_pages();
    g_ds_recording = 0;
    // Follows each change of g_ds_recording in these functions; keep the two together.
    psx_load_unusual_update();
    s_arm_key = 0;
    s_arm_cpu = nullptr;
    s_arm_sp = s_arm_ra = 0;
    std::memset(s_arm_args, 0, sizeof s_arm_args);
    s_arm_cyc0 = 0;
    std::fill(std::begin(s_buckets), std::end(s_buckets), nullptr);
    s_store.clear();
    s_loaded_keys.clear();
    s_st = DataShardStats{};
    s_enabled = 0;
    s_cache_dir = nullptr;
}

// Returns 1 when a shard stood in for the call: its results are in place and pc is at the return
// address, so the body must not run. Returns 0 when the body has to run, whether or not a capture
// was armed.
int psx_datashard_enter(CPUState* ctx, uint32_t key) {
    if (!s_enabled) return 0;
    ++s_st.enters;
    s_st.last_key = key;
    if (g_ds_recording) {
        // A different function called from inside the captured one belongs to it.
        if (key != s_arm_key && ctx == s_arm_cpu) return 0;
        // Reached when the captured function is entered again before its return was seen, or when
        // another CPU state enters one.
        poison(s_st.poison_stale);
        return 0;
    }
    ds_load_key(key);
    for (DataShard* s = s_buckets[bucket_of(key)]; s; s = s->next) {
        // The arguments are r4 to r7. A key can have many shards, so a mismatch moves on to the
        // next one; verify_fail counts each shard whose arguments fit but whose input bytes do
        // not.
        if (s->key != key || std::memcmp(s->args, &ctx->gpr[4], sizeof s->args) != 0) continue;
        if (!inputs_match(*s)) {
            ++s_st.verify_fail;
            continue;
        }
        replay(ctx, *s);
        return 1;
    }
    if (!ensure_flag_arrays()) return 0;
    clear_touched_pages();
    s_arm_sp = ctx->gpr[29];
    s_arm_cpu = ctx;
    s_arm_key = key;
    s_arm_ra = ctx->gpr[31];
    std::memcpy(s_arm_args, &ctx->gpr[4], sizeof s_arm_args);
    s_arm_cyc0 = psx_get_cycle_count();
    ++s_st.captures_armed;
    g_ds_recording = 1;
    psx_load_unusual_update();
    return 0;
}

// A return that does not match the armed call on all three values is ignored and the capture goes
// on.
void psx_datashard_ret(CPUState* ctx) {
    if (!g_ds_recording || ctx != s_arm_cpu || ctx->gpr[29] != s_arm_sp || ctx->gpr[31] != s_arm_ra) return;
    g_ds_recording = 0;
    psx_load_unusual_update();
    if (!s_poisoned) {
        auto s = std::make_unique<DataShard>();
        s->key = s_arm_key;
        std::memcpy(s->args, s_arm_args, sizeof s->args);
        // Pages were listed in order of first touch; build_ranges needs them ascending.
        std::sort(s_pages, s_pages + s_npages);
        build_ranges(s_rd_flag.get(), true, s->read_ranges, s->read_data);
        build_ranges(s_wr_flag.get(), false, s->write_ranges, s->write_data);
        s->read_count = uint32_t(s->read_ranges.size());
        s->write_count = uint32_t(s->write_ranges.size());
        s->read_len = uint32_t(s->read_data.size());
        s->write_len = uint32_t(s->write_data.size());
        s->read_crc = crc32_compute(s->read_data.data(), s->read_data.size());
        for (int i = 0; i < 15; ++i) s->regs[i] = ctx->gpr[1 + i];
        s->regs[15] = ctx->gpr[24];
        s->regs[16] = ctx->gpr[25];
        s->regs[17] = ctx->hi;
        s->regs[18] = ctx->lo;
        // Covers everything between entry and return, the functions called inside included.
        s->cycles = psx_get_cycle_count() - s_arm_cyc0;
        ++s_st.captures_ok;
        // Taken before the move empties s; the shard itself stays where it is, owned by s_store.
        const DataShard& kept = *s;
        add_shard(std::move(s));
        ds_persist(kept);
    }
    // Runs for a poisoned capture too, so nothing of it reaches the next one.
    clear_touched_pages();
}

// Writes the fields without enclosing braces. Returns the full length without the NUL, even when
// the buffer is null or too small, so a result of size or more means the text was cut.
int ds_stats_json(char* buf, int size) {
    if (!buf || size < 0) size = 0;
    typedef unsigned long long ull;
    return std::snprintf(
        size ? buf : nullptr, size_t(size),
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
        "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,"
        "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\","
        "\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
        s_enabled, ull(s_st.enters), ull(s_st.replays), ull(s_st.captures_armed), ull(s_st.captures_ok),
        ull(s_st.captures_poisoned), ull(s_st.verify_fail), unsigned(s_st.shards), ull(s_st.bytes_replayed),
        ull(s_st.cyc_credited), g_ds_recording, unsigned(s_st.last_key), unsigned(s_st.last_poison_key),
        unsigned(s_st.poison_mmio), unsigned(s_st.poison_dma), unsigned(s_st.poison_thread),
        unsigned(s_st.poison_budget), unsigned(s_st.poison_stale));
}
