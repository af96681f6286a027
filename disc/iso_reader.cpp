/*
 * Serves a disc image as numbered sectors from one of two backings: a CHD state, or raw files laid
 * end to end as segments. Open picks the backing by extension, marks the reader open and only then
 * looks for the volume descriptor, which is itself read through ReadSector. Both sector reads ask
 * the CHD first and otherwise find the segment that covers the LBA. Either way of opening fills
 * the track list, from which the track queries and the Q data are answered.
 */
#include "disc/iso_reader.h"

#include "disc/cd_frame.h"
#include "disc/cue_sheet.h"
#include "disc/iso_reader_chd.h"
#include "disc/path_utf8.h"
#include "platform/text_file.h"
#include "platform/user_file.h"

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace PS1 {

namespace {

constexpr uint32_t k_raw_bytes = 2352;
constexpr uint32_t k_user_bytes = 2048;
// 12 sync, 4 header and 8 subheader bytes come before the data.
constexpr uint32_t k_mode2_user_offset = 24; // Mode 2 Form 1 user data

// A file holds raw frames by the rule of cd_file_frame_bytes.
bool file_is_raw(const PlatformFile& in, uint64_t size, bool holds_audio) {
    // A file too short for the sync pattern fails the read and counts as having none, so size and
    // audio content decide.
    uint8_t head[sizeof k_cd_frame_sync] = {};
    const bool sync =
        platform_file_read_at(in, 0, head, sizeof head) && std::memcmp(head, k_cd_frame_sync, sizeof head) == 0;
    return cd_file_frame_bytes(size, sync, holds_audio) == k_raw_bytes;
}

bool read_at(const PlatformFile& in, uint64_t offset, uint8_t* out, uint32_t count) {
    return platform_file_read_at(in, offset, out, count);
}

// One decimal digit per nibble, for 0 to 99: 59 gives 5 * 16 + 9 = 0x59.
uint8_t bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

// CRC-16, polynomial 0x1021, initial 0, most significant bit first.
uint16_t crc16_ccitt_zero(const uint8_t* data, size_t len) {
    uint16_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        crc = uint16_t(crc ^ (data[i] << 8));
        for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Minutes, seconds and frames at 75 frames a second: 10,000 frames give 02:13:25.
void write_time(uint8_t* out, uint32_t frames) {
    out[0] = bcd(frames / 4500);
    out[1] = bcd((frames / 75) % 60);
    out[2] = bcd(frames % 75);
}

} // namespace

ISOReader::~ISOReader() { Close(); }

bool ISOReader::Open(const std::string& path) {
    Close();
    open_error.clear();
    const fs::path p = VandrelV4::path_from_utf8(path);
    // Missing says nothing; anything else that is there is opened below and
    // says why it cannot be.
    if (platform_path_kind(p.c_str()) == PlatformPathKind::Missing) return false;
    const bool opened =
        VandrelV4::path_has_extension_ci(p, ".chd") ? OpenCHD(path) : OpenTrackFiles(path);
    if (!opened) return false;
    // Must come before the descriptor is parsed, because ReadSector refuses while the reader is
    // closed.
    is_open = true;
    // Sectors and tracks stay usable without a file system; a root of 0 makes ListFilesByLBA
    // return an empty list.
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_directory = 0;
    }
    return true;
}

// A bare image becomes a list of one file with an empty sheet, so both kinds share the code below.
bool ISOReader::OpenTrackFiles(const std::string& path) {
    const fs::path p = VandrelV4::path_from_utf8(path);
    std::vector<std::string> files;
    VandrelV4::CueSheet sheet;
    if (VandrelV4::path_has_extension_ci(p, ".cue")) {
        sheet = VandrelV4::parse_cue_sheet(p);
        if (!sheet.ok) {
            open_error = platform_refusal_text(path, sheet.unread);
            return false;
        }
        // Refused without a text in open_error. The code below relies on at least one file.
        if (sheet.files.empty() || sheet.has_non_binary_file()) return false;
        for (const VandrelV4::CueFileRef& f : sheet.files) files.push_back(VandrelV4::path_to_utf8(f.resolved_path));
    } else {
        files.push_back(path);
    }

    // One audio track marks its whole file, even when data tracks share it.
    std::vector<bool> holds_audio(files.size(), false);
    for (const VandrelV4::CueTrack& t : sheet.tracks)
        if (t.audio) holds_audio[t.file_index] = true;

    uint32_t running = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        BinSegment seg;
        seg.path = file;
        const fs::path fp = VandrelV4::path_from_utf8(file);
        std::string why;
        const PlatformOpenResult opened =
            platform_file_open(seg.stream, fp.c_str(), VandrelV4::k_disc_track_max_bytes, &why);
        if (opened != PlatformOpenResult::Opened || seg.stream.size == 0) {
            // Drops the segments opened in earlier rounds. Close leaves open_error alone, so the
            // reason set next survives.
            Close();
            open_error = platform_refusal_text(file, seg.stream.is_open() ? "empty" : why);
            return false;
        }
        const uint64_t size = seg.stream.size;
        seg.raw = file_is_raw(seg.stream, size, holds_audio[i]);
        // The division drops an incomplete sector at the end of the file.
        seg.sector_count = uint32_t(size / (seg.raw ? k_raw_bytes : k_user_bytes));
        // Files follow each other without gaps: 1,000 and then 500 sectors start at LBA 0 and
        // 1,000.
        seg.start_lba = running;
        running += seg.sector_count;
        segments.push_back(std::move(seg));
    }

    // Sheet indexes count from the start of their file. In a file starting at LBA 1,000, INDEX 00
    // at 0 and INDEX 01 at 150 give a pregap at 1,000 and a start at 1,150.
    for (const VandrelV4::CueTrack& t : sheet.tracks) {
        const uint32_t s = segments[t.file_index].start_lba;
        const uint32_t start = s + uint32_t(t.index1);
        tracks.push_back(CDTrack{t.drive_number, t.audio, start, t.has_index0 ? s + uint32_t(t.index0) : start});
    }
    // A bare image counts as one data track from LBA 0.
    if (tracks.empty()) tracks.push_back(CDTrack{1, false, 0, 0});
    bin_path = segments.front().path;
    return true;
}

