// CD-ROM and loading inspection commands: the drive's registers and read
// state, its sector, command, event and timing records, load acceleration's
// bursts and switches, and the CD-ROM DMA transfers. Reads the drive, the DMA
// controller and the host frame's load tracking, so the start-up adds this
// family once the machine exists.
#include <cstring>
#include <memory>
#include <new>

#include "core/dma_diag.h"
#include "diag/debug_commands_machine.h"
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "disc/cdrom.h"
#include "disc/cdrom_diag.h"
#include "exec/fntrace.h"
#include "host/audio/sdl_audio.h"
#include "platform/diag_text.h"
#include "video/host_turbo.h"
#include "video/present_ring.h"
#include "video/presenter_settings.h"

// A frame bound pair where a negative bound is open.
static bool in_frames(uint32_t frame, int64_t lo, int64_t hi) {
    // Both bounds are inclusive. Each is tested for being negative before its cast, because -1
    // cast to unsigned would become a huge number: lo 100 with hi -1 accepts every frame from 100
    // on.
    return (lo < 0 || frame >= static_cast<uint64_t>(lo)) && (hi < 0 || frame <= static_cast<uint64_t>(hi));
}

// Takes one snapshot and formats the whole reply from it, so the members describe the same moment.
// The reply is built in four pieces.
static void cmd_cdrom_state(int id, const char*) {
    CdromDebugState s;
    cdrom_debug_snapshot(&s);
    std::string m;
    // This piece and the next two end with a comma and the last one does not; a member added at a
    // seam must keep that, or the reply stops being valid JSON.
    diag_text_append(&m,
                     "\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":%u,\"request\":%u,\"irq_enable\":%u,"
                     "\"irq_flag\":%u,\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,\"response_count\":%d,"
                     "\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,",
                     debug_ull(s.trace_seq), s.disc_present, s.index_reg, s.stat_reg, s.request_reg, s.irq_enable,
                     s.irq_flag, s.mode_reg, s.param_count, s.response_read, s.response_count, s.sector_unread,
                     s.sector_read_pos, s.sector_length, s.reading);
    diag_text_append(&m,
                     "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":%llu,"
                     "\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,",
                     s.read_min, s.read_sec, s.read_sect, s.read_cmd, s.read_delay, debug_ull(s.read_hold_cycles),
                     debug_ull(s.read_hold_events), debug_ull(s.int1_pended), debug_ull(s.int1_lost), s.pending_dataready);
    diag_text_append(&m,
                     "\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,"
                     "\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,"
                     "\"seek_msf\":[%u,%u,%u],",
                     debug_ull(s.accel_consumer_waits), debug_ull(s.accel_consumer_wait_cycles), debug_ull(s.ring_starved),
                     debug_ull(s.ring_dropped), s.filter_file, s.filter_channel, s.cd_muted, s.seek_min, s.seek_sec,
                     s.seek_sect);
    diag_text_append(&m,
                     "\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},"
                     "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%d,\"mode\":\"0x%02X\",\"have_raw\":%u},"
                     "\"i_stat\":\"0x%08X\"",
                     s.pending_cmd, s.pending_active, s.pending_ahead, s.pending_phase, s.last_sector_lba,
                     s.last_sector_size, s.last_sector_frame, s.last_sector_mode, s.last_sector_have_raw,
                     static_cast<uint32_t>(s.i_stat));
    debug_reply_members(id, m);
}

// Replies with a hex dump of part of the last sector and with the state of the current one. Both
// groups come from the same call, so they match each other.
static void cmd_cdrom_sector_dump(int id, const char* req) {
    const int32_t offset = static_cast<int32_t>(debug_arg_count(req, "offset", 0, 0, INT32_MAX));
    const int32_t len = static_cast<int32_t>(debug_arg_count(req, "len", 128, 1, 2340));
    // The nothrow form turns a failed allocation into an "oom" reply instead of an exception. The
    // size equals the largest len accepted above, so the copy fits whatever the request asks.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[2340]);
    if (!bytes) return debug_server_send_error(id, "oom");
    CdromLastSectorInfo info{};
    int32_t copied = cdrom_debug_copy_last_sector(offset, len, bytes.get(), &info);
    // A negative result is treated as no bytes. The reply's "len" is the number copied, not the
    // number requested, so the hex string has two digits for each byte of it.
    if (copied < 0) copied = 0;
    std::string m;
    diag_text_append(&m,
                     "\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":%d,\"size\":%d,"
                     "\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%d,\"hex\":\"",
                     info.sector_unread, info.sector_read_pos, info.sector_length, info.last_sector_lba,
                     info.last_sector_size, info.last_sector_frame, info.last_sector_mode, info.last_sector_have_raw,
                     offset, copied);
    debug_append_hex(&m, bytes.get(), static_cast<size_t>(copied), false);
    m.push_back('"');
    debug_reply_members(id, m);
}

