// Pad input injection: a held or timed button override, stick overrides and a
// scripted input route, handed out one pad read at a time by the getters.
#include <cstdint>
#include <cstdio>

#include "core/frame_counters.h"
#include "diag/debug_server.h"
#include "diag/debug_server_internal.h"
#include "diag/machine_probe.h"

// Holds the pad override state in static variables that the command handlers write and the two
// getters hand to the caller. The button getter plays an active route first and falls back to the
// plain override; the sticks are a separate override that a route does not drive. Step and press
// lengths count calls of the button getter, so each extra call uses one up. A route is appended
// step by step while none is playing, then started, which drops any plain override.
struct InputRouteStep {
    int frames;
    uint16_t buttons;
};

static constexpr uint32_t k_route_steps = 4096;

// Negative means no override, so a stored button word must keep its top bit clear.
static int s_input_override = -1;
// Button reads left for a timed override; 0 or less means it is held until replaced or cleared.
static int s_input_frames = 0;
static int s_axis_override = 0;
static uint8_t s_axis_st[4] = {128, 128, 128, 128};
static InputRouteStep s_input_route[k_route_steps];
static uint32_t s_input_route_count = 0;
static uint32_t s_input_route_index = 0;
static int s_input_route_remaining = 0;
static int s_input_route_active = 0;

int debug_server_get_input_override() {
    if (s_input_route_active && s_input_route_index < s_input_route_count) {
        int buttons = s_input_route[s_input_route_index].buttons;
        // The count drops after the buttons were fetched, so a step of 3 is returned by exactly
        // three calls and the fourth gets the next step. After the last step the index equals the
        // count and the route turns itself off.
        if (s_input_route_remaining > 0 && --s_input_route_remaining == 0) {
            if (++s_input_route_index < s_input_route_count)
                s_input_route_remaining = s_input_route[s_input_route_index].frames;
            else
                s_input_route_active = 0;
        }
        return buttons;
    }
    int buttons = s_input_override;
    // With 2 frames, two calls return the buttons and the third returns -1. Only the buttons
    // expire here; a stick override given with them stays.
    if (buttons >= 0 && s_input_frames > 0 && --s_input_frames == 0) s_input_override = -1;
    return buttons;
}

int debug_server_get_axis_override(uint8_t out[4]) {
    // On 0 the caller's array is left unwritten.
    if (!s_axis_override) return 0;
    for (int i = 0; i < 4; ++i) out[i] = s_axis_st[i];
    return 1;
}

// "lx", "ly", "rx", "ry": each given value from 0 to 255, each missing one
// centred; valid when at least one was given. A value that is no whole number
// from 0 to 255 is refused (the command then changes nothing); 0 is returned.
static int read_sticks(const char* req) {
    static const char* const k_keys[4] = {"lx", "ly", "rx", "ry"};
    int64_t v[4];
    // All four are read before any is stored, so a refusal leaves the old sticks whole. The
    // fallback -1 lies outside the accepted range and marks a missing key.
    for (int i = 0; i < 4; ++i) v[i] = debug_arg_count(req, k_keys[i], -1, 0, 255);
    // Also catches an argument the calling command had refused earlier, such as "frames" in press.
    if (debug_args_refused()) return 0;
    int any = 0;
    for (int i = 0; i < 4; ++i) {
        s_axis_st[i] = v[i] < 0 ? 128 : static_cast<uint8_t>(v[i]);
        any |= v[i] >= 0;
    }
    // A command that names no stick therefore ends an earlier stick override.
    s_axis_override = any;
    return 1;
}

static void clear_plain_override() {
    s_input_override = -1;
    s_input_frames = 0;
    s_axis_override = 0;
    for (uint8_t& a : s_axis_st) a = 128;
}

static void cmd_set_input(int id, const char* req) {
    uint32_t buttons = 0;
    if (!debug_arg_hex(req, "buttons", &buttons)) return debug_server_send_error(id, "missing buttons");
    if (!read_sticks(req)) return;
    // Masking keeps the value from turning negative and reading as no override: 0xFFFFFFFF is
    // stored as 0x7FFFFFFF.
    s_input_override = static_cast<int>(buttons & 0x7FFFFFFFu);
    // Drops the count left by an earlier press, which would otherwise end this held override.
    s_input_frames = 0;
    debug_server_send_ok(id);
}

