// What the netplay pages and their dialogs share beside the model's netplay
// state: what they keep between frames (the browser's one start-up per run,
// the two sign-in timers, the Host Lobby dialog's error line and the block
// list last handed to the provider), the texts they copy from the provider,
// and a few drawing helpers. The netplay pages draw nothing and call no
// provider slot while netplay is off (np_callbacks gives null).
#pragma once
#include <imgui.h>

#include <cstddef>

#include "launcher/platform/window/launcher_theme.h"
#include "launcher/ui/netplay/netplay_moderation.h"
#include "launcher/ui/netplay/netplay_routines.h"

struct LauncherModel;

struct NetplayPagesState {
  bool network_settings_loaded;  // the browser's first frame of the run has passed
  double quiet_signin_since;     // UI clock when the mode page saw a sign-in check start; 0 none
  double signin_waiting_since;   // UI clock when the sign-in page started waiting; 0 none
  char host_create_status[160];  // Host Lobby's error line
  NpBlockPushState blocks;
};
extern NetplayPagesState g_np_pages;
// A launcher run starts with fresh page state.
void netplay_pages_reset();
// The UI clock the timers use: monotonic seconds.
double netplay_pages_clock();

// The status line begins with "Connecting".
bool np_status_connecting(const LauncherModel* m);
// The media check's explanation for joining or hosting: the disc's own
// detail text on a disc console, else `fallback`.
const char* np_disc_status_text(const LauncherModel* m, const char* fallback);
// "<name>'s Lobby", the default name of a player's lobby, cut to the field.
void np_default_lobby_name(const char* player, char (&out)[96]);
// A "digits only" port text with a value from 1 to 65535.
bool np_port_text_valid(const char* text);

// --- Drawing ---

// A text in a theme colour (wrapped at the window's edge when `wrap`).
void np_text(const LauncherColor& colour, const char* text, bool wrap = false);
// A text that may hold emoji (a name, a chat line) shown through the emoji
// display in at most `bytes` bytes (up to 1024), in a theme colour.
void np_emoji_text(const LauncherColor& colour, const char* text, size_t bytes, bool wrap = false);
// A page title in the theme's link colour, larger than the body text.
void np_title(const char* text);
// A button that cannot be pressed while `enabled` is false.
bool np_button(const char* label, ImVec2 size, bool enabled = true);
