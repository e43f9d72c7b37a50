// The launcher's entry: the picker self-test, the netplay launch handoff (a
// second game process started by a netplay provider with a launch record,
// which must start the match without showing the launcher), the remembered
// window size, the window part of the run and the hand-back to the host.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/env_switch.h"
#include "base/ini_text.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/window/launcher_boot_timing.h"
#include "launcher/platform/files/launcher_pickers.h"
#include "launcher/platform/window/launcher_platform.h"
#include "launcher/platform/window/launcher_session.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "platform/fs.h"

namespace {

constexpr long long kMaxLaunchRecord = 4194304;  // 4 MiB
constexpr int kMinWindowSide = 200;
constexpr int kMaxWindowSide = 16384;

char g_last_relaunch_exe[512];
// The window was closed while the step that asked for the relaunch ran.
static bool s_last_relaunch_closes;
LauncherWindowSessionFn s_session = launcher_window_session;

void put_text(char* out, size_t size, const char* text) {
  if (out && size) snprintf(out, size, "%s", text ? text : "");
}

// Why a handoff failed; empty while it goes well. Cut at 511 characters.
struct Reason {
  char text[512] = "";
};

__attribute__((format(printf, 2, 3))) void set_reason(Reason* why, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(why->text, sizeof why->text, format, args);
  va_end(args);
}

// Reads the whole launch record as text. Empty on failure, with the reason.
std::unique_ptr<char[]> read_launch_record(const char* path, Reason* why) {
  FileReadOutcome how;
  FILE* f = OpenRegularFile(path, "rb", &how, 0);
  if (!f) {
    if (const char* refusal = FileReadRefusal(how))
      set_reason(why, "cannot read the launch record %s: it %s", path, refusal);
    else
      set_reason(why, "cannot read the launch record %s", path);
    return nullptr;
  }
  long long size = fseeko(f, 0, SEEK_END) == 0 ? (long long)ftello(f) : -1;
  if (size <= 0 || size > kMaxLaunchRecord) {
    fclose(f);
    set_reason(why, "the launch record %s is empty or too large", path);
    return nullptr;
  }
  std::unique_ptr<char[]> text(new (std::nothrow) char[(size_t)size + 1]);
  bool ok = text && fseeko(f, 0, SEEK_SET) == 0 && fread(text.get(), 1, (size_t)size, f) == (size_t)size;
  fclose(f);
  if (!ok) {
    set_reason(why, "cannot read the launch record %s", path);
    return nullptr;
  }
  text[(size_t)size] = 0;
  return text;
}

// Settles a match negotiated by another process of the game: hands the record
// to the netplay provider, takes the launch record back, clears the game's
// mods for it and reports through the status file. 0 on success, 1 otherwise.
RecompLauncherRunResult netplay_handoff(const char* record_path, RecompLauncherCSettings* settings,
                                        const RecompLauncherCGameDesc* desc, const char* rom, char* out_rom,
                                        size_t out_size) {
  // Consumed here: children of this process must not settle it again.
  setenv("RECOMP_NETPLAY_LAUNCH", "", 1);
  Reason why;
  const RecompLauncherCNetplayCallbacks* t = desc ? desc->netplay : nullptr;
  RecompLauncherCNetplayLaunch launch{};
  std::unique_ptr<char[]> record;
  if (!t || !t->launch_record_apply || !t->launch_get) {
    set_reason(&why, "%s",
             "this build of the game cannot start a match it did not negotiate itself; update the game");
  } else if ((record = read_launch_record(record_path, &why))) {
    if (t->launch_record_apply(t->user_data, record.get(), why.text, (int)sizeof why.text) != 0) {
      why.text[sizeof why.text - 1] = 0;
      if (!why.text[0]) set_reason(&why, "%s", "the game refused the launch record");
    } else if (!t->launch_get(t->user_data, &launch) || launch.valid == 0) {
      const char* error = t->last_error_get ? t->last_error_get(t->user_data) : nullptr;
      bool detail = error && error[0];
      set_reason(&why, "the game could not settle the match%s%s", detail ? ": " : "",
               detail ? error : "");
    } else {
      const RecompLauncherCModProvider* mods = desc->mod_provider;
      if (mods && mods->clear_for_match && !mods->clear_for_match(mods->user_data, rom ? rom : ""))
        set_reason(&why, "%s", "the game's mods could not be cleared for the match");
    }
  }
  record.reset();
  if (why.text[0]) {
    fprintf(stderr, "netplay handoff: %s\n", why.text);
    handoff_status(record_path, false, why.text);
    return kLauncherQuit;
  }
  if (t->launch_ack) t->launch_ack(t->user_data);
  if (settings) settings->netplay_launch = launch;
  if (out_rom && out_size) put_text(out_rom, out_size, rom);
  fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path, launch.match_number,
          launch.local_seat);
  handoff_status(record_path, true, nullptr);
  return kLauncherLaunch;
}

