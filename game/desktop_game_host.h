// The game descriptor: the one constant record a game hands to the desktop
// host. Everything the host knows about the game comes from it; every hook is
// optional (null = the host's default behaviour).
#pragma once
#include <cstddef>

#include "base/types.h"

struct RtlGameInfo;
struct RecompLauncherCGameDesc;
struct RecompLauncherCModProvider;

// The frame record handed to on_post_frame (filled by the main loop).
struct DesktopFrameInfo {
  u32 frame;  // frames emulated, this one included
  u32 reserved0;
  double seconds_since_start;  // since the main loop started
  double step_seconds;  // since this step started
  u32 audio_rate;  // output rate; 0 without audio
  u32 reserved1;
};

struct DesktopGameHost {
  const char* display_name = nullptr;  // required
  const char* window_title = nullptr;  // null/empty: "%s (Recompiled)"
  const char* launcher_title = nullptr;  // null/empty: "%s — Launcher"
  const char* region = nullptr;
  const char* rom_file_name = nullptr;  // looked for beside the executable, then in the working directory
  const char* rom_sha256 = nullptr;  // 64 hex characters
  const char* rom_crc32 = nullptr;  // 8 hex characters
  const char* game_id = nullptr;  // mods runtime only when non-empty
  const char* build_version = nullptr;  // null: "dev"
  const char* env_prefix = nullptr;  // second prefix of HostGetenv
  const char* sram_path = nullptr;
  const char* default_config_ini = nullptr;
  const RtlGameInfo* game_info = nullptr;  // required
  i32 player_count = 0;
  i32 reserved0 = 0;
  i32 launcher_widescreen = 0;
  i32 launcher_msu1 = 0;
  double simulation_hz = 0.0;  // <= 0: the host's kDefaultSimulationHz
  i32 frame_width = 0;  // <= 0: 256
  i32 frame_height = 0;  // <= 0: 224
  i32 wide_frame = 0;
  i32 state_menu_defaults = 0;
  i32 display_aspect_option = 0;
  i32 shader_option = 0;
  void* (*spc_player_factory)() = nullptr;
  const RecompLauncherCModProvider* (*mods_provider)() = nullptr;
  void (*on_config_parsed)() = nullptr;
  void (*on_rom_loaded)(const u8* data, size_t size) = nullptr;
  void (*on_reset)() = nullptr;
  void (*on_pre_frame)() = nullptr;
  void (*on_post_frame)(const DesktopFrameInfo* frame) = nullptr;
  i32 (*on_simulation_done)() = nullptr;
  void (*frame_size)(i32* width, i32* height, i32* output_width, i32* output_height) = nullptr;
  void (*on_pre_capture)(u32 frame) = nullptr;
  void (*on_capture)(const u32* pixels, u32 frame) = nullptr;
  i32 (*present)(const u32* pixels, size_t pitch, const u32* frame_pixels, i32 width, i32 height, double alpha) = nullptr;
  double (*presentation_hz)(double display_hz) = nullptr;
  i32 (*unscaled_window_width)(i32 frame_width) = nullptr;
  i32 (*unscaled_window_height)() = nullptr;
  // Gets the frame size, the output size and the computed placement, which it may change.
  void (*viewport)(i32 frame_width, i32 frame_height, i32 output_width, i32 output_height, i32* x, i32* y, i32* width,
                   i32* height) = nullptr;
  const char* const* aspect_choices = nullptr;
  i32 aspect_choice_count = 0;
  const char* aspect_label = nullptr;  // null: "Aspect ratio"
  const char* aspect_help = nullptr;
  const char* const* rom_sha1_list = nullptr;
  i32 rom_sha1_count = 0;
  i32 rewind_keys = 0;
  i32 rewind_depth_default = 0;
  i32 rewind_interval_default = 0;
  i32 in_game_launcher = 0;
  void (*launcher_seed)(RecompLauncherCGameDesc* desc) = nullptr;
  const void* reserved1 = nullptr;
  const void* reserved2 = nullptr;
  void (*on_shutdown)() = nullptr;
};

// This game's descriptor and game-info record.
extern const DesktopGameHost kGameHost;
extern const RtlGameInfo kGameInfo;
