// Disc and file fingerprints for targets, overlay checks and derived discs.
#include "mods/mod_hashing.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "disc/cue_sheet.h"
#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "disc/psx_sha256.h"
#include "platform/user_file.h"
#include "platform/value_text.h"

namespace VandrelV4 {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t k_raw_sector = 2352;
constexpr uint64_t k_user_sector = 2048;
constexpr uint64_t k_user_offset_in_raw = 24;
constexpr size_t k_file_chunk = 1u << 20;

// `lower` must be lower case and include the dot, so "GAME.CHD" matches ".chd". The lambda takes
// unsigned char because tolower is undefined for negative char values.
bool has_extension(const fs::path& p, const char* lower) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == lower;
}

// Finishes the hash, so the context takes no more data after this. Each byte gives its high digit
// first: 0x3f becomes "3f".
std::string digest_text(psx_sha256_ctx& ctx) {
    uint8_t out[32];
    psx_sha256_final(&ctx, out);
    static const char k_hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (uint8_t b : out) {
        text.push_back(k_hex[b >> 4]);
        text.push_back(k_hex[b & 15]);
    }
    return text;
}

bool hash_chd(const fs::path& mount, psx_sha256_ctx& ctx, std::string& error) {
    auto reader = std::make_unique<PS1::ISOReader>();
    if (!reader->Open(mount.string())) {
        error = "cannot decode image fingerprint: " + value_shown(mount);
        return false;
    }
    uint8_t sector[k_raw_sector];
    // Raw sectors are hashed in disc order, so the digest depends on the decoded contents and not
    // on how the CHD compresses them.
    for (uint32_t lba = 0; lba < reader->GetSectorCount(); ++lba) {
        if (!reader->ReadRawSector(lba, sector)) {
            error = "cannot finish decoding image fingerprint: " + value_shown(mount);
            return false;
        }
        psx_sha256_update(&ctx, sector, k_raw_sector);
    }
    return true;
}

bool hash_whole_file(const fs::path& data, psx_sha256_ctx& ctx, std::string& error) {
    // The largest file fingerprinted is a disc image.
    std::string why;
    PlatformFile in;
    if (platform_file_open(in, data.c_str(), k_disc_track_max_bytes, &why) != PlatformOpenResult::Opened) {
        error = "cannot fingerprint image: " + value_shown(data) + " (" + why + ")";
        return false;
    }
    std::vector<char> buf(k_file_chunk);
    for (uint64_t at = 0; at < in.size;) {
        // The last chunk is cut to what remains: a file of 2.5 MiB is read as 1, 1 and 0.5 MiB.
        // The size is the one held in `in` since the open.
        const size_t want = size_t(std::min<uint64_t>(buf.size(), in.size - at));
        if (!platform_file_read_at(in, at, buf.data(), want)) {
            error = "cannot finish fingerprinting image: " + value_shown(data);
            return false;
        }
        psx_sha256_update(&ctx, buf.data(), want);
        at += want;
    }
    return true;
}

// Walks the range sector by sector, hashing just the part of each that lies inside it. A range
// past the end is noticed when the walk gets there, after earlier sectors have gone into `ctx`, so
// the context is useless on failure.
bool hash_chd_range(const fs::path& path, ModPatchTarget target, uint64_t offset, uint64_t length,
                    psx_sha256_ctx& ctx, std::string& error) {
    auto reader = std::make_unique<PS1::ISOReader>();
    if (!reader->Open(path.string())) {
        error = "cannot open stock CHD range: " + value_shown(path);
        return false;
    }
    const bool raw = target == ModPatchTarget::disc_raw;
    // The sector size sets the unit of `offset`: disc_user offset 5000 is sector 2, byte 904,
    // while disc_raw offset 5000 is sector 2, byte 296.
    const uint64_t size = raw ? k_raw_sector : k_user_sector;
    uint8_t sector[k_raw_sector];
    while (length > 0) {
        const uint64_t lba = offset / size;
        const uint64_t pos = offset % size;
        // Tested on the 64-bit number, before the casts below narrow it to 32 bits.
        if (lba >= reader->GetSectorCount()) {
            error = "overlay expected range exceeds stock CHD";
            return false;
        }
        const bool read = raw ? reader->ReadRawSector(uint32_t(lba), sector) : reader->ReadSector(uint32_t(lba), sector);
        if (!read) {
            error = "cannot decode stock CHD overlay range";
            return false;
        }
        // Stops at the sector's end; from disc_user byte 904 that is 1,144 bytes at the most, and
        // later sectors start at byte 0.
        const uint64_t chunk = std::min(length, size - pos);
        psx_sha256_update(&ctx, sector + pos, chunk);
        offset += chunk;
        length -= chunk;
    }
    return true;
}

