// PCM taps and the audio event ring. A tap's frames are mapped on its first
// write (trace storage); tap 2 is written from the audio callback thread, so
// the tap headers are relaxed atomics (one writer each) and readers may see a
// frame half written.
#include "host/audio/audio_trace.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "core/trace_ring.h"
#include "platform/file_atomic.h"

namespace {

// total counts every frame since init, not just those the ring still holds; the write slot is
// total modulo the ring size.
struct TapHeader {
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> nonzero{0};
    std::atomic<uint64_t> audible{0};
    std::atomic<int32_t> peak{0};
};

constexpr uint32_t k_tap_count = 4;
// The level itself does not count as audible: 256 is quiet, 257 is audible.
constexpr uint32_t k_audible_level = 256;

}  // namespace

static TraceStorage<int16_t, size_t{k_audio_tap_frames} * 2> s_tap_ring[k_tap_count];
static TapHeader s_tap[k_tap_count];
// Used for the WAV header only within this code; audio_trace_init leaves the rates as they are.
static std::atomic<uint32_t> s_tap_rate[k_tap_count] = {44100, 44100, 44100, 44100};

static TraceRing<AudioTraceEvent, k_audio_event_capacity> s_events;
static uint64_t s_pump_calls = 0;
static uint32_t s_queue_hiwater = 0;
// Marks that no render event has come yet; the statistics report it as 0.
static uint32_t s_queue_lowater = 0xFFFFFFFFu;
static uint64_t s_pump_skips = 0;
static uint64_t s_underruns = 0;
static uint64_t s_mute_events = 0;
static uint64_t s_unmute_events = 0;
// Low 32 bits of the host frame last noted, stamped on each event until the next note.
static uint32_t s_noted_frame = 0;

static inline uint64_t relaxed(const std::atomic<uint64_t>& v) { return v.load(std::memory_order_relaxed); }

// A total of 0 is what makes a tap empty, so the old samples can stay in their storage.
void audio_trace_init() {
    for (TapHeader& t : s_tap) {
        t.total.store(0, std::memory_order_relaxed);
        t.nonzero.store(0, std::memory_order_relaxed);
        t.audible.store(0, std::memory_order_relaxed);
        t.peak.store(0, std::memory_order_relaxed);
    }
    trace_ring_clear(s_events);
    s_noted_frame = 0;
    s_pump_calls = s_pump_skips = s_underruns = s_mute_events = s_unmute_events = 0;
    s_queue_hiwater = 0;
    s_queue_lowater = 0xFFFFFFFFu;
}

// An unknown tap or a rate of 0 is ignored and the former rate stays, so a dumped file has a
// usable one.
void audio_trace_set_tap_rate(uint32_t tap, uint32_t rate) {
    if (tap >= k_tap_count || rate == 0) return;
    s_tap_rate[tap].store(rate, std::memory_order_relaxed);
}

uint32_t audio_trace_tap_rate(uint32_t tap) {
    return tap < k_tap_count ? s_tap_rate[tap].load(std::memory_order_relaxed) : 44100;
}

void audio_trace_note_frame(uint64_t frame) { s_noted_frame = static_cast<uint32_t>(frame); }

void audio_trace_event(uint32_t type, uint32_t value, uint32_t aux) {
    // Read before the push, so the first event after init gets number 0.
    const uint64_t seq = trace_ring_total(s_events);
    AudioTraceEvent& e = trace_ring_push(s_events);
    e.seq = seq;
    // Ties the event to a position in tap 0, so that it can be found in that tap's dump.
    e.tap0_frames = relaxed(s_tap[AUDIO_TAP_SPU_OUT].total);
    e.host_frame = s_noted_frame;
    e.kind = static_cast<uint16_t>(type);
    e.zero = 0;
    e.a = value;
    e.b = aux;
    switch (type) {
    case AUDIO_EV_RENDER:
        // For this event aux is the queue level. The start values of 0 and 0xFFFFFFFF let the
        // first one set both marks.
        ++s_pump_calls;
        if (aux > s_queue_hiwater) s_queue_hiwater = aux;
        if (aux < s_queue_lowater) s_queue_lowater = aux;
        break;
    // These counters run on when old events leave the ring, so they can exceed what the ring
    // shows.
    case AUDIO_EV_SKIP: ++s_pump_skips; break;
    case AUDIO_EV_UNDERRUN: ++s_underruns; break;
    case AUDIO_EV_MUTE: ++s_mute_events; break;
    case AUDIO_EV_UNMUTE: ++s_unmute_events; break;
    default: break;
    }
}

