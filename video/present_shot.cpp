// Screenshot mailbox shared between a requesting thread and the presenter.
#include "video/present_shot.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "video/video_state.h"

namespace {
constexpr int k_shot_path_len = 512;
std::mutex s_present_shot_mtx;
char s_present_shot_path[k_shot_path_len];
int s_present_shot_pending = 0;
std::atomic<uint32_t> s_present_shot_seq{0};
std::atomic<int> s_present_shot_ok{0};
}  // namespace

int present_shot_request(const char* path) {
    if (!path || !path[0] || g_headless || g_vk_active) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    std::strncpy(s_present_shot_path, path, k_shot_path_len - 1);
    s_present_shot_path[k_shot_path_len - 1] = '\0';
    s_present_shot_pending = 1;
    return 1;
}

int present_shot_pending() {
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    return s_present_shot_pending;
}

int present_shot_take(char* buf, int size) {
    if (!buf || size < 1) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending) return 0;
    const size_t n = std::min(std::strlen(s_present_shot_path), size_t(size - 1));
    std::memcpy(buf, s_present_shot_path, n);
    buf[n] = '\0';
    s_present_shot_pending = 0;
    return 1;
}

void present_shot_done(int ok) {
    // The flag is stored before the sequence moves, so a requester that sees
    // the new sequence number also sees the flag.
    s_present_shot_ok.store(ok != 0 ? 1 : 0, std::memory_order_relaxed);
    s_present_shot_seq.fetch_add(1, std::memory_order_release);
}

uint32_t present_shot_seq() { return s_present_shot_seq.load(std::memory_order_acquire); }
int present_shot_ok() { return s_present_shot_ok.load(std::memory_order_relaxed); }
