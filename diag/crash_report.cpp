// psx_last_run_report.json: built in one static buffer (no allocation, no
// locks, no C library formatting) so that it can be written from a signal
// handler on a failing thread.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "core/frame_counters.h"
#include "diag/crash_trace.h"
#include "diag/guest_peeks.h"
#include "diag/machine_probe.h"
#include "platform/code_modules.h"
#include "platform/diag_text.h"
#include "platform/file_atomic.h"
#include "platform/page_map.h"
#include "platform/stack_bounds.h"

// Upper bound for the whole JSON text. The early report is written only when its closing text and
// terminator still fit under this size.
static constexpr size_t k_report_bytes = 8u * 1024 * 1024;
static constexpr const char* k_report_path = "psx_last_run_report.json";

PLATFORM_LARGE_STATIC static char s_report[k_report_bytes];
static const char* s_exit_origin = "unknown";
// Scratch for the members other subsystems produce; the largest one first.
PLATFORM_LARGE_STATIC static char s_source_text[1024 * 1024];

// Keeps the pointer and not a copy, so the text must stay alive until the last report. It is
// printed into the JSON unescaped, so it must hold no quotes, backslashes or control characters.
// Null leaves the earlier origin in place.
void psx_crash_trace_set_exit_origin(const char* origin) {
    if (origin) s_exit_origin = origin;
}

// 0 when written, else the error.
static int write_report(const DiagText* t, size_t extra) {
    // extra counts bytes already placed after t->pos but not yet part of the text, as with the
    // placeholder ending. A failure that leaves errno at 0 becomes EIO, so a failed write cannot
    // be taken for a good one.
    return platform_write_file_atomic(k_report_path, t->buf, t->pos + extra) ? 0 : (errno ? errno : EIO);
}

static void put_interp_unsupported(DiagText* t) {
    DiagInterpUnsupported u;
    diag_interp_unsupported(&u);
    // The interpreter's reason starts as "": a text with nothing printable is no reason either.
    char reason[384];
    // An absent reason and one that escapes to nothing both become "(none)", so the member is
    // never an empty string.
    if (!u.reason || diag_escape(reason, sizeof reason, u.reason, 0) == 0) std::strcpy(reason, "(none)");
    diag_text_printf(t,
                     "  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n    \"pc\": \"0x%08X\",\n"
                     "    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n    \"block_entry\": \"0x%08X\",\n"
                     "    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n    \"insns_into_block\": %u\n  },\n",
                     static_cast<unsigned long long>(u.midblock_count), u.pc, u.insn, reason, u.block_entry,
                     u.entry_ra, u.entry_sp, u.insns_into_block);
}

static const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Stack scans read other frames' words wholesale, padding included; the
// address sanitizer must not take that for an overflow.
__attribute__((no_sanitize("address"))) static uintptr_t load_stack_word(uintptr_t at) {
    // Does no checking itself: callers round the address down to a multiple of 8 and hold it
    // against the stack bounds first.
    return *reinterpret_cast<const uintptr_t*>(at);
}

// Words of [from, to) that are readable: they must lie on the running stack.
static int stack_range_readable(uintptr_t from, uintptr_t to) {
    uintptr_t lo = 0, hi = 0;
    if (!platform_stack_bounds(&lo, &hi)) return 0;
    // from <= to also catches a range that wraps: from 0xFFFFFFFFFFFFFFF8, adding 8 gives 0, which
    // would pass the test against hi. With unknown bounds nothing counts as readable.
    return from >= lo && to <= hi && from <= to;
}

