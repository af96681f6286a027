// One disc image as a flat sequence of CD sectors addressed by LBA (0 = first
// sector of the image), with its track list, synthesised subchannel Q and the
// ISO9660 file system of its data track. Reads CHD files of CD images, raw
// images of 2,048- or 2,352-byte sectors and cue sheets whose FILE entries are
// raw track files.
// Every user creates its own instance; nothing is shared between instances.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/user_file.h"

struct ChdFile;

namespace PS1 {

struct CDTrack {
    int32_t number = 0;
    bool audio = false;
    uint32_t start_lba = 0;  // INDEX 01
    uint32_t pregap_lba = 0; // where the pregap begins; start_lba without one
};

// One opened file of the image; covers [start_lba, start_lba + sector_count).
struct BinSegment {
    std::string path; // UTF-8
    PlatformFile stream; // open for the reader's life
    uint32_t start_lba = 0;
    uint32_t sector_count = 0;
    bool raw = false; // 2,352-byte frames; else 2,048-byte user data
};

// Track type words of CHD track metadata, in their order.
enum class CHDTrackMode : uint8_t {
    MODE1 = 0,
    MODE1_RAW = 1,
    MODE2 = 2,
    MODE2_FORM1 = 3,
    MODE2_FORM2 = 4,
    MODE2_FORM_MIX = 5,
    MODE2_RAW = 6,
    AUDIO = 7,
};

// LBAs [start_lba, start_lba + frame_count) of a CHD image.
struct CHDSpan {
    uint32_t start_lba = 0;
    uint32_t frame_count = 0;
    uint64_t chd_frame = 0; // CHD frame of start_lba
    CHDTrackMode mode = CHDTrackMode::MODE1;
    bool stored = true; // false: a pregap the file does not hold, read as zeros
};

// An open CHD image; CD frames are 2,448 bytes (sector + subcode) in hunks.
struct CHDState {
    ChdFile* chd_handle = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1; // hunk held in `hunk`
    uint32_t total_frames = 0;
    std::vector<uint8_t> hunk;
    std::vector<CHDSpan> spans;

    CHDState() = default;
    CHDState(const CHDState&) = delete;
    CHDState& operator=(const CHDState&) = delete;
    ~CHDState();
};

struct ISOFileEntry {
    std::string name; // identifier without its version suffix; "." and ".." for the special ones
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_dir = false;
};

class ISOReader {
public:
    ISOReader() = default;
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    // Opens a .chd file, a .cue sheet or a raw image (the extension decides);
    // closes any image first. A volume without an ISO9660 descriptor still opens.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return is_open; }
    // Why the last Open of a CHD failed ("" when it did not, or for other images).
    const std::string& GetOpenError() const { return open_error; }

    // 2,048 bytes of user data; 2,352-byte frames exist only in CHDs and raw files.
    bool ReadSector(uint32_t lba, uint8_t* buffer);
    bool ReadRawSector(uint32_t lba, uint8_t* buffer);
    // 12 bytes in the order of the drive's position report, built from the
    // track list (*synthesised receives true).
    bool ReadSubChannelQ(uint32_t lba, uint8_t* buffer, bool* synthesised) const;

    BinSegment* SegmentForLBA(uint32_t lba);
    uint32_t GetSectorCount() const;
    size_t TrackCount() const { return tracks.size(); }
    uint32_t TrackStartLBA(int32_t number) const;
    uint32_t TrackPregapLBA(int32_t number) const;
    bool TrackIsAudio(int32_t number) const;
    std::string GetVolumeID() const { return volume_id; }
    std::string GetBinPath() const { return bin_path; }

    // ISO9660 access (flat layout: the root and its direct subdirectories).
    uint64_t GetRootDirectory() const { return root_directory; }
    uint32_t Read733(const uint8_t* field) const;
    bool ParseVolumeDescriptor();
    bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry) const;
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t length);
    std::vector<ISOFileEntry> ListFiles(const std::string& directory);
    bool FindFile(const std::string& path, ISOFileEntry& entry);
    uint64_t ReadFile(const std::string& path, uint8_t* buffer, uint64_t buffer_size);
    uint64_t GetFileSize(const std::string& path);

private:
    bool OpenTrackFiles(const std::string& path);
    bool OpenCHD(const std::string& path);
    const CDTrack* FindTrack(int32_t number) const;

    bool is_open = false;
    std::string open_error;
    std::string volume_id;
    std::string bin_path;
    uint64_t root_directory = 0; // extent LBA low, data length high
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> segments; // empty for a CHD
    std::unique_ptr<CHDState> chd;
};

} // namespace PS1
