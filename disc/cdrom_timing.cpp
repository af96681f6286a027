// CD-ROM sector timing: one record per stream sector from the moment it falls
// due to its INT1 reaching the interrupt controller, the delay probes of the
// commands, their statistics, and the bursts of sectors that make up a load.
#include "disc/cdrom_diag.h"
#include "core/trace_ring.h"
#include "disc/cdrom_internal.h"
#include "platform/host_clock.h"

#include <cstdio>
#include <cstring>

namespace {

// Records when each stream sector was due, read, armed and seen by the interrupt controller, and
// sums this up as JSON. cd_timing_open returns a sequence number, and the marking functions find
// the record again through it. Events that carry no number use two remembered ones, for the last
// armed and the pended record. Records live in a ring of fixed size, so old ones are overwritten
// and marks on them are dropped. A second ring groups sectors that arrive close together into
// bursts, from which the frame loop tells whether a load is running.
TraceRing<CdromTimingRecord, CDROM_TIMING_SIZE> s_cd_timing;
int64_t s_cd_timing_irq_seq = -1;
int64_t s_cd_timing_pending_seq = -1;
uint64_t s_cd_timing_stream_starts = 0;
uint64_t s_probe_count[5] = {};
uint64_t s_probe_cycles[5] = {};
// Statistics count from this sequence number on. A reset moves it forward instead of emptying the
// ring, so older records can still be fetched by number.
uint64_t s_cd_timing_reset_seq = 0;
uint64_t s_cd_timing_reset_cycle = 0;

TraceRing<CdromBurst, CDROM_BURST_SIZE> s_bursts;

uint64_t host_ms() { return platform_monotonic_ns() / 1000000u; }

// Returns null for -1 and for a record that has been overwritten. The stored number is compared
// because a slot is reused, and a late mark must not land on a newer sector.
CdromTimingRecord* timing_at(int64_t seq) {
    if (seq < 0) return nullptr;
    CdromTimingRecord* r = trace_ring_at(s_cd_timing, uint64_t(seq));
    return r && r->seq == uint64_t(seq) ? r : nullptr;
}

} // namespace

// ---- timing records ----

void cd_probe_add(int which, uint32_t cycles) {
    // CD_PROBE_STOP is the highest index accepted; a new probe needs this bound and both array
    // sizes raised.
    if (which < 0 || which > CD_PROBE_STOP) return;
    s_probe_count[which] += 1;
    s_probe_cycles[which] += cycles;
}

void cd_timing_note_stream_start() { s_cd_timing_stream_starts += 1; }

int64_t cd_timing_open(uint64_t due, int32_t lba) {
    // The total before the push is the number of the new record, so it has to be read first.
    const uint64_t seq = trace_ring_total(s_cd_timing);
    CdromTimingRecord& r = trace_ring_push(s_cd_timing);
    // The slot may still hold an old record, and flags left in it would be counted for this
    // sector.
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    r.due_cycle = due;
    r.buffered_cycle = cd_now();
    r.frame = cd_host_frame();
    r.lba = lba;
    return int64_t(seq);
}

void cd_timing_mark(int64_t seq, uint8_t flags) {
    if (CdromTimingRecord* r = timing_at(seq)) r->flags |= flags;
}

void cd_timing_mark_armed(int64_t seq) {
    if (CdromTimingRecord* r = timing_at(seq)) {
        r->flags |= CD_TIMING_ARMED;
        r->irq_arm_cycle = cd_now();
        s_cd_timing_irq_seq = seq;
    }
}

// Remembers the record so that cd_timing_arm_pended can complete it when the interrupt is
// presented, or cd_timing_mark_lost_pended can mark it if a newer sector takes its place.
void cd_timing_mark_pended(int64_t seq) {
    cd_timing_mark(seq, CD_TIMING_PENDED);
    s_cd_timing_pending_seq = seq;
}

void cd_timing_mark_lost_pended() { cd_timing_mark(s_cd_timing_pending_seq, CD_TIMING_LOST); }