// Writes the "seh" member from the saved signal context. Without a context, or on a processor
// other than x86-64, the registers stay 0, access stays "?" and the stack scan comes out empty,
// but the member keeps its shape.
static void put_host_fault(DiagText* t, const PsxHostFault* f) {
    uintptr_t rip = 0, rsp = 0;
    unsigned long long rax = 0, rcx = 0, rdx = 0, r8 = 0, r9 = 0;
    const char* access = "?";
#if defined(__x86_64__)
    if (f->ucontext) {
        const greg_t* g = static_cast<const ucontext_t*>(f->ucontext)->uc_mcontext.gregs;
        rip = static_cast<uintptr_t>(g[REG_RIP]);
        rsp = static_cast<uintptr_t>(g[REG_RSP]);
        rax = static_cast<unsigned long long>(g[REG_RAX]);
        rcx = static_cast<unsigned long long>(g[REG_RCX]);
        rdx = static_cast<unsigned long long>(g[REG_RDX]);
        r8 = static_cast<unsigned long long>(g[REG_R8]);
        r9 = static_cast<unsigned long long>(g[REG_R9]);
        if (f->signo == SIGSEGV || f->signo == SIGBUS) {
            // Page-fault error code: bit 4 instruction fetch, bit 1 write.
            unsigned long long err = static_cast<unsigned long long>(g[REG_ERR]);
            // The fetch bit is tested first, so 0x14 reads as execute, 0x6 as write and 0x4 as
            // read.
            access = (err & 0x10) ? "execute" : (err & 0x2) ? "write" : "read";
        }
    }
#endif
    // Only these two signals report fault_addr; for others the field is printed as 0.
    int memory_fault = f->signo == SIGSEGV || f->signo == SIGBUS;
    uintptr_t lo = 0, hi = 0;
    platform_stack_bounds(&lo, &hi);
    diag_text_printf(t, "  \"seh\": {\n    \"code\": \"0x%08lX\",\n    \"address\": \"%016llX\",\n",
                     static_cast<unsigned long>(f->signo), static_cast<unsigned long long>(rip));
    diag_text_printf(t, "    \"access\": \"%s\",\n    \"fault_addr\": \"0x%016llX\",\n", access,
                     static_cast<unsigned long long>(memory_fault ? f->fault_addr : 0));
    // The stack grows downwards, so its base is the high bound and its limit the low one.
    diag_text_printf(t,
                     "    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n    \"stack_base\": \"0x%llX\",\n"
                     "    \"stack_limit\": \"0x%llX\",\n",
                     static_cast<unsigned long long>(rip), static_cast<unsigned long long>(rsp),
                     static_cast<unsigned long long>(hi), static_cast<unsigned long long>(lo));
    diag_text_printf(t,
                     "    \"thread_id\": %lu,\n    \"registers\": {\"rax\":\"0x%llX\",\"rcx\":\"0x%llX\","
                     "\"rdx\":\"0x%llX\",\"r8\":\"0x%llX\",\"r9\":\"0x%llX\"},\n",
                     static_cast<unsigned long>(syscall(SYS_gettid)), rax, rcx, rdx, r8, r9);
    char path[520], escaped[520];
    uintptr_t base = 0;
    platform_code_module_of(rip, &base, path, sizeof path);
    diag_escape(escaped, sizeof escaped, path, 0);
    diag_text_printf(t, "    \"module\": \"%s\",\n    \"module_base\": \"%016llX\",\n    \"module_offset\": \"0x%llX\",\n",
                     escaped, static_cast<unsigned long long>(base),
                     static_cast<unsigned long long>(base ? rip - base : 0));
    diag_text_put(t, "    \"stack_scan\": [");
    int entries = 0;
    // Rounded only after the raw value has been printed above, so that the scan reads whole
    // aligned words.
    rsp &= ~static_cast<uintptr_t>(7);
    if (rsp && stack_range_readable(rsp, rsp + 8)) {
        // Looks at no more than 512 words, 4,096 bytes, and stops sooner at 24 entries or at the
        // end of the stack.
        for (int i = 0; i < 512 && entries < 24; ++i) {
            uintptr_t at = rsp + static_cast<uintptr_t>(i) * 8;
            if (!stack_range_readable(at, at + 8)) break;
            uintptr_t v = load_stack_word(at);
            uintptr_t mbase = 0;
            // Small values cannot be code addresses worth a lookup, so they are dropped first.
            // Whatever lies in a loaded module is listed, whether or not it is a return address;
            // put_native_stack is stricter. path can be reused here because the faulting module
            // has already been printed.
            if (v <= 0xFFFF || !platform_code_module_of(v, &mbase, path, sizeof path)) continue;
            diag_escape(escaped, sizeof escaped, base_name(path), 0);
            diag_text_printf(t, "%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", entries ? "," : "", escaped,
                             static_cast<unsigned long long>(v - mbase));
            ++entries;
        }
    }
    diag_text_put(t, entries ? "\n    ]\n  },\n" : "]\n  },\n");
}

