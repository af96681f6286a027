// The sampling profiler: a host thread notes every millisecond which kind of
// code the emulation thread runs, per second in a ring of 64 seconds, plus
// hot tables of native-overlay and generated-code addresses. Also the
// commands that read it and the profiling switches the diagnostics own.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/frame_counters.h"
#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "diag/debug_server_internal.h"
#include "diag/machine_probe.h"
#include "platform/host_clock.h"

// A detached sampler thread reads the emulation thread's phase, adds it to the bucket of the
// current second and, for two of the phases, counts the running entry address in a hot table. The
// command functions read those same counters without a lock, so a reply is a close estimate rather
// than a snapshot. Ring buckets are reused as seconds pass, while the hot tables and the running
// totals grow for as long as the process lives. The remaining commands wrap diagnostics that are
// produced elsewhere, and the table at the end hands all of them to the debug server.
static constexpr uint32_t k_buckets = 64;
// Must stay a power of two, as must k_buckets: both are turned into index masks by subtracting
// one.
static constexpr uint32_t k_hot_size = 4096;
static constexpr uint32_t k_hot_probes = 16;

// The sampler thread is the only writer of everything below; the commands read
// it on the emulation thread while it runs. Each value is a relaxed atomic: a
// reader may see a second in the middle of its update, never a torn value.
typedef std::atomic<uint32_t> Count32;
typedef std::atomic<uint64_t> Count64;

// Open-addressed table in which addr[i] and cnt[i] belong together. Entries are not removed, so
// once it fills up new addresses end in drops. total counts every sample of the phase, including
// dropped ones and those without an entry address.
struct HotTable {
    Count32 addr[k_hot_size];  // 0 = empty
    Count64 cnt[k_hot_size];
    Count64 total;
    Count64 drops;
};

static Count64 s_phase_sec[k_buckets];
static Count32 s_phase_total[k_buckets];
static Count32 s_phase_interp[k_buckets], s_phase_native[k_buckets], s_phase_static[k_buckets],
    s_phase_gpu[k_buckets], s_phase_exc[k_buckets];
static Count64 s_phase_samples_all{0}, s_phase_interp_all{0};
static HotTable s_phot;   // native overlay code
static HotTable s_phots;  // generated code
static std::atomic<int> s_sampler_started{0};

// The monotonic clock keeps bucket tags from going backwards when the wall clock is set. Sampler
// and reader must both use this function, since tags are compared for equality.
static uint64_t now_second() { return platform_monotonic_ns() / 1000000000u; }

template <typename T>
static T get(const std::atomic<T>& v) {
    return v.load(std::memory_order_relaxed);
}
template <typename T>
static void put(std::atomic<T>& v, T value) {
    v.store(value, std::memory_order_relaxed);
}
// One more, by the one writer.
template <typename T>
static void bump(std::atomic<T>& v) {
    // A separate load and store, not an atomic increment: a second writing thread would lose
    // counts.
    put(v, static_cast<T>(get(v) + 1));
}

static void hot_count(HotTable* t, uint32_t address) {
    // The two low address bits are dropped, then the product is masked to a slot. 0x80010004
    // becomes 0x20004001, and the low twelve bits of the product are 0x9B1, slot 2481. Addresses
    // 0x4000 apart start at the same slot and are told apart by probing.
    uint32_t slot = ((address >> 2) * 0x9E3779B1u) & (k_hot_size - 1);
    for (uint32_t i = 0; i < k_hot_probes; ++i, slot = (slot + 1) & (k_hot_size - 1)) {
        const uint32_t held = get(t->addr[slot]);
        if (held == address) {
            bump(t->cnt[slot]);
            return;
        }
        // Since slots are not emptied again, a free slot proves that the address is not stored
        // further along its probe run.
        if (held == 0) {
            put(t->cnt[slot], uint64_t{1});
            put(t->addr[slot], address);
            return;
        }
    }
    bump(t->drops);
}

// The emulation thread's phase, read while it runs: sampling tolerates a value
// a moment old.
static int32_t sampled_phase() { return __atomic_load_n(&g_exec_phase, __ATOMIC_RELAXED); }

