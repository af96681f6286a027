// BIOS profile files: read and validated whole.
#include "config/bios_profile.h"

#include "config/bios_rom.h"
#include "config/config_toml.h"

namespace VandrelV4 {

namespace fs = std::filesystem;
using namespace config_toml;

namespace {

// The result is absolute but need not exist. A relative value hangs off the root, while an
// absolute one replaces it, because path's operator/ drops the left side then.
fs::path under_root(const fs::path& root, const std::string& value) { return fs::absolute(root / fs::path(value)); }


// Needs p.project_root set beforehand, since the image path is resolved against it. The path also
// goes back through `image` exactly as written, because read_recompiler derives the default output
// stem from that text and not from the resolved rom_path.
void read_program(const TomlValue& sec, const std::string& where, BiosProfile& p, std::string& image) {
    p.name = toml_get<std::string>(required(sec, "name"));
    read(sec, "id", p.id);
    // 'exe' is tried when 'rom' is absent, so a profile with both uses 'rom'.
    if (!read(sec, "rom", image) && !read(sec, "exe", image)) fail("{}: [program] missing 'rom' or 'exe' field", where);
    p.rom_path = resolve_bios_rom(under_root(p.project_root, image));
    p.load_address = hex(required(sec, "load_address"), "program.load_address");
    // Set before the optional read below, so a profile without entry_pc starts at its load
    // address.
    p.entry_pc = p.load_address;
    read_hex(sec, "entry_pc", "program.entry_pc", p.entry_pc);
    p.text_size = hex(required(sec, "text_size"), "program.text_size");
    if (const TomlValue* img = find(sec, "image")) {
        read(*img, "sha256", p.sha256);
        read(*img, "redistributable", p.redistributable);
    }
}

// Appends one AddressCopy per [[copy]] entry, in file order; with no such entries p.copies stays
// as it was.
void read_address_model(const TomlValue& model, const std::string& where, BiosProfile& p) {
    uint32_t mask = 0;
    // The mask is checked but not stored. It keeps the low 29 bits, so 0x80010000 and 0xA0010000
    // both become 0x00010000. A profile may leave it out, but may not ask for another value.
    if (read_hex(model, "normalize_mask", "address_model.normalize_mask", mask) && mask != 0x1FFFFFFFu)
        fail("{}: address_model.normalize_mask must be 0x1FFFFFFF", where);
    const TomlValue* copies = find(model, "copy");
    if (!copies) return;
    for (const TomlValue& e : copies->as_array()) {
        AddressCopy c;
        c.name = toml_get<std::string>(required(e, "name"));
        c.rom_lo = hex(required(e, "rom_lo"), "address_model.copy.rom_lo");
        c.rom_hi = hex(required(e, "rom_hi"), "address_model.copy.rom_hi");
        c.ram_lo = hex(required(e, "ram_lo"), "address_model.copy.ram_lo");
        c.runtime_base = hex(required(e, "runtime_base"), "address_model.copy.runtime_base");
        // Checked as text before it shrinks to a bool: the comparison below would otherwise take a
        // misspelling such as "RAM" for "rom".
        const std::string key = toml_get<std::string>(required(e, "dispatch_key"));
        if (key != "ram" && key != "rom")
            fail("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", where, c.name, key);
        c.dispatch_ram = key == "ram";
        read(e, "kernel_bless", c.kernel_bless);
        p.copies.push_back(std::move(c));
    }
}

// Runs after read_program, whose project_root and image text it uses for the file paths and the
// default stem.
void read_recompiler(const TomlValue& rec, const std::string& where, const std::string& image, BiosProfile& p) {
    std::string text;
    if (!read(rec, "seeds", text)) fail("{}: [recompiler] missing 'seeds' field", where);
    p.seeds_path = under_root(p.project_root, text);
    // `text` still holds the seeds path here, so it is reset to the default; otherwise a profile
    // without out_dir would send its output to the seeds path.
    text = "generated";
    read(rec, "out_dir", text);
    p.out_dir = under_root(p.project_root, text);
    read(rec, "strict", p.strict);
    if (!read(rec, "out_stem", p.out_stem)) {
        // Both separators count, whatever the host. For "bios/a.bin" the slash is at 4 and "a.bin"
        // is passed on; a name without a slash is passed whole.
        const size_t slash = image.find_last_of("/\\");
        p.out_stem = derive_out_stem(slash == std::string::npos ? image : image.substr(slash + 1));
    }

    if (const TomlValue* list = find(rec, "bios_vectors"))
        for (const TomlValue& e : list->as_array()) {
            BiosVector v;
            v.ram_addr = hex(required(e, "ram_addr"), "bios_vectors.ram_addr");
            v.index_reg = low32(toml_get<int64_t>(required(e, "index_reg")));
            v.table_rom_addr = hex(required(e, "table_rom_addr"), "bios_vectors.table_rom_addr");
            v.table_count = low32(toml_get<int64_t>(required(e, "table_count")));
            // Optional, unlike the other four fields: it stays 0 when the key is missing.
            read_hex(e, "table_ram_addr", "bios_vectors.table_ram_addr", v.table_ram_addr);
            p.bios_vectors.push_back(v);
        }
    if (const TomlValue* list = find(rec, "bios_aliases"))
        for (const TomlValue& e : list->as_array())
            p.bios_aliases.push_back({hex(required(e, "ram_addr"), "bios_aliases.ram_addr"),
                                      hex(required(e, "target_key"), "bios_aliases.target_key")});
    if (const TomlValue* model = find(rec, "address_model")) read_address_model(*model, where, p);
    if (const TomlValue* list = find(rec, "install_slots"))
        for (const TomlValue& e : list->as_array())
            p.install_slots.push_back(hex(required(e, "ram_addr"), "install_slots.ram_addr"));
    // Without this table both addresses stay 0, which leaves the boot skip and the kernel-call HLE
    // tier off.
    if (const TomlValue* ex = find(rec, "runtime_exports")) {
        read_hex(*ex, "shell_entry_phys", "runtime_exports.shell_entry_phys", p.shell_entry_phys);
        read_hex(*ex, "deliver_event_ret", "runtime_exports.deliver_event_ret", p.deliver_event_ret);
    }
}

}  // namespace

// The steps build on each other: the project root comes first, then the program block, then the
// recompiler block. The profile is a local returned at the end, so a throw on the way discards
// whatever was filled in.
BiosProfile load_bios_config(const fs::path& path) {
    BiosProfile p;
    p.config_path = fs::absolute(path);
    const std::string where = utf8(p.config_path);
    // Tested before the root search and the parse, so a wrong path is reported as a missing file
    // and not as a parse error.
    if (!fs::exists(p.config_path)) fail("config file not found: {}", where);
    p.project_root = find_project_root(p.config_path);

    const TomlValue doc = parse_document(p.config_path, where);
    if (find(doc, "runtime"))
        fail("{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime "
             "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
             "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
             "kernel-call HLE tier.)",
             where);
    // [game] is a fallback: when both blocks exist, [program] wins and [game] is not read.
    const TomlValue* program = find(doc, "program");
    if (!program) program = find(doc, "game");
    if (!program) fail("{}: missing [program] (or [game]) block", where);
    std::string image;
    read_program(*program, where, p, image);

    const TomlValue* rec = find(doc, "recompiler");
    if (!rec) fail("{}: missing [recompiler] block", where);
    read_recompiler(*rec, where, image, p);
    return p;
}

}  // namespace VandrelV4
