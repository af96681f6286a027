// The netplay session, rollback engine, input scheduler, lobby and rewind
// interfaces. No session, lobby or rewind exists in this build: every
// operation reports inactivity, refuses, or does nothing, so the callers'
// netplay, lobby and rewind branches stay off.
#pragma once
#include <cstddef>
#include <cstdint>

#include "state/netplay.h"

// A forward declaration is enough because CPUState appears below only behind pointers; callers
// then don't pull in the CPU header.
struct CPUState;

// Lobby records; nothing reads them while the lobby is unavailable.
struct PsxLobbyBiosOffer {
    // Text is held inline in fixed arrays, so copying a record copies its text and there is
    // nothing to free. The same holds for the records below.
    char token[32];
    uint32_t checksum;
};
struct PsxLobbyTurnCredentials {
    // Each array has to hold its terminator too, which leaves 63 characters for the user and the
    // password and 127 for the url.
    char user[64];
    char password[64];
    char url[128];
};
struct PsxLobbyMatchCaps {
    // Both fields are plain 32-bit integers, so the record has no pointers and can be compared or
    // copied field by field.
    int32_t max_slots;
    int32_t rollback;
};
struct PsxLobbyJoinInfo {
    char room[64];
    char host[64];
    // A count, not an index; 0 in the zeroed record that psx_lobby_join_info hands out.
    int32_t members;
};

// Operations with a fixed non-zero answer.
int psx_netplay_start(const PsxNetplayConfig* config);  // -1: the session never starts
// Test the sign and not the truth value: -1 is non-zero and would pass a plain if.
int psx_netplay_local_slot();                           // -1: no slot
// A literal owned by the implementation; don't free it.
const char* psx_netplay_transport_name();               // "none"
// Must stay non-zero while there is no session, because a frame loop that gates on it would
// otherwise stop.
int psx_netplay_poll_admit();                           // 1: every frame may run
int psx_netplay_input_delay();                          // 2
uint32_t psx_netplay_running_liveness_timeout_ms();     // 1500
// The 0xFFFF written is the idle value of an active-low pad, so it can be used as a pad sample
// even by a caller that ignores the 0. The pointer may be null.
int psx_netplay_live_pad_buttons(uint16_t* out);        // writes 0xFFFF, returns 0
uint32_t np_sched_wire_for_sim(uint32_t frame);         // frame
int np_sched_real_delay_enabled();                      // 1
// The frame, slot and both input values are ignored, and nothing is recorded for the frame.
// tag_out may be null when the caller has no use for the tag.
int np_sched_on_remote_miss(uint32_t frame, int slot, int predicted, int actual, const char** tag_out);  // "stub", 1
const char* np_sched_admit_stall_tag();                 // ""
// From here to psx_lobby_request_start the commands fail straight away with -1. The failure is
// final, so retrying or polling for a later result gains nothing.
int psx_lobby_connect(const char* url);
int psx_lobby_create(const char* name, int slots);
int psx_lobby_join(const char* room);
int psx_lobby_leave();
int psx_lobby_kick(int member);
int psx_lobby_move_member(int member, int slot);
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps);
// A negative result means no measurement; don't add it to a sum or show it as milliseconds.
int psx_lobby_member_latency_ms(int member);
int psx_lobby_send_signal(const char* text);
int psx_lobby_request_turn_credentials();
int psx_lobby_set_ready(int ready);
int psx_lobby_request_start();
// This and the next three text getters return a terminated string, not null, that lives as long as
// the program.
const char* psx_lobby_display_name();
const char* psx_lobby_player_id();
const char* psx_lobby_disc_fp();
const char* psx_lobby_host_player_id();
const char* psx_lobby_game_version();  // "dev"
// The four record getters return a pointer to a static zeroed record, not null. The pointer stays
// valid for the whole run, and the record belongs to the implementation.
const PsxLobbyBiosOffer* psx_lobby_bios_offer();
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials();
const PsxLobbyMatchCaps* psx_lobby_match_caps();
const PsxLobbyJoinInfo* psx_lobby_join_info();
// Returns 1 when there is an image and 0 when not, the same convention as
// psx_savestate_menu_overlay_image; on 0 the outputs that were supplied are set to null and zero.
int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);
// The fixed answer is 0.0, so an offset derived from it by multiplication is zero as well.
double psx_rewind_slide();

