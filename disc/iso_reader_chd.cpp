// CHD images in the disc image reader: the track list from the CD track
// metadata, spans of LBAs over CHD frames, and a one-hunk cache.
#include "disc/iso_reader_chd.h"

#include "disc/chd_file.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace PS1 {

namespace {

constexpr uint32_t k_frame_bytes = 2448; // 2,352-byte sector + 96 bytes of subcode
constexpr uint32_t k_sector_bytes = 2352;
constexpr uint32_t k_max_tracks = 99;
// Longest metadata text requested; the buffer has one byte more, so the text stays terminated.
constexpr uint32_t k_metadata_bytes = 255;

// The order must match CHDTrackMode, because parse_mode turns the position into the enum value:
// "AUDIO" at index 7 becomes AUDIO.
constexpr const char* k_mode_words[] = {"MODE1",       "MODE1_RAW",      "MODE2",     "MODE2_FORM1",
                                        "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};

bool parse_mode(const char* word, CHDTrackMode* mode) {
    for (size_t i = 0; i < sizeof k_mode_words / sizeof k_mode_words[0]; ++i)
        if (std::strcmp(word, k_mode_words[i]) == 0) {
            *mode = CHDTrackMode(i);
            return true;
        }
    return false;
}

// The fields of one track's metadata text.
struct TrackText {
    // The older metadata form has no pregap fields; they then keep these defaults and the track
    // counts as having no pregap.
    int number = 0, frames = 0, pregap = 0, postgap = 0;
    char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
};

// False for a damaged item, with *why when the file itself fails; *end is set
// when there is no item at `index`.
bool read_track_text(ChdFile* chd, uint32_t index, TrackText* t, bool* end, ChdError* why) {
    char text[k_metadata_bytes + 1] = {};
    uint32_t length = 0;
    // The tag with pregap fields is tried first. The older one is asked only when this one is
    // absent, not when it is damaged.
    ChdError err = chd_get_metadata(chd, k_chd_tag_cht2, index, text, k_metadata_bytes, &length, nullptr, nullptr);
    if (err == ChdError::none)
        return std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                           &t->number, t->type, t->subtype, &t->frames, &t->pregap, t->pgtype, t->pgsub,
                           &t->postgap) == 8;
    if (err != ChdError::metadata_not_found) return (*why = err), false;
    std::memset(text, 0, sizeof text);
    err = chd_get_metadata(chd, k_chd_tag_chtr, index, text, k_metadata_bytes, &length, nullptr, nullptr);
    if (err == ChdError::metadata_not_found) {
        *end = true;
        // Success with no fields filled: the caller has to test *end before it uses the track.
        return true;
    }
    if (err != ChdError::none) return (*why = err), false;
    return std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &t->number, t->type, t->subtype,
                       &t->frames) == 4;
}

} // namespace

// The state owns the handle, so a refusal in OpenCHD also releases the file when the local state
// goes away.
CHDState::~CHDState() { chd_close(chd_handle); }

