// Dirty-RAM and BIOS-call commands: the interpreter's counters, per-PC table
// and last refused instruction, the memory bus's dirty-page bitmaps and text
// comparison, the BIOS image in use, the high-level BIOS ring, and the
// server's own ring of BIOS calls.
#include <cstring>
#include <string>

#include "core/frame_counters.h"
#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "diag/debug_commands_machine.h"
#include "diag/debug_file_out.h"
#include "diag/debug_reply.h"
#include "diag/debug_server.h"
#include "exec/bios_hle.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_logs.h"
#include "exec/psx_bios_backend.h"
#include "platform/diag_text.h"

namespace {


// Must stay a power of two, because slots are found with seq & (size - 1), here seq & 0xFFFF.
constexpr uint32_t k_bioscall_ring = 65536;
// Also a power of two, since both the hash and the probe step wrap with a mask. It limits how many
// different table and index pairs can be counted.
constexpr uint32_t k_bioscall_unique = 2048;

// psx_bioscall_record fills this by position, so the field order matters: swapping two of the
// 32-bit fields would still compile but store values under the wrong names.
struct BiosCallRecord {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exc;
};

// May still be null after calls have been counted, because the allocation can fail, so readers
// test it first.
BiosCallRecord* s_bioscall_ring = nullptr;  // allocated on the first record
// Both the number of calls so far and the sequence number of the next one; the newest record is
// this minus 1.
uint64_t s_bioscall_seq = 0;
// A hash table with linear probing, where a count of zero marks a free slot. It keeps counting
// calls whose records have already been overwritten in the ring.
BiosCallUnique s_bioscall_unique[k_bioscall_unique];
int32_t s_bioscall_unique_count = 0;

// Writes a leading comma, so the text must already hold a member. The callback is asked for words
// 0 to 15, which makes 512 bits.
void append_bitmap(std::string* m, const char* key, uint32_t (*word)(uint32_t)) {
    diag_text_append(m, ",\"%s\":[", key);
    for (uint32_t i = 0; i < 16; ++i) diag_text_append(m, "%s\"0x%08X\"", i ? "," : "", word(i));
    m->push_back(']');
}

void cmd_dirty_ram_stats(int id, const char*) {
    std::string m;
    diag_text_append(&m,
                     "\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
                     "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
                     debug_ull(g_dirty_ram_blocks_run), debug_ull(g_dirty_ram_insns_run), debug_ull(g_dirty_ram_aborts),
                     debug_ull(g_dirty_ram_guard_yields), debug_ull(g_dirty_ram_native_handoffs), dirty_ram_get_bitmap_word(0));
    bool first = true;
    for (const DirtyRamPcEntry& e : g_dirty_ram_pc_table) {
        // Entries with no address or no dispatches carry nothing to report.
        if (!e.address || !e.dispatches) continue;
        // This caps only the per-PC list. The bitmaps and text counters below are added without a
        // size test, so the limit has to leave room for them.
        if (m.size() > 30719) break;
        diag_text_append(&m, "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu}", first ? "" : ",",
                         e.address, debug_ull(e.dispatches), debug_ull(e.insns), debug_ull(e.fresh));
        first = false;
    }
    m.push_back(']');
    append_bitmap(&m, "dirty_bitmap_words", dirty_ram_get_bitmap_word);
    uint64_t mismatches = 0;
    // Filled by position: range, length, mismatch address, live byte, reference byte. The last two
    // are cut to 8 bits to fit their two hex digits.
    uint32_t last[5] = {};
    dirty_ram_text_exact_mismatch_stats(&mismatches, last);
    diag_text_append(&m,
                     ",\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
                     "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,"
                     "\"text_exact_last_mismatch\":\"0x%08X\",\"text_exact_last_live\":\"0x%02X\","
                     "\"text_exact_last_ref\":\"0x%02X\"",
                     debug_ull(dirty_ram_text_native_blocked()), dirty_ram_text_diverged_pages(), debug_ull(mismatches), last[0],
                     last[1], last[2], last[3] & 0xFF, last[4] & 0xFF);
    append_bitmap(&m, "text_modified_bitmap_words", dirty_ram_text_modified_bitmap_word);
    append_bitmap(&m, "text_diverged_bitmap_words", dirty_ram_text_diverged_bitmap_word);
    debug_reply_members(id, m);
}

void cmd_dirty_ram_unsupported(int id, const char*) {
    std::string m;
    // The reason may be null and is then sent as an empty string. The escaped copy is a temporary
    // that lives until this call ends, which is long enough for its c_str pointer.
    diag_text_append(&m,
                     "\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_ra\":\"0x%08X\","
                     "\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\","
                     "\"reason\":\"%s\"",
                     debug_ull(g_dirty_ram_aborts), debug_ull(g_dirty_ram_unsupported_midblock),
                     g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
                     g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns,
                     g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn,
                     debug_escaped(g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "")
                         .c_str());
    debug_reply_members(id, m);
}

// The interpreter's one-record logs. Each listing answers its record when one
// was written and it passes the request's window (and, for the instruction
// log, the s0 filter); "total" and "available" count it either way.
struct LogWindow {
    // The window is half open: lo 0x80010000 with hi 0x80010004 accepts the first address but not
    // the second, and equal bounds accept nothing. The default leaves out only 0xFFFFFFFF.
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    bool inside(uint32_t v) const { return v >= lo && v < hi; }
};

// Reads the window and writes it back under the same key names the request uses. The text ends in
// a comma, so the caller must append another member straight after it.
LogWindow log_window(std::string* m, const char* req, const char* lo_key, const char* hi_key, uint64_t total) {
    LogWindow w;
    debug_arg_hex(req, lo_key, &w.lo);
    debug_arg_hex(req, hi_key, &w.hi);
    diag_text_append(m, "\"total\":%llu,\"available\":%d,\"%s\":\"0x%08X\",\"%s\":\"0x%08X\",", debug_ull(total),
                     total > 0, lo_key, w.lo, hi_key, w.hi);
    return w;
}

// Closes the array that the caller opened. It adds no outer brace, as the result is still only a
// list of members.
void close_log_listing(std::string* m, bool emitted) {
    diag_text_append(m, "],\"emitted\":%d", emitted ? 1 : 0);
}

// The listing's order (sp before the temporaries) or the dump file's.
void put_block_record(std::string* m, const DirtyRamBlockLog& r, bool listing) {
    // The two branches carry the same fields and differ only in where sp stands. Format and
    // arguments must move together, or sp's value would appear under a temporary's key.
    if (listing)
        diag_text_append(m,
                         "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                         "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\","
                         "\"t2\":\"0x%08X\",\"frame\":%u}",
                         debug_ull(r.seq), r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.sp, r.t0, r.t1, r.t2, r.frame);
    else
        diag_text_append(m,
                         "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                         "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\","
                         "\"sp\":\"0x%08X\",\"frame\":%u}",
                         debug_ull(r.seq), r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.t2, r.sp, r.frame);
}

// The instruction record's keys up to t2; the listing adds the thread words.
void put_insn_head(std::string* m, const DirtyRamInsnLog& r) {
    // The object is left open on purpose; each caller adds its own last keys and the closing
    // brace.
    diag_text_append(m,
                     "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
                     "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\","
                     "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                     "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"",
                     debug_ull(r.seq), r.pc, r.insn, r.next_pc, r.target, r.before_s0, r.after_s0, r.sp, r.ra, r.v0,
                     r.v1, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.t2);
}

void cmd_dirty_block_log(int id, const char* req) {
    std::string m;
    const LogWindow w = log_window(&m, req, "target_lo", "target_hi", g_dirty_ram_block_log_seq);
    // The sequence test is needed because a record that was never written, if zeroed, has target 0
    // and would pass the default window.
    const bool emit = g_dirty_ram_block_log_seq > 0 && w.inside(g_dirty_ram_block_log.target);
    m += "\"entries\":[";
    if (emit) put_block_record(&m, g_dirty_ram_block_log, true);
    close_log_listing(&m, emit);
    debug_reply_members(id, m);
}

void cmd_dirty_flow_log(int id, const char* req) {
    std::string m;
    const LogWindow w = log_window(&m, req, "target_lo", "target_hi", g_dirty_ram_flow_log_seq);
    const DirtyRamFlowLog& r = g_dirty_ram_flow_log;
    // The window is tested against the jump's target, not the pc it came from.
    const bool emit = g_dirty_ram_flow_log_seq > 0 && w.inside(r.target);
    m += "\"entries\":[";
    if (emit)
        diag_text_append(&m,
                         "{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                         "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                         debug_ull(r.seq), r.pc, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.sp, r.frame);
    close_log_listing(&m, emit);
    debug_reply_members(id, m);
}

void cmd_dirty_insn_log(int id, const char* req) {
    std::string m;
    const LogWindow w = log_window(&m, req, "pc_lo", "pc_hi", g_dirty_ram_insn_log_seq);
    const bool changed_only = json_get_int(req, "changed_only", 0) != 0;
    const DirtyRamInsnLog& r = g_dirty_ram_insn_log;
    // Here the window applies to the instruction's own pc. With changed_only set, a record whose
    // s0 was 5 before and 5 after is held back, while 5 to 6 is listed.
    const bool emit = g_dirty_ram_insn_log_seq > 0 && w.inside(r.pc) && (!changed_only || r.before_s0 != r.after_s0);
    diag_text_append(&m, "\"changed_only\":%d,\"entries\":[", changed_only ? 1 : 0);
    if (emit) {
        put_insn_head(&m, r);
        // Continues the object that put_insn_head left open and closes it.
        diag_text_append(&m,
                         ",\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\","
                         "\"task_ptr\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"frame\":%u,"
                         "\"transferred\":%u}",
                         r.at, r.k0, r.k1, r.current_tcb, r.task_ptr, r.task_mode, r.task_submode, r.frame,
                         static_cast<unsigned>(r.transferred));
    }
    close_log_listing(&m, emit);
    debug_reply_members(id, m);
}

// Writes a log's record (or nothing) as a JSON array into the named file.
void reply_log_file(int id, const char* req, const char* def, bool written, void (*put)(std::string*)) {
    char name[512];
    if (!debug_arg_out_name(req, "path", def, name)) return debug_server_send_error(id, k_debug_out_refused);
    std::string text = "[";
    // With no record the file still holds a valid empty array, and the reply gives 0 entries.
    if (written) put(&text);
    text += "]\n";
    if (!debug_out_write(name, text.data(), text.size())) return debug_server_send_error(id, "open failed");
    std::string m = "\"file\":\"" + debug_escaped(name) + "\",\"entries\":" + (written ? "1" : "0");
    debug_reply_members(id, m);
}

// Shares its first keys with the listing but ends with only frame and transferred, leaving out the
// thread words.
void put_insn_dump(std::string* m) {
    const DirtyRamInsnLog& r = g_dirty_ram_insn_log;
    put_insn_head(m, r);
    diag_text_append(m, ",\"frame\":%u,\"transferred\":%u}", r.frame, static_cast<unsigned>(r.transferred));
}

void put_block_dump(std::string* m) { put_block_record(m, g_dirty_ram_block_log, false); }

// The dump takes no window or s0 filter from the request; the record is written whenever one
// exists.
void cmd_dirty_insn_dump_file(int id, const char* req) {
    reply_log_file(id, req, "dirty_insn_log.json", g_dirty_ram_insn_log_seq > 0, put_insn_dump);
}
void cmd_dirty_block_dump_file(int id, const char* req) {
    reply_log_file(id, req, "dirty_block_log.json", g_dirty_ram_block_log_seq > 0, put_block_dump);
}

void cmd_dirty_insn_gate(int id, const char* req) {
    // Starting from the current bounds lets a request change one of them and keep the other. The
    // order test below then checks the resulting pair: with a gate of 0x1000 to 0x2000, sending
    // only lo 0x3000 is an error.
    uint32_t lo = g_insn_gate_lo, hi = g_insn_gate_hi;
    debug_arg_hex(req, "lo", &lo);
    debug_arg_hex(req, "hi", &hi);
    // Leaves before either global is assigned, so a refused argument cannot leave the gate half
    // changed.
    if (debug_args_refused()) return;
    // [lo, hi): lo equal to hi closes the gate; lo above hi is no window at all.
    if (lo > hi) return debug_server_send_error(id, "lo above hi; gate left unchanged");
    g_insn_gate_lo = lo, g_insn_gate_hi = hi;
    std::string m;
    diag_text_append(&m, "\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"", g_insn_gate_lo, g_insn_gate_hi);
    debug_reply_members(id, m);
}

void cmd_bios_info(int id, const char*) {
    const PsxBiosImage& b = psx_bios_image;
    const uint32_t loaded = memory_get_bios_checksum();
    std::string m;
    // The match flag is 1 only when the word sum stored with the image description equals the one
    // the memory module reports for the loaded BIOS. Null id or hash strings are sent as empty.
    diag_text_append(&m,
                     "\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%d,"
                     "\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\","
                     "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
                     "\"loaded_wordsum\":\"%08X\",\"match\":%d",
                     debug_escaped(b.image_id ? b.image_id : "").c_str(), debug_escaped(b.sha256 ? b.sha256 : "").c_str(),
                     b.crc32, b.size, b.bundled, b.kbless_ram_lo, b.kbless_ram_hi, b.kbless_rom_off,
                     b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum, loaded, b.image_wordsum == loaded);
    debug_reply_members(id, m);
}

void cmd_hle_dump(int id, const char* req) {
    // "tail" 0 asks for the summary.
    const int64_t tail = debug_arg_count(req, "tail", 0, 0, BIOS_HLE_RING_SIZE), fn = json_get_int(req, "fn", -1),
                  route = json_get_int(req, "route", -1), since = json_get_int(req, "since", -1);
    const uint64_t total = psx_hle_ring_seq();
    std::string m;
    // A since value alone does not ask for entries; tail must also be at least 1, otherwise this
    // summary is the whole answer.
    if (tail <= 0) {
        diag_text_append(&m, "\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%llu",
                         debug_escaped(psx_bios_hle_backend_name()).c_str(), psx_bios_hle_boot_skip_enabled(),
                         psx_bios_hle_boot_turbo_active(), debug_ull(total));
        return debug_reply_members(id, m);
    }
    // The oldest sequence number the ring can still hold. If it had 4096 slots, a total of 10000
    // would give 5904.
    const uint64_t floor = total > BIOS_HLE_RING_SIZE ? total - BIOS_HLE_RING_SIZE : 0;
    uint64_t start;
    // Without since, the start is tail records before the end. With it, tail no longer limits the
    // amount and the start is raised to the floor if needed: in the same case, since 100 starts at
    // 5904, since 9000 starts at 9000, and tail 50 alone starts at 9950.
    if (since < 0) {
        uint64_t n = static_cast<uint64_t>(tail);
        if (n > BIOS_HLE_RING_SIZE) n = BIOS_HLE_RING_SIZE;
        if (n > total) n = total;
        start = total - n;
    } else {
        start = static_cast<uint64_t>(since) < floor ? floor : static_cast<uint64_t>(since);
    }
    diag_text_append(&m, "\"total\":%llu,\"start\":%llu,\"entries\":[", debug_ull(total), debug_ull(start));
    int truncated = 0;
    bool first = true;
    for (uint64_t s = start; s < total; ++s) {
        const BiosHleRecord* r = psx_hle_ring_entry(s);
        if (!r || (fn >= 0 && r->fn != static_cast<uint64_t>(fn)) || (route >= 0 && r->route != route)) continue;
        // Tested after the filters, so truncated becomes 1 only when a matching record had to be
        // left out.
        if (!debug_reply_has_room(m)) {
            truncated = 1;
            break;
        }
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\","
                         "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
                         "\"v0\":\"0x%08X\",\"repeat\":%u,\"tcb\":%u,\"exc\":%u,\"route\":%u}",
                         first ? "" : ",", debug_ull(r->seq), debug_ull(r->cycle), debug_ull(r->cycle_last), r->vec, r->fn, r->a0,
                         r->a1, r->a2, r->a3, r->ra, r->v0, r->repeat, r->tcb, r->exc, r->route);
        first = false;
    }
    diag_text_append(&m, "],\"truncated\":%d", truncated);
    debug_reply_members(id, m);
}

// A negative index accepts every index. The wanted table is compared at 64 bits, so a value too
// large for 32 bits matches nothing instead of being cut down to a real table.
bool bioscall_matches(uint32_t table, uint32_t index, int64_t want_index, bool has_table, uint64_t want_table) {
    if (want_index >= 0 && index != want_index) return false;
    return !has_table || table == want_table;
}

void cmd_bioscall_dump(int id, const char* req) {
    const int64_t tail = debug_arg_count(req, "tail", 0, 0, k_bioscall_ring), index = json_get_int(req, "index", -1);
    uint64_t table = 0;
    const bool has_table = debug_arg_u64(req, "table", &table);
    std::string m;
    // Without a tail the reply lists totals per table and index pair. They come in hash slot
    // order, so a client that wants them ranked has to sort them.
    if (tail < 1) {
        diag_text_append(&m, "\"total\":%llu,\"unique\":%d,\"counts\":[", debug_ull(s_bioscall_seq), s_bioscall_unique_count);
        bool first = true;
        for (const BiosCallUnique& u : s_bioscall_unique) {
            if (!u.count || !bioscall_matches(u.table, u.index, index, has_table, table)) continue;
            if (!debug_reply_has_room(m)) break;
            diag_text_append(&m, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", first ? "" : ",", u.table,
                             u.index, debug_ull(u.count));
            first = false;
        }
        m.push_back(']');
        return debug_reply_members(id, m);
    }
    uint64_t n = static_cast<uint64_t>(tail);
    if (n > k_bioscall_ring) n = k_bioscall_ring;
    // Keeps the start below from going under zero while few calls have been recorded. After 70000
    // calls, a full tail of 65536 starts at number 4464.
    if (n > s_bioscall_seq) n = s_bioscall_seq;
    diag_text_append(&m, "\"total\":%llu,\"tail\":%llu,\"entries\":[", debug_ull(s_bioscall_seq), debug_ull(n));
    bool first = true;
    // As the index and table filters run inside the window, a reply may hold fewer entries than
    // the tail it reports. The ring test covers a failed allocation.
    for (uint64_t s = s_bioscall_seq - n; s < s_bioscall_seq && s_bioscall_ring; ++s) {
        const BiosCallRecord& r = s_bioscall_ring[s & (k_bioscall_ring - 1)];
        if (!bioscall_matches(r.table, r.index, index, has_table, table)) continue;
        if (!debug_reply_has_room(m)) break;
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\","
                         "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
                         "\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                         first ? "" : ",", debug_ull(r.seq), r.table, r.index, r.func, r.a0, r.a1, r.a2, r.a3, r.ra,
                         r.current_func, r.in_exc, r.frame);
        first = false;
    }
    m.push_back(']');
    debug_reply_members(id, m);
}