// loads_allowed is not read from the status but worked out: it is 1 only while load_freeze and
// resimulating are both 0.
static void put_overlay_loader(DiagText* t) {
    DiagOverlayStatus o;
    diag_overlay_status(&o);
    diag_text_printf(t,
                     "  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n"
                     "    \"resimulating\": %d,\n    \"loads_allowed\": %d,\n    \"active\": %u,\n"
                     "    \"valid_count\": %u,\n    \"registered\": %u,\n    \"regions_checked\": %u,\n"
                     "    \"last_crc\": \"0x%08X\",\n    \"last_file_found\": %u,\n    \"loads\": %u,\n"
                     "    \"invalidations\": %u,\n    \"revalidations\": %u,\n    \"stale_blocked\": %llu,\n"
                     "    \"disp_native\": %llu,\n    \"disp_interp\": %llu\n  },\n",
                     o.inprogress, o.load_freeze, o.resimulating, (!o.load_freeze && !o.resimulating) ? 1 : 0,
                     o.active, o.valid_count, o.registered, o.regions_checked, o.last_crc, o.last_file_found, o.loads,
                     o.invalidations, o.revalidations, static_cast<unsigned long long>(o.stale_blocked),
                     static_cast<unsigned long long>(o.disp_native), static_cast<unsigned long long>(o.disp_interp));
}

// Fetches one JSON text into s_source_text and copies it to the report at once, since the next
// member reuses that buffer; cap must not exceed its size. An empty source leaves out name and
// comma too, which keeps the JSON valid. With a null name the text goes in as it stands, so the
// source must bring its own member names and trailing comma.
static void put_source_member(DiagText* t, const char* name, DiagJsonSource DiagMachineProbe::*which, size_t cap) {
    size_t n = diag_json_source(which, s_source_text, cap);
    if (n == 0) return;
    if (name) diag_text_printf(t, "  \"%s\": ", name);
    diag_text_put(t, s_source_text);
    if (name) diag_text_put(t, ",\n");
}

// Call sites: the bytes before a return address encode a call instruction.
static int follows_call(uintptr_t v) {
    // Reads up to 6 bytes before v, so the caller must make sure those are mapped code. The forms
    // are E8 with a 32-bit offset (5 bytes), FF 15 through memory (6), FF with a register or a
    // plain register address (2), and FF with an 8-bit offset (3). A prefix does not matter: 41 FF
    // D0, a call through r8, matches on its last two bytes. A match is only likely, as other bytes
    // can look the same.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(v);
    if (p[-5] == 0xE8) return 1;
    if (p[-6] == 0xFF && p[-5] == 0x15) return 1;
    if (p[-2] == 0xFF && ((p[-1] >= 0xD0 && p[-1] <= 0xD7) || (p[-1] >= 0x10 && p[-1] <= 0x17))) return 1;
    if (p[-3] == 0xFF && p[-2] >= 0x50 && p[-2] <= 0x57) return 1;
    return 0;
}

// The executable's code bounds, learnt before any handler runs: the loader's
// module walk is no call for a signal handler.
static uintptr_t s_exe_base = 0, s_exe_text_lo = 0, s_exe_text_hi = 0;
static int s_exe_bounds_known = 0;

// Does the lookup once and keeps the result even if no bounds were found; a text_lo of 0 then
// makes put_native_stack skip its scan.
void psx_crash_trace_prepare() {
    if (s_exe_bounds_known) return;
    platform_exe_text_bounds(&s_exe_base, &s_exe_text_lo, &s_exe_text_hi);
    s_exe_bounds_known = 1;
}