void cd_timing_clear_pended() { s_cd_timing_pending_seq = -1; }

void cd_timing_arm_pended() {
    cd_timing_mark_armed(s_cd_timing_pending_seq);
    s_cd_timing_pending_seq = -1;
}

void cd_timing_note_intc() {
    CdromTimingRecord* r = timing_at(s_cd_timing_irq_seq);
    // Only the first sighting is stamped; later calls for the same record leave its time
    // unchanged.
    if (r && !(r->flags & CD_TIMING_INTC)) {
        r->flags |= CD_TIMING_INTC;
        r->intc_cycle = cd_now();
    }
}

void cdrom_timing_reset() {
    s_cd_timing_stream_starts = 0;
    std::memset(s_probe_count, 0, sizeof s_probe_count);
    std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
    s_cd_timing_reset_seq = trace_ring_total(s_cd_timing);
    s_cd_timing_reset_cycle = cd_now();
}

uint64_t cdrom_timing_total() { return trace_ring_total(s_cd_timing); }

int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out) {
    // A larger number would turn negative in the cast to int64_t.
    if (seq > uint64_t(INT64_MAX)) return 0;
    const CdromTimingRecord* r = timing_at(int64_t(seq));
    if (!r || !out) return 0;
    *out = *r;
    return 1;
}

// Writes JSON members without the enclosing braces, which the caller has to add. The averages
// guard against a count of 0.
int cdrom_timing_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    typedef unsigned long long ull;
    const uint64_t total = trace_ring_total(s_cd_timing);
    const uint64_t records = total - s_cd_timing_reset_seq;
    // Records overwritten since the reset are missing from all the sums below. With ten more
    // records than the ring holds, dropped is 10.
    const uint64_t dropped = records > CDROM_TIMING_SIZE ? records - CDROM_TIMING_SIZE : 0;
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, intc = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
    uint64_t pended = 0, lost = 0, dma = 0, min_due = UINT64_MAX, max_buf = 0;
    trace_ring_each(s_cd_timing, s_cd_timing_reset_seq, total, [&](uint64_t s, const CdromTimingRecord& r) {
        // Sectors that did not enter the ring, such as XA audio, have a record but no data flag,
        // and are skipped.
        if (r.seq != s || !(r.flags & CD_TIMING_DATA)) return true;
        const uint64_t d = r.due_cycle, b = r.buffered_cycle;
        data += 1;
        if (d < min_due) min_due = d;
        if (b > max_buf) max_buf = b;
        if (b == d) exact += 1;
        if (b < d) early += 1;
        if (b > d) late += 1;
        if (b >= d) {
            const uint64_t lag = b - d;
            late_sum += lag;
            if (lag > late_max) late_max = lag;
            // Bins by lateness in cycles: 0, 1 to 64, 65 to 1024, 1025 to 5000, and above. A lag
            // of 700 falls into bin 2. Early sectors are in none of them.
            bins[lag == 0 ? 0 : lag <= 64 ? 1 : lag <= 1024 ? 2 : lag <= 5000 ? 3 : 4] += 1;
        }
        if (r.flags & CD_TIMING_ARMED) {
            // Close to 0 when INT1 was raised at once; for a pended sector it is the time until
            // the interrupt was presented.
            const uint64_t a = r.irq_arm_cycle - b;
            armed += 1;
            arm_sum += a;
            if (a > arm_max) arm_max = a;
        }
        if (r.flags & CD_TIMING_INTC) {
            const uint64_t x = r.intc_cycle - b;
            intc += 1;
            exp_sum += x;
            if (x > exp_max) exp_max = x;
            if (x > CD_PERIOD_1X) exp_over += 1;
        }
        if (r.flags & CD_TIMING_PENDED) pended += 1;
        if (r.flags & CD_TIMING_LOST) lost += 1;
        if (r.flags & CD_TIMING_DMA) dma += 1;
        return true;
    });
    // Without data sectors min_due is still UINT64_MAX, so the subtraction would be meaningless.
    const uint64_t span = data ? max_buf - min_due : 0;
    uint64_t latency = 0;
    for (uint64_t c : s_probe_cycles) latency += c;
    int n = std::snprintf(
        buffer, size_t(size),
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,"
        "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        ull(s_cd_timing_stream_starts), ull(records), ull(dropped), ull(data), ull(exact), ull(early), ull(late),
        ull(late ? late_sum / late : 0), ull(late_max), ull(bins[0]), ull(bins[1]), ull(bins[2]), ull(bins[3]),
        ull(bins[4]), ull(armed), ull(armed ? arm_sum / armed : 0), ull(arm_max), ull(intc),
        ull(intc ? exp_sum / intc : 0), ull(exp_max), ull(exp_over), ull(pended), ull(lost), ull(dma), ull(span),
        ull(cd_now() - s_cd_timing_reset_cycle), ull(s_probe_count[CD_PROBE_READ_START]),
        ull(s_probe_cycles[CD_PROBE_READ_START]), ull(s_probe_count[CD_PROBE_PAUSE]),
        ull(s_probe_cycles[CD_PROBE_PAUSE]), ull(s_probe_count[CD_PROBE_SEEK]), ull(s_probe_cycles[CD_PROBE_SEEK]),
        ull(s_probe_count[CD_PROBE_MOTOR]), ull(s_probe_cycles[CD_PROBE_MOTOR]), ull(s_probe_count[CD_PROBE_STOP]),
        ull(s_probe_cycles[CD_PROBE_STOP]), ull(latency));
    if (n < 0) return 0;
    return n < size ? n : size - 1;
}

