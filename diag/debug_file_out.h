// Files that debug commands write on a client's request. A client on the socket
// names only a plain file (or folder) in the working directory: no separators,
// no "." or "..", no existing symbolic link, and nothing longer than the
// longest name the file writer can replace (its temporary name beside the file
// is longer), so no request can make the program overwrite a file elsewhere,
// and a name that passes can be written. Every command that writes a file
// checks its name here, and only here. Files are written whole under a
// temporary name and renamed into place.
#pragma once
#include <cstddef>

// The request's key as a file name (def when absent) into out (512 bytes).
// 1 when it is a name the server may write, else 0 (out then holds the text).
int debug_arg_out_name(const char* request, const char* key, const char* def, char* out);
// The longest name a client may give.
size_t debug_out_name_max();
// 1 when name is a plain name in the working directory that is not a symbolic link.
int debug_out_name_ok(const char* name);
// The same test for a name inside folder dir (itself a plain name).
int debug_out_name_in_ok(const char* dir, const char* name);
// Writes size bytes atomically; 1 on success, else 0 after a line that names
// the file and the error.
int debug_out_write(const char* path, const void* data, size_t size);
// The failure text for a refused name.
extern const char k_debug_out_refused[];
