// SPU, audio and MDEC inspection commands: the sound chip's registers,
// counters, voices, RAM and voice events; the audio trace's taps, events and
// a WAV file of one tap; the movie decoder's state and events; and the movie
// settings with the counters that tell whether a movie plays.
#include <cstring>
#include <memory>
#include <new>

#include "core/interrupts.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "diag/debug_commands_machine.h"
#include "diag/debug_file_out.h"
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "disc/cdrom.h"
#include "disc/cdrom_diag.h"
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"
#include "platform/diag_text.h"
#include "video/fmv_config_query.h"

// Merges two snapshots into one flat object. spu_debug_info supplies the mixer levels and running
// counters, and spu_get_global_state supplies the chip-wide registers. They are taken by separate
// calls, so a field of one need not belong to the same instant as a field of the other.
static void cmd_spu_status(int id, const char*) {
    const SpuDebugInfo d = spu_debug_info();
    const SpuGlobalDebugState g = spu_get_global_state();
    std::string m;
    // %06X sets a least width, not a greatest, so the mask with 0xFFFFFF is what holds active_mask
    // to its 24 voice bits and six digits. The format ends in a comma because the next append
    // continues the same member list; dropping either half would break the JSON.
    diag_text_append(&m,
                     "\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,\"cd_r\":%d,"
                     "\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%u,\"peak\":%u,"
                     "\"cd_frames\":%llu,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,",
                     d.ctrl, d.active_mask & 0xFFFFFFu, d.main_l, d.main_r, d.cd_l, d.cd_r, d.key_on_count,
                     debug_ull(d.render_frames), debug_ull(d.nonzero_frames), d.last_peak, d.peak, debug_ull(d.cd_frame_count),
                     debug_ull(d.cd_push_frames), debug_ull(d.cd_overflow_frames), debug_ull(d.cd_underflow_frames));
    // The masks follow the printed widths: 24 bits for a voice mask, 20 for a RAM address, 12 for
    // the capture position and 16 for the noise register. No comma ends this part, as it closes
    // the list.
    diag_text_append(&m,
                     "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
                     "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
                     "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\","
                     "\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u",
                     g.pmon & 0xFFFFFFu, g.non & 0xFFFFFFu, g.eon & 0xFFFFFFu, g.endx & 0xFFFFFFu, g.irq_flag,
                     g.irq_addr & 0xFFFFFu, g.reverb_on, g.reverb_mbase & 0xFFFFFu, g.reverb_cur & 0xFFFFFu,
                     g.capture_pos & 0xFFFu, g.noise_lfsr & 0xFFFFu, g.sweep_l_mask & 0xFFFFFFu,
                     g.sweep_r_mask & 0xFFFFFFu, g.sweep_main);
    debug_reply_members(id, m);
}

// Replies with the global registers first, then an array with one object for each of the SPU's 24
// voices. The globals repeat part of what cmd_spu_status shows, so that key-on, key-off and end
// flags can be read beside the voices they concern.
static void cmd_spu_voices(int id, const char*) {
    const SpuGlobalDebugState g = spu_get_global_state();
    std::string m;
    diag_text_append(&m,
                     "\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\",\"koff\":\"0x%06X\","
                     "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
                     "\"active_mask\":\"0x%06X\",\"voices\":[",
                     g.ctrl, g.main_l, g.main_r, g.kon & 0xFFFFFFu, g.koff & 0xFFFFFFu, g.pmon & 0xFFFFFFu,
                     g.non & 0xFFFFFFu, g.eon & 0xFFFFFFu, g.endx & 0xFFFFFFu, g.active_mask & 0xFFFFFFu);
    // The state is declared inside the loop and zeroed each time, so a voice whose state were left
    // unfilled would print zeros and not the values of the voice before it.
    for (uint32_t v = 0; v < 24; ++v) {
        SpuVoiceDebugState s{};
        spu_get_voice_state(v, &s);
        // The start and loop registers count in units of eight bytes, so they are multiplied to
        // give byte addresses: 0x0200 prints as 0x01000. cur_addr and repeat_addr are printed
        // without scaling. The envelope is cut to 16 bits because a negative value would otherwise
        // print with eight digits: -1 shows as 0xFFFF.
        diag_text_append(&m,
                         "%s{\"v\":%u,\"active\":%u,\"vol_l\":%u,\"vol_r\":%u,\"pitch\":\"0x%04X\",\"start\":\"0x%05X\","
                         "\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\","
                         "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%u,\"phase\":%u,"
                         "\"env\":\"0x%04X\",\"env_phase\":%u,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
                         v ? "," : "", v, s.active, s.vol_l, s.vol_r, s.pitch, (static_cast<uint32_t>(s.start) * 8u) & 0xFFFFFu,
                         (static_cast<uint32_t>(s.loop) * 8u) & 0xFFFFFu, s.adsr_lo, s.adsr_hi, s.cur_addr & 0xFFFFFu,
                         s.repeat_addr & 0xFFFFFu, s.flags, s.sample_idx, s.phase, static_cast<uint16_t>(s.env),
                         s.env_phase, s.vol_cur_l, s.vol_cur_r);
    }
    // Closes the array that the header text opened with "voices":[ above.
    m.push_back(']');
    debug_reply_members(id, m);
}

