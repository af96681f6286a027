/*
 * Sets the calling thread's name and nice value and counts the processors in its affinity mask.
 */
#include "platform/thread_setup.h"

#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void platform_thread_name_self(const char* name) {
    char cut[16];
    strncpy(cut, name ? name : "", sizeof cut - 1);
    // strncpy adds no terminator when the name has 15 or more characters, so the last byte is set
    // here.
    cut[sizeof cut - 1] = '\0';
    pthread_setname_np(pthread_self(), cut);
}

void platform_thread_lower_priority_self() {
    // On Linux the nice value is per thread.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

int platform_thread_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}
