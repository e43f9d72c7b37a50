// The plain records that cross the boundary between a game host and the
// launcher: the game description (what the host offers, with texts, lists,
// checksums and callbacks), the settings block the launcher edits, and the
// small records the description's callbacks fill. C layout throughout; this
// header is read by C and C++ alike. The launcher never frees anything the
// records point to: texts and lists belong to the host for the whole run.
#ifndef LAUNCHER_RECORDS_H
#define LAUNCHER_RECORDS_H
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompLauncherCModProvider RecompLauncherCModProvider;
typedef struct RecompLauncherCNetplayCallbacks RecompLauncherCNetplayCallbacks;
typedef struct RecompLauncherCSettings RecompLauncherCSettings;
typedef struct RecompLauncherCGameDesc RecompLauncherCGameDesc;
typedef struct RecompLauncherCNetplayLaunch RecompLauncherCNetplayLaunch;
typedef struct LauncherDiscSlot LauncherDiscSlot;
typedef struct LauncherDiscInfo LauncherDiscInfo;
typedef struct LauncherBiosCheck LauncherBiosCheck;
typedef struct LauncherMemcardInfo LauncherMemcardInfo;
typedef struct LauncherTpakInfo LauncherTpakInfo;

// A negotiated netplay match as the launcher hands it to the game (248 bytes):
// opaque but for its first word (nonzero: valid), the local seat and, at byte
// 140, the match number.
struct RecompLauncherCNetplayLaunch {
  uint32_t valid;
  int32_t local_seat;
  uint8_t body[132];
  uint32_t match_number;
  uint8_t tail[104];
};

// One row of the disc list. The list ends at the first row without a
// default path.
struct LauncherDiscSlot {
  int32_t number;            // shown to the user; 0 or less: position + 1
  const char* label;         // null or empty: "Disc %d"
  const char* default_path;  // image used when the user chose none
};

// What the host's disc inspection found in an image.
struct LauncherDiscInfo {
  char serial[16];
  char region[8];
  int32_t iso_header;   // nonzero: the image's header matched
  int32_t verdict;      // 0 none, 1 verified, 2 verified with warnings, 3 failed
  int32_t track_count;
  int32_t tracks_ok;
  char title[65];
  char detail[160];
  int32_t sbi_state;    // 0 not applicable, 1 missing, 2 present
};

// The host's verdict on a BIOS file.
struct LauncherBiosCheck {
  int32_t usable;
  int32_t warning;
  char message[160];
  int32_t retail_not_compiled;  // works only after the game is regenerated with it
  int32_t not_needed;           // the game runs without a BIOS
};

// A memory card as the host read it.
struct LauncherMemcardInfo {
  int32_t usable;
  int32_t reserved;     // the host's own; copied unread
  uint8_t blocks[15];   // one per save block, nonzero = in use
};

// A Transfer Pak cartridge as the host read it.
struct LauncherTpakInfo {
  int32_t reserved;     // the host's own; copied unread
  char title[96];
  char detail[32];
  char id[16];
  int32_t color;        // 1 red, 2 blue, 3 yellow, 4 green; else an empty slot
};

// Progress of a job: (context, fraction or negative to keep it, text or null
// to keep it).
typedef void (*RecompLauncherProgressFn)(void* context, float fraction, const char* text);
// The prepare, rebuild, optimisation and timing jobs: (input path, out path,
// 512, message, 256, progress, context) -> nonzero on success.
typedef int (*RecompLauncherJobFn)(const char* input_path, char* out_path, int out_size, char* message,
                                   int message_size, RecompLauncherProgressFn progress, void* context);