// Finds likely callers without unwinding: it walks the stack's words from start to the high end
// and keeps those that point into the executable just after a call. Old return addresses left in
// unused slots therefore show up as well. Addresses are given relative to the module base, so they
// compare across runs that load it elsewhere.
static void put_native_stack(DiagText* t, uintptr_t start) {
    psx_crash_trace_prepare();  // a report before the handlers were installed learns them here
    const uintptr_t base = s_exe_base, text_lo = s_exe_text_lo, text_hi = s_exe_text_hi;
    uintptr_t lo = 0, hi = 0;
    int have_stack = platform_stack_bounds(&lo, &hi);
    start &= ~static_cast<uintptr_t>(7);
    diag_text_printf(t,
                     "  \"native_stack\": {\n    \"module_base\": \"0x%llX\",\n    \"text_lo_rva\": \"0x%llX\",\n"
                     "    \"text_hi_rva\": \"0x%llX\",\n    \"frames\": [",
                     static_cast<unsigned long long>(base), static_cast<unsigned long long>(text_lo ? text_lo - base : 0),
                     static_cast<unsigned long long>(text_hi ? text_hi - base : 0));
    struct Hist {
        uint32_t rva, n;
    };
    Hist hist[24];
    int hist_count = 0, runs = 0;
    uint32_t total = 0, run_rva = 0, run_n = 0;
    // Equal neighbours are folded into one entry: hits A, A, B give A with n 2, then B with n 1.
    // The first call finds run_n at 0 and prints nothing. After 256 runs the list stops growing,
    // while total and the histogram go on counting.
    auto emit_run = [&]() {
        if (run_n == 0 || runs >= 256) return;
        diag_text_printf(t, "%s{\"rva\":\"0x%X\",\"n\":%d}", runs ? "," : "", run_rva, static_cast<int>(run_n));
        ++runs;
    };
    // A start outside the running stack's bounds gives an empty frame list, not a read of foreign
    // memory.
    if (text_lo && have_stack && start >= lo && start < hi) {
        for (uintptr_t at = start; at + 8 <= hi && total < 300000; at += 8) {
            uintptr_t v = load_stack_word(at);
            // The range test must come before follows_call, which reads through v. The margin of 7
            // keeps its lowest read, v - 6, inside the text: the smallest v accepted reads from
            // text_lo + 1.
            if (v < text_lo + 7 || v >= text_hi || !follows_call(v)) continue;
            uint32_t rva = static_cast<uint32_t>(v - base);
            ++total;
            if (run_n && rva == run_rva) {
                ++run_n;
            } else {
                emit_run();
                run_rva = rva;
                run_n = 1;
            }
            int h = 0;
            while (h < hist_count && hist[h].rva != rva) ++h;
            // Only the first 24 distinct addresses get a slot. Later ones count in total alone, so
            // the histogram's counts can add up to less than total.
            if (h < hist_count) {
                ++hist[h].n;
            } else if (hist_count < 24) {
                hist[hist_count++] = {rva, 1};
            }
        }
        // A run is printed when the address changes, so the last one is still pending here.
        emit_run();
    }
    diag_text_printf(t, "],\n    \"total_frames\": %u,\n    \"runs_emitted\": %d,\n    \"histogram\": [", total, runs);
    for (int h = 0; h < hist_count; ++h)
        diag_text_printf(t, "%s{\"rva\":\"0x%X\",\"n\":%u}", h ? "," : "", hist[h].rva, hist[h].n);
    diag_text_put(t, "]\n  },\n");
}

// Must come last, because its final text also closes the report's outer object.
static void put_tails(DiagText* t) {
    uint64_t total = crash_trace_dispatch_seq_get();
    uint64_t count = total < 256 ? total : 256;
    diag_text_printf(t, "  \"dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %llu,\n    \"addrs\": [",
                     static_cast<unsigned long long>(total), static_cast<unsigned long long>(count));
    // Goes from oldest to newest. The sequence number runs on while the ring index wraps at
    // 65,536: with a total of 70,000 the first entry is number 69,744, read from index 4,208.
    for (uint64_t i = 0; i < count; ++i)
        diag_text_printf(t, "%s\"0x%08X\"", i ? "," : "",
                         crash_trace_dispatch_ring_get(static_cast<uint32_t>((total - count + i) & 0xFFFF)));
    diag_text_put(t, "]\n  },\n");

    total = crash_trace_unknown_seq_get();
    count = total < 50 ? total : 50;
    diag_text_printf(t,
                     "  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %llu,\n    \"entries\": [",
                     static_cast<unsigned long long>(total), static_cast<unsigned long long>(count));
    for (uint64_t i = 0; i < count; ++i) {
        UnknownDispatchRecord r;
        // Takes the running sequence number itself, unlike the dispatch ring above, whose index is
        // masked here.
        crash_trace_unknown_get(&r, total - count + i);
        diag_text_printf(t,
                         "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                         "\"a1\":\"0x%08X\",\"frame\":%u}",
                         i ? "," : "", static_cast<unsigned long long>(r.seq), r.addr, r.phys, r.ra, r.a0, r.a1,
                         r.frame);
    }
    diag_text_put(t, "]\n  },\n");
    // The interpreter keeps no dirty-block log in this build.
    diag_text_put(t, "  \"dirty_block_tail\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"entries\": []\n  }\n}\n");
}

