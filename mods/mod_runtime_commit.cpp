// Start-up of the mod runtime: the catalogue and the saved selection, the
// plan committed against the chosen disc, the netplay clear.
#include <cstdio>
#include <system_error>

#include "mods/mod_hashing.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_hooks.h"
#include "mods/mod_runtime_state.h"
#include "platform/diag_text.h"
#include "platform/value_text.h"

namespace fs = std::filesystem;
using namespace VandrelV4;

namespace VandrelV4 {

// Holds the one state object of the mod runtime and takes it through start-up. Initialising resets
// it and loads the catalogue and saved selection; committing resolves a plan against the chosen
// disc, checks it and makes it active; arming then lets the sector hook edit what the drive reads.
// The netplay clear drops the plan again. The functions here and the sector hook all work on this
// same object, which is built on first use.
RuntimeMods& mod_runtime_state() {
    static RuntimeMods s_state;
    return s_state;
}

}  // namespace VandrelV4

namespace {

// Hands the text already in s.error to the caller, who may pass null, and returns false so that a
// failing step can end in one return statement. Set s.error before calling.
bool fail(RuntimeMods& s, std::string* error) {
    if (error) *error = s.error;
    return false;
}

// The indexes hold positions in the active plan's writes and overlays, so they must go together
// with it; a position left behind would point into an empty list.
void drop_plan(RuntimeMods& s) {
    s.active = ModResolution{};
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
}

// The stock bytes each overlay replaces must be the ones its package was made
// against.
bool check_overlay_ranges(RuntimeMods& s, const ModResolution& plan) {
    for (const ModResolution::Overlay& o : plan.overlays) {
        // An overlay without an expected hash is accepted without reading the disc.
        if (o.expected_sha256.empty()) continue;
        std::string digest;
        // The hashed range is as long as the payload, since those are the bytes it will cover. A
        // failed read leaves its reason in s.error.
        if (!sha256_disc_range(s.disc_path, o.target, o.offset, o.payload.size(), digest, s.error)) return false;
        if (digest != o.expected_sha256) {
            s.error = o.package_id + "/" + o.feature_id + ": stock overlay range checksum failed";
            return false;
        }
    }
    return true;
}

}  // namespace

// Everything from an earlier start is cleared before anything can fail, and initialised is set
// last. After a failure no old plan is active and a commit does nothing.
bool mod_runtime_initialize(const fs::path& mods_dir, const std::string& game_id, uint32_t entry_address,
                            const std::string& exe_path, std::string* error) {
    RuntimeMods& s = mod_runtime_state();
    s.manager.set_root({});
    drop_plan(s);
    s.game_id.clear();
    s.error.clear();
    s.exe_sha256.clear();
    s.disc_sha256.clear();
    s.disc_path.clear();
    s.derived_disc_path.clear();
    s.entry_address = 0;
    s.initialised = s.entry_handled = s.entry_rejected = s.entry_again = false;
    s.disc_patches_armed = s.disc_rejected = false;

    s.manager.set_root(mods_dir);
    s.game_id = game_id;
    // Drops the top three address bits, which on MIPS select the segment: 0x80010000 and
    // 0xA0010000 both become 0x00010000.
    s.entry_address = entry_address & 0x1FFFFFFFu;
    if (!s.manager.scan(&s.error)) return fail(s, error);
    if (!s.manager.load_state(&s.error)) return fail(s, error);
    // Oddities in the saved state are printed and do not stop the start-up.
    if (!s.manager.state_notes.empty())
        std::fprintf(stderr, "vandrel: %s: given again (the later entry applies): %s\n",
                     value_shown(s.manager.root / "state.toml").c_str(),
                     diag_list_join(s.manager.state_notes, "; ").c_str());
    for (const std::string& unused : s.manager.state_unused)
        std::fprintf(stderr, "vandrel: %s: %s\n", value_shown(s.manager.root / "state.toml").c_str(), unused.c_str());
    if (!diag_list_empty(s.manager.state_unread_keys))
        std::fprintf(stderr, "vandrel: %s: keys this program does not read, kept as written: %s\n",
                     value_shown(s.manager.root / "state.toml").c_str(),
                     diag_list_text(s.manager.state_unread_keys, "; ").c_str());
    if (!diag_list_empty(s.manager.state_unknown))
        std::fprintf(stderr, "vandrel: %s: not in the installed package, so it takes no part (kept as written): %s\n",
                     value_shown(s.manager.root / "state.toml").c_str(),
                     diag_list_text(s.manager.state_unknown, "; ").c_str());
    // An executable that cannot be read only stops packages that name its hash.
    if (!sha256_file(fs::path(exe_path), s.exe_sha256, s.error)) {
        // Clears the error as well, so that a failure which is tolerated here is not reported
        // later.
        s.exe_sha256.clear();
        s.error.clear();
    }
    s.initialised = true;
    return true;
}