// Operations that answer 0 or do nothing.

// Session
int psx_netplay_active();
// For the int queries in these groups 0 is the inactive answer; a replacement that returns
// non-zero switches on the branch that tests it.
int psx_netplay_is_running();
int psx_netplay_ice_failed();
void psx_netplay_diag_tick();
int psx_netplay_input_player();
// Stays at 0 however many frames run, so it can't serve as a frame counter or a timestamp.
uint32_t psx_netplay_sim_tick();
void psx_netplay_shutdown();
void psx_netplay_cold_reset();
// The sample is not kept, so a temporary on the caller's stack is fine.
void psx_netplay_stage_local(int slot, const PsxNetPad* sample);
void psx_netplay_pad_trace_dev(int slot, uint16_t buttons);
void psx_netplay_on_rb_snap_loaded();
void psx_netplay_hc_fork_recovery_restart();
void psx_netplay_hc_fork_recovery_clear();
void psx_netplay_cd_bisect_arm(int on);
int psx_netplay_cd_bisect_active();
int psx_netplay_needs_local_sample();
int psx_netplay_input_desync();
int psx_netplay_peer_disconnected();
void psx_netplay_touch_peer_liveness();
void psx_netplay_bind_guest_saves(int on);
int psx_netplay_is_host();
// A 0 means no save was scheduled; a caller that must have the state saved has to do it itself.
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
int psx_netplay_in_load_barrier();
// Named as a read that clears, but there is no flag behind it, so repeated calls agree.
int psx_netplay_consume_load_apply_failed();
void psx_netplay_pump();
void psx_netplay_finish_frame();
int psx_netplay_remote_lead();
int psx_netplay_catchup_budget();
void psx_netplay_catchup_consume_frame();
// Does not block for timeout_ms, so don't count on it to yield the processor.
int psx_netplay_wait_recv(uint32_t timeout_ms);
// No reference to the CPU is retained, and null is accepted.
void psx_netplay_bind_cpu(CPUState* cpu);
uint32_t psx_netplay_resolved_through();
uint32_t psx_netplay_hash_confirm_through();
int psx_netplay_rollback_mode();
// Takes the CPU by writable pointer, yet leaves it as it was; the caller's registers and pc remain
// current after the call.
void psx_netplay_poll_snap(CPUState* cpu, uint32_t pc);
int psx_netplay_is_resimulating();

// Rollback engine
void psx_netplay_rb_bind(CPUState* cpu);
// The result is 0 here against -1 from psx_netplay_start, so one shared error check doesn't fit
// both.
int psx_netplay_rb_start(const PsxNetplayConfig* config);
void psx_netplay_rb_shutdown();
void psx_netplay_rb_cold_reset();
void psx_netplay_rb_poll(CPUState* cpu, uint32_t pc);
void psx_netplay_rb_flush_resume();
int psx_netplay_rb_top_level_resume_active();
// pc_out is written in no case; initialise it and check the result before jumping anywhere.
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* pc_out);
void psx_netplay_rb_request_snap();
// The frame is ignored and no state is restored, so execution continues from where it was.
int psx_netplay_rb_begin_rewind(uint32_t frame);
int psx_netplay_rb_tip_extend();
int psx_netplay_rb_rewind_suppressed();
int psx_netplay_rb_fmv_defer_rewind();
int psx_netplay_rb_fmv_media_active();
int psx_netplay_rb_lockstep_no_invent();
int psx_netplay_rb_fmv_settle_active();
int psx_netplay_rb_fmv_desync_hold();
void psx_netplay_rb_clear_fmv_desync_hold();
void psx_netplay_rb_request_post_fmv_heal_kf();
int psx_netplay_rb_post_fmv_heal_eligible();
int psx_netplay_rb_fmv_episode_unsafe();
int psx_netplay_rb_media_kf_probe_match();
void psx_netplay_rb_media_kf_on_ready();
int psx_netplay_rb_media_kf_busy();
int psx_netplay_rb_poll_replay_stall();
int psx_netplay_rb_take_promote_sweep();
int psx_netplay_rb_fmv_unlock_grace_active();
void psx_netplay_rb_pump();
int psx_netplay_rb_boot_dig0_gate();
void psx_netplay_rb_boot_dig0_note_local(uint32_t digest);
void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest);
int psx_netplay_rb_active();
int psx_netplay_rb_is_resimulating();
int psx_netplay_rb_tip_holding();
uint32_t psx_netplay_rb_episode_target();
int psx_netplay_rb_tip_hold_invent_slack();
int psx_netplay_rb_tip_hold_rereplay_pending();
uint32_t psx_netplay_rb_tip_hold_rereplay_from();
int psx_netplay_rb_tip_runway();
int psx_netplay_rb_tip_hold_block_quiet();
int psx_netplay_rb_ignore_peer_frame_commit();
int psx_netplay_rb_abort_resim_core_mismatch();
int psx_netplay_rb_load_pending();
int psx_netplay_rb_baseline_fork_cap();
int psx_netplay_rb_try_admit();
void psx_netplay_rb_finish_frame();
uint32_t psx_netplay_rb_confirmed_frontier();
uint32_t psx_netplay_rb_confirmed_remaining();
void psx_netplay_rb_ownership_step();
uint32_t psx_netplay_rb_episode_count();
// Taking the count does not change psx_netplay_rb_replay_ticks_total; both remain 0.
uint32_t psx_netplay_rb_take_replay_ticks();
// 64 bits wide, unlike the per-take count above, so don't narrow it when storing.
uint64_t psx_netplay_rb_replay_ticks_total();
int psx_netplay_rb_phase();
uint32_t psx_netplay_rb_snap_count();
uint32_t psx_netplay_rb_sticky_bb_pc();
uint32_t psx_netplay_rb_rtt_estimate_ms();

