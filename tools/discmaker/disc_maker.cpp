/*
 * Builds a disc image from an ISO file, optional stream files and optional audio tracks, and can
 * make that ISO from a folder with xorriso. The ISO's sectors are first wrapped into raw Mode 2
 * frames in memory, then stream records replace the frames of their files, and audio is added
 * behind them or in files of its own. The cue text grows alongside and is stored after the last
 * image file. Failures are reported through `error`, which is written without a null test and so
 * must point to a string.
 */
#include "tools/discmaker/disc_maker.h"

#include "disc/iso_reader.h"
#include "platform/file_atomic.h"
#include "platform/psx_env.h"
#include "tools/discmaker/cd_sector.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

bool load_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// There are 75 frames to a second and 4,500 to a minute: 1150 gives 00:15:25.
std::string msf(uint32_t frames) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, (frames / 75) % 60, frames % 75);
    return text;
}

std::string track_word(size_t number) {
    char text[8];
    std::snprintf(text, sizeof text, "%02zu", number);
    return text;
}

// Sector addresses count from 0 for the ISO's first sector, so they match the frame positions only
// when `image` starts empty, as it does in discmaker_build.
void encode_data_track(const std::vector<uint8_t>& iso, std::vector<uint8_t>* image) {
    const size_t sectors = iso.size() / k_cd_user_bytes;
    const size_t base = image->size();
    image->resize(base + sectors * k_cd_frame_bytes);
    for (size_t i = 0; i < sectors; ++i) {
        // The last sector also carries the end-of-record and end-of-file bits, which makes its
        // submode 0x89.
        const uint8_t submode = k_cd_submode_data | (i + 1 == sectors ? k_cd_submode_eor | k_cd_submode_eof : 0);
        cd_encode_mode2_form1(uint32_t(i), iso.data() + i * k_cd_user_bytes, submode,
                              image->data() + base + i * k_cd_frame_bytes);
    }
}

// A raw frame without its 12 sync bytes and 4 header bytes.
constexpr size_t k_stream_record_bytes = 2336;

// The stream's records over the extent of its file in the data track.
bool write_stream(const DiscMakerSpec& spec, const DiscMakerStream& stream, std::vector<uint8_t>* image,
                  std::string* error) {
    std::vector<uint8_t> raw;
    if (!load_file(stream.raw_path, &raw, error)) return false;
    PS1::ISOReader iso;
    PS1::ISOFileEntry entry;
    if (!iso.Open(spec.iso_path) || !iso.FindFile(stream.iso_name, entry) || entry.is_dir) {
        *error = "no file " + stream.iso_name + " in " + spec.iso_path;
        return false;
    }
    const size_t records = raw.size() / k_stream_record_bytes;
    // The ISO must already reserve one 2,048-byte sector for each record: 10 records are 23,360
    // bytes here and a file of 20,480 bytes there. A different size would overwrite the neighbours
    // or leave old sectors behind.
    if (raw.empty() || raw.size() % k_stream_record_bytes != 0 || size_t(entry.size) != records * k_cd_user_bytes) {
        *error = stream.raw_path + " does not hold one 2,336-byte sector for each 2,048 bytes of " + stream.iso_name;
        return false;
    }
    if ((size_t(entry.lba) + records) * k_cd_frame_bytes > image->size()) {
        *error = stream.iso_name + " lies beyond the image";
        return false;
    }
    for (size_t i = 0; i < records; ++i) {
        const uint8_t* record = raw.data() + i * k_stream_record_bytes;
        // A record starts with the 4-byte subheader stored twice, so user data begins at byte 8.
        // Sync, header, EDC and parity are made anew for the sector's address, and the record's
        // own submode decides between Form 1 and Form 2.
        cd_encode_mode2(uint32_t(entry.lba + i), record, record + 8,
                        image->data() + (entry.lba + i) * k_cd_frame_bytes);
    }
    return true;
}

// Pregap silence, then the samples padded with silence to whole frames.
void append_audio(const std::vector<uint8_t>& pcm, uint32_t pregap, std::vector<uint8_t>* file) {
    const size_t frames = (pcm.size() + k_cd_frame_bytes - 1) / k_cd_frame_bytes;
    const size_t base = file->size() + size_t(pregap) * k_cd_frame_bytes;
    // The resize supplies the silence on both sides. With 5,000 bytes of samples and a pregap of
    // 150, the file grows by 153 frames, the last one partly zero.
    file->resize(base + frames * k_cd_frame_bytes, 0);
    std::copy(pcm.begin(), pcm.end(), file->begin() + long(base));
}