// Dumps a piece of SPU RAM as hex. Both arguments are optional: the address starts at 0 and the
// length at 16 bytes. The upper limit of 4096 for the length must not exceed the size of the stack
// buffer below.
static void cmd_spu_ram(int id, const char* req) {
    uint32_t addr = 0;
    debug_arg_number(req, "addr", PSX_NUMBER_C, &addr);
    const uint32_t len = static_cast<uint32_t>(debug_arg_count(req, "len", 16, 1, 4096));
    // A refused argument ends the command before the RAM is read, with no reply sent from here.
    if (debug_args_refused()) return;
    uint8_t bytes[4096];
    const uint32_t copied = spu_ram_peek(addr, bytes, len);
    std::string m;
    // The reply's "len" is the number of bytes the peek returned, which may differ from the length
    // asked for. The address is the one in the request, not masked to the RAM size.
    diag_text_append(&m, "\"addr\":\"0x%05llX\",\"len\":%u,\"hex\":\"", debug_ull(addr), copied);
    // The buffer is not initialised, so nothing past the copied bytes may be printed. Taking the
    // smaller of the two lengths also keeps the read inside the requested part should the peek
    // return a larger number.
    debug_append_hex(&m, bytes, copied < len ? copied : len, true);
    m.push_back('"');
    debug_reply_members(id, m);
}

