// Settings operations of the launcher model: each choice kept inside its
// allowed set and honouring the description's offered switches, with the
// labels the pages show. An operation tied to an offered switch does nothing
// when the game does not offer the feature. Toggles return the new value.
// Labels with numbers live in one static buffer per operation, valid until
// the same operation runs again.
#pragma once

struct LauncherModel;

// Display.
void launcher_model_set_scale(LauncherModel* m, int v);
void launcher_model_cycle_scale(LauncherModel* m);
const char* launcher_model_scale_label(const LauncherModel* m);
void launcher_model_set_fullscreen(LauncherModel* m, int v);
void launcher_model_cycle_fullscreen(LauncherModel* m);
int launcher_model_toggle_fullscreen(LauncherModel* m);
const char* launcher_model_fullscreen_label(const LauncherModel* m);
void launcher_model_cycle_window_size(LauncherModel* m);
const char* launcher_model_window_size_label(const LauncherModel* m);
int launcher_model_toggle_filter(LauncherModel* m);
void launcher_model_cycle_scaling_filter(LauncherModel* m);
const char* launcher_model_scaling_filter_label(const LauncherModel* m);
int launcher_model_toggle_widescreen(LauncherModel* m);
int launcher_model_toggle_adaptive_view(LauncherModel* m);
void launcher_model_ws_cells_delta(LauncherModel* m, int d);
const char* launcher_model_ws_cells_label(const LauncherModel* m);
void launcher_model_cycle_display_layout(LauncherModel* m);
const char* launcher_model_display_layout_label(const LauncherModel* m);
int launcher_model_toggle_integer_scale(LauncherModel* m);

// Aspect and view mode: from the description's aspect list, else its aspect
// mask over 4:3, 16:9 and 21:9, else the widescreen switch alone.
bool launcher_model_aspect_offered(const LauncherModel* m, int aspect);
const char* launcher_model_aspect_label(const LauncherModel* m);
// 1 when the choice wrapped back to the first entry.
int launcher_model_cycle_aspect(LauncherModel* m);
void launcher_model_cycle_view_mode(LauncherModel* m);
const char* launcher_model_view_mode_label(const LauncherModel* m);

// Renderer: from the description's ids, else its labels, else two entries.
bool launcher_model_renderer_offered(const LauncherModel* m);
int launcher_model_renderer_count(const LauncherModel* m);
void launcher_model_set_renderer(LauncherModel* m, int i);
void launcher_model_set_renderer_id(LauncherModel* m, const char* id);
const char* launcher_model_renderer_id(const LauncherModel* m);
void launcher_model_toggle_renderer(LauncherModel* m);
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i);
const char* launcher_model_renderer_label(const LauncherModel* m);
const char* launcher_model_renderer_note(const LauncherModel* m);
// The window widths and interpolation rates the cyclers offer.
bool lm_window_width_valid(int width);
bool lm_interp_fps_valid(int fps);
// Start-up: the renderer index (and id) made to agree with the host's lists.
void launcher_model_apply_renderer_settings(LauncherModel* m);
void launcher_model_set_shader_path(LauncherModel* m, const char* path);
void launcher_model_clear_shader_path(LauncherModel* m);
void launcher_model_set_vsync(LauncherModel* m, int v);
void launcher_model_cycle_vsync(LauncherModel* m);
void launcher_model_toggle_vsync(LauncherModel* m);
const char* launcher_model_vsync_label(const LauncherModel* m);

