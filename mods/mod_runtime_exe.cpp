// The plan's writes into the game executable in RAM: checked and applied all
// together at the first dispatch of the game's entry, again after a save state
// replaced RAM, and at the entry once more when the restored machine boots it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_hooks.h"
#include "mods/mod_runtime_state.h"
#include "platform/value_text.h"

using namespace VandrelV4;

namespace {

constexpr uint32_t k_physical = 0x1FFFFFFFu;

bool is_exe_write(const ModResolution::Write& w) { return w.target == ModPatchTarget::main_exe; }

void apply_main_write(const ModResolution::Write& w) {
    const uint32_t base = uint32_t(w.address);
    if (w.fields.empty()) {
        for (size_t i = 0; i < w.replace.size(); ++i) psx_write_byte(base + uint32_t(i), w.replace[i]);
        dirty_ram_mark_executable_range(base & k_physical, uint32_t(w.replace.size()));
        return;
    }
    for (const ModResolution::Write::Field& f : w.fields) {
        const uint32_t at = base + uint32_t(f.offset);
        for (size_t i = 0; i < f.bytes.size(); ++i) psx_write_byte(at + uint32_t(i), f.bytes[i]);
        dirty_ram_mark_executable_range(at & k_physical, uint32_t(f.bytes.size()));
    }
}

// The first guest address whose byte matches neither the guard nor, when
// `written` is given, the byte the plan writes there; true when all pass.
bool guards_pass(const ModResolution& plan, const std::map<uint32_t, uint8_t>* written, uint32_t& bad) {
    for (const ModResolution::Write& w : plan.writes) {
        if (!is_exe_write(w)) continue;
        for (size_t i = 0; i < w.expected.size(); ++i) {
            const uint32_t at = uint32_t(w.address) + uint32_t(i);
            const uint8_t b = uint8_t(psx_read_byte(at));
            if (b == w.expected[i]) continue;
            if (written) {
                const auto hit = written->find(at);
                if (hit != written->end() && hit->second == b) continue;
            }
            bad = at;
            return false;
        }
    }
    return true;
}

std::map<uint32_t, uint8_t> written_bytes(const ModResolution& plan) {
    std::map<uint32_t, uint8_t> table;
    for (const ModResolution::Write& w : plan.writes) {
        if (!is_exe_write(w)) continue;
        const uint32_t base = uint32_t(w.address);
        if (w.fields.empty()) {
            for (size_t i = 0; i < w.replace.size(); ++i) table[base + uint32_t(i)] = w.replace[i];
            continue;
        }
        for (const ModResolution::Write::Field& f : w.fields)
            for (size_t i = 0; i < f.bytes.size(); ++i) table[base + uint32_t(f.offset) + uint32_t(i)] = f.bytes[i];
    }
    return table;
}

// The packages of the plan's executable writes, in plan order, each once.
std::vector<std::string> exe_packages(const ModResolution& plan) {
    std::vector<std::string> ids;
    for (const ModResolution::Write& w : plan.writes)
        if (is_exe_write(w) && std::find(ids.begin(), ids.end(), w.package_id) == ids.end())
            ids.push_back(w.package_id);
    return ids;
}

void note_carried(RuntimeMods& s, const std::vector<std::string>& ids) {
    for (const std::string& id : ids)
        if (std::find(s.carried.begin(), s.carried.end(), id) == s.carried.end()) s.carried.push_back(id);
}

// Returns how many writes were applied; the RAM then carries their packages.
size_t apply_all(RuntimeMods& s) {
    size_t applied = 0;
    for (const ModResolution::Write& w : s.active.writes) {
        if (!is_exe_write(w)) continue;
        apply_main_write(w);
        ++applied;
    }
    if (applied) note_carried(s, exe_packages(s.active));
    return applied;
}

// The entry once more after a restore: the RAM the restore wrote may have been
// from before the entry, so the BIOS has loaded the stock executable over it;
// it may also hold the plan's bytes already (the entry dispatched again
// without a new load). Either passes, as after a restore.
void entry_after_restore(RuntimeMods& s) {
    s.entry_again = false;
    const std::map<uint32_t, uint8_t> written = written_bytes(s.active);
    uint32_t bad = 0;
    if (!guards_pass(s.active, &written, bad)) {
        std::fprintf(stderr, "vandrel: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                     s.active.plan_id.c_str(), bad);
        s.entry_rejected = true;
        return;
    }
    if (apply_all(s) > 0) std::printf("vandrel: applied mod plan %s\n", s.active.plan_id.c_str());
}

}  // namespace

void mod_runtime_on_dispatch(uint32_t address) {
    RuntimeMods& s = mod_runtime_state();
    if (!s.initialised || (s.entry_handled && !s.entry_again) || (address & k_physical) != s.entry_address) return;
    if (s.entry_handled) return entry_after_restore(s);
    uint32_t bad = 0;
    if (!guards_pass(s.active, nullptr, bad)) {
        std::fprintf(stderr, "vandrel: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                     s.active.plan_id.c_str(), bad);
        s.entry_handled = s.entry_rejected = true;
        return;
    }
    apply_all(s);
    s.entry_handled = true;
    if (!s.active.writes.empty()) std::printf("vandrel: applied mod plan %s\n", s.active.plan_id.c_str());
}

namespace {

// The plan's writes again after a restore; true when they were applied.
bool reapply_after_restore(RuntimeMods& s) {
    if (!s.initialised || !s.active.ok) return false;
    if (s.active.writes.empty()) {
        s.entry_handled = true;
        return false;
    }
    if (s.entry_handled && s.entry_rejected) return false;
    if (!s.entry_handled) {
        // The restored RAM may come from before or after the entry: bytes the
        // plan already wrote pass as well as the stock ones.
        const std::map<uint32_t, uint8_t> written = written_bytes(s.active);
        uint32_t bad = 0;
        if (!guards_pass(s.active, &written, bad)) {
            std::fprintf(stderr,
                         "vandrel: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                         s.active.plan_id.c_str(), bad);
            return false;
        }
    }
    const size_t applied = apply_all(s);
    s.entry_handled = true;
    // Nothing here tells whether the restored machine had passed the entry; a
    // running game does not dispatch it again, a machine still booting does.
    s.entry_again = applied > 0;
    if (applied > 0)
        std::printf("vandrel: reapplied mod plan %s after savestate restore\n", s.active.plan_id.c_str());
    return applied > 0;
}

}  // namespace

extern "C" void mod_runtime_on_savestate_loaded() {
    RuntimeMods& s = mod_runtime_state();
    // What the restored RAM holds of mods this run did not apply stays there
    // unseen: the player is told which.
    std::vector<std::string> foreign = s.carried;
    if (reapply_after_restore(s)) {
        const std::vector<std::string> own = exe_packages(s.active);
        foreign.erase(std::remove_if(foreign.begin(), foreign.end(),
                                     [&](const std::string& id) {
                                         return std::find(own.begin(), own.end(), id) != own.end();
                                     }),
                      foreign.end());
    }
    if (foreign.empty()) return;
    std::string names;
    for (const std::string& id : foreign) names += (names.empty() ? "" : ", ") + value_shown(id);
    std::fprintf(stderr,
                 "vandrel: the loaded state carries the writes of mods it was saved with that this run did not "
                 "apply: %s\n",
                 names.c_str());
}

size_t mod_runtime_carried_ids(char* out, size_t cap) {
    size_t used = 0, left_out = 0;
    for (const std::string& id : mod_runtime_state().carried) {
        const size_t need = id.size() + (used ? 1 : 0);
        if (id.empty()) continue;
        if (need > cap - used) {
            ++left_out;
            continue;
        }
        if (used) out[used++] = ',';
        std::memcpy(out + used, id.data(), id.size());
        used += id.size();
    }
    if (left_out)
        std::fprintf(stderr,
                     "vandrel: the save state names %zu of the mods its RAM carries; %zu more do not fit in %zu bytes\n",
                     mod_runtime_state().carried.size() - left_out, left_out, cap);
    return used;
}

void mod_runtime_carried_restored(const char* ids, size_t len) {
    std::vector<std::string>& carried = mod_runtime_state().carried;
    carried.clear();
    size_t from = 0;
    for (size_t i = 0; i <= len; ++i) {
        if (i < len && ids[i] != ',') continue;
        if (i > from) carried.emplace_back(ids + from, i - from);
        from = i + 1;
    }
}