bool mod_runtime_commit(const fs::path& disc_path, std::string* error) {
    RuntimeMods& s = mod_runtime_state();
    // Without a successful initialisation there is nothing to commit, and that counts as success.
    if (!s.initialised) return true;
    // Hashing a whole disc is slow, so the digest is kept until the path changes. A disc that
    // cannot be read gets an empty digest and resolution still goes ahead.
    if (disc_path != s.disc_path) {
        std::string digest, ignored;
        if (!sha256_file(disc_path, digest, ignored)) digest.clear();
        s.disc_path = disc_path;
        s.disc_sha256 = std::move(digest);
    }
    // The new plan stays in a local until the checks, the derived disc and the save are done; a
    // failure on the way leaves the active plan as it was.
    ModResolution plan = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256);
    if (!plan.ok) {
        s.error.clear();
        for (const std::string& m : plan.messages) {
            if (!s.error.empty()) s.error += "\n";
            s.error += m;
        }
        return fail(s, error);
    }
    if (!check_overlay_ranges(s, plan)) return fail(s, error);
    fs::path derived;
    if (!materialize_derived_disc(s, plan, derived, s.error)) return fail(s, error);
    // Without a mods folder nothing is installed and nothing was chosen: a
    // start-up does not create one just to record that.
    std::error_code ec;
    // A selection too large to be read back is not recorded, and the file
    // keeps the one it held; this run uses the selection all the same.
    bool too_large = false;
    if (fs::is_directory(s.manager.root, ec) && !s.manager.save_state(&s.error, &too_large)) {
        if (!too_large) return fail(s, error);
        std::fprintf(stderr, "vandrel: mods: %s\n", s.error.c_str());
    }
    s.active = std::move(plan);
    // Must follow the assignment above, because the index is built from s.active.
    mod_runtime_rebuild_sector_index(s);
    s.derived_disc_path = std::move(derived);
    s.entry_handled = s.entry_rejected = s.entry_again = false;
    s.error.clear();
    return true;
}

// Leaves initialised and the disc hash in place, so a later commit can build a plan again. It
// succeeds even if the runtime was never started.
bool mod_runtime_clear_for_netplay(std::string* error) {
    RuntimeMods& s = mod_runtime_state();
    if (s.initialised) {
        drop_plan(s);
        s.derived_disc_path.clear();
        s.disc_rejected = s.entry_handled = s.entry_rejected = s.entry_again = s.disc_patches_armed = false;
        s.error.clear();
        std::fputs("vandrel: mods cleared for netplay (vanilla session)\n", stdout);
    }
    if (error) error->clear();
    return true;
}

// Empty when no derived disc is in use.
fs::path mod_runtime_effective_disc_path() { return mod_runtime_state().derived_disc_path; }

const std::string& mod_runtime_fingerprint() { return mod_runtime_state().active.plan_id; }

// Arming is separate from committing: until this call the sector hook returns before it touches
// the buffer.
void mod_runtime_enable_disc_patches() { mod_runtime_state().disc_patches_armed = true; }