// Turns an event kind into its reply text by using it as an index, so the names must stay in the
// order of the kind numbers. The 5 in the range test is the last index: a new name needs that
// bound raised too. Kind 0 and anything above 5 give "?".
static const char* spu_event_name(uint8_t kind) {
    static const char* const k_names[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return kind <= 5 ? k_names[kind] : "?";
}

// Copies up to "count" events into a temporary array and prints them in the order spu_event_get
// delivers them. The default is 256 and the limit 4096, which also bounds the allocation.
static void cmd_spu_events(int id, const char* req) {
    const uint32_t count = static_cast<uint32_t>(debug_arg_count(req, "count", 256, 1, 4096));
    // The nothrow form turns a failed allocation into a null pointer, which is answered with an
    // error reply; plain new would throw out of the handler. The unique_ptr frees the array on
    // every way out.
    std::unique_ptr<SpuEvent[]> events(new (std::nothrow) SpuEvent[count]);
    if (!events) return debug_reply_err(id, "alloc");
    const uint32_t n = spu_event_get(events.get(), count);
    std::string m;
    // "total" is the event counter, read after the copy, while "count" is the number of entries in
    // this reply. The total can be the larger of the two.
    diag_text_append(&m, "\"total\":%llu,\"count\":%u,\"events\":[", debug_ull(spu_event_total()), n);
    for (uint32_t i = 0; i < n; ++i) {
        const SpuEvent& e = events[i];
        // The separator goes before an entry and is empty for the first one, so the array never
        // ends in a comma.
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%u,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
                         "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                         i ? "," : "", debug_ull(e.seq), e.frame, spu_event_name(e.kind), e.voice, e.pitch,
                         e.address & 0xFFFFFu, e.adsr_lo, e.adsr_hi, e.vol_l, e.vol_r);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

static void cmd_spu_events_reset(int id, const char*) {
    spu_event_reset();
    debug_server_send_ok(id);
}

// Joins two sources: the audio trace's counters for three taps and its pump, then an "out" object
// from the audio output itself. Both parts have an "underruns" member. The outer one comes from
// the trace, the inner one from psx_audio_out_stats, and they need not agree.
static void cmd_audio_stats(int id, const char*) {
    AudioTraceStats s{};
    audio_trace_get_stats(&s);
    // The position of a name is the tap number used for the arrays in AudioTraceStats and for
    // audio_trace_tap_rate. cmd_audio_wav takes the same number as "tap", so 0 is spu_out, 1 is
    // cd_in and 2 is host.
    static const char* const k_taps[] = {"spu_out", "cd_in", "host"};
    std::string m = "\"taps\":[";
    for (uint32_t t = 0; t < 3; ++t)
        diag_text_append(&m, "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}",
                         t ? "," : "", k_taps[t], debug_ull(s.total[t]), debug_ull(s.nonzero[t]), debug_ull(s.audible[t]), s.peak[t],
                         audio_trace_tap_rate(t));
    // Closes the taps array and leaves a trailing comma, which the "out" object appended further
    // down relies on.
    diag_text_append(&m,
                     "],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,"
                     "\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,",
                     debug_ull(s.pump_calls), debug_ull(s.pump_skips), debug_ull(s.underruns), s.queue_hiwater, s.queue_lowater,
                     debug_ull(s.mute_events), debug_ull(s.unmute_events), debug_ull(s.events_recorded));
    // The outputs start at zero so that the reply has defined numbers even where the call below
    // leaves one of them alone.
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = 0, host_rate = 0;
    const int active = psx_audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &host_rate);
    // snprintf is used here because the values need %.1f and %.5f, which the reply builder does
    // not offer. Its size argument bounds the write to this buffer, so a longer member list needs
    // a larger buffer or its closing brace would be cut off.
    char out[512];
    std::snprintf(out, sizeof out,
                  "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,"
                  "\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f}",
                  active, legacy ? "legacy-push" : "bridge-pull", host_rate, fill, target, debug_ull(underruns),
                  debug_ull(overflows), correction);
    m += out;
    debug_reply_members(id, m);
}

// Writes part of one tap's recording to a WAV file and replies with the number of frames, the rate
// and the tap's running total. The path is required, the tap defaults to 0, and the arguments are
// checked in full before the dump is started.
static void cmd_audio_wav(int id, const char* req) {
    char path[512];
    if (!json_get_str(req, "path", path, sizeof path) || !path[0]) return debug_reply_err(id, "missing path");
    const int tap = json_get_int(req, "tap", 0);
    // These defaults, -1 for the start and 0 for the count, are handed to audio_trace_dump_wav as
    // they are when the request leaves the members out.
    int64_t start = -1, count = 0;
    debug_arg_i64(req, "start", &start);
    uint64_t ucount = 0;
    // The count is parsed as unsigned and passed on as signed. A value above INT64_MAX is held at
    // that limit, since a plain cast would make it negative: 9223372036854775808 becomes
    // 9223372036854775807.
    if (debug_arg_u64(req, "count", &ucount)) count = ucount > INT64_MAX ? INT64_MAX : static_cast<int64_t>(ucount);
    if (debug_args_refused()) return;  // no file is written
    // A file name in the working directory only, as every dump the server writes.
    if (tap < 0 || !debug_out_name_ok(path)) return debug_reply_err(id, "dump failed (bad tap/path or empty ring)");
    // A negative tap has to be turned away before this cast, because -1 would become 4294967295. A
    // tap that is too high is not tested here; the command relies on the negative result for that.
    // Zero frames count as success.
    const int64_t frames = audio_trace_dump_wav(static_cast<uint32_t>(tap), path, start, count);
    if (frames < 0) return debug_reply_err(id, "dump failed (bad tap/path or empty ring)");
    std::string m;
    diag_text_append(&m, "\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu", tap, static_cast<long long>(frames),
                     audio_trace_tap_rate(static_cast<uint32_t>(tap)), debug_ull(audio_trace_tap_total(static_cast<uint32_t>(tap))));
    debug_reply_members(id, m);
}

// Works like spu_event_name with eleven names, so 10 is the last valid index. Kind 0 and unknown
// kinds both read "?".
static const char* audio_event_name(uint16_t kind) {
    static const char* const k_names[] = {"?",      "REG",     "RENDER", "SKIP", "UNDERRUN", "MUTE",
                                          "UNMUTE", "CD_PUSH", "DMA",    "XA_ZERO", "SINK_DROP"};
    return kind <= 10 ? k_names[kind] : "?";
}

// Follows the same steps as cmd_spu_events, with the audio trace as its source and a higher limit
// of 8192 entries.
static void cmd_audio_events(int id, const char* req) {
    const uint32_t count = static_cast<uint32_t>(debug_arg_count(req, "count", 256, 1, 8192));
    std::unique_ptr<AudioTraceEvent[]> events(new (std::nothrow) AudioTraceEvent[count]);
    if (!events) return debug_reply_err(id, "alloc");
    const uint32_t n = audio_trace_events_get(events.get(), count);
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"count\":%u,\"events\":[", debug_ull(audio_trace_events_total()), n);
    for (uint32_t i = 0; i < n; ++i) {
        const AudioTraceEvent& e = events[i];
        // "smp" places the event on the time line of tap 0, in frames of that tap, while "frame"
        // is the host frame. The two operands are printed as plain hex without a fixed width,
        // because their meaning depends on the kind.
        diag_text_append(&m, "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
                         i ? "," : "", debug_ull(e.seq), debug_ull(e.tap0_frames), e.host_frame, audio_event_name(e.kind), e.a, e.b);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// Prints one snapshot of the movie decoder in two appends that form a single member list. The last
// member, trace_total, is not part of the snapshot: it is read from the event counter while the
// second part is built, and is the same counter cmd_mdec_trace works from.
static void cmd_mdec_state(int id, const char*) {
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    std::string m;
    diag_text_append(&m,
                     "\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
                     "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,"
                     "\"input_full\":%u,\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",",
                     s.command, s.expected_halfwords, s.input_count, s.output_size, s.output_pos, s.output_depth,
                     s.output_signed, s.output_bit15, s.busy, s.input_full, s.enable_dma_in, s.enable_dma_out,
                     s.last_status);
    diag_text_append(&m,
                     "\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,"
                     "\"decode_input_end\":%u,\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,"
                     "\"trace_total\":%llu",
                     s.decode_macroblocks, s.decode_blocks, s.decode_stop_reason, s.decode_input_pos,
                     s.decode_input_end, s.dma_in_words, s.dma_out_words, s.dma_read_underflows,
                     debug_ull(mdec_debug_get_event_total()));
    debug_reply_members(id, m);
}

// Unlike the two name functions above, this one answers "unknown" for kind 0 and for kinds past
// the last index, 11.
static const char* mdec_event_name(uint32_t kind) {
    static const char* const k_names[] = {"unknown",       "reset",        "ctrl_write",    "cmd_begin",
                                          "cmd_done",      "decode_done",  "dma_in_start",  "dma_in_end",
                                          "dma_out_start", "dma_out_end",  "output_drained", "read_underflow"};
    return kind <= 11 ? k_names[kind] : "unknown";
}

// The number of recent events taken to be still held by the decoder's trace. cmd_mdec_trace
// derives the oldest readable sequence number from it, so it has to agree with the capacity of the
// ring itself.
static constexpr uint64_t k_mdec_ring = 4096;

// Prints events by sequence number from a half-open range, seq_lo included and seq_hi not. Without
// arguments it covers the last 256 events: with a total of 5000 that is 4744 up to 5000, and the
// oldest number offered is 5000 - 4096 = 904.
static void cmd_mdec_trace(int id, const char* req) {
    const uint64_t total = mdec_debug_get_event_total();
    const uint64_t oldest = total > k_mdec_ring ? total - k_mdec_ring : 0;
    uint64_t lo = total > 256 ? total - 256 : 0, hi = total;
    debug_arg_u64(req, "seq_lo", &lo);
    debug_arg_u64(req, "seq_hi", &hi);
    // Both ends are pulled into the range still held. With a total of 5000, a seq_lo of 100 is
    // raised to 904 and a seq_hi of 9000 is lowered to 5000.
    if (lo < oldest) lo = oldest;
    if (hi > total) hi = total;
    const uint32_t count = static_cast<uint32_t>(debug_arg_count(req, "count", 256, 1, 4096));
    std::unique_ptr<MdecTraceEntry[]> events(new (std::nothrow) MdecTraceEntry[count]);
    if (!events) return debug_server_send_error(id, "oom");
    // A range that lies wholly before the oldest event ends up reversed after the clamping: 0 to
    // 500 becomes 904 to 500. The comparison turns that into an empty list, so it is not an error
    // and the copy never sees lo above hi.
    const uint32_t n = lo < hi ? mdec_debug_copy_events(lo, hi, events.get(), count) : 0;
    std::string m;
    // The range printed is the clamped one, so a client can tell from it that older events were
    // gone.
    diag_text_append(&m, "\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", debug_ull(total),
                     debug_ull(oldest), debug_ull(lo), debug_ull(hi));
    for (uint32_t i = 0; i < n; ++i) {
        const MdecTraceEntry& e = events[i];
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":%u,\"command\":\"0x%08X\",\"input_count\":%u,"
                         "\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,\"blocks\":%u,"
                         "\"stop_reason\":%u,\"underruns\":%u}",
                         i ? "," : "", debug_ull(e.sequence), e.host_frame, mdec_event_name(e.kind), e.value, e.command,
                         e.input_count, e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks,
                         e.stop_reason, e.underruns);
    }
    // This is the number of entries written. It falls below seq_hi - seq_lo when "count" is
    // smaller than the range, so a client reading in steps should advance by it.
    diag_text_append(&m, "],\"emitted\":%u", n);
    debug_reply_members(id, m);
}

static void cmd_mdec_trace_clear(int id, const char*) {
    mdec_debug_clear();
    debug_server_send_ok(id);
}

// Gathers in one reply what the movie settings, the decoder, the CD drive and the pad report. The
// counters are running values, so two replies taken some time apart tell more about a playing
// movie than one does.
static void cmd_fmv_state(int id, const char*) {
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    uint32_t enabled = 0, total_table = 0, movie_id = 0, no_xa_hold = 0;
    const char* path = nullptr;
    debug_get_fmv_config(&enabled, &total_table, &movie_id, &no_xa_hold, &path);
    char escaped[1024];
    // The path is placed inside a JSON string, where a quote or a backslash, as in a Windows path,
    // would end or distort it if it were not escaped.
    json_escape_string(escaped, path);
    std::string m;
    // The table and the movie id are guest words, shown as such.
    diag_text_append(&m,
                     "\"config_path\":\"%s\",\"auto_skip_fmv\":%u,\"fmv_skip_no_xa_hold\":%u,"
                     "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
                     "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
                     "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"",
                     escaped, enabled, no_xa_hold, total_table, movie_id, mdec_get_decode_count(), s.decode_macroblocks,
                     s.dma_out_words, cdrom_xa_stream_active(), debug_ull(cdrom_get_dataready_fires()),
                     debug_ull(g_cdrom_deliver_count), sio_get_pad_buttons());
    debug_reply_members(id, m);
}

// Ties the command names to their handlers. A handler added to this file can be reached only
// through a row here; the count is derived from the array's size, so no number has to be kept in
// step.
static const DebugCommand k_sound_commands[] = {
    {"spu_status", cmd_spu_status},
    {"spu_voices", cmd_spu_voices},
    {"spu_ram", cmd_spu_ram},
    {"spu_events", cmd_spu_events},
    {"spu_events_reset", cmd_spu_events_reset},
    {"audio_stats", cmd_audio_stats},
    {"audio_wav", cmd_audio_wav},
    {"audio_events", cmd_audio_events},
    {"mdec_state", cmd_mdec_state},
    {"mdec_trace", cmd_mdec_trace},
    {"fmv_state", cmd_fmv_state},
    {"mdec_trace_clear", cmd_mdec_trace_clear},
};

// Hands out the table without copying it. The array has static storage, so the pointer stays valid
// for the whole run, and count must not be null because it is written without a test.
const DebugCommand* debug_commands_sound(size_t* count) {
    *count = sizeof k_sound_commands / sizeof k_sound_commands[0];
    return k_sound_commands;
}