// Builds the report in order and writes it twice: first with a null native stack, then again with
// the stack and the dispatch tails. A crash during the scan thus leaves the first report to read.
// host_fault may be null, which drops the "seh" member. The text and scratch buffers are static,
// so two dumps must not overlap.
void psx_crash_trace_dump(const char* reason, const void* host_fault) {
    const PsxHostFault* fault = static_cast<const PsxHostFault*>(host_fault);
    DiagText t{s_report, k_report_bytes, 0};
    s_report[0] = 0;
    char escaped[384];
    if (diag_escape(escaped, sizeof escaped, reason, 0) == 0) std::strcpy(escaped, "(unknown)");
    diag_text_put(&t, "{\n");
    diag_text_printf(&t, "  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n", escaped, s_exit_origin);
    const char* degraded = diag_degraded_reason();
    char degraded_text[640];
    diag_escape(degraded_text, sizeof degraded_text, degraded ? degraded : "", 1);
    diag_text_printf(&t, "  \"autocompile_degraded\": %d,\n  \"autocompile_degraded_reason\": \"%s\",\n",
                     degraded ? 1 : 0, degraded_text);
    char stamp[32] = "";
    DiagText stamp_text{stamp, sizeof stamp, 0};
    const std::time_t now = std::time(nullptr);  // time() may be called from a signal handler; gmtime_r may not
    // If the clock cannot be read, stamp stays empty and the timestamp is printed as "".
    if (now != static_cast<std::time_t>(-1)) diag_text_utc_stamp(&stamp_text, static_cast<long long>(now));
    diag_text_printf(&t, "  \"build\": \"%s\",\n  \"timestamp\": \"%s\",\n  \"frame\": %llu,\n", psx_build_id(), stamp,
                     static_cast<unsigned long long>(s_frame_count));
    diag_text_printf(&t, "  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n  \"last_store_pc\": \"0x%08X\",\n",
                     diag_dispatch_depth(), g_debug_current_func_addr, g_debug_last_store_pc);
    put_interp_unsupported(&t);
    if (fault) put_host_fault(&t, fault);
    // Without a CPU the member is still present as null, and diag_ram_peeks is handed the same
    // null pointer.
    const CPUState* cpu = debug_cpu_ptr;
    if (cpu) {
        diag_text_put(&t, "  \"cpu\": ");
        diag_cpu_object(&t, cpu);
        diag_text_put(&t, ",\n");
    } else {
        diag_text_put(&t, "  \"cpu\": null,\n");
    }
    diag_text_put(&t, "  \"ram_peeks\": ");
    diag_ram_peeks(&t, cpu, 1);
    diag_text_put(&t, ",\n");
    put_overlay_loader(&t);
    // No recent-function ring or recursion tracker is kept in this build.
    diag_text_put(&t, "  \"recursion_func\": \"0x00000000\",\n");
    diag_text_put(&t, "  \"recent_fn\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"addrs\": []\n  },\n");
    // No name is given, so this source supplies complete members, commas included.
    put_source_member(&t, nullptr, &DiagMachineProbe::reentry_json, 8192);
    put_source_member(&t, "stack_profile", &DiagMachineProbe::stack_profile_json, 24576);
    put_source_member(&t, "xprobe", &DiagMachineProbe::xprobe_json, sizeof s_source_text);
    if (ce_profile_json(s_source_text, 49152) > 0) {
        diag_text_put(&t, "  \"ce_profile\": ");
        diag_text_put(&t, s_source_text);
        diag_text_put(&t, ",\n");
    }

    // A complete report exists before the stack is scanned.
    static const char k_placeholder[] = "  \"native_stack\": null\n}\n";
    // -1 means the early report was not tried because it did not fit, which the message at the end
    // treats like a failed write.
    int first_error = -1;
    if (t.pos + sizeof k_placeholder <= k_report_bytes) {
        // t.pos is left alone, so the real native stack later overwrites this ending. The copy
        // includes the terminator, but the length passed on leaves it out of the file.
        std::memcpy(s_report + t.pos, k_placeholder, sizeof k_placeholder);
        first_error = write_report(&t, sizeof k_placeholder - 1);
    }

    // The address of a local lies in this frame, and callers lie above it. After a fault the
    // interrupted code's own stack pointer is used instead, so the scan begins where the failure
    // happened and not in the handler.
    uintptr_t start = reinterpret_cast<uintptr_t>(&t);
#if defined(__x86_64__)
    if (fault && fault->ucontext)
        start = static_cast<uintptr_t>(static_cast<const ucontext_t*>(fault->ucontext)->uc_mcontext.gregs[REG_RSP]);
#endif
    put_native_stack(&t, start);
    put_tails(&t);
    // Covers the full text, with no extra bytes, as put_tails has closed the object through t.pos.
    const int error = write_report(&t, 0);
    // One line for a lost report; the report without the stack may stand.
    if (error) platform_say_not_written(first_error == 0 ? "native stack of the process report" : "process report",
                                        k_report_path, error);
}
