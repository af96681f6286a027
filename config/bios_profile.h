// A BIOS profile: one BIOS image and how its code is recompiled (identity,
// load and entry addresses, the recompiler's files and its BIOS tables).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VandrelV4 {

struct BiosVector {
    uint32_t ram_addr = 0;
    int32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    int32_t table_count = 0;
    uint32_t table_ram_addr = 0;
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

// A ROM range copied to RAM; `dispatch_ram` says which copy dispatch keys on.
struct AddressCopy {
    std::string name;
    uint32_t rom_lo = 0;
    uint32_t rom_hi = 0;
    uint32_t ram_lo = 0;
    uint32_t runtime_base = 0;
    bool dispatch_ram = false;
    bool kernel_bless = false;
};

struct BiosProfile {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string sha256;  // as written; not checked against the image
    bool redistributable = false;
    std::filesystem::path seeds_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVector> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<AddressCopy> copies;
    std::vector<uint32_t> install_slots;
    uint32_t shell_entry_phys = 0;   // non-zero enables the boot skip
    uint32_t deliver_event_ret = 0;  // non-zero enables the kernel-call HLE tier
};

// Reads and validates a profile; every problem throws (std::runtime_error with
// the profile's path, or a TomlError naming line and key). No partial result.
BiosProfile load_bios_config(const std::filesystem::path& path);

}  // namespace VandrelV4
