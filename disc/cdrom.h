// The CD-ROM controller: the four ports at 0x1F801800-0x1F801803, its interrupt
// on line 2, DMA channel 3, the drive's speed settings and its diagnostics.
#pragma once
#include <cstdint>

#include "core/device_ports.h"  // CdromDebugSnapshot

// ---- ports, time and DMA (bus, scheduler, DMA channel 3) ----

uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
// Cycles to the controller's next event under interrupt mask `mask` (0xFFFFFFFF none).
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_advance(uint32_t n);
void cdrom_tick();
uint32_t cdrom_dma_sector_word_count();
int cdrom_dma_ready();
uint32_t cdrom_dma_read();
int32_t cdrom_get_setloc_lba();
int32_t cdrom_get_delivered_lba();

// ---- start-up and host ----

// Resets the controller; with a path, mounts that image (null keeps the mounted one).
void cdrom_init(const char* image_path);
// Fills the machine core's device port with the drive (cdrom_init does).
void cdrom_port_install();
int cdrom_has_disc();
// Simulates opening and closing the lid.
void debug_force_cd_reinsert();
int cdrom_data_read_active();
int cdrom_fmv_stream_pending();
int cdrom_xa_stream_active();

// ---- speed, warm routes, post-load boost ----

extern int32_t g_disc_speed_divisor;    // 1 native, N > 1 faster, 0 instant (a sector budget per frame)
extern int32_t g_game_divisor;          // applied once the game has started
extern int32_t g_instant_max_per_frame; // 1..4096

void cdrom_set_game_speed(int32_t divisor);
void cdrom_notify_game_started();
void cdrom_set_speed(int32_t divisor);
void cdrom_set_instant_rate(int32_t n);
int32_t cdrom_get_instant_rate();
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t entries, int32_t rate);
int cdrom_warm_route_set_enabled(int enabled);
int cdrom_warm_route_stats_json(char* buffer, int size);
void cdrom_accelerate_after_savestate();
void cdrom_savestate_boost_vblank();
int cdrom_savestate_cd_wait_active();
int32_t cdrom_savestate_boost_vblanks_remaining();
void cdrom_resync_deadlines_after_restore();
int cdrom_load_in_progress();

// ---- snapshot ----

uint32_t cdrom_snapshot_bytes();
int cdrom_snapshot_write(uint8_t* buffer);
int cdrom_snapshot_read(const uint8_t* bytes, uint32_t size);
// Whether read would take the record; changes no state of the drive.
int cdrom_snapshot_check(const uint8_t* bytes, uint32_t size);

// ---- diagnostics ----

CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* record);
