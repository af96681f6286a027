// Image warming: a background thread maps the executable-text shards ahead of
// their first real load, so that load finds the image already in memory.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "overlays/overlay_loader_internal.h"
#include "platform/dynlib.h"
#include "platform/host_clock.h"
#include "platform/thread_setup.h"

// Opens selected cached libraries on a low-priority background thread and parks each handle in a
// slot indexed like the overlay cache. The seeder claims a slot by moving its state from 0 to 1,
// and the thread opens the image and publishes 2, or -1 on failure. A release either cancels a
// queued open with 3 or takes the finished handle and closes it. Compare-and-swap on the state
// decides which side closes the handle.
OverlayImageWarmSlot g_ovl_image_warm[CACHE_IDX_CAP];
int g_ovl_image_warm_enabled = 1;
uint64_t g_ovl_image_warm_not_before_ms = 0;
int g_ovl_capacity_warm_dropped = 0;
std::atomic<int32_t> g_overlay_image_warm_pending{0};
std::atomic<int32_t> g_overlay_image_warm_loaded{0};

namespace {

struct WarmItem {
    int index;
    char path[OVL_PATH_CAP];
};

void warm_main(std::vector<WarmItem>* items) {
    platform_thread_name_self("overlay-warm");
    platform_thread_lower_priority_self();
    const uint64_t now_ms = platform_monotonic_ns() / 1000000u;
    // With a deadline of 5000 ms and a clock at 3200 ms the thread sleeps 1800 ms; the comparison
    // keeps the unsigned subtraction from wrapping.
    if (g_ovl_image_warm_not_before_ms > now_ms) platform_sleep_ms(static_cast<uint32_t>(g_ovl_image_warm_not_before_ms - now_ms));
    for (const WarmItem& item : *items) {
        OverlayImageWarmSlot& slot = g_ovl_image_warm[item.index];
        if (slot.state.load() == 1) {
            void* image = overlay_library_open_checked(item.path, nullptr, 0);
            // The handle goes in before the state turns 2, so whoever reads 2 finds the module
            // already stored.
            slot.module.store(image);
            int expected = 1;
            if (image) {
                // Failure here means a release moved 1 to 3 during the open; the thread still owns
                // the image, so it closes it and frees the slot.
                if (slot.state.compare_exchange_strong(expected, 2)) {
                    ++g_overlay_image_warm_loaded;
                } else {
                    slot.module.store(nullptr);
                    platform_library_close(image);
                    slot.state.store(0);
                }
            } else if (!slot.state.compare_exchange_strong(expected, -1)) {
                slot.module.store(nullptr);
                slot.state.store(0);
            }
        }
        --g_overlay_image_warm_pending;
    }
    delete items;
}

}  // namespace

void image_warm_release(int ci) {
    if (ci < 0 || ci >= CACHE_IDX_CAP) return;
    OverlayImageWarmSlot& slot = g_ovl_image_warm[ci];
    int expected = 1;
    slot.state.compare_exchange_strong(expected, 3);
    expected = 2;
    if (slot.state.load() == 2) {
        void* image = slot.module.exchange(nullptr);
        if (slot.state.compare_exchange_strong(expected, 0) && image) platform_library_close(image);
    }
}

void image_warm_reset() {
    for (int i = 0; i < CACHE_IDX_CAP; ++i) image_warm_release(i);
    g_ovl_image_warm_enabled = 1;
    g_ovl_image_warm_not_before_ms = 0;
    g_ovl_capacity_warm_dropped = 0;
}

void overlay_image_warm_seed_boot_text() {
    if (!g_ovl_image_warm_enabled || g_ovl_capacity_warm_dropped || g_ovl_cand_n >= CAND_CAP) return;
    auto* items = new std::vector<WarmItem>();
    for (int i = 0; i < g_ovl_cache_n; ++i) {
        const OverlayCacheEntry& c = g_ovl_cache_idx[i];
        if (c.region != 0x10000u || c.suppressed || c.functions < 1 || c.functions > 8) continue;
        int expected = 0;
        if (!g_ovl_image_warm[i].state.compare_exchange_strong(expected, 1)) continue;
        WarmItem item{i, {0}};
        memcpy(item.path, c.path, sizeof item.path);
        items->push_back(item);
        ++g_overlay_image_warm_pending;
    }
    if (items->empty()) {
        delete items;
        return;
    }
    try {
        // A started thread owns items and deletes them; if it cannot start, the catch undoes each
        // claim and pending count and frees the list.
        std::thread(warm_main, items).detach();
    } catch (...) {
        for (const WarmItem& item : *items) {
            --g_overlay_image_warm_pending;
            g_ovl_image_warm[item.index].state.store(0);
        }
        delete items;
    }
}