// ---- sector bursts ----

void cd_burst_note_sector() {
    const uint32_t frame = cd_host_frame();
    const uint64_t ms = host_ms();
    CdromBurst* b = trace_ring_newest(s_bursts);
    // A burst stays open for 30 frames after its last sector: with last_frame 100, frame 130 still
    // joins it and 131 opens a new one. cdrom_load_in_progress uses the same length, so changing
    // one alone would make the two disagree on where a load ends.
    if (!b || uint32_t(b->last_frame + 30) < frame) {
        b = &trace_ring_push(s_bursts);
        std::memset(b, 0, sizeof *b);
        b->start_frame = frame;
        b->start_ms = ms;
    }
    b->sectors += 1;
    b->last_frame = frame;
    b->last_ms = ms;
    // Overwritten with each sector, so a burst shows the settings of its last one. A divisor of 0
    // goes with the route's rate, as the divisor plays no part there.
    if (cd_warm_route_active()) {
        b->rate = uint32_t(cd_warm_route_rate_for_burst());
        b->divisor = 0;
    } else {
        b->rate = uint32_t(g_instant_max_per_frame);
        b->divisor = uint32_t(g_disc_speed_divisor);
    }
}

uint32_t cd_burst_last_frame(int* any) {
    // The flag separates an empty ring from a burst whose last frame really is 0.
    const CdromBurst* b = trace_ring_newest(s_bursts);
    *any = b ? 1 : 0;
    return b ? b->last_frame : 0;
}

// Copies up to n bursts and returns how many were copied, which is fewer when the ring holds
// fewer. The newest burst has the number total - 1, so counting down from there gives the order.
int32_t cdrom_get_bursts(CdromBurst* out, int32_t n) {
    if (!out || n <= 0) return 0;
    // Newest first.
    uint64_t have = trace_ring_held(s_bursts);
    if (uint64_t(n) < have) have = uint64_t(n);
    const uint64_t total = trace_ring_total(s_bursts);
    for (uint64_t i = 0; i < have; ++i) out[i] = *trace_ring_at(s_bursts, total - 1 - i);
    return int32_t(have);
}

// Counts overwritten bursts too, so it can exceed what cdrom_get_bursts is able to return.
uint64_t cdrom_get_burst_total() { return trace_ring_total(s_bursts); }

uint64_t cdrom_get_dataready_fires() { return g_cd.dataready_fires; }
