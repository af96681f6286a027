// Dynamic libraries: open, look up a symbol by name, close.
#pragma once

// Null on failure; platform_library_error then tells why.
void* platform_library_open(const char* path);
void* platform_library_symbol(void* library, const char* name);
void platform_library_close(void* library);
const char* platform_library_error();

// Opens the library held by an open file descriptor, so that exactly the file
// that was opened and checked is loaded, whatever its path names by now. The
// loaded image is proved to come from that file (device and inode of its
// mapping). Null on failure.
void* platform_library_open_fd(int fd);
// Calls fn with the name of every symbol the library defines and exports.
// Returns the number of names, or -1 when the image has no export table.
int platform_library_exports(void* library, void (*fn)(const char* name, void* user), void* user);