// Reads the range straight from the data file, so a cue sheet is first resolved to the file it
// names. Unless user data must be picked out of raw sectors, stream offsets are file offsets and
// the 2,048-byte step is just the buffer size.
bool hash_file_range(const fs::path& path, ModPatchTarget target, uint64_t offset, uint64_t length,
                     psx_sha256_ctx& ctx, std::string& error) {
    const fs::path data = raw_image_path(path, error);
    if (data.empty()) return false;
    std::string why;
    PlatformFile in;
    if (platform_file_open(in, data.c_str(), k_disc_track_max_bytes, &why) != PlatformOpenResult::Opened) {
        error = "cannot open stock image range: " + value_shown(data) + " (" + why + ")";
        return false;
    }
    const uint64_t file_size = in.size;
    // A raw image addressed in user-data offsets: each 2,048-byte run sits 24
    // bytes into its 2,352-byte sector.
    const bool user_in_raw =
        target == ModPatchTarget::disc_user && file_size != 0 && file_size % k_raw_sector == 0;
    char buf[k_user_sector];
    while (length > 0) {
        uint64_t pos = offset;
        uint64_t chunk = std::min<uint64_t>(length, k_user_sector);
        if (user_in_raw) {
            const uint64_t within = offset % k_user_sector;
            // User offset 5000 is sector 2, byte 904, so it is read at 2 * 2352 + 24 + 904 = 5632.
            // The chunk then ends with the sector's user data, because the next file bytes do not
            // belong to this stream.
            pos = (offset / k_user_sector) * k_raw_sector + k_user_offset_in_raw + within;
            chunk = std::min(chunk, k_user_sector - within);
        }
        // Compares the chunk with the room left instead of adding it to `pos`, and the first test
        // keeps that subtraction from wrapping.
        if (pos > file_size || chunk > file_size - pos) {
            error = "overlay expected range exceeds stock image";
            return false;
        }
        if (!platform_file_read_at(in, pos, buf, size_t(chunk))) {
            error = "cannot read stock image overlay range";
            return false;
        }
        psx_sha256_update(&ctx, buf, chunk);
        offset += chunk;
        length -= chunk;
    }
    return true;
}

}  // namespace

bool sha256_file(const fs::path& path, std::string& digest, std::string& error) {
    // Cleared first, so a failure leaves an empty digest and not one from an earlier call.
    digest.clear();
    if (path.empty()) return true;
    const DiscPathResolution where = resolve_disc_path(path);
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    // The extension is taken from the resolved mount path, so the choice follows what `path` leads
    // to and not its own name.
    const bool ok = has_extension(where.mount_path, ".chd") ? hash_chd(where.mount_path, ctx, error)
                                                             : hash_whole_file(where.data_file_path, ctx, error);
    if (!ok) return false;
    digest = digest_text(ctx);
    return true;
}

// `digest` is written on success only; after a failure it still holds the caller's old text. A
// length of 0 gives the digest of no data, though the image must still open.
bool sha256_disc_range(const fs::path& path, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string& digest, std::string& error) {
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    const bool ok = has_extension(path, ".chd") ? hash_chd_range(path, target, offset, length, ctx, error)
                                                : hash_file_range(path, target, offset, length, ctx, error);
    if (!ok) return false;
    digest = digest_text(ctx);
    return true;
}

fs::path raw_image_path(const fs::path& path, std::string& error) {
    // Other paths come back unchecked: whether the file exists shows when the caller opens it.
    if (!has_extension(path, ".cue")) return path;
    const CueSheet sheet = parse_cue_sheet(path);
    if (!sheet.ok) {
        error = "cannot open disc CUE: " + value_shown(path) + " (" + sheet.unread + ")";
        return {};
    }
    // Entries without a name are skipped, and the first named one is taken.
    for (const CueFileRef& f : sheet.files)
        if (!f.name.empty()) return f.resolved_path.lexically_normal();
    error = "disc CUE has no source file: " + value_shown(path);
    return {};
}

}  // namespace VandrelV4
