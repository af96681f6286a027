// game.toml: the file as a whole, the program section and [recompiler].
#include "platform/toml_file.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "config/config_loader_internal.h"
#include "config/runtime_block.h"
#include "exec/ps1_exe_parser.h"
#include "platform/text_file.h"
#include "platform/value_text.h"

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

// A list of texts, each element a path or a word; an element of another type
// is a mistake and is left out.
bool read_texts(const TomlValue& table, const char* key, std::vector<std::string>& out) {
    const TomlArray* a = read_array(table, key);
    if (!a) return false;
    for (size_t i = 0; i < a->size(); ++i) {
        const TomlValue& e = (*a)[i];
        if (!e.is_string())
            mistake("{} item {} = {} is not {}", key_name(table, key), i + 1, toml_value_shown(e), k_wanted_text);
        else if (e.as_string().find('\0') != std::string::npos)
            mistake("{} item {} = {} holds a NUL byte", key_name(table, key), i + 1, toml_value_shown(e));
        else out.push_back(e.as_string());
    }
    return true;
}

// A text that must be given.
bool read_required(const TomlValue& table, const char* key, std::string& out) {
    return given(table, key) && read(table, key, out);
}

void read_program(const TomlValue& sec, const std::string& where, GameConfig& cfg, std::string& exe_text) {
    read_required(sec, "name", cfg.name);
    // The id names the game's files (its options beside the cards): it must
    // name no folder and stand in one line.
    std::string id;
    if (read(sec, "id", id)) {
        if (id.find_first_of("/\\") != std::string::npos ||
            std::any_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            mistake("[game] id = {} names the game's files, so it holds no '/', '\\' or control character",
                    toml_value_shown(*find(sec, "id")));
        else cfg.id = id;
    }
    read(sec, "region", cfg.region);
    // The start-up runs 1 or 2 pads: a whole number outside, of any size, is
    // taken as the nearer and named here, with the file's other mistakes.
    if (const TomlValue* players = find(sec, "players")) {
        if (!players->is_integer()) {
            config_mistakes::lenient_begin();  // not taken: the game has 1 pad, as when not given
            out_of_rule(sec, "players", *players, k_players_rule);
            config_mistakes::lenient_end();
        } else {
            cfg.players = static_cast<int32_t>(std::clamp<int64_t>(players->as_integer(), 1, 2));
            if (cfg.players != players->as_integer())
                taken_as("line {}: [game] players = {} taken as {} ({})", players->line(), toml_value_shown(*players),
                         cfg.players, k_players_rule);
        }
    }
    const char* exe_key = find(sec, "exe") ? "exe" : find(sec, "rom") ? "rom" : nullptr;
    if (!exe_key) mistake("{}: [game] missing 'exe' or 'rom' field", where);
    else read(sec, exe_key, exe_text);
    // rom is the older name of exe: beside exe it is checked, and left unread.
    std::string unread;
    if (exe_key && std::string_view(exe_key) == "exe" && find(sec, "rom") && read(sec, "rom", unread))
        taken_as("[game] rom = {} is left unread: exe is given, and exe names the executable",
                 toml_value_shown(*find(sec, "rom")));
    cfg.exe_path = resolve(cfg.project_root, exe_text);

    // A key given with a mistake is named as it stands: it is not missing.
    uint32_t load = 0, entry = 0, text = 0, stack = 0;
    bool has_load = read_hex(sec, "load_address", "game.load_address", load) || find(sec, "load_address");
    bool has_entry = read_hex(sec, "entry_pc", "game.entry_pc", entry) || find(sec, "entry_pc");
    bool has_text = read_hex(sec, "text_size", "game.text_size", text) || find(sec, "text_size");
    bool has_stack = read_hex(sec, "stack_base", "game.stack_base", stack) || find(sec, "stack_base");
    std::optional<ExeLayout> header;
    std::string why;
    if (!(has_load && has_entry && has_text && has_stack) && exe_key)
        header = layout_from_exe(cfg.exe_path, exe_text, why);
    // The reason's sentences stand in the one line.
    std::replace(why.begin(), why.end(), '\n', ' ');
    const auto no_header = [&](const char* key) {
        mistake("{}: [game] has no {} and its exe {} ({}) gives no header to take it from: {}", where, key,
                value_quote(exe_text), value_shown(utf8(cfg.exe_path)), why);
    };
    if (!has_load) {
        if (header) load = header->load_address;
        else if (exe_key) no_header("load_address");
    }
    if (!has_entry) entry = header ? header->entry_pc : load;
    if (!has_text) {
        if (header) text = header->text_size;
        else if (exe_key) no_header("text_size");
    }
    if (!has_stack) stack = header && header->stack_base != 0 ? header->stack_base : k_default_stack_base;
    cfg.load_address = load;
    cfg.entry_pc = entry;
    cfg.text_size = text;
    cfg.stack_base = stack;

    std::vector<std::string> discs;
    std::string disc;
    if (find(sec, "discs")) {
        read_texts(sec, "discs", discs);
        // disc names one disc where discs is not given: beside it, it is checked and left unread.
        if (find(sec, "disc") && read(sec, "disc", unread))
            taken_as("[game] disc = {} is left unread: discs is given, and discs lists the discs",
                     toml_value_shown(*find(sec, "disc")));
    } else if (read(sec, "disc", disc)) {
        discs.push_back(disc);
    }
    for (const std::string& d : discs) cfg.disc_paths.push_back(resolve(cfg.project_root, d));
    read_texts(sec, "disc_serials", cfg.disc_serials);
    cfg.has_disc_crc = read_hex(sec, "disc_crc", "game.disc_crc", cfg.disc_crc);
    if (read(sec, "disc_sha1", cfg.disc_sha1)) cfg.disc_sha1 = ascii_lower(cfg.disc_sha1);
}

// One [[recompiler.patch]] entry; false when a key of it is missing or has a
// mistake (each is named).
bool read_patch(const TomlValue& e, RecompilerPatch& p) {
    if (!e.is_table()) {
        mistake("[[recompiler.patch]] entries must be tables, not {}", toml_value_shown(e));
        return false;
    }
    bool whole = read_required(e, "id", p.id);
    if (whole && p.id.empty()) {
        mistake("recompiler.patch.id must not be empty");
        whole = false;
    }
    whole &= given(e, "address") && read_hex(e, "address", "recompiler.patch.address", p.address);
    whole &= given(e, "expected") && read_hex(e, "expected", "recompiler.patch.expected", p.expected);
    whole &= given(e, "replacement") && read_hex(e, "replacement", "recompiler.patch.replacement", p.replacement);
    read(e, "note", p.note);
    return whole;
}

void read_patches(const TomlValue& rec, const std::string& where, GameConfig& cfg) {
    const TomlArray* list = read_array(rec, "patch");
    if (!list) return;
    std::unordered_set<std::string> ids;
    SiteSet sites;
    for (const TomlValue& e : *list) {
        RecompilerPatch p;
        if (!read_patch(e, p)) continue;
        if (p.address % 4 != 0) {
            mistake("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", where, p.id, p.address);
            continue;
        }
        if (!ids.insert(p.id).second) {
            mistake("{}: duplicate [[recompiler.patch]] id '{}'", where, p.id);
            continue;
        }
        if (!sites.insert(p.address)) {
            mistake("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)",
                    where, physical(p.address));
            continue;
        }
        cfg.patches.push_back(std::move(p));
    }
}

void read_recompiler(const TomlValue& rec, const std::string& where, const std::string& exe_text,
                     GameConfig& cfg) {
    std::string text;
    if (!find(rec, "seeds")) mistake("{}: [recompiler] missing 'seeds' field", where);
    if (read(rec, "seeds", text)) cfg.seeds_path = resolve(cfg.project_root, text);
    if (read(rec, "bios_thunks", text)) cfg.bios_thunks_path = resolve(cfg.project_root, text);
    if (read(rec, "bios_config", text)) cfg.bios_config_path = resolve(cfg.project_root, text);
    text = "generated";
    read(rec, "out_dir", text);
    cfg.out_dir = resolve(cfg.project_root, text);
    read(rec, "strict", cfg.strict);
    std::string discovery;
    if (read(rec, "discovery", discovery)) {
        if (discovery == "whole-image" || discovery == "reachable") cfg.discovery = discovery;
        else mistake("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", where);
    }
    if (!read(rec, "out_stem", cfg.out_stem)) cfg.out_stem = derive_out_stem(file_name_part(exe_text));
    read_patches(rec, where, cfg);
}

// Read after [video] and data_shards.
void read_recompiler_code_lists(const TomlValue& rec, GameConfig& cfg) {
    read_hex_list(rec, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs",
                  cfg.mod_function_entry_funcs);
    read_hex_list(rec, "hot_funcs", "recompiler.hot_funcs", cfg.hot_funcs);
    read(rec, "load_charge_batch", cfg.load_charge_batch);
    read_hex_list(rec, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs", cfg.load_charge_batch_funcs);
    if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty()) cfg.load_charge_batch_funcs = cfg.hot_funcs;
}

// The sections in the file's loading order, after the parse. Each is read to
// its end whatever another one holds, so that every mistake is named.
void read_document_sections(const TomlValue& doc, const std::string& where, GameConfig& cfg) {
    const TomlValue* program = read_table(doc, "game");
    if (!program && !find(doc, "game")) program = read_table(doc, "program");
    std::string exe_text;
    if (!program) {
        if (!find(doc, "game") && !find(doc, "program")) mistake("{}: missing [game] (or [program]) block", where);
    } else {
        step([&] { read_program(*program, where, cfg, exe_text); });
    }
    step([&] { config_loader::read_netplay(doc, cfg); });
    const TomlValue* rec = read_table(doc, "recompiler");
    if (!rec && !find(doc, "recompiler")) mistake("{}: missing [recompiler] block", where);
    if (rec) step([&] { read_recompiler(*rec, where, exe_text, cfg); });
    step([&] { config_loader::read_video(doc, cfg); });
    step([&] { config_loader::read_data_shards(doc, cfg); });
    if (rec) step([&] { read_recompiler_code_lists(*rec, cfg); });
    step([&] { config_loader::read_vsync_query(doc, cfg, where); });
    step([&] { config_loader::read_widescreen(doc, cfg, where); });
    step([&] { cfg.runtime = parse_runtime_block(doc, cfg.project_root); });
}

}  // namespace

