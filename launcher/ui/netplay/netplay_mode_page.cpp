/*
 * Takes the player from the choice between LAN and online play, through a Discord sign-in where
 * the provider offers one, to the lobby browser, and edits the player's name. Each frame
 * np_mode_page and np_signin_page turn the provider's sign-in state and the clock into a small
 * page record that the draw functions show. The states are 1 waiting, 2 signed in and 3 failed;
 * anything else is treated as not signed in. Two start times in g_np_pages outlive the frames and
 * measure the waits. Both pages call server_poll before they read the state, so a finished sign-in
 * is noticed without a click.
 */
#include "launcher/ui/netplay/netplay_mode_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/netplay/netplay_pages.h"
#include "launcher/ui/shell/panel_drawing.h"

namespace {

// How long a saved sign-in being checked keeps the online card disabled. The next value is the
// wait before the sign-in page offers a retry.
constexpr double kQuietSignInSeconds = 5.0;
constexpr double kRetryAfterSeconds = 10.0;

constexpr const char kSignInText[] =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
constexpr const char kGuestText[] =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
constexpr const char kChecking[] = "Checking your saved sign-in…";
constexpr const char kNameRefused[] = "That name can't be used. Please pick another one.";

void open_browser_online(LauncherModel* m) {
  // Mode 2 is the online list, where np_mode_choose_lan sets 1. The status starts with the
  // connecting text here and empty there.
  m->np.list_mode = 2;
  m->np.refresh_started = false;
  np_put(m->np.status, kNpConnecting);
  launcher_model_set_view(m, kLauncherViewNetplay);
}

int signin_state_now(const RecompLauncherCNetplayCallbacks* t) {
  return t->signin_state ? t->signin_state(t->user_data) : 0;
}

const char* signin_error_now(const RecompLauncherCNetplayCallbacks* t) {
  const char* e = t->signin_error ? t->signin_error(t->user_data) : nullptr;
  // A missing slot and a null answer both become an empty text, so callers can test the first
  // character and print the result without a null check.
  return e ? e : "";
}

}  // namespace

NpSignIn np_signin(const LauncherModel* m) {
  NpSignIn s{};
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  // Sign-in counts as offered when the provider has all three slots and says it supports it;
  // otherwise the zeroed record goes back. Code that sees offered set can therefore rely on
  // callbacks being present.
  if (!t || !t->signin_state || !t->signin_start || !t->signin_supported) return s;
  if (!t->signin_supported(t->user_data)) return s;
  s.offered = true;
  s.state = t->signin_state(t->user_data);
  if (t->signin_display_name) np_put(s.display_name, t->signin_display_name(t->user_data));
  return s;
}

bool np_signed_in_with_name(const NpSignIn& s) { return s.offered && s.state == 2 && s.display_name[0]; }

const char* np_lobby_owner_name(const LauncherModel* m, const NpSignIn& s) {
  // A display name left from a session that signed out is not the player's.
  return np_signed_in_with_name(s) ? s.display_name : m->settings.netplay_name;
}

