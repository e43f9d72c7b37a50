// velmora_desktop_main: the desktop program from the descriptor check to the
// exit status.
#include "base/env_switch.h"
#include "host/startup/desktop_host.h"

#include <SDL3/SDL.h>
#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/exe_paths.h"
#include "base/fatal.h"
#include "base/runtime_globals.h"
#include "host/audio/audio_stream.h"
#include "codegen/codegen_host.h"
#include "base/hash.h"
#include "game/builtin_package.h"
#include "game/mods_builtin.h"
#include "game/vesk_host_calls.h"
#include "host/overlays/choice_menu.h"
#include "host/loop/commands.h"
#include "host/config/config.h"
#include "host/startup/exit_saves.h"
#include "host/startup/host_args.h"
#include "host/startup/host_mods.h"
#include "host/reports/host_report.h"
#include "host/input/input.h"
#include "base/ini_text.h"
#include "host/input/keybinds.h"
#include "host/input/keymap.h"
#include "host/startup/launcher_bridge.h"
#include "host/loop/main_loop.h"
#include "host/loop/main_loop_clock.h"
#include "host/present/opengl_renderer.h"
#include "host/overlays/osd.h"
#include "host/present/present.h"
#include "host/present/renderer.h"
#include "host/present/sdl_renderer.h"
#include "host/reports/post_mortem.h"
#include "host/startup/rom_resolve.h"
#include "host/script/script.h"
#include "launcher/model/launcher_records.h"
#include "launcher/platform/window/launcher_front_end.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "launcher/ui/shell/front_end.h"
#include "mods/mod_runtime_services.h"
#include "platform/crash.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_dump.h"
#include "runtime/core/state/rewind.h"
#include "runtime/core/state/runahead.h"
#include "runtime/core/state/save_files.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/core/bridge/tier2.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/msu1/msu1.h"

static char s_rom_path[1024];
// The cartridge loader's size bounds.
static const long long kRomImageMin = 32768, kRomImageMax = 16 << 20;
static const int kStartNoticeMs = 8000;
static HostArgs s_args;

static void show_error_box(const char* title, const char* message) {
  if (HostDialogsAllowed()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, g_window);
}

static void show_warning_box(const char* title, const char* message) {
  if (HostDialogsAllowed()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, message, g_window);
}

// ---- crash handlers -------------------------------------------------------------

static void crash_handler(const PlatformCrashInfo* info) {
  fprintf(stderr, "\n*** CRASH (signal %d) in recomp func: %s ***\n", info->signal,
          g_last_recomp_func ? g_last_recomp_func : "(unknown)");
  if (info->access >= 0) {
    const char* kind = info->access == 0 ? "read" : info->access == 1 ? "write" : "execute";
    fprintf(stderr, "    access violation: %s at 0x%llx\n", kind, (unsigned long long)info->fault_addr);
  }
  dump_cpu_state();
  RecompStackDump();
  fflush(stderr);
  // A fault is the report's exception case; an abort is the plain signal case.
  recomp_post_mortem_dump(info->signal == SIGABRT ? "signal" : "seh", info);
}

// The report is written at exit only once the command line is taken: --help
// and a mistyped option are no run, and would leave it in whatever folder the
// user typed the command in.
static bool s_report_at_exit;
static void post_mortem_atexit() {
  if (s_report_at_exit) recomp_post_mortem_dump("atexit", nullptr);
}

static int key_held(int scancode) {
  int count = 0;
  const bool* keys = SDL_GetKeyboardState(&count);
  return keys && scancode >= 0 && scancode < count && keys[scancode] ? 1 : 0;
}

// ---- start-up pieces --------------------------------------------------------------

static void window_size(int* width, int* height) {
  if (g_config.window_width && g_config.window_height) {
    *width = g_config.window_width;
    *height = g_config.window_height;
    return;
  }
  int w = g_game->unscaled_window_width ? g_game->unscaled_window_width(g_frame_width) : (5 * g_frame_width + 2) / 4;
  int h = g_game->unscaled_window_height ? g_game->unscaled_window_height() : 240;
  *width = g_current_window_scale * w;
  *height = g_current_window_scale * h;
}

