// Background compilation runs: the configured command started as a child that
// ends with all it starts, a watch thread reading its output, a prepare
// thread opening each announced library, and the main thread committing them
// one per VBlank and judging the run when it ends.
#include "overlays/autocompile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "overlays/overlay_loader.h"
#include "platform/host_clock.h"
#include "platform/process_run.h"
#include "platform/thread_bounded.h"
#include "platform/value_text.h"

namespace {

enum : int { STATE_IDLE = 0, STATE_RUNNING = 1, STATE_DONE = 2 };
enum : size_t {
    CMD_CAP = 4096,
    PATH_CAP = 512,
    OUT_CAP = 8192,
    LINE_CAP = 1024,
    SHARD_PATH_CAP = 768,
    DEGRADED_CAP = 600,
};
constexpr char k_published[] = "PSX_SHARD_PUBLISHED ";
constexpr uint32_t k_prepare_attempts = 3;
// How many of the compiler's last lines the repeated-failure report shows.
constexpr size_t k_said_lines = 8;
// How long the compiler's output is read on once it has ended or a stop came,
// and how long a stop waits for the run's threads after that.
constexpr uint32_t k_output_grace_ms = 4000;
constexpr uint32_t k_stop_threads_ms = k_output_grace_ms + 3000;

struct PublishedShard {
    PublishedShard* next;
    OverlayPublication* prepared;
    char path[SHARD_PATH_CAP];
};

// Configuration.
std::vector<std::string> s_argv;
char s_cmd[CMD_CAP];  // the command as text: the shell's line, or the vector for messages
char s_cwd[PATH_CAP];
char s_cache_dir[PATH_CAP];
char s_captures[PATH_CAP];

// Run state: written by the main thread except where said.
std::atomic<int> s_state{STATE_IDLE};
uint32_t s_runs = 0, s_fails = 0, s_consecutive_fails = 0, s_rescans = 0;
uint64_t s_retry_not_before_ms = 0;
std::atomic<int> s_exit_code{-1};
bool s_reported_broken = false;
char s_degraded[DEGRADED_CAP];
// Handles a stop joins within its deadline; one left is never destroyed.
PlatformThread* s_prepare_thread = nullptr;
PlatformThread* s_watch_thread = nullptr;
// A thread a stop could not wait for: no run starts again.
bool s_thread_left = false;
// Set by a stop, for the watch thread's reading.
std::atomic<int> s_stop_asked{0};
// The run's child: its wait and output are the watch thread's while it runs;
// any thread may stop it through its handle, which stays until the run is
// reaped.
PlatformChild s_child;

// Guarded by s_out_lock.
std::mutex* s_out_lock = nullptr;
std::condition_variable* s_publish_cv = nullptr;
char s_out[OUT_CAP];
size_t s_out_len = 0;
char s_child_line[LINE_CAP];
size_t s_child_line_len = 0;
bool s_child_line_overflow = false;
bool s_shard_result_seen = false;
AutocompileResult s_shard{};
uint32_t s_shard_fail_total = 0;
uint32_t s_publish_parse_fail_run = 0, s_publish_drops_run = 0, s_publish_load_fail_run = 0;
PublishedShard *s_raw_head = nullptr, *s_raw_tail = nullptr;
PublishedShard* s_ready = nullptr;  // at most one prepared shard waits
uint32_t s_ready_count = 0, s_ready_highwater = 0;
bool s_preparing = false, s_commit_active = false, s_input_done = false, s_stop = false;
uint32_t s_prepare_count = 0, s_prepare_fail = 0, s_prepare_retry = 0, s_prepare_giveup = 0;
uint64_t s_prepare_total_us = 0, s_prepare_max_us = 0, s_prepare_last_us = 0;

// Joins the run's threads once they are done, within `ms` for both; a thread
// still busy then is named and left, and no run starts again. True when the
// watch thread is gone: a watch thread left still reads the child's pipe and
// pidfd, so the child is released only then.
bool join_threads_within(uint32_t ms) {
    const uint64_t deadline = platform_monotonic_ns() + uint64_t(ms) * 1000000u;
    const bool watch_joined = platform_thread_join_by(&s_watch_thread, deadline, ms);
    const bool prepare_joined = platform_thread_join_by(&s_prepare_thread, deadline, ms);
    if (!watch_joined || !prepare_joined) s_thread_left = true;
    return watch_joined;
}

// The run's child is let go once its watch thread is done with it.
void release_child() {
    platform_child_release(&s_child);
    s_child = PlatformChild{};
}

uint64_t now_ms() { return platform_monotonic_ns() / 1000000u; }

void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// Keeps only the first reason of the process.
void set_degraded(const char* text) {
    if (!s_degraded[0]) copy_text(s_degraded, sizeof s_degraded, text);
}

// ---- Configuration checks ----

// The token at p: quoted (either quote) up to its closing quote, else up to a
// blank; 259 characters at most.
std::string token_at(const char* p) {
    std::string t;
    if (*p == '"' || *p == '\'') {
        const char q = *p++;
        while (*p && *p != q && t.size() < 259) t += *p++;
    } else {
        while (*p && *p != ' ' && *p != '\t' && t.size() < 259) t += *p++;
    }
    return t;
}

// The file a command word runs: a path as it stands (under the working folder
// when relative), else the first match on PATH. Empty when nothing matches.
std::string resolve_program(const std::string& word) {
    if (word.find('/') != std::string::npos) {
        const std::string p = (word[0] != '/' && s_cwd[0]) ? std::string(s_cwd) + "/" + word : word;
        return platform_regular_executable(p) ? p : std::string();
    }
    return platform_find_program(word);
}

void report_interpreter(const std::string& word) {
    if (word.empty()) return;
    const std::string resolved = resolve_program(word);
    char reason[DEGRADED_CAP];
    if (resolved.empty()) {
        std::snprintf(reason, sizeof reason,
                      "overlay autocompile interpreter %s does not resolve on PATH; every compile run will fail "
                      "and overlay execution will stay in the interpreter.",
                      value_quote(word).c_str());
        set_degraded(reason);
        std::printf("vandrel: overlay autocompile interpreter %s does not resolve on PATH \xE2\x80\x94 every compile "
                    "run will fail.\n",
                    value_quote(word).c_str());
    } else {
        std::printf("vandrel: overlay autocompile interpreter: %s\n", value_shown(resolved).c_str());
    }
    std::fflush(stdout);
}

// The value given to a path flag, or empty when the flag is absent.
std::string flag_value(const char* flag) {
    if (!s_argv.empty() && s_argv[0] != "/bin/sh") {
        const size_t n = std::strlen(flag);
        for (size_t i = 0; i < s_argv.size(); ++i) {
            const std::string& a = s_argv[i];
            if (a == flag) return i + 1 < s_argv.size() ? s_argv[i + 1].substr(0, 259) : std::string();
            if (a.compare(0, n, flag) == 0 && a.size() > n && a[n] == '=') return a.substr(n + 1, 259);
        }
        return std::string();
    }
    const char* at = std::strstr(s_cmd, flag);
    if (!at) return std::string();
    at += std::strlen(flag);
    while (*at == ' ' || *at == '=') ++at;
    return token_at(at);
}

void check_path_args() {
    for (const char* flag : {"--recompiler", "--runtime-include"}) {
        const std::string value = flag_value(flag);
        if (value.empty()) continue;
        const std::string resolved = (value[0] != '/' && s_cwd[0]) ? std::string(s_cwd) + "/" + value : value;
        struct stat st {};
        if (stat(resolved.c_str(), &st) == 0) continue;
        char reason[DEGRADED_CAP];
        std::snprintf(reason, sizeof reason,
                      "overlay autocompile cannot start: %s %s does not exist (resolved to %s). Every compile "
                      "will fail and overlay execution will stay in the interpreter. Fix the path in [runtime] "
                      "overlay_autocompile_cmd, or build the recompiler where it points.",
                      flag, value_quote(value).c_str(), value_quote(resolved).c_str());
        set_degraded(reason);
        std::printf("vandrel: WARNING: overlay autocompile %s %s does not exist (resolved to %s): every overlay "
                    "compile will fail and execution will stay in the interpreter; the debug server's "
                    "autocompile_status (\"degraded_reason\") shows this without a console.\n",
                    flag, value_quote(value).c_str(), value_quote(resolved).c_str());
        std::fflush(stdout);
    }
}

void configure_common(const char* working_dir) {
    copy_text(s_cwd, sizeof s_cwd, working_dir);
    if (!s_out_lock) {
        s_out_lock = new std::mutex;
        s_publish_cv = new std::condition_variable;
    }
    if (!s_cmd[0]) return;
    std::string first = s_argv.empty() ? std::string() : s_argv[0];
    if (first == "/bin/sh") first = token_at(s_cmd);
    report_interpreter(first);
    check_path_args();
}

// ---- Failures and the back-off ----

// The last lines of the compiler's output, each on a line of its own with
// its text escaped, so that what a compiler prints cannot break or forge a
// line of the program's.
void print_compiler_said() {
    std::string tail;
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        tail.assign(s_out, s_out_len);
    }
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < tail.size();) {
        size_t end = tail.find('\n', start);
        if (end == std::string::npos) end = tail.size();
        std::string_view line(tail.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    if (lines.empty()) {
        std::printf("vandrel: overlay autocompile: no compiler output captured\n");
        return;
    }
    const size_t first = lines.size() > k_said_lines ? lines.size() - k_said_lines : 0;
    if (first > 0)
        std::printf("vandrel: overlay autocompile: the compiler's last %zu lines (%zu earlier lines of its captured "
                    "output left out):\n",
                    k_said_lines, first);
    for (size_t i = first; i < lines.size(); ++i)
        std::printf("vandrel: overlay autocompile: compiler said: %s\n", value_quote(lines[i]).c_str());
}

void report_broken_once() {
    if (s_reported_broken || s_consecutive_fails <= 2) return;
    s_reported_broken = true;
    char reason[DEGRADED_CAP];
    std::snprintf(reason, sizeof reason,
                  "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native "
                  "code, so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in "
                  "game.toml: every path in it must resolve from the process working directory.",
                  s_consecutive_fails, s_exit_code.load());
    set_degraded(reason);
    std::printf("vandrel: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d): nothing is "
                "being compiled to native code, so overlay execution stays in the interpreter and frame times will "
                "be far worse than this build is capable of. Check [runtime] overlay_autocompile_cmd in game.toml: "
                "every path in it must resolve from the process working directory, and the recompiler it names "
                "must exist.\n",
                s_consecutive_fails, s_exit_code.load());
    print_compiler_said();
    std::fflush(stdout);
}

// The last line of the child's output that is not a result or publication
// line (what the compiler said), as written; empty when none.
std::string last_said_line() {
    std::string tail, said;
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        tail.assign(s_out, s_out_len);
    }
    for (size_t start = 0; start < tail.size();) {
        size_t end = tail.find('\n', start);
        if (end == std::string::npos) end = tail.size();
        std::string line = tail.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.rfind("PSX_SHARD_", 0) != 0) said = line;
        start = end + 1;
    }
    return said;
}