// Video detail.
void launcher_model_cycle_supersampling(LauncherModel* m);
const char* launcher_model_supersampling_label(const LauncherModel* m);
void launcher_model_cycle_aa(LauncherModel* m);
const char* launcher_model_aa_label(const LauncherModel* m);
int launcher_model_toggle_texture_filter(LauncherModel* m);
const char* launcher_model_texture_filter_label(const LauncherModel* m);
void launcher_model_cycle_fmv_filter(LauncherModel* m);
const char* launcher_model_fmv_filter_label(const LauncherModel* m);
// 1 when the choice wrapped back to the first kind.
int launcher_model_cycle_screen_kind(LauncherModel* m);
const char* launcher_model_screen_kind_label(const LauncherModel* m);
int launcher_model_toggle_scanlines(LauncherModel* m);
void launcher_model_set_scanline_strength_pct(LauncherModel* m, int v);
int launcher_model_scanline_strength_pct(const LauncherModel* m);
int launcher_model_toggle_frame_interp(LauncherModel* m);
void launcher_model_cycle_interp_fps(LauncherModel* m);
const char* launcher_model_interp_fps_label(const LauncherModel* m);
int launcher_model_toggle_affine_filter(LauncherModel* m);
int launcher_model_toggle_frame_blend(LauncherModel* m);
void launcher_model_set_run_ahead(LauncherModel* m, int v);
int launcher_model_toggle_geometry_correction(LauncherModel* m);
// Geometry correction is on but the resolution gives it nothing to correct.
bool launcher_model_geometry_correction_inert(const LauncherModel* m);
int launcher_model_toggle_perspective_texturing(LauncherModel* m);
int launcher_model_toggle_skip_fmv(LauncherModel* m);
int launcher_model_toggle_turbo_loads(LauncherModel* m);
int launcher_model_toggle_spu_hq(LauncherModel* m);
int launcher_model_toggle_hdpack(LauncherModel* m);
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir);

// Internal resolution (with supersampling offered and a list from the host).
bool launcher_model_internal_resolution_offered(const LauncherModel* m);
int launcher_model_internal_resolution_count(const LauncherModel* m);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i);
int launcher_model_internal_resolution_index(const LauncherModel* m);
const char* launcher_model_internal_resolution_label(const LauncherModel* m);
void launcher_model_set_internal_resolution(LauncherModel* m, int i);
const char* launcher_model_internal_resolution_note(const LauncherModel* m);
void launcher_model_apply_internal_resolution_settings(LauncherModel* m);
bool launcher_model_render_pipeline_offered(const LauncherModel* m);
bool launcher_model_render_pipeline_children_enabled(const LauncherModel* m);

// Quality presets: levels 1..4 the host rewrites the settings for; a later
// edit of a preset-controlled setting makes the level 5 (Custom).
bool launcher_model_quality_offered(const LauncherModel* m);
const char* launcher_model_quality_label(int level);
void launcher_model_quality_select(LauncherModel* m, int level);
void launcher_model_quality_redetect(LauncherModel* m);
void launcher_model_quality_track(LauncherModel* m);

// Audio and system.
void launcher_model_cycle_freq(LauncherModel* m);
const char* launcher_model_freq_label(const LauncherModel* m);
void launcher_model_volume_delta(LauncherModel* m, int d);
void launcher_model_set_audio_device(LauncherModel* m, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* m);
int launcher_model_toggle_msu1(LauncherModel* m);
void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir);
void launcher_model_cycle_language(LauncherModel* m);
const char* launcher_model_language_label(const LauncherModel* m);
int launcher_model_toggle_rewind_enabled(LauncherModel* m);
void launcher_model_cycle_rewind_depth(LauncherModel* m);
const char* launcher_model_rewind_depth_label(const LauncherModel* m);
void launcher_model_cycle_rewind_interval(LauncherModel* m);
const char* launcher_model_rewind_interval_label(const LauncherModel* m);
// The rewind depths and intervals the cyclers offer; start-up keeps exactly these.
bool lm_rewind_depth_valid(int depth);
bool lm_rewind_interval_valid(int interval);
void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);

// Solar sensor.
void launcher_model_set_solar_zip(LauncherModel* m, const char* zip);
void launcher_model_set_solar_country(LauncherModel* m, const char* country);
void launcher_model_set_solar_source(LauncherModel* m, int v);
void launcher_model_set_solar_manual_step(LauncherModel* m, int v);
void launcher_model_set_solar_full_sun(LauncherModel* m, int v);

// Dead zones.
void launcher_model_set_deadzone(LauncherModel* m, int player, int pct);
void launcher_model_deadzone_delta(LauncherModel* m, int player, int d);
// The single cycler of games with `deadzone_cycler`: 0, 5, ... 50, then 0.
void launcher_model_cycle_deadzone_pct(LauncherModel* m);
const char* launcher_model_deadzone_pct_label(const LauncherModel* m);
