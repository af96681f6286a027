// Turns the disc path a user gave into the image to mount: a bare track file
// is replaced by the cue sheet that owns it, an unusable cue sheet by a raw
// image that can be mounted, and anything else is explained in one sentence.
#pragma once
#include <filesystem>
#include <string>

namespace VandrelV4 {

struct DiscPathResolution {
    std::filesystem::path requested_path; // the caller's path, absolute
    std::filesystem::path mount_path;     // what the image reader opens
    std::filesystem::path data_file_path; // the file holding the data track
    bool mounted_via_cue = false;
    bool replaced_bare_image = false;
    bool fell_back_to_image = false;
    bool no_usable_track = false; // a cue sheet was mounted whose tracks all were left out
    std::string message; // UTF-8; empty when there is nothing to say
    std::string cue_mistakes; // the lines of the cue sheet that were not read; empty when none
};

// Reads only the file system; file-system errors count as absence.
DiscPathResolution resolve_disc_path(const std::filesystem::path& p);

} // namespace VandrelV4