// Magnitude as unsigned 16-bit, so -32768 counts 32768.
static inline uint32_t magnitude(int16_t s) { return s < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(s)) : static_cast<uint32_t>(s); }

namespace {

struct PcmLevels {
    uint64_t nonzero = 0, audible = 0;
    uint32_t peak = 0;
};

}  // namespace

// Per frame the louder channel counts; written without branches so that the
// loop runs several frames at once.
static PcmLevels pcm_levels(const int16_t* frames, int32_t count) {
    uint32_t nonzero = 0, audible = 0, peak = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t ml = magnitude(frames[2 * i]), mr = magnitude(frames[2 * i + 1]);
        // A frame of -300 and 100 has level 300 and counts once as nonzero and once as audible.
        const uint32_t m = ml > mr ? ml : mr;
        // A comparison adds 0 or 1, which takes the place of a branch.
        nonzero += m > 0;
        audible += m > k_audible_level;
        peak = m > peak ? m : peak;
    }
    return PcmLevels{nonzero, audible, peak};
}

// Appends the frames to the tap's ring and adds their levels to its header. Each tap needs a
// single writer, because the totals are loaded, changed and stored in separate steps.
void audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count) {
    if (tap >= k_tap_count || !frames || count <= 0) return;
    int16_t* ring = trace_storage_writable(s_tap_ring[tap]);
    if (!ring) return;  // no memory for the tap: it records nothing
    TapHeader& h = s_tap[tap];
    const uint64_t total = relaxed(h.total);
    // The ring takes the frames in at most two pieces (a wrap) per lap.
    uint32_t slot = static_cast<uint32_t>(total % k_audio_tap_frames);
    // With 10 slots left, 30 frames go in as 10 and then 20 from slot 0. A call longer than the
    // ring overwrites its own start, so the newest frames remain.
    for (int32_t done = 0; done < count;) {
        const uint32_t room = k_audio_tap_frames - slot;
        const uint32_t left = static_cast<uint32_t>(count - done);
        const uint32_t piece = left < room ? left : room;
        // The size is measured from the start of the ring to the end of this piece: slot 100 and
        // 50 frames give 600 bytes.
        trace_storage_will_write(s_tap_ring[tap], ring, (size_t{slot} + piece) * 2 * sizeof(int16_t));
        std::memcpy(ring + 2 * size_t{slot}, frames + 2 * size_t(done), size_t{piece} * 2 * sizeof(int16_t));
        done += static_cast<int32_t>(piece);
        slot = slot + piece == k_audio_tap_frames ? 0 : slot + piece;
    }
    // Counts per call fit in 32 bits (count is a signed 32-bit value).
    const PcmLevels v = pcm_levels(frames, count);
    // The peak can be 32768, one more than a 16-bit sample holds, hence the 32-bit field.
    int32_t peak = h.peak.load(std::memory_order_relaxed);
    if (static_cast<int32_t>(v.peak) > peak) peak = static_cast<int32_t>(v.peak);
    h.nonzero.store(relaxed(h.nonzero) + v.nonzero, std::memory_order_relaxed);
    h.audible.store(relaxed(h.audible) + v.audible, std::memory_order_relaxed);
    h.peak.store(peak, std::memory_order_relaxed);
    // The total moves after the copy, but relaxed order gives other threads no guarantee that they
    // see the samples first.
    h.total.store(total + static_cast<uint64_t>(count), std::memory_order_relaxed);
}

uint64_t audio_trace_tap_total(uint32_t tap) { return tap < k_tap_count ? relaxed(s_tap[tap].total) : 0; }

uint64_t audio_trace_events_total() { return trace_ring_total(s_events); }

uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t max) {
    if (!out) return 0;
    return trace_ring_copy_last(s_events, out, max);
}

// Fields are read one by one, so values from a tap that is being written may belong to slightly
// different moments.
void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    for (uint32_t t = 0; t < k_tap_count; ++t) {
        out->total[t] = relaxed(s_tap[t].total);
        out->nonzero[t] = relaxed(s_tap[t].nonzero);
        out->audible[t] = relaxed(s_tap[t].audible);
        out->peak[t] = s_tap[t].peak.load(std::memory_order_relaxed);
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_hiwater = s_queue_hiwater;
    out->queue_lowater = s_queue_lowater == 0xFFFFFFFFu ? 0 : s_queue_lowater;
    out->mute_events = s_mute_events;
    out->unmute_events = s_unmute_events;
    out->events_recorded = trace_ring_total(s_events);
}

// Low byte first whatever the host's byte order: 0x1234 in 2 bytes becomes 0x34, 0x12.
static void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Appends the characters without the terminating zero, as chunk names have none.
static void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + std::strlen(tag)); }

// Writes held frames of a tap as a 16-bit stereo WAV file and returns how many, or -1 when there
// is nothing to write or the write fails. start counts frames since init.
int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t start, int64_t count) {
    if (tap >= k_tap_count || !path || !path[0]) return -1;
    const uint64_t total = relaxed(s_tap[tap].total);
    const int16_t* ring = trace_storage_get(s_tap_ring[tap]);
    if (total == 0 || !ring) return -1;
    const uint64_t held = total < k_audio_tap_frames ? total : k_audio_tap_frames;
    // Number of the oldest frame still held: 500 frames after the ring first filled up, it is 500.
    const uint64_t oldest = total - held;
    uint64_t first, frames;
    if (start < 0) {
        first = oldest;
        // A negative start means from the oldest held frame, so a count of 100 gives the oldest
        // 100, not the newest. A count below 1 or above what is held takes everything.
        frames = count >= 1 && static_cast<uint64_t>(count) <= held ? static_cast<uint64_t>(count) : held;
    } else {
        // A start that has already been overwritten moves up to the oldest held frame, and count
        // then runs from there.
        first = static_cast<uint64_t>(start) > oldest ? static_cast<uint64_t>(start) : oldest;
        if (first >= total) return -1;
        const uint64_t avail = total - first;
        frames = count >= 1 && static_cast<uint64_t>(count) <= avail ? static_cast<uint64_t>(count) : avail;
        if (frames > k_audio_tap_frames) frames = k_audio_tap_frames;
    }

    const uint32_t rate = audio_trace_tap_rate(tap);
    const uint32_t data_bytes = static_cast<uint32_t>(frames * 4);
    std::vector<uint8_t> file;
    file.reserve(44 + static_cast<size_t>(data_bytes));
    put_tag(file, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: the header's 44 less 8 gives 36.
    put_le(file, data_bytes + 36, 4);
    put_tag(file, "WAVEfmt ");
    put_le(file, 16, 4);
    put_le(file, 1, 2);  // PCM
    put_le(file, 2, 2);  // channels
    put_le(file, rate, 4);
    // Bytes per second, at two channels of 2 bytes per frame.
    put_le(file, rate * 4, 4);
    put_le(file, 4, 2);   // block size
    put_le(file, 16, 2);  // bits
    put_tag(file, "data");
    put_le(file, data_bytes, 4);

    // The same mapping as in audio_trace_pcm, so frame numbers find their samples across the wrap.
    uint32_t slot = static_cast<uint32_t>(first % k_audio_tap_frames);
    for (uint64_t i = 0; i < frames; ++i) {
        put_le(file, static_cast<uint16_t>(ring[2 * slot]), 2);
        put_le(file, static_cast<uint16_t>(ring[2 * slot + 1]), 2);
        if (++slot == k_audio_tap_frames) slot = 0;
    }
    // The file is built whole in memory first, so it is handed over in a single write.
    if (!platform_write_file_atomic(path, file.data(), file.size())) {
        platform_say_not_written("audio trace", path, errno);
        return -1;
    }
    return static_cast<int64_t>(frames);
}