void draw_netplay_view_combo(LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  if (!d.netplay_views || d.netplay_view_count < 2) return;
  int& view = m->settings.netplay_view;
  // The stored index may not fit this game's list, so it is checked before use and an unfitting
  // one previews as empty. view refers to the setting itself, so a pick below changes it directly.
  const char* preview = view >= 0 && view < d.netplay_view_count ? d.netplay_views[view] : "";
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo(launcher_i18n_text("Your display##netplay_view"), preview ? preview : "")) {
    for (int i = 0; i < d.netplay_view_count; i++) {
      ImGui::PushID(i);
      if (ImGui::Selectable(d.netplay_views[i] ? d.netplay_views[i] : "", view == i)) view = i;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", launcher_i18n_text("Only changes your view. Other players can use a different size."));
}

// --- Mode page ---

NpModePage np_mode_page(LauncherModel* m, double now) {
  NpModePage page{};
  page.online_enabled = true;
  const NpSignIn s = np_signin(m);
  double& since = g_np_pages.quiet_signin_since;
  bool quiet = false;
  if (s.offered && s.state == 1) {
    // 0 means that no wait is running, so a clock reading of 0 is stored as 1e-9; a stored 0 would
    // restart the wait on the next frame. State 1 first seen at 12.0 keeps the card disabled up to
    // 17.0, and at 17.1 it can be pressed although the check still runs. Leaving state 1 resets
    // the wait.
    if (since == 0) since = now > 0 ? now : 1e-9;
    quiet = now - since <= kQuietSignInSeconds;
  } else {
    since = 0;
  }
  page.online_text = !s.offered ? kGuestText : quiet ? kChecking : kSignInText;
  page.online_enabled = !quiet;

  if (!s.offered) return page;
  if (s.state == 2) {
    page.note_kind = kNpModeNoteSignedIn;
    np_put(page.note, s.display_name);
  } else if (s.state == 1) {
    page.note_kind = kNpModeNoteChecking;
    np_put(page.note, quiet ? kChecking : "Still checking your saved sign-in — you can continue as a guest.");
  } else if (s.state == 3) {
    page.note_kind = kNpModeNoteNotSignedIn;
    const char* why = signin_error_now(np_callbacks(m));
    // Gives "Not signed in — reason", or "Not signed in" alone when the provider has no reason. A
    // long reason is cut to the note's size.
    snprintf(page.note, sizeof page.note, "Not signed in%s%s", why[0] ? " — " : "", why);
  }
  return page;
}

void np_mode_choose_lan(LauncherModel* m) {
  m->np.list_mode = 1;
  m->np.refresh_started = false;
  m->np.status[0] = 0;
  launcher_model_set_view(m, kLauncherViewNetplay);
}

void np_mode_choose_online(LauncherModel* m) {
  const NpSignIn s = np_signin(m);
  // Without sign-in on offer, or once signed in, the browser opens directly; the remaining states
  // go through the sign-in page.
  if (!s.offered || s.state == 2)
    open_browser_online(m);
  else
    launcher_model_set_view(m, kLauncherViewSignIn);
}

bool np_mode_card(const LauncherTheme* theme, const char* id, const char* title, const char* text, float width,
                  bool selected) {
  const LauncherTheme& th = theme ? *theme : g_th;
  ImGui::PushID(id);
  ImGui::BeginGroup();
  const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
  const bool hovered = ImGui::IsItemHovered();
  // Keyboard or gamepad focus is shown just while ImGui's navigation highlight is visible, so a
  // mouse click leaves no lasting frame.
  const bool focused = ImGui::IsItemFocused() && ImGui::GetIO().NavVisible;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(a, b, ui_col(hovered || focused ? th.panel_raised : th.panel), 10.f);
  if (hovered || focused)
    draw->AddRect(a, b, ui_col(selected ? th.accent : th.focus), 10.f, 0, 2.f);
  else
    draw->AddRect(a, b, ui_col(th.border), 10.f, 0, 1.f);
  // Colours handed straight to the draw list do not pick up the style's alpha, so BeginDisabled
  // would not dim these texts by itself.
  const float alpha = ImGui::GetStyle().Alpha;  // dimmed while disabled
  draw->AddText(ImVec2(a.x + 20, a.y + 18), ui_col(selected ? th.link : th.text, alpha), title);
  // The text starts 20 in from the left and keeps 28 free on the right: a card 420 wide wraps it
  // at 372.
  draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(a.x + 20, a.y + 50), ui_col(th.text_dim, alpha), text,
                nullptr, width - 20 - 28);
  ImGui::Dummy(ImVec2(width, 14));
  ImGui::EndGroup();
  ImGui::PopID();
  return clicked;
}

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* theme) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  draw_netplay_view_combo(m);
  if (t->server_poll) t->server_poll(t->user_data);
  np_title(launcher_i18n_text("NETPLAY"));
  const float avail = ImGui::GetContentRegionAvail().x;
  wrapped_text(launcher_i18n_text("How do you want to play? You can change this any time by coming back here."),
               std::min(760.f, avail));
  ImGui::Dummy(ImVec2(0, 18));

  // Two cards and the 24 between them must fit the row. At 800 wide a card is (800 - 30) / 2 =
  // 385, together 794; above 900 the fixed 420 makes 864.
  const float card_w = avail > 900 ? 420.f : (avail - 30.f) / 2.f;
  const NpModePage page = np_mode_page(m, netplay_pages_clock());
  const float top = ImGui::GetCursorPosY();
  if (np_mode_card(theme, "lan", launcher_i18n_text("LAN / Direct IP"),
                   launcher_i18n_text("Play with someone on your network, or connect straight to an address they "
                                      "give you. No account, no lobby server."),
                   card_w, false))
    np_mode_choose_lan(m);
  ImGui::SameLine(0, 24);
  ImGui::BeginDisabled(!page.online_enabled);
  const bool online = np_mode_card(theme, "online", launcher_i18n_text("Online Netplay"),
                                   launcher_i18n_text(page.online_text), card_w, true);
  ImGui::EndDisabled();
  if (online && page.online_enabled) np_mode_choose_online(m);

  // The note's place is counted from the top of the cards, not from where the last item ended, so
  // it stays put whatever the group's own height and spacing are.
  ImGui::SetCursorPosY(top + 190);
  switch (page.note_kind) {
    case kNpModeNoteChecking: np_text(g_th.text_dim, launcher_i18n_text(page.note)); break;
    case kNpModeNoteNotSignedIn: np_text(g_th.warn, page.note); break;
    case kNpModeNoteSignedIn:
      np_text(g_th.text_dim, launcher_i18n_text("Signed in as"));
      ImGui::SameLine();
      np_emoji_text(g_th.ok, page.note, 128);
      break;
    // Moving the cursor does not by itself extend the page in ImGui; an item has to follow, even
    // an empty one.
    case kNpModeNoteNone: ImGui::Dummy(ImVec2(0, 0)); break;  // the page ends below the cards
  }
}

