// game.toml: the file as a whole, the program section and [recompiler].
#include <toml.hpp>

#include <fstream>
#include <optional>
#include <sstream>

#include "config/config_loader_internal.h"
#include "config/runtime_block.h"
#include "exec/ps1_exe_parser.h"
#include "platform/text_file.h"

namespace VandrelV4 {

namespace fs = std::filesystem;
using namespace config_toml;

namespace {

constexpr uint32_t k_default_stack_base = 0x801FFFF0u;
constexpr uint32_t k_text_page = 0x1000;

fs::path resolve(const fs::path& root, const std::string& value) {
    return fs::absolute(root / fs::path(value));
}

// The file-name part of a path string as written: the text after the last
// separator of either kind.
std::string file_name_part(const std::string& text) {
    size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

struct ExeLayout {
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0;
};

// The layout from the executable's header; empty when it cannot be parsed,
// with `why` saying what is wrong with the image for the message that the
// missing keys then give.
std::optional<ExeLayout> layout_from_exe(const fs::path& exe, const std::string& exe_text, std::string& why) {
    std::error_code ec;
    if (exe_text.empty()) {
        why = "it is empty, so it names no file";
        return std::nullopt;
    }
    if (platform_path_kind(exe.c_str()) == PlatformPathKind::Missing) {
        why = "no file is there";
        return std::nullopt;
    }
    if (fs::is_directory(exe, ec)) {
        why = "it is a folder, not an executable file";
        return std::nullopt;
    }
    std::optional<Vandrel::PS1Executable> parsed = Vandrel::PS1ExeParser::parse_file(exe, why);
    if (!parsed) return std::nullopt;
    const Vandrel::PS1ExeHeader& h = parsed->header;
    ExeLayout l;
    l.load_address = h.load_address();
    l.entry_pc = h.entry_pc();
    l.text_size = (h.payload_size() + (k_text_page - 1)) & ~(k_text_page - 1);
    // The configuration takes its stack address from the header word at 0x38.
    l.stack_base = h.word(Vandrel::PS1ExeHeader::k_off_reserved0);
    return l;
}

void read_program(const toml::value& sec, const std::string& where, GameConfig& cfg, std::string& exe_text) {
    cfg.name = toml::get<std::string>(required(sec, "name"));
    read(sec, "id", cfg.id);
    read(sec, "region", cfg.region);
    read_low32(sec, "players", cfg.players);
    if (!read(sec, "exe", exe_text) && !read(sec, "rom", exe_text))
        fail("{}: [game] missing 'exe' or 'rom' field", where);
    cfg.exe_path = resolve(cfg.project_root, exe_text);

    uint32_t load = 0, entry = 0, text = 0, stack = 0;
    bool has_load = read_hex(sec, "load_address", "game.load_address", load);
    bool has_entry = read_hex(sec, "entry_pc", "game.entry_pc", entry);
    bool has_text = read_hex(sec, "text_size", "game.text_size", text);
    bool has_stack = read_hex(sec, "stack_base", "game.stack_base", stack);
    std::optional<ExeLayout> header;
    std::string why;
    if (!(has_load && has_entry && has_text && has_stack)) header = layout_from_exe(cfg.exe_path, exe_text, why);
    // The fixed text names neither the file nor the image; the line after it does.
    const auto no_header = [&](const char* key) {
        fail("game.toml: missing '{}' in [game] and could not auto-detect from EXE header\n"
             "{}: [game] has no {} and its exe \"{}\" ({}) gives no header to take it from: {}",
             key, where, key, exe_text, utf8(cfg.exe_path), why);
    };
    if (!has_load) {
        if (!header) no_header("load_address");
        load = header->load_address;
    }
    if (!has_entry) entry = header ? header->entry_pc : load;
    if (!has_text) {
        if (!header) no_header("text_size");
        text = header->text_size;
    }
    if (!has_stack) stack = header && header->stack_base != 0 ? header->stack_base : k_default_stack_base;
    cfg.load_address = load;
    cfg.entry_pc = entry;
    cfg.text_size = text;
    cfg.stack_base = stack;

    if (const toml::value* discs = find(sec, "discs")) {
        for (const toml::value& d : discs->as_array())
            cfg.disc_paths.push_back(resolve(cfg.project_root, toml::get<std::string>(d)));
    } else if (const toml::value* disc = find(sec, "disc")) {
        cfg.disc_paths.push_back(resolve(cfg.project_root, toml::get<std::string>(*disc)));
    }
    if (const toml::value* serials = find(sec, "disc_serials"))
        for (const toml::value& s : serials->as_array()) cfg.disc_serials.push_back(toml::get<std::string>(s));
    cfg.has_disc_crc = read_hex(sec, "disc_crc", "game.disc_crc", cfg.disc_crc);
    if (read(sec, "disc_sha1", cfg.disc_sha1)) cfg.disc_sha1 = ascii_lower(cfg.disc_sha1);
}

void read_patches(const toml::value& rec, const std::string& where, GameConfig& cfg) {
    const toml::value* list = find(rec, "patch");
    if (!list) return;
    std::unordered_set<std::string> ids;
    SiteSet sites;
    for (const toml::value& e : list->as_array()) {
        RecompilerPatch p;
        p.id = toml::get<std::string>(required(e, "id"));
        p.address = hex(required(e, "address"), "recompiler.patch.address");
        p.expected = hex(required(e, "expected"), "recompiler.patch.expected");
        p.replacement = hex(required(e, "replacement"), "recompiler.patch.replacement");
        read(e, "note", p.note);
        if (p.id.empty()) fail("recompiler.patch.id must not be empty");
        if (p.address % 4 != 0)
            fail("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", where, p.id, p.address);
        if (!ids.insert(p.id).second) fail("{}: duplicate [[recompiler.patch]] id '{}'", where, p.id);
        if (!sites.insert(p.address))
            fail("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)",
                 where, physical(p.address));
        cfg.patches.push_back(std::move(p));
    }
}

void read_recompiler(const toml::value& rec, const std::string& where, const std::string& exe_text,
                     GameConfig& cfg) {
    std::string text;
    if (!read(rec, "seeds", text)) fail("{}: [recompiler] missing 'seeds' field", where);
    cfg.seeds_path = resolve(cfg.project_root, text);
    if (read(rec, "bios_thunks", text)) cfg.bios_thunks_path = resolve(cfg.project_root, text);
    if (read(rec, "bios_config", text)) cfg.bios_config_path = resolve(cfg.project_root, text);
    text = "generated";
    read(rec, "out_dir", text);
    cfg.out_dir = resolve(cfg.project_root, text);
    read(rec, "strict", cfg.strict);
    read(rec, "discovery", cfg.discovery);
    if (cfg.discovery != "whole-image" && cfg.discovery != "reachable")
        fail("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", where);
    if (!read(rec, "out_stem", cfg.out_stem)) cfg.out_stem = derive_out_stem(file_name_part(exe_text));
    read_patches(rec, where, cfg);
}

// Read after [video] and data_shards.
void read_recompiler_code_lists(const toml::value& rec, GameConfig& cfg) {
    read_hex_list(rec, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs",
                  cfg.mod_function_entry_funcs);
    read_hex_list(rec, "hot_funcs", "recompiler.hot_funcs", cfg.hot_funcs);
    read(rec, "load_charge_batch", cfg.load_charge_batch);
    read_hex_list(rec, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs", cfg.load_charge_batch_funcs);
    if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty()) cfg.load_charge_batch_funcs = cfg.hot_funcs;
}

// The sections in the file's loading order, after the parse.
void read_document_sections(const toml::value& doc, const std::string& where, GameConfig& cfg) {
    const toml::value* program = find(doc, "game");
    if (!program) program = find(doc, "program");
    if (!program) fail("{}: missing [game] (or [program]) block", where);
    std::string exe_text;
    read_program(*program, where, cfg, exe_text);

    config_loader::read_netplay(doc, cfg);
    const toml::value* rec = find(doc, "recompiler");
    if (!rec) fail("{}: missing [recompiler] block", where);
    read_recompiler(*rec, where, exe_text, cfg);
    config_loader::read_video(doc, cfg);
    config_loader::read_data_shards(doc, cfg);
    read_recompiler_code_lists(*rec, cfg);
    config_loader::read_vsync_query(doc, cfg, where);
    config_loader::read_widescreen(doc, cfg, where);
    cfg.runtime = parse_runtime_block(doc, cfg.project_root);
}

}  // namespace

GameConfig load_game_config(const fs::path& path, std::vector<std::string>* unknown_on_failure) {
    GameConfig cfg;
    cfg.config_path = fs::absolute(path);
    const std::string where = utf8(cfg.config_path);
    if (!fs::exists(cfg.config_path)) fail("game config not found: {}", where);
    cfg.project_root = find_project_root(cfg.config_path);
    const toml::value doc = parse_document(cfg.config_path, where);
    config_key_log::open();
    try {
        read_document_sections(doc, where, cfg);
    } catch (...) {
        std::vector<std::string> slips = config_key_log::close_failed(doc);
        if (unknown_on_failure) *unknown_on_failure = std::move(slips);
        throw;
    }
    cfg.unknown_keys = config_key_log::close(doc);
    return cfg;
}

}  // namespace VandrelV4