bool store(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error) {
    if (platform_write_file_atomic(path.string().c_str(), bytes.data(), bytes.size())) return true;
    *error = "cannot write " + path.string();
    return false;
}

} // namespace

bool discmaker_build(const DiscMakerSpec& spec, std::string* error) {
    std::vector<uint8_t> iso;
    if (!load_file(spec.iso_path, &iso, error)) return false;
    if (iso.empty() || iso.size() % k_cd_user_bytes != 0) {
        *error = spec.iso_path + " is not a whole number of 2,048-byte sectors";
        return false;
    }
    const fs::path stem(spec.out_stem);
    const std::string base = stem.filename().string();
    // With no audio there is a single track, so the plain file name is used whatever single_file
    // says.
    const bool split = !spec.single_file && !spec.audio.empty();
    auto file_name = [&](size_t track) { return split ? base + " (Track " + track_word(track) + ").bin" : base + ".bin"; };

    std::vector<uint8_t> current;
    encode_data_track(iso, &current);
    // Streams go in while `current` holds just the data track from frame 0; in split mode it is
    // stored and cleared before the first audio track.
    for (const DiscMakerStream& s : spec.streams)
        if (!write_stream(spec, s, &current, error)) return false;
    std::string cue = "FILE \"" + file_name(1) + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    for (size_t i = 0; i < spec.audio.size(); ++i) {
        const size_t number = i + 2;
        if (split) {
            // The previous track is complete only now, so it is stored under the number before
            // this one.
            if (!store(stem.parent_path() / file_name(number - 1), current, error)) return false;
            current.clear();
            cue += "FILE \"" + file_name(number) + "\" BINARY\n";
        }
        std::vector<uint8_t> pcm;
        if (!load_file(spec.audio[i].pcm_path, &pcm, error)) return false;
        // Split files start at 0; in a single file the indexes run on. After 1,000 data sectors, a
        // pregap of 150 gives INDEX 00 at 00:13:25 and INDEX 01 at 00:15:25.
        const uint32_t start = uint32_t(current.size() / k_cd_frame_bytes);
        const uint32_t pregap = spec.audio[i].pregap_frames;
        cue += "  TRACK " + track_word(number) + " AUDIO\n";
        if (pregap > 0) cue += "    INDEX 00 " + msf(start) + "\n";
        cue += "    INDEX 01 " + msf(start + pregap) + "\n";
        append_audio(pcm, pregap, &current);
    }
    // Stores the last track, or the whole image when not split, where file_name ignores the
    // number.
    if (!store(stem.parent_path() / file_name(spec.audio.size() + 1), current, error)) return false;
    return store(stem.parent_path() / (base + ".cue"), std::vector<uint8_t>(cue.begin(), cue.end()), error);
}

bool discmaker_make_iso(const std::string& folder, const std::string& volume_id, const std::string& iso_path,
                        std::string* error) {
    std::vector<std::string> args = {"xorriso", "-as", "mkisofs", "-quiet", "-no-pad"};
    if (!volume_id.empty()) args.insert(args.end(), {"-V", volume_id});
    // xorriso takes SOURCE_DATE_EPOCH for the volume's dates only; the files
    // keep their modification times unless they are set too, and a copy made
    // at build time would then change the image from build to build. (A date
    // of 0 counts as none to xorriso.)
    int64_t epoch = 0;
    if (psx_env_parse_i64("SOURCE_DATE_EPOCH", &epoch)) {
        // The leading = tells xorriso that the number is seconds since 1970.
        std::string dates = "=";
        dates += std::to_string(epoch);
        args.insert(args.end(), {"--set_all_file_dates", dates});
    }
    args.insert(args.end(), {"-o", iso_path, folder});
    // These pointers refer to the strings in `args`, which must not change until the last attempt
    // is over.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // xorriso now and then crashes under heavy parallel load (it catches the
    // signal and exits non-zero), so a failed run is tried again; an input it
    // refuses fails every time.
    for (int attempt = 0; attempt < 3; ++attempt) {
        pid_t pid = 0;
        // posix_spawnp returns an error number and starts nothing on failure, so this case is not
        // retried.
        if (posix_spawnp(&pid, "xorriso", nullptr, nullptr, argv.data(), environ) != 0) {
            *error = "cannot run xorriso";
            return false;
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) break;
        // Success needs a normal exit with status 0; another status or death by a signal leads to
        // the next attempt.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    }
    *error = "xorriso failed for " + folder;
    return false;
}