// Input scheduler
void np_sched_bind();
void np_sched_reset_session();
void np_sched_sync_delay_from_session();
// The np_sched calls keep no record of the frames passed in, so their order and any repeats don't
// matter.
void np_sched_pre_admit(uint32_t frame);
void np_sched_note_remote_hit(uint32_t frame);
void np_sched_post_admit(uint32_t frame);
// The tag isn't stored; np_sched_admit_stall_tag gives the same answer before and after.
void np_sched_set_admit_stall(const char* tag);
void np_sched_clear_admit_stall();
void np_sched_note_mispredict(uint32_t frame);
void np_sched_note_episode_boundary(uint32_t frame);
void psx_netplay_timesync_on_episode_boundary(uint32_t frame);
void np_sched_arm_absurd_invent_catchup();

// Lobby
void psx_lobby_disconnect();
int psx_lobby_connected();
int psx_lobby_connecting();
void psx_lobby_set_display_name(const char* name);
void psx_lobby_pump();
void psx_lobby_request_list();
int psx_lobby_list_count();
// out is left untouched on the 0 result, so don't read it then; the same applies to the name and
// text buffers of the two functions that follow this pattern below.
int psx_lobby_list_get(int index, PsxLobbyJoinInfo* out);
void psx_lobby_set_game_identity(const char* game_id, const char* version);
void psx_lobby_set_disc_fp(const char* fingerprint);
void psx_lobby_set_max_slots(int slots);
int psx_lobby_in_lobby();
int psx_lobby_is_host();
int psx_lobby_member_count();
int psx_lobby_member_get(int index, char* name, size_t size);
void psx_lobby_resume_waiting_room_rtt();
int psx_lobby_member_is_host(int index);
int psx_lobby_poll_signal(char* text, size_t size);
void psx_lobby_clear_signals();
void psx_lobby_set_ice_signal_accept(int on);
int psx_lobby_local_ready();
int psx_lobby_all_ready();
// The offer is not copied, so psx_lobby_bios_offer keeps returning its own record.
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer* offer);
int psx_lobby_launch_pending();
void psx_lobby_clear_launch_pending();

// Rewind
void psx_rewind_set_depth(int frames);
void psx_rewind_set_interval(int frames);
// Not remembered: psx_rewind_enabled answers 0 even right after a call with 1.
void psx_rewind_set_enabled(int on);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown();
int psx_rewind_enabled();
int psx_rewind_is_open();
int psx_rewind_needs_present();
void psx_rewind_note_frame();
// Doesn't modify the CPU, so no resynchronisation is needed after it.
void psx_rewind_poll(CPUState* cpu, uint32_t pc);
void psx_rewind_toggle();
void psx_rewind_cancel();
void psx_rewind_accept();
// No cursor exists to move, so the sign and size of step have no effect and need no range check.
void psx_rewind_move(int step);
int psx_rewind_nav_held();
void psx_rewind_present_tick();