// Every failed run says so (the overlay code it was for stays interpreted),
// and the first one of the process leaves the degraded reason, so that a
// failure shows without a console too. Called before the failure is counted.
void report_failed_run(const char* what) {
    const std::string line = last_said_line();
    const std::string said = line.empty() ? std::string("(none)") : value_quote(line);
    const uint64_t retry_s = autocompile_backoff_ms(s_consecutive_fails) / 1000u;
    char reason[DEGRADED_CAP];
    std::snprintf(reason, sizeof reason,
                  "overlay autocompile run failed (%s); overlay execution stays in the interpreter until a run "
                  "succeeds. Last output: %s",
                  what, said.c_str());
    set_degraded(reason);
    std::printf("vandrel: overlay autocompile run %u failed (%s); retrying in %llu s. Last output: %s\n", s_runs, what,
                static_cast<unsigned long long>(retry_s), said.c_str());
    std::fflush(stdout);
}

void count_failure() {
    ++s_fails;
    const uint32_t c = s_consecutive_fails;
    const uint64_t delay = autocompile_backoff_ms(c);
    if (c <= 30) s_consecutive_fails = c + 1;
    s_retry_not_before_ms = now_ms() + delay;
    report_broken_once();
}

// ---- The publication lists (callers hold s_out_lock unless said) ----