// Builds the state and the track list in locals and hands them to the reader only at the end, so a
// refused image leaves no half-filled members behind.
bool ISOReader::OpenCHD(const std::string& path) {
    open_error.clear();
    auto state = std::make_unique<CHDState>();
    auto refuse = [this](const std::string& why) {
        open_error = why;
        return false;
    };
    std::string why;
    const ChdError open_err = chd_open(path, ChdOpenMode::read, nullptr, &state->chd_handle, &why);
    if (open_err != ChdError::none) return refuse(why.empty() ? chd_error_string(open_err) : why);
    const uint32_t hunk_bytes = chd_get_header(state->chd_handle)->hunk_bytes;
    // Whole frames per hunk mean that no frame spans two hunks, and a nonzero size keeps
    // frames_per_hunk from being a zero divisor. 19,584 bytes give 8 frames.
    if (hunk_bytes == 0 || hunk_bytes % k_frame_bytes != 0)
        return refuse("its hunks of " + std::to_string(hunk_bytes) + " bytes are not whole CD frames");
    state->hunk_bytes = hunk_bytes;
    state->frames_per_hunk = hunk_bytes / k_frame_bytes;
    state->hunk.assign(hunk_bytes, 0);

    std::vector<CDTrack> chd_tracks;
    // LBAs and frame numbers are summed wide so that damaged frame counts
    // cannot wrap around into overlapping spans.
    uint64_t cur = 0, chdf = 0;
    // cur is the next free LBA and chdf the next frame in the file. They drift apart through
    // pregaps that are not stored and through the padding between tracks.
    for (uint32_t i = 0; i < k_max_tracks; ++i) {
        TrackText t;
        bool end = false;
        ChdError why = ChdError::none;
        if (!read_track_text(state->chd_handle, i, &t, &end, &why))
            return refuse(why == ChdError::none ? "the metadata of track " + std::to_string(i + 1) + " cannot be read"
                                                : std::string(chd_error_string(why)));
        if (end) break;
        CHDTrackMode mode;
        // Numbers must run 1, 2, 3 without gaps, which also keeps the track list in the ascending
        // order that ReadSubChannelQ needs.
        if (t.number != int(i + 1) || t.frames < 1 || !parse_mode(t.type, &mode))
            return refuse("the metadata of track " + std::to_string(i + 1) + " names no usable number, length or type");
        const uint64_t frames = uint64_t(t.frames);
        const uint64_t pregap = t.pregap > 0 ? uint64_t(t.pregap) : 0;
        uint64_t data_start = cur, extra = 0;
        // Without a leading V the file does not hold the pregap, so it takes LBAs of its own. At
        // cur 1,000, a pregap of 150 and 500 frames give zeros from 1,000, data from 1,150 and the
        // next track at 1,650.
        if (pregap > 0 && t.pgtype[0] != 'V' && t.pgtype[0] != 'v') {
            state->spans.push_back(CHDSpan{uint32_t(cur), uint32_t(pregap), 0, mode, false});
            data_start = cur + pregap;
        } else if (pregap > 0) {
            // Here the pregap is already part of the track's frames, so only the start moves: with
            // the same numbers the track starts at 1,150 and the next one at 1,500. The limit
            // keeps the start from passing the track's end.
            extra = pregap < frames ? pregap : frames;
        }
        // Checked before the casts to 32 bits below; it also keeps cur within 32 bits for the next
        // round.
        if (data_start + frames > UINT32_MAX) return refuse("its tracks hold more sectors than a disc can address");
        state->spans.push_back(CHDSpan{uint32_t(data_start), uint32_t(frames), chdf, mode, true});
        chd_tracks.push_back(CDTrack{t.number, mode == CHDTrackMode::AUDIO, uint32_t(data_start + extra),
                                     uint32_t(cur)});
        cur = data_start + frames;
        // 501 frames take up 504 in the file. The padding has no LBAs, so cur is not rounded.
        chdf = (chdf + frames + 3) / 4 * 4; // every track starts on a multiple of 4 frames
    }
    if (chd_tracks.empty()) return refuse("it holds no CD track metadata");
    state->total_frames = uint32_t(cur);
    tracks = std::move(chd_tracks);
    bin_path = path;
    chd = std::move(state);
    return true;
}

// Fills 2,352 bytes and leaves out the subcode. Fails for an LBA outside the spans or an
// unreadable hunk.
bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* buffer, CHDTrackMode* mode) {
    const CHDSpan* span = nullptr;
    for (const CHDSpan& s : state.spans)
        if (lba >= s.start_lba && lba - s.start_lba < s.frame_count) {
            span = &s;
            break;
        }
    if (!span) return false;
    if (mode) *mode = span->mode;
    if (!span->stored) {
        std::memset(buffer, 0, k_sector_bytes);
        return true;
    }
    // For a span at LBA 1,150 with chd_frame 504, LBA 1,160 is frame 514; at 8 frames per hunk
    // that is hunk 64, frame 2, at byte 4,896.
    const uint64_t f = span->chd_frame + (lba - span->start_lba);
    const uint64_t h = f / state.frames_per_hunk;
    const uint64_t k = f % state.frames_per_hunk;
    // The cache index is signed: hunks from 2^31 up cannot be held.
    if (h > uint64_t(INT32_MAX) || state.hunk.size() < k * k_frame_bytes + k_sector_bytes) return false;
    // Neighbouring sectors mostly share a hunk, so reading in sequence fetches each hunk once.
    if (int32_t(h) != state.cached_hunk) {
        const ChdError err = chd_read(state.chd_handle, uint32_t(h), state.hunk.data());
        if (err != ChdError::none) {
            // The failed read may have overwritten part of the buffer, so the hunk held before
            // must not be taken as still present.
            state.cached_hunk = -1;
            std::fprintf(stderr, "vandrel: CHD hunk %u of LBA %u unreadable: %s\n", unsigned(h), unsigned(lba),
                         chd_error_string(err));
            return false;
        }
        state.cached_hunk = int32_t(h);
    }
    const uint8_t* src = &state.hunk[k * k_frame_bytes];
    // CHD stores audio samples high byte first, while raw track files hold them low byte first.
    // Swapping each pair makes both sources read alike: 12 34 becomes 34 12.
    if (span->mode == CHDTrackMode::AUDIO) {
        for (uint32_t i = 0; i < k_sector_bytes; i += 2) {
            buffer[i] = src[i + 1];
            buffer[i + 1] = src[i];
        }
    } else {
        std::memcpy(buffer, src, k_sector_bytes);
    }
    return true;
}

} // namespace PS1