// --- Sign-in page ---

NpSignInPage np_signin_page(LauncherModel* m, double now) {
  NpSignInPage page{};
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return page;
  const int state = signin_state_now(t);
  double& since = g_np_pages.signin_waiting_since;
  if (state == 2) {
    // Building the page has a side effect: a finished sign-in switches to the browser from here.
    // The wait is reset first, so a later visit to this page starts counting afresh.
    since = 0;
    open_browser_online(m);
    page.done = true;
    return page;
  }
  if (state == 1) {
    if (since == 0) since = now > 0 ? now : 1e-9;
    page.waiting = true;
    // A wait first seen at 30.0 offers the retry after 40.0. When the state leaves 1, the start
    // time goes back to 0 and the button disappears with it.
    page.retry_offered = now - since > kRetryAfterSeconds;
    return page;
  }
  since = 0;
  if (state == 3) np_put(page.error, signin_error_now(t));
  return page;
}

void np_signin_page_start(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (t && t->signin_start) t->signin_start(t->user_data);
}

void np_signin_page_retry(LauncherModel* m, double now) {
  // Counting restarts with the new attempt, so the retry button hides again for ten seconds. The
  // 1e-9 keeps the time distinct from 0, "not waiting".
  g_np_pages.signin_waiting_since = now > 0 ? now : 1e-9;
  np_signin_page_start(m);
}

