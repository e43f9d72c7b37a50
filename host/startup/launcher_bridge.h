// The launcher bridge: the settings block and game description filled from
// the configuration and the game descriptor, the settings taken back, the
// in-game launcher (guest frozen, settings applied live or through a restart
// from a resume state) and the self-restart.
#pragma once
#include <cstddef>

#include "base/types.h"

struct Config;
struct RecompLauncherCSettings;
struct RecompLauncherCGameDesc;

// Services of the launcher window, the renderers and the audio stream. The
// launcher entries default to the launcher library's; a null entry is skipped.
struct LauncherBridgeServices {
  uint32_t (*run_window)(const char* title, RecompLauncherCSettings* settings, const RecompLauncherCGameDesc* desc,
                         const char* directory, const char* initial_rom, char* rom_out, size_t rom_out_size);
  void (*set_preserve_sdl)(int preserve);
  // The renderer labels and their count; the configured renderer's index;
  // applying a chosen index to the configuration.
  int (*renderer_enumerate)(const char* const** labels);
  int (*renderer_choice)();
  void (*renderer_apply)(int index);
  // The renderer takes the changed settings (after the launcher window and
  // with the vsync interval 0, 1 or -1 adaptive when it changed).
  void (*renderer_reconfigure)();
  void (*renderer_set_vsync)(int interval);
  void (*frame_blend_configure)();
  void (*set_audio_paused)(bool paused);
  void (*reset_audio_timeline)();
  bool (*save_snapshot)(const char* path);  // default RtlSaveSnapshot
  // Whether the cartridge loader takes a chosen ROM file, with the reason
  // when not (the game description's check); set by the start-up.
  int (*rom_check)(const char* path, char* reason, int reason_size);
};
extern LauncherBridgeServices g_launcher_services;

// Zeroes both records and fills them from g_config and the descriptor.
void LauncherSeed(RecompLauncherCSettings* settings, RecompLauncherCGameDesc* desc, const char* config_path,
                  bool in_game);
// Takes the edited settings back into g_config, writes the configuration and
// reloads the key and gamepad maps from it. A configuration that could not be
// written is said in the terminal and kept for the player's notice.
void LauncherCommit(const RecompLauncherCSettings* settings, const char* config_path);
// Why the last commit could not write the configuration ("<path>: <reason>"),
// or empty.
const char* LauncherCommitProblem();
// The same as the player sees it on screen: "Settings not saved: <file>:
// <reason>", or empty.
void LauncherCommitNotice(char* text, size_t size);
// Runs the launcher during play. Clears *running (with *exit_reason) when the
// player quit or a restart is due. Returns the buttons held at its end.
u32 RunInGameLauncher(bool* running, const char** exit_reason);
// Applies the settings changed since `before` to the running game.
void ApplyLiveSettings(const Config* before);

// Starts this executable again with the arguments; 1 when it started.
int velmora_host_relaunch(int argc, const char* const* argv);
// The same, returning the new process id (or -1).
int HostRelaunchSpawn(int argc, const char* const* argv);
