// The debug server's cycle watch (guest cycles at an anchor pc, or spent
// between an anchor and an end pc) and PC probes (hit counters and samples of
// register state at up to 16 pcs). Both look at dispatched guest addresses;
// the dispatcher reaches them only while g_psx_trace_pcs is set.
#pragma once
#include <string>
#include <vector>
#include <cstdint>

#include "platform/number_text.h"

struct CPUState;

// Server start: both idle, then the probes armed from PSX_QZ_INTRO_PROBE and PSX_PC_PROBE.
void pc_watch_start();
void pc_watch_note(const CPUState* cpu, uint32_t pc);
// Probe list text in the one list grammar (value_list_read), numbers in
// `form` (the environment's notation, or the debug server's C notation): adds
// each pc, reduced to 29 bits, that is not 0 and not present while fewer than
// 16 are set. Returns the slots in use, or -1 when the list is refused: then
// nothing is added and *why says why. *left_out, when given, gets the new pcs
// that found every probe taken.
int pc_probe_parse_list(const char* text, PsxNumberForm form, std::string* why, int* left_out = nullptr);
// The same list read into *pcs, adding nothing (the start-up checks
// PSX_PC_PROBE with it): false with *why and *pcs as it was.
bool pc_probe_list_read(const char* text, PsxNumberForm form, std::vector<uint32_t>* pcs, std::string* why);