static void phase_sample(uint64_t second) {
    uint32_t b = static_cast<uint32_t>(second & (k_buckets - 1));
    // The tag says which second a bucket holds. Second 130 maps to bucket 2, which may still hold
    // second 66; the first sample of the new second clears those counts before any is added.
    if (get(s_phase_sec[b]) != second) {
        for (Count32* c : {&s_phase_total[b], &s_phase_interp[b], &s_phase_native[b], &s_phase_static[b],
                           &s_phase_gpu[b], &s_phase_exc[b]})
            put(*c, 0u);
        put(s_phase_sec[b], second);
    }
    bump(s_phase_total[b]);
    bump(s_phase_samples_all);
    switch (sampled_phase()) {
    case 1:
        bump(s_phase_interp[b]);
        bump(s_phase_interp_all);
        break;
    case 2: {
        bump(s_phase_native[b]);
        bump(s_phot.total);
        uint32_t entry = diag_overlay_inprogress();
        // A zero entry cannot be stored, because zero marks an empty slot. The sample is already
        // in total, so the listed shares may add up to less than 1.
        if (entry) hot_count(&s_phot, entry);
        break;
    }
    case 3: {
        bump(s_phase_static[b]);
        bump(s_phots.total);
        uint32_t entry = diag_last_fn_entry();
        if (entry) hot_count(&s_phots, entry);
        break;
    }
    case 4:
        bump(s_phase_gpu[b]);
        break;
    // Any other phase is counted in the bucket total alone; cmd_phase_profile reports it as the
    // "other" remainder.
    default:
        break;
    }
    // Counted on top of the phase, not instead of it, so the exception share overlaps the others
    // and must stay out of their sum.
    if (diag_in_exception()) bump(s_phase_exc[b]);
}

static void phase_sampler_main() {
    for (;;) {
        // After a fatal halt the emulation thread only waits for requests:
        // nothing to sample, and no reason to wake every millisecond.
        if (psx_fatal_reason()) {
            platform_sleep_ms(100);
            continue;
        }
        platform_sleep_ms(1);
        phase_sample(now_second());
    }
}

void debug_phase_sampler_start() {
    // Only the first call gets past the exchange, which keeps the tables at one writer.
    if (s_sampler_started.exchange(1)) return;
    std::thread sampler(phase_sampler_main);
    pthread_setname_np(sampler.native_handle(), "psx-dbg-phase");
    sampler.detach();
}

// An empty window gives 0 rather than a NaN, which JSON cannot express.
static double share(uint64_t part, uint64_t whole) { return whole ? static_cast<double>(part) / whole : 0.0; }

static void cmd_phase_profile(int id, const char* req) {
    // At most 62 seconds back, so that the bucket the sampler takes next, now + 1, which is also
    // now - 63, lies outside the window if the second turns during the read.
    const int window = static_cast<int>(debug_arg_count(req, "window", 10, 1, 62));
    uint64_t now = now_second();
    uint64_t total = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
    // Starts one second back because the current one is still filling. With now at 130 and a
    // window of 10, seconds 129 down to 120 are read, from buckets 1, 0, 63 and on down to 56.
    for (int back = 1; back <= window; ++back) {
        uint64_t second = now - static_cast<uint64_t>(back);
        uint32_t b = static_cast<uint32_t>(second & (k_buckets - 1));
        // A second without samples left an older tag in its bucket; it is skipped, not counted as
        // zero-phase time.
        if (get(s_phase_sec[b]) != second) continue;
        total += get(s_phase_total[b]);
        interp += get(s_phase_interp[b]);
        native += get(s_phase_native[b]);
        stat += get(s_phase_static[b]);
        gpu += get(s_phase_gpu[b]);
        exc += get(s_phase_exc[b]);
    }
    uint64_t known = interp + native + stat + gpu;
    // The counts are loaded one by one while the sampler may write, so the difference is clamped
    // to keep it from wrapping below zero.
    uint64_t other = total > known ? total - known : 0;
    typedef unsigned long long ull;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%llu,\"interp_samples\":%llu,\"interp_share\":%.4f,"
        "\"native_samples\":%llu,\"native_share\":%.4f,\"static_samples\":%llu,\"static_share\":%.4f,"
        "\"gpu_samples\":%llu,\"gpu_share\":%.4f,\"other_samples\":%llu,\"other_share\":%.4f,\"exc_samples\":%llu,"
        "\"exc_share\":%.4f,\"samples_total\":%llu,\"interp_total\":%llu}",
        id, window, ull(total), ull(interp), share(interp, total), ull(native), share(native, total), ull(stat),
        share(stat, total), ull(gpu), share(gpu, total), ull(other), share(other, total), ull(exc),
        share(exc, total), ull(get(s_phase_samples_all)), ull(get(s_phase_interp_all)));
}

