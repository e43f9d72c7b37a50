// The entry to netplay: the mode page (view 8), where the player picks LAN /
// Direct IP or online play; the sign-in page (view 9) for a lobby server that
// offers browser sign-in with Discord; and the "Player Name" dialog, where
// the player sets the name others see or signs in and out. The netplay
// display choice that heads the netplay pages lives here too. What each page
// shows and what a click does are plain functions; the draw functions stay
// thin and do nothing while netplay is off.
#pragma once
#include <imgui.h>

struct LauncherModel;
struct LauncherTheme;

// Sign-in as the provider offers it: offered when its three sign-in slots are
// present and it says it supports sign-in; the state is then its answer (1
// checking or waiting for the browser, 2 signed in, 3 not signed in), else 0.
struct NpSignIn {
  bool offered;
  int state;
  char display_name[128];  // the signed-in display name, when offered
};
NpSignIn np_signin(const LauncherModel* m);
// Signed in, under a display name.
bool np_signed_in_with_name(const NpSignIn& s);
// The name a default lobby name is made from: the signed-in display name
// while signed in with one, else the saved player name.
const char* np_lobby_owner_name(const LauncherModel* m, const NpSignIn& s);

// The "Your display" choice when the game offers two or more netplay views.
void draw_netplay_view_combo(LauncherModel* m);

// --- Mode page ---

enum NpModeNote {
  kNpModeNoteNone = 0,
  kNpModeNoteChecking = 1,     // `note` in the dim colour
  kNpModeNoteNotSignedIn = 2,  // `note` in the warning colour
  kNpModeNoteSignedIn = 3,     // "Signed in as" and the display name
};
struct NpModePage {
  bool online_enabled;
  const char* online_text;
  NpModeNote note_kind;
  char note[256];  // the line below the cards, or the display name
};
// The online card and the note below the cards at UI clock `now` (seconds);
// a saved sign-in check keeps the online card disabled for its first five
// seconds.
NpModePage np_mode_page(LauncherModel* m, double now);
void np_mode_choose_lan(LauncherModel* m);
// Straight to the browser when no sign-in is needed (or it is done), else to
// the sign-in page.
void np_mode_choose_online(LauncherModel* m);
// A large clickable card with a title and a wrapped text; true when clicked.
bool np_mode_card(const LauncherTheme* theme, const char* id, const char* title, const char* text, float width,
                  bool selected);
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* theme);

// --- Sign-in page ---

struct NpSignInPage {
  bool done;           // signed in: the browser took over
  bool waiting;        // waiting for the browser
  bool retry_offered;  // waited more than ten seconds
  char error[256];     // why the last sign-in failed (not signed in)
};
NpSignInPage np_signin_page(LauncherModel* m, double now);
void np_signin_page_start(LauncherModel* m);
void np_signin_page_retry(LauncherModel* m, double now);
void draw_netplay_signin_page(LauncherModel* m, const LauncherTheme* theme);

// --- Player Name dialog ---

// The browser's automatic prompt: once, when the player has no name and is
// not signed in with one.
void np_name_prompt(LauncherModel* m);
// The name editor takes the shown name and the dialog opens.
void np_name_request(LauncherModel* m, const char* name);
void np_name_signin_start(LauncherModel* m);
void np_name_signout(LauncherModel* m);
// Without a saved name cancelling leaves netplay for the dashboard.
void np_name_cancel(LauncherModel* m);
// Saves the edited name (or the signed-in display name); false with the
// dialog's error line set when the server refuses it.
bool np_name_save(LauncherModel* m);
void draw_player_name_modal(LauncherModel* m, const LauncherTheme* theme);
