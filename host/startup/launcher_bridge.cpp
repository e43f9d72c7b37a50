/*
 * Carries settings between g_config and the launcher window, and runs that window over a frozen
 * game. LauncherSeed fills the settings block and the game description, the window edits the
 * block, and LauncherCommit takes back the differences and writes the configuration file.
 * RunInGameLauncher wraps that round trip: it copies g_config first, then either applies the
 * changes live against the copy or, when a running game cannot take one, fills g_relaunch and
 * stops the loop. HostRelaunchSpawn starts the executable again as a new process.
 */
#include "host/startup/launcher_bridge.h"

#include <SDL3/SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <vector>

#include "codegen/codegen_host.h"
#include "host/loop/commands.h"
#include "host/audio/audio_stream.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/startup/host_args.h"
#include "host/reports/host_report.h"
#include "base/config_values.h"
#include "base/ini_text.h"
#include "bindings/keybinds_file.h"
#include "host/input/input.h"
#include "host/input/keybinds.h"
#include "host/input/keymap.h"
#include "host/loop/main_loop.h"
#include "host/overlays/osd.h"
#include "host/present/opengl_renderer.h"
#include "host/present/present.h"
#include "host/present/renderer.h"
#include "host/startup/rom_resolve.h"
#include "launcher/model/launcher_records.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "host/startup/host_mods.h"
#include "mods/launcher_mod_provider.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/core/state/rewind.h"
#include "runtime/core/state/runahead.h"
#include "runtime/core/state/save_files.h"
#include "runtime/core/state/snapshot.h"

extern char** environ;

static int EnumerateRenderers(const char* const** labels) {
  RendererEnumerate();
  *labels = RendererLabels();
  return RendererCount();
}

static void ReconfigureRenderer() {
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure();
}

// The interval is handed over first, so the reconfigure runs with it already set.
static void SetRendererVsync(int interval) {
  velmora_opengl_set_vsync(interval);
  ReconfigureRenderer();
}

// The initialisers are positional, so their order must follow the struct's fields. The code below
// tests an entry for null before calling it; without run_window the in-game launcher ends as
// kLauncherNoWindow and commits nothing.
LauncherBridgeServices g_launcher_services = {
    recomp_launcher_run_window,
    recomp_launcher_set_preserve_sdl,
    EnumerateRenderers,
    RendererChoice,
    RendererApply,
    ReconfigureRenderer,
    SetRendererVsync,
    FrameBlendConfigure,
    SetAudioPaused,
    ResetAudioTimeline,
    RtlSaveSnapshot,
    nullptr,
};

// The position is the value stored in display_aspect, so reordering the labels would change what
// saved settings mean.
static const char* const kBuiltinAspects[3] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
// These buffers are static because pointers to them outlive the call: the game description keeps
// the region and keybinds path, g_config keeps the shader path, and LauncherCommitProblem hands
// out the last one.
static char s_region[64];
static char s_keybinds_path[512];
static char s_shader_path[512];
static char s_commit_problem[1100];
static const int kCommitNoticeMs = 8000;

// The settings block as g_config shows it; the commit measures the
// launcher's edits against it.
static void SeedSettings(RecompLauncherCSettings* s) {
  // Fields not filled below stay 0 or empty, so that two blocks seeded from the same configuration
  // compare equal.
  memset(s, 0, sizeof *s);
  const Config& c = g_config;
  const DesktopGameHost* g = g_game;
  const LauncherBridgeServices& sv = g_launcher_services;

  s->output_method = c.output_method;
  // A configured 0 is shown as 2, the scale HostApplySettings uses for it.
  s->window_scale = c.window_scale ? c.window_scale : 2;
  s->fullscreen = c.fullscreen;
  s->ignore_aspect_ratio = c.ignore_aspect_ratio;
  s->linear_filtering = c.linear_filtering;
  s->display_aspect = c.display_aspect > 2 ? 0 : c.display_aspect;
  s->enable_audio = c.enable_audio;
  s->audio_freq = c.audio_freq;
  s->volume = c.volume;
  // Without a source named in a file, the pad switch decides: player 1 gets 2 with the switch on
  // and 1 with it off, player 2 gets 2 or 0. LauncherCommit turns the switch on for a source of 2,
  // which matches.
  s->source[0] = ConfigHasPlayerSource(0) ? c.source_p1 : c.enable_gamepad1 + 1;
  s->source[1] = ConfigHasPlayerSource(1) ? c.source_p2 : c.enable_gamepad2 * 2;
  // One configured dead zone fills both players' fields; the commit reads back only the first.
  s->deadzone[0] = s->deadzone[1] = ConfigDeadzonePercent(c.gamepad_deadzone);
  s->skip_launcher = c.skip_launcher;
  s->msu1_enabled = 0;
  s->frame_blend = c.frame_blend;
  s->run_ahead = c.run_ahead;
  // The launcher numbers the modes differently: configured 0 is shown as 2, 2 as 3, and anything
  // else as 1. LauncherCommit holds the inverse, so the two lines must change together.
  s->vsync = c.vsync == 0 ? 2 : c.vsync == 2 ? 3 : 1;
  s->renderer_index = sv.renderer_choice ? sv.renderer_choice() : 0;
  bool rewind_keys = g && g->rewind_keys;
  if (rewind_keys) {
    s->rewind_enabled = c.rewind_enabled;
    s->rewind_depth = c.rewind_depth;
    s->rewind_interval = c.rewind_interval;
  }
  if (g && g->shader_option && c.shader_path) snprintf(s->shader_path, sizeof s->shader_path, "%s", c.shader_path);
}

