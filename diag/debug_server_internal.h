// What the debug server's command files share: the reply functions, the
// argument getters and the command table's row type.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/number_text.h"

struct CPUState;

// A command handler: id is the request's "id", request the whole request line.
typedef void (*DebugCommandHandler)(int id, const char* request);
struct DebugCommand {
    const char* name;
    DebugCommandHandler handler;
};

// Appends one formatted line to the reply of the running command.
void debug_server_send_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends text and a line feed to the reply, only while a command runs.
void debug_server_send_line(const char* text);
// Appends the line head, the bytes as lowercase hexadecimal digits (two per
// byte), tail and a line feed, taking bytes (malloc'ed) over. The digits are
// written by the I/O thread when it takes the reply, not by the emulation
// thread. One such line per reply: a second one is dropped, as is a line that
// would pass the reply's ceiling.
void debug_server_send_hex_line(const char* head, uint8_t* bytes, size_t count, const char* tail);
// Two hexadecimal digits per byte into out (2 * count characters, no NUL).
void debug_hex_encode(char* out, const uint8_t* bytes, size_t count, bool upper);
// {"id":id,"ok":false,"error":"<text>"} (the text is escaped).
void debug_server_send_error(int id, const char* text);
// {"id":id,"ok":true}
void debug_server_send_ok(int id);

// The value of key in the running command's request, as its reader read it:
// a whole number from -2147483648 to 2147483647, a JSON number or a string
// holding one in C notation (0x hexadecimal, leading 0 octal, else decimal).
// Absent or null gives the default; any other value is refused
// (debug_args_refused) and gives the default too.
int json_get_int(const char* text, const char* key, int default_value);
// 1 when the key is present with such a number, *out its value; 0 when absent
// or refused.
int json_has_int(const char* text, const char* key, int* out);
// A switch: such a number, or true (1) or false (0); 1 with *out when present,
// 0 when absent or refused.
int debug_arg_switch(const char* request, const char* key, int* out);
// A count argument: the fallback when absent; a value that is no whole number
// from lo to hi (within a signed 32-bit number's) is refused naming that range.
int64_t debug_arg_count(const char* request, const char* key, int64_t fallback, int64_t lo, int64_t hi);
// Refuses the argument key with the reply "<key>: <why>" (the first refusal
// of a command stands); returns 0.
int debug_arg_refuse(const char* key, const char* why);
// The value as text, a string's escapes read (bare decimal numbers as "0x..."
// text), or null when absent.
char* json_get_str(const char* text, const char* key, char* out, size_t capacity);
// Appends text as the inside of a JSON string: quote and backslash escaped,
// control characters, DEL, C1 controls and U+2028/U+2029 as Unicode escapes, a byte
// that is no UTF-8 as U+FFFD.
void json_escape_append(std::string* out, std::string_view text);
// The same into out (1,024 bytes), cut before an escape that would not fit.
void json_escape_string(char* out, const char* text);
// Appends ["0x%08X",...] at *position.
void append_word_array(char* buffer, size_t size, size_t* position, const uint32_t* words, uint32_t count);
// A hexadecimal argument ("0x" optional, leading zeros taken), read whole;
// 1 with *out when it is present and a number of at most 32 bits, else 0. A
// value given that is not one is refused: *out is left, and the command's
// reply becomes the failure reply that names the key (debug_args_refused). A
// bare JSON number is taken as its decimal value ("addr":4096 is 0x1000); a
// negative one, a fraction or one of more than 32 bits is refused.
int debug_arg_hex(const char* request, const char* key, uint32_t* out);
// The same in either form of the number reader (PSX_NUMBER_C: 0x hex, 0 octal,
// decimal); a bare JSON number is its decimal value in either form.
int debug_arg_number(const char* request, const char* key, PsxNumberForm form, uint32_t* out);
// A decimal fraction from lo to hi ("0.5", "-1", ".25"; no exponent), bare or
// quoted, read whole; 1 with *out when present and such a number, else 0. A
// value given that is not one is refused as debug_arg_hex refuses.
int debug_arg_decimal(const char* request, const char* key, double lo, double hi, double* out);
// The longest list argument ("pcs", "targets"); a command reads one
// character more, so that a longer list is refused rather than cut.
constexpr size_t k_debug_list_max = 511;
// Clears the refusals; the server calls it before each command.
void debug_args_begin();
// The key of the first refused argument of the running command, or null. A
// command that changes state checks it before it changes anything.
const char* debug_args_refused();
// The failure reply of that refusal ("<key>: not a hexadecimal number of at most 32 bits").
const char* debug_args_refusal();

// Hands the reply collected so far to the I/O thread and waits (at most 2 s)
// until it went out; for a command that ends the process.
void debug_server_flush_reply();

// ---- The hand-over between the I/O thread and the emulation thread ----

// A request line holds at most this many bytes with its line feed.
enum : size_t { DEBUG_REQUEST_BYTES = 8192 };
// Connections served at once; as many more wait in the listen queue.
enum : int { DEBUG_MAX_CONNECTIONS = 256 };
// A reply the emulation thread finished: 1 with its request's sequence and a
// malloc'ed copy of its text (null when empty); the slot is free again. 0 when none.
int debug_handover_take_reply(uint64_t* seq, char** text, size_t* size);
// Posts a request for the emulation thread's next poll (replacing one it has
// not taken); returns its sequence.
uint64_t debug_handover_post(const char* request, size_t size);
// The reply of a posted request went out, or had nowhere to go.
void debug_handover_sent(uint64_t seq);
// How long a posted request may wait before its client hears "busy".
int debug_handover_busy_timeout_ms();
// Time spent getting a reply out, for the send-stall total.
void debug_server_note_send_ms(uint64_t ms);
// The I/O thread's loop over the listener and its connections, until *running is 0.
void debug_io_serve(int listen_fd, int wake_fd, const std::atomic<int>* running);
// How long the I/O thread waits for the emulation thread (30 s by default).
void debug_server_set_busy_timeout_ms(int ms);

// The registered CPU context, or null.
CPUState* debug_server_cpu();

// The command families; each returns its rows and their count.
typedef const DebugCommand* (*DebugCommandFamily)(size_t* count);
const DebugCommand* debug_commands_run_control(size_t* count);
const DebugCommand* debug_commands_input(size_t* count);
const DebugCommand* debug_commands_profiling(size_t* count);
const DebugCommand* debug_commands_rings(size_t* count);
const DebugCommand* debug_commands_frames(size_t* count);
const DebugCommand* debug_commands_server_traces(size_t* count);
const DebugCommand* debug_commands_write_trace(size_t* count);
const DebugCommand* debug_commands_mmio_trace(size_t* count);
const DebugCommand* debug_commands_pc_watch(size_t* count);
const DebugCommand* debug_commands_interp_watch(size_t* count);
const DebugCommand* debug_commands_guest_rings(size_t* count);
const DebugCommand* debug_commands_reg_snapshot(size_t* count);
const DebugCommand* debug_commands_probe(size_t* count);
// Families that read device modules, added by the start-up once the machine
// exists (the diagnostics sit below the devices). They are searched after the
// built-in ones; the first match wins. Returns 0 when the slots are full.
int debug_server_add_commands(DebugCommandFamily family);

// Resets the state that the server's start clears.
void debug_run_control_on_start();
// Allocates the event-block snapshot ring (once) and clears its counts.
void debug_server_evcb_ring_start();
// Starts the phase sampler thread once.
void debug_phase_sampler_start();
