// The plan's derived disc: the package's VCDIFF patch decoded against the
// stock image by the trusted xdelta3 program, checked against the declared
// size and digest, and kept in the mods cache under the plan id. The decoder
// cannot write more than the declared size, and a cached image is checked
// again (through its seal, or its digest) before it is used.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "mods/mod_derived_cache.h"
#include "mods/mod_hashing.h"
#include "mods/mod_runtime_state.h"
#include "platform/process_run.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"

namespace VandrelV4 {

namespace fs = std::filesystem;

namespace {

bool regular_file_of_size(const fs::path& p, uint64_t size) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec) || ec) return false;
    const uintmax_t have = fs::file_size(p, ec);
    return !ec && have == size;
}

// VANDREL_XDELTA3 when set; else a copy beside the program; else the one the
// system's package installs.
fs::path decoder_path(const fs::path& mods_root) {
    if (const char* env = psx_env_nonempty("VANDREL_XDELTA3")) return fs::path(env);
    const fs::path beside = mods_root.parent_path() / "xdelta3";
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return beside;
    return fs::path("/usr/bin/xdelta3");
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// The decoded image reaches the disk before it takes its final name.
void flush_file(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A cached image of the declared size whose seal holds, or whose digest is
// the declared one (sealed again then: it was copied or moved). A damaged one
// is said and removed, to be built again.
bool cached_image_usable(const fs::path& cached, const ModResolution::DerivedDisc& d) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(cached, ec))) return false;
    const char* damage = nullptr;
    if (!regular_file_of_size(cached, d.output_size)) {
        damage = "it is not a file of the declared size";
    } else if (derived_cache_sealed(cached, d.output_sha256)) {
        return true;
    } else {
        std::string digest, ignored;
        if (sha256_file(cached, digest, ignored) && digest == d.output_sha256) {
            derived_cache_seal(cached, d.output_sha256);
            return true;
        }
        damage = "its SHA-256 is not the declared one";
    }
    std::fprintf(stderr, "vandrel: cached derived disc %s of %s is damaged (%s); building it again\n",
                 value_shown(cached).c_str(), d.package_id.c_str(), damage);
    derived_cache_remove(cached);
    return false;
}

bool publish(const fs::path& tmp, const fs::path& cached, std::string& error) {
    std::error_code ec;
    fs::rename(tmp, cached, ec);
    if (!ec) return true;
    remove_quietly(cached);
    fs::rename(tmp, cached, ec);
    if (!ec) return true;
    remove_quietly(tmp);
    error = "cannot publish derived-disc cache: " + ec.message();
    return false;
}

}  // namespace

bool materialize_derived_disc(RuntimeMods& s, const ModResolution& plan, fs::path& out, std::string& error) {
    out.clear();
    if (plan.derived_discs.empty()) return true;
    const ModResolution::DerivedDisc& d = plan.derived_discs.front();

    std::string digest, ignored;
    if (!sha256_file(d.patch, digest, ignored) || digest != d.patch_sha256) {
        error = d.package_id + ": derived-disc patch checksum failed";
        return false;
    }
    const fs::path cache = s.manager.root / "cache";
    const fs::path cached = cache / (plan.plan_id + ".bin");
    if (cached_image_usable(cached, d)) {
        out = cached;
        return true;
    }
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec) {
        error = "cannot create derived-disc cache: " + ec.message();
        return false;
    }
    const fs::path decoder = decoder_path(s.manager.root);
    if (!fs::is_regular_file(decoder, ec)) {
        error = "this mod needs the trusted xdelta3 decoder, but it is missing: " + value_shown(decoder);
        return false;
    }
    const fs::path source = raw_image_path(s.disc_path, error);
    if (source.empty()) return false;
    const fs::path tmp = cache / (plan.plan_id + ".tmp." + std::to_string(::getpid()));
    remove_quietly(tmp);
    std::printf("vandrel: building derived disc for %s...\n", d.package_id.c_str());
    std::fflush(stdout);

    // A patch that decodes to more than it declares is stopped at the declared size.
    const PlatformProcessResult run = platform_run_process(
        {decoder.string(), "-f", "-n", "-d", "-s", source.string(), d.patch.string(), tmp.string()}, d.output_size);
    if (!run.started) {
        error = "cannot start trusted xdelta3 decoder (error " + std::to_string(run.error_number) + ")";
        remove_quietly(tmp);
        return false;
    }
    if (run.file_limit_hit) {
        remove_quietly(tmp);
        error = d.package_id + ": derived disc has the wrong output size (the decoder wrote past the declared " +
                std::to_string(d.output_size) + " bytes and was stopped)";
        return false;
    }
    if (run.exit_code != 0) {
        error = "trusted xdelta3 decoder failed with exit code " + std::to_string(unsigned(run.exit_code));
        remove_quietly(tmp);
        return false;
    }
    if (!regular_file_of_size(tmp, d.output_size)) {
        remove_quietly(tmp);
        error = d.package_id + ": derived disc has the wrong output size";
        return false;
    }
    if (!sha256_file(tmp, digest, ignored) || digest != d.output_sha256) {
        remove_quietly(tmp);
        error = d.package_id + ": derived disc checksum failed";
        return false;
    }
    flush_file(tmp);
    if (!publish(tmp, cached, error)) return false;
    derived_cache_seal(cached, d.output_sha256);
    std::printf("vandrel: cached derived disc %s\n", value_shown(cached).c_str());
    out = cached;
    return true;
}

}  // namespace VandrelV4
