#include "disc/disc_path.h"

#include "disc/cue_sheet.h"
#include "disc/path_utf8.h"
#include "platform/text_file.h"
#include "platform/user_file.h"
#include "platform/value_text.h"

namespace fs = std::filesystem;

namespace VandrelV4 {

namespace {

constexpr const char* kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

fs::path absolute_or_self(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

bool same_file_path(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool same = fs::equivalent(a, b, ec);
        if (!ec && same) return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

bool is_image_extension(const fs::path& p) {
    for (const char* ext : kImageExtensions)
        if (path_has_extension_ci(p, ext)) return true;
    return false;
}

bool cue_owns(const fs::path& cue, const fs::path& image) {
    const CueSheet sheet = parse_cue_sheet(cue);
    if (!sheet.usable()) return false;
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.resolved_path, image)) return true;
    return false;
}

// A usable cue sheet that names the image: the same-stem cue first, then the
// folder's cue sheets in listing order.
fs::path find_owning_cue(const fs::path& image) {
    fs::path stem_cue = image;
    stem_cue.replace_extension(".cue");
    std::error_code ec;
    if (fs::exists(stem_cue, ec) && cue_owns(stem_cue, image)) return stem_cue;

    const fs::path folder = image.parent_path();
    if (!fs::is_directory(folder, ec)) return {};
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& entry = it->path();
        if (!path_has_extension_ci(entry, ".cue") || same_file_path(entry, stem_cue)) continue;
        if (cue_owns(entry, image)) return entry;
    }
    return {};
}

// A raw image with the same stem as p: only a regular file, as a FIFO would
// hold the mount and a device read for ever.
fs::path find_sibling_image(const fs::path& p) {
    std::error_code ec;
    for (const char* ext : kImageExtensions) {
        fs::path candidate = p;
        candidate.replace_extension(ext);
        const fs::file_status st = fs::status(candidate, ec);
        if (!ec && fs::is_regular_file(st)) return candidate;
    }
    const fs::path folder = p.parent_path();
    if (!fs::is_directory(folder, ec)) return {};
    const fs::path stem = p.stem();
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& entry = it->path();
        if (entry.stem() != stem || !is_image_extension(entry)) continue;
        std::error_code kind_ec;
        if (!it->is_regular_file(kind_ec) || kind_ec) continue;  // links followed
        return entry;
    }
    return {};
}

std::string quoted(const std::string& text) { return value_quote(text); }

std::string quoted_name(const fs::path& p) { return quoted(path_to_utf8(p.filename())); }

std::string unusable_cue_message(const CueSheet& sheet, const fs::path& cue) {
    const std::string head = "The cue sheet " + quoted_name(cue);
    if (!sheet.ok) return head + " could not be read.";
    if (sheet.has_non_binary_file())
        return head +
               " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and "
               "cannot be mounted.";
    if (sheet.files.empty()) return head + " names no FILE.";
    std::string list, folders, others, unreadable;
    for (const CueFileRef& f : sheet.files) {
        if (f.exists) continue;
        std::string& into = f.folder ? folders : f.not_regular ? others : !f.unreadable.empty() ? unreadable : list;
        if (!into.empty()) into += ", ";
        into += quoted(f.name);
        if (&into == &others) into += " (" + platform_path_kind_text(f.resolved_path.c_str()) + ")";
        if (&into == &unreadable) into += " (" + f.unreadable + ")";
    }
    std::string text;
    if (!list.empty()) text = head + " references files that are not next to it: " + list + ".";
    if (!folders.empty())
        text += (text.empty() ? head : std::string("\nIt")) + " names folders, not track files: " + folders + ".";
    if (!others.empty())
        text += (text.empty() ? head : std::string("\nIt")) + " names things that are not regular files: " + others + ".";
    if (!unreadable.empty())
        text += (text.empty() ? head : std::string("\nIt")) + " names track files that cannot be read: " + unreadable +
                ".";
    return text;
}

// Why a cue sheet that was not read, or read empty, gives nothing to mount:
// the file and the reason, as a line of its own; empty otherwise.
std::string unread_cue_line(const CueSheet& sheet, const fs::path& cue) {
    if (!sheet.ok) return platform_refusal_text(path_to_utf8(absolute_or_self(cue)), sheet.unread) + ".";
    if (sheet.empty) return value_shown(path_to_utf8(absolute_or_self(cue))) + " is empty.";
    return {};
}

fs::path data_file_of(const CueSheet& sheet, const fs::path& otherwise) {
    const uint64_t i = sheet.data_file_index();
    return i < sheet.files.size() ? sheet.files[i].resolved_path : otherwise;
}

fs::path fallback_image(const CueSheet& sheet, const fs::path& cue) {
    const uint64_t i = sheet.data_file_index();
    if (i < sheet.files.size() && sheet.files[i].binary && sheet.files[i].exists) return sheet.files[i].resolved_path;
    for (const CueFileRef& f : sheet.files)
        if (f.binary && f.exists) return f.resolved_path;
    return find_sibling_image(cue);
}

