// The debug server's cycle watch (guest cycles at an anchor pc, or spent
// between an anchor and an end pc) and PC probes (hit counters and samples of
// register state at up to 16 pcs). Both look at dispatched guest addresses;
// the dispatcher reaches them only while g_psx_trace_pcs is set.
#pragma once
#include <string>
#include <vector>
#include <cstdint>

struct CPUState;

// Server start: both idle, then the probes armed from PSX_QZ_INTRO_PROBE and PSX_PC_PROBE.
void pc_watch_start();
void pc_watch_note(const CPUState* cpu, uint32_t pc);
// Probe list text (commas and white space between numbers in C notation):
// adds each pc, reduced to 29 bits, that is not 0 and not present while fewer
// than 16 are set. Returns the slots in use, or -1 when a token is not a
// number of at most 32 bits: then nothing is added and *bad_token holds it.
int pc_probe_parse_list(const char* text, std::string* bad_token);
// The same list read into *pcs, adding nothing (the start-up checks
// PSX_PC_PROBE with it): false with *bad_token and *pcs as it was.
bool pc_probe_list_read(const char* text, std::vector<uint32_t>* pcs, std::string* bad_token);