GameConfig load_game_config(const fs::path& path, std::vector<std::string>* unknown_on_failure) {
    GameConfig cfg;
    cfg.config_path = fs::absolute(path);
    const std::string where = value_shown(utf8(cfg.config_path));
    if (!fs::exists(cfg.config_path)) fail("game config not found: {}", where);
    cfg.project_root = find_project_root(cfg.config_path);
    const TomlValue doc = parse_document(cfg.config_path, where);
    config_key_log::open();
    config_mistakes::open(doc);
    try {
        read_document_sections(doc, where, cfg);
    } catch (...) {
        config_mistakes::close();
        std::vector<std::string> slips = config_key_log::close_failed(doc);
        if (unknown_on_failure) *unknown_on_failure = std::move(slips);
        throw;
    }
    const bool whole = config_mistakes::every_step_whole();
    std::vector<std::string> mistakes = config_mistakes::close(&cfg.adjusted, &cfg.refused);
    if (!mistakes.empty()) {
        // Where every section was read to its end, what it never asked for is unknown.
        std::vector<std::string> unknown = whole ? config_key_log::close(doc) : config_key_log::close_failed(doc);
        if (unknown_on_failure) *unknown_on_failure = std::move(unknown);
        ConfigMistakes failed(std::move(mistakes));
        failed.adjusted = std::move(cfg.adjusted);  // named in the same pass as the mistakes
        failed.refused = std::move(cfg.refused);
        throw failed;
    }
    cfg.unknown_keys = config_key_log::close(doc);
    return cfg;
}

}  // namespace VandrelV4
