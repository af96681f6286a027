#include "core/generated_stand_ins.h"

#include "core/interrupts_internal.h"

PsxGeneratedStandIns g_psx_stand_ins;

void psx_stand_ins_install(const PsxGeneratedStandIns* stand_ins) {
    g_psx_stand_ins = stand_ins ? *stand_ins : PsxGeneratedStandIns{};
    irq_check_due_refresh();
}