void free_list(PublishedShard* node, bool discard) {
    while (node) {
        PublishedShard* next = node->next;
        if (discard) overlay_loader_discard_prepared(node->prepared);
        std::free(node);
        node = next;
    }
}

// Empties both lists; false (nothing changed) while a shard is being
// prepared or committed. Loader calls are made outside the lock.
bool publish_discard_all() {
    PublishedShard *raw = nullptr, *ready = nullptr;
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        if (s_preparing || s_commit_active) return false;
        raw = s_raw_head;
        ready = s_ready;
        s_raw_head = s_raw_tail = nullptr;
        s_ready = nullptr;
        s_ready_count = 0;
        s_publish_cv->notify_all();
    }
    free_list(raw, false);
    free_list(ready, true);
    return true;
}

void end_of_line() {
    if (s_child_line_overflow) {
        ++s_publish_parse_fail_run;
    } else {
        s_child_line[s_child_line_len] = 0;
        AutocompileResult r{};
        const size_t prefix = sizeof k_published - 1;
        if (autocompile_parse_result_line(s_child_line, &r)) {
            s_shard_result_seen = true;
            s_shard = r;
        } else if (s_child_line_len > prefix && std::memcmp(s_child_line, k_published, prefix) == 0) {
            const char* path = s_child_line + prefix;
            if (std::strlen(path) >= SHARD_PATH_CAP) {
                ++s_publish_parse_fail_run;
            } else if (auto* node = static_cast<PublishedShard*>(std::calloc(1, sizeof(PublishedShard)))) {
                std::memcpy(node->path, path, std::strlen(path) + 1);
                if (s_raw_tail) s_raw_tail->next = node;
                else s_raw_head = node;
                s_raw_tail = node;
                s_publish_cv->notify_one();
            } else {
                ++s_publish_drops_run;
            }
        }
    }
    s_child_line_len = 0;
    s_child_line_overflow = false;
}

