// The desktop program's life: start-up, the launcher decision, ROM
// resolution, SDL, the machine, the window and the main loop, shutdown; the
// host-wide state they share; the environment lookup and the crash handlers.
#pragma once
#include <cstddef>
#include <cstdio>

#include "base/env_switch.h"
#include "base/types.h"
#include "game/desktop_game_host.h"

struct SDL_Window;

// Returns the process exit status (0 normal end, 1 failure, 2 descriptor or
// command-line error, 3 failed automation script).
int velmora_desktop_main(const DesktopGameHost* game, int argc, char** argv);

// A host setting's name without its "VELMORA_"; only a switch the registry
// lists under "VELMORA_<name>" builds one.
struct HostSwitchName {
  EnvSwitchName full;
  const char* name;
  consteval HostSwitchName(const char* short_name)
      : full(EnvSwitchName::with_prefix("VELMORA_", short_name)), name(short_name) {}
};

// "VELMORA_<name>" when set and non-empty; otherwise "<env_prefix>_<name>"
// when the descriptor has a prefix and that is set and non-empty; else null.
const char* HostGetenv(HostSwitchName name);
int MkDir(const char* path);
// The path the game's keybinds.ini is looked for beside: this executable's
// own, or the one it was started by when its own cannot be told (written into
// buf). The launcher is handed the same file, so that the keys a player
// changes there are the keys the game plays with.
const char* HostKeybindsBeside(char* buf, size_t size);

struct HostRelaunch {
  u8 requested;
  u8 resume_state_saved;
  u8 launcher;  // never set: a restart always passes --no-launcher
  char rom_path[1024];
  char resume_state_path[1024];
};

extern const DesktopGameHost* g_game;
extern char g_window_title[128];
extern char g_launcher_title[160];
extern const char* g_program_path;
extern const char* g_active_config_file;
extern u8 g_rom_sha256[32];
extern u32 g_rom_crc32;
extern i32 g_rom_identity_ok;
extern const char* g_rom_path;
extern i32 g_mods_ready;
extern char g_mod_state_path[1100];
extern u32 g_win_flags;
extern u8 g_current_window_scale;
extern u32 g_ppu_render_flags;
extern u8 g_ws_active;
extern i32 g_ws_extra;
extern SDL_Window* g_window;
extern HostRelaunch g_relaunch;
extern u8 g_script_failed;
extern u8 g_volume_changed;
extern u8 g_fullscreen_changed;
// Emulated frame rate and frame size taken from the descriptor.
extern double g_simulation_hz;
extern i32 g_frame_width;
extern i32 g_frame_height;
// Mixer volume 0..128 from the configured Volume.
extern i32 g_mixer_volume;

// Window and launcher titles from the descriptor (empty texts count as null).
void HostFormatTitles(const DesktopGameHost* game, char* window_title, size_t window_size, char* launcher_title,
                      size_t launcher_size);

// Parses `text` of exactly `digits` hex digits (either case) into `out`
// (big-endian byte order). False for any other length or character.
bool HostParseHex(const char* text, size_t digits, u8* out);

// VELMORA_DEBUG_PORT's rule: a whole number 1..65535 in any C base notation.
bool HostDebugPortValid(const char* text);

// The settings the start-up derives from the configuration and the
// descriptor: widescreen margin, PPU render flags, fullscreen bit, window
// scale, and the audio settings brought into their ranges.
void HostApplySettings();

// The restart's argument vector after the in-game launcher: the executable,
// --no-launcher, --config (when one is active), --resume-state (when a state
// was saved) and --rom. Returns the count; argv ends with NULL.
enum { kHostRelaunchArgsMax = 10 };
int HostRelaunchArgs(const char* exe, const char** argv);

// Prints, for nine host commands, which probed key (plain, Shift+ or Ctrl+)
// is bound to it: the KEYMAP_DUMP diagnostic.
void HostDumpKeyMap(FILE* out);

// False under the dummy and offscreen video drivers: a modal box would block a
// run that nobody watches.
bool HostDialogsAllowed();
// Shutdown of the outputs: the audio stream first, then the renderer and the window.
void HostCloseOutputs();

// The launcher decision: 1 when the start-up launcher window may open.
struct HostArgs;
struct LauncherChoice {
  int open;            // 1 open the launcher
  int use_cached_rom;  // 1 SkipLauncher with a readable rom.cfg: start with that ROM
};
LauncherChoice HostDecideLauncher(const HostArgs* args, bool skip_launcher, const char* cached_rom);
