// Set-up of the calling thread: a name shown by debuggers and tools (cut to the
// 15 characters the system keeps), a lower scheduling priority for background
// writers and how many processors it may run on.
#pragma once

void platform_thread_name_self(const char* name);
void platform_thread_lower_priority_self();
// The processors the calling thread may run on (its affinity); 0 when unknown.
int platform_thread_processors();
