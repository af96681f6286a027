// Host functions that plug-ins call: their options and resources, the guest
// bus, display facts, and callbacks at chosen guest function entries.
#include "mods/mod_host_api.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "disc/path_utf8.h"
#include "exec/fntrace.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ws_sites.h"
#include "mods/mod_runtime_hooks.h"
#include "mods/mod_runtime_state.h"

using namespace VandrelV4;

namespace {

struct FunctionEntryPlugin {
    std::string name;
    uint32_t address = 0;
    PsxModFunctionEntryCallback callback = nullptr;
};

// A local static is built on first use, so an entry can be registered even while other globals are
// still being initialised.
std::vector<FunctionEntryPlugin>& function_entry_plugins() {
    static std::vector<FunctionEntryPlugin> s_list;
    return s_list;
}

// The host calls that read the plan test this first, since options and resources mean nothing
// until a plan has resolved without error.
bool plan_in_force() {
    const RuntimeMods& s = mod_runtime_state();
    return s.initialised && s.active.ok;
}

// Copies `text` with its terminator when it is non-empty and fits.
int copy_out(const std::string& text, char* out, uint32_t size) {
    // A 3-character text needs a size of 4. Nothing is cut short: text that does not fit gives 0,
    // as does empty text, so a caller cannot tell the two apart.
    if (text.empty() || size < text.size() + 1) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

extern "C" {

int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* out,
                         uint32_t size) {
    // Done before the checks, so that a failing call still leaves an empty string in a usable
    // buffer.
    if (out && size) out[0] = '\0';
    if (!package_id || !feature_id || !option_id || !out || !size || !plan_in_force()) return 0;
    return copy_out(mod_runtime_state().manager.feature_option_value(package_id, feature_id, option_id), out, size);
}

int psx_mod_current_resource_path(const char* resource_id, char* out, uint32_t size) {
    if (out && size) out[0] = '\0';
    if (!resource_id || !*resource_id || !out || !size || !plan_in_force()) return 0;
    const RuntimeMods& s = mod_runtime_state();
    const ModResolution::Plugin* running = s.current_plugin;
    // The search is scoped to the running plug-in, so there is no answer when none is marked as
    // current.
    if (!running) return 0;
    for (const ModResolution::Resource& r : s.active.resources) {
        // Package and feature must match too: the same resource id in another feature is not
        // found.
        if (r.package_id != running->package_id || r.feature_id != running->feature_id || r.resource_id != resource_id)
            continue;
        return copy_out(path_to_utf8(r.path), out, size);
    }
    return 0;
}

uint32_t psx_mod_read_byte(uint32_t address) { return psx_read_byte(address); }
uint32_t psx_mod_read_half(uint32_t address) { return psx_read_half(address); }
uint32_t psx_mod_read_word(uint32_t address) { return psx_read_word(address); }
void psx_mod_write_byte(uint32_t address, uint32_t value) { psx_write_byte(address, value); }
void psx_mod_write_half(uint32_t address, uint32_t value) { psx_write_half(address, value); }
void psx_mod_write_word(uint32_t address, uint32_t value) { psx_write_word(address, value); }

// For words the guest will execute: besides storing the value it marks the 4 bytes as changed
// code, which psx_mod_write_word does not do itself. The mask drops the top three address bits, so
// 0x80010000 is marked as 0x00010000.
void psx_mod_write_code_word(uint32_t address, uint32_t value) {
    psx_write_word(address, value);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment) {
    return psx_mod_memory_alloc(length, alignment);
}
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment) {
    return psx_mod_gpu_dma_memory_alloc(length, alignment);
}

int32_t psx_mod_widescreen_x_margin() { return psx_ws_x_margin(); }

int32_t psx_mod_display_width() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.width;
}

int32_t psx_mod_display_height() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.height;
}

int psx_mod_game_started() { return fntrace_is_game_started(); }

// Refuses a second entry with the same name and address. One name may serve several addresses, and
// several names may share one address. The name is copied, but the callback must stay callable, as
// entries are not removed.
int psx_mod_register_function_entry_plugin(const char* name, uint32_t address, PsxModFunctionEntryCallback callback) {
    if (!name || !*name || address == 0 || !callback) return 0;
    std::vector<FunctionEntryPlugin>& list = function_entry_plugins();
    for (const FunctionEntryPlugin& e : list)
        if (e.address == address && e.name == name) return 0;
    list.push_back({name, address, callback});
    return 1;
}

}  // extern "C"

void psx_mod_function_entry(CPUState* ctx, uint32_t address) {
    if (!ctx) return;
    // By index: a callback may register further entries.
    const std::vector<FunctionEntryPlugin>& list = function_entry_plugins();
    // The size is read again on each pass, so an entry that a callback adds for this same address
    // also runs in this call. Entries run in the order they were registered, and addresses are
    // compared exactly, without masking.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].address == address) list[i].callback(ctx, address);
}
