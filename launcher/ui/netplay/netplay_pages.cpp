/*
 * Keeps one state object shared by the netplay pages, with a reset for its timers, create status
 * and block-push state, and supplies small helpers for status text, port checks, text and buttons.
 */
#include "launcher/ui/netplay/netplay_pages.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/shell/emoji_display.h"
#include "launcher/ui/netplay/lobby_page.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/panels/settings_rows.h"

NetplayPagesState g_np_pages;

void netplay_pages_reset() {
  g_np_pages.network_settings_loaded = false;
  g_np_pages.quiet_signin_since = 0;
  g_np_pages.signin_waiting_since = 0;
  g_np_pages.host_create_status[0] = 0;
  // Forgetting the last pushed list makes the next np_push_blocks call while connected send it
  // again.
  g_np_pages.blocks = NpBlockPushState{};
  lobby_page_reset();
}

double netplay_pages_clock() { return ImGui::GetTime(); }

// Compares only the first ten characters, so any ending after that word matches; rewording the
// status breaks this test.
bool np_status_connecting(const LauncherModel* m) { return strncmp(m->np.status, "Connecting", 10) == 0; }

const char* np_disc_status_text(const LauncherModel* m, const char* fallback) {
  const bool disc = m->profile && m->profile->disc_based;
  return disc && m->disc.info.detail[0] ? m->disc.info.detail : fallback;
}

void np_default_lobby_name(const char* player, char (&out)[96]) {
  np_put(out, (std::string(player ? player : "") + "'s Lobby").c_str());
}

bool np_port_text_valid(const char* text) {
  if (np_empty(text)) return false;
  long value = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Checking inside the loop keeps long input from overflowing: 65536 fails at its fifth digit.
    // Leading zeros pass, so 00080 is 80.
    if (value > 65535) return false;
  }
  return value >= 1;
}

void np_text(const LauncherColor& colour, const char* text, bool wrap) {
  if (wrap)
    text_wrapped_in(colour, text);
  else
    text_in(colour, text);
}

void np_emoji_text(const LauncherColor& colour, const char* text, size_t bytes, bool wrap) {
  char shown[1024];
  // The smaller size wins, so a large limit cannot overrun the local buffer.
  emoji_display(text, shown, std::min(bytes, sizeof shown));
  np_text(colour, shown, wrap);
}

void np_title(const char* text) {
  // A null font keeps the current one and changes only its size.
  ImGui::PushFont(nullptr, ImGui::GetStyle().FontSizeBase * 1.3f);
  np_text(g_th.link, text);
  ImGui::PopFont();
}

bool np_button(const char* label, ImVec2 size, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  return pressed && enabled;
}
