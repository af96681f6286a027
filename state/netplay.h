// Netplay configuration and the netplay, rollback, input-scheduler, lobby and
// rewind interfaces. Only the configuration, the pad normaliser, the session
// pad release and the Start-button diagnostics do real work: every session,
// lobby and rewind operation answers "inactive" (see netplay_inert.h).
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

enum : int32_t { PSX_NET_TRANSPORT_DEFAULT = 0, PSX_NET_TRANSPORT_ICE = 1, PSX_NET_TRANSPORT_LAN = 2 };
enum : int32_t { PSX_NET_MODE_DELAY = 0, PSX_NET_MODE_ROLLBACK = 1 };

struct PsxNetplayConfig {
    int32_t enabled;
    int32_t local_slot;
    int32_t slots;
    int32_t reserved0;
    int32_t reserved1;
    int32_t input_player;
    int32_t delay_frames;
    int32_t prediction_frames;
    int32_t reserved2;
    int32_t force_turn;
    int32_t transport;
    int32_t mode;
    uint32_t session_id;
    char bind_address[64];
    char peer_address[64];
};

// One pad sample as the host frame takes it: active-low buttons, sticks (0x80 centre).
struct PsxNetPad {
    uint16_t buttons;
    uint8_t lx, ly, rx, ry;
    uint8_t analog;
    uint8_t valid;
};
static_assert(sizeof(PsxNetPad) == 8);

void psx_netplay_config_defaults(PsxNetplayConfig* config);
void psx_netplay_apply_env(PsxNetplayConfig* config);
void psx_netplay_normalize_pad(PsxNetPad* sample);
void psx_netplay_release_pads();
int psx_netplay_diag_snapshot(char* text, size_t size, uint32_t* a, uint32_t* b);
void psx_netplay_admit_wait_info(char* text, size_t size, uint32_t* a, uint32_t* b);
void psx_netplay_rb_cpu_for_present_digest(CPUState* destination, const CPUState* source);
const char* psx_lobby_default_url();
int psx_lobby_settle_session_bios(char* text, size_t size);

// Start-button diagnostics, each switched on by its variable being exactly "1".
int psx_start_bisect_enabled();
int psx_start_bisect_no_gc_update_in_admit();
int psx_start_bisect_no_tiphold_capture();
int psx_start_bisect_no_catchup();
int psx_start_bisect_no_replay_produce();
int psx_start_bisect_spin_log();
int psx_start_consumer_enabled();
int psx_start_bisect_log(const char* path_tag, uint32_t frame, int sdl, int cap, int deb, int sio, int latch,
                         int tip_hold, int resim);
uint32_t psx_start_consumer_offline_frame();
void psx_start_consumer_note(int slot, uint32_t frame, uint16_t buttons);
