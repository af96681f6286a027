# Written by scripts/link-groups.sh: files of a library that every program and
# test links together or not at all (see VANDREL_GROUPED_LIBRARIES in cmake/VandrelTargets.cmake).
vandrel_link_group(vandrel_diag diag/build_id.cpp diag/crash_report.cpp diag/debug_commands_frames.cpp
    diag/debug_commands_guest_rings.cpp diag/debug_commands_interp_watch.cpp
    diag/debug_commands_server_traces.cpp diag/debug_reply.cpp diag/debug_server.cpp diag/debug_server_core.cpp
    diag/debug_server_input.cpp diag/debug_server_io.cpp diag/debug_server_json.cpp diag/debug_server_phase.cpp
    diag/debug_server_rings.cpp diag/debug_server_run_control.cpp diag/debug_thread_trace.cpp
    diag/device_trace.cpp diag/event_ring.cpp diag/frame_history.cpp diag/frame_history_commands.cpp
    diag/freeze_dump.cpp diag/freeze_dump_policy.cpp diag/freeze_heartbeat.cpp diag/guest_peeks.cpp
    diag/machine_probe.cpp diag/mmio_trace.cpp diag/parity_trace.cpp diag/pc_watch.cpp
    diag/process_handlers.cpp diag/reg_snapshot_trace.cpp diag/starvation_ring.cpp
    diag/unknown_dispatch_ring.cpp diag/write_trace.cpp)
vandrel_link_group(vandrel_diag diag/debug_file_out.cpp diag/recent_funcs.cpp)
vandrel_link_group(vandrel_disc disc/chd_codecs.cpp disc/chd_file.cpp disc/chd_map.cpp disc/iso9660.cpp
    disc/iso_reader.cpp disc/iso_reader_chd.cpp)
vandrel_link_group(vandrel_disc disc/cdrom_audio.cpp disc/cdrom_commands.cpp disc/cdrom_diag.cpp
    disc/cdrom_regs.cpp disc/cdrom_speed.cpp disc/cdrom_stream.cpp disc/cdrom_timing.cpp disc/cdrom_xa.cpp)
vandrel_link_group(vandrel_disc disc/disc_identity.cpp disc/netplay_disc.cpp)
vandrel_link_group(vandrel_exec exec/interp_ws_services.cpp exec/xlate_hooks.cpp)
vandrel_link_group(vandrel_exec exec/interp_ws_backdrop.cpp exec/interp_ws_hooks.cpp exec/interp_ws_scan.cpp)
vandrel_link_group(vandrel_exec exec/bios_hle.cpp exec/psx_bios_backend.cpp)
vandrel_link_group(vandrel_exec exec/dirty_ram_dispatch.cpp exec/dirty_ram_interp.cpp
    exec/dirty_ram_interp_calls.cpp exec/dirty_ram_interp_exec.cpp exec/fntrace.cpp exec/ls_shadow.cpp
    exec/ls_shadow_verify.cpp exec/psx_bail.cpp exec/psx_fiber.cpp exec/psx_fiber_sched.cpp
    exec/psx_sched_thread.cpp exec/psx_scheduler.cpp exec/traps.cpp)
vandrel_link_group(vandrel_exec exec/guest_traps.cpp exec/unknown_dispatch.cpp)
vandrel_link_group(vandrel_gpu gpu/color_lut.cpp gpu/gp0_execute.cpp gpu/gp0_quad_rect.cpp gpu/gpu.cpp
    gpu/gpu_debug.cpp gpu/gpu_display.cpp gpu/gpu_gp0.cpp gpu/gpu_gp0_ring.cpp gpu/gpu_ot_rank.cpp
    gpu/gpu_port.cpp gpu/gpu_render.cpp gpu/gpu_vblank.cpp gpu/gpu_vram_dirty.cpp gpu/gpu_ws_backdrop_class.cpp
    gpu/gpu_ws_backdrop_ring.cpp gpu/gpu_ws_census.cpp gpu/gpu_ws_cone.cpp gpu/gpu_ws_cull_sites.cpp
    gpu/gpu_ws_gate.cpp gpu/gpu_ws_native_wide.cpp gpu/gpu_ws_split.cpp gpu/gpu_ws_state.cpp
    gpu/gpu_ws_tags.cpp gpu/gpu_ws_ui_prepass.cpp gpu/gpu_ws_ui_squash.cpp gpu/gpu_xfer_history.cpp
    gpu/sw_rect_line.cpp gpu/sw_state.cpp gpu/sw_targets.cpp gpu/sw_texture.cpp gpu/sw_triangle.cpp
    gpu/sw_vram_ops.cpp gpu/sw_wide.cpp gpu/ws_aspect_cone_math.cpp gpu/ws_ui_group.cpp)
vandrel_link_group(vandrel_gpu gpu/gpu_ws_backdrop_values.cpp gpu/gpu_ws_cull.cpp)
vandrel_link_group(vandrel_gpu gpu/gpu_ws_backdrop_refill.cpp gpu/gpu_ws_bgcol.cpp gpu/gpu_ws_debug.cpp)
vandrel_link_group(vandrel_gpu gpu/gpu_ws_cull_scan.cpp gpu/gpu_ws_services.cpp)
vandrel_link_group(vandrel_host_audio host/audio/audio_ring.cpp host/audio/audio_trace.cpp
    host/audio/sdl_audio_device.cpp host/audio/sdl_audio_pump.cpp)
vandrel_link_group(vandrel_host_input host/input/controller_map.cpp host/input/input_host.cpp
    host/input/keybinds.cpp host/input/player_devices.cpp)
