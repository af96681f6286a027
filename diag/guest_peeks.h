#include "platform/diag_text.h"
// The guest CPU and the guest memory around the current call, as JSON pieces
// shared by the crash report, the heartbeat file and the freeze dumps.
#pragma once
#include <cstdint>


struct CPUState;

// {"pc":..,"hi":..,"lo":..,"sr":..,"cause":..,"epc":..,"iec":..,"im2":..,"gpr":[..]}
// on one line; every value 0 when cpu is null.
void diag_cpu_object(DiagText* t, const CPUState* cpu);

// Up to len bytes of guest memory at addr into out: from the scratchpad or RAM
// (clamped to its end), nothing for other addresses or absent memory. Returns
// the number copied.
uint32_t diag_guest_peek(uint32_t addr, uint32_t len, uint8_t* out);

// The call that set ra: the J/JAL target encoded in the word at ra - 8, when
// there is one. Returns 1 and *target, else 0.
int diag_jal_target(uint32_t ra, uint32_t* target);

// {"ra":{..},"s0":{..},"jal_target":{..},"overlay_80165000":{..}} and, when
// with_scratchpad, "scratchpad":{..} as well: each {"addr","len","hex"}.
void diag_ram_peeks(DiagText* t, const CPUState* cpu, int with_scratchpad);