struct RecompLauncherCGameDesc {
  const char* title;
  const char* subtitle;
  uint32_t expected_crc32;
  int32_t has_expected_crc32;
  const uint8_t* expected_sha256;  // 32 bytes per entry
  uint64_t expected_sha256_count;
  const char* const* expected_sha1;
  uint64_t expected_sha1_count;
  int32_t widescreen_offered;
  int32_t player_count;
  int32_t msu1_supported;
  const char* msu1_note;
  const char* msu1_patch_path;
  const char* sram_path;
  const char* system_label;
  const char* theme_id;
  const char* config_path;
  const char* keybinds_path;
  int32_t pad_modes_offered;
  int32_t pad_mode_per_player;
  int32_t fixed_pad_mode;
  int32_t tpak_offered;
  int32_t aspect_mask;
  int32_t window_size_offered;
  int32_t renderer_offered;
  int32_t supersampling_offered;
  int32_t anti_aliasing_offered;
  int32_t texture_filter_offered;
  int32_t screen_kind_offered;
  int32_t frame_interp_offered;
  int32_t spu_hq_offered;
  int32_t skip_fmv_offered;
  int32_t bios_used;
  int32_t deadzone_cycler;
  const char* media_label;
  const char* const* languages;
  int32_t language_count;
  int (*disc_info)(const char* image_path, LauncherDiscInfo* out);
  int (*memcard_inspect)(const char* card_path, LauncherMemcardInfo* out);
  const char* boxart_path;
  const char* const* aspect_options;
  int32_t aspect_option_count;
  int32_t aspect_experimental;
  const char* const* audio_devices;
  int32_t audio_device_count;
  const char* const* renderer_labels;
  int32_t renderer_count;
  const char* const* renderer_ids;
  const char* renderer_note;
  int32_t pak_ports;
  int (*tpak_inspect)(const char* rom_path, const char* save_path, LauncherTpakInfo* out);
  int32_t bindings_hidden;
  int32_t mouse_offered;
  int32_t integer_scale_offered;
  int32_t hdpack_offered;
  const char* password_text_path;
  const char* password_aux_a;
  const char* password_save_path;
  const char* password_aux_b;
  int32_t password_file_size;
  int32_t password_record_offset;
  int32_t zapper_offered;
  int32_t solar_sensor;
  int32_t adaptive_view_offered;
  int32_t netplay_enabled;
  const RecompLauncherCNetplayCallbacks* netplay;
  int32_t netplay_autostart;
  const char* netplay_join_target;
  int32_t setup_required;
  int (*bios_check)(const char* bios_path, LauncherBiosCheck* out);
  RecompLauncherJobFn prepare_disc;
  const char* prepare_label;
  const char* prepare_help;
  const char* rom_sidecar_name;
  void (*media_selected)(void* user, const char* rom_path, const char* bios_path);
  void* media_selected_user;
  const RecompLauncherCModProvider* mod_provider;
  int32_t gyro_offered;
  int32_t sharp_scaling_offered;
  int32_t affine_filter_offered;
  const char* const* display_layouts;
  int32_t display_layout_count;
  int32_t prepare_uses_rom;
  const char* prepare_step_title;
  const char* prepare_progress_text;
  const char* prepare_done_text;
  RecompLauncherJobFn prepare_generate;
  RecompLauncherJobFn rebuild_game;
  int32_t rebuild_after_prepare;
  int32_t relaunch_after_rebuild;
  const char* rebuild_progress_text;
  const char* rebuild_done_text;
  RecompLauncherJobFn pgo_optimize;
  const char* pgo_progress_text;
  const char* pgo_done_text;
  RecompLauncherJobFn fmv_timing_optimize;
  const char* fmv_timing_progress_text;
  const char* fmv_timing_done_text;
  int32_t setup_requires_prepare;
  int32_t toolchain_step;
  int (*toolchain_is_ready)(void);
  int (*ensure_toolchain)(int mode, const char* zip_path, char* message, int message_size,
                          RecompLauncherProgressFn progress, void* context);
  int32_t perspective_texturing_offered;
  int32_t rewind_offered;
  int32_t vsync_offered;
  int32_t setup_enabled;
  int (*toolchain_update_available)(char* installed, int installed_size, char* latest, int latest_size);
  const char* (*setup_note)(void);
  const char* aspect_title;
  const char* aspect_help;
  const RecompLauncherCSettings* default_settings;
  int32_t assist_tools_offered;
  const char* assist_description;
  const char* credits_text;
  int32_t binds_in_model;
  const char* const* assist_shortcut_names;
  int32_t assist_shortcut_count;
  int32_t identity_offered;
  const char* identity_note;
  int32_t shader_offered;
  int32_t fmv_filter_offered;
  const int* assist_default_keys;
  const int* assist_default_pads;
  int32_t fast_forward_min;
  int32_t fast_forward_max;
  int32_t rom_patch_offered;
  const char* rom_patch_note;
  const char* patch_cache_dir;
  const char* patch_expected_sha1;
  const LauncherDiscSlot* discs;
  int32_t disc_count;
  const char* icon_path;
  void (*media_selected_discs)(void* user, const char* const* disc_paths, int count, const char* bios_path);
  int32_t virtual_stylus_offered;
  int (*sbi_resolve)(const char* disc_path, const char* sbi_path, char* out, int out_size, char* error,
                     int error_size);
  int32_t frame_blend_offered;
  int32_t run_ahead_offered;
  int32_t display_aspect_offered;
  int32_t in_game;
  int32_t open_launcher_hotkey;
  int32_t scanlines_offered;
  const char* const* netplay_views;
  int32_t netplay_view_count;
  const char* const* rom_patterns;
  int32_t rom_pattern_count;
  const char* rom_pattern_label;
  const char* bios_name;
  const char* const* bios_patterns;
  int32_t bios_pattern_count;
  const char* bios_pattern_label;
  int (*bios_check_ex)(void* user, const char* bios_path, const char* rom_path, LauncherBiosCheck* out);
  void* bios_check_user;
  int32_t sidecars_disabled;
  const char* const* internal_res_labels;
  const int* internal_res_values;
  int32_t internal_res_count;
  const char* internal_res_note;
  int32_t dynamic_resolution_offered;
  int32_t render_pipeline_offered;
  // Told 1 when a netplay view opens and 0 back on the dashboard; the host
  // also tells it 0 once the start-up launcher has closed.
  void (*netplay_activity)(int active);
  int (*bios_prepare)(const char* bios_path, char* error, int error_size, RecompLauncherProgressFn progress,
                      void* context);
  const char* bios_prepare_title;
  const char* bios_prepare_note;
  const char* bios_prepare_button;
  const char* bios_prepare_progress_text;
  const char* bios_prepare_done_text;
  int32_t assist_chord_shortcut;
  int32_t quality_levels;
  int32_t quality_detected;
  const char* quality_note;
  void (*quality_apply)(int level, RecompLauncherCSettings* settings);
  int (*quality_detect)(void);
  // (code-generation block) Set when the toolchain pack cannot be downloaded,
  // saying why: the setup wizard then offers the zip install only, with
  // automatic download off, and no update.
  const char* toolchain_download_note;
  // Checks a cartridge image as the game's loader will when it is chosen: 1
  // when it loads, else 0 with the reason (a folder, an empty file, no
  // cartridge header, ...) in `reason`. A file that loads may still leave a
  // warning in `reason` (it is cut short). Null: every file is offered.
  int (*rom_check)(const char* rom_path, char* reason, int reason_size);
  // The battery-save file the game keeps for a cartridge image: 1 with its
  // path in `out`, or 0. When set, the save row acts on this file for the
  // chosen ROM (no ROM: no save row) in place of `sram_path`.
  int (*sram_path_for)(const char* rom_path, char* out, int out_size);
  // The size in bytes of the battery save the game loads for a cartridge
  // image (0: not known, or no battery save). Set: an imported save of
  // another size is refused, since the game would not load it.
  long (*sram_size_for)(const char* rom_path);
};