static void cmd_phase_hot(int id, const char* req) {
    // The upper limit of 64 is the size of the two arrays below.
    const int top = static_cast<int>(debug_arg_count(req, "top", 20, 1, 64));
    char set[16] = "native";
    // Without a "set" member the buffer is left untouched and "native" stands. Only the first
    // letter is looked at afterwards.
    json_get_str(req, "set", set, sizeof set);
    int is_static = set[0] == 's';
    const HotTable& t = is_static ? s_phots : s_phot;
    const uint64_t total = get(t.total);
    uint32_t best_addr[64];
    uint64_t best_cnt[64];
    int n = 0;
    for (uint32_t slot = 0; slot < k_hot_size; ++slot) {
        uint32_t addr = get(t.addr[slot]);
        uint64_t cnt = get(t.cnt[slot]);
        if (addr == 0) continue;
        // With a full list, a count no larger than the smallest kept one is passed over, so ties
        // go to the earlier slot.
        if (n == top && cnt <= best_cnt[n - 1]) continue;
        int at = n < top ? n : top - 1;
        // Insertion into a descending list. With top 3 and counts 9, 7, 4, a count of 8 moves 7
        // into the last place, drops 4 and leaves 9, 8, 7.
        while (at > 0 && best_cnt[at - 1] < cnt) {
            if (at < top) {
                best_addr[at] = best_addr[at - 1];
                best_cnt[at] = best_cnt[at - 1];
            }
            --at;
        }
        best_addr[at] = addr;
        best_cnt[at] = cnt;
        if (n < top) ++n;
    }
    char out[4096];
    int pos = std::snprintf(out, sizeof out,
                            "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,"
                            "\"top\":[",
                            id, is_static ? "static" : "native", static_cast<unsigned long long>(total),
                            static_cast<unsigned long long>(get(t.drops)));
    for (int i = 0; i < n && pos < 4000; ++i) {
        int w = std::snprintf(out + pos, sizeof out - static_cast<size_t>(pos),
                              "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", i ? "," : "", best_addr[i],
                              static_cast<unsigned long long>(best_cnt[i]), share(best_cnt[i], total));
        // Keeps room for the closing "]}" and the terminator. An entry that does not fit leaves
        // pos where it was, so the closing text overwrites its cut-off beginning and the reply
        // stays valid JSON.
        if (w < 0 || pos + w >= static_cast<int>(sizeof out) - 3) break;
        pos += w;
    }
    std::snprintf(out + pos, sizeof out - static_cast<size_t>(pos), "]}");
    debug_server_send_line(out);
}

static void cmd_idle_skip(int id, const char* req) {
    DiagIdleSkip s;
    // -1 stands for an "enable" that is absent or was refused as no integer.
    if (!diag_idle_skip(json_get_int(req, "enable", -1), &s))
        return debug_server_send_error(id, "idle-loop skipping unavailable");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
                          "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, s.enabled, static_cast<unsigned long long>(s.skips),
                          static_cast<unsigned long long>(s.cycles_skipped), s.last_pc, s.last_quantum);
}

// Places a text object produced elsewhere as one member; "{}" when there is none.
static void send_embedded(int id, const char* member, size_t (*produce)(char*, size_t), size_t cap) {
    // One buffer shared by every caller, so this must not run on two threads at once.
    static char s_text[56000];
    size_t n = produce(s_text, cap < sizeof s_text ? cap : sizeof s_text);
    // The text goes in unescaped, so the producer must leave a terminated, complete JSON value.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, member, n ? s_text : "{}");
}

static size_t stack_profile_text(char* b, size_t n) {
    return diag_json_source(&DiagMachineProbe::stack_profile_json, b, n);
}
static size_t xprobe_text(char* b, size_t n) { return diag_json_source(&DiagMachineProbe::xprobe_json, b, n); }

static void cmd_stack_profile(int id, const char*) { send_embedded(id, "sp", stack_profile_text, 24576); }
static void cmd_xprobe(int id, const char*) { send_embedded(id, "xprobe", xprobe_text, 56000); }
static void cmd_ce_profile(int id, const char*) { send_embedded(id, "ce", ce_profile_json, 49152); }
// Sends nothing: the client sees the connection close without a line.
static void cmd_synth_recurse(int, const char*) {}

static const DebugCommand k_phase_commands[] = {
    {"phase_profile", cmd_phase_profile},
    {"phase_hot", cmd_phase_hot},
    {"idle_skip", cmd_idle_skip},
    {"stack_profile", cmd_stack_profile},
    {"xprobe", cmd_xprobe},
    {"ce_profile", cmd_ce_profile},
    {"synth_recurse", cmd_synth_recurse},
};

// The table is static, so the returned pointer stays valid; count must not be null.
const DebugCommand* debug_commands_profiling(size_t* count) {
    *count = sizeof k_phase_commands / sizeof k_phase_commands[0];
    return k_phase_commands;
}