// The guard takes its handler as a template argument, so a wrapped entry is still a plain function
// pointer like the others.
const DebugCommand k_dirty_ram_commands[] = {
    {"dirty_ram_stats", cmd_dirty_ram_stats},
    {"dirty_ram_unsupported", cmd_dirty_ram_unsupported},
    {"dirty_block_log", debug_oom_guarded<cmd_dirty_block_log>},
    {"dirty_flow_log", debug_oom_guarded<cmd_dirty_flow_log>},
    {"dirty_insn_log", debug_oom_guarded<cmd_dirty_insn_log>},
    {"dirty_insn_dump_file", debug_oom_guarded<cmd_dirty_insn_dump_file>},
    {"dirty_block_dump_file", debug_oom_guarded<cmd_dirty_block_dump_file>},
    {"dirty_insn_gate", cmd_dirty_insn_gate},
    {"bios_info", cmd_bios_info},
    {"hle_dump", debug_oom_guarded<cmd_hle_dump>},
    {"bioscall_dump", debug_oom_guarded<cmd_bioscall_dump>},
};

}  // namespace

// Logs one BIOS call in the ring and counts it under its table and index pair. Returns the pair's
// counter entry, whose count is 1 on the first call, or null when the pair is new and the counter
// table is full. The entry belongs to this module and must not be freed.
BiosCallUnique* psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                                    uint32_t a2, uint32_t a3, uint32_t ra) {
    // A failed allocation gives null instead of throwing, and is tried again on the next call. The
    // trailing parentheses zero the records.
    if (!s_bioscall_ring) s_bioscall_ring = new (std::nothrow) BiosCallRecord[k_bioscall_ring]();
    // Advances even when there is no ring, so the total still covers every call.
    const uint64_t seq = s_bioscall_seq++;
    // Once the ring is full this overwrites the oldest record: call 65536 lands in slot 0 again.
    if (s_bioscall_ring)
        s_bioscall_ring[seq & (k_bioscall_ring - 1)] = {seq,
                                                        table,
                                                        index,
                                                        func,
                                                        a0,
                                                        a1,
                                                        a2,
                                                        a3,
                                                        ra,
                                                        g_debug_current_func_addr,
                                                        static_cast<uint32_t>(s_frame_count),
                                                        static_cast<uint8_t>(psx_get_in_exception() ? 1 : 0)};
    // The multiplication spreads neighbouring indices over the table. Index 0 in table 0xA0 starts
    // at slot 40 and index 1 at slot 409.
    uint32_t slot = ((index * 0x9E3779B1u) ^ (table >> 2)) & (k_bioscall_unique - 1);
    // Tries each slot at most once, wrapping at the end, so a full table ends the search instead
    // of looping forever.
    for (uint32_t probe = 0; probe < k_bioscall_unique; ++probe, slot = (slot + 1) & (k_bioscall_unique - 1)) {
        BiosCallUnique& u = s_bioscall_unique[slot];
        if (u.count && u.table == table && u.index == index) {
            ++u.count;
            return &u;
        }
        // The first free slot proves the pair is absent, because an insertion takes the first free
        // slot on its probe path. That holds only as long as no entry's count is set back to zero.
        if (!u.count) {
            u = {table, index, 1};
            ++s_bioscall_unique_count;
            return &u;
        }
    }
    // The call is already in the ring and the total at this point; only its per-pair count is
    // missing.
    return nullptr;
}

// Like the other command tables, this one is found by its count and has no end marker. The array
// is static, so the pointer stays valid.
const DebugCommand* debug_commands_dirty_ram(size_t* count) {
    *count = sizeof k_dirty_ram_commands / sizeof k_dirty_ram_commands[0];
    return k_dirty_ram_commands;
}