// Lists kept sectors from the newest back, optionally for a single address. Entries that do not
// match are not counted, so a search by lba can reach back through the whole ring.
static void cmd_cdrom_sector_history(int id, const char* req) {
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 64, 1, 8192));
    uint32_t lba = 0;
    // The address is read as hexadecimal although the reply prints lba in decimal: "1F4" selects
    // the sector shown as 500.
    const bool by_lba = debug_arg_hex(req, "lba", &lba);
    const CdromSectorRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    // Sequence numbers count up from 0 and the ring keeps the last of them. With a ring of 8 slots
    // and total 10, records 2 to 9 remain and oldest is 2.
    const uint64_t oldest = total > CDROM_SECTOR_HISTORY_SIZE ? total - CDROM_SECTOR_HISTORY_SIZE : 0;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"oldest\":%llu,\"entries\":[", debug_ull(total), debug_ull(oldest));
    uint64_t emitted = 0;
    // s stays one above the record it stands for, so the unsigned counter can go down to oldest,
    // even when that is 0, without wrapping. A null ring ends the loop at once and gives an empty
    // list.
    for (uint64_t s = total; s > oldest && emitted < count && ring && debug_reply_has_room(m); --s) {
        // Masking finds the slot only while the ring's size is a power of two; another size would
        // need a modulo here and in the other history commands.
        const CdromSectorRecord& r = ring[(s - 1) & (CDROM_SECTOR_HISTORY_SIZE - 1)];
        // A slot whose stored number differs does not hold the wanted record, so it is skipped
        // rather than shown under the wrong sequence number.
        if (r.seq != s - 1 || (by_lba && static_cast<uint32_t>(r.lba) != lba)) continue;
        // Limits the hex dump to the bytes array of the record, whatever length was recorded;
        // "bytes_len" carries the limited value, so it agrees with the hex text.
        const uint32_t kept = r.bytes_kept < CDROM_SECTOR_HISTORY_BYTES ? r.bytes_kept : uint32_t{CDROM_SECTOR_HISTORY_BYTES};
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
                         "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
                         "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
                         "\"bytes_len\":%u,\"hex\":\"",
                         emitted ? "," : "", debug_ull(r.seq), r.lba, r.size, r.frame, r.mode_reg, r.have_raw, r.raw_mode,
                         r.xa_file, r.xa_channel, r.xa_submode, r.xa_coding, r.data_delivered, r.xa_delivered,
                         r.skip_reason, kept);
        debug_append_hex(&m, r.bytes, kept, false);
        m += "\"}";
        // Counted after a complete entry, which also decides the comma: the first entry written
        // gets none, even if earlier records were filtered out.
        ++emitted;
    }
    debug_reply_list_end(id, &m, emitted);
}

static void cmd_cdrom_sector_history_clear(int id, const char*) {
    cdrom_debug_clear_sector_history();
    debug_server_send_ok(id);
}

