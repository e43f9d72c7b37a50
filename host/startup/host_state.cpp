// Host-wide state and the small helpers of the start-up.
#include "host/startup/desktop_host.h"

#include <SDL3/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/env_switch.h"
#include "base/exe_paths.h"
#include "host/audio/audio_stream.h"
#include "host/config/config.h"
#include "host/loop/main_loop_clock.h"
#include "host/startup/host_args.h"
#include "host/present/renderer.h"
#include "host/startup/rom_resolve.h"
#include "platform/fs.h"

const DesktopGameHost* g_game;
char g_window_title[128];
char g_launcher_title[160];
const char* g_program_path;
const char* g_active_config_file;
u8 g_rom_sha256[32];
u32 g_rom_crc32;
i32 g_rom_identity_ok;
const char* g_rom_path;
i32 g_mods_ready;
char g_mod_state_path[1100];
u32 g_win_flags = SDL_WINDOW_RESIZABLE;
u8 g_current_window_scale;
u32 g_ppu_render_flags;
u8 g_ws_active;
i32 g_ws_extra;
SDL_Window* g_window;
HostRelaunch g_relaunch;
u8 g_script_failed;
u8 g_volume_changed;
u8 g_fullscreen_changed;
double g_simulation_hz = kDefaultSimulationHz;
i32 g_frame_width = 256;
i32 g_frame_height = 224;
i32 g_mixer_volume = 128;

// The full name wins; the name under the game's prefix is tried only when that gives nothing.
// Before g_game is set only the full name can match, and an empty prefixed value counts as absent.
const char* HostGetenv(HostSwitchName name) {
  if (const char* v = env_switch_text(name.full)) return v;
  const char* prefix = g_game ? g_game->env_prefix : nullptr;
  if (prefix && prefix[0]) {
    char composed[96];
    snprintf(composed, sizeof composed, "%s_%s", prefix, name.name);
    const char* v = env_switch_value_as(name.full, composed);
    if (v && v[0]) return v;
  }
  return nullptr;
}

int MkDir(const char* path) { return platform_mkdir(path) ? 0 : -1; }

const char* HostKeybindsBeside(char* buf, size_t size) {
  return velmora_exe_path(buf, size) ? buf : g_program_path;
}

void HostFormatTitles(const DesktopGameHost* game, char* window_title, size_t window_size, char* launcher_title,
                      size_t launcher_size) {
  if (game->window_title && game->window_title[0]) {
    snprintf(window_title, window_size, "%s", game->window_title);
  } else {
    snprintf(window_title, window_size, "%s (Recompiled)", game->display_name);
  }
  if (game->launcher_title && game->launcher_title[0]) {
    snprintf(launcher_title, launcher_size, "%s", game->launcher_title);
  } else {
    snprintf(launcher_title, launcher_size, "%s \xE2\x80\x94 Launcher", game->display_name);
  }
}