struct RecompLauncherCSettings {
  int32_t output_method;  // 0 SDL, 1 SDL-Software, 2 OpenGL
  int32_t window_scale;
  int32_t fullscreen;  // 0 off, 1 borderless, 2 exclusive
  int32_t ignore_aspect_ratio;
  int32_t linear_filtering;
  int32_t widescreen;
  int32_t enable_audio;
  int32_t audio_freq;
  int32_t volume;      // 0..100
  int32_t source[8];   // 0 none, 1 keyboard, 2 gamepad
  int32_t deadzone[8]; // percent
  int32_t skip_launcher;
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t pad_mode[8];
  int32_t display_aspect;
  int32_t window_width;
  int32_t renderer_index;
  int32_t supersampling;
  int32_t anti_aliasing;
  int32_t texture_filter;
  int32_t screen_kind;
  int32_t frame_interp;
  int32_t interp_fps;
  int32_t spu_hq;
  int32_t skip_fmv;
  int32_t turbo_loads;
  int32_t language;
  char bios_path[512];
  char memcard_path[2][512];
  int32_t memcard_enabled[2];
  char audio_device[128];
  char tpak_rom[4][512];
  char tpak_save[4][512];
  int32_t tpak_override[4];
  int32_t mouse_enabled;
  float mouse_sensitivity;
  int32_t mouse_invert_x;
  int32_t mouse_invert_y;
  int32_t mouse_bind[3];
  int32_t integer_scale;
  int32_t hdpack_enabled;
  char hdpack_dir[512];
  int32_t ws_cells;
  int32_t adaptive_view;
  char netplay_name[64];
  RecompLauncherCNetplayLaunch netplay_launch;
  char pad_guid[8][40];
  float gyro_sensitivity;
  int32_t sharp_fractional;
  int32_t affine_filter;
  char solar_zip[16];
  char solar_country[8];
  int32_t solar_source;
  int32_t solar_manual_step;
  int32_t solar_full_sun;
  int32_t display_layout;
  int32_t geometry_correction;
  int32_t perspective_texturing;
  int32_t multitap;
  int32_t multitap_analog;
  int32_t assist_enabled;
  int32_t key_binds[8][24];
  int32_t pad_binds[8][24];
  int32_t fast_forward_speed;
  int32_t assist_keys[8];
  int32_t assist_pads[8];
  int32_t rewind_depth;
  int32_t rewind_interval;
  char player_name[64];
  char shader_path[512];
  int32_t fmv_filter;
  int32_t vsync;  // 1 on, 2 off, 3 adaptive
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  char patched_rom_source[512];
  char patched_rom_sha1[41];
  char patched_rom_crc32[9];
  int32_t rewind_enabled;
  int32_t selected_disc;
  int32_t virtual_stylus;
  int32_t frame_blend;
  int32_t run_ahead;
  char renderer_id[64];
  int32_t pad_index[8];
  int32_t scanlines;
  int32_t scanline_strength;
  int32_t netplay_view;
  int32_t internal_resolution;
  int32_t zapper_mouse;
  int32_t zapper_crosshair;
  int32_t dynamic_resolution;
  int32_t dynamic_resolution_min;
  int32_t render_thread;
  int32_t present_thread;
  int32_t smooth_motion;
  int32_t quality_level;
  int32_t quality_previous;
};