void draw_netplay_signin_page(LauncherModel* m, const LauncherTheme*) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  if (t->server_poll) t->server_poll(t->user_data);
  const double now = netplay_pages_clock();
  const NpSignInPage page = np_signin_page(m, now);
  // np_signin_page has already switched the view, so nothing of this page is drawn.
  if (page.done) return;
  np_title(launcher_i18n_text("SIGN IN"));
  ImGui::TextWrapped("%s", launcher_i18n_text("Signing in with Discord gives you a name that is yours across sessions "
                                              "and devices, on this server and any other that uses it."));
  ImGui::TextWrapped("%s", launcher_i18n_text("Online play on this server needs an account. LAN and Direct IP do not "
                                              "— go back and pick those to play without signing in."));
  ImGui::Dummy(ImVec2(0, 16));
  if (page.waiting) {
    np_text(g_th.link, launcher_i18n_text("Waiting for Discord…"));
    ImGui::TextWrapped("%s", launcher_i18n_text("Finish signing in on the page that opened in your browser. This "
                                                "screen will move on by itself."));
    if (page.retry_offered) {
      ImGui::TextWrapped("%s", launcher_i18n_text("Still waiting. If the browser never opened, or you closed the "
                                                  "page, start again:"));
      if (ImGui::Button(launcher_i18n_text("Retry Discord Sign In"), ImVec2(240, 36))) np_signin_page_retry(m, now);
    }
  } else {
    if (ImGui::Button(launcher_i18n_text("Sign in with Discord"), ImVec2(240, 40))) np_signin_page_start(m);
    if (page.error[0]) np_text(g_th.warn, page.error, true);
  }
  ImGui::Dummy(ImVec2(0, 20));
  if (ImGui::Button(launcher_i18n_text("Back"), ImVec2(120, 34))) launcher_model_set_view(m, kLauncherViewNetplayMode);
}

// --- Player Name dialog ---

void np_name_prompt(LauncherModel* m) {
  if (!np_callbacks(m)) return;
  LauncherNetplayPage& np = m->np;
  if (np_signed_in_with_name(np_signin(m))) return;
  // name_prompt_done limits the unasked opening to one time, so closing the dialog does not bring
  // it back on the next frame. np_name_cancel clears the mark when no name was saved.
  if (m->settings.netplay_name[0] || np.name_modal || np.name_prompt_done) return;
  np.name_prompt_done = true;
  // The saved name is empty at this point, so this clears whatever text an earlier edit left in
  // the field.
  np_put(np.player_name, m->settings.netplay_name);
  np.name_error[0] = 0;
  np.name_modal = true;
}

void np_name_request(LauncherModel* m, const char* name) {
  np_put(m->np.player_name, name);
  m->np.name_error[0] = 0;
  m->np.name_modal = true;
}

void np_name_signin_start(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  // 0 means the sign-in has started, and the dialog then follows it through the state. A missing
  // slot ends in the error text below, like a failed start.
  if (t->signin_start && t->signin_start(t->user_data) == 0) {
    m->np.name_error[0] = 0;
    return;
  }
  const char* why = signin_error_now(t);
  np_put(m->np.name_error, why[0] ? why : "Could not start the sign-in.");
}

void np_name_signout(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (t && t->signout) t->signout(t->user_data);
  m->np.name_error[0] = 0;
}

void np_name_cancel(LauncherModel* m) {
  LauncherNetplayPage& np = m->np;
  const NpSignIn s = np_signin(m);
  if (np_signed_in_with_name(s)) {
    np_put(np.player_name, s.display_name);
  } else {
    np_put(np.player_name, m->settings.netplay_name);
    if (!m->settings.netplay_name[0]) {
      // A guest who cancels without a saved name is sent back to the dashboard. With the mark
      // cleared, np_name_prompt can ask again on a later visit instead of letting the player in
      // without a name.
      np.name_prompt_done = false;
      launcher_model_set_view(m, kLauncherViewDashboard);
    }
  }
  np.name_modal = false;
  np.name_error[0] = 0;
}

