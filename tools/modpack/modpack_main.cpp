// vandrel_modpack: builds the demo's mod packages.
//   vandrel_modpack zip FOLDER OUT.zip
//   vandrel_modpack disc-file IMAGE ISO-PATH
// disc-file prints the facts a disc overlay of that file needs, one
// "key=value" line each: disc_sha256 (the image's data file), offset (the
// file's first byte in the 2,048-byte user-data stream), size and sha256.
#include <cstdio>
#include <string>
#include <vector>

#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "disc/psx_sha256.h"
#include "platform/value_text.h"
#include "tools/modpack/modpack_zip.h"

namespace {

// Two lowercase digits a byte, so 64 characters in all; the third char of `two` takes the
// terminating zero.
std::string hex(const uint8_t digest[32]) {
    std::string out;
    char two[3];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        out += two;
    }
    return out;
}

// Hashes in chunks of 1 MiB, so a whole disc image need not fit in memory. After a read error
// `out` is still filled, with the digest of what was read, so callers must go by the result.
bool file_sha256(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    std::vector<char> chunk(1 << 20);
    size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) psx_sha256_update(&ctx, chunk.data(), n);
    // fread gives 0 both at the end and on an error; only ferror tells them apart, and it must be
    // asked before the file is closed.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    out = hex(digest);
    return ok;
}

// The hash is taken over the resolved data file, while the reader opens the mount path. The facts
// are printed only after every step has succeeded, so a failure leaves standard output empty and
// returns 1.
int disc_file(const std::string& image, const std::string& iso_path) {
    const VandrelV4::DiscPathResolution where = VandrelV4::resolve_disc_path(image);
    std::string disc_sha;
    if (!file_sha256(where.data_file_path.string(), disc_sha)) {
        std::fprintf(stderr, "vandrel_modpack: cannot hash %s\n", value_shown(where.data_file_path).c_str());
        return 1;
    }
    PS1::ISOReader reader;
    PS1::ISOFileEntry entry;
    // The order matters: `entry` is looked at only once FindFile has filled it.
    if (!reader.Open(where.mount_path.string()) || !reader.FindFile(iso_path, entry) || entry.is_dir) {
        std::fprintf(stderr, "vandrel_modpack: no file %s on %s\n", value_quote(iso_path).c_str(),
                     value_shown(image).c_str());
        return 1;
    }
    std::vector<uint8_t> data(entry.size);
    // A short read is a failure, since the rest of the buffer would still be zeros and spoil the
    // hash.
    if (reader.ReadFile(iso_path, data.data(), data.size()) != data.size()) {
        std::fprintf(stderr, "vandrel_modpack: cannot read %s on %s\n", value_quote(iso_path).c_str(),
                     value_shown(image).c_str());
        return 1;
    }
    uint8_t digest[32];
    psx_sha256_compute(data.data(), data.size(), digest);
    // The sector number is widened before the multiplication, as a 32-bit product would wrap from
    // sector 2,097,152 on. Sector 24 gives offset 49152.
    std::printf("disc_sha256=%s\noffset=%llu\nsize=%u\nsha256=%s\n", disc_sha.c_str(),
                static_cast<unsigned long long>(entry.lba) * 2048ull, entry.size, hex(digest).c_str());
    return 0;
}

}  // namespace

// Status 0 is success, 1 a command that failed and 2 a bad command line. Both commands need
// exactly two operands.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "zip" && argc == 4) {
        std::string error;
        if (modpack_zip_folder(argv[2], argv[3], &error)) return 0;
        std::fprintf(stderr, "vandrel_modpack: %s\n", error.c_str());
        return 1;
    }
    if (command == "disc-file" && argc == 4) return disc_file(argv[2], argv[3]);
    std::fprintf(stderr, "usage: vandrel_modpack zip FOLDER OUT.zip | disc-file IMAGE ISO-PATH\n");
    return 2;
}