// A logical size line: a base-10 number in range followed only by blanks.
bool parse_side(const char* text, int* out) {
  errno = 0;
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (errno != 0 || end == text || value < kMinWindowSide || value > kMaxWindowSide) return false;
  for (; *end; end++) {
    if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') return false;
  }
  *out = (int)value;
  return true;
}

}  // namespace

void handoff_status(const char* record_path, bool ok, const char* reason) {
  if (!record_path || !record_path[0]) return;
  std::string path = std::string(record_path) + ".status";
  std::string json = ok ? "{\"ok\":true}\n" : "{\"ok\":false,\"why\":\"";
  if (!ok) {
    for (const char* p = reason ? reason : ""; *p; p++) {
      unsigned char c = (unsigned char)*p;
      if (c == '\\' || c == '"') json += '\\';
      json += c < '!' ? ' ' : (char)c;
    }
    json += "\"}\n";
  }
  // Through a temporary file: the provider polling for it never sees half a line.
  if (!platform_write_file_atomic(path.c_str(), json.data(), json.size()))
    fprintf(stderr, "netplay handoff: cannot write %s\n", path.c_str());
}

bool launcher_window_size_path(const RecompLauncherCGameDesc* desc, char* out, size_t size) {
  if (!desc || !desc->config_path || !desc->config_path[0] || !out || size == 0) return false;
  const char* config = desc->config_path;
  const char* a = strrchr(config, '/');
  const char* b = strrchr(config, '\\');
  const char* sep = a > b ? a : b;
  size_t folder = sep ? (size_t)(sep - config) + 1 : 0;
  if (folder > 1004) return false;
  return snprintf(out, size, "%.*slauncher-window.ini", (int)folder, config) < (int)size;
}

void launcher_window_size_load(const char* path, int* width, int* height) {
  int w = 0, h = 0;
  bool have_w = false, have_h = false;
  FILE* f = OpenRegularFile(path, "rb");
  if (f) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
      if (strncmp(line, "logical_width=", 14) == 0) have_w = parse_side(line + 14, &w);
      if (strncmp(line, "logical_height=", 15) == 0) have_h = parse_side(line + 15, &h);
    }
    fclose(f);
  }
  *width = have_w && have_h ? w : 1100;
  *height = have_w && have_h ? h : 880;
}

bool launcher_window_size_save(const char* path, int width, int height) {
  if (!path || !path[0] || width < kMinWindowSide || width > kMaxWindowSide || height < kMinWindowSide ||
      height > kMaxWindowSide)
    return false;
  char text[128];
  int n = snprintf(text, sizeof text, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                   width, height);
  return WriteWholeFileReplacing(path, text, (size_t)n);
}

void launcher_set_window_session(LauncherWindowSessionFn fn) { s_session = fn ? fn : launcher_window_session; }

extern "C" RecompLauncherRunResult recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                                                              const RecompLauncherCGameDesc* desc, const char*,
                                                              const char* rom, char* out_rom, size_t out_size) {
  g_last_relaunch_exe[0] = 0;
  s_last_relaunch_closes = false;
  if (launcher_file_picker_selftest()) return kLauncherNoWindow;
  if (const char* record = env_switch_text("RECOMP_NETPLAY_LAUNCH")) {
    // A copy: the handoff clears the variable the text lives in.
    std::string path = record;
    return netplay_handoff(path.c_str(), settings, desc, rom, out_rom, out_size);
  }
  launcher_boot_timing_mark("lum:run_window:enter");

  char size_file[1024];
  bool has_size_file = launcher_window_size_path(desc, size_file, sizeof size_file);
  int width, height;
  launcher_window_size_load(has_size_file ? size_file : nullptr, &width, &height);

  // The model is large (three settings blocks and the binding labels): on the heap.
  std::unique_ptr<LauncherModel> model(new LauncherModel{});
  LauncherSession session{title ? title : "Launcher", settings, desc, rom, width, height,
                          has_size_file ? size_file : nullptr, model.get()};
  int action = s_session(&session);
  if (action < 0) return kLauncherNoWindow;

  launcher_model_commit(model.get(), settings);
  if (action == kLauncherActionPlay || action == kLauncherActionRelaunch) {
    const char* launch = launcher_model_effective_rom_path(model.get());
    if (out_rom && out_size) put_text(out_rom, out_size, launch[0] ? launch : rom);
    if (action == kLauncherActionPlay) return kLauncherLaunch;
    if (model->info.rebuilt_exe[0]) put_text(g_last_relaunch_exe, sizeof g_last_relaunch_exe, model->info.rebuilt_exe);
    s_last_relaunch_closes = model->job.close_when_done;
    return kLauncherRelaunch;
  }
  if (settings) memset(&settings->netplay_launch, 0, sizeof settings->netplay_launch);
  return kLauncherQuit;
}

extern "C" void recomp_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

extern "C" int recomp_launcher_relaunch_closes(void) { return s_last_relaunch_closes ? 1 : 0; }

extern "C" int recomp_launcher_relaunch_exe(char* buffer, size_t size) {
  if (!buffer || size == 0 || !g_last_relaunch_exe[0]) return 0;
  put_text(buffer, size, g_last_relaunch_exe);
  return 1;
}
