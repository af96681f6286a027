/*
 * Identifies a disc image by resolving its path, fingerprinting its table of contents and then
 * inspecting its data, with one branch for CHD images and one for raw files. Both branches fill
 * the same DiscIdentity in the same order: volume descriptor, text scan for the boot serial and
 * expected ID, region, then the optional CRC-32. A step that fails writes its sentence to the
 * shared error field, replacing an earlier one, and the fields already filled stay. Netplay
 * demands are applied last, to the finished record.
 */
#include "disc/disc_identity.h"

#include "disc/cd_frame.h"
#include "disc/crc32.h"
#include "disc/chd_file.h"
#include "disc/cue_sheet.h"
#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "disc/netplay_disc.h"
#include "disc/path_utf8.h"
#include "disc/psx_sha256.h"
#include "platform/text_file.h"
#include "platform/user_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace VandrelV4 {
namespace {

constexpr uint32_t k_user_bytes = 2048;
constexpr uint32_t k_raw_bytes = 2352;
constexpr uint32_t k_pvd_lba = 16;
// 8192 sectors of 2048 bytes make 16 MiB, the same amount as the raw scan limit below, though that
// one counts stored bytes, frame headers included.
constexpr uint32_t k_chd_scan_sectors = 8192;
constexpr uint64_t k_raw_scan_bytes = 16u << 20;
constexpr size_t k_crc_chunk = 1u << 20;
constexpr size_t k_token_max = 33;

// Byte 0 is the descriptor type (1 for primary) and byte 6 the version. Testing both along with
// the "CD001" mark keeps other volume descriptors from passing.
bool is_primary_descriptor(const uint8_t* d) {
    return d[0] == 0x01 && std::memcmp(d + 1, "CD001", 5) == 0 && d[6] == 0x01;
}

// 32 bytes at offset 40; trailing spaces and tabs go, anything else stays.
std::string volume_id_of(const uint8_t* d) {
    // The explicit length keeps zero bytes inside the field, so the name is not cut at the first
    // one.
    std::string id(reinterpret_cast<const char*>(d + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    return id;
}

// Plain range tests on unsigned bytes: the locale plays no part, and bytes above 0x7F count as
// neither letter nor digit.
bool ascii_alpha(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(uint8_t c) { return c >= '0' && c <= '9'; }
uint8_t ascii_lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; }
uint8_t ascii_upper_byte(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

// Slashes are not in this set, so a token runs on through folder names. The ';' cuts off an
// ISO9660 version suffix such as ";1".
bool ends_token(uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';'; }

// The serial named by the path after one "cdrom:" at `at`, or "" when the path
// does not end in four letters and five digits.
std::string serial_after(const uint8_t* data, size_t size, size_t at) {
    // Skips the six characters of the tag. When the tag is the last thing in the buffer, i equals
    // size, no loop below runs and the result is "".
    size_t i = at + 6;
    while (i < size && (data[i] == '\\' || data[i] == '/')) ++i;
    // Caps the token, so that a tag followed by bytes with no terminator cannot run on through the
    // data.
    const size_t end = std::min(size, i + k_token_max);
    size_t token_end = i;
    while (token_end < end && !ends_token(data[token_end])) ++token_end;
    // Moves to just after the last slash, leaving only the file name: "\DIR\abcd_123.45" gives
    // "abcd_123.45".
    size_t name = i;
    for (size_t k = i; k < token_end; ++k)
        if (data[k] == '\\' || data[k] == '/') name = k + 1;
    // Dropping punctuation and raising case brings the spellings together: "abcd_123.45" becomes
    // "ABCD12345", returned as "ABCD-12345". Only the first nine kept characters are tested and
    // used.
    std::string kept;
    for (size_t k = name; k < token_end; ++k)
        if (ascii_alpha(data[k]) || ascii_digit(data[k])) kept.push_back(char(ascii_upper_byte(data[k])));
    if (kept.size() < 9) return "";
    for (int k = 0; k < 4; ++k)
        if (!ascii_alpha(uint8_t(kept[k]))) return "";
    for (int k = 4; k < 9; ++k)
        if (!ascii_digit(uint8_t(kept[k]))) return "";
    return kept.substr(0, 4) + "-" + kept.substr(4, 5);
}

// First "cdrom:" (any case) in the bytes whose path yields a valid serial.
std::string scan_boot_serial(const std::vector<uint8_t>& bytes) {
    static const char k_tag[] = "cdrom:";
    const size_t size = bytes.size();
    if (size < 6) return "";
    const uint8_t* data = bytes.data();
    // A tag whose path is no serial does not end the search. "cdrom:\SYSTEM.CNF" reduces to
    // "SYSTEMCNF", fails at its fifth character, which is no digit, and the scan moves on by one
    // byte.
    for (size_t at = 0; at + 6 <= size; ++at) {
        if (ascii_lower(data[at]) != 'c') continue;
        bool match = true;
        for (size_t k = 1; k < 6 && match; ++k) match = ascii_lower(data[at + k]) == uint8_t(k_tag[k]);
        if (!match) continue;
        std::string serial = serial_after(data, size, at);
        if (!serial.empty()) return serial;
    }
    return "";
}

// Only the first four characters decide, in either case, so an expected game ID works here as well
// as a scanned serial. An unlisted prefix gives an empty region.
std::string region_from_serial(const std::string& serial) {
    if (serial.size() < 4) return "";
    const std::string p = ascii_upper(serial.substr(0, 4));
    for (const char* s : {"SCUS", "SLUS", "LSP9"})
        if (p == s) return "NTSC-U";
    for (const char* s : {"SCES", "SLES", "SCED", "SLED"})
        if (p == s) return "PAL";
    for (const char* s : {"SCPS", "SLPS", "SLPM", "SCPM", "ESPM"})
        if (p == s) return "NTSC-J";
    return "";
}

// The expected ID as given (letters upper-cased), or its file-name form
// ABCD_123.45 when it has the shape ABCD-12345, or equal to the boot serial.
bool expected_id_present(const std::vector<uint8_t>& bytes, const std::string& expected, const std::string& serial) {
    const std::string e = ascii_upper(expected);
    if (e.empty()) return false;
    std::string f = e;
    if (e.size() == 10 && e[4] == '-') f = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    // The view covers the whole buffer, zero bytes included. Both searches are case-sensitive, so
    // an ID stored in lower case is found only through the normalised serial compared at the end.
    const std::string_view hay(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (hay.find(e) != std::string_view::npos) return true;
    if (hay.find(f) != std::string_view::npos) return true;
    return !serial.empty() && serial == e;
}

void append_line(std::string& text, const std::string& line) {
    text += line;
    text += '\n';
}

std::string hex_lower(const uint8_t* bytes, size_t n) {
    static const char k_digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(k_digits[bytes[i] >> 4]);
        s.push_back(k_digits[bytes[i] & 15]);
    }
    return s;
}

// Uses a reader of its own, and its failure does not stop identification: toc_ok stays false and
// the data is still inspected.
void read_toc(DiscIdentity& id, const fs::path& mount_path) {
    PS1::ISOReader reader;
    if (!reader.Open(path_to_utf8(mount_path))) {
        id.error = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
        if (!reader.GetOpenError().empty()) id.error += "\n" + reader.GetOpenError();
        return;
    }
    id.toc_ok = true;
    // Held to at least 1, so the text below has a track line even if the reader counts none.
    id.track_count = int32_t(std::max<size_t>(1, std::min<size_t>(reader.TrackCount(), INT32_MAX)));
    id.leadout_lba = reader.GetSectorCount();
    std::string text;
    // This text is the input of the hash, so a change in wording, order or line ends changes every
    // fingerprint and breaks comparison with ones made before. An audio track 2 starting at 1000
    // with a pregap of 150 adds "t=2,a=1,start=1000,pregap=150" and a newline.
    append_line(text, "vandrel-toc-v1");
    append_line(text, "tracks=" + std::to_string(id.track_count));
    append_line(text, "leadout=" + std::to_string(id.leadout_lba));
    for (int32_t i = 1; i <= id.track_count; ++i)
        append_line(text, "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
                              ",start=" + std::to_string(reader.TrackStartLBA(i)) +
                              ",pregap=" + std::to_string(reader.TrackPregapLBA(i)));
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    id.toc_fingerprint = hex_lower(digest, sizeof digest);
}

// Takes the running register, which callers start at all ones, and inverts it to get the final
// CRC. Call it only after the last byte: a pass that stops early must leave crc_computed false.
// crc_matches stays false when no check was asked for.
void finish_crc(DiscIdentity& id, uint32_t reg, uint32_t expected_crc32, bool check_crc) {
    id.image_crc32 = ~reg;
    id.crc_computed = true;
    if (check_crc) id.crc_matches = id.image_crc32 == expected_crc32;
}

// Must follow the scan, as the disc's own serial takes precedence. With no serial, the region
// comes from the expected ID and so tells what was asked for, not what was read.
void set_region(DiscIdentity& id, const std::string& expected_game_id) {
    id.region = region_from_serial(id.boot_serial.empty() ? expected_game_id : id.boot_serial);
}

void scan_buffer(DiscIdentity& id, const std::vector<uint8_t>& bytes, const std::string& expected_game_id) {
    // The serial has to be set first, because the expected-ID test below falls back on it.
    id.boot_serial = scan_boot_serial(bytes);
    if (id.expected_id_given) id.expected_id_found = expected_id_present(bytes, expected_game_id, id.boot_serial);
}

// CHD images: user data and raw frames through the reader.
void identify_chd(DiscIdentity& id, const fs::path& mount_path, const std::string& expected_game_id,
                  uint32_t expected_crc32, bool check_crc, bool compute_crc) {
    PS1::ISOReader reader;
    if (!reader.Open(path_to_utf8(mount_path))) {
        id.error = "Could not open or decode the CHD disc image.";
        // What the file is, when it cannot be opened at all; else what its
        // contents lack.
        PlatformFile file;
        std::string why;
        const PlatformOpenResult opened = platform_file_open(file, mount_path.c_str(), k_chd_max_bytes, &why);
        if (opened == PlatformOpenResult::Refused || (opened == PlatformOpenResult::Opened && file.size == 0)) {
            id.error += '\n';
            id.error += platform_refusal_text(path_to_utf8(mount_path), file.is_open() ? "empty" : why);
            id.error += '.';
        } else if (opened == PlatformOpenResult::Opened && !reader.GetOpenError().empty()) {
            id.error += "\nThe file exists (" + std::to_string(file.size) +
                        " bytes) but cannot be read: " + reader.GetOpenError() + ".";
        }
        return;
    }
    id.opened = true;
    std::vector<uint8_t> sector(k_user_bytes);
    // Without a descriptor the function ends here, so neither the text scan nor a requested CRC
    // pass takes place.
    if (!reader.ReadSector(k_pvd_lba, sector.data()) || !is_primary_descriptor(sector.data())) {
        id.error = "No ISO9660 CD001 header was found in the CHD data track.";
        set_region(id, expected_game_id);
        return;
    }
    id.iso9660_found = true;
    id.volume_id = volume_id_of(sector.data());

    const uint32_t count = reader.GetSectorCount();
    const uint32_t n = std::min(count, k_chd_scan_sectors);
    // Sectors are packed without gaps, sector lba at lba * 2048, so text that crosses a sector
    // boundary is still matched.
    std::vector<uint8_t> bytes(size_t(n) * k_user_bytes, 0);
    bool scanned = true;
    // One unreadable sector discards the whole scan, leaving the serial empty, but the region and
    // CRC steps still run.
    for (uint32_t lba = 0; lba < n && scanned; ++lba)
        scanned = reader.ReadSector(lba, bytes.data() + size_t(lba) * k_user_bytes);
    if (scanned)
        scan_buffer(id, bytes, expected_game_id);
    else
        id.error = "The CHD header is present, but its data track could not be scanned.";
    set_region(id, expected_game_id);

    if (!compute_crc) return;
    // The CRC covers full 2352-byte frames of every sector up to count, not just the scanned ones.
    std::vector<uint8_t> frame(k_raw_bytes);
    uint32_t reg = 0xFFFFFFFFu;
    for (uint32_t lba = 0; lba < count; ++lba) {
        if (!reader.ReadRawSector(lba, frame.data())) {
            id.error = "The CHD opened, but a raw sector could not be decoded.";
            return;
        }
        reg = crc32_update(reg, frame.data(), frame.size());
    }
    finish_crc(id, reg, expected_crc32, check_crc); // no sectors: CRC 0
}

bool read_at(const PlatformFile& in, uint64_t offset, uint8_t* out, size_t n) {
    return platform_file_read_at(in, offset, out, n);
}

// Raw, 2,048- or 2,352-byte sector images (and cue sheets, through the file
// holding their data track): the file's bytes as stored.
void identify_raw(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected_game_id,
                  uint32_t expected_crc32, bool check_crc, bool compute_crc) {
    PlatformFile in;
    // A cue sheet that resolves to no track file is not read as an image itself.
    const bool unusable_cue = path_has_extension_ci(res.requested_path, ".cue") && !res.mounted_via_cue &&
                              !res.fell_back_to_image;
    std::string why;
    if (!unusable_cue && !res.data_file_path.empty())
        platform_file_open(in, res.data_file_path.c_str(), k_disc_track_max_bytes, &why);
    // An empty file opens but holds nothing to identify, so it is reported like one that did not
    // open.
    if (!in.is_open() || in.size == 0) {
        // The resolution's sentence explains a cue sheet; the file itself
        // says why it cannot be read.
        const bool about_cue = path_has_extension_ci(res.requested_path, ".cue") && !res.message.empty();
        id.error = about_cue ? res.message : "Could not open the disc image or its CUE-referenced BIN file.";
        // A missing file gets no second line, and neither does an unusable cue sheet, for which no
        // open was tried.
        if (!unusable_cue && !res.data_file_path.empty() && why != "missing") {
            if (in.is_open()) why = "empty";
            id.error += '\n';
            id.error += platform_refusal_text(path_to_utf8(res.data_file_path), why);
            id.error += '.';
        }
        return;
    }
    id.opened = true;
    const uint64_t size = in.size;

    std::vector<uint8_t> pvd(k_user_bytes);
    bool found = false;
    // Sector 16 of an image of raw frames: its header tells Mode 1 data (byte 16) from Mode 2 (byte 24).
    uint8_t head[16] = {};
    // Frame 16 starts at 16 * 2352 = 37632, so the descriptor is looked for at 37648 in Mode 1 and
    // 37656 in Mode 2. If the header cannot be read, 24 is assumed.
    const uint64_t frame16 = uint64_t(k_pvd_lba) * k_raw_bytes;
    const uint64_t at = frame16 + (read_at(in, frame16, head, sizeof head) ? cd_frame_user_offset(head) : 24);
    if (size >= at + k_user_bytes)
        found = read_at(in, at, pvd.data(), pvd.size()) && is_primary_descriptor(pvd.data());
    // Second try, for images of bare 2048-byte sectors: the descriptor is at 32768, and the file
    // needs at least 34816 bytes to hold all of it.
    if (!found && size >= 17 * k_user_bytes)
        found = read_at(in, 16 * k_user_bytes, pvd.data(), pvd.size()) && is_primary_descriptor(pvd.data());
    if (!found) {
        id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        set_region(id, expected_game_id);
        return;
    }
    id.iso9660_found = true;
    id.volume_id = volume_id_of(pvd.data());

    // These are stored bytes, so in a 2352-byte image frame headers and check bytes lie between
    // sectors, and text crossing a boundary is not matched.
    std::vector<uint8_t> bytes(size_t(std::min(size, k_raw_scan_bytes)), 0);
    if (read_at(in, 0, bytes.data(), bytes.size()))
        scan_buffer(id, bytes, expected_game_id);
    else
        id.error = "The ISO header is present, but the image could not be scanned.";
    set_region(id, expected_game_id);

    if (!compute_crc) return;
    // Reuses the scan buffer as a 1 MiB window. A file of 2.5 MiB is read as 1, 1 and 0.5 MiB. For
    // a cue sheet this covers only the file holding the data track.
    bytes.assign(k_crc_chunk, 0);
    uint32_t reg = 0xFFFFFFFFu;
    for (uint64_t at = 0; at < size;) {
        const size_t want = size_t(std::min<uint64_t>(bytes.size(), size - at));
        if (!read_at(in, at, bytes.data(), want)) {
            // Returning here leaves crc_computed false, so a partial CRC is not reported.
            id.error = "The image could not be read to its end for its CRC-32.";
            return;
        }
        reg = crc32_update(reg, bytes.data(), want);
        at += want;
    }
    finish_crc(id, reg, expected_crc32, check_crc);
}

} // namespace

DiscIdentity identify_disc(const fs::path& path, const std::string& expected_game_id, uint32_t expected_crc32,
                           bool check_crc, bool compute_crc, const NetplayDiscExpect* expect) {
    DiscIdentity id;
    id.expected_id_given = !expected_game_id.empty();
    id.crc_check_requested = check_crc;

    const DiscPathResolution res = resolve_disc_path(path);
    id.mounted_via_cue = res.mounted_via_cue;
    id.fell_back_to_image = res.fell_back_to_image;
    id.replaced_bare_image = res.replaced_bare_image;

    // The TOC comes from the mount path, which may be a cue sheet, while the raw branch reads the
    // data track's file. Running this first lets a later failure replace its error.
    read_toc(id, res.mount_path);

    // The resolved mount path decides, not the requested one, and upper-casing its extension lets
    // ".chd" match too.
    if (ascii_upper(path_to_utf8(res.mount_path.extension())) == ".CHD")
        identify_chd(id, res.mount_path, expected_game_id, expected_crc32, check_crc, compute_crc);
    else
        identify_raw(id, res, expected_game_id, expected_crc32, check_crc, compute_crc);

    // Held to the netplay demands whatever the image kind: a CHD is no
    // exception to a demand for a full cue sheet or a fingerprint.
    if (expect) apply_netplay_disc_expect(id, *expect);
    return id;
}

} // namespace VandrelV4
