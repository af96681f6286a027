// The reference copy of the game executable's text that generated code is
// checked against: from a local copy of the executable, else from the boot
// executable on the disc. Registered once, before the guest starts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Test seam: where the bytes are handed over (the memory side by default).
// The buffer is kept for the rest of the run and never freed.
using TextImageRegisterFn = void (*)(uint32_t physical, uint8_t* bytes, uint32_t size);
extern TextImageRegisterFn g_text_image_register;

// The boot file named by SYSTEM.CNF's "cdrom:" path, without directories or
// version suffix, in its own letter case; empty when there is none.
std::string system_cnf_boot_name(const uint8_t* bytes, size_t size);

// Prints one status line either way. A load address outside the 2 MiB of RAM
// arms nothing; of a longer text only the part that fits in RAM is read.
void arm_text_image_guard(const std::string& local_exe, uint32_t load_address, const std::string& disc_path);