void take_chunk(const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = data[i];
        if (c == '\r') continue;
        if (c == '\n') {
            end_of_line();
        } else if (s_child_line_len < LINE_CAP - 1) {
            s_child_line[s_child_line_len++] = c;
        } else {
            s_child_line_overflow = true;
        }
    }
    // Chunks are at most 1 KiB, far below the tail's size.
    if (s_out_len + n > OUT_CAP) {
        const size_t drop = s_out_len + n - OUT_CAP;
        std::memmove(s_out, s_out + drop, s_out_len - drop);
        s_out_len -= drop;
    }
    std::memcpy(s_out + s_out_len, data, n);
    s_out_len += n;
}

void watch_take(void*, const char* data, size_t size) {
    std::lock_guard<std::mutex> lock(*s_out_lock);
    take_chunk(data, size);
}

// Reads the child's output and waits for it; after a stop, or once the child
// has ended, within k_output_grace_ms: a process of its tree that could not be
// ended and holds the pipe is named and left.
void watch_thread_main() {
    const int code = platform_child_drain(&s_child, watch_take, nullptr, &s_stop_asked, k_output_grace_ms,
                                          "the overlay compiler command");
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        // A last line without its newline cannot be trusted.
        if (s_child_line_len || s_child_line_overflow) ++s_publish_parse_fail_run;
        s_child_line_len = 0;
        s_child_line_overflow = false;
    }
    s_exit_code.store(code);
    std::lock_guard<std::mutex> lock(*s_out_lock);
    s_input_done = true;
    s_publish_cv->notify_all();
}

