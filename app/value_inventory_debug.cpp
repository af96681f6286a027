// The values of the debug server's arguments: every argument each command
// reads, with its kind and the reader that takes it. `bad` stands as it is sent
// in the JSON request; `given_with` holds the request's other members that the
// command needs before it reads the value; `says` is a piece of the failure
// reply that refuses it. An argument whose every value means something (free
// text, a word whose other values select a default) has no bad value.
#include "value_inventory.h"

namespace {

// The rows of one command.
constexpr ValueEntry arg(const char* command) { return value_rows(VALUE_SRC_DEBUG_ARGUMENT, command, "json_get_str"); }
// A count: read whole and clamped into [lo, hi].
constexpr ValueEntry count(const char* command, const char* key, int64_t lo, int64_t hi) {
    return arg(command).count(key, lo, hi).read_by("debug_arg_count");
}
// A whole number of 32 bits in C notation, bare or quoted (true and false are 1 and 0).
constexpr ValueEntry number(const char* command, const char* key) {
    return arg(command).number(key).within(INT32_MIN, INT32_MAX).read_by("json_get_int");
}
// A hexadecimal address or word ("0x" optional); a bare JSON number is its decimal value.
constexpr ValueEntry hex(const char* command, const char* key) {
    return arg(command).hex(key).read_by("debug_arg_hex");
}
// An address or number of 32 bits in C notation (0x hexadecimal, a leading 0 octal, else decimal).
constexpr ValueEntry c_number(const char* command, const char* key) {
    return arg(command).number(key).within(0, UINT32_MAX).read_by("debug_arg_number");
}
// A cycle, sequence or frame bound of 64 bits.
constexpr ValueEntry u64(const char* command, const char* key) {
    return arg(command).count(key, 0, INT64_MAX).read_by("debug_arg_u64");
}
constexpr ValueEntry i64(const char* command, const char* key) {
    return arg(command).count(key, INT64_MIN, INT64_MAX).read_by("debug_arg_i64");
}
// A file (or folder) the command writes: a plain name in the working folder;
// `bad` names one elsewhere.
constexpr ValueEntry out_file(const char* command, const char* key) {
    return arg(command).path(key, VALUE_PATH_OUTPUT).read_by("debug_arg_out_name");
}

}  // namespace