// Restarts the program with the arguments the in-game launcher asked for.
static bool relaunch() {
  char exe[1024];
  if (!velmora_exe_path(exe, sizeof exe)) return false;
  const char* argv[kHostRelaunchArgsMax];
  int argc = HostRelaunchArgs(exe, argv);
  return velmora_host_relaunch(argc - 1, argv + 1) != 0;
}

// Resolves the ROM without a launcher: the given or found ROM is the only
// candidate (a digest mismatch then only warns), else rom.cfg and the dialog.
static bool resolve_rom(const char* candidate) {
  char* argv[3] = {const_cast<char*>(g_program_path ? g_program_path : ""), const_cast<char*>(candidate), nullptr};
  int argc = candidate && candidate[0] ? 2 : 1;
  return velmora_launcher_resolve_rom_sha256(argc, argv, s_rom_path, sizeof s_rom_path,
                                             g_rom_identity_ok ? g_rom_sha256 : nullptr) != 0;
}

// rom.cfg as the launcher keeps it when it closes (in the working folder and
// beside the program), before it opens: a file it remembered that does not
// load as a ROM gives way to the one remembered before.
struct RememberedRom {
  std::string cfg;
  bool existed;
  std::string text;
};

static bool ReadText(const std::string& path, std::string* text) {
  size_t size = 0;
  u8* data = ReadWholeFile(path.c_str(), &size);
  if (!data) return false;
  text->assign((const char*)data, size);
  free(data);
  return true;
}

static std::vector<RememberedRom> RememberedRoms() {
  char beside[kPlatformPathMax], folder[kPlatformPathMax], here[kPlatformPathMax], there[kPlatformPathMax];
  std::vector<std::string> places;
  if (velmora_exe_dir_path("rom.cfg", beside, sizeof beside)) places.push_back(beside);
  // The working folder is mostly the program's own: one file then.
  const bool same_folder = !places.empty() && velmora_exe_dir_path("", folder, sizeof folder) &&
                           realpath(".", here) && realpath(folder, there) && strcmp(here, there) == 0;
  if (!same_folder) places.push_back("rom.cfg");
  std::vector<RememberedRom> out;
  for (const std::string& cfg : places) {
    RememberedRom r{cfg, false, ""};
    r.existed = ReadText(cfg, &r.text);
    out.push_back(r);
  }
  return out;
}

// The kind of archive the file is, by its first bytes; null for any other file.
static const char* ArchiveKind(const char* path) {
  static const struct {
    const char* kind;
    const char* magic;
    size_t length;
  } kArchives[] = {{"zip", "PK\x03\x04", 4}, {"zip", "PK\x05\x06", 4}, {"7z", "7z\xBC\xAF\x27\x1C", 6},
                   {"RAR", "Rar!\x1A\x07", 6}, {"gzip", "\x1F\x8B", 2}, {"xz", "\xFD" "7zXZ", 5},
                   {"bzip2", "BZh", 3}, {"zstd", "\x28\xB5\x2F\xFD", 4}};
  unsigned char head[8] = {};
  FILE* f = OpenRegularFile(path, "rb", nullptr, 0);
  if (!f) return nullptr;
  const size_t got = fread(head, 1, sizeof head, f);
  fclose(f);
  for (const auto& a : kArchives)
    if (got >= a.length && memcmp(head, a.magic, a.length) == 0) return a.kind;
  return nullptr;
}

// The ROM image read whole; null with the reason in the user's words when a
// read failed or the file gave other than its size (it changed or was cut
// while it was read): a part of a ROM is no ROM to play.
static u8* ReadRomImage(const char* path, size_t* length, char* reason, size_t size) {
  FileReadOutcome read;
  u8* data = ReadWholeFileWithOutcome(path, length, &read);
  if (!data) {
    snprintf(reason, size, "it cannot be read (%s)", strerror(read.error));
  } else if (read.error) {
    snprintf(reason, size, "reading it failed after %zu of its %lld bytes (%s)", *length, read.size_reported,
             strerror(read.error));
  } else if ((long long)*length != read.size_reported) {
    snprintf(reason, size, "it read as %zu bytes where its size is %lld bytes (it changed while it was read)",
             *length, read.size_reported);
  } else {
    return data;
  }
  free(data);
  *length = 0;
  return nullptr;
}

