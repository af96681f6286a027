// game.toml: [widescreen] and its sub-tables cull, cull.aspect_cone, bg2d,
// backdrop and dome. Instruction words are checked by their MIPS I fields.
#include "config/config_loader_internal.h"

namespace VandrelV4::config_loader {

using namespace config_toml;

namespace {

// Reads [widescreen] and its sub-tables into GameConfig. read_widescreen takes the top-level keys
// first and then each sub-table that is present; the site readers go through arrays of tables,
// where an entry pairs an address with the instruction word expected there. The bit-field helpers
// test that word's kind, and an entry is kept only if the word fits and its address is new to the
// list. Mistakes are named and the reading goes on. read_aspect_cone has to store its registers
// before read_cone_sites runs, since the sites fall back on them.
uint32_t opcode(uint32_t word) { return word >> 26; }
uint32_t rs(uint32_t word) { return (word >> 21) & 31u; }
uint32_t funct(uint32_t word) { return word & 63u; }
uint32_t imm16(uint32_t word) { return word & 0xFFFFu; }

// Major opcodes, the top six bits of a word. The two function codes below mean something only
// under SPECIAL, so they are tested together with opcode 0.
constexpr uint32_t k_op_special = 0, k_op_addi = 8, k_op_addiu = 9, k_op_slti = 10, k_op_sltiu = 11, k_op_lui = 15;
constexpr uint32_t k_fn_slt = 42, k_fn_sltu = 43;

bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// An optional value whose other TOML types count as absent, as the rule of
// these keys says: the start-up names the value that was passed over.
bool lenient_int(const TomlValue& table, const char* key, int64_t& out) {
    const TomlValue* v = find(table, key);
    if (!v) return false;
    // On both false returns `out` is untouched, so the value the caller put there beforehand
    // stands.
    if (!v->is_integer()) {
        taken_as("{} = {} is not {}, so it counts as not given", key_name(table, key), toml_value_shown(*v),
                 k_wanted_integer);
        return false;
    }
    out = v->as_integer();
    return true;
}

// The entries of a site list (an array of tables), empty when the key is
// absent or holds another type (a mistake); an entry that is no table is a
// mistake and left out.
std::vector<const TomlValue*> entries(const TomlValue& table, const char* key) {
    // The pointers lead into the parsed document and own nothing, so the result may be used only
    // while that document lives unchanged.
    std::vector<const TomlValue*> out;
    const TomlArray* list = read_array(table, key);
    if (!list) return out;
    for (const TomlValue& e : *list) {
        if (e.is_table()) out.push_back(&e);
        else mistake("[[{}.{}]] entries must be tables, not {}", config_mistakes::table_name(table), key,
                     toml_value_shown(e));
    }
    return out;
}

// The required address and expected word of one site entry; `list` names the
// list in the fields of the conversion messages. False when either is
// missing or does not convert (each is named).
template <typename Site>
bool site_words(const TomlValue& entry, const std::string& list, Site& s) {
    // Two statements rather than one && chain, so that a bad address does not keep the expected
    // word from being checked.
    const bool address = given(entry, "address") && read_hex(entry, "address", list + ".address", s.address);
    const bool expected = given(entry, "expected") && read_hex(entry, "expected", list + ".expected", s.expected);
    return address && expected;
}

// An integer key that must lie in [lo, hi]: a value outside is named as written.
bool read_bounded(const TomlValue& t, const char* key, int64_t lo, int64_t hi, int32_t& out) {
    // Read at 64 bits and narrowed only after the range check, so a number beyond 32 bits is
    // refused instead of wrapped.
    int64_t v = 0;
    if (!read(t, key, v)) return false;
    if (!in_range(v, lo, hi)) {
        out_of_rule(t, key, *find(t, key), value_whole_rule(lo, hi));
        return false;
    }
    out = static_cast<int32_t>(v);
    return true;
}

void read_signed_x_bound(const TomlValue& ws, const std::string& where, GameConfig& cfg) {
    // Lives for one call, so an address counts as a duplicate within this list only; the other
    // site lists keep sets of their own.
    SiteSet sites;
    for (const TomlValue* e : entries(ws, "signed_x_bound")) {
        WidescreenSignedBoundSite s;
        if (!site_words(*e, "widescreen.signed_x_bound", s)) continue;
        // Only the opcode is tested, not the register or the immediate: 0x3C011234 shifted right
        // by 26 gives 15 and passes. The word is judged before the address is entered, so a
        // refused entry does not claim its address.
        if (opcode(s.expected) != k_op_lui) mistake("{}: [[widescreen.signed_x_bound]] expected must be LUI", where);
        else if (!sites.insert(s.address))
            mistake("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", where, s.address);
        else cfg.signed_x_bound_sites.push_back(s);
    }
}

void read_widescreen_top(const TomlValue& ws, const std::string& where, GameConfig& cfg) {
    read_hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs", cfg.sprite_tag_funcs);
    // Presence and successful conversion are kept apart, because the rule below treats an absent
    // address and an unreadable one differently.
    const bool anchor_given = find(ws, "sprite_anchor_addr") != nullptr;
    const bool anchor = read_hex(ws, "sprite_anchor_addr", "widescreen.sprite_anchor_addr", cfg.sprite_anchor_addr);
    // Tagged functions need a non-zero anchor. An absent key or a written zero is named here; a
    // value that did not convert has been named already and is not named again.
    if (!cfg.sprite_tag_funcs.empty() && cfg.sprite_anchor_addr == 0 && (anchor || !anchor_given))
        mistake("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", where);
    read(ws, "hud_sprt_squash", cfg.hud_sprt_squash);
    read(ws, "auto_ui_squash", cfg.auto_ui_squash);
    read(ws, "full_2d", cfg.full_2d);
    read(ws, "gte_game_mode", cfg.gte_game_mode);
    read(ws, "precise_nclip", cfg.precise_nclip);

    // The comparison of the two presences is true when exactly one key is there; both or neither
    // is fine.
    if ((find(ws, "gameplay_state_addr") != nullptr) != (find(ws, "gameplay_state_values") != nullptr))
        mistake("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together", where);
    read_hex(ws, "gameplay_state_addr", "widescreen.gameplay_state_addr", cfg.gameplay_state_addr);
    // An absent list is left to the rule above; this one concerns a list that was read and has no
    // items.
    if (read_hex_list(ws, "gameplay_state_values", "widescreen.gameplay_state_values", cfg.gameplay_state_values) &&
        cfg.gameplay_state_values.empty())
        mistake("{}: [widescreen] gameplay_state_values must not be empty", where);

    read(ws, "native_wide", cfg.native_wide);
    read(ws, "nw_hud_corners", cfg.nw_hud_corners);
    const bool has_lo = find(ws, "nw_left_hud_packet_lo") != nullptr;
    // Only presence is compared here. Both ends are still read below, so a bad value in one is
    // named even when the other is absent.
    if (has_lo != (find(ws, "nw_left_hud_packet_hi") != nullptr))
        mistake("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together", where);
    const bool lo = read_hex(ws, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo", cfg.nw_left_hud_packet_lo);
    const bool hi = read_hex(ws, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi", cfg.nw_left_hud_packet_hi);
    // Judged only when both ends converted. Equal ends are refused as well: 0x1000 to 0x1000 holds
    // nothing.
    if (lo && hi && cfg.nw_left_hud_packet_lo >= cfg.nw_left_hud_packet_hi)
        mistake("{}: [widescreen] nw_left_hud_packet range is empty or reversed", where);

    read(ws, "nw_backdrop", cfg.nw_backdrop);
    read(ws, "clear_reveal", cfg.clear_reveal);
    read(ws, "nw_flat_backdrop", cfg.nw_flat_backdrop);
    read(ws, "nw_phase_backdrop", cfg.nw_phase_backdrop);
    read(ws, "nw_textured_edges", cfg.nw_textured_edges);
    int64_t scale = 0;
    if (read(ws, "nw_textured_edge_scale", scale)) {
        // Zero is accepted beside the range of 100 to 400; 50 is named, and the member keeps its
        // former value.
        if (scale != 0 && !in_range(scale, 100, 400))
            out_of_rule(ws, "nw_textured_edge_scale", *find(ws, "nw_textured_edge_scale"),
                        "0 or " + value_whole_rule(100, 400));
        else cfg.nw_textured_edge_scale = static_cast<int32_t>(scale);
    }
    read(ws, "nw_full_mirror", cfg.nw_full_mirror);
    read_signed_x_bound(ws, where, cfg);
    read(ws, "offer", cfg.offer);
    read(ws, "offer_ultrawide", cfg.offer_ultrawide);
    read(ws, "adaptive_view", cfg.adaptive_view);
}

void read_keep_sites(const TomlValue& cull, const std::string& where, GameConfig& cfg) {
    SiteSet sites;
    for (const TomlValue* e : entries(cull, "keep")) {
        WidescreenCullKeepSite s;
        // The outcome is kept instead of leaving the entry at once, so that `result` is checked in
        // the same pass.
        const bool words = site_words(*e, "widescreen.cull.keep", s);
        int64_t result = 0;
        bool has_result = given(*e, "result") && read(*e, "result", result);
        // Only 0 and 1 pass, the two values a set-on-less-than instruction can produce.
        if (has_result && result != 0 && result != 1) {
            out_of_rule(*e, "result", *find(*e, "result"), value_whole_rule(0, 1));
            has_result = false;
        }
        // From here on both words and the result are known to be good, so the instruction test
        // never looks at a word that failed to convert.
        if (!words || !has_result) continue;
        const uint32_t op = opcode(s.expected);
        // The immediate forms are told by their opcode, the register forms by opcode 0 and the
        // function code. 0x28420140 has opcode 10, SLTI; 0x0043102A has opcode 0 and function 42,
        // SLT.
        const bool slt = op == k_op_slti || op == k_op_sltiu ||
                         (op == k_op_special && (funct(s.expected) == k_fn_slt || funct(s.expected) == k_fn_sltu));
        if (!slt) mistake("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", where);
        else if (!sites.insert(s.address))
            mistake("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", where, s.address);
        else {
            // Narrowed after the check above, so it holds 0 or 1.
            s.result = static_cast<int32_t>(result);
            cfg.cull_keep_sites.push_back(s);
        }
    }
}

void read_angle_sites(const TomlValue& cull, const std::string& where, GameConfig& cfg) {
    SiteSet sites;
    for (const TomlValue* e : entries(cull, "angle")) {
        WidescreenAngleSite s;
        if (!site_words(*e, "widescreen.cull.angle", s)) continue;
        const uint32_t op = opcode(s.expected);
        // The word must load a small constant, which is what adding an immediate to register zero
        // does. 0x24040155 has opcode 9, rs 0 and immediate 341, and passes. The immediate is
        // taken unsigned, so a negative one such as 0xFFFF reads as 65535 and fails the upper
        // bound.
        if ((op != k_op_addi && op != k_op_addiu) || rs(s.expected) != 0 || imm16(s.expected) < 1 ||
            imm16(s.expected) > 1023)
            mistake("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]",
                    where);
        else if (s.address % 4 != 0)
            mistake("{}: cull-angle address 0x{:08X} is not instruction-aligned", where, s.address);
        else if (!sites.insert(s.address)) mistake("{}: duplicate cull-angle address 0x{:08X}", where, s.address);
        else cfg.cull_angle_sites.push_back(s);
    }
}

// An array of exactly three elements of the aspect cone, or null (each
// mistake named).
const TomlArray* three(const TomlValue& cone, const char* key, const std::string& where) {
    if (!given(cone, key)) return nullptr;
    const TomlArray* a = read_array(cone, key);
    // A null from read_array skips the length rule and is returned as it is; callers test for null
    // and then index 0 to 2 freely.
    if (a && a->size() != 3) {
        mistake("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", where, key);
        return nullptr;
    }
    return a;
}

// Needs the cone's own registers in cfg, as they are the defaults of each site; that is why
// read_aspect_cone calls it last.
void read_cone_sites(const TomlValue& cone, const std::string& where, GameConfig& cfg) {
    const std::vector<const TomlValue*> list = entries(cone, "sites");
    // A `sites` key that holds no array is a mistake of its own, so this message is kept for an
    // absent key or a list without a usable table.
    if (list.empty() && !(find(cone, "sites") && !find(cone, "sites")->is_array()))
        mistake("{}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry", where);
    SiteSet sites;
    for (const TomlValue* e : list) {
        // Every key of the entry is read, whatever another holds.
        WidescreenAspectConeSite s;
        bool whole = site_words(*e, "widescreen.cull.aspect_cone.sites", s);
        // The mask keeps the opcode, the shift amount and the function code and drops the three
        // registers. 0x0043102A becomes 0x2A, which is 42, so it is an SLT whatever its registers.
        const bool is_slt = (s.expected & 0xFC0007FFu) == k_fn_slt;
        const bool is_slti = opcode(s.expected) == k_op_slti;
        if (whole && !is_slt && !is_slti) {
            mistake("{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT", where);
            whole = false;
        }
        // An SLTI carries the threshold as its immediate: 0x28420300 gives 768. An SLT has none
        // and starts at 0, which is out of range, so for it the key must be given.
        int64_t threshold = is_slti ? static_cast<int64_t>(imm16(s.expected)) : 0;
        // A given integer replaces the one taken from the word; a value of another type counts as
        // absent and leaves that one in place.
        const bool given_threshold = lenient_int(*e, "cosine_threshold", threshold);
        // The threshold is judged where it is given, or where the word gives it.
        if (given_threshold && !in_range(threshold, 1, 1023)) {
            out_of_rule(*e, "cosine_threshold", *find(*e, "cosine_threshold"), value_whole_rule(1, 1023));
            whole = false;
        } else if (whole && !in_range(threshold, 1, 1023)) {
            mistake("{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required "
                    "for SLT)",
                    where);
            whole = false;
        }
        // May hold a refused number at this point, which does no harm: an entry that is not whole
        // is dropped below.
        s.cosine_threshold = static_cast<int32_t>(threshold);
        struct Reg {
            const char* key;
            int32_t cone_value;
            int32_t* member;
        };
        // Each row pairs a key with the cone's value for it and the site's member, so a site names
        // only the registers in which it differs.
        const Reg regs[] = {{"object_reg", cfg.aspect_cone_object_reg, &s.object_reg},
                            {"x_reg", cfg.aspect_cone_x_reg, &s.x_reg},
                            {"z_reg", cfg.aspect_cone_z_reg, &s.z_reg},
                            {"y_reg", cfg.aspect_cone_y_reg, &s.y_reg}};
        for (const Reg& r : regs) {
            int64_t v = r.cone_value;
            // Starts from the cone's register and is replaced when the entry has its own, which
            // must be one of the 32 MIPS registers.
            if (read(*e, r.key, v) && !in_range(v, 0, 31)) {
                out_of_rule(*e, r.key, *find(*e, r.key), value_whole_rule(0, 31));
                whole = false;
            } else if (find(*e, r.key) && !find(*e, r.key)->is_integer()) {
                // A value of another type makes read return false just as an absent key does. find
                // tells them apart: the absent key keeps the cone's register, the wrong type drops
                // the entry.
                whole = false;
            }
            *r.member = static_cast<int32_t>(v);
        }
        const TomlValue* guard = find(*e, "queue_guard");
        if (guard && !guard->is_boolean())
            taken_as("{} = {} is not true or false, so it is taken as true", key_name(*e, "queue_guard"),
                     toml_value_shown(*guard));
        // True unless the file holds a plain false; an absent key and a value of another type both
        // leave the guard on.
        s.queue_guard = !(guard && guard->is_boolean()) || guard->as_boolean();
        // Placed after the last key, so that all the mistakes of an entry have been named before
        // it is given up.
        if (!whole) continue;
        if (s.address % 4 != 0)
            mistake("{}: aspect-cone address 0x{:08X} is not instruction-aligned", where, s.address);
        else if (!sites.insert(s.address)) mistake("{}: duplicate aspect-cone address 0x{:08X}", where, s.address);
        else cfg.aspect_cone_sites.push_back(s);
    }
}

void read_aspect_cone(const TomlValue& cone, const std::string& where, GameConfig& cfg) {
    if (given(cone, "forward_addr"))
        read_hex(cone, "forward_addr", "widescreen.cull.aspect_cone.forward_addr", cfg.aspect_cone_forward_addr);
    int64_t type_offset = 0;
    // The else branch also runs when the key is absent and then stores the initial 0; a number out
    // of range leaves the member as it was.
    if (given(cone, "object_type_offset") && read(cone, "object_type_offset", type_offset) &&
        !in_range(type_offset, 0, 65535))
        out_of_rule(cone, "object_type_offset", *find(cone, "object_type_offset"), value_whole_rule(0, 65535));
    else cfg.aspect_cone_object_type_offset = static_cast<int32_t>(type_offset);
    // The two arrays are matched by index, in the order object, x, z, y, so a change in one needs
    // the same change in the other.
    const char* const reg_keys[4] = {"object_reg", "x_reg", "z_reg", "y_reg"};
    int32_t* const reg_members[4] = {&cfg.aspect_cone_object_reg, &cfg.aspect_cone_x_reg, &cfg.aspect_cone_z_reg,
                                     &cfg.aspect_cone_y_reg};
    for (int i = 0; i < 4; ++i) {
        int64_t r = 0;
        if (given(cone, reg_keys[i]) && read(cone, reg_keys[i], r) && !in_range(r, 0, 31))
            out_of_rule(cone, reg_keys[i], *find(cone, reg_keys[i]), value_whole_rule(0, 31));
        else *reg_members[i] = static_cast<int32_t>(r);
    }
    int64_t hysteresis = 0, reserve = 0;
    // A number out of range is named and set back to 0. A reserve of 0 is below every allowed
    // capacity, so the comparison further down does not name the same mistake again.
    for (const auto& [key, value] : {std::pair<const char*, int64_t*>{"hysteresis_pixels", &hysteresis},
                                     std::pair<const char*, int64_t*>{"queue_reserve", &reserve}})
        if (lenient_int(cone, key, *value) && !in_range(*value, 0, 256)) {
            out_of_rule(cone, key, *find(cone, key), value_whole_rule(0, 256));
            *value = 0;
        }
    // An even address is what a MIPS halfword access needs. Zero is even, so an address left at 0
    // passes.
    if (cfg.aspect_cone_forward_addr % 2 != 0)
        mistake("{}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned", where);
    cfg.aspect_cone_hysteresis_pixels = static_cast<int32_t>(hysteresis);
    cfg.aspect_cone_queue_reserve = static_cast<int32_t>(reserve);

    if (const TomlArray* counts = three(cone, "queue_count_addrs", where))
        for (size_t i = 0; i < 3; ++i)
            hex_value((*counts)[i], "widescreen.cull.aspect_cone.queue_count_addrs", cfg.aspect_cone_queue_count_addrs[i]);
    // The 1 stays in a slot whose item was refused or never given, and it is stored in the record
    // all the same.
    int64_t capacity[3] = {1, 1, 1};
    // True only when all three items were accepted. One bad item turns off the comparison with the
    // reserve, as its slot does not hold a number from the file.
    bool capacities = false;
    if (const TomlArray* caps = three(cone, "queue_capacities", where)) {
        capacities = true;
        for (size_t i = 0; i < 3; ++i) {
            const TomlValue& c = (*caps)[i];
            if (!c.is_integer()) {
                mistake("[widescreen.cull.aspect_cone] queue_capacities item {} = {} is not {}", i + 1,
                        toml_value_shown(c), k_wanted_integer);
                capacities = false;
            } else if (!in_range(c.as_integer(), 1, 32767)) {
                out_of_rule(cone, "queue_capacities item " + std::to_string(i + 1), c, value_whole_rule(1, 32767));
                capacities = false;
            } else {
                capacity[i] = c.as_integer();
            }
        }
    }
    if (const TomlArray* masks = three(cone, "queue_type_masks", where))
        for (size_t i = 0; i < 3; ++i)
            hex_value((*masks)[i], "widescreen.cull.aspect_cone.queue_type_masks", cfg.aspect_cone_queue_type_masks[i]);

    // Gathers the bits of the masks met so far, so each mask is compared with all the earlier ones
    // at once. With 0x3, 0x4 and 0x6 the third meets 0x7 and is refused.
    uint32_t seen_masks = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (cfg.aspect_cone_queue_count_addrs[i] % 2 != 0)
            mistake("{}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned", where);
        // Equality is refused too: a reserve of 32 with a capacity of 32 would leave no room. The
        // test runs for each queue, so several small ones give several messages.
        if (capacities && reserve >= capacity[i])
            mistake("{}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity", where);
        if (i > 0 && (cfg.aspect_cone_queue_type_masks[i] & seen_masks) != 0)
            mistake("{}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap", where);
        seen_masks |= cfg.aspect_cone_queue_type_masks[i];
        cfg.aspect_cone_queue_capacities[i] = static_cast<int32_t>(capacity[i]);
    }
    // Comes after the registers are stored above, since each site takes them as its defaults.
    read_cone_sites(cone, where, cfg);
}

void read_cull(const TomlValue& cull, const std::string& where, GameConfig& cfg) {
    struct SiteList {
        const char* key;
        std::vector<uint32_t>* member;
    };
    // These lists hold bare addresses with no expected word, so nothing here checks which
    // instruction is there, unlike in `keep` and `angle`.
    const SiteList lists[] = {
        {"bias_sites", &cfg.cull_bias_sites},
        {"range_sites", &cfg.cull_range_sites},
        {"a1_sites", &cfg.cull_a1_sites},
        {"screen_x_sites", &cfg.cull_screen_x_sites},
        {"slti_sites", &cfg.cull_slti_sites},
        {"slti_lower_sites", &cfg.cull_slti_lower_sites},
        {"bltz_sites", &cfg.cull_bltz_sites},
        {"negsub_sites", &cfg.cull_negsub_sites},
        {"vxrange_sites", &cfg.cull_vxrange_sites},
        {"depth_sites", &cfg.cull_depth_sites},
        {"plane_nx_sites", &cfg.cull_plane_nx_sites},
        {"xclip_load_sites", &cfg.cull_xclip_load_sites},
        {"nclip_keep_sites", &cfg.cull_nclip_keep_sites},
        {"nclip_exact_sites", &cfg.cull_nclip_exact_sites},
        {"branch_keep_sites", &cfg.cull_branch_keep_sites},
    };
    // The same key serves the lookup and the path in messages, so a new list needs only a new row.
    for (const SiteList& l : lists) read_hex_list(cull, l.key, fmt::format("widescreen.cull.{}", l.key), *l.member);
    read_keep_sites(cull, where, cfg);
    read_angle_sites(cull, where, cfg);
    if (const TomlValue* cone = read_table(cull, "aspect_cone")) read_aspect_cone(*cone, where, cfg);

    read_bounded(cull, "guard_pixels", 0, 256, cfg.cull_guard_pixels);
    read_bounded(cull, "activation_guard_pixels", 0, 256, cfg.cull_activation_guard_pixels);
    read_hex_list(cull, "screen_w_imms", "widescreen.cull.screen_w_imms", cfg.cull_screen_w_imms);
    read_hex_list(cull, "screen_h_imms", "widescreen.cull.screen_h_imms", cfg.cull_screen_h_imms);
    read(cull, "auto_screen_x", cfg.auto_screen_x);
    read(cull, "auto_backdrop", cfg.auto_backdrop);
}

void read_bg2d(const TomlValue& bg, GameConfig& cfg) {
    // Serves both tables below, though only the first is read as hexadecimal; the counts are plain
    // integers.
    struct HexKey {
        const char* key;
        uint32_t* member;
    };
    const HexKey addresses[] = {
        {"count_site", &cfg.bg2d_count_site},
        {"startcol_site", &cfg.bg2d_startcol_site},
        {"startx_site", &cfg.bg2d_startx_site},
        {"stream_left_site", &cfg.bg2d_stream_left_site},
        {"stream_right_site", &cfg.bg2d_stream_right_site},
        {"bufbase_site", &cfg.bg2d_bufbase_site},
        {"cap_site", &cfg.bg2d_cap_site},
        {"layer_base", &cfg.bg2d_layer_base},
        {"ring_base", &cfg.bg2d_ring_base},
        {"map_size_addr", &cfg.bg2d_map_size_addr},
        {"layer_stride_addr", &cfg.bg2d_layer_stride_addr},
    };
    for (const HexKey& a : addresses) read_hex(bg, a.key, fmt::format("widescreen.bg2d.{}", a.key), *a.member);
    const HexKey counts[] = {
        {"ring_cols", &cfg.bg2d_ring_cols},
        {"layer_count", &cfg.bg2d_layer_count},
        {"layer_struct_stride", &cfg.bg2d_layer_struct_stride},
        {"packet_cap", &cfg.bg2d_packet_cap},
    };
    for (const HexKey& c : counts) {
        int64_t v = 0;
        if (!read(bg, c.key, v)) continue;
        // The upper bound is the largest uint32_t, so the cast at the end loses nothing, and zero
        // is already out. ring_cols is recognised by its member and must also be a power of two:
        // 64 & 63 is 0 and passes, 48 & 47 is 32 and is refused.
        if (!in_range(v, 1, 0xFFFFFFFFll)) out_of_rule(bg, c.key, *find(bg, c.key), value_whole_rule(1, 0xFFFFFFFFll));
        else if (c.member == &cfg.bg2d_ring_cols && (v & (v - 1)) != 0)
            mistake("widescreen.bg2d.ring_cols must be a power of two");
        else *c.member = static_cast<uint32_t>(v);
    }
    read_hex(bg, "init_func", "widescreen.bg2d.init_func", cfg.bg2d_init_func);
}

}  // namespace

// The entry point for the section. The sub-tables are optional and looked up independently, so a
// cull table can stand without bg2d, backdrop or dome.
void read_widescreen(const TomlValue& root, GameConfig& cfg, const std::string& where) {
    const TomlValue* ws = read_table(root, "widescreen");
    if (!ws) return;
    read_widescreen_top(*ws, where, cfg);
    if (const TomlValue* cull = read_table(*ws, "cull")) read_cull(*cull, where, cfg);
    if (const TomlValue* bg = read_table(*ws, "bg2d")) read_bg2d(*bg, cfg);
    if (const TomlValue* backdrop = read_table(*ws, "backdrop")) {
        read_hex_list(*backdrop, "x_sites", "widescreen.backdrop.x_sites", cfg.backdrop_x_sites);
        read_hex_list(*backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs", cfg.backdrop_unsquash_funcs);
    }
    if (const TomlValue* dome = read_table(*ws, "dome"))
        read_hex_list(*dome, "call_sites", "widescreen.dome.call_sites", cfg.dome_call_sites);
}

}  // namespace VandrelV4::config_loader