void note_cue_mistakes(DiscPathResolution& r, const fs::path& cue, const CueSheet& sheet) {
    if (diag_list_empty(sheet.mistakes)) return;
    r.cue_mistakes = "the cue sheet " + quoted(path_to_utf8(cue)) + ": " + diag_list_text(sheet.mistakes, "; ");
}

// A usable sheet none of whose tracks could be read: the drive then takes its
// track files as one data track, which the line says.
std::string no_track_line(DiscPathResolution& r, const CueSheet& sheet, const fs::path& cue) {
    if (!sheet.tracks.empty()) return {};
    r.no_usable_track = true;
    return "The cue sheet " + quoted_name(cue) + " has no usable track, so its track file " +
           quoted_name(sheet.files.front().resolved_path) +
           (sheet.files.size() > 1 ? " and the files after it are" : " is") + " mounted as one data track.";
}

void resolve_cue(DiscPathResolution& r) {
    const CueSheet sheet = parse_cue_sheet(r.requested_path);
    note_cue_mistakes(r, r.requested_path, sheet);
    if (sheet.usable()) {
        r.mounted_via_cue = true;
        r.data_file_path = data_file_of(sheet, r.requested_path);
        r.message = no_track_line(r, sheet, r.requested_path);
        return;
    }
    const fs::path fallback = fallback_image(sheet, r.requested_path);
    const std::string unread = unread_cue_line(sheet, r.requested_path);
    if (fallback.empty()) {
        r.message = unusable_cue_message(sheet, r.requested_path);
        if (!unread.empty()) r.message += "\n" + unread;
        return;
    }
    r.mount_path = absolute_or_self(fallback);
    r.data_file_path = r.mount_path;
    r.fell_back_to_image = true;
    r.message = "The cue sheet " + quoted_name(r.requested_path) +
                " does not resolve to a usable BINARY payload; falling back to " + quoted_name(r.mount_path) +
                ". CD audio tracks described by the cue will not be available.";
    if (!unread.empty()) r.message += "\n" + unread;
    // What the sheet lacks, and where it was looked for, so that the user can
    // put the track files back.
    if (sheet.ok && !sheet.files.empty() && !sheet.has_non_binary_file()) {
        const std::string missing = unusable_cue_message(sheet, r.requested_path);
        if (!missing.empty())
            r.message += "\n" + missing + "\nThe cue sheet's folder: " +
                         value_shown(path_to_utf8(absolute_or_self(r.requested_path).parent_path()));
    }
}

// The cue sheet of the image's own name, when it is there and cannot be used
// for it: the sentence naming it and why, so that the image mounted without
// it does not lose its CD audio tracks in silence. A readable sheet that
// does not name the image belongs to another file and is passed over.
std::string unusable_stem_cue(const fs::path& image) {
    fs::path stem_cue = image;
    stem_cue.replace_extension(".cue");
    if (platform_path_kind(stem_cue.c_str()) == PlatformPathKind::Missing) return {};
    const CueSheet sheet = parse_cue_sheet(stem_cue);
    if (sheet.usable()) return {};
    std::string why = unread_cue_line(sheet, stem_cue);
    // A sheet of no FILE names no image at all: it is no sheet of this one.
    if (why.empty() && sheet.files.empty())
        return "The cue sheet " + quoted_name(stem_cue) + " beside " + quoted_name(image) +
               " names no FILE, so " + quoted_name(image) + " is mounted without it, with no CD audio tracks.";
    if (why.empty()) {
        bool names_image = false;
        for (const CueFileRef& f : sheet.files) names_image |= same_file_path(f.resolved_path, image);
        if (!names_image) return {};
        why = unusable_cue_message(sheet, stem_cue);
    }
    return "The cue sheet " + quoted_name(stem_cue) + " beside " + quoted_name(image) + " cannot be used, so " +
           quoted_name(image) + " is mounted without the CD audio tracks the cue describes.\n" + why;
}

void resolve_bare_image(DiscPathResolution& r) {
    const fs::path owning = find_owning_cue(r.requested_path);
    if (owning.empty()) {
        r.message = unusable_stem_cue(r.requested_path);
        return;
    }
    const CueSheet sheet = parse_cue_sheet(owning);
    note_cue_mistakes(r, owning, sheet);
    r.mount_path = absolute_or_self(owning);
    r.data_file_path = data_file_of(sheet, r.requested_path);
    r.mounted_via_cue = true;
    r.replaced_bare_image = true;
    r.message = no_track_line(r, sheet, r.mount_path);
    if (sheet.tracks.size() > 1)
        r.message = "Mounting " + quoted_name(r.mount_path) + " instead of " + quoted_name(r.requested_path) +
                    " so the disc's " + std::to_string(sheet.tracks.size()) +
                    " tracks (including CD audio) are available.";
}

} // namespace

DiscPathResolution resolve_disc_path(const fs::path& p) {
    DiscPathResolution r;
    r.requested_path = absolute_or_self(p);
    r.mount_path = r.requested_path;
    r.data_file_path = r.requested_path;
    if (r.requested_path.empty() || path_has_extension_ci(r.requested_path, ".chd")) return r;
    if (path_has_extension_ci(r.requested_path, ".cue"))
        resolve_cue(r);
    else if (is_image_extension(r.requested_path))
        resolve_bare_image(r);
    return r;
}

} // namespace VandrelV4