// Whether the cartridge loader takes the file, with the reason in the user's
// words when it does not; a file it takes that is cut short leaves its
// reason in `warning` (empty otherwise).
static bool RomFileUsable(const char* path, char* reason, size_t size, char* warning = nullptr,
                          size_t warning_size = 0) {
  if (warning && warning_size) warning[0] = 0;
  struct stat st;
  if (!path || !path[0]) {
    snprintf(reason, size, "no file was given");
    return false;
  }
  if (stat(path, &st) != 0) {
    snprintf(reason, size, "%s", strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    snprintf(reason, size, "it is a folder, not a file");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    snprintf(reason, size, "it is not a regular file");
    return false;
  }
  if (st.st_size == 0) {
    snprintf(reason, size, "the file is empty");
    return false;
  }
  if (const char* archive = ArchiveKind(path)) {
    snprintf(reason, size, "it is a %s archive; unpack it first and choose the .sfc or .smc file inside", archive);
    return false;
  }
  if (st.st_size < kRomImageMin) {
    snprintf(reason, size, "%lld bytes is too small for a SNES ROM", (long long)st.st_size);
    return false;
  }
  if (st.st_size > kRomImageMax) {
    snprintf(reason, size, "%lld bytes is too large for a SNES ROM", (long long)st.st_size);
    return false;
  }
  size_t length = 0;
  u8* data = ReadRomImage(path, &length, reason, size);
  if (!data) return false;
  const bool loads = velmora_rom_image_loads(data, length);
  if (loads && warning && warning_size) velmora_rom_cut_short(data, length, warning, warning_size);
  free(data);
  if (!loads) snprintf(reason, size, "it has no SNES cartridge header (damaged, cut short or another kind of file)");
  return loads;
}

// A file the game takes may still come with a warning in `reason`.
static int LauncherRomCheck(const char* path, char* reason, int size) {
  const size_t n = size > 0 ? (size_t)size : 0;
  return RomFileUsable(path, reason, n, reason, n) ? 1 : 0;
}

// A refused ROM ends the start with its name and the reason: a failure of
// the user's file, not of the program, so no crash report.
static int refuse_rom(const char* path, const char* why) {
  host_report_breadcrumb("rom refused: %s: %s", path, why);
  char message[1400];
  snprintf(message, sizeof message, "'%s' is not a usable SNES ROM: %s.", path, why);
  fprintf(stderr, "Cannot start: %s\n", message);
  show_error_box(g_window_title, message);
  return 1;
}

// A second copy playing from the same folder shares its settings and saves;
// each copy writes only what it changed, and the second one says it is not
// alone.
static bool s_other_copy_running;

static void NoteOtherCopies() {
  if (platform_folder_lock(".") != 0) return;
  s_other_copy_running = true;
  char message[256];
  snprintf(message, sizeof message,
           "Another copy of %s is running from this folder. Each copy keeps only the settings it changes; "
           "saves made in one are not seen by the other until it restarts.",
           g_game->display_name);
  fprintf(stderr, "[main] %s\n", message);
  host_report_breadcrumb("another copy runs from this folder");
  show_warning_box(g_window_title, message);
}

// What the start found of the battery save.
static SramReadStatus s_sram_read;

static std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What could not be kept or read, on screen once the game shows (the log has
// the full paths): the file and the reason, whole, in the caption at the
// foot of the picture, each notice in turn after the one before. What warns
// about the game as it plays (a ROM cut short, settings skipped) comes first.
static void PushStartNotices(const std::string& mods_notice, const char* rom_warning) {
  std::vector<std::string> warnings, notices;
  char text[kPlatformPathMax + 160] = "";
  if (rom_warning && rom_warning[0]) {
    snprintf(text, sizeof text, "%s: %s; it may still play, with faults",
             FileNameOf(g_rom_path ? g_rom_path : "").c_str(), rom_warning);
    warnings.push_back(text);
  }
  const char* skipped_file = nullptr;
  int skipped_line = 0;
  const int skipped = ConfigSkippedLines(&skipped_file, &skipped_line);
  if (skipped == 1) {
    snprintf(text, sizeof text, "%s: line %d is not a setting and was skipped", FileNameOf(skipped_file).c_str(),
             skipped_line);
    warnings.push_back(text);
  } else if (skipped > 1) {
    snprintf(text, sizeof text, "%s: %d lines are not settings and were skipped (the first is line %d)",
             FileNameOf(skipped_file).c_str(), skipped, skipped_line);
    warnings.push_back(text);
  }
  if (velmora_exe_dir_write_problem()[0]) {
    snprintf(text, sizeof text, "Cannot write the game's folder (%s): settings and saves are not kept",
             velmora_exe_dir_write_problem());
    notices.push_back(text);
  }
  if (LauncherCommitProblem()[0]) {
    // This run's settings hold for this run only.
    LauncherCommitNotice(text, sizeof text);
    notices.push_back(text);
  }
  if (s_sram_read == kSramDiscarded) {
    char save[128];
    RtlSramFilePath(save, sizeof save);
    const std::string file = FileNameOf(save);
    if (RtlSramDiscardedInto()[0])
      notices.push_back(file + " leads to " + RtlSramDiscardedInto() + ": the battery save is discarded there");
    else
      notices.push_back(file + " is a device that keeps nothing: the battery save is discarded there");
  }
  const std::string unsaved = ExitSavesTakeNotice();
  if (!unsaved.empty()) {
    notices.push_back(unsaved);
    ExitSavesNoticeShown();
  }
  if (!mods_notice.empty()) {
    // "<path>: <reason>", shown as the file's name (its temporary one is the
    // same file to the user) and the reason.
    const size_t colon = mods_notice.rfind(": ");
    std::string file = FileNameOf(mods_notice.substr(0, colon));
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".tmp") == 0) file.resize(file.size() - 4);
    const std::string reason = colon == std::string::npos ? "" : mods_notice.substr(colon + 2);
    snprintf(text, sizeof text, "Mod choices not saved: %s: %s", file.c_str(), reason.c_str());
    notices.push_back(text);
  }
  // The terminal has each refused binding; the screen the first and how many.
  if (KeyMapSlotRefusalNotice(text, sizeof text)) notices.push_back(text);
  if (s_other_copy_running) notices.push_back("Another copy of the game is running from this folder");
  for (const std::string& warning : warnings) {
    host_report_breadcrumb("caption: %s", warning.c_str());
    snes_osd_caption_after(warning.c_str(), kStartNoticeMs, 0, 0, kOsdNoticeWarning);
  }
  for (const std::string& notice : notices) {
    host_report_breadcrumb("caption: %s", notice.c_str());
    snes_osd_caption_after(notice.c_str(), kStartNoticeMs, 0, 0, kOsdNoticeNote);
  }
}