// Prepares one shard, retrying; null when it cannot be taken or on stop.
OverlayPublication* prepare_with_retries(const char* path) {
    OverlayPublication* pub = nullptr;
    uint64_t elapsed_ns = 0;
    for (uint32_t attempt = 0; attempt < k_prepare_attempts; ++attempt) {
        const uint64_t t0 = platform_monotonic_ns();
        pub = overlay_loader_prepare_published(path);
        elapsed_ns = platform_monotonic_ns() - t0;
        if (pub || attempt + 1 == k_prepare_attempts) break;
        {
            std::lock_guard<std::mutex> lock(*s_out_lock);
            ++s_prepare_retry;
            if (s_stop) break;
        }
        platform_sleep_ms(100);
    }
    const uint64_t us = elapsed_ns / 1000u;
    std::lock_guard<std::mutex> lock(*s_out_lock);
    s_prepare_total_us += us;
    s_prepare_last_us = us;
    if (us > s_prepare_max_us) s_prepare_max_us = us;
    ++s_prepare_count;
    s_preparing = false;
    if (!pub) {
        ++s_prepare_fail;
        ++s_prepare_giveup;
        ++s_publish_load_fail_run;
    }
    return pub;
}

void prepare_thread_loop(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        // Wait for a shard to prepare, and for the previous one to be committed.
        s_publish_cv->wait(lock, [] { return s_stop || s_raw_head || s_input_done; });
        if (s_stop || !s_raw_head) break;
        s_publish_cv->wait(lock, [] { return s_stop || (s_ready_count == 0 && !s_commit_active); });
        if (s_stop) break;
        PublishedShard* node = s_raw_head;
        s_raw_head = node->next;
        if (!s_raw_head) s_raw_tail = nullptr;
        node->next = nullptr;
        s_preparing = true;
        lock.unlock();
        OverlayPublication* pub = prepare_with_retries(node->path);
        lock.lock();
        if (!pub) {
            std::free(node);
            continue;
        }
        s_publish_cv->wait(lock, [] { return s_stop || s_ready_count == 0; });
        if (s_stop) {
            lock.unlock();
            overlay_loader_discard_prepared(pub);
            std::free(node);
            lock.lock();
            return;
        }
        node->prepared = pub;
        s_ready = node;
        s_ready_count = 1;
        s_ready_highwater = 1;
    }
    if (!s_stop) s_state.store(STATE_DONE);
}

void prepare_thread_main() {
    std::unique_lock<std::mutex> lock(*s_out_lock);
    prepare_thread_loop(lock);
    s_publish_cv->notify_all();
}

void reset_run_state() {
    std::lock_guard<std::mutex> lock(*s_out_lock);
    s_publish_drops_run = s_publish_parse_fail_run = s_publish_load_fail_run = 0;
    s_ready_highwater = 0;
    s_prepare_count = s_prepare_fail = s_prepare_retry = s_prepare_giveup = 0;
    s_prepare_total_us = s_prepare_max_us = s_prepare_last_us = 0;
    s_commit_active = s_input_done = s_stop = false;
    s_stop_asked.store(0);
    s_child_line_len = 0;
    s_child_line_overflow = false;
    s_out_len = 0;
    s_shard = {};
    s_shard_result_seen = false;
}

// Ends a run that could not be fully started: the child stopped with all it
// started, and the threads that did start joined.
void abandon_start() {
    platform_child_stop(&s_child);
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        s_stop = true;
        s_publish_cv->notify_all();
    }
    s_stop_asked.store(1);
    if (!join_threads_within(k_stop_threads_ms)) return;
    platform_child_drain(&s_child, watch_take, nullptr, &s_stop_asked, k_output_grace_ms,
                         "the overlay compiler command");
    release_child();
}

// The result line from the output tail, when none was read live.
bool result_from_tail(AutocompileResult* out) {
    std::string tail;
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        tail.assign(s_out, s_out_len);
    }
    const size_t at = tail.rfind("PSX_SHARD_RESULT");
    if (at == std::string::npos) return false;
    std::string line = tail.substr(at, tail.find('\n', at) - at).substr(0, 255);
    return autocompile_parse_result_line(line.c_str(), out) != 0;
}

