// Overlay and background-compilation commands: the native-overlay loader's
// status, counters, tables and switches, the capture store, the compilation
// provider, and a dump of the RAM pages that changed since the executable was
// built.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "core/interrupts.h"
#include "platform/file_atomic.h"
#include "diag/machine_probe.h"
#include "core/psx_cycles.h"
#include "diag/debug_commands_machine.h"
#include "diag/debug_file_out.h"
#include "diag/debug_reply.h"
#include "disc/crc32.h"
#include "overlays/autocompile.h"
#include "overlays/code_provider.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_loader.h"
#include "platform/diag_text.h"
#include "platform/number_text.h"
#include "platform/value_text.h"

namespace {


// The pages cover 512 * 4096 = 2,097,152 bytes, the console's 2 MiB of main RAM.
constexpr uint32_t k_ram_pages = 512;
constexpr uint32_t k_page_bytes = 4096;

// Builds one flat reply from several separate queries. The first group ends without a comma, so
// each later piece begins with one; a new piece has to follow the same pattern.
void cmd_overlay_loader_status(int id, const char*) {
    int active = 0, valid = 0, checked = 0, copied = 0, file_found = 0;
    // Both texts start out empty, so a field the loader leaves alone shows as an empty string.
    char cache_dir[512] = "", game_id[64] = "";
    uint32_t regions[8] = {}, last_crc = 0;
    overlay_loader_get_status(&active, &valid, &checked, cache_dir, sizeof cache_dir, game_id, sizeof game_id, regions,
                              8, &copied, &last_crc, &file_found);
    std::string m;
    diag_text_append(&m, "\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\",", active,
                     valid, checked, last_crc);
    // Texts of any length: outside the formatted pieces, which are cut at 1,023 characters.
    diag_text_append(&m, "\"file_found\":%d,", file_found);
    m += "\"cache_dir\":\"" + debug_escaped(cache_dir) + "\",\"game_id\":\"" + debug_escaped(game_id) +
         "\",\"last_msg\":\"" + debug_escaped(overlay_loader_last_msg() ? overlay_loader_last_msg() : "") + "\"";
    // "checked" tells whether there is anything to list, but the number of words comes from
    // "copied", because the array has room for 8 regions however many were checked.
    if (checked > 0) {
        m += ",\"checked\":";
        debug_append_words(&m, regions, static_cast<uint32_t>(copied));
    }
    uint32_t loaded = 0, selfmod_pc = 0, selfmod_addr = 0, selfmod_size = 0, loads = 0;
    uint64_t invalidations = 0, no_manifest = 0, native = 0, interpreted = 0, stale = 0, revalidations = 0;
    // The call fills its results by position, and the reply prints them in another order and under
    // other names: no_manifest becomes "unregistered_funcs", interpreted becomes
    // "dispatch_interp_fallback", and the selfmod values become "last_write_pc", "last_write_addr"
    // and "last_write_size".
    overlay_loader_get_counters(&loaded, &invalidations, &no_manifest, &native, &interpreted, &stale, &selfmod_pc,
                                &selfmod_addr, &selfmod_size, &loads, &revalidations);
    diag_text_append(&m,
                     ",\"regions\":%u,\"loads\":%u,\"invalidations\":%llu,\"revalidations\":%llu,"
                     "\"unregistered_funcs\":%llu,\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,"
                     "\"stale_blocked\":%llu,\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\","
                     "\"last_write_size\":%u",
                     loaded, loads, debug_ull(invalidations), debug_ull(revalidations), debug_ull(no_manifest), debug_ull(native),
                     debug_ull(interpreted), debug_ull(stale), selfmod_pc, selfmod_addr, selfmod_size);
    int r_valid = 0, r_registered = 0, r_loaded = 0;
    uint64_t r_selfmod = 0, rehashes = 0, misses = 0;
    uint32_t r_crc = 0, r_crc_again = 0;
    // Results by position again: rehashes is shown as "reval_attempts", misses as "reval_crc_miss"
    // and r_crc_again as "last_reval_crc".
    overlay_loader_get_reload_debug(&r_valid, &r_selfmod, &r_registered, &r_loaded, &r_crc, &rehashes, &misses,
                                    &r_crc_again);
    diag_text_append(&m,
                     ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%llu,\"r0_fn_lo\":%d,\"r0_fn_hi\":%d,"
                     "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%llu,\"reval_crc_miss\":%llu,"
                     "\"last_reval_crc\":\"0x%08X\",\"gen_fastpath\":%llu,\"range_links\":%d,"
                     "\"range_index_overflow\":%d,\"lazy_manifests\":%d,\"lazy_manifest_overflow\":%d,"
                     "\"candidate_overflow\":%llu,\"pair_aliases\":%llu",
                     r_valid, debug_ull(r_selfmod), r_registered, r_loaded, r_crc, debug_ull(rehashes), debug_ull(misses), r_crc_again,
                     debug_ull(overlay_loader_gen_fastpath()), overlay_loader_range_link_count(),
                     overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(),
                     overlay_loader_lazy_manifest_overflow(), debug_ull(overlay_loader_candidate_overflow()),
                     debug_ull(overlay_loader_pair_aliases()));
    uint64_t defer = 0, delivery = 0, none = 0, sr = 0, cooldown = 0, nested = 0;
    // These counters come from the interrupt code and not from the loader. They are kept in the
    // order of the call: two "need" counts, then four "skip" counts by reason.
    psx_interrupt_delivery_diag(&defer, &delivery, &none, &sr, &cooldown, &nested);
    // The two warm-image numbers are loaded one after the other, so they need not belong to the
    // same moment.
    diag_text_append(&m,
                     ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
                     "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu,\"image_warm_loaded\":%d,"
                     "\"image_warm_pending\":%d",
                     debug_ull(defer), debug_ull(delivery), debug_ull(none), debug_ull(sr), debug_ull(cooldown), debug_ull(nested),
                     g_overlay_image_warm_loaded.load(), g_overlay_image_warm_pending.load());
    debug_reply_members(id, m);
}

void cmd_overlay_rescan(int id, const char*) {
    overlay_loader_rescan();
    debug_server_send_ok(id);
}

// The loader's JSON text embedded under key; "null" when it wrote nothing.
void reply_loader_text(int id, const char* key, size_t size, size_t (*dump)(char*, size_t)) {
    // One byte more than the dump is told about, so there is room for a terminator even when it
    // fills all of size.
    std::vector<char> buf(size + 1, 0);
    dump(buf.data(), size);
    // Ends the text whatever the dump did with its last byte; the line below reads the buffer as a
    // C string.
    buf[size] = 0;
    // The text goes in unescaped because it is JSON already. Without the "null", an empty dump
    // would leave the key with no value and break the whole reply.
    std::string m = std::string("\"") + key + "\":" + (buf[0] ? buf.data() : "null");
    debug_reply_members(id, m);
}

// Stored as pc + 1 so that 0 can mean no pc: a request for pc 0 stores 1. These two are statics
// because reply_loader_text takes a plain function pointer, which has no way to carry the
// request's arguments.
size_t s_candidate_pc = 0;  // the "pc" of the running "overlay_candidates" request
int s_candidate_lazy = 0;

// Picks one of three listings: all candidates without a pc, otherwise the lazy or the ordinary
// ones at that pc. "lazy" without a pc has no effect.
size_t dump_candidates(char* out, size_t size) {
    if (!s_candidate_pc) return overlay_loader_dump_candidates(out, size);
    // Undoes the + 1 from cmd_overlay_candidates.
    const uint32_t pc = static_cast<uint32_t>(s_candidate_pc - 1);
    return s_candidate_lazy ? overlay_loader_dump_lazy_at(pc, out, size)
                            : overlay_loader_dump_candidates_at(pc, out, size);
}

void cmd_overlay_candidates(int id, const char* req) {
    uint32_t pc = 0;
    const int has_pc = debug_arg_hex(req, "pc", &pc);
    if (debug_args_refused()) return;
    // Both statics are set on each accepted request, before the dump reads them, so nothing
    // carries over from an earlier one.
    s_candidate_pc = has_pc ? size_t{pc} + 1 : 0;
    s_candidate_lazy = json_get_int(req, "lazy", 0) != 0;
    reply_loader_text(id, "candidates", 65536, dump_candidates);
}

void cmd_overlay_shadow_dump(int id, const char*) {
    reply_loader_text(id, "shadow", 262144, overlay_loader_dump_shadow);
}
void cmd_overlay_shadow_detail(int id, const char*) {
    reply_loader_text(id, "detail", 8192, overlay_loader_dump_shadow_detail);
}
void cmd_overlay_native_ring(int id, const char*) {
    // This takes a zeroed buffer of 2 MiB plus one byte for the one request, the largest of these
    // dumps, which is why the table wraps the handler against running out of memory.
    reply_loader_text(id, "ring", 2097152, overlay_loader_dump_native_ring);
}

void cmd_overlay_fp_dump(int id, const char* req) {
    char name[512];
    // The name is settled before the loader is asked to write; "overlay_fp.json" serves when the
    // request gives no "path".
    if (!debug_arg_out_name(req, "path", "overlay_fp.json", name))
        return debug_server_send_error(id, k_debug_out_refused);
    const int entries = overlay_loader_write_fp_file(name);
    // A negative result is the failure. Zero entries is a success and is reported with the file's
    // name.
    if (entries < 0) {
        // errno is passed on right after the failed write, before another call can overwrite it.
        platform_say_not_written("overlay fingerprints", name, errno);
        return debug_server_send_error(id, "cannot write file");
    }
    std::string m = "\"file\":\"" + debug_escaped(name) + "\"";
    diag_text_append(&m, ",\"entries\":%d", entries);
    debug_reply_members(id, m);
}

// The reply reads the switch back after setting it, so it shows the state the loader holds and not
// simply the one asked for.
void reply_native_exec(int id, int on) {
    overlay_loader_set_native_exec(on);
    std::string m;
    diag_text_append(&m, "\"native_exec\":%d", overlay_loader_get_native_exec() ? 1 : 0);
    debug_reply_members(id, m);
}
void cmd_overlay_native_on(int id, const char*) { reply_native_exec(id, 1); }
void cmd_overlay_native_off(int id, const char*) { reply_native_exec(id, 0); }

void cmd_overlay_native_block(int id, const char* req) {
    uint32_t addr = 0;
    const int has_addr = debug_arg_hex(req, "addr", &addr);
    if (debug_args_refused()) return;
    // Clearing comes before adding, so a request with both "clear" and "addr" leaves a list of
    // just the new address. With neither, the command only shows the list.
    if (json_get_int(req, "clear", 0) != 0) overlay_loader_native_block_clear();
    if (has_addr) overlay_loader_native_block_add(addr);
    uint32_t list[64];
    const int n = overlay_loader_native_block_list(list, 64);
    std::string m;
    diag_text_append(&m, "\"count\":%d,\"hits\":%llu,\"blocked\":", n, debug_ull(overlay_loader_native_block_hits()));
    // Keeps the length within the array: -1 becomes 0 and 70 becomes 64. "count" above shows the
    // loader's number as it came.
    debug_append_words(&m, list, static_cast<uint32_t>(n < 0 ? 0 : n > 64 ? 64 : n));
    debug_reply_members(id, m);
}

void reply_diff_mode(int id, int on) {
    overlay_loader_set_diff_mode(on);
    std::string m;
    // Echoes the requested mode; unlike reply_native_exec, it does not ask the loader for it
    // afterwards.
    diag_text_append(&m, "\"diff_mode\":%d", on);
    debug_reply_members(id, m);
}
void cmd_overlay_diff_on(int id, const char*) { reply_diff_mode(id, 1); }
void cmd_overlay_diff_off(int id, const char*) { reply_diff_mode(id, 0); }

void cmd_overlay_irq_suppress_on(int id, const char*) {
    // Turns suppression on with rate 0. The rate-limited command passes at least 1, so 0 remains
    // the mark of suppression without a rate.
    overlay_loader_set_irq_suppress(1, 0);
    debug_reply_members(id, "\"irq_suppress\":1");
}

void cmd_overlay_irq_ratelimit(int id, const char* req) {
    int n = json_get_int(req, "n", 1);
    if (debug_args_refused()) return;  // the rate stays as it was
    // Zero would mean suppression without a rate, and a negative number would turn into a huge one
    // in the unsigned cast below: -1 would be 4,294,967,295. Both become 1.
    if (n <= 0) n = 1;
    overlay_loader_set_irq_suppress(1, static_cast<uint32_t>(n));
    std::string m;
    diag_text_append(&m, "\"irq_suppress\":1,\"ratelimit\":%d", n);
    debug_reply_members(id, m);
}

void cmd_overlay_irq_suppress_off(int id, const char*) {
    int on = 0;
    uint32_t rate = 0;
    uint64_t suppressed = 0;
    // The count is fetched before the switch-off, so the reply does not depend on what switching
    // off does to it.
    overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    std::string m;
    diag_text_append(&m, "\"irq_suppress\":0,\"was_suppressed\":%llu", debug_ull(suppressed));
    debug_reply_members(id, m);
}

void cmd_overlay_native_event_granularity(int id, const char* req) {
    char mode[32];
    if (!json_get_str(req, "mode", mode, sizeof mode))
        return debug_server_send_error(id, "missing mode (conservative|normal)");
    // Any mode other than exactly "conservative" selects the normal one, misspellings included;
    // the reply names the mode that took effect.
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0;
    // Has to follow the assignment, so that the update sees the new mode.
    psx_cyc_unusual_update();
    std::string m;
    diag_text_append(&m, "\"event_granularity\":\"%s\"", g_event_step_conservative ? "conservative" : "normal");
    debug_reply_members(id, m);
}

void cmd_overlay_cps_probe(int id, const char* req) {
    uint32_t addr = 0;
    const int has_addr = debug_arg_hex(req, "addr", &addr);
    if (debug_args_refused()) return;
    // A new address is set before the results are fetched, so the reply already belongs to it.
    // Without "addr" the present probe is shown and left running.
    if (has_addr) overlay_loader_cps_probe_set(addr);
    uint32_t pc = 0, count = 0, found = 0;
    int32_t index = 0, ranges = 0, matched = 0, outcome = 0, in_range = 0;
    overlay_loader_cps_probe_get(&pc, &count, &found, &index, &ranges, &matched, &outcome, &in_range);
    std::string m;
    // Shown under other names than the locals: found is "chosen_addr", index is "ci" and ranges is
    // "chosen_nranges". in_range is printed before matched, though the call returns them the other
    // way round.
    diag_text_append(&m,
                     "\"probe_pc\":\"0x%08X\",\"count\":%u,\"chosen_addr\":\"0x%08X\",\"ci\":%d,\"chosen_nranges\":%d,"
                     "\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d",
                     pc, count, found, index, ranges, in_range, matched, outcome);
    debug_reply_members(id, m);
}

void cmd_overlay_capture_dump(int id, const char*) {
    // The store is written out first; the reply then gives the number of entries it holds.
    overlay_capture_write_json();
    std::string m;
    diag_text_append(&m, "\"capture_entries\":%d", overlay_capture_count());
    debug_reply_members(id, m);
}

// The bitmap keeps 32 pages to a word. Page 152, at 0x98000, is bit 24 of word 4, as 152 >> 5 is 4
// and 152 & 31 is 24.
bool page_dirty(uint32_t page) { return (dirty_ram_get_bitmap_word(page >> 5) >> (page & 31)) & 1u; }

// Joins neighbouring dirty pages into regions and writes each to a file named after its CRC, so
// regions with the same bytes share one file. An error ends the command without the list, while
// files written up to then stay on disk.
void cmd_overlay_dump(int id, const char* req) {
    uint32_t lo = 0x98000;
    debug_arg_number(req, "lo", PSX_NUMBER_C, &lo);
    if (debug_args_refused()) return;  // no folder is made
    char dir[512];
    if (!debug_arg_out_name(req, "dir", "overlays", dir)) return debug_server_send_error(id, k_debug_out_refused);
    // A folder that exists already is fine, so the dump can be repeated into it. mkdir makes one
    // level, so the parent has to be there.
    if (mkdir(dir, 0777) != 0 && errno != EEXIST) return debug_server_send_error(id, k_debug_out_refused);
    std::string m = "\"regions\":[";
    bool first = true;
    // "lo" is an offset into RAM and is rounded down to its page: 0x98FFF starts at page 152. An
    // address such as 0x80098000 gives a page far beyond 512, which the clamp below turns into an
    // empty list.
    const uint64_t first_page = lo >> 12;
    for (uint32_t page = first_page < k_ram_pages ? static_cast<uint32_t>(first_page) : k_ram_pages;
         page < k_ram_pages;) {
        if (!page_dirty(page)) {
            ++page;
            continue;
        }
        // Finds the page after the run. With pages 152 to 154 dirty, end is 155, the address
        // 0x98000 and the size 0x3000.
        uint32_t end = page;
        while (end < k_ram_pages && page_dirty(end)) ++end;
        const uint32_t addr = page * k_page_bytes, size = (end - page) * k_page_bytes;
        std::vector<uint8_t> bytes(size);
        // RAM is read a byte at a time through the probe, at its cached-segment address, which
        // starts at 0x80000000.
        for (uint32_t i = 0; i < size; ++i) bytes[i] = diag_read_byte(0x80000000u + addr + i);
        const uint32_t crc = crc32_compute(bytes.data(), size);
        // Eight hex digits, ".bin" and the terminator take 13 of the 16 bytes.
        char name[16];
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        const std::string path = std::string(dir) + "/" + name;
        // A region whose file is not there would be named in vain.
        if (!debug_out_name_in_ok(dir, name) || !debug_out_write(path.c_str(), bytes.data(), bytes.size()))
            return debug_server_send_error(id, ("cannot write " + value_shown(path)).c_str());
        diag_text_append(&m, "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}",
                         first ? "" : ",", addr, size, crc, name);
        first = false;
        // Goes on behind the run. That page is either clean or the end of RAM, so no page is
        // written twice.
        page = end;
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

void cmd_autocompile_status(int id, const char*) {
    int enabled = 0, capture_active = 0, write_state = 0, job_pending = 0, provider_pending = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0, job_attempts = 0, provider_attempts = 0;
    uint64_t pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    overlay_autocapture_get_gates(&capture_active, &write_state, &job_pending, &job_attempts, &provider_pending,
                                  &provider_attempts);
    const uint64_t since = overlay_autocapture_ms_since_sample();
    std::string m;
    // "wedged" is derived here: capture is enabled and the last sample is more than 30,000 ms old.
    // At 30,000 it is still 0, at 30,001 it is 1, and with capture disabled it stays 0 however old
    // the sample is.
    diag_text_append(&m,
                     "\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_mult\":%u,"
                     "\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,"
                     "\"gate\":\"%s\",\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,"
                     "\"write_job_pending\":%d,\"write_job_attempts\":%u,\"provider_pending\":%d,"
                     "\"provider_attempts\":%u},",
                     enabled, triggers, futile, backoff, debug_ull(pressure), debug_ull(overlay_autocapture_last_insns_delta()),
                     enabled && since > 30000 ? 1 : 0, debug_escaped(overlay_autocapture_gate_name()).c_str(),
                     debug_ull(since), capture_active, write_state, job_pending, job_attempts, provider_pending,
                     provider_attempts);
    // Background compilation's own status object, in the 4 KiB it is given.
    char compile[4096];
    autocompile_status_json(compile, sizeof compile);
    m += "\"compile\":";
    // Inserted without escaping, because it is an object and not a text.
    m += compile;
    debug_reply_members(id, m);
}

void cmd_autocompile_run(int id, const char*) {
    const CodeProvider* p = code_provider_active();
    // With no active provider, or one without a request function, nothing is called and "started"
    // is 0. "backend" still tells the two apart: "none" for the first, the provider's name for the
    // second.
    const int started = p && p->request ? p->request() : 0;
    std::string m;
    diag_text_append(&m, "\"started\":%d,\"backend\":\"%s\"", started, p ? debug_escaped(p->name).c_str() : "none");
    debug_reply_members(id, m);
}


// The wrapped handlers are those that take large buffers: the loader's text dumps and the RAM
// regions.
const DebugCommand k_overlays_commands[] = {
    {"overlay_loader_status", cmd_overlay_loader_status},
    {"overlay_rescan", cmd_overlay_rescan},
    {"overlay_candidates", debug_oom_guarded<cmd_overlay_candidates>},
    {"overlay_shadow_dump", debug_oom_guarded<cmd_overlay_shadow_dump>},
    {"overlay_shadow_detail", debug_oom_guarded<cmd_overlay_shadow_detail>},
    {"overlay_native_ring", debug_oom_guarded<cmd_overlay_native_ring>},
    {"overlay_fp_dump", cmd_overlay_fp_dump},
    {"overlay_native_on", cmd_overlay_native_on},
    {"overlay_native_off", cmd_overlay_native_off},
    {"overlay_native_block", cmd_overlay_native_block},
    {"overlay_diff_on", cmd_overlay_diff_on},
    {"overlay_diff_off", cmd_overlay_diff_off},
    {"overlay_irq_suppress_on", cmd_overlay_irq_suppress_on},
    {"overlay_irq_ratelimit", cmd_overlay_irq_ratelimit},
    {"overlay_irq_suppress_off", cmd_overlay_irq_suppress_off},
    {"overlay_native_event_granularity", cmd_overlay_native_event_granularity},
    {"overlay_cps_probe", cmd_overlay_cps_probe},
    {"overlay_capture_dump", cmd_overlay_capture_dump},
    {"overlay_dump", debug_oom_guarded<cmd_overlay_dump>},
    {"autocompile_status", cmd_autocompile_status},
    {"autocompile_run", cmd_autocompile_run},
};

}  // namespace

// Gives the number of entries, not bytes, and a pointer to a static table that the caller must not
// free.
const DebugCommand* debug_commands_overlays(size_t* count) {
    *count = sizeof k_overlays_commands / sizeof k_overlays_commands[0];
    return k_overlays_commands;
}
