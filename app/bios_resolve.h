// Which BIOS file boots: the shipped image, a requested or remembered file,
// or a first-run pick; each proven by size and CRC-32 to be an image whose
// code this build carries.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

struct PsxBiosBackend;

// The back-ends searched: the build's registry unless a test set another list.
const PsxBiosBackend* const* app_bios_list();
uint32_t app_bios_count();
// Test seam: a null list restores the build's registry.
void app_set_bios_registry(const PsxBiosBackend* const* list, uint32_t count);

// The images a user may supply, for messages: "ID (512 KB), ...", or
// "(this build ships its own BIOS)".
std::string bios_accepted_images();

// The shipped image beside the executable, and whether it may be used.
extern const char* s_bundled_bios_rel;
extern uint8_t s_openbios_allowed;

// The registered back-end whose image has the file's size and CRC-32; the
// outputs (when given) receive the size as soon as known and the CRC-32.
// *why, when given, says why a file could not be read at all ("empty", "a
// folder, not a regular file"); it stays as it was for a file that was read.
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc_out = nullptr,
                                            uint64_t* size_out = nullptr, std::string* why = nullptr);
// Reads up to limit bytes of an open BIOS file into the machine's ROM (as
// memory_load_bios does) and gives the CRC-32 of every byte read; false when
// a read fails.
bool bios_load_into_rom(std::FILE* f, uint64_t limit, uint32_t* crc, uint64_t* got);
// Activates the file's back-end; otherwise reports "BIOS Mismatch", or "BIOS
// Could Not Be Read" with the reason for a file that cannot be read.
bool validate_bios_for_launch(const std::filesystem::path& path);
// The same, reading the file once: its bytes go into the machine's ROM as they
// are checked. *size receives the file's size.
bool load_bios_for_launch(const std::filesystem::path& path, uint64_t* size);
// A BIOS file for a name that may be relative, may name another dump of the
// same model, or may live near the executable. Empty only for empty text.
std::filesystem::path resolve_bios_path(const char* text, const char* argv0);
// The BIOS to boot with its back-end active, or empty (already reported).
std::filesystem::path resolve_bios_for_runtime(const char* requested, const char* argv0, bool explicit_request);
