// Commands that report or switch features other subsystems own: the
// interpreter's lock-step comparisons, the game options, the frame-latency
// ring, the xprobe call tracer, data shards, the vsync-query shortcut, the
// warm CD route and text translation; and the run loop's ring of BIOS-thread
// context saves and restores.
#include <cstring>
#include <memory>
#include <new>

#include "config/game_options.h"
#include "diag/debug_commands_machine.h"
#include "diag/debug_reply.h"
#include "diag/xlate_command.h"
#include "disc/cdrom.h"
#include "disc/data_shards.h"
#include "disc/vsync_query_hle.h"
#include "exec/ls_shadow.h"
#include "exec/psx_scheduler.h"
#include "exec/xprobe.h"
#include "platform/diag_text.h"
#include "platform/value_text.h"
#include "video/latency_ring.h"
#include "video/vk_renderer.h"

// A text producer's output placed as the value of key; an empty text (nothing
// produced) becomes an empty object.
typedef size_t (*TextSource)(char* buffer, size_t size);

// The text is inserted unescaped, so it must already be valid JSON and end in a zero byte. No
// comma is added: a caller that writes a second member puts one in itself, as cmd_latency does.
static void place(std::string* m, const char* key, const char* text) {
    diag_text_append(m, "\"%s\":", key);
    *m += text[0] ? text : "{}";
}

// Shared body of the two lock-step commands, which differ in their key, buffer size and the three
// functions passed in. Settings are applied before the report is fetched, so the reply shows the
// state after the change, and a request without arguments only reports.
static void lockstep_command(int id, const char* req, const char* key, size_t cap, void (*set_record_only)(int),
                             void (*set_window)(uint32_t, uint32_t), TextSource report) {
    const int lo = json_get_int(req, "lo", -1), hi = json_get_int(req, "hi", -1);
    const int record_only = json_get_int(req, "record_only", -1);
    if (record_only >= 0) set_record_only(record_only);
    // The window moves only when both ends are given and neither is negative. A request with "lo"
    // alone leaves it as it was.
    if (lo >= 0 && hi >= 0) set_window(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
    std::unique_ptr<char[]> text(new (std::nothrow) char[cap]);
    if (!text) return debug_server_send_error(id, "oom");
    // Ending the text at its first byte means a report that writes nothing leaves an empty string,
    // which place turns into {} instead of reading uninitialised memory.
    text[0] = 0;
    report(text.get(), cap);
    std::string m;
    place(&m, key, text.get());
    debug_reply_members(id, m);
}

static void cmd_lockstep(int id, const char* req) {
    lockstep_command(id, req, "lockstep", 4096, ls_set_record_only, ls_set_window, ls_get_diverge_json);
}

static void cmd_lockstep_func(int id, const char* req) {
    lockstep_command(id, req, "lockstep_func", 8192, ls_func_set_record_only, ls_func_set_window, ls_get_func_json);
}

static void cmd_game_options(int id, const char*) {
    char text[3072];
    text[0] = 0;
    game_options_debug_json(text, sizeof text);
    std::string m;
    place(&m, "go", text);
    debug_reply_members(id, m);
}

// The summary covers "window" frames, 240 by default. A nonzero "raw" adds the single frames, up
// to a "count" of 120 unless the request says otherwise, in a larger buffer that is allocated just
// for that case.
static void cmd_latency(int id, const char* req) {
    char summary[2048];
    summary[0] = 0;
    latency_ring_summary_json(summary, sizeof summary, json_get_int(req, "window", 240));
    std::string m;
    place(&m, "summary", summary);
    if (json_get_int(req, "raw", 0)) {
        std::unique_ptr<char[]> frames(new (std::nothrow) char[16384]);
        if (!frames) return debug_server_send_error(id, "oom");
        frames[0] = 0;
        latency_ring_dump_json(frames.get(), 16384, json_get_int(req, "count", 120));
        m.push_back(',');
        diag_text_append(&m, "\"frames\":");
        // The frames are an array, so an empty text must become [] here. That is why this member
        // is written by hand and not through place, which would put {}.
        m += frames[0] ? frames.get() : "[]";
    }
    debug_reply_members(id, m);
}

static void cmd_vk_perf(int id, const char*) {
    std::unique_ptr<char[]> text(new (std::nothrow) char[49153]);
    if (!text) return debug_server_send_error(id, "oom");
    text[0] = 0;
    vk_perf_json(text.get(), 49153);
    std::string m;
    place(&m, "vk_perf", text.get());
    debug_reply_members(id, m);
}

// Arguments left out count as 0 and are still passed on, so a bare request arms the tracer with
// three zeros and is no mere query. The reply repeats the values sent, not values read back.
static void cmd_xprobe_arm(int id, const char* req) {
    const int trip = json_get_int(req, "frame_trip", 0), stk = json_get_int(req, "stk_kb", 0),
              warmup = json_get_int(req, "warmup", 0);
    dirty_ram_xprobe_arm(trip, stk, warmup);
    std::string m;
    diag_text_append(&m, "\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d", trip, stk, warmup);
    debug_reply_members(id, m);
}

// With "targets" it replaces the watch list first; with or without it, the reply lists what the
// tracer then holds. A list that is refused is answered with the parser's reason.
static void cmd_xprobe_watch(int id, const char* req) {
    // The two extra bytes hold the terminator and one character beyond the limit. A list that is
    // one too long therefore still shows its excess in strlen: with a limit of 511 the buffer has
    // 513 bytes and a length of 512 is refused, not quietly shortened.
    char targets[k_debug_list_max + 2];
    std::string why;
    const bool given = json_get_str(req, "targets", targets, sizeof targets) != nullptr;
    if (given && std::strlen(targets) > k_debug_list_max)
        return debug_server_send_error(id, "targets: longer than a list may be (511 characters)");
    // The server's numeric text is C notation.
    if (given && !dirty_ram_xprobe_watch_set(targets, PSX_NUMBER_C, &why))
        return debug_server_send_error(id, ("targets: " + why).c_str());
    const uint32_t count = dirty_ram_xprobe_watch_count();
    std::string list = "[";
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t address = 0;
        if (!dirty_ram_xprobe_watch_get(i, &address)) break;
        std::string item;
        diag_text_append(&item, "%s\"0x%08X\"", i ? "," : "", address);
        // Keeps the list text under 744 characters. The bracket and the first address take 13
        // characters and each further address with its comma another 13, so 57 addresses make 741
        // and the next one is left out. "count" still gives the full number.
        if (list.size() + item.size() >= 744) break;
        list += item;
    }
    list.push_back(']');
    std::string m;
    diag_text_append(&m, "\"count\":%u,\"watching\":", count);
    m += list;
    if (count == 0)
        m += ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of what the game "
             "calls; pass targets=0x... to watch\"";
    debug_reply_members(id, m);
}