static int SramPathForRom(const char* rom_path, char* out, int out_size) {
  // The size is tested before the cast, which would turn a negative one into a huge buffer length.
  return out_size > 0 && RtlSramFilePathForRom(rom_path, out, (size_t)out_size);
}

// The battery RAM the cartridge loader gives the image, on a scratch machine
// (0 when it does not load or has none).
static long SramSizeForRom(const char* rom_path) {
  struct stat st;
  // Only a regular file of at most 16 MiB (16 << 20 = 16777216 bytes) is read, so a directory, a
  // pipe or a huge file picked by mistake costs nothing.
  if (!rom_path || stat(rom_path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (16 << 20)) return 0;
  size_t size = 0;
  u8* data = ReadWholeFile(rom_path, &size);
  if (!data) return 0;
  // Part of an image (the file changed while it was read) tells nothing.
  if ((off_t)size != st.st_size) {
    free(data);
    return 0;
  }
  long sram = 0;
  velmora_rom_image_loads(data, size, &sram);
  free(data);
  return sram;
}

// Works without a game too: the general fields are filled and the rest stays zero. The description
// borrows its strings, from g_game, from config_path and from this file's static buffers, so those
// must last as long as the launcher uses it.
void LauncherSeed(RecompLauncherCSettings* s, RecompLauncherCGameDesc* d, const char* config_path, bool in_game) {
  SeedSettings(s);
  memset(d, 0, sizeof *d);
  d->rom_check = g_launcher_services.rom_check;
  const DesktopGameHost* g = g_game;
  const LauncherBridgeServices& sv = g_launcher_services;
  bool rewind_keys = g && g->rewind_keys;

  d->system_label = "SUPER NINTENDO";
  d->media_label = "ROM";
  d->config_path = config_path ? config_path : "config.ini";
  // The launcher edits the keybinds.ini the game reads, wherever the
  // working folder is.
  char beside[1024];
  keybinds_file_path(HostKeybindsBeside(beside, sizeof beside), s_keybinds_path, sizeof s_keybinds_path);
  d->keybinds_path = s_keybinds_path;
  d->expected_crc32 = g_rom_crc32;
  d->has_expected_crc32 = g_rom_identity_ok;
  // Pointer and count follow the same flag, so the launcher is never given a digest that was not
  // established.
  d->expected_sha256 = g_rom_identity_ok ? g_rom_sha256 : nullptr;
  d->expected_sha256_count = g_rom_identity_ok ? 1 : 0;
  d->frame_blend_offered = d->run_ahead_offered = d->vsync_offered = d->renderer_offered = 1;
  d->in_game = in_game;
  if (sv.renderer_enumerate) {
    const char* const* labels = nullptr;
    int count = sv.renderer_enumerate(&labels);
    d->renderer_labels = labels;
    // Without labels the count is forced to 0, so that nobody indexes a null array.
    d->renderer_count = labels ? count : 0;
  }
  if (!g) return;
  d->title = g->display_name;
  s_region[0] = 0;
  if (g->region && g->region[0]) {
    snprintf(s_region, sizeof s_region, "(%s)", g->region);
    d->subtitle = s_region;
  }
  // None of the battery save entries are offered while a game is running, and the size lookup is
  // offered only together with the path lookup.
  d->sram_path = in_game ? nullptr : g->sram_path;
  // The game keeps its battery save in the chosen ROM's own save folder.
  d->sram_path_for = in_game || !g->sram_path ? nullptr : SramPathForRom;
  d->sram_size_for = d->sram_path_for ? SramSizeForRom : nullptr;
  d->player_count = g->player_count < 1 ? 1 : g->player_count;
  d->expected_sha1 = g->rom_sha1_list;
  // A negative count would become enormous as an unsigned number, so it turns into 0.
  d->expected_sha1_count = g->rom_sha1_count > 0 ? (u64)g->rom_sha1_count : 0;
  d->widescreen_offered = g->launcher_widescreen;
  d->msu1_supported = g->launcher_msu1;
  d->rewind_offered = rewind_keys;
  d->display_aspect_offered = g->display_aspect_option;
  // The game's own aspect list wins over the built-in one, which appears only when the game has no
  // list but offers the display aspect option.
  if (g->aspect_choices && g->aspect_choice_count > 0) {
    d->aspect_options = g->aspect_choices;
    d->aspect_option_count = g->aspect_choice_count;
    d->aspect_title = g->aspect_label ? g->aspect_label : "Aspect ratio";
    d->aspect_help = g->aspect_help;
  } else if (g->display_aspect_option) {
    d->aspect_options = kBuiltinAspects;
    d->aspect_option_count = 3;
    d->aspect_title = "Display aspect";
    d->aspect_help =
        "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. Also "
        "controls pixel proportions in adaptive widescreen.";
  }
  d->shader_offered = g->shader_option;
  const RecompLauncherCModProvider* provider = g->mods_provider ? g->mods_provider() : nullptr;
  // The host's provider is the fallback for a game that brings none; it can be null as well, while
  // the mods runtime is not ready.
  if (!provider) provider = HostModsLauncherProvider();
  d->mod_provider = provider;
  d->open_launcher_hotkey = g->in_game_launcher;
  // Only a build without a program of its own (the setup build) is offered
  // the generate-and-rebuild road; a rebuilt executable opens as a game.
  if (!in_game && snes_program_module_count() == 0) velmora_codegen_host_autowire(d, d->title);
  // The game's hook runs last, so it can override anything set above.
  if (g->launcher_seed) g->launcher_seed(d);
}

// g_config must still be as it was when the block was seeded, because the comparison block is
// built from it again here. If it had changed in between, untouched settings would look edited.
// Example: a window scale of 0 was shown as 2 and comes back as 2, the fresh block also says 2,
// and the configuration keeps its 0.
void LauncherCommit(const RecompLauncherCSettings* s, const char* config_path) {
  Config& c = g_config;
  const DesktopGameHost* g = g_game;
  // Only what the launcher changed is taken: a setting it returns as it was
  // shown keeps the configuration's own value (a window scale of 0, a dead
  // zone the percent only rounds, a rate the block cannot hold).
  RecompLauncherCSettings was;
  SeedSettings(&was);
  if (s->window_scale != was.window_scale) c.window_scale = (u8)s->window_scale;
  if (s->fullscreen != was.fullscreen) c.fullscreen = (u8)s->fullscreen;
  if (s->ignore_aspect_ratio != was.ignore_aspect_ratio) c.ignore_aspect_ratio = s->ignore_aspect_ratio != 0;
  if (s->linear_filtering != was.linear_filtering) c.linear_filtering = s->linear_filtering != 0;
  if (g && g->display_aspect_option && s->display_aspect != was.display_aspect)
    c.display_aspect = (u8)(s->display_aspect > 2 || s->display_aspect < 0 ? 0 : s->display_aspect);
  if (g && g->shader_option && strcmp(s->shader_path, was.shader_path) != 0) {
    // g_config holds only a pointer, so the path is copied out of the caller's block first. An
    // empty path becomes null, meaning no shader.
    snprintf(s_shader_path, sizeof s_shader_path, "%s", s->shader_path);
    c.shader_path = s_shader_path[0] ? s_shader_path : nullptr;
  }
  if (s->enable_audio != was.enable_audio) c.enable_audio = s->enable_audio != 0;
  // The launcher offers rates up to 96000; one the host cannot hold (a
  // hand-set 79075, say) leaves the host's rate alone rather than wrap.
  if (s->audio_freq != was.audio_freq && s->audio_freq > 0 && s->audio_freq <= UINT16_MAX)
    c.audio_freq = (u16)s->audio_freq;
  if (s->volume != was.volume) c.volume = s->volume < 0 ? 0 : s->volume > 100 ? 100 : s->volume;
  // Turns 0 to 100 percent into 0 to 128. The 48 rounds close to the nearest step: 100 gives 12848
  // / 100 = 128, 50 gives 64, 1 gives 1, and 0 stays silent at 0. It is recomputed even when the
  // volume did not change.
  g_mixer_volume = (c.volume * 128 + 48) / 100;
  // A source no file names is shown as the pad switch gives it, and taken
  // as shown: the game then uses the source the launcher showed.
  for (int p = 0; p < 2; p++) {
    // Skipped only when the source is both unchanged and named in a file; otherwise the shown
    // value is written down, together with the pad switch that agrees with it.
    if (s->source[p] == was.source[p] && ConfigHasPlayerSource(p)) continue;
    (p == 0 ? c.source_p1 : c.source_p2) = s->source[p];
    (p == 0 ? c.enable_gamepad1 : c.enable_gamepad2) = s->source[p] == 2;
  }
  if (s->deadzone[0] != was.deadzone[0]) c.gamepad_deadzone = ConfigDeadzoneOfPercent(s->deadzone[0]);
  if (s->skip_launcher != was.skip_launcher) c.skip_launcher = s->skip_launcher != 0;
  if (s->frame_blend != was.frame_blend) c.frame_blend = s->frame_blend != 0;
  if (s->run_ahead != was.run_ahead) c.run_ahead = s->run_ahead;
  // The inverse of the mapping in SeedSettings: 2 goes back to 0, 3 to 2, the rest to 1.
  if (s->vsync != was.vsync) c.vsync = s->vsync == 2 ? 0 : s->vsync == 3 ? 2 : 1;
  // The renderer index decides the output method when it is applied.
  if (s->output_method != was.output_method || s->renderer_index != was.renderer_index) {
    c.output_method = (u8)s->output_method;
    if (g_launcher_services.renderer_apply) g_launcher_services.renderer_apply(s->renderer_index);
  }
  if (g && g->rewind_keys) {
    if (s->rewind_enabled != was.rewind_enabled) c.rewind_enabled = s->rewind_enabled != 0;
    // A depth or interval of zero or less is ignored and the configured one stays.
    if (s->rewind_depth > 0 && s->rewind_depth != was.rewind_depth) c.rewind_depth = s->rewind_depth;
    if (s->rewind_interval > 0 && s->rewind_interval != was.rewind_interval) c.rewind_interval = s->rewind_interval;
  }
  // Cleared on each commit, so a successful save also removes the notice of an earlier failure.
  s_commit_problem[0] = 0;
  if (!WriteConfigFileChanges(config_path)) {
    snprintf(s_commit_problem, sizeof s_commit_problem, "%s", ConfigWriteProblem());
    fprintf(stderr, "launcher: the settings could not be saved: %s; they hold for this run only\n", s_commit_problem);
    host_report_breadcrumb("launcher: settings not saved: %s", s_commit_problem);
  }
  // Read after the write, so the maps come from the file as this commit left it. This also happens
  // when the save failed.
  ConfigReloadKeyMap(config_path);
  ConfigReloadGamepadMap(config_path);
}

const char* LauncherCommitProblem() { return s_commit_problem; }

// Leaves text empty when the last commit was saved, which callers use as the test for showing
// nothing.
void LauncherCommitNotice(char* text, size_t size) {
  if (size == 0) return;
  text[0] = 0;
  if (!s_commit_problem[0]) return;
  // "<path>: <reason>", shown as the file's name and the reason.
  const char* colon = nullptr;
  // The last ": " is taken as the separator, so a path that contains one itself is not cut short.
  // Without any, the whole text counts as the path and the reason stays empty.
  for (const char* p = strstr(s_commit_problem, ": "); p; p = strstr(p + 2, ": ")) colon = p;
  const size_t path_length = colon ? (size_t)(colon - s_commit_problem) : strlen(s_commit_problem);
  size_t name = path_length;
  while (name > 0 && s_commit_problem[name - 1] != '/') name--;
  // For "/tmp/config.ini: Permission denied" the path length is 15 and the name starts at 5, so 10
  // characters are printed: "Settings not saved: config.ini: Permission denied".
  snprintf(text, size, "Settings not saved: %.*s: %s", (int)(path_length - name), s_commit_problem + name,
           colon ? colon + 2 : "");
}

static void ShowCursorFor(bool fullscreen) {
  if (fullscreen)
    SDL_HideCursor();
  else
    SDL_ShowCursor();
}

// Expects the copy of g_config taken before LauncherCommit. Most steps run only for a setting that
// differs from it; the vsync interval and the keybinds are set again each time.
void ApplyLiveSettings(const Config* before) {
  const Config& c = g_config;
  const Config& b = *before;
  const DesktopGameHost* g = g_game;
  const LauncherBridgeServices& sv = g_launcher_services;
  if (c.fullscreen != b.fullscreen) {
    if (c.fullscreen)
      g_win_flags |= SDL_WINDOW_FULLSCREEN;
    else
      g_win_flags &= ~(u32)SDL_WINDOW_FULLSCREEN;
    if (g_window) SDL_SetWindowFullscreen(g_window, c.fullscreen != 0);
    ShowCursorFor(c.fullscreen != 0);
  }
  // The scale matters only for a window without a fixed width and height. Leaving fullscreen
  // counts as a change too, since the scale may have been edited while it had no effect.
  if ((c.window_width == 0 || c.window_height == 0) && !c.fullscreen &&
      (c.window_scale != b.window_scale || c.display_aspect != b.display_aspect || c.fullscreen != b.fullscreen)) {
    // A configured 0 leaves the current scale alone; anything above 10 is held at 10, as at the
    // start.
    if (c.window_scale) g_current_window_scale = c.window_scale > 10 ? 10 : c.window_scale;
    if (g_command_services.change_window_scale) g_command_services.change_window_scale(0);
  }
  int interval;
  // A game that gives its own presentation rate, or a disabled frame delay, turns vsync off
  // whatever the setting says. Otherwise 0 gives interval 0, 2 gives -1 (adaptive) and the rest
  // give 1.
  if ((g && g->presentation_hz && g->presentation_hz(0) > 0) || c.disable_frame_delay)
    interval = 0;
  else
    interval = c.vsync == 0 ? 0 : c.vsync == 2 ? -1 : 1;
  if (sv.renderer_set_vsync) sv.renderer_set_vsync(interval);
  if (c.frame_blend != b.frame_blend && sv.frame_blend_configure) sv.frame_blend_configure();
  if (c.run_ahead != b.run_ahead) snes_runahead_set_frames(c.run_ahead);
  if (g && g->rewind_keys &&
      (c.rewind_enabled != b.rewind_enabled || c.rewind_depth != b.rewind_depth ||
       c.rewind_interval != b.rewind_interval)) {
    // The order matters: the new defaults must be in place before the rewind is shut down and
    // configured again, or it would come back with the old ones.
    snes_rewind_set_defaults(c.rewind_enabled, c.rewind_depth, c.rewind_interval);
    snes_rewind_shutdown();
    snes_rewind_configure();
  }
  char beside[1024];
  keybinds_init(HostKeybindsBeside(beside, sizeof beside));
  if (c.source_p1 != b.source_p1 || c.source_p2 != b.source_p2 || c.enable_gamepad1 != b.enable_gamepad1 ||
      c.enable_gamepad2 != b.enable_gamepad2) {
    // The slots are emptied first, so that the pads are handed out afresh under the new sources.
    InputResetSlots();
    OpenAllGamepads();
  }
}

// The selection file's bytes (null when it cannot be read).
static u8* ReadModState(size_t* size) {
  *size = 0;
  // The path is empty until the mods runtime has started once. The caller frees the bytes.
  return g_mod_state_path[0] ? ReadWholeFile(g_mod_state_path, size) : nullptr;
}

// The relaunched process inherits this environment, so a restart request left in it would make
// each new process restart again. Both spellings are removed, because HostGetenv also accepts the
// game's prefix.
static void UnsetSelftestSettings() {
  static const char* const kNames[2] = {"INGAME_LAUNCHER_SELFTEST_RESTART", "INGAME_LAUNCHER_SELFTEST"};
  for (const char* name : kNames) {
    char key[160];
    snprintf(key, sizeof key, "VELMORA_%s", name);
    unsetenv(key);
    if (g_game && g_game->env_prefix && g_game->env_prefix[0]) {
      snprintf(key, sizeof key, "%s_%s", g_game->env_prefix, name);
      unsetenv(key);
    }
  }
}

// What changed that a running game cannot take, or null.
static int RendererRequest() { return g_launcher_services.renderer_choice ? g_launcher_services.renderer_choice() : 0; }

// Returns the first difference found, so the reported cause may not be the only one. mods holds
// the selection file's bytes from before the launcher opened, null if it could not be read.
static const char* RestartCause(const char* rom, const Config& before, int renderer_before, const u8* mods,
                                size_t mods_size) {
  const Config& c = g_config;
  // An empty rom means the player chose none. Another path to the same image is not a different
  // ROM.
  if (rom[0] && !(g_rom_path && SameRomImage(rom, g_rom_path))) return "a different ROM";
  if (c.enable_audio != before.enable_audio) return "audio output";
  if (c.output_method != before.output_method || RendererRequest() != renderer_before) return "the renderer";
  if (c.audio_freq != before.audio_freq) return "the audio rate";
  size_t now_size;
  u8* now = ReadModState(&now_size);
  // A file that appeared or vanished counts as a change, and two missing ones as none. The early
  // tests also keep memcmp away from a null buffer or one of another length.
  bool differ = (now == nullptr) != (mods == nullptr) ||
                (now && (now_size != mods_size || memcmp(now, mods, now_size) != 0));
  free(now);
  if (differ) return "the mods";
  if (HostGetenv("INGAME_LAUNCHER_SELFTEST_RESTART")) {
    UnsetSelftestSettings();
    return "the self-test";
  }
  return nullptr;
}

// The same ROM must be saved before the restart, so play can go on from there; another ROM needs
// no save. If the save fails, *running stays true and the game goes on, which tells the caller to
// apply what it can live.
static void Restart(const char* cause, const char* returned_rom, bool* running, const char** exit_reason) {
  const char* rom = returned_rom[0] ? returned_rom : (g_rom_path ? g_rom_path : "");
  bool same = g_rom_path && SameRomImage(rom, g_rom_path);
  bool saved = false;
  char resume[1024] = "";
  if (same) {
    MkDir("saves");
    // The path is made absolute so that the new process finds it from any working folder. A
    // failure at any step here means not saved.
    saved = velmora_abspath("saves/resume.sav", resume, sizeof resume) && g_launcher_services.save_snapshot &&
            g_launcher_services.save_snapshot(resume);
  }
  if (!same || saved) {
    g_relaunch.requested = 1;
    snprintf(g_relaunch.rom_path, sizeof g_relaunch.rom_path, "%s", rom);
    g_relaunch.resume_state_saved = saved;
    snprintf(g_relaunch.resume_state_path, sizeof g_relaunch.resume_state_path, "%s", saved ? resume : "");
    *running = false;
    *exit_reason = "in-game launcher: restarting to apply a setting";
    host_report_breadcrumb("in-game launcher: %s changed, which a running game cannot take; restarting%s", cause,
                           saved ? " from this moment" : "");
  } else {
    host_report_breadcrumb(
        "in-game launcher: %s changed but the game could not be saved to restart; it applies next time the game "
        "starts",
        cause);
  }
}

// Returns the buttons held when the launcher closed. The steps around the window come in pairs:
// what is hidden, paused or flagged before it is undone after it, whichever action came back.
u32 RunInGameLauncher(bool* running, const char** exit_reason) {
  const LauncherBridgeServices& sv = g_launcher_services;
  host_report_breadcrumb("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
  // Taken before the commit changes g_config; RestartCause and ApplyLiveSettings both measure
  // against it.
  Config before = g_config;
  int renderer_before = RendererRequest();
  g_turbo = 0;
  size_t mods_size;
  u8* mods = ReadModState(&mods_size);
  g_frozen_overlay_open = 1;
  if (sv.set_audio_paused) sv.set_audio_paused(true);
  if (g_window) SDL_HideWindow(g_window);
  if (sv.set_preserve_sdl) sv.set_preserve_sdl(1);

  static RecompLauncherCSettings settings;
  static RecompLauncherCGameDesc desc;
  LauncherSeed(&settings, &desc, g_active_config_file, true);
  char rom[1024] = "";
  int action = sv.run_window
                   ? (int)sv.run_window(g_launcher_title, &settings, &desc, ".", g_rom_path, rom, sizeof rom)
                   : (int)kLauncherNoWindow;
  // Keeps the path terminated whatever the window wrote into it.
  rom[sizeof rom - 1] = 0;
  if (sv.set_preserve_sdl) sv.set_preserve_sdl(0);
  host_report_breadcrumb("in-game launcher: action=%d rom=%s", action, rom[0] ? rom : "(unchanged)");
  // Quitting saves the edits as well; only a window that never opened leaves the configuration
  // untouched.
  if (action != kLauncherNoWindow) {
    LauncherCommit(&settings, g_active_config_file);
    // A notice, waiting its turn behind any still being read: a track named
    // meanwhile never takes its place.
    char notice[sizeof s_commit_problem + 32];
    LauncherCommitNotice(notice, sizeof notice);
    if (notice[0]) snes_osd_caption_after(notice, kCommitNoticeMs, 0, 0, kOsdNoticeNote);
  }

  if (g_window) {
    SDL_ShowWindow(g_window);
    SDL_RaiseWindow(g_window);
  }
  // Closing the launcher's window can leave a quit event in the queue, which the game's loop would
  // take as a wish to end the game.
  SDL_FlushEvent(SDL_EVENT_QUIT);
  ShowCursorFor(g_config.fullscreen != 0);
  if (sv.renderer_reconfigure) sv.renderer_reconfigure();

  if (action == kLauncherLaunch) {
    if (const char* cause = RestartCause(rom, before, renderer_before, mods, mods_size)) {
      Restart(cause, rom, running, exit_reason);
      // Still running means Restart could not save the game, so the settings that can change live
      // are applied now.
      if (*running) ApplyLiveSettings(&before);
    } else {
      ApplyLiveSettings(&before);
      host_report_breadcrumb("in-game launcher CLOSED - settings applied, guest resuming");
      if (HostGetenv("INGAME_LAUNCHER_SELFTEST") && g_command_services.request_screenshot)
        g_command_services.request_screenshot();
    }
  } else if (action == kLauncherQuit) {
    *running = false;
    *exit_reason = "player quit from the in-game launcher";
  }

  free(mods);
  g_frozen_overlay_open = 0;
  if (sv.reset_audio_timeline) sv.reset_audio_timeline();
  // A game that was already paused before the launcher opened keeps its sound paused.
  if (sv.set_audio_paused && !g_paused) sv.set_audio_paused(false);
  u32 held = InputHeldButtons();
  // Added to the mask rather than replacing it, so buttons still waiting for their release from
  // before are kept.
  g_overlay_release_mask |= held;
  g_reset_clock = 1;
  return held;
}

// argv holds the arguments without the program path, which is put in front here. Returns the new
// process id, or -1 when nothing was started.
int HostRelaunchSpawn(int argc, const char* const* argv) {
  char exe[1024];
  if (!velmora_exe_path(exe, sizeof exe)) {
    printf("[relaunch] cannot determine this executable's path\n");
    return -1;
  }
  // The same bound as a command line of the executable and its arguments.
  size_t length = strlen(exe) + 2;
  std::vector<const char*> args{exe};
  for (int i = 0; i < argc; i++) {
    // Each argument counts its length plus 3: a 9-character path gives 9 + 2 = 11, and "--rom"
    // adds 8 to make 19. Past 8191 the launch is refused.
    length += strlen(argv[i]) + 3;
    args.push_back(argv[i]);
  }
  if (length > 8191) return -1;
  // posix_spawn finds the end of the vector by this null.
  args.push_back(nullptr);
  // An argument vector, no shell; the new process inherits no descriptors
  // beyond the standard three.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid;
  // posix_spawn returns the error number itself, so rc is tested and errno is not.
  int rc = posix_spawn(&pid, exe, &actions, nullptr, const_cast<char* const*>(args.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    printf("[relaunch] posix_spawn failed (%d): %s\n", rc, exe);
    return -1;
  }
  return (int)pid;
}

// Any process id is above 0, so success becomes 1 and the -1 of a failure becomes 0.
int velmora_host_relaunch(int argc, const char* const* argv) { return HostRelaunchSpawn(argc, argv) > 0 ? 1 : 0; }
