// File names of compiled overlay libraries and the canonical form of paths,
// which the loader uses to compare announced paths with its cache root.
#pragma once
#include <cstddef>
#include <cstdint>

// "BBBBBBBB_CCCCCCCC.so" or "BBBBBBBB_CCCCCCCC_XXXXXXXX.so" (hexadecimal fields,
// either case, the extension exactly as shown). Only the last path component
// may be passed. 1 and the first two fields when the name has one of the
// forms; 0 and the outs untouched otherwise.
int psx_overlay_cache_name_parse(const char* name, uint32_t* base_out, uint32_t* crc_out);

// Canonical path of an existing file or folder, or of an open descriptor.
// 1 on success with the NUL-terminated result in `out`; 0 otherwise.
int overlay_path_canonicalize(const char* path, char* out, size_t out_size);
int overlay_path_canonicalize_handle(int fd, char* out, size_t out_size);

// The other loader back-end of the original layout has nothing to do here;
// these entry points report that nothing was found.
int psx_overlay_posix_scan_cache_dir();
int psx_overlay_posix_find_other_cache_tag();
void* psx_overlay_posix_library_open(const char* path);
void* psx_overlay_posix_library_symbol(void* library, const char* name);
void* psx_overlay_posix_library_entry(void* library, uint32_t address);
void psx_overlay_posix_library_close(void* library);
