/*
 * Splits the LNG_SCRIPT text into commands, plays them one per call, and reads the GL frame back
 * into a PNG. Loading fills the script state that both public step functions then advance through
 * step(), with or without a model. Clicks, keys and text are pushed as SDL events and take effect
 * only once the event queue is read, while view, player and capture commands act on the model at
 * once.
 */
#include "launcher/platform/window/launcher_debug.h"

#include <SDL3/SDL.h>
#include <epoxy/gl.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/env_switch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/platform/window/launcher_platform.h"
#include "platform/fs.h"

namespace {

constexpr int kMaxCommands = 64;

// The entries of g_cmds point into this buffer, so it must not change while a script runs. A
// script is cut at 2047 characters.
char g_script[2048];
char* g_cmds[kMaxCommands];
int g_cmd_count;
int g_next;
int g_wait;
bool g_active;
// The text of the last "text:" command: SDL hands the event on by pointer.
char g_text[256];

// A number as the commands read it: what does not read as one counts as 0.
int number(const char* text) {
  long v = strtol(text, nullptr, 10);
  // Where long has 64 bits, 3000000000 becomes 2147483647 here instead of wrapping in the cast.
  return (int)std::clamp(v, (long)INT32_MIN, (long)INT32_MAX);
}

SDL_WindowID window_id(const LauncherPlatform* p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

void click(LauncherPlatform* p, float x, float y) {
  const SDL_WindowID id = window_id(p);
  // The real pointer moves too, so that a polled mouse position agrees with the pushed events.
  if (p && p->window) SDL_WarpMouseInWindow(p->window, x, y);
  SDL_Event e;
  SDL_zero(e);
  e.motion.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = id;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  // SDL_Event is a union, so what the motion event left behind is cleared before the button fields
  // are set.
  SDL_zero(e);
  e.button.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  e.button.windowID = id;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.down = true;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
  e.button.type = SDL_EVENT_MOUSE_BUTTON_UP;
  e.button.down = false;
  SDL_PushEvent(&e);
}

// Key and text events carry the launcher window's id: events of no window
// are dropped by the UI's input handling.
void press_key(LauncherPlatform* p, const char* name) {
  SDL_Keycode key = strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  if (key == SDLK_UNKNOWN) {
    fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  SDL_Event e;
  SDL_zero(e);
  e.key.type = SDL_EVENT_KEY_DOWN;
  e.key.windowID = window_id(p);
  e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
  e.key.key = key;
  e.key.down = true;
  SDL_PushEvent(&e);
  e.key.type = SDL_EVENT_KEY_UP;
  e.key.down = false;
  SDL_PushEvent(&e);
}

void type_text(LauncherPlatform* p, const char* text) {
  // The buffer is shared by all text commands: an event must be consumed before the next one
  // overwrites it.
  snprintf(g_text, sizeof g_text, "%s", text);
  SDL_Event e;
  SDL_zero(e);
  e.text.type = SDL_EVENT_TEXT_INPUT;
  e.text.windowID = window_id(p);
  e.text.text = g_text;
  SDL_PushEvent(&e);
}

void resize(LauncherPlatform* p, const char* arg) {
  int w = 0, h = 0;
  if (sscanf(arg, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || !p || !p->window) return;
  SDL_SetWindowSize(p->window, w, h);
  SDL_SyncWindow(p->window);  // the new size is in place before the metrics are read
  launcher_platform_refresh_metrics(p);
}

// Gives -1 for an unknown name, which the caller ignores. The model must not be null;
// needs_model() sees to that.
int view_named(const char* name, LauncherModel* m) {
  static const struct {
    const char* name;
    int view;
  } kViews[] = {{"dashboard", kLauncherViewDashboard}, {"settings", kLauncherViewSettings},
                {"controller", kLauncherViewController}, {"assist_tools", kLauncherViewAssistTools},
                {"credits", kLauncherViewCredits}, {"netplay_mode", kLauncherViewNetplayMode},
                {"lobby", kLauncherViewLobby}, {"netplay", kLauncherViewNetplay}};
  for (const auto& v : kViews) {
    if (strcmp(name, v.name) != 0) continue;
    // A fresh lobby list is asked for when the browser opens.
    if (v.view == kLauncherViewNetplay) m->np.refresh_started = false;
    return v.view;
  }
  return -1;
}

// Returns what follows the prefix, or null without a match: "view:lobby" with "view:" gives
// "lobby".
const char* after(const char* cmd, const char* prefix) {
  size_t n = strlen(prefix);
  return strncmp(cmd, prefix, n) == 0 ? cmd + n : nullptr;
}

// Commands that need the model wait while none is drawn.
bool needs_model(const char* cmd) {
  // Must list only commands whose branch in step() leaves the model alone, since they also run
  // with a null model. Unknown commands are not listed and so wait for a model too.
  static const char* const kFree[] = {"size:", "click:", "key:", "text:", "wait:", "shot:"};
  for (const char* prefix : kFree)
    if (after(cmd, prefix)) return false;
  return strcmp(cmd, "quit") != 0;
}

// True means the script is over. A call that waits, or that holds back a command for want of a
// model, leaves g_next where it is.
bool step(LauncherPlatform* p, LauncherModel* m) {
  if (!g_active || (m && m->action != kLauncherActionNone)) return false;
  if (g_wait > 0) {
    // After "wait:3" the next three calls only count down and the fourth plays the following
    // command.
    g_wait--;
    return false;
  }
  // Running past the last command ends the launcher just as "quit" does.
  if (g_next >= g_cmd_count) return true;
  const char* cmd = g_cmds[g_next];
  if (!m && needs_model(cmd)) return false;
  // Moved on before the command runs, so one that fails or is unknown is reported once and not
  // repeated.
  g_next++;
  const char* arg;
  if ((arg = after(cmd, "view:"))) {
    int view = view_named(arg, m);
    if (view >= 0) launcher_model_set_view(m, view);
  } else if ((arg = after(cmd, "player:"))) {
    m->player = std::clamp(number(arg), 0, 7);
  } else if ((arg = after(cmd, "capbtn:"))) {
    launcher_model_begin_capture(m, number(arg));
  } else if ((arg = after(cmd, "caphk:"))) {
    launcher_model_begin_hk_capture(m, number(arg));
  } else if ((arg = after(cmd, "size:"))) {
    resize(p, arg);
  } else if ((arg = after(cmd, "click:"))) {
    float x, y;
    if (sscanf(arg, "%f,%f", &x, &y) == 2) click(p, x, y);
  } else if ((arg = after(cmd, "key:"))) {
    press_key(p, arg);
  } else if ((arg = after(cmd, "text:"))) {
    type_text(p, arg);
  } else if ((arg = after(cmd, "wait:"))) {
    g_wait = number(arg);
  } else if ((arg = after(cmd, "shot:"))) {
    // Without a platform the size is 0 by 0, which the capture refuses before it touches GL.
    launcher_capture_png(arg, p ? p->pixel_width : 0, p ? p->pixel_height : 0);
  } else if (strcmp(cmd, "quit") == 0) {
    return true;
  } else {
    fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
  }
  return false;
}

// The PNG writer may deliver its output in pieces, so each is appended to the string.
void append_png(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), (size_t)size);
}

}  // namespace

void launcher_debug_init() {
  g_cmd_count = g_next = g_wait = 0;
  g_active = false;
  const char* script = env_switch_text("LNG_SCRIPT");
  if (!script) return;
  snprintf(g_script, sizeof g_script, "%s", script);
  char* rest = g_script;
  while (g_cmd_count < kMaxCommands) {
    // strsep puts a terminator over each ";" and yields empty pieces too, which are skipped:
    // "view:lobby; ;quit" gives two commands.
    char* piece = strsep(&rest, ";");
    if (!piece) break;
    while (*piece == ' ') piece++;
    if (*piece) g_cmds[g_cmd_count++] = piece;
  }
  g_active = g_cmd_count > 0;
  if (g_active) fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

bool launcher_debug_active() { return g_active; }

bool launcher_debug_step(LauncherPlatform* platform, LauncherModel* model) {
  if (!model) return false;
  if (!step(platform, model)) return false;
  model->action = kLauncherActionQuit;
  return true;
}

bool launcher_debug_step_pending(LauncherPlatform* platform) { return step(platform, nullptr); }

// Needs the GL context current, and must run before the buffers are swapped, after which the back
// buffer's content is undefined.
bool launcher_capture_png(const char* path, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const size_t row = (size_t)width * 4;
  uint8_t* pixels = (uint8_t*)malloc(row * (size_t)height);
  if (!pixels) return false;
  // With an alignment of 8, a width of 3 would pad each 12-byte row to 16 and overrun the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // RGBA to RGB in place, then the rows top to bottom (GL reads bottom-up).
  const size_t count = (size_t)width * (size_t)height;
  // Source and target overlap at first (pixel 1 moves from bytes 4-6 to 3-5), hence memmove. Going
  // forwards is essential, as the target never gets ahead of pixels still to be read.
  for (size_t i = 0; i < count; i++) memmove(pixels + i * 3, pixels + i * 4, 3);
  const size_t rgb_row = (size_t)width * 3;
  uint8_t* swap = (uint8_t*)malloc(rgb_row);
  if (!swap) {
    free(pixels);
    return false;
  }
  // Swaps mirrored rows; with a height of 5, rows 0 and 4 and rows 1 and 3 trade places and row 2
  // stays.
  for (int y = 0; y < height / 2; y++) {
    uint8_t* top = pixels + (size_t)y * rgb_row;
    uint8_t* bottom = pixels + (size_t)(height - 1 - y) * rgb_row;
    memcpy(swap, top, rgb_row);
    memcpy(top, bottom, rgb_row);
    memcpy(bottom, swap, rgb_row);
  }
  free(swap);
  std::string png;
  bool ok = stbi_write_png_to_func(append_png, &png, width, height, 3, pixels, (int)rgb_row) != 0 && !png.empty();
  free(pixels);
  // The image is encoded in memory first, so a failed encoding leaves the target file untouched.
  if (ok) ok = path && platform_write_file_atomic(path, png.data(), png.size());
  if (ok)
    fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  else
    fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
  return ok;
}