// Walks back from the newest command, as the sector history does, and filters by frame. count
// limits the matches, so a narrow frame range still finds old commands that are in the ring.
static void cmd_cdrom_command_history(int id, const char* req) {
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 128, 1, 8192));
    const int64_t frame_lo = json_get_int(req, "frame_lo", -1), frame_hi = json_get_int(req, "frame_hi", -1);
    const CdromCommandRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = total > CDROM_COMMAND_HISTORY_SIZE ? total - CDROM_COMMAND_HISTORY_SIZE : 0;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"oldest\":%llu,\"entries\":[", debug_ull(total), debug_ull(oldest));
    uint64_t emitted = 0;
    for (uint64_t s = total; s > oldest && emitted < count && ring && debug_reply_has_room(m); --s) {
        const CdromCommandRecord& r = ring[(s - 1) & (CDROM_COMMAND_HISTORY_SIZE - 1)];
        if (r.seq != s - 1 || !in_frames(r.frame, frame_lo, frame_hi)) continue;
        // Separates commands that were executed from those that were queued, so the same command
        // byte may show up under both kinds.
        const char* kind = r.kind == 'C' ? "exec" : r.kind == 'Q' ? "queued" : "unknown";
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\","
                         "\"param_count\":%u,\"params\":",
                         emitted ? "," : "", debug_ull(r.seq), debug_ull(r.cycle), r.frame, kind, r.cmd, r.param_count);
        // At most 16 parameter bytes are printed, which bounds the read of params, while
        // "param_count" shows the recorded number unchanged.
        debug_append_bytes(&m, r.params, r.param_count < 16 ? r.param_count : 16);
        diag_text_append(&m,
                         ",\"stat\":%u,\"request\":%u,\"irq_enable\":%u,\"irq_flag\":%u,\"mode\":\"0x%02X\","
                         "\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"reading\":%u,"
                         "\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
                         "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\"}",
                         r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.seek_min, r.seek_sec,
                         r.seek_sect, r.read_min, r.read_sec, r.read_sect, r.read_cmd, r.reading, r.pending_cmd,
                         r.pending_active, r.queued_cmd, r.queued, r.func, r.pc, r.i_stat);
        ++emitted;
    }
    debug_reply_list_end(id, &m, emitted);
}

static void cmd_cdrom_command_history_clear(int id, const char*) {
    cdrom_debug_clear_command_history();
    debug_server_send_ok(id);
}

// The letters are case-sensitive and the pairs mean different things: 'S' is a sector and 's' a
// skipped one, 'F' a fired interrupt and 'f' a masked one. An unlisted letter is shown as
// "unknown" and its record is kept.
static const char* trace_kind_name(uint8_t kind) {
    switch (kind) {
        case 'A': return "xa_audio";
        case 'C': return "cmd";
        case 'D': return "dma";
        case 'F': return "fire_irq";
        case 'I': return "set_irq";
        case 'N': return "init";
        case 'O': return "overwrite";
        case 'R': return "read";
        case 'S': return "sector";
        case 'W': return "write";
        case 'X': return "xa_unsupported";
        case 'a': return "xa_skip";
        case 'f': return "irq_masked";
        case 's': return "sector_skip";
        default: return "unknown";
    }
}

// Lists the trace oldest first, unlike the sector and command histories. count picks the newest
// records before the frame filter runs, so a filtered reply can hold fewer than count entries even
// when older matches exist.
static void cmd_cdrom_trace_dump(int id, const char* req) {
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 256, 1, CDROM_TRACE_SIZE));
    const int64_t frame_lo = json_get_int(req, "frame_lo", -1), frame_hi = json_get_int(req, "frame_hi", -1);
    const CdromTraceRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = total > CDROM_TRACE_SIZE ? total - CDROM_TRACE_SIZE : 0;
    // Comparing the number kept with count first keeps the subtraction from going below oldest.
    // With 1,000 records in the ring and count 256 the walk starts at 744.
    const uint64_t from = total - oldest > count ? total - count : oldest;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"oldest\":%llu,\"entries\":[", debug_ull(total), debug_ull(oldest));
    uint64_t emitted = 0;
    for (uint64_t s = from; s < total && ring && debug_reply_has_room(m); ++s) {
        const CdromTraceRecord& r = ring[s & (CDROM_TRACE_SIZE - 1)];
        // Going forward, s is the sequence number itself, so the slot and the check use s and not
        // s - 1 as the backward walks do.
        if (r.seq != s || !in_frames(r.frame, frame_lo, frame_hi)) continue;
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,"
                         "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,",
                         emitted ? "," : "", debug_ull(r.seq), trace_kind_name(r.kind), r.address, r.value, r.width, r.func,
                         r.pc, r.frame, r.i_stat, r.index_reg);
        // The second half of the same entry, with the drive's registers as recorded at the event;
        // it closes the object that the first half opened.
        diag_text_append(&m,
                         "\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
                         "\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,"
                         "\"sector_pos\":%d,\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,"
                         "\"pending_delay\":%d,\"reading\":%u,\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                         r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.param_count,
                         r.response_read, r.response_count, r.sector_unread, r.sector_read_pos, r.sector_length,
                         r.pending_cmd, r.pending_active, r.pending_ahead, r.reading, r.read_cmd, r.read_delay);
        ++emitted;
    }
    debug_reply_list_end(id, &m, emitted);
}