static bool FileLoadsAsRom(const std::string& path) {
  size_t size = 0;
  char why[160];
  u8* data = ReadRomImage(path.c_str(), &size, why, sizeof why);
  bool ok = data && velmora_rom_image_loads(data, size);
  free(data);
  return ok;
}

static void ForgetRomsThatDoNotLoad(const std::vector<RememberedRom>& before) {
  for (const RememberedRom& r : before) {
    std::string now;
    const bool exists = ReadText(r.cfg, &now);
    if (exists == r.existed && now == r.text) continue;
    std::string path = now.substr(0, now.find_first_of("\r\n"));
    if (path.empty() || FileLoadsAsRom(path)) continue;
    if (r.existed ? WriteWholeFileReplacing(r.cfg.c_str(), r.text.data(), r.text.size())
                  : RemoveWholeFile(r.cfg.c_str()))
      fprintf(stderr, "[Launcher] '%s' is not a SNES ROM: %s keeps what it remembered before\n", path.c_str(),
              r.cfg.c_str());
  }
}

static int fail_no_rom() {
  velmora_host_args_usage(g_program_path, nullptr);
  fprintf(stderr, "\nYou must legally own a copy of %s.\n", g_game->display_name);
  return 1;
}

// ---- the program ------------------------------------------------------------------