#ifdef __cplusplus
}  // extern "C"

// Offsets of the fields the desktop host fills and reads (64-bit C layout);
// the whole field order is checked by the tests.
static_assert(offsetof(RecompLauncherCSettings, output_method) == 0);
static_assert(offsetof(RecompLauncherCSettings, window_scale) == 4);
static_assert(offsetof(RecompLauncherCSettings, fullscreen) == 8);
static_assert(offsetof(RecompLauncherCSettings, ignore_aspect_ratio) == 12);
static_assert(offsetof(RecompLauncherCSettings, linear_filtering) == 16);
static_assert(offsetof(RecompLauncherCSettings, enable_audio) == 24);
static_assert(offsetof(RecompLauncherCSettings, audio_freq) == 28);
static_assert(offsetof(RecompLauncherCSettings, volume) == 32);
static_assert(offsetof(RecompLauncherCSettings, source) == 36);
static_assert(offsetof(RecompLauncherCSettings, deadzone) == 68);
static_assert(offsetof(RecompLauncherCSettings, skip_launcher) == 100);
static_assert(offsetof(RecompLauncherCSettings, msu1_enabled) == 104);
static_assert(offsetof(RecompLauncherCSettings, display_aspect) == 652);
static_assert(offsetof(RecompLauncherCSettings, renderer_index) == 660);
static_assert(offsetof(RecompLauncherCSettings, netplay_launch) == 7108);
static_assert(offsetof(RecompLauncherCSettings, rewind_depth) == 9352);
static_assert(offsetof(RecompLauncherCSettings, rewind_interval) == 9356);
static_assert(offsetof(RecompLauncherCSettings, shader_path) == 9424);
static_assert(offsetof(RecompLauncherCSettings, vsync) == 9940);
static_assert(offsetof(RecompLauncherCSettings, rewind_enabled) == 11024);
static_assert(offsetof(RecompLauncherCSettings, frame_blend) == 11036);
static_assert(offsetof(RecompLauncherCSettings, run_ahead) == 11040);
static_assert(offsetof(RecompLauncherCSettings, quality_previous) == 11188);
static_assert(sizeof(RecompLauncherCSettings) == 11192);
static_assert(offsetof(RecompLauncherCGameDesc, title) == 0);
static_assert(offsetof(RecompLauncherCGameDesc, subtitle) == 8);
static_assert(offsetof(RecompLauncherCGameDesc, expected_crc32) == 16);
static_assert(offsetof(RecompLauncherCGameDesc, has_expected_crc32) == 20);
static_assert(offsetof(RecompLauncherCGameDesc, expected_sha256) == 24);
static_assert(offsetof(RecompLauncherCGameDesc, expected_sha256_count) == 32);
static_assert(offsetof(RecompLauncherCGameDesc, expected_sha1) == 40);
static_assert(offsetof(RecompLauncherCGameDesc, expected_sha1_count) == 48);
static_assert(offsetof(RecompLauncherCGameDesc, widescreen_offered) == 56);
static_assert(offsetof(RecompLauncherCGameDesc, player_count) == 60);
static_assert(offsetof(RecompLauncherCGameDesc, msu1_supported) == 64);
static_assert(offsetof(RecompLauncherCGameDesc, sram_path) == 88);
static_assert(offsetof(RecompLauncherCGameDesc, system_label) == 96);
static_assert(offsetof(RecompLauncherCGameDesc, config_path) == 112);
static_assert(offsetof(RecompLauncherCGameDesc, renderer_offered) == 152);
static_assert(offsetof(RecompLauncherCGameDesc, media_label) == 192);
static_assert(offsetof(RecompLauncherCGameDesc, aspect_options) == 240);
static_assert(offsetof(RecompLauncherCGameDesc, aspect_option_count) == 248);
static_assert(offsetof(RecompLauncherCGameDesc, renderer_labels) == 272);
static_assert(offsetof(RecompLauncherCGameDesc, renderer_count) == 280);
static_assert(offsetof(RecompLauncherCGameDesc, mod_provider) == 480);
static_assert(offsetof(RecompLauncherCGameDesc, rewind_offered) == 660);
static_assert(offsetof(RecompLauncherCGameDesc, vsync_offered) == 664);
static_assert(offsetof(RecompLauncherCGameDesc, aspect_title) == 688);
static_assert(offsetof(RecompLauncherCGameDesc, aspect_help) == 696);
static_assert(offsetof(RecompLauncherCGameDesc, shader_offered) == 768);
static_assert(offsetof(RecompLauncherCGameDesc, frame_blend_offered) == 880);
static_assert(offsetof(RecompLauncherCGameDesc, run_ahead_offered) == 884);
static_assert(offsetof(RecompLauncherCGameDesc, display_aspect_offered) == 888);
static_assert(offsetof(RecompLauncherCGameDesc, in_game) == 892);
static_assert(offsetof(RecompLauncherCGameDesc, open_launcher_hotkey) == 896);
static_assert(offsetof(RecompLauncherCGameDesc, quality_detect) == 1128);
static_assert(offsetof(RecompLauncherCGameDesc, toolchain_download_note) == 1136);
static_assert(offsetof(RecompLauncherCGameDesc, rom_check) == 1144);
static_assert(offsetof(RecompLauncherCGameDesc, sram_path_for) == 1152);
static_assert(offsetof(RecompLauncherCGameDesc, sram_size_for) == 1160);
static_assert(sizeof(RecompLauncherCGameDesc) == 1168);
static_assert(sizeof(RecompLauncherCNetplayLaunch) == 248);
static_assert(offsetof(RecompLauncherCNetplayLaunch, match_number) == 140);
#endif

#endif  // LAUNCHER_RECORDS_H
