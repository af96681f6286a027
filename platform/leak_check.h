// The leak check of AddressSanitizer builds, where our code must speak to it.
// In other builds PLATFORM_LEAK_CHECK is 0 and the calls do nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_LEAK_CHECK 1
#endif
#endif
#ifndef PLATFORM_LEAK_CHECK
#define PLATFORM_LEAK_CHECK 0
#endif

#if PLATFORM_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

// What this thread allocates between pause and resume is not checked for
// leaks. Only for calls into libraries that keep blocks of their own for good
// and call none of our code meanwhile.
inline void platform_leak_check_pause() {
#if PLATFORM_LEAK_CHECK
    __lsan_disable();
#endif
}
inline void platform_leak_check_resume() {
#if PLATFORM_LEAK_CHECK
    __lsan_enable();
#endif
}