static void cmd_cdrom_trace_clear(int id, const char*) {
    cdrom_debug_clear_trace();
    debug_server_send_ok(id);
}

// The same open and inclusive bounds as in_frames, but the comparison stays signed, since a sector
// address can be negative.
static bool in_lbas(int32_t lba, int64_t lo, int64_t hi) { return (lo < 0 || lba >= lo) && (hi < 0 || lba <= hi); }

// Replies the timing of the last tail sectors, oldest first. The address filter runs inside that
// window, so it narrows the list and does not look further back.
static void cmd_cdrom_timing_dump(int id, const char* req) {
    const uint64_t tail = static_cast<uint64_t>(debug_arg_count(req, "tail", 1024, 1, CDROM_TIMING_SIZE));
    const int64_t lba_lo = json_get_int(req, "lba_lo", -1), lba_hi = json_get_int(req, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"entries\":[", debug_ull(total));
    bool first = true;
    for (uint64_t s = total > tail ? total - tail : 0; s < total && debug_reply_has_room(m); ++s) {
        CdromTimingRecord r;
        // The record is copied out by number, and one that cannot be had is skipped without ending
        // the walk.
        if (!cdrom_timing_record(s, &r) || !in_lbas(r.lba, lba_lo, lba_hi)) continue;
        // The six flags are single bits, from bit 0 for data to bit 5 for intc_seen. Flags 0x13
        // therefore print data 1, dma 1, pended 0, lost 0, irq_armed 1 and intc_seen 0.
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,"
                         "\"intc\":%llu,\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
                         first ? "" : ",", debug_ull(r.seq), r.lba, r.frame, debug_ull(r.due_cycle), debug_ull(r.buffered_cycle),
                         debug_ull(r.irq_arm_cycle), debug_ull(r.intc_cycle), r.flags & 1u, (r.flags >> 1) & 1u, (r.flags >> 2) & 1u,
                         (r.flags >> 3) & 1u, (r.flags >> 4) & 1u, (r.flags >> 5) & 1u);
        first = false;
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

static void cmd_cdrom_timing(int id, const char* req) {
    // The reset comes before the statistics are read, so a request with reset 1 gets the cleared
    // figures; to keep the old ones, read them in a request before it.
    if (json_get_int(req, "reset", 0) == 1) cdrom_timing_reset();
    char stats[2048];
    int n = cdrom_timing_stats_json(stats, sizeof stats);
    // A negative length or one that does not fit means the text is unusable or cut short. It is
    // dropped whole, because half an object would break the reply's JSON.
    if (n < 0 || static_cast<size_t>(n) >= sizeof stats) stats[0] = 0;
    debug_reply_members(id, stats);
}

// Lists the logged transfers from disc to memory, oldest first. Three limits apply in turn: tail
// picks the newest part of the log, the address range filters it, and max_entries ends the list.
static void cmd_cd_read_log(int id, const char* req) {
    const int64_t tail = json_get_int(req, "tail", 256);
    const int64_t lba_lo = json_get_int(req, "lba_lo", -1), lba_hi = json_get_int(req, "lba_hi", -1);
    const int64_t max_entries = json_get_int(req, "max_entries", 65536);
    const uint64_t total = cd_dma_log_get_total();
    uint64_t count = total < CD_DMA_LOG_SIZE ? total : uint64_t{CD_DMA_LOG_SIZE};
    // A negative tail means everything still in the log, and 0 means nothing. The count in the
    // reply is this window's size before filtering, so it can be larger than the number of
    // entries.
    if (tail >= 0 && static_cast<uint64_t>(tail) < count) count = static_cast<uint64_t>(tail);
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"count\":%llu,\"entries\":[", debug_ull(total), debug_ull(count));
    int64_t emitted = 0;
    for (uint64_t i = total - count; i < total && emitted < max_entries && debug_reply_has_room(m); ++i) {
        // Preset to -1, so an entry that the call leaves unfilled is dropped by the test below,
        // even when both address bounds are open.
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(static_cast<uint32_t>(i), &lba, &dest, &size);
        if (lba < 0 || !in_lbas(lba, lba_lo, lba_hi)) continue;
        diag_text_append(&m, "%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", emitted ? "," : "", lba, dest, size);
        ++emitted;
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// Sets the rate only for n above 0; without n, or with 0 or less, it is a plain query. The reply
// reads the value back from the drive, so it shows the rate in force and not the number asked for.
static void cmd_cdrom_instant_rate(int id, const char* req) {
    const int n = json_get_int(req, "n", 0);
    if (n > 0) cdrom_set_instant_rate(n);
    std::string m;
    diag_text_append(&m, "\"instant_max_per_frame\":%d", cdrom_get_instant_rate());
    debug_reply_members(id, m);
}

// The drive keeps no sector-overwrite counters in this build: every value reads 0.
static void cmd_cd_overwrite(int id, const char*) {
    debug_reply_members(id,
                        "\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
                        "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}");
}

// Replies the recent load bursts with their length and speed. count cannot exceed
// CDROM_BURST_SIZE, the length of the local array, so the copy stays inside it.
static void cmd_cdrom_bursts(int id, const char* req) {
    const int32_t count = static_cast<int32_t>(debug_arg_count(req, "count", 32, 1, CDROM_BURST_SIZE));
    CdromBurst bursts[CDROM_BURST_SIZE];
    int32_t n = cdrom_get_bursts(bursts, count);
    if (n < 0) n = 0;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"instant_max_per_frame\":%d,\"bursts\":[", debug_ull(cdrom_get_burst_total()),
                     cdrom_get_instant_rate());
    for (int32_t i = 0; i < n && i < count; ++i) {
        const CdromBurst& b = bursts[i];
        // Both end frames belong to the burst, hence the + 1: a burst from frame 100 to frame 129
        // lasted 30 frames. The time is a plain difference, so a burst that starts and ends on the
        // same clock reading shows 0 ms.
        diag_text_append(&m,
                         "%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,"
                         "\"divisor\":%u}",
                         i ? "," : "", b.start_frame, b.last_frame, b.last_frame - b.start_frame + 1,
                         debug_ull(b.last_ms - b.start_ms), b.sectors, b.rate, b.divisor);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// Reads or sets the switch for turbo loading. The default -1 leaves it alone, as does any number
// other than 0 and 1, so a bare request is a query.
static void cmd_turbo_loads(int id, const char* req) {
    const int n = json_get_int(req, "n", -1);
    if (n == 0 || n == 1) g_turbo_loads_enabled = n;
    std::string m;
    diag_text_append(&m, "\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu",
                     g_turbo_loads_enabled, cdrom_load_in_progress(), fntrace_is_game_started(),
                     debug_ull(g_turbo_loads_frames));
    debug_reply_members(id, m);
}

// Works like turbo_loads for the audio switch. "enabled" is the setting this command changes,
// while "active" is a separate state that it only reports.
static void cmd_turbo_audio_sink(int id, const char* req) {
    const int n = json_get_int(req, "n", -1);
    if (n == 0 || n == 1) g_turbo_audio_sink_enabled = n;
    std::string m;
    diag_text_append(&m, "\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu", g_turbo_audio_sink_enabled,
                     g_turbo_audio_sink_active, debug_ull(g_turbo_audio_sink_frames));
    debug_reply_members(id, m);
}

// Lists the last count changes of the load state, oldest first. There is no check for room in the
// reply here; the length is bounded by count, which is limited to the ring's size.
static void cmd_load_transitions(int id, const char* req) {
    const uint64_t count =
        static_cast<uint64_t>(debug_arg_count(req, "count", 128, 1, k_load_transition_ring_size));
    const uint64_t total = load_transition_total();
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"edges\":[", debug_ull(total));
    bool first = true;
    // Starts at 0 while fewer than count edges exist, because total - count would wrap around in
    // unsigned arithmetic.
    for (uint64_t s = total > count ? total - count : 0; s < total; ++s) {
        LoadTransitionRecord r;
        if (!load_transition_get(s, &r)) continue;
        diag_text_append(&m, "%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
                         first ? "" : ",", debug_ull(s), r.frame, r.host_ms, r.read, r.load, r.turbo, r.load_run);
        // Cleared after an edge is written, not on each pass, so skipped records at the start do
        // not leave a leading comma.
        first = false;
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// Lists the drive's DMA transfers, oldest first, with registers and position at start and end, so
// one entry shows what a transfer changed.
static void cmd_dma_cdrom_history(int id, const char* req) {
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 256, 1, CDROM_DMA_HISTORY_SIZE));
    const int64_t frame_lo = json_get_int(req, "frame_lo", -1), frame_hi = json_get_int(req, "frame_hi", -1);
    const CdromDmaHistoryRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = total > CDROM_DMA_HISTORY_SIZE ? total - CDROM_DMA_HISTORY_SIZE : 0;
    uint64_t start = oldest;
    // Without newest, the list holds the first count matches from the oldest record on. With it,
    // the walk begins count records before the end: total 500 and count 100 start at 400, and the
    // frame filter then works on those 100.
    if (json_get_int(req, "newest", 0) && total - oldest > count) start = total - count;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"oldest\":%llu,\"entries\":[", debug_ull(total), debug_ull(oldest));
    uint64_t emitted = 0;
    for (uint64_t s = start; s < total && emitted < count && ring && debug_reply_has_room(m); ++s) {
        const CdromDmaHistoryRecord& r = ring[s & (CDROM_DMA_HISTORY_SIZE - 1)];
        // The filter looks at the starting frame alone, so a transfer that began before frame_lo
        // and ended inside the range is not listed.
        if (r.seq != s || !in_frames(r.frame_start, frame_lo, frame_hi)) continue;
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\","
                         "\"final_addr\":\"0x%08X\",\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\","
                         "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",",
                         emitted ? "," : "", debug_ull(r.seq), r.frame_start, r.frame_end, r.start_addr, r.final_addr,
                         r.requested_words, r.moved_words, r.bcr, r.chcr, r.dpcr, r.dicr_start, r.dicr_end);
        diag_text_append(&m,
                         "\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                         "\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,\"sector_read_pos_end\":%d,"
                         "\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,\"completed\":%u,"
                         "\"first_words\":",
                         r.i_stat_start, r.i_stat_end, r.func, r.pc, r.lba, r.sector_size, r.sector_read_pos_start,
                         r.sector_read_pos_end, r.mode, r.sector_available_start, r.sector_available_end, r.completed);
        // Prints at most 16 of the words kept from the start of the transfer, and the same from
        // its end below. A transfer is thus recognisable by its data without listing it whole.
        debug_append_words(&m, r.first_words, r.first_count < 16 ? r.first_count : 16);
        m += ",\"last_words\":";
        debug_append_words(&m, r.last_words, r.last_count < 16 ? r.last_count : 16);
        m.push_back('}');
        ++emitted;
    }
    // Hands over the number of entries written, which can be below count when the filter, the end
    // of the ring or the room in the reply stopped the list.
    debug_reply_list_end(id, &m, emitted);
}

