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

namespace {

// The readers that hand back the token that is no number, not a reason.
bool bad_token_reason(bool ok, const char* text, const std::string& token, std::string* why) {
    if (!ok) *why = value_list_bad_item(text, token.c_str(), token.size(), "a number of at most 32 bits");
    return ok;
}

}  // namespace

bool value_env_fntrace_arm(const char* text, std::string* why) {
    std::vector<uint32_t> items;
    return fntrace_arm_list_parse(text, &items, why);
}

bool value_env_xprobe_watch(const char* text, std::string* why) {
    XprobeWatchList list{};
    std::string token;
    uint32_t targets = 0;
    if (dirty_ram_xprobe_watch_parse(text, &list, &token, &targets)) return true;
    if (!token.empty()) return bad_token_reason(false, text, token, why);
    *why = value_list_over_cap(text, XPROBE_WATCH_MAX, targets, "targets");
    return false;
}

bool value_env_native_block(const char* text, std::string* why) {
    std::vector<uint32_t> items;
    return native_block_list_parse(text, &items, why);
}

bool value_env_bench_window(const char* text, std::string* why) {
    uint64_t start = 0, end = 0;
    return runtime_perf_parse_window(text, &start, &end, why) != 0;
}

bool value_env_fn_filter(const char* text, std::string* why) {
    uint32_t lo = 0, hi = 0;
    return value_number_pair(text, PSX_NUMBER_HEX, &lo, &hi, why);
}

bool value_env_parity_watch(const char* text, std::string* why) {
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
    std::string token;
    return bad_token_reason(pc_probe_list_read(text, &pcs, &token), text, token, why);
}
