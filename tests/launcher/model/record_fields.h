// Both boundary records, field by field in the order the host and launcher
// agree on. Shared by the C++ layout test and the C translation unit.
#pragma once

// Calls X once per field of the game description, with nothing between the calls, so the macro
// handed in has to bring its own separator. With DESC_ENTRY, X(title) becomes {"title",
// offsetof(RecompLauncherCGameDesc, title)}, and with DESC_OFFSET only the offsetof part; the
// trailing comma is legal in an initializer in both languages. Because both compilers expand this
// one list, entry i of the C array and entry i of the C++ vector describe the same field. Order
// matters: the test wants each offset above the one before, so a new name goes where the record
// declares it, and the expected count of 173 goes up with it.
#define DESC_FIELDS(X) \
  X(title) X(subtitle) X(expected_crc32) X(has_expected_crc32) X(expected_sha256) X(expected_sha256_count) \
  X(expected_sha1) X(expected_sha1_count) X(widescreen_offered) X(player_count) X(msu1_supported) \
  X(msu1_note) X(msu1_patch_path) X(sram_path) X(system_label) X(theme_id) X(config_path) X(keybinds_path) \
  X(pad_modes_offered) X(pad_mode_per_player) X(fixed_pad_mode) X(tpak_offered) X(aspect_mask) \
  X(window_size_offered) X(renderer_offered) X(supersampling_offered) X(anti_aliasing_offered) \
  X(texture_filter_offered) X(screen_kind_offered) X(frame_interp_offered) X(spu_hq_offered) \
  X(skip_fmv_offered) X(bios_used) X(deadzone_cycler) X(media_label) X(languages) X(language_count) \
  X(disc_info) X(memcard_inspect) X(boxart_path) X(aspect_options) X(aspect_option_count) \
  X(aspect_experimental) X(audio_devices) X(audio_device_count) X(renderer_labels) X(renderer_count) \
  X(renderer_ids) X(renderer_note) X(pak_ports) X(tpak_inspect) X(bindings_hidden) X(mouse_offered) \
  X(integer_scale_offered) X(hdpack_offered) X(password_text_path) X(password_aux_a) X(password_save_path) \
  X(password_aux_b) X(password_file_size) X(password_record_offset) X(zapper_offered) X(solar_sensor) \
  X(adaptive_view_offered) X(netplay_enabled) X(netplay) X(netplay_autostart) X(netplay_join_target) \
  X(setup_required) X(bios_check) X(prepare_disc) X(prepare_label) X(prepare_help) X(rom_sidecar_name) \
  X(media_selected) X(media_selected_user) X(mod_provider) X(gyro_offered) X(sharp_scaling_offered) \
  X(affine_filter_offered) X(display_layouts) X(display_layout_count) X(prepare_uses_rom) \
  X(prepare_step_title) X(prepare_progress_text) X(prepare_done_text) X(prepare_generate) X(rebuild_game) \
  X(rebuild_after_prepare) X(relaunch_after_rebuild) X(rebuild_progress_text) X(rebuild_done_text) \
  X(pgo_optimize) X(pgo_progress_text) X(pgo_done_text) X(fmv_timing_optimize) X(fmv_timing_progress_text) \
  X(fmv_timing_done_text) X(setup_requires_prepare) X(toolchain_step) X(toolchain_is_ready) \
  X(ensure_toolchain) X(perspective_texturing_offered) X(rewind_offered) X(vsync_offered) X(setup_enabled) \
  X(toolchain_update_available) X(setup_note) X(aspect_title) X(aspect_help) X(default_settings) \
  X(assist_tools_offered) X(assist_description) X(credits_text) X(binds_in_model) X(assist_shortcut_names) \
  X(assist_shortcut_count) X(identity_offered) X(identity_note) X(shader_offered) X(fmv_filter_offered) \
  X(assist_default_keys) X(assist_default_pads) X(fast_forward_min) X(fast_forward_max) X(rom_patch_offered) \
  X(rom_patch_note) X(patch_cache_dir) X(patch_expected_sha1) X(discs) X(disc_count) X(icon_path) \
  X(media_selected_discs) X(virtual_stylus_offered) X(sbi_resolve) X(frame_blend_offered) \
  X(run_ahead_offered) X(display_aspect_offered) X(in_game) X(open_launcher_hotkey) X(scanlines_offered) \
  X(netplay_views) X(netplay_view_count) X(rom_patterns) X(rom_pattern_count) X(rom_pattern_label) \
  X(bios_name) X(bios_patterns) X(bios_pattern_count) X(bios_pattern_label) X(bios_check_ex) \
  X(bios_check_user) X(sidecars_disabled) X(internal_res_labels) X(internal_res_values) X(internal_res_count) \
  X(internal_res_note) X(dynamic_resolution_offered) X(render_pipeline_offered) X(netplay_activity) \
  X(bios_prepare) X(bios_prepare_title) X(bios_prepare_note) X(bios_prepare_button) \
  X(bios_prepare_progress_text) X(bios_prepare_done_text) X(assist_chord_shortcut) X(quality_levels) \
  X(quality_detected) X(quality_note) X(quality_apply) X(quality_detect) X(toolchain_download_note)

