// The drive's settings around the mount: warm routes, the disc's region (a
// PAL disc runs at 50 Hz), the game's disc speed and read budget, and the
// memory-card slots.
#pragma once
#include <array>
#include <filesystem>

#include "app/launch_values.h"
#include "devices/memcard.h"

// Before the guest runs and before the host is up: a PAL disc changes the
// VBlank period of the guest and of the presentation.
void setup_warm_routes_and_region(const LaunchValues& v, const std::filesystem::path& mounted);
// After the disc patches are armed: the speed the game gets once it starts.
void setup_disc_speed(const LaunchValues& v);
// The two slot specs; the texts stay owned by v.
std::array<MemcardSlotSpec, 2> memcard_slot_specs(const LaunchValues& v);
