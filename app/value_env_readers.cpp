/*
 * Adapters that let value_entry_check try a text with the same parser the feature itself uses, so
 * the two cannot disagree on the grammar. Each has the shape of an entry's parse function, reads
 * into local storage that is dropped on return, and passes on only the verdict and the reason.
 */
#include "app/value_env_readers.h"

#include <cstdint>
#include <vector>

#include "diag/frame_history.h"
#include "diag/parity_trace.h"
#include "diag/pc_watch.h"
#include "exec/fntrace.h"
#include "exec/xprobe.h"
#include "overlays/overlay_loader.h"
#include "platform/value_text.h"
#include "video/runtime_perf.h"

bool value_env_fntrace_arm(const char* text, std::string* why) {
    std::vector<uint32_t> items;
    return fntrace_arm_list_parse(text, &items, why);
}

bool value_env_xprobe_watch(const char* text, std::string* why) {
    XprobeWatchList list{};
    return dirty_ram_xprobe_watch_parse(text, PSX_NUMBER_WHOLE, &list, why);
}

bool value_env_native_block(const char* text, std::string* why) {
    std::vector<uint32_t> items;
    return native_block_list_parse(text, &items, why);
}

bool value_env_bench_window(const char* text, std::string* why) {
    uint64_t start = 0, end = 0;
    // The window parser returns a number, where zero means refused.
    return runtime_perf_parse_window(text, &start, &end, why) != 0;
}

bool value_env_fn_filter(const char* text, std::string* why) {
    uint32_t lo = 0, hi = 0;
    return value_list_range32(text, PSX_NUMBER_WHOLE, &lo, &hi, why);
}

bool value_env_parity_watch(const char* text, std::string* why) {
    // The parser fills a caller's array, so it needs the full capacity even though the values are
    // not kept.
    uint32_t watch[k_parity_watch_max];
    int n = 0;
    return parity_watch_list_parse(text, watch, &n, why);
}

bool value_env_read_watch(const char* text, std::string* why) {
    uint32_t lo = 0, hi = 0;
    return read_watch_parse(text, &lo, &hi, why);
}

bool value_env_pc_probe(const char* text, std::string* why) {
    std::vector<uint32_t> pcs;
    return pc_probe_list_read(text, PSX_NUMBER_WHOLE, &pcs, why);
}
