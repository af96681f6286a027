// Holds the threads named `what` after their work (the bounded join's test
// hook) for `ms` at most, and releases them when the scope ends: a stop that
// waits without a deadline shows as one taking `ms`, not as a hang.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/thread_bounded.h"

class ThreadHold {
public:
    ThreadHold(const char* what, int ms) {
        platform_thread_hold_for_test(what);
        m_timer = std::thread([this, ms] {
            std::unique_lock<std::mutex> lock(m_lock);
            m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_end; });
            platform_thread_hold_for_test(nullptr);
        });
    }
    ~ThreadHold() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_end = true;
        }
        m_cv.notify_all();
        m_timer.join();
    }
    ThreadHold(const ThreadHold&) = delete;
    ThreadHold& operator=(const ThreadHold&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_end = false;
    std::thread m_timer;
};

// Milliseconds since `from`.
inline long long ms_since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
}