const ValueEntry k_value_inventory_debug[] = {
    // The request's own members: its number, read before the command.
    number("ping", "id").refused("\"abc\"", "id: not a whole number of 32 bits"),
    // Counts within a range: read whole and clamped into it; a value that is no
    // whole number of 32 bits (text, a fraction, a 33rd bit) is refused by name.
    count("cdrom_sector_dump", "offset", 0, 2147483647).refused("4294967296", "offset: not a whole number of 32 bits"),
    count("cdrom_sector_dump", "len", 1, 2340).refused("4.5", "len: not a whole number of 32 bits"),
    count("cdrom_sector_history", "count", 1, 8192).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("cdrom_command_history", "count", 1, 8192).refused("4294967296", "count: not a whole number of 32 bits"),
    count("cdrom_trace_dump", "count", 1, 65536).refused("4.5", "count: not a whole number of 32 bits"),
    count("cdrom_timing_dump", "tail", 1, 4096).refused("\"abc\"", "tail: not a whole number of 32 bits"),
    count("cdrom_bursts", "count", 1, 128).refused("4294967296", "count: not a whole number of 32 bits"),
    count("load_transitions", "count", 1, 512).refused("4.5", "count: not a whole number of 32 bits"),
    count("dma_cdrom_history", "count", 1, 8192).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("dma_trace_dump", "count", 1, 16384).refused("4294967296", "count: not a whole number of 32 bits"),
    count("irqctx_ring", "count", 1, 4096).refused("4.5", "count: not a whole number of 32 bits"),
    count("imask_trace", "count", 1, 4096).refused("4294967296", "count: not a whole number of 32 bits"),
    count("hle_dump", "tail", 0, 16384).refused("4.5", "tail: not a whole number of 32 bits"),
    count("bioscall_dump", "tail", 0, 65536).refused("\"abc\"", "tail: not a whole number of 32 bits"),
    count("unknown_dispatch_log", "tail", 0, 65536).refused("4294967296", "tail: not a whole number of 32 bits"),
    count("fntrace_dump", "count", 1, 4194304).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("read_frame_ram", "len", 1, 128).refused("\"abc\"", "len: not a whole number of 32 bits"),
    count("record_frame_dump", "offset", 0, 2147483647).refused("4.5", "offset: not a whole number of 32 bits"),
    count("record_frame_dump", "count", 1, 4000).refused("4294967296", "count: not a whole number of 32 bits"),
    count("record_reads_dump", "offset", 0, 2147483647).refused("4.5", "offset: not a whole number of 32 bits"),
    count("record_reads_dump", "count", 1, 4000).refused("4294967296", "count: not a whole number of 32 bits"),
    count("frame_fingerprint", "count", 1, 32768).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("freeze_check", "window", 1, 65536).refused("4294967296", "window: not a whole number of 32 bits"),
    count("gpu_frame_dump", "count", 1, 65536)
        .given_with("\"frame\":0")
        .refused("4.5", "count: not a whole number of 32 bits"),
    count("gl_fbo_peek", "w", 1, 128).refused("\"abc\"", "w: not a whole number of 32 bits"),
    count("vram_peek", "w", 1, 128).refused("\"abc\"", "w: not a whole number of 32 bits"),
    count("gl_fbo_peek", "h", 1, 128).refused("4294967296", "h: not a whole number of 32 bits"),
    count("vram_peek", "h", 1, 128).refused("4294967296", "h: not a whole number of 32 bits"),
    count("gl_coh_ring", "n", 1, 8192).refused("4.5", "n: not a whole number of 32 bits"),
    count("gl_present_ring", "n", 1, 4096).refused("\"abc\"", "n: not a whole number of 32 bits"),
    count("present_ring", "n", 1, 4096).refused("4294967296", "n: not a whole number of 32 bits"),
    count("disp_ring", "count", 1, 128).refused("4.5", "count: not a whole number of 32 bits"),
    count("sp_ring", "count", 1, 512).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("sio_trace", "count", 1, 1048576).refused("4294967296", "count: not a whole number of 32 bits"),
    count("sio_irq_dump", "count", 1, 1048576).refused("4.5", "count: not a whole number of 32 bits"),
    count("card_handoff", "count", 0, 256).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("card_txn_dump", "count", 1, 65536).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("card_data_writes", "count", 1, 4096).refused("4294967296", "count: not a whole number of 32 bits"),
    count("parity_dump", "count", 1, 131072).refused("4.5", "count: not a whole number of 32 bits"),
    count("starv_ring", "count", 1, 2048).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("thread_trace", "count", 0, 2048).refused("4294967296", "count: not a whole number of 32 bits"),
    count("restore_trace", "count", 0, 65536).refused("4.5", "count: not a whole number of 32 bits"),
    count("sio_ctrl_reg_trace", "count", 0, 65536).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("card_trace_dump", "count", INT32_MIN, 65536).refused("4294967296", "count: not a whole number of 32 bits"),
    count("card_mgr_trace", "count", 1, 65536).refused("4294967296", "count: not a whole number of 32 bits"),
    count("evcb_walk_dump", "count", 1, 4096).refused("4.5", "count: not a whole number of 32 bits"),
    count("spu_ram", "len", 1, 4096).refused("\"abc\"", "len: not a whole number of 32 bits"),
    count("spu_events", "count", 1, 4096).refused("4294967296", "count: not a whole number of 32 bits"),
    count("audio_events", "count", 1, 8192).refused("4.5", "count: not a whole number of 32 bits"),
    count("mdec_trace", "count", 1, 4096).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("thread_ctx_ring", "count", 0, 256).refused("4294967296", "count: not a whole number of 32 bits"),
    count("gte_ring_dump", "count", 1, 512).refused("4.5", "count: not a whole number of 32 bits"),
    count("gte_intpl_dump", "count", 1, 512).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("gte_frame_stats", "frames", 1, 512).refused("4294967296", "frames: not a whole number of 32 bits"),
    count("gte_latch_dump", "count", 1, 256).refused("4.5", "count: not a whole number of 32 bits"),
    count("phase_profile", "window", 1, 62).refused("4294967296", "window: not a whole number of 32 bits"),
    count("phase_hot", "top", 1, 64).refused("4.5", "top: not a whole number of 32 bits"),
    count("event_ring_tail", "n", 1, 4000).refused("\"abc\"", "n: not a whole number of 32 bits"),
    count("devtrace_dump", "count", 1, 1048576).refused("4294967296", "count: not a whole number of 32 bits"),
    count("dump_ram", "len", 1, 2097152)
        .given_with("\"addr\":\"0x80000000\"")
        .refused("\"abc\"", "len: not a whole number of 32 bits"),
    count("read_ram", "len", 1, 2097152)
        .given_with("\"addr\":\"0x80000000\"")
        .refused("4.5", "len: not a whole number of 32 bits"),
    count("mem_words", "count", 1, 256)
        .given_with("\"addr\":\"0x80000000\"")
        .refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("mmio_dump", "count", 1, 262144).refused("4.5", "count: not a whole number of 32 bits"),
    count("rtrace_dump", "count", 1, 262144).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("cyc_watch", "n", 1, 1024)
        .given_with("\"pc\":\"0x80010000\"")
        .refused("\"abc\"", "n: not a whole number of 32 bits"),
    count("pc_probe_arm", "n", 1, 64)
        .given_with("\"pcs\":\"0x80010000\"")
        .refused("4294967296", "n: not a whole number of 32 bits"),
    count("call_focus_dump", "count", 1, 512).refused("4.5", "count: not a whole number of 32 bits"),
    count("sreg_trace_dump", "count", 1, 4096).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("sreg_trace_find", "window", 0, 80).refused("4294967296", "window: not a whole number of 32 bits"),
    count("probe_trace", "count", 0, 65536).refused("4.5", "count: not a whole number of 32 bits"),
    count("wtrace_dump", "count", 1, 2048).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("wtrace_boot_dump", "count", 1, 1024).refused("4294967296", "count: not a whole number of 32 bits"),
    count("wtrace_boot_summary", "max_addrs", 1, 1024).refused("4.5", "max_addrs: not a whole number of 32 bits"),
    count("wtrace_all_dump", "count", 1, 2048).refused("\"abc\"", "count: not a whole number of 32 bits"),
    count("wtrace_trans_dump", "count", 1, 2048).refused("4294967296", "count: not a whole number of 32 bits"),
    // The sticks: a given value (0 or more) is clamped to 0..255; below 0 stands for none.
    count("set_input", "lx", 0, 255)
        .given_with("\"buttons\":\"0x10\"")
        .read_by("json_get_int")
        .refused("4.5", "lx: not a whole number of 32 bits"),
    count("set_input", "ly", 0, 255)
        .given_with("\"buttons\":\"0x10\"")
        .read_by("json_get_int")
        .refused("4.5", "ly: not a whole number of 32 bits"),
    count("set_input", "rx", 0, 255)
        .given_with("\"buttons\":\"0x10\"")
        .read_by("json_get_int")
        .refused("\"abc\"", "rx: not a whole number of 32 bits"),
    count("set_input", "ry", 0, 255)
        .given_with("\"buttons\":\"0x10\"")
        .read_by("json_get_int")
        .refused("4294967296", "ry: not a whole number of 32 bits"),
    count("press", "lx", 0, 255)
        .given_with("\"buttons\":16")
        .read_by("json_get_int")
        .refused("4.5", "lx: not a whole number of 32 bits"),
    count("press", "ly", 0, 255)
        .given_with("\"buttons\":16")
        .read_by("json_get_int")
        .refused("\"abc\"", "ly: not a whole number of 32 bits"),
    count("press", "rx", 0, 255)
        .given_with("\"buttons\":16")
        .read_by("json_get_int")
        .refused("\"abc\"", "rx: not a whole number of 32 bits"),
    count("press", "ry", 0, 255)
        .given_with("\"buttons\":16")
        .read_by("json_get_int")
        .refused("4294967296", "ry: not a whole number of 32 bits"),
    // Whole numbers of 32 bits: switches, frames, indexes, signed bounds.
    number("wide_full", "base_x").refused("4.5", "base_x: not a whole number of 32 bits"),
    number("dump_buffer", "y").refused("\"abc\"", "y: not a whole number of 32 bits"),
    number("display_ring_aux", "frame").refused("4294967296", "frame: not a whole number of 32 bits"),
    number("display_ring_get", "frame").refused("4.5", "frame: not a whole number of 32 bits"),
    number("cdrom_command_history", "frame_lo").refused("\"abc\"", "frame_lo: not a whole number of 32 bits"),
    number("cdrom_command_history", "frame_hi").refused("4294967296", "frame_hi: not a whole number of 32 bits"),
    number("cdrom_trace_dump", "frame_lo").refused("4.5", "frame_lo: not a whole number of 32 bits"),
    number("cdrom_trace_dump", "frame_hi").refused("\"abc\"", "frame_hi: not a whole number of 32 bits"),
    number("cdrom_timing_dump", "lba_lo").refused("4294967296", "lba_lo: not a whole number of 32 bits"),
    number("cdrom_timing_dump", "lba_hi").refused("4.5", "lba_hi: not a whole number of 32 bits"),
    number("cdrom_timing", "reset").refused("\"abc\"", "reset: not a whole number of 32 bits"),
    number("cd_read_log", "tail").refused("4294967296", "tail: not a whole number of 32 bits"),
    number("cd_read_log", "lba_lo").refused("4.5", "lba_lo: not a whole number of 32 bits"),
    number("cd_read_log", "lba_hi").refused("\"abc\"", "lba_hi: not a whole number of 32 bits"),
    number("cd_read_log", "max_entries").refused("4294967296", "max_entries: not a whole number of 32 bits"),
    number("cdrom_instant_rate", "n").refused("4.5", "n: not a whole number of 32 bits"),
    number("turbo_loads", "n").refused("\"abc\"", "n: not a whole number of 32 bits"),
    number("turbo_audio_sink", "n").refused("4294967296", "n: not a whole number of 32 bits"),
    number("dma_cdrom_history", "frame_lo").refused("4.5", "frame_lo: not a whole number of 32 bits"),
    number("dma_cdrom_history", "frame_hi").refused("\"abc\"", "frame_hi: not a whole number of 32 bits"),
    number("dma_cdrom_history", "newest").refused("4294967296", "newest: not a whole number of 32 bits"),
    number("irqctx_ring", "frame_lo").refused("4.5", "frame_lo: not a whole number of 32 bits"),
    number("irqctx_ring", "frame_hi").refused("\"abc\"", "frame_hi: not a whole number of 32 bits"),
    number("imask_trace", "only_b7c").refused("4294967296", "only_b7c: not a whole number of 32 bits"),
    number("dirty_insn_log", "changed_only").refused("4.5", "changed_only: not a whole number of 32 bits"),
    number("hle_dump", "fn").refused("\"abc\"", "fn: not a whole number of 32 bits"),
    number("hle_dump", "route").refused("4294967296", "route: not a whole number of 32 bits"),
    number("hle_dump", "since").refused("4.5", "since: not a whole number of 32 bits"),
    number("bioscall_dump", "index").refused("\"abc\"", "index: not a whole number of 32 bits"),
    number("get_frame", "frame").refused("99999999999", "frame: not a whole number of 32 bits"),
    number("frame_range", "start").refused("4294967296", "start: not a whole number of 32 bits"),
    number("frame_range", "end").refused("4.5", "end: not a whole number of 32 bits"),
    number("frame_timeseries", "start").refused("\"abc\"", "start: not a whole number of 32 bits"),
    number("frame_timeseries", "end").refused("4294967296", "end: not a whole number of 32 bits"),
    number("set_snapshot", "slot").refused("4.5", "slot: not a whole number of 32 bits"),
    number("read_frame_ram", "frame").refused("\"abc\"", "frame: not a whole number of 32 bits"),
    number("record_frame", "frame").refused("4294967296", "frame: not a whole number of 32 bits"),
    number("record_frame_dump", "kind").refused("\"abc\"", "kind: not a whole number of 32 bits"),
    number("frame_fingerprint", "frame_lo").refused("4.5", "frame_lo: not a whole number of 32 bits"),
    number("frame_fingerprint", "frame_hi").refused("\"abc\"", "frame_hi: not a whole number of 32 bits"),
    number("gpu_frame_dump", "frame").refused("4294967296", "frame: not a whole number of 32 bits"),
    number("gl_fbo_peek", "x").refused("4.5", "x: not a whole number of 32 bits"),
    number("vram_peek", "x").refused("\"abc\"", "x: not a whole number of 32 bits"),
    number("gl_fbo_peek", "y").refused("4294967296", "y: not a whole number of 32 bits"),
    number("vram_peek", "y").refused("4.5", "y: not a whole number of 32 bits"),
    number("gl_coh_ring", "frame_min").refused("4.5", "frame_min: not a whole number of 32 bits"),
    number("gl_wide_fast", "on").refused("\"abc\"", "on: not a whole number of 32 bits"),
    number("gl_ws_ablate", "mode").refused("4294967296", "mode: not a whole number of 32 bits"),
    number("scanline", "on").refused("4.5", "on: not a whole number of 32 bits"),
    number("insn_freeze", "nth").refused("\"abc\"", "nth: not a whole number of 32 bits"),
    number("callret_watch", "disarm").refused("4294967296", "disarm: not a whole number of 32 bits"),
    number("capture_freeze", "frame").refused("4.5", "frame: not a whole number of 32 bits"),
    number("overlay_candidates", "lazy").refused("\"abc\"", "lazy: not a whole number of 32 bits"),
    number("overlay_native_block", "clear").refused("4294967296", "clear: not a whole number of 32 bits"),
    number("overlay_irq_ratelimit", "n").refused("4.5", "n: not a whole number of 32 bits"),
    number("sio_trace_window", "seq").refused("\"abc\"", "seq: not a whole number of 32 bits"),
    number("sio_irq_dump", "src").refused("4294967296", "src: not a whole number of 32 bits"),
    number("sio_irq_window", "byte_seq").refused("4.5", "byte_seq: not a whole number of 32 bits"),
    number("sio_irq_window", "src")
        .given_with("\"byte_seq\":0")
        .refused("\"abc\"", "src: not a whole number of 32 bits"),
    number("card_buffer_dump", "slot").refused("4294967296", "slot: not a whole number of 32 bits"),
    number("card_buffer_dump", "offset").refused("1e3", "offset: not a whole number of 32 bits"),
    number("card_buffer_dump", "len").refused("4.5", "len: not a whole number of 32 bits"),
    number("card_txn_dump", "slot").refused("4294967296", "slot: not a whole number of 32 bits"),
    number("parity_ctl", "reset").refused("4.5", "reset: not a whole number of 32 bits"),
    number("parity_ctl", "arm").refused("\"abc\"", "arm: not a whole number of 32 bits"),
    number("parity_dump", "transitions").refused("4294967296", "transitions: not a whole number of 32 bits"),
    number("starv_ring", "kind").refused("4.5", "kind: not a whole number of 32 bits"),
    number("thread_trace", "newest").refused("\"abc\"", "newest: not a whole number of 32 bits"),
    number("restore_trace_window", "byte_seq").refused("4294967296", "byte_seq: not a whole number of 32 bits"),
    number("sio_ctrl_reg_window", "byte_seq").refused("4.5", "byte_seq: not a whole number of 32 bits"),
    number("sio_pc_window", "byte_seq").refused("\"abc\"", "byte_seq: not a whole number of 32 bits"),
    number("card_mgr_trace", "before").refused("4.5", "before: not a whole number of 32 bits"),
    number("card_mgr_trace", "newest").refused("\"abc\"", "newest: not a whole number of 32 bits"),
    number("audio_wav", "tap")
        .given_with("\"path\":\"x.wav\"")
        .refused("4294967296", "tap: not a whole number of 32 bits"),
    number("lockstep", "lo").refused("4.5", "lo: not a whole number of 32 bits"),
    number("lockstep_func", "lo").refused("\"abc\"", "lo: not a whole number of 32 bits"),
    number("lockstep", "hi").refused("4294967296", "hi: not a whole number of 32 bits"),
    number("lockstep_func", "hi").refused("4.5", "hi: not a whole number of 32 bits"),
    number("lockstep", "record_only").refused("\"abc\"", "record_only: not a whole number of 32 bits"),
    number("lockstep_func", "record_only").refused("4294967296", "record_only: not a whole number of 32 bits"),
    number("latency", "window").refused("4.5", "window: not a whole number of 32 bits"),
    number("latency", "raw").refused("\"abc\"", "raw: not a whole number of 32 bits"),
    number("latency", "count").given_with("\"raw\":1").refused("4294967296", "count: not a whole number of 32 bits"),
    number("xprobe_arm", "frame_trip").refused("4.5", "frame_trip: not a whole number of 32 bits"),
    number("xprobe_arm", "stk_kb").refused("\"abc\"", "stk_kb: not a whole number of 32 bits"),
    number("xprobe_arm", "warmup").refused("4294967296", "warmup: not a whole number of 32 bits"),
    number("data_shards", "enable").refused("4.5", "enable: not a whole number of 32 bits"),
    number("vsync_query_hle", "enable").refused("\"abc\"", "enable: not a whole number of 32 bits"),
    number("vsync_query_hle", "horizon").refused("4294967296", "horizon: not a whole number of 32 bits"),
    number("vsync_query_hle", "extra").refused("4.5", "extra: not a whole number of 32 bits"),
    number("warm_cd_route", "enable").refused("\"abc\"", "enable: not a whole number of 32 bits"),
    number("ws_margin", "value").refused("4294967296", "value: not a whole number of 32 bits"),
    number("ws_hud_mode", "tag_rects").refused("4.5", "tag_rects: not a whole number of 32 bits"),
    number("ws_aspect", "num").refused("\"abc\"", "num: not a whole number of 32 bits"),
    number("ws_aspect", "den").refused("4294967296", "den: not a whole number of 32 bits"),
    number("ws_nw", "on").refused("4.5", "on: not a whole number of 32 bits"),
    number("ws_backdrop_margin", "m").refused("\"abc\"", "m: not a whole number of 32 bits"),
    number("ws_backdrop_stretch", "on").refused("4294967296", "on: not a whole number of 32 bits"),
    number("ws_backdrop_stretch", "pct").refused("4.5", "pct: not a whole number of 32 bits"),
    number("ws_backdrop_stretch", "thresh").refused("\"abc\"", "thresh: not a whole number of 32 bits"),
    number("ws_backdrop_stretch", "mode").refused("4294967296", "mode: not a whole number of 32 bits"),
    number("ws_dbg_stretch", "mode").refused("4.5", "mode: not a whole number of 32 bits"),
    number("ws_dbg_stretch", "pct").refused("\"abc\"", "pct: not a whole number of 32 bits"),
    number("ws_far_threshold", "t").refused("4294967296", "t: not a whole number of 32 bits"),
    number("ws_dome", "on").refused("4.5", "on: not a whole number of 32 bits"),
    number("ws_dome", "num").refused("\"abc\"", "num: not a whole number of 32 bits"),
    number("ws_dome", "den").refused("4294967296", "den: not a whole number of 32 bits"),
    number("ws_dome_probe", "on").refused("4.5", "on: not a whole number of 32 bits"),
    number("ws_dome_probe", "thr").refused("\"abc\"", "thr: not a whole number of 32 bits"),
    number("ws_census", "start").refused("4294967296", "start: not a whole number of 32 bits"),
    number("ws_census", "end").refused("4.5", "end: not a whole number of 32 bits"),
    number("bexo_freshfix", "on").refused("\"abc\"", "on: not a whole number of 32 bits"),
    number("bexo_freshfix", "validate").refused("4294967296", "validate: not a whole number of 32 bits"),
    number("pgxp", "geometry").refused("4.5", "geometry: not a whole number of 32 bits"),
    number("pgxp", "texture").refused("\"abc\"", "texture: not a whole number of 32 bits"),
    number("pgxp", "cpu_mode").refused("4294967296", "cpu_mode: not a whole number of 32 bits"),
    arg("pgxp")
        .decimal("tolerance", -1024, 1024)
        .read_by("debug_arg_decimal")
        .refused("\"1e999\"", "tolerance: not a decimal number from -1024 to 1024"),
    number("gte_intpl_dump", "offset").refused("4.5", "offset: not a whole number of 32 bits"),
    number("restore_trace_window", "before")
        .given_with("\"byte_seq\":0")
        .refused("\"abc\"", "before: not a whole number of 32 bits"),
    number("sio_ctrl_reg_window", "before")
        .given_with("\"byte_seq\":0")
        .refused("4294967296", "before: not a whole number of 32 bits"),
    number("sio_irq_window", "before")
        .given_with("\"byte_seq\":0")
        .refused("4.5", "before: not a whole number of 32 bits"),
    number("sio_trace_window", "before")
        .given_with("\"seq\":0")
        .refused("\"abc\"", "before: not a whole number of 32 bits"),
    number("restore_trace_window", "after")
        .given_with("\"byte_seq\":0")
        .refused("4294967296", "after: not a whole number of 32 bits"),
    number("sio_ctrl_reg_window", "after")
        .given_with("\"byte_seq\":0")
        .refused("4.5", "after: not a whole number of 32 bits"),
    number("sio_irq_window", "after")
        .given_with("\"byte_seq\":0")
        .refused("\"abc\"", "after: not a whole number of 32 bits"),
    number("sio_trace_window", "after")
        .given_with("\"seq\":0")
        .refused("4294967296", "after: not a whole number of 32 bits"),
    number("press", "buttons").refused("4.5", "buttons: not a whole number of 32 bits"),
    number("press", "frames").given_with("\"buttons\":16").refused("\"2x\"", "frames: not a whole number of 32 bits"),
    number("input_route_append", "frames").refused("\"abc\"", "frames: not a whole number of 32 bits"),
    number("input_route_append", "buttons")
        .given_with("\"frames\":1")
        .refused("4294967296", "buttons: not a whole number of 32 bits"),
    number("idle_skip", "enable").refused("4.5", "enable: not a whole number of 32 bits"),
    number("devtrace_ctl", "reset").refused("\"abc\"", "reset: not a whole number of 32 bits"),
    number("devtrace_ctl", "arm").refused("4294967296", "arm: not a whole number of 32 bits"),
    number("devtrace_dump", "src").refused("4.5", "src: not a whole number of 32 bits"),
    number("turbo", "enabled").refused("\"yes\"", "enabled: not a whole number of 32 bits"),
    number("turbo", "on").refused("4294967296", "on: not a whole number of 32 bits"),
    number("mmio_dump", "frame_lo").refused("4.5", "frame_lo: not a whole number of 32 bits"),
    number("rtrace_dump", "frame_lo").refused("\"abc\"", "frame_lo: not a whole number of 32 bits"),
    number("mmio_dump", "frame_hi").refused("4294967296", "frame_hi: not a whole number of 32 bits"),
    number("rtrace_dump", "frame_hi").refused("4.5", "frame_hi: not a whole number of 32 bits"),
    number("mmio_dump", "newest").refused("4294967296", "newest: not a whole number of 32 bits"),
    number("rtrace_dump", "newest").refused("4.5", "newest: not a whole number of 32 bits"),
    number("pc_probe_arm", "qz_intro").refused("\"abc\"", "qz_intro: not a whole number of 32 bits"),
    number("call_focus_dump", "newest").refused("4294967296", "newest: not a whole number of 32 bits"),
    number("sreg_trace_dump", "newest").refused("4.5", "newest: not a whole number of 32 bits"),
    number("sreg_trace_find", "zero").refused("\"abc\"", "zero: not a whole number of 32 bits"),
    number("sreg_trace_find", "yield_only").refused("4294967296", "yield_only: not a whole number of 32 bits"),
    number("sreg_trace_find", "newest").refused("4.5", "newest: not a whole number of 32 bits"),
    number("wtrace_del", "slot").refused("\"abc\"", "slot: not a whole number of 32 bits"),
    number("wtrace_disarm", "slot").refused("4294967296", "slot: not a whole number of 32 bits"),
    number("wtrace_dump", "frame_lo").refused("4.5", "frame_lo: not a whole number of 32 bits"),
    number("wtrace_dump", "frame_hi").refused("\"abc\"", "frame_hi: not a whole number of 32 bits"),
    number("wtrace_dump", "newest").refused("4294967296", "newest: not a whole number of 32 bits"),
    number("wtrace_boot_dump", "newest").refused("4.5", "newest: not a whole number of 32 bits"),
    number("wtrace_all_dump", "newest").refused("\"abc\"", "newest: not a whole number of 32 bits"),
    number("wtrace_trans_dump", "newest").refused("4294967296", "newest: not a whole number of 32 bits"),
    // Hexadecimal addresses and words: a string of hexadecimal digits, "0x" optional, or a
    // bare JSON number taken as its decimal value; a bare one below 0, with a fraction or
    // beyond 32 bits is refused.
    hex("cdrom_sector_history", "lba").refused("-16", "lba: -16 is not a 32-bit value"),
    hex("dirty_insn_gate", "lo")
        .with_rule("given with hi, lo below hi")
        .refused("\"0x1g\"", "lo: not a hexadecimal number of at most 32 bits"),
    hex("dirty_insn_gate", "hi")
        .with_rule("given with lo, lo below hi")
        .refused("\"0x1g\"", "hi: not a hexadecimal number of at most 32 bits"),
    hex("dirty_block_log", "target_lo")
        .refused("\"0x100000000\"", "target_lo: not a hexadecimal number of at most 32 bits"),
    hex("dirty_block_log", "target_hi").refused("-16", "target_hi: -16 is not a 32-bit value"),
    hex("dirty_flow_log", "target_lo").refused("\"0x1g\"", "target_lo: not a hexadecimal number of at most 32 bits"),
    hex("dirty_flow_log", "target_hi")
        .refused("\"0x100000000\"", "target_hi: not a hexadecimal number of at most 32 bits"),
    hex("dirty_insn_log", "pc_lo").refused("-16", "pc_lo: -16 is not a 32-bit value"),
    hex("dirty_insn_log", "pc_hi").refused("\"0x1g\"", "pc_hi: not a hexadecimal number of at most 32 bits"),
    hex("fn_filter", "lo").refused("4294967312", "lo: 4294967312 is not a 32-bit value"),
    hex("fn_filter", "hi").refused("\"-1\"", "hi: not a hexadecimal number of at most 32 bits"),
    hex("fntrace_arm", "target").refused("\"0x100000000\"", "target: not a hexadecimal number of at most 32 bits"),
    hex("fntrace_dump", "target_lo").refused("\"xyz\"", "target_lo: not a hexadecimal number of at most 32 bits"),
    hex("fntrace_dump", "target_hi").refused("-16", "target_hi: -16 is not a 32-bit value"),
    hex("read_frame_ram", "addr").refused("\"0x1g\"", "addr: not a hexadecimal number of at most 32 bits"),
    hex("set_snapshot", "addr")
        .given_with("\"slot\":0")
        .refused("\"0x80000000x\"", "addr: not a hexadecimal number of at most 32 bits"),
    hex("insn_freeze", "addr").refused("-80044580", "addr: -80044580 is not a 32-bit value"),
    hex("insn_freeze_target", "target")
        .refused("\"0x100000000\"", "target: not a hexadecimal number of at most 32 bits"),
    hex("s3_smear_watch", "lo").refused("-16", "lo: -16 is not a 32-bit value"),
    hex("s3_smear_watch", "hi").refused("\"0x1g\"", "hi: not a hexadecimal number of at most 32 bits"),
    hex("s3_smear_watch", "excl").refused("\"0x100000000\"", "excl: not a hexadecimal number of at most 32 bits"),
    hex("ra_load_watch", "value").refused("-16", "value: -16 is not a 32-bit value"),
    hex("callret_watch", "lo")
        .with_rule("given with hi, lo below hi")
        .refused("\"0x1g\"", "lo: not a hexadecimal number of at most 32 bits"),
    hex("callret_watch", "hi")
        .with_rule("given with lo, lo below hi")
        .given_with("\"lo\":\"0x10\"")
        .refused("\"0x100000010\"", "hi: not a hexadecimal number of at most 32 bits"),
    hex("overlay_candidates", "pc").refused("\"0x100000000\"", "pc: not a hexadecimal number of at most 32 bits"),
    hex("overlay_native_block", "addr").refused("-80123450", "addr: -80123450 is not a 32-bit value"),
    hex("overlay_cps_probe", "addr").refused("-16", "addr: -16 is not a 32-bit value"),
    hex("ws_aspect_cone_site", "address").refused("\"0x1g\"", "address: not a hexadecimal number of at most 32 bits"),
    hex("ws_dbg_stretch", "lo").refused("\"0x100000000\"", "lo: not a hexadecimal number of at most 32 bits"),
    hex("ws_dbg_stretch", "hi").refused("-16", "hi: -16 is not a 32-bit value"),
    hex("ws_dbg_stretch", "clut").refused("\"0x1FFFFFFFF\"", "clut: not a hexadecimal number of at most 32 bits"),
    hex("set_input", "buttons").refused("-16", "buttons: -16 is not a 32-bit value"),
    hex("dump_ram", "addr").refused("\"0x1g\"", "addr: not a hexadecimal number of at most 32 bits"),
    hex("read_ram", "addr").refused("-80010000", "addr: -80010000 is not a 32-bit value"),
    hex("write_ram", "addr")
        .given_with("\"val\":\"0x1\"")
        .refused("\"0x180010000\"", "addr: not a hexadecimal number of at most 32 bits"),
    hex("write_ram", "val")
        .given_with("\"addr\":\"0x80010000\"")
        .refused("\"zz\"", "val: not a hexadecimal number of at most 32 bits"),
    // One byte is written: a size of another width is no request of the command's.
    count("write_ram", "size", 1, 1)
        .with_rule("exactly 1: a size is not clamped")
        .given_with("\"addr\":\"0x80010000\",\"val\":\"0x1\"")
        .read_by("debug_arg_number")
        .refused("4", "size: write_ram writes one byte"),
    hex("mem_words", "addr").refused("-80010000", "addr: -80010000 is not a 32-bit value"),
    hex("watch", "addr").refused("\"0x\"", "addr: not a hexadecimal number of at most 32 bits"),
    hex("unwatch", "addr").refused("-4096", "addr: -4096 is not a 32-bit value"),
    hex("dirty_break_range", "lo")
        .given_with("\"hi\":\"0x80020000\"")
        .refused("-80010000", "lo: -80010000 is not a 32-bit value"),
    hex("dirty_break_range", "hi")
        .given_with("\"lo\":\"0x80010000\"")
        .refused("\"0x100000000\"", "hi: not a hexadecimal number of at most 32 bits"),
    hex("mmio_dump", "addr").refused("\"0x100000000\"", "addr: not a hexadecimal number of at most 32 bits"),
    hex("rtrace_dump", "addr").refused("-16", "addr: -16 is not a 32-bit value"),
    hex("rtrace_arm", "lo").refused("\"0x1g\"", "lo: not a hexadecimal number of at most 32 bits"),
    hex("rtrace_arm", "hi")
        .given_with("\"lo\":\"0x80010000\"")
        .refused("\"0x100000000\"", "hi: not a hexadecimal number of at most 32 bits"),
    hex("cyc_watch", "pc").refused("-80010000", "pc: -80010000 is not a 32-bit value"),
    hex("cyc_watch", "end")
        .given_with("\"pc\":\"0x80010000\"")
        .refused("\"8001 0000\"", "end: not a hexadecimal number of at most 32 bits"),
    hex("call_focus_dump", "func").refused("-16", "func: -16 is not a 32-bit value"),
    hex("call_focus_dump", "func_lo").refused("\"0x1g\"", "func_lo: not a hexadecimal number of at most 32 bits"),
    hex("call_focus_dump", "func_hi")
        .refused("\"0x100000000\"", "func_hi: not a hexadecimal number of at most 32 bits"),
    hex("sreg_trace_dump", "tcb").refused("-512", "tcb: -512 is not a 32-bit value"),
    hex("sreg_trace_dump", "func_lo").refused("-16", "func_lo: -16 is not a 32-bit value"),
    hex("sreg_trace_dump", "func_hi").refused("\"0x1g\"", "func_hi: not a hexadecimal number of at most 32 bits"),
    hex("sreg_trace_find", "tcb").refused("\"0x100000000\"", "tcb: not a hexadecimal number of at most 32 bits"),
    hex("wtrace_all_dump", "addr_lo").refused("-16", "addr_lo: -16 is not a 32-bit value"),
    hex("wtrace_boot_dump", "addr_lo").refused("\"0x1g\"", "addr_lo: not a hexadecimal number of at most 32 bits"),
    hex("wtrace_boot_summary", "addr_lo")
        .refused("\"0x100000000\"", "addr_lo: not a hexadecimal number of at most 32 bits"),
    hex("wtrace_dump", "addr_lo").refused("-16", "addr_lo: -16 is not a 32-bit value"),
    hex("wtrace_trans_dump", "addr_lo").refused("\"0x1g\"", "addr_lo: not a hexadecimal number of at most 32 bits"),
    hex("wtrace_all_dump", "addr_hi")
        .refused("\"0x100000000\"", "addr_hi: not a hexadecimal number of at most 32 bits"),
    hex("wtrace_boot_dump", "addr_hi").refused("-16", "addr_hi: -16 is not a 32-bit value"),
    hex("wtrace_boot_summary", "addr_hi").refused("\"0x1g\"", "addr_hi: not a hexadecimal number of at most 32 bits"),
    hex("wtrace_dump", "addr_hi").refused("\"0x100000000\"", "addr_hi: not a hexadecimal number of at most 32 bits"),
    hex("wtrace_trans_dump", "addr_hi").refused("-16", "addr_hi: -16 is not a 32-bit value"),
    hex("wtrace_add", "lo").refused("\"0x1g\"", "lo: not a hexadecimal number of at most 32 bits"),
    hex("wtrace_arm", "lo").refused("\"0x100000000\"", "lo: not a hexadecimal number of at most 32 bits"),
    hex("wtrace_add", "hi").given_with("\"lo\":\"0x80010000\"").refused("-16", "hi: -16 is not a 32-bit value"),
    hex("wtrace_arm", "hi")
        .given_with("\"lo\":\"0x80010000\"")
        .refused("\"0x1g\"", "hi: not a hexadecimal number of at most 32 bits"),
    hex("wtrace_range", "lo").refused("\"0x100000000\"", "lo: not a hexadecimal number of at most 32 bits"),
    hex("wtrace_range", "hi").given_with("\"lo\":\"0x80010000\"").refused("-16", "hi: -16 is not a 32-bit value"),
    // Addresses and numbers in C notation.
    c_number("dispatch_check", "addr").refused("4294967296", "addr: 4294967296 is not a 32-bit value"),
    c_number("overlay_dump", "lo").refused("\"0x180000000\"", "lo: not a number of at most 32 bits"),
    c_number("spu_ram", "addr").refused("\"0x100000000\"", "addr: not a number of at most 32 bits"),
    c_number("call_focus_dump", "frame_lo").refused("\"0x100000000\"", "frame_lo: not a number of at most 32 bits"),
    c_number("call_focus_dump", "frame_hi").refused("\"0x100000000\"", "frame_hi: not a number of at most 32 bits"),
    c_number("sreg_trace_dump", "frame_lo").refused("\"0x100000000\"", "frame_lo: not a number of at most 32 bits"),
    c_number("sreg_trace_dump", "frame_hi").refused("\"0x100000000\"", "frame_hi: not a number of at most 32 bits"),
    c_number("sreg_trace_find", "frame_lo").refused("\"0x100000000\"", "frame_lo: not a number of at most 32 bits"),
    c_number("sreg_trace_find", "frame_hi").refused("\"0x100000000\"", "frame_hi: not a number of at most 32 bits"),
    // Cycle, sequence and frame bounds of 64 bits.
    u64("bioscall_dump", "table").refused("\"12x\"", "table: not a whole number of at most 64 bits"),
    u64("fn_entry_dump", "seq_lo").refused("\"12x\"", "seq_lo: not a whole number of at most 64 bits"),
    u64("fn_exit_dump", "seq_lo").refused("\"12x\"", "seq_lo: not a whole number of at most 64 bits"),
    u64("fn_entry_dump", "seq_hi").refused("\"12x\"", "seq_hi: not a whole number of at most 64 bits"),
    u64("fn_exit_dump", "seq_hi").refused("\"12x\"", "seq_hi: not a whole number of at most 64 bits"),
    u64("fntrace_dump", "seq_lo").refused("\"-1\"", "seq_lo: not a whole number of at most 64 bits"),
    u64("fntrace_dump", "seq_hi").refused("\"12x\"", "seq_hi: not a whole number of at most 64 bits"),
    u64("thread_trace", "seq_lo").refused("\"12x\"", "seq_lo: not a whole number of at most 64 bits"),
    u64("thread_trace", "frame_lo").refused("\"12x\"", "frame_lo: not a whole number of at most 64 bits"),
    u64("thread_trace", "frame_hi").refused("\"12x\"", "frame_hi: not a whole number of at most 64 bits"),
    u64("thread_trace", "kind").refused("\"12x\"", "kind: not a whole number of at most 64 bits"),
    u64("thread_trace", "current_tcb").refused("\"12x\"", "current_tcb: not a whole number of at most 64 bits"),
    u64("thread_trace", "target_tcb").refused("\"12x\"", "target_tcb: not a whole number of at most 64 bits"),
    u64("thread_trace", "tcb").refused("\"12x\"", "tcb: not a whole number of at most 64 bits"),
    u64("audio_wav", "count")
        .given_with("\"path\":\"x.wav\"")
        .refused("\"12x\"", "count: not a whole number of at most 64 bits"),
    u64("mdec_trace", "seq_lo").refused("\"12x\"", "seq_lo: not a whole number of at most 64 bits"),
    u64("mdec_trace", "seq_hi").refused("\"12x\"", "seq_hi: not a whole number of at most 64 bits"),
    u64("devtrace_dump", "cyc_lo").refused("\"12x\"", "cyc_lo: not a whole number of at most 64 bits"),
    u64("devtrace_dump", "cyc_hi").refused("\"12x\"", "cyc_hi: not a whole number of at most 64 bits"),
    u64("call_focus_dump", "seq_lo").refused("\"12x\"", "seq_lo: not a whole number of at most 64 bits"),
    u64("call_focus_dump", "seq_hi").refused("\"12x\"", "seq_hi: not a whole number of at most 64 bits"),
    u64("sreg_trace_dump", "seq_lo").refused("\"12x\"", "seq_lo: not a whole number of at most 64 bits"),
    u64("wtrace_trans_dump", "seq_lo").refused("\"12x\"", "seq_lo: not a whole number of at most 64 bits"),
    i64("audio_wav", "start")
        .given_with("\"path\":\"x.wav\"")
        .refused("\"12x\"", "start: not a whole number of 64 bits"),
    // Files and folders the command writes, in the working folder.
    out_file("display_ring_aux", "path")
        .given_with("\"frame\":0")
        .refused("\"../x.out\"", "path must be a file name in the working directory"),
    out_file("display_ring_get", "path")
        .given_with("\"frame\":0")
        .refused("\"../x.out\"", "path must be a file name in the working directory"),
    out_file("dump_buffer", "path").refused("\"../x.out\"", "path must be a file name in the working directory"),
    out_file("present_shot", "path").refused("\"../x.out\"", "path must be a file name in the working directory"),
    out_file("screenshot_file", "path").refused("\"../x.out\"", "path must be a file name in the working directory"),
    out_file("screenshot_hires", "path").refused("\"../x.out\"", "path must be a file name in the working directory"),
    out_file("wide_full", "path").refused("\"../x.out\"", "path must be a file name in the working directory"),
    out_file("wide_shot", "path").refused("\"../x.out\"", "path must be a file name in the working directory"),
    out_file("dirty_block_dump_file", "path")
        .refused("\"../x.out\"", "path must be a file name in the working directory"),
    out_file("dirty_insn_dump_file", "path")
        .refused("\"../x.out\"", "path must be a file name in the working directory"),
    out_file("overlay_fp_dump", "path").refused("\"../x.out\"", "path must be a file name in the working directory"),
    out_file("overlay_dump", "dir").refused("\"../x.out\"", "path must be a file name in the working directory"),
    out_file("ws_census", "out")
        .given_with("\"start\":0,\"end\":0")
        .refused("\"../x.out\"", "path must be a file name in the working directory"),
    // Words, lists, paths and text read as strings.
    count("scanline", "pct", 0, 100).read_by("json_get_int").refused("4.5", "pct: not a whole number of 32 bits"),
    arg("event_ring_dump")
        .path("path", VALUE_PATH_OUTPUT)
        .read_by("debug_arg_out_name")
        .refused("\"../ring.json\"", "path must be a file name in the working directory"),
    arg("savestate")
        .number("slot")
        .within(0, 0x7FFFFFFF)
        .given_with("\"op\":\"save\"")
        .read_by("json_get_int")
        .refused("3.7", "slot: not a whole number of 32 bits"),
    arg("savestate")
        .word("op", nullptr)
        .given_with("\"slot\":0")
        .read_by("json_get_str")
        .refused("\"Save\"", "op must be save|load"),
    arg("pc_probe_arm")
        .list("pcs", VALUE_KIND_HEX_ADDRESS, 1, 16)
        .read_by("pc_probe_parse_list")
        .refused("\"0x80010000,zz\"",
                 "pcs: item \\\"zz\\\" of \\\"0x80010000,zz\\\" is not a number of at most 32 bits"),
    arg("overlay_native_event_granularity")
        .word("mode", "conservative|normal")
        .read_by("json_get_str"),  // "conservative" exactly; any other text is normal
    arg("phase_hot")
        .word("set", "static|native")
        .read_by("json_get_str"),  // a value beginning with s is the generated-code table
    arg("ws_census").word("action", "on|off").read_by("json_get_str"),  // any other text, or none, is a dump
    arg("xlate").text("sub", 31).read_by("json_get_str"),
    // Only whether they are given counts: there is no trace behind the command.
    arg("card_trace_dump").number("addr_lo").within(0, 0xFFFFFFFF).read_by("json_get_str"),
    arg("card_trace_dump").number("addr_hi").within(0, 0xFFFFFFFF).read_by("json_get_str"),
    arg("audio_wav").path("path", VALUE_PATH_OUTPUT).read_by("json_get_str").refused("\"\"", "missing path"),
    arg("xprobe_watch")
        .list("targets", VALUE_KIND_NUMBER32, 0, 32)
        .read_by("dirty_ram_xprobe_watch_set")
        .refused("\"0x10,zz\"", "targets: item \\\"zz\\\" of \\\"0x10,zz\\\" is not a number of at most 32 bits"),
    {},
};
