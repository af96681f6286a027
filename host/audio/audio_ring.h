// The resampling output ring: the pump pushes 16-bit frames at the guest's
// rate, the audio callback pulls at the device's rate through a polyphase
// windowed-sinc interpolator whose step a rate controller nudges so that the
// fill stays near a target (dynamic rate control).
#pragma once
#include <atomic>
#include <cstdint>

struct RabConfig {
    int32_t channels;        // 1 or 2
    double in_rate;          // Hz of pushed frames
    double out_rate;         // Hz of pulled frames
    int32_t taps;            // filter length, even, >= 4
    int32_t phases;          // sub-sample phases of the table, >= 16
    double target_ms;        // fill the controller aims at; also the priming level
    double capacity_ms;      // ring size in ms of input
    double kp;               // proportional gain
    double ki;               // integral gain per second
    double max_correction;   // limit of the relative rate correction
    double error_lp_ms;      // time constant of the error low-pass
    double slew_pct_per_s;   // largest change of the correction, percent per second
    double deadband_ms;      // fill error below which the error counts as 0
};

// Push and pull never overlap (the pump holds the device lock); the positions
// and counters are atomics because the statistics are read without the lock.
struct RabState {
    RabConfig cfg;
    int32_t half;
    float* table;   // phases rows of taps coefficients
    float* ring;    // cap frames of channels samples
    uint32_t cap;
    std::atomic<uint64_t> write_pos;
    std::atomic<double> read_pos;
    double step;
    double ratio;   // in_rate / out_rate
    double err_filt;
    double integ;
    double correction;
    double gain;
    int primed;
    float last[2];
    std::atomic<uint64_t> frames_pushed;
    std::atomic<uint64_t> frames_pulled;
    std::atomic<uint64_t> underrun_frames;
    std::atomic<uint64_t> overflow_frames;
    std::atomic<double> last_fill_ms;
    std::atomic<double> last_correction;
};

struct RabStats {
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underrun_frames;
    uint64_t overflow_frames;
    double fill_ms;
    double correction;
};

enum : int {
    RAB_OK = 0,
    RAB_ERR_NULL = 1,
    RAB_ERR_CHANNELS = 2,
    RAB_ERR_TAPS = 3,
    RAB_ERR_PHASES = 4,
    RAB_ERR_RATE = 5,
    RAB_ERR_TABLE_ALLOC = 6,
    RAB_ERR_RING_ALLOC = 7,
};

void rab_config_defaults(RabConfig* cfg);
int rab_init(RabState* s, const RabConfig* cfg);
void rab_free(RabState* s);
void rab_push(RabState* s, const int16_t* frames, int count);
void rab_pull(RabState* s, int16_t* out, int frames);
double rab_fill_ms(const RabState* s);
void rab_get_stats(const RabState* s, RabStats* out);