bool np_name_save(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  LauncherNetplayPage& np = m->np;
  if (!t || !np.player_name[0]) return false;
  // Tested before anything is stored, so a refused name changes neither the settings nor the
  // provider's name and the dialog stays open.
  if (t->name_rejected && t->name_rejected(t->user_data, np.player_name)) {
    np_put(np.name_error, kNameRefused);
    return false;
  }
  const NpSignIn s = np_signin(m);
  // Signed in, the name belongs to the account: it goes to the provider, which may still refuse
  // it, and the guest name in the settings is left as it was. Otherwise the settings hold the
  // name.
  if (s.offered && s.state == 2) {
    if (t->display_name_set && t->display_name_set(t->user_data, np.player_name) != 0) {
      np_put(np.name_error, kNameRefused);
      return false;
    }
    if (t->player_name_set) t->player_name_set(t->user_data, np.player_name);
  } else {
    // The old default must be worked out before the saved name is overwritten, since it tells a
    // generated lobby name from one the player typed. Renaming Red to Blue turns Red's default
    // lobby name into Blue's, while "Friday games" stays. The new default is built after the
    // overwrite because np_lobby_owner_name reads the settings here.
    char old_default[96];
    np_default_lobby_name(m->settings.netplay_name, old_default);
    np_put(m->settings.netplay_name, np.player_name);
    if (!np.lobby_name[0] || strcmp(np.lobby_name, old_default) == 0)
      np_default_lobby_name(np_lobby_owner_name(m, s), np.lobby_name);
    if (t->player_name_set) t->player_name_set(t->user_data, m->settings.netplay_name);
  }
  np.name_modal = false;
  np.name_error[0] = 0;
  return true;
}

void draw_player_name_modal(LauncherModel* m, const LauncherTheme*) {
  LauncherNetplayPage& np = m->np;
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  if (!begin_flag_modal("Player Name", np.name_modal)) return;
  const NpSignIn s = np_signin(m);
  if (s.offered) {
    if (s.state == 2) {
      np_text(g_th.text_dim, launcher_i18n_text("Signed in as"));
      ImGui::SameLine();
      np_emoji_text(g_th.text, s.display_name[0] ? s.display_name : launcher_i18n_text("Signed in"), 128);
      const char* handle = t->signin_handle ? t->signin_handle(t->user_data) : nullptr;
      if (!np_empty(handle)) {
        ImGui::SameLine();
        ImGui::TextColored(ui_vec4(g_th.text_dim), "@%s", handle);
      }
      if (ImGui::Button(launcher_i18n_text("Sign out"), ImVec2(120, 0))) np_name_signout(m);
    } else if (s.state == 1) {
      np_text(g_th.link, launcher_i18n_text("Waiting for Discord…"));
      ImGui::TextUnformatted(launcher_i18n_text(
          "Finish signing in on the page that opened in your browser, then come back here."));
    } else {
      ImGui::TextUnformatted(launcher_i18n_text(
          "Sign in with Discord so your name is yours across sessions. Optional — you can play as a guest."));
      if (ImGui::Button(launcher_i18n_text("Sign in with Discord"), ImVec2(200, 0))) np_name_signin_start(m);
      if (s.state == 3) {
        const char* why = signin_error_now(t);
        if (why[0]) np_text(g_th.warn, why);
      }
    }
    ImGui::Separator();
  }
  ImGui::TextUnformatted(
      launcher_i18n_text(s.offered && s.state == 2 ? "Display name (other players see this)" : "Player name"));
  const bool enter = ImGui::InputText("##player_name", np.player_name, sizeof np.player_name,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::IsItemEdited())
    np.name_error[0] = 0;
  else if (np.name_error[0])
    np_text(g_th.warn, np.name_error);
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) np_name_cancel(m);
  ImGui::SameLine();
  const bool save = np_button(launcher_i18n_text("Save"), ImVec2(120, 0), np.player_name[0] != 0);
  // Enter works even while Save is disabled, so the empty name is tested again for both ways in.
  if ((save || enter) && np.player_name[0]) np_name_save(m);
  end_flag_modal(np.name_modal);
}
