#include "core/cpu_flags.h"

int32_t g_ls_mode = 0;
int32_t g_ls_suppress_record = 0;
int32_t g_ls_replay_active = 0;
int g_ds_recording = 0;
uint32_t g_psx_last_fn_entry = 0;
int32_t g_psx_precise_slice = 0;
int32_t g_psx_cps_mode = 0;
