// Background compilation: the external overlay recompiler run as a child
// process while the game runs, its result lines read, and each library it
// announces prepared on a worker thread and committed on the main thread, at
// most one per VBlank. Failed runs are retried with a growing back-off.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The command: an argument vector run as it is, or (configure) one command
// line that the shell runs, as the user wrote it in game.toml. Null/empty
// working folder: the host's current one. Runs the configuration checks.
void autocompile_configure(const char* command, const char* working_dir);
void autocompile_configure_argv(const std::vector<std::string>& argv, const char* working_dir);
void autocompile_set_cache_paths(const char* cache_dir, const char* captures_file);

int autocompile_configured();
int autocompile_busy();
int autocompile_request();
void autocompile_poll_main();
void autocompile_shutdown();
// Shuts down, then forgets the configuration, the counters and the degraded
// reason: the state before any configuration.
void autocompile_reset();

const char* autocompile_degraded_reason();
// The status object; snprintf semantics (the length the whole text needs).
int autocompile_status_json(char* buffer, size_t size);
// 1 when a C compiler (gcc, cc or clang) is found on PATH as
// platform_find_program finds programs; asked afresh at each call (the
// overlay set-up asks once).
int autocompile_toolchain_available();

// ---- Pieces with rules of their own ----
struct AutocompileResult {
    uint32_t ok, failed, skipped;
};
// 1 when the whole line is a valid result line.
int autocompile_parse_result_line(const char* line, AutocompileResult* out);
// Milliseconds of back-off after a failure when `consecutive` failures came before it.
uint64_t autocompile_backoff_ms(uint32_t consecutive);
// JSON string escaping up to `limit` output characters (the last escape may pass it by up to five).
void autocompile_json_escape(char* out, size_t out_size, const char* text, size_t length, size_t limit);