void reap_run() {
    if (join_threads_within(k_stop_threads_ms)) release_child();
    bool seen = false;
    AutocompileResult r{};
    uint32_t run_failures = 0;
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        seen = s_shard_result_seen;
        r = s_shard;
    }
    if (!seen && result_from_tail(&r)) seen = true;
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        s_shard_result_seen = seen;
        if (seen) {
            s_shard = r;
            s_shard_fail_total += r.failed;
        }
        run_failures = s_publish_drops_run + s_publish_load_fail_run + s_publish_parse_fail_run;
    }
    s_state.store(STATE_IDLE);
    overlay_loader_rescan();
    ++s_rescans;
    if (seen && r.failed == 0 && run_failures == 0 && s_exit_code.load() == 0) {
        s_consecutive_fails = 0;
        s_retry_not_before_ms = 0;
    } else {
        char what[160];
        if (seen)
            std::snprintf(what, sizeof what, "exit %d, %u of %u libraries failed, %u not taken", s_exit_code.load(),
                          r.failed, r.ok + r.failed, run_failures);
        else
            std::snprintf(what, sizeof what, "exit %d, no result line", s_exit_code.load());
        report_failed_run(what);
        count_failure();
    }
}

std::string display_command(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& a : argv) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    return text;
}

}  // namespace

void autocompile_configure(const char* command, const char* working_dir) {
    copy_text(s_cmd, sizeof s_cmd, command);
    s_argv.clear();
    if (s_cmd[0]) s_argv = {"/bin/sh", "-c", s_cmd};
    configure_common(working_dir);
}

void autocompile_configure_argv(const std::vector<std::string>& argv, const char* working_dir) {
    s_argv = argv;
    copy_text(s_cmd, sizeof s_cmd, display_command(argv).c_str());
    if (argv.empty()) s_cmd[0] = 0;
    configure_common(working_dir);
}

void autocompile_set_cache_paths(const char* cache_dir, const char* captures_file) {
    copy_text(s_cache_dir, sizeof s_cache_dir, cache_dir);
    copy_text(s_captures, sizeof s_captures, captures_file);
}

int autocompile_configured() { return s_cmd[0] != 0; }
int autocompile_busy() { return s_state.load() != STATE_IDLE; }
const char* autocompile_degraded_reason() { return s_degraded[0] ? s_degraded : nullptr; }

int autocompile_request() {
    if (!s_cmd[0] || !s_out_lock || s_thread_left || s_state.load() != STATE_IDLE) return 0;
    if (s_retry_not_before_ms && now_ms() < s_retry_not_before_ms) return 0;
    if (!publish_discard_all()) return 0;
    reset_run_state();
    s_exit_code.store(-1);
    // The child learns where things are from its environment; the host's own
    // environment is left as it is.
    std::vector<std::string> env = {"PSX_OVERLAY_LIVE_AUTOCOMPILE=1", "PSX_OVERLAY_FLAVOR=0"};
    if (s_cache_dir[0]) env.push_back(std::string("PSX_OVERLAY_CACHE_DIR=") + s_cache_dir);
    if (s_captures[0]) env.push_back(std::string("PSX_OVERLAY_CAPTURES=") + s_captures);
    if (platform_child_spawn(s_argv, env, s_cwd, &s_child) != 0) {
        report_failed_run("the command could not be started");
        count_failure();
        return 0;
    }
    s_state.store(STATE_RUNNING);
    ++s_runs;
    s_prepare_thread = platform_thread_start("the overlay compiler's prepare thread", prepare_thread_main);
    s_watch_thread = platform_thread_start("the overlay compiler's watch thread", watch_thread_main);
    if (!s_prepare_thread || !s_watch_thread) {
        abandon_start();
        s_state.store(STATE_IDLE);
        report_failed_run("its threads could not be started");
        count_failure();
        return 0;
    }
    return 1;
}

