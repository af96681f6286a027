/*
 * Defines the active-BIOS globals, constant-initialised, so early readers find them empty.
 */
#include "core/bios_image.h"

PsxBiosImage psx_bios_image = {};
const PsxBiosKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
