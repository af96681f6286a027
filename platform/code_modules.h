// The loaded code images of the process, for crash reports: which module an
// address belongs to, and where the executable's own code lies.
#pragma once
#include <cstddef>
#include <cstdint>

// Load base (lowest mapped address) of the executable and the bounds
// [*text_lo, *text_hi) of its executable segment. Returns 0 (all 0) when unknown.
int platform_exe_text_bounds(uintptr_t* base, uintptr_t* text_lo, uintptr_t* text_hi);

// When addr lies in an executable segment of a loaded module: returns 1 and its
// load base and full path (cut to path_size - 1). Otherwise 0.
int platform_code_module_of(uintptr_t addr, uintptr_t* base, char* path, size_t path_size);

// Symbol of addr: name (empty when unknown, cut to name_size - 1) and the
// symbol's start address. Returns 1 when a symbol was found.
int platform_symbol_of(uintptr_t addr, char* name, size_t name_size, uintptr_t* symbol_addr);
