// What a disc image is: whether it opens, its ISO9660 volume, the boot serial
// and region, whether it is the disc the game expects, and a fingerprint of its
// table of contents for online play. Identification never throws for a bad
// image: each problem becomes one sentence in `error`.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace VandrelV4 {

struct NetplayDiscExpect;

struct DiscIdentity {
    bool opened = false;        // the image's data could be opened
    bool iso9660_found = false; // a primary volume descriptor was found
    std::string volume_id;      // trailing blanks removed
    std::string boot_serial;    // "ABCD-12345"; empty when none was found
    std::string region;         // "NTSC-U", "PAL", "NTSC-J" or empty
    bool expected_id_given = false;
    bool expected_id_found = false;
    bool crc_computed = false; // the CRC-32 pass ran to its end
    uint32_t image_crc32 = 0;
    bool crc_check_requested = false;
    bool crc_matches = false;
    bool mounted_via_cue = false; // from the path resolution
    bool fell_back_to_image = false;
    bool replaced_bare_image = false;
    bool toc_ok = false; // the reader opened the mount path
    int32_t track_count = 0;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint; // SHA-256 of the TOC text, lower-case hex
    bool netplay_ok = true;
    std::string netplay_message;
    std::string error; // the last identification step that failed
};

// Reads only files. `expect` may be null; `compute_crc` runs a CRC-32 pass over
// the whole image, which can take a while.
DiscIdentity identify_disc(const std::filesystem::path& path, const std::string& expected_game_id,
                           uint32_t expected_crc32, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect);

} // namespace VandrelV4