int velmora_desktop_main(const DesktopGameHost* game, int argc, char** argv) {
  if (!game || !game->display_name || !game->game_info) {
    fprintf(stderr, "velmora_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_game = game;
  // Both the start-up launcher and the in-game one draw the ImGui front end.
  launcher_set_front_end(launcher_backend_run);
  // The built-in mods register before the mods runtime starts.
  RegisterVeskBuiltinMods();
  g_vesk_host_calls.key_down = key_held;
  g_vesk_host_calls.choice_menu_open = snes_choice_menu_open;
  g_vesk_host_calls.caption = snes_osd_caption;
  HostFormatTitles(game, g_window_title, sizeof g_window_title, g_launcher_title, sizeof g_launcher_title);
  g_simulation_hz = game->simulation_hz > 0 ? game->simulation_hz : kDefaultSimulationHz;
  g_frame_width = game->frame_width > 0 ? game->frame_width : 256;
  g_frame_height = game->frame_height > 0 ? game->frame_height : 224;
  velmora_opengl_set_viewport(game->viewport);

  platform_crash_install(crash_handler);
  // A file size limit (ulimit -f) then fails a write with EFBIG, which every
  // save reports as a failed write, rather than ending the process mid-save.
  signal(SIGXFSZ, SIG_IGN);
  atexit(post_mortem_atexit);
  static char s_stdout_buffer[4096], s_stderr_buffer[4096];
  setvbuf(stdout, s_stdout_buffer, _IOFBF, sizeof s_stdout_buffer);
  setvbuf(stderr, s_stderr_buffer, _IOFBF, sizeof s_stderr_buffer);
  host_report_set_message_box(show_error_box, g_window_title);
  velmora_rom_set_warning_box(show_warning_box);
  host_report_init(game->display_name, game->build_version ? game->build_version : "dev");
  g_program_path = argc > 0 ? argv[0] : nullptr;

  if (!velmora_host_args_parse(&argc, &argv, &s_args)) return 2;
  if (s_args.help) {
    velmora_host_args_usage(g_program_path, nullptr);
    return 0;
  }
  if (!velmora_host_args_reject_unknown(argc, argv, g_program_path, nullptr)) return 2;
  // A script that cannot be read is a command-line error, not an interactive
  // run: refused as the other ones are, before anything is written. It is
  // read here, once: a pipe gives its text only once.
  if (s_args.script && !ScriptFileRead(s_args.script)) return 2;
  s_report_at_exit = true;
  // --paused is honoured by the main loop from the first frame on.
  g_paused = s_args.paused ? 1 : 0;

  char exe_path[1024];
  bool have_exe = velmora_exe_path(exe_path, sizeof exe_path) != 0;
  if (!s_args.config) {
    bool anchored = velmora_anchor_to_exe_dir() != 0;
    if (!anchored) SwitchDirectory();
    EnsureConfigIniNextToExe(have_exe ? exe_path : g_program_path, game->default_config_ini,
                             game->state_menu_defaults != 0);
    char cwd[1024];
    host_report_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)", getcwd(cwd, sizeof cwd) ? cwd : "(unknown)",
                           anchored ? "ok" : "declined");
    if (velmora_exe_dir_write_problem()[0])
      host_report_breadcrumb("program folder not writable: %s", velmora_exe_dir_write_problem());
  }
  NoteOtherCopies();

  if (game->state_menu_defaults) ConfigUseStateMenuDefaults();
  if (game->in_game_launcher) ConfigUseInGameLauncherDefaults();
  ConfigUseRewindDefaults(game->rewind_depth_default, game->rewind_interval_default);
  ParseConfigFile(s_args.config);
  g_active_config_file = s_args.config;
  // Read when it is there as a file; a FIFO or a device there is said and passed by.
  FileReadOutcome local;
  const int local_fd = OpenRegularFileFd("config.local.ini", &local, 0);
  if (local_fd >= 0) {
    close(local_fd);
    ParseConfigFile("config.local.ini");
  } else if (const char* refusal = FileReadRefusal(local)) {
    fprintf(stderr, "Warning: Unable to read config file config.local.ini: it %s\n", refusal);
  }
  if (game->rewind_keys) ConfigEnableRewindKeys();
  if (game->on_config_parsed) game->on_config_parsed();

  if (g_config.volume < 0) g_config.volume = 0;
  if (g_config.volume > 100) g_config.volume = 100;
  g_mixer_volume = (g_config.volume * 128 + 48) / 100;

  if (HostGetenv("KEYMAP_DUMP")) HostDumpKeyMap(stdout);

  ConfigRewriteMigrated(g_active_config_file);
  host_report_breadcrumb("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
                         g_config.output_method, g_config.new_renderer, g_config.window_scale, g_config.fullscreen,
                         g_config.enable_audio, g_config.audio_freq, g_config.audio_samples);
  PadGestureConfigure(&RewindGesture, g_config.rewind_gesture, "Select+R3", "rewind", "RewindGesture");
  if (game->in_game_launcher)
    PadGestureConfigure(&LauncherGesture, g_config.launcher_gesture, "Select+L3", "launcher", "LauncherGesture");

  int expose = s_args.expose_coverage ? 1 : (g_config.expose_coverage_mod ? 1 : 0);
  tier2_capture_configure(expose, g_config.coverage_capture, s_args.coverage_choice);
  snes_mod_runtime_install_hooks();
  HostModsConfigure(s_args.config != nullptr);

  if (game->rom_sha256 && game->rom_crc32 && strlen(game->rom_sha256) == 64 && strlen(game->rom_crc32) == 8) {
    u8 crc[4];
    if (HostParseHex(game->rom_sha256, 64, g_rom_sha256) && HostParseHex(game->rom_crc32, 8, crc)) {
      g_rom_crc32 = (u32)crc[0] << 24 | (u32)crc[1] << 16 | (u32)crc[2] << 8 | crc[3];
      g_rom_identity_ok = 1;
    }
  }

  // Only a file that loaded as a ROM is remembered in rom.cfg (below).
  velmora_rom_cache_defer(1);
  char beside[1024] = "";
  if (!s_args.rom) FindRomBesideExe(beside);

  char cached[1024] = "";
  velmora_rom_cache_read(cached, sizeof cached);
  LauncherChoice choice = HostDecideLauncher(&s_args, g_config.skip_launcher, cached);
  // Both launchers, at start and during play, check a chosen ROM as the loader will.
  g_launcher_services.rom_check = LauncherRomCheck;
  const char* candidate = s_args.rom ? s_args.rom : beside;
  bool resolved = false;
  if (choice.use_cached_rom) {
    snprintf(s_rom_path, sizeof s_rom_path, "%s", cached);
    host_report_breadcrumb("launcher skipped (SkipLauncher=1, cached rom)");
    resolved = true;
  } else if (choice.open) {
    host_report_breadcrumb("launcher: opening GUI");
    const char* initial = s_args.rom ? s_args.rom : beside[0] ? beside : cached[0] ? cached : nullptr;
    char why[160];
    // The launcher opens on the file named, with the reason it cannot play.
    if (s_args.rom && !RomFileUsable(s_args.rom, why, sizeof why))
      fprintf(stderr, "launcher: '%s' is not a usable SNES ROM: %s\n", s_args.rom, why);
    // A ROM known before the launcher opens gives the mods their identity,
    // so the Mods page lists the catalog for it.
    if (initial) HostModsFollowRom(initial);
    static RecompLauncherCSettings settings;
    static RecompLauncherCGameDesc desc;
    LauncherSeed(&settings, &desc, g_active_config_file, false);
    const std::vector<RememberedRom> remembered = RememberedRoms();
    int action = g_launcher_services.run_window(g_launcher_title, &settings, &desc, ".", initial, s_rom_path,
                                                sizeof s_rom_path);
    host_report_breadcrumb("launcher: action=%d rom=%s", action, s_rom_path[0] ? s_rom_path : "(none)");
    ForgetRomsThatDoNotLoad(remembered);
    bool netplay_match = action == kLauncherLaunch && settings.netplay_launch.valid != 0;
    if (desc.netplay_activity && !netplay_match) desc.netplay_activity(0);
    if (action != kLauncherNoWindow) LauncherCommit(&settings, g_active_config_file);
    if (action == kLauncherLaunch) {
      if (!s_rom_path[0]) {
        fprintf(stderr, "launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n",
                netplay_match ? " (netplay match)" : "");
        return 1;
      }
      resolved = true;  // remembered in rom.cfg once it loads
    } else if (action == kLauncherQuit) {
      host_report_breadcrumb("exit: player quit from the launcher");
      return 0;
    } else if (action == kLauncherRelaunch) {
      platform_folder_unlock();
      velmora_codegen_host_relaunch_or_exit(s_rom_path);
    }
  }
  char refusal[160];
  // A ROM named on the command line that cannot be played (a mistyped path
  // among them) is refused with the system's reason, as any other bad file.
  if (!resolved && s_args.rom && !RomFileUsable(s_args.rom, refusal, sizeof refusal))
    return refuse_rom(s_args.rom, refusal);
  if (!resolved && !resolve_rom(candidate)) return fail_no_rom();
  char warning[160];
  if (!RomFileUsable(s_rom_path, refusal, sizeof refusal, warning, sizeof warning))
    return refuse_rom(s_rom_path, refusal);
  if (warning[0]) {
    fprintf(stderr, "Warning: '%s': %s; it may still play, with faults\n", s_rom_path, warning);
    host_report_breadcrumb("rom cut short: %s", warning);
  }

  host_report_breadcrumb("rom resolved: %s", s_rom_path);
  g_rom_path = s_rom_path;
  HostModsFollowRom(g_rom_path);
  if (g_mods_ready && !snes_mod_runtime_commit_c(g_rom_path)) {
    printf("mods: plan rejected: %s\n", snes_mod_runtime_last_error_c());
    return 1;
  }
  const std::string mods_notice = g_mods_ready ? snes_mod_runtime_state_notice_c() : "";
  if (!mods_notice.empty()) {
    fprintf(stderr, "mods: cannot save the mod choices: %s; this run plays with them as chosen, but the next start "
                    "will not remember them\n", mods_notice.c_str());
    host_report_breadcrumb("mods: selection not saved: %s", mods_notice.c_str());
  }
  const char* port = env_switch_text("VELMORA_DEBUG_PORT");
  if (port && !HostDebugPortValid(port)) printf("[main] Ignoring invalid VELMORA_DEBUG_PORT='%s'\n", port);
  InputResetSlots();
  HostApplySettings();
  g_frame_delay_disabled = g_config.disable_frame_delay ? 1 : 0;

  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetMainReady();
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    host_report_breadcrumb("SDL_Init FAILED: %s", SDL_GetError());
    printf("Failed to init SDL: %s\n", SDL_GetError());
    return 1;
  }
  // Without any sound driver the game still plays, silently (see below).
  bool have_audio = SDL_InitSubSystem(SDL_INIT_AUDIO);
  char audio_error[256] = "";
  if (!have_audio) {
    snprintf(audio_error, sizeof audio_error, "%s", SDL_GetError());
    host_report_breadcrumb("SDL audio init FAILED: %s", audio_error);
  }
  const char* video = SDL_GetCurrentVideoDriver();
  const char* audio = SDL_GetCurrentAudioDriver();
  host_report_breadcrumb("SDL init ok: video=%s audio=%s", video ? video : "(none)", audio ? audio : "(none)");
  char keybinds_beside[1024];
  keybinds_init(HostKeybindsBeside(keybinds_beside, sizeof keybinds_beside));

  int win_w, win_h;
  window_size(&win_w, &win_h);

  RendererApply(RendererChoice());
  if (g_config.output_method == kOutputMethod_OpenGL) {
    g_win_flags |= SDL_WINDOW_OPENGL;
    velmora_opengl_set_vsync(VSyncInterval());
    OpenGLRenderer_Create(&g_renderer_funcs);
  } else {
    g_renderer_funcs = kSdlRendererFuncs;
  }

  // The ROM bytes stay for the life of the process: a game entry may keep
  // pointers into them.
  static u8* rom = nullptr;
  size_t rom_size = 0;
  char unread[160];
  rom = ReadRomImage(g_rom_path, &rom_size, unread, sizeof unread);
  if (!rom) return refuse_rom(g_rom_path, unread);
  host_report_breadcrumb("rom loaded: %u bytes", (unsigned)rom_size);
  if (game->on_rom_loaded) game->on_rom_loaded(rom, rom_size);
  RtlRegisterGame(game->game_info);
  msu1_set_rom_path(g_rom_path);
  // The setup build's game entry never returns: there the cartridge loader's
  // check stands for the load.
  const bool setup_build = snes_program_module_count() == 0;
  if (setup_build && velmora_rom_image_loads(rom, rom_size)) velmora_rom_cache_write(g_rom_path);
  SnesInit(rom, rom_size);
  host_report_breadcrumb("SnesInit: %s", g_snes ? "ok" : "FAILED");
  if (!g_snes) Die("unable to load rom");
  if (!setup_build) velmora_rom_cache_write(g_rom_path);

  if (g_mods_ready) snes_mod_runtime_activate_plugins_c();
  FrameBlendConfigure();
  snes_runahead_set_frames(g_config.run_ahead);
  snes_runahead_configure();

  g_window = SDL_CreateWindow(g_window_title, win_w, win_h, g_win_flags);
  if (!g_window) {
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", SDL_GetError());
    printf("Failed to create window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetWindowHitTest(g_window, HitTestCallback, nullptr);
  FitWindowToItsDisplay();
  host_report_breadcrumb("window created: %dx%d flags=0x%x", win_w, win_h, (unsigned)g_win_flags);
  if (!g_renderer_funcs.Init(g_window)) {
    host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.output_method);
    return 1;
  }
  host_report_breadcrumb("renderer initialized: %s",
                         g_config.output_method == kOutputMethod_OpenGL        ? "opengl"
                         : g_config.output_method == kOutputMethod_SDLSoftware ? "sdl-software"
                                                                               : "sdl");

  if (game->spc_player_factory) {
    void* player = game->spc_player_factory();
    g_spc_player = player;
    if (player) {
      // The record's third member is its initialiser.
      void (*init)(void*) = reinterpret_cast<void (**)(void*)>(player)[2];
      if (init) init(player);
      printf("SPC player initialized\n");
    }
  }
  if (g_config.enable_audio) {
    // No sound device is no reason to stop: the game plays on without sound
    // (as with audio off) and says so on screen and in the log.
    if (!have_audio || !AudioStreamOpen(g_config.audio_freq, g_config.audio_samples))
      AudioGoSilent(have_audio ? SDL_GetError() : audio_error);
  } else {
    host_report_breadcrumb("audio disabled in config");
  }

  PreparePpuFrame();
  MkDir("saves");
  s_sram_read = RtlReadSram();
  // The self-test pad is there before the scan, so that the scan assigns it
  // and leaves physical pads alone.
  OverlaySelftestPadAttach();
  OpenAllGamepads();
  // The frame timing the game plays under is on before the start's loads:
  // a state's clocks are judged by the timing they will run under, which is
  // the timing they were saved under.
  RtlEnableExtendedFrameTiming();
  // Autosave: load slot 0 as its key would.
  if (g_config.autosave) HandleCommand(kCmd_Load, true);
  if (s_args.resume_state) {
    if (RtlLoadSnapshot(s_args.resume_state)) {
      GameReset();
      host_report_breadcrumb("resume state %s: %s", "loaded", s_args.resume_state);
      remove(s_args.resume_state);
    } else {
      host_report_breadcrumb("resume state %s: %s", "FAILED to load (kept)", s_args.resume_state);
    }
  }
  if (s_args.script) LoadScript(s_args.script);
  if (s_args.framedump) FrameDump_Init(s_args.framedump);
  if (game->rewind_keys) snes_rewind_set_defaults(g_config.rewind_enabled, g_config.rewind_depth, g_config.rewind_interval);
  PushStartNotices(mods_notice, warning);

  HostRunMainLoop();

  // No frame is drawn after these saves: a failure is written down for the
  // next start to show.
  char path[128];
  if (g_config.autosave && !HostSaveSlot(0)) {
    RtlSaveSlotPath(0, path, sizeof path);
    ExitSaveFailed(path, RtlSaveFailureReason());
  }
  if ((g_volume_changed || g_fullscreen_changed) && !WriteConfigFile(g_active_config_file)) {
    // The problem reads "<file>: <reason>".
    const std::string problem = ConfigWriteProblem();
    const size_t colon = problem.rfind(": ");
    ExitSaveFailed(g_active_config_file ? g_active_config_file : "config.ini",
                   problem.c_str() + (colon == std::string::npos ? 0 : colon + 2));
  }
  if (!RtlWriteSram()) {
    RtlSramFilePath(path, sizeof path);
    ExitSaveFailed(path, RtlSaveFailureReason());
  }
  ExitSavesRecord(show_error_box, g_window_title);
  snes_rewind_shutdown();
  snes_runahead_shutdown();
  FrameBlendShutdown();
  if (game->on_shutdown) game->on_shutdown();
  HostCloseOutputs();
  SDL_Quit();
  if (g_relaunch.requested) {
    platform_folder_unlock();
    if (!relaunch()) {
      host_report_breadcrumb("in-game launcher: restart FAILED; start the game again");
      return 1;
    }
    host_report_breadcrumb("in-game launcher: restarted");
  }
  return 3 * g_script_failed;
}