// out needs digits / 2 bytes. Two characters make a byte, high half first: "1f" gives 1 * 16 + 15
// = 31. A bad character stops the parse with earlier bytes already written, so out counts only on
// true.
bool HostParseHex(const char* text, size_t digits, u8* out) {
  if (!text || strlen(text) != digits || digits % 2) return false;
  for (size_t i = 0; i < digits; i += 2) {
    int value = 0;
    for (size_t k = 0; k < 2; k++) {
      char c = text[i + k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      value = value * 16 + d;
    }
    out[i / 2] = (u8)value;
  }
  return true;
}

bool HostDialogsAllowed() {
  for (EnvSwitchName name : {EnvSwitchName("SDL_VIDEO_DRIVER"), EnvSwitchName("SDL_VIDEODRIVER")}) {
    const char* v = env_switch_value(name);
    if (v && (strcmp(v, "dummy") == 0 || strcmp(v, "offscreen") == 0)) return false;
  }
  return true;
}

static bool video_driver_is_dummy() {
  for (EnvSwitchName name : {EnvSwitchName("SDL_VIDEODRIVER"), EnvSwitchName("SDL_VIDEO_DRIVER")}) {
    const char* v = env_switch_value(name);
    if (v && strcmp(v, "dummy") == 0) return true;
  }
  return false;
}

// The first rule that matches decides. Scripted, frame-dump and paused runs, a dummy video driver
// and the no-launcher switches come first and beat --launcher, which in turn beats a named ROM and
// skip_launcher. Both fields at 0 mean neither the launcher nor the cached ROM.
LauncherChoice HostDecideLauncher(const HostArgs* args, bool skip_launcher, const char* cached_rom) {
  LauncherChoice choice = {0, 0};
  if (args->script || args->framedump || args->paused) return choice;
  if (video_driver_is_dummy() || args->no_launcher) return choice;
  if (env_switch_text("VELMORA_NO_LAUNCHER")) return choice;
  if (args->rom && !args->launcher) return choice;
  if (!args->rom && !args->launcher && skip_launcher && velmora_rom_is_readable(cached_rom)) {
    choice.use_cached_rom = 1;
    return choice;
  }
  choice.open = 1;
  return choice;
}


bool HostDebugPortValid(const char* text) {
  if (!text || !text[0]) return false;
  char* end;
  // Base 0 also takes hexadecimal and octal, so "0x50" is port 80. Trailing text fails the *end
  // test, and an overflowing number saturates outside the range.
  long port = strtol(text, &end, 0);
  return *end == 0 && port >= 1 && port <= 65535;
}

// Subtracting 1 flips the lowest set bit and those below it: 2048 & 2047 is 0, while 1536 & 1535
// leaves 1024. Zero would pass that test, so it is refused first.
static bool is_power_of_two(unsigned v) { return v != 0 && (v & (v - 1)) == 0; }

void HostApplySettings() {
  // The extra columns on one side: a 352-wide frame gives (352 - 256) / 2 = 48. g_game must be set
  // by now.
  g_ws_extra = g_game->wide_frame ? (g_frame_width - 256) / 2 : 0;
  g_ws_active = g_ws_extra > 0;
  g_ppu_render_flags = (g_config.new_renderer ? 1u : 0u) | (g_config.no_sprite_limits ? 8u : 0u);
  // A toggle, which turns fullscreen on only from a clear bit; a second call with the same setting
  // would turn it off again.
  if (g_config.fullscreen == 1 || g_config.fullscreen == 2) g_win_flags ^= SDL_WINDOW_FULLSCREEN;
  int scale = g_config.window_scale;
  // A scale of 0 becomes 2 and 14 becomes 10, but only here: g_config keeps its own value.
  g_current_window_scale = (u8)(scale == 0 ? 2 : scale > 10 ? 10 : scale);
  if (g_config.audio_freq < 11025 || g_config.audio_freq > 48000) g_config.audio_freq = 44100;
  if (g_config.audio_channels != 1 && g_config.audio_channels != 2) g_config.audio_channels = 2;
  if (!is_power_of_two(g_config.audio_samples)) g_config.audio_samples = 2048;
}

// argv needs room for nine pointers, counting the closing null that the returned count leaves out.
// The strings are borrowed, from g_relaunch among others, so they must stay unchanged until the
// vector has been used.
int HostRelaunchArgs(const char* exe, const char** argv) {
  int n = 0;
  argv[n++] = exe;
  argv[n++] = "--no-launcher";
  if (g_active_config_file) {
    argv[n++] = "--config";
    argv[n++] = g_active_config_file;
  }
  if (g_relaunch.resume_state_saved) {
    argv[n++] = "--resume-state";
    argv[n++] = g_relaunch.resume_state_path;
  }
  argv[n++] = "--rom";
  argv[n++] = g_relaunch.rom_path;
  argv[n] = nullptr;
  return n;
}

void HostCloseOutputs() {
  // The sound thread stops before anything it could touch goes away.
  AudioStreamClose();
  // The renderer goes before the window it draws to.
  if (g_renderer_funcs.Destroy) g_renderer_funcs.Destroy();
  if (g_window) SDL_DestroyWindow(g_window);
  g_window = nullptr;
}
