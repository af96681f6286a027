// Set-up of the calling thread: a name shown by debuggers and tools (cut to the
// 15 characters the system keeps) and a lower scheduling priority for
// background writers.
#pragma once

void platform_thread_name_self(const char* name);
void platform_thread_lower_priority_self();