// The same scheme for the settings record, with 98 names. A member that is an array, such as
// source or key_binds, or a nested record, such as netplay_launch, is one entry here and is
// checked by the offset of its start only; the inside of netplay_launch has a test of its own.
// That test also relies on pad_guid following netplay_launch directly, so nothing may be put
// between those two. Each line but the last ends in a backslash with nothing after it, or the
// macro would end early and the rest would be read as code.
#define SETTINGS_FIELDS(X) \
  X(output_method) X(window_scale) X(fullscreen) X(ignore_aspect_ratio) X(linear_filtering) X(widescreen) \
  X(enable_audio) X(audio_freq) X(volume) X(source) X(deadzone) X(skip_launcher) X(msu1_enabled) X(msu1_dir) \
  X(pad_mode) X(display_aspect) X(window_width) X(renderer_index) X(supersampling) X(anti_aliasing) \
  X(texture_filter) X(screen_kind) X(frame_interp) X(interp_fps) X(spu_hq) X(skip_fmv) X(turbo_loads) \
  X(language) X(bios_path) X(memcard_path) X(memcard_enabled) X(audio_device) X(tpak_rom) X(tpak_save) \
  X(tpak_override) X(mouse_enabled) X(mouse_sensitivity) X(mouse_invert_x) X(mouse_invert_y) X(mouse_bind) \
  X(integer_scale) X(hdpack_enabled) X(hdpack_dir) X(ws_cells) X(adaptive_view) X(netplay_name) \
  X(netplay_launch) X(pad_guid) X(gyro_sensitivity) X(sharp_fractional) X(affine_filter) X(solar_zip) \
  X(solar_country) X(solar_source) X(solar_manual_step) X(solar_full_sun) X(display_layout) \
  X(geometry_correction) X(perspective_texturing) X(multitap) X(multitap_analog) X(assist_enabled) \
  X(key_binds) X(pad_binds) X(fast_forward_speed) X(assist_keys) X(assist_pads) X(rewind_depth) \
  X(rewind_interval) X(player_name) X(shader_path) X(fmv_filter) X(vsync) X(rom_patch_enabled) \
  X(rom_patch_path) X(patched_rom_source) X(patched_rom_sha1) X(patched_rom_crc32) X(rewind_enabled) \
  X(selected_disc) X(virtual_stylus) X(frame_blend) X(run_ahead) X(renderer_id) X(pad_index) X(scanlines) \
  X(scanline_strength) X(netplay_view) X(internal_resolution) X(zapper_mouse) X(zapper_crosshair) \
  X(dynamic_resolution) X(dynamic_resolution_min) X(render_thread) X(present_thread) X(smooth_motion) \
  X(quality_level) X(quality_previous)