// Members from a statistics producer that writes members without braces.
static void stats_reply(int id, int (*stats)(char*, int), size_t cap) {
    // The buffer is not cleared first, so the producer must end its text whenever it returns a
    // length below cap.
    std::unique_ptr<char[]> text(new (std::nothrow) char[cap]);
    if (!text) return debug_server_send_error(id, "oom");
    const int n = stats(text.get(), static_cast<int>(cap));
    // A negative length means failure, and a length of cap or more means the text did not fit:
    // with 512 bytes, 512 characters leave no room for the terminator. Cut members would break the
    // JSON, so the reply then carries none.
    if (n < 0 || static_cast<size_t>(n) >= cap) text[0] = 0;
    debug_reply_members(id, text.get());
}

// Only 0 and 1 switch the feature. An absent value reads as -1 and, like any other number, leaves
// the setting alone, so the same command serves as a query. The statistics are read after the
// switch.
static void cmd_data_shards(int id, const char* req) {
    const int enable = json_get_int(req, "enable", -1);
    if (enable == 0 || enable == 1) ds_set_enabled(enable);
    stats_reply(id, ds_stats_json, 1024);
}

// Three independent switches, each changed only by an exact 0 or 1, so one request may set one of
// them and leave the others.
static void cmd_vsync_query_hle(int id, const char* req) {
    const int enable = json_get_int(req, "enable", -1), horizon = json_get_int(req, "horizon", -1),
              extra = json_get_int(req, "extra", -1);
    if (enable == 0 || enable == 1) psx_vsync_query_hle_set_enabled(enable);
    if (horizon == 0 || horizon == 1) psx_vsync_query_hle_set_horizon_enabled(horizon);
    if (extra == 0 || extra == 1) psx_vsync_query_hle_set_extra_horizon_enabled(extra);
    stats_reply(id, psx_vsync_query_hle_stats_json, 512);
}

static void cmd_warm_cd_route(int id, const char* req) {
    const int enable = json_get_int(req, "enable", -1);
    if (enable == 0 || enable == 1) cdrom_warm_route_set_enabled(enable);
    stats_reply(id, cdrom_warm_route_stats_json, 512);
}

// Without a "sub" member json_get_str yields null, and that null is passed on so that
// debug_xlate_reply can tell a bare request from a named one.
static void cmd_xlate(int id, const char* req) {
    char sub[32];
    std::string m;
    if (!debug_xlate_reply(json_get_str(req, "sub", sub, sizeof sub), &m)) return debug_server_send_error(id, "oom");
    debug_reply_members(id, m);
}

// The ring helper picks the last "count" records and calls the lambda for each; the flag it passes
// marks the first, which gets no comma. Zero records may be asked for, and the upper limit is the
// ring's own size.
static void cmd_thread_ctx_ring(int id, const char* req) {
    std::string m;
    debug_list_ring_tail(&m, g_thread_ctx_ring, debug_arg_count(req, "count", 64, 0, PSX_SCHED_RING),
                         [](std::string* out, const ThreadCtxRecord& r, bool first) {
                             diag_text_append(out,
                                              "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\","
                                              "\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\","
                                              "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                                              first ? "" : ",", r.seq, r.frame, r.op ? "restore" : "save", r.tcb,
                                              r.resume_pc, r.sp, r.ra, r.sr, r.epc);
                         });
    debug_reply_members(id, m);
}

// Command names and their handlers; a handler is reachable only through its row here.
static const DebugCommand k_switches_commands[] = {
    {"data_shards", cmd_data_shards},
    {"vsync_query_hle", cmd_vsync_query_hle},
    {"warm_cd_route", cmd_warm_cd_route},
    {"lockstep", cmd_lockstep},
    {"lockstep_func", cmd_lockstep_func},
    {"xlate", cmd_xlate},
    {"latency", cmd_latency},
    {"vk_perf", cmd_vk_perf},
    {"game_options", cmd_game_options},
    {"xprobe_arm", cmd_xprobe_arm},
    {"xprobe_watch", cmd_xprobe_watch},
    {"thread_ctx_ring", cmd_thread_ctx_ring},
};

// The table is static, so the caller may keep the pointer. count must not be null.
const DebugCommand* debug_commands_switches(size_t* count) {
    *count = sizeof k_switches_commands / sizeof k_switches_commands[0];
    return k_switches_commands;
}