vandrel_link_group(vandrel_host_input host/input/host_keymap.cpp host/input/pad_sampling.cpp)
vandrel_link_group(vandrel_host_input host/input/input_config.cpp host/input/keybinds_file.cpp)
vandrel_link_group(vandrel_mdec devices/mdec.cpp devices/mdec_color.cpp devices/mdec_debug.cpp
    devices/mdec_decode.cpp devices/mdec_dma.cpp devices/mdec_idct.cpp devices/mdec_selftest.cpp)
vandrel_link_group(vandrel_mods mods/mod_archive.cpp mods/mod_constraints.cpp mods/mod_deflate.cpp
    mods/mod_manifest.cpp mods/mod_manifest_constraints.cpp mods/mod_manifest_effects.cpp
    mods/mod_manifest_features.cpp mods/mod_manifest_patches.cpp mods/mod_packages.cpp mods/mod_plan_id.cpp
    mods/mod_plugin_registry.cpp mods/mod_resolve.cpp mods/mod_resolve_checks.cpp mods/mod_resolve_gather.cpp
    mods/mod_resolve_writes.cpp mods/mod_selection_ops.cpp mods/mod_selection_values.cpp mods/mod_semver.cpp
    mods/mod_state_file.cpp mods/mod_value_encoding.cpp mods/mod_value_rules.cpp mods/mod_write_overlap.cpp
    mods/mod_zip_directory.cpp mods/mod_zip_install.cpp)
vandrel_link_group(vandrel_mods mods/mod_builtin_bezel.cpp mods/mod_builtin_option.cpp
    mods/mod_builtin_pgxp.cpp mods/mod_builtin_speed.cpp mods/mod_derived_disc.cpp mods/mod_hashing.cpp
    mods/mod_host_api.cpp mods/mod_runtime_commit.cpp mods/mod_runtime_disc.cpp mods/mod_runtime_exe.cpp
    mods/mod_runtime_plugins.cpp)
vandrel_link_group(vandrel_overlays overlays/overlay_cache_name.cpp overlays/overlay_callbacks.cpp
    overlays/overlay_delay_slots.cpp overlays/overlay_manifest.cpp)
vandrel_link_group(vandrel_overlays overlays/overlay_cache_scan.cpp overlays/overlay_dispatch.cpp
    overlays/overlay_image_warm.cpp overlays/overlay_load.cpp overlays/overlay_loader_diag.cpp
    overlays/overlay_loader_init.cpp overlays/overlay_loader_state.cpp overlays/overlay_native_calls.cpp
    overlays/overlay_region_load.cpp overlays/overlay_shadow.cpp)
vandrel_link_group(vandrel_overlays overlays/autocapture.cpp overlays/autocompile_text.cpp
    overlays/capture_dma.cpp overlays/capture_json.cpp overlays/capture_preserve.cpp overlays/capture_store.cpp)
vandrel_link_group(vandrel_sio devices/memcard_files.cpp devices/memcard_format.cpp devices/pad_protocol.cpp
    devices/pad_state.cpp devices/sio_card.cpp devices/sio_core.cpp devices/sio_diag.cpp
    devices/sio_handoff.cpp devices/sio_pacing.cpp devices/sio_route.cpp)
vandrel_link_group(vandrel_spu devices/spu_events.cpp devices/spu_gauss.cpp devices/spu_mix.cpp
    devices/spu_port.cpp devices/spu_regs.cpp devices/spu_reverb.cpp devices/spu_shadow.cpp
    devices/spu_shadow_verifier.cpp devices/spu_voice.cpp)
vandrel_link_group(vandrel_state state/boot_state_load.cpp state/boot_state_save.cpp
    state/boot_state_sections.cpp state/boot_state_vram.cpp state/netplay_state_digest.cpp
    state/psx_selfcheck.cpp state/psx_selfcheck_parts.cpp state/savestate_config.cpp state/savestate_files.cpp
    state/savestate_requests.cpp state/start_diag.cpp state/state_frontend.cpp)
vandrel_link_group(vandrel_state state/psx_savestate_menu.cpp state/savestate_menu_font.cpp)
vandrel_link_group(vandrel_state state/netplay_config.cpp state/state_hooks_install.cpp)
vandrel_link_group(vandrel_video video/display_cadence.cpp video/latency_ring.cpp video/video_state.cpp)
vandrel_link_group(vandrel_video video/frame_interp_schedule.cpp video/host_osd.cpp video/png_writer.cpp
    video/present_shot.cpp)
vandrel_link_group(vandrel_video video/frame_pacer.cpp video/frontend_notify.cpp video/gl_presenter.cpp
    video/host_turbo.cpp video/post_load_probe.cpp video/present_ring.cpp video/present_shot_sdl.cpp
    video/presenter_settings.cpp video/runtime_perf.cpp video/smooth_60.cpp video/stack_profile.cpp
    video/sw_present.cpp)
vandrel_link_group(vandrel_video video/host_events.cpp video/host_frame.cpp video/host_test_script.cpp)
vandrel_link_group(vandrel_video_gl video/gl_api.cpp video/gl_coherence.cpp video/gl_context.cpp
    video/gl_diag.cpp video/gl_draw.cpp video/gl_interp.cpp video/gl_present.cpp video/gl_present_probe.cpp
    video/gl_present_swap.cpp video/gl_shader_sources.cpp video/gl_shaders.cpp video/gl_textured.cpp
    video/gl_vram_ops.cpp video/gl_wide.cpp video/gl_wide_pass.cpp)
vandrel_link_group(vandrel_video_gl video/gl_backend.cpp video/gl_wide_present.cpp video/vk_renderer.cpp)
vandrel_link_group(vandrel_xlate xlate/sjis.cpp xlate/text_xlate_dispatch.cpp
    xlate/text_xlate_hooks_install.cpp xlate/text_xlate_report.cpp xlate/text_xlate_tables.cpp
    xlate/text_xlate_vram.cpp)
