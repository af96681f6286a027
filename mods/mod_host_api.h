// The part of the plug-in host interface that the mod runtime owns: options
// and resources of the running plug-in, guest memory, display facts and
// function-entry callbacks. Failures are a 0 result; buffers always end up
// holding a terminated (possibly empty) string.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {


int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* out,
                         uint32_t size);
int psx_mod_current_resource_path(const char* resource_id, char* out, uint32_t size);

uint32_t psx_mod_read_byte(uint32_t address);
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint32_t value);
void psx_mod_write_half(uint32_t address, uint32_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
// Also marks the four bytes as changed code.
void psx_mod_write_code_word(uint32_t address, uint32_t value);
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment);

int32_t psx_mod_widescreen_x_margin();
int32_t psx_mod_display_width();
int32_t psx_mod_display_height();
int psx_mod_game_started();

typedef void (*PsxModFunctionEntryCallback)(CPUState* ctx, uint32_t address);
int psx_mod_register_function_entry_plugin(const char* name, uint32_t address, PsxModFunctionEntryCallback callback);
}