// Also runs at the start of Open and in the destructor, so it has to work on a reader that holds
// nothing.
void ISOReader::Close() {
    chd.reset();
    for (BinSegment& seg : segments) platform_file_close(seg.stream);
    segments.clear();
    tracks.clear();
    bin_path.clear();
    volume_id.clear();
    root_directory = 0;
    is_open = false;
}

BinSegment* ISOReader::SegmentForLBA(uint32_t lba) {
    for (BinSegment& seg : segments)
        if (lba >= seg.start_lba && lba - seg.start_lba < seg.sector_count) return &seg;
    return nullptr;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* buffer) {
    if (!is_open || !buffer) return false;
    if (chd) {
        uint8_t frame[k_raw_bytes];
        CHDTrackMode mode = CHDTrackMode::MODE1;
        if (!read_chd_raw(*chd, lba, frame, &mode)) return false;
        const bool mode1 = mode == CHDTrackMode::MODE1 || mode == CHDTrackMode::MODE1_RAW;
        std::memcpy(buffer, frame + (mode1 ? 16 : k_mode2_user_offset), k_user_bytes);
        return true;
    }
    BinSegment* seg = SegmentForLBA(lba);
    if (!seg) return false;
    // Held in 64 bits so that the byte offsets below can pass 4 GiB.
    const uint64_t index = lba - seg->start_lba;
    if (!seg->raw) return read_at(seg->stream, index * k_user_bytes, buffer, k_user_bytes);
    // The frame's own header says where its data is: a raw image may hold Mode 1 sectors.
    uint8_t frame[k_raw_bytes];
    if (!read_at(seg->stream, index * k_raw_bytes, frame, k_raw_bytes)) return false;
    std::memcpy(buffer, frame + cd_frame_user_offset(frame), k_user_bytes);
    return true;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* buffer) {
    if (!is_open || !buffer) return false;
    if (chd) return read_chd_raw(*chd, lba, buffer, nullptr);
    BinSegment* seg = SegmentForLBA(lba);
    // Files of 2,048-byte sectors hold no frames to hand out, so the read fails.
    if (!seg || !seg->raw) return false;
    return read_at(seg->stream, uint64_t(lba - seg->start_lba) * k_raw_bytes, buffer, k_raw_bytes);
}

uint32_t ISOReader::GetSectorCount() const {
    if (!is_open) return 0;
    if (chd) return chd->total_frames;
    if (segments.empty()) return 0;
    // Segments are contiguous, so the end of the last one is the total.
    return segments.back().start_lba + segments.back().sector_count;
}

const CDTrack* ISOReader::FindTrack(int32_t number) const {
    for (const CDTrack& t : tracks)
        if (t.number == number) return &t;
    return nullptr;
}

// 0 means an unknown number as well as a track that starts at LBA 0.
uint32_t ISOReader::TrackStartLBA(int32_t number) const {
    const CDTrack* t = FindTrack(number);
    return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(int32_t number) const {
    const CDTrack* t = FindTrack(number);
    return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int32_t number) const {
    const CDTrack* t = FindTrack(number);
    return t && t->audio;
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* buffer, bool* synthesised) const {
    if (!buffer || !synthesised || !is_open) return false;
    // A pregap belongs to the track before it: only INDEX 01 starts a track.
    int32_t number = 1;
    // Relies on tracks in ascending order of start: the last one starting at or before the LBA
    // wins.
    for (const CDTrack& t : tracks) {
        if (lba < t.start_lba) break;
        number = t.number;
    }
    const CDTrack* track = FindTrack(number);
    uint32_t relative = lba;
    if (track) relative = lba >= track->start_lba ? lba - track->start_lba : 0;

    // The high nibble marks a data track (4) or audio (0); the low nibble 1 says that position
    // data follows.
    buffer[0] = (track && track->audio) ? 0x01 : 0x41;
    buffer[1] = bcd(uint32_t(number));
    buffer[2] = 0x01;
    write_time(buffer + 3, relative);
    // Absolute time starts two seconds before LBA 0, hence 150 frames. With a track start of
    // 1,150, LBA 1,225 gives 00:01:00 relative and 00:18:25 absolute.
    write_time(buffer + 6, lba + 150);
    buffer[9] = 0;
    // The checksum covers the ten bytes above, so they must all be written first; it is stored
    // inverted, low byte first.
    const uint16_t crc = uint16_t(~crc16_ccitt_zero(buffer, 10));
    buffer[10] = uint8_t(crc);
    buffer[11] = uint8_t(crc >> 8);
    *synthesised = true;
    return true;
}

} // namespace PS1