// Pairs each request name with its handler. A new command needs a row here to be found, and its
// arguments need rows in the argument table, or the request check refuses them.
static const DebugCommand k_cdrom_commands[] = {
    {"cdrom_state", cmd_cdrom_state},
    {"cdrom_sector_dump", cmd_cdrom_sector_dump},
    {"cdrom_sector_history", cmd_cdrom_sector_history},
    {"cdrom_sector_history_clear", cmd_cdrom_sector_history_clear},
    {"cdrom_command_history", cmd_cdrom_command_history},
    {"cdrom_command_history_clear", cmd_cdrom_command_history_clear},
    {"cdrom_trace_dump", cmd_cdrom_trace_dump},
    {"cdrom_trace_clear", cmd_cdrom_trace_clear},
    {"dma_cdrom_history", cmd_dma_cdrom_history},
    {"cdrom_timing_dump", cmd_cdrom_timing_dump},
    {"cd_read_log", cmd_cd_read_log},
    {"cdrom_instant_rate", cmd_cdrom_instant_rate},
    {"cd_overwrite", cmd_cd_overwrite},
    {"cdrom_bursts", cmd_cdrom_bursts},
    {"cdrom_timing", cmd_cdrom_timing},
    {"turbo_loads", cmd_turbo_loads},
    {"turbo_audio_sink", cmd_turbo_audio_sink},
    {"load_transitions", cmd_load_transitions},
};

// Gives the start-up the table and its length; the array is static, so the caller may keep the
// pointer and must not free it.
const DebugCommand* debug_commands_cdrom(size_t* count) {
    *count = sizeof k_cdrom_commands / sizeof k_cdrom_commands[0];
    return k_cdrom_commands;
}