static void cmd_press(int id, const char* req) {
    int buttons = json_get_int(req, "buttons", -1);
    if (buttons < 0) return debug_server_send_error(id, "missing buttons");
    const int frames = json_get_int(req, "frames", 2);
    if (!read_sticks(req)) return;  // a refused argument changes nothing
    s_input_override = buttons;
    s_input_frames = frames;
    debug_server_send_ok(id);
}

// Reads the state directly instead of through the getters, so asking for the status uses up no
// press or route step.
static void cmd_pad_status(int id, const char*) {
    DiagPad pads[2];
    diag_pad(0, &pads[0]);
    diag_pad(1, &pads[1]);
    char slots[2][160];
    for (int i = 0; i < 2; ++i) {
        const DiagPad& p = pads[i];
        std::snprintf(slots[i], sizeof slots[i],
                      "{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"sticks\":[%u,%u,%u,%u]}",
                      p.buttons & 0xFFFFu, p.connected ? "true" : "false", p.analog ? "true" : "false", p.sticks[0],
                      p.sticks[1], p.sticks[2], p.sticks[3]);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":%s,\"slot1\":%s,\"override\":%d,"
                          "\"override_frames\":%d,\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s}",
                          id, pads[0].buttons & 0xFFFFu, slots[0], slots[1], s_input_override, s_input_frames,
                          s_axis_st[0], s_axis_st[1], s_axis_st[2], s_axis_st[3],
                          s_axis_override ? "true" : "false");
}

// Keeps the appended steps, so the same route can be started again.
static void cmd_clear_input(int id, const char*) {
    s_input_route_active = 0;
    s_input_route_index = 0;
    s_input_route_remaining = 0;
    clear_plain_override();
    debug_server_send_ok(id);
}

static void cmd_route_clear(int id, const char*) {
    s_input_route_active = 0;
    s_input_route_count = 0;
    s_input_route_index = 0;
    s_input_route_remaining = 0;
    debug_server_send_ok(id);
}

static void cmd_route_append(int id, const char* req) {
    if (s_input_route_active) return debug_server_send_error(id, "input route is active");
    int frames = json_get_int(req, "frames", 0);
    // A step of 0 would never end, since the getter only counts down from a positive number.
    if (frames <= 0) return debug_server_send_error(id, "frames must be positive");
    int buttons = json_get_int(req, "buttons", -1);
    if (buttons < 0 || buttons > 0xFFFF) return debug_server_send_error(id, "buttons must be a 16-bit pad word");
    if (s_input_route_count >= k_route_steps) return debug_server_send_error(id, "input route is full");
    s_input_route[s_input_route_count++] = {frames, static_cast<uint16_t>(buttons)};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}", id, s_input_route_count);
}

static void cmd_route_start(int id, const char*) {
    if (s_input_route_count == 0) return debug_server_send_error(id, "input route is empty");
    // Without this an earlier held override would come back once the route ends.
    clear_plain_override();
    s_input_route_index = 0;
    // The getter loads the length only when it moves to a following step, so the first one is
    // loaded here.
    s_input_route_remaining = s_input_route[0].frames;
    s_input_route_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}", id, s_input_route_count,
                          static_cast<unsigned long long>(s_frame_count));
}

// The index stays for the status reply, but a later start begins at step 0 again.
static void cmd_route_stop(int id, const char*) {
    s_input_route_active = 0;
    s_input_route_remaining = 0;
    debug_server_send_ok(id);
}

static void cmd_route_status(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}", id,
                          s_input_route_active ? "true" : "false", s_input_route_count, s_input_route_index,
                          static_cast<unsigned>(s_input_route_remaining));
}

static const DebugCommand k_input_commands[] = {
    {"set_input", cmd_set_input},
    {"press", cmd_press},
    {"pad_status", cmd_pad_status},
    {"clear_input", cmd_clear_input},
    {"input_route_clear", cmd_route_clear},
    {"input_route_append", cmd_route_append},
    {"input_route_start", cmd_route_start},
    {"input_route_stop", cmd_route_stop},
    {"input_route_status", cmd_route_status},
};

const DebugCommand* debug_commands_input(size_t* count) {
    *count = sizeof k_input_commands / sizeof k_input_commands[0];
    return k_input_commands;
}