void autocompile_poll_main() {
    if (!s_out_lock) return;
    PublishedShard* node = nullptr;
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        if (s_ready) {
            node = s_ready;
            s_ready = nullptr;
            --s_ready_count;
            s_commit_active = true;
        }
    }
    if (node) {
        const int loaded = overlay_loader_commit_published(node->prepared);
        std::free(node);
        std::lock_guard<std::mutex> lock(*s_out_lock);
        if (loaded <= 0) ++s_publish_load_fail_run;
        s_commit_active = false;
        s_publish_cv->notify_all();
        ++s_rescans;
    }
    if (s_state.load() != STATE_DONE) return;
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        if (s_raw_head || s_ready || s_preparing || s_commit_active) return;
    }
    reap_run();
}

void autocompile_shutdown() {
    // A thread an earlier stop left is not waited for again.
    if (!s_out_lock || s_thread_left) return;
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        s_stop = true;
        s_publish_cv->notify_all();
    }
    // The child goes with all it started, so the pipe's last writer is gone
    // and the watch thread ends; what cannot be ended is left after a grace.
    s_stop_asked.store(1);
    const bool running = s_watch_thread != nullptr;
    if (running) platform_child_stop(&s_child);
    if (join_threads_within(k_stop_threads_ms) && running) release_child();
    {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        s_preparing = s_commit_active = false;
    }
    publish_discard_all();
    s_state.store(STATE_IDLE);
}

void autocompile_reset() {
    autocompile_shutdown();
    s_argv.clear();
    s_cmd[0] = s_cwd[0] = s_cache_dir[0] = s_captures[0] = 0;
    s_runs = s_fails = s_consecutive_fails = s_rescans = 0;
    s_retry_not_before_ms = 0;
    s_exit_code.store(-1);
    s_reported_broken = false;
    s_degraded[0] = 0;
    s_shard_fail_total = 0;
    s_ready_count = s_ready_highwater = 0;
    if (s_out_lock) reset_run_state();
    s_preparing = false;
}

int autocompile_status_json(char* buffer, size_t size) {
    char reason[720], tail[2048];
    const char* degraded = autocompile_degraded_reason();
    autocompile_json_escape(reason, sizeof reason, degraded ? degraded : "", degraded ? std::strlen(degraded) : 0, 712);
    uint32_t ready = 0, highwater = 0, preparing = 0, count = 0, fail = 0, retry = 0, giveup = 0;
    uint64_t total = 0, max = 0, last = 0;
    AutocompileResult shard{};
    bool seen = false;
    tail[0] = 0;
    if (s_out_lock) {
        std::lock_guard<std::mutex> lock(*s_out_lock);
        shard = s_shard;
        seen = s_shard_result_seen;
        ready = s_ready_count;
        highwater = s_ready_highwater;
        preparing = s_preparing;
        count = s_prepare_count;
        fail = s_prepare_fail;
        retry = s_prepare_retry;
        giveup = s_prepare_giveup;
        total = s_prepare_total_us;
        max = s_prepare_max_us;
        last = s_prepare_last_us;
        const size_t n = s_out_len < 900 ? s_out_len : 900;
        autocompile_json_escape(tail, sizeof tail, s_out + s_out_len - n, n, 2040);
    }
    static const char* const k_states[] = {"idle", "running", "done"};
    const int state = s_state.load();
    const uint64_t now = now_ms();
    const uint64_t retry_ms = s_retry_not_before_ms > now ? s_retry_not_before_ms - now : 0;
    return std::snprintf(
        buffer, size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
        "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,"
        "\"output_tail\":\"%s\"}",
        degraded ? 1 : 0, reason, autocompile_configured(), k_states[state >= 0 && state <= 2 ? state : 0], s_runs,
        s_fails, s_rescans, s_exit_code.load(), s_consecutive_fails, static_cast<unsigned long long>(retry_ms),
        shard.ok, shard.failed, shard.skipped, s_shard_fail_total, seen ? 1 : 0, ready,
        highwater, preparing, count, fail, retry, giveup, static_cast<unsigned long long>(total),
        static_cast<unsigned long long>(max), static_cast<unsigned long long>(last), tail);
}
