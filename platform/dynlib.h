// Dynamic libraries: open, look up a symbol by name, close.
#pragma once

// Null on failure; platform_library_error then tells why.
void* platform_library_open(const char* path);
void* platform_library_symbol(void* library, const char* name);
void platform_library_close(void* library);
const char* platform_library_error();
