// Automatch: the browser footer's button that puts the player in the lobby
// server's queue (or leaves it), the queue picker for a server with several
// queues, and the "Match found" dialog with its accept/decline countdown.
// What the button shows and does, and what the offer dialog shows, are plain
// functions over the provider's answers of this frame.
#pragma once
#include <imgui.h>

#include "launcher/model/launcher_netplay_records.h"

struct LauncherModel;
struct LauncherTheme;

struct NpAutomatchButton {
  bool queued;
  bool enabled;
  int waiting;         // others in the queue
  char label[80];      // "⚡ Automatch", or "⚡ Queued m:ss"
  const char* tooltip;
};
NpAutomatchButton np_automatch_button(const LauncherModel* m);
// The button pressed: leaves the queue, opens the queue picker, or joins the
// server's default queue.
void np_automatch_press(LauncherModel* m, const NpAutomatchButton& button);
// Joins a queue ("" the server's default); a refusal shows the server's
// message on the status line.
void np_automatch_join(LauncherModel* m, const char* queue_id);
// The wide footer's button at the cursor, with the waiting count under it
// while queued.
void draw_automatch_button(LauncherModel* m, const LauncherTheme* theme);
// The narrow footer menu's entry.
void draw_automatch_menu_entry(LauncherModel* m);

// Whether the "Match found" dialog is to be shown this frame: it opens once
// per offer (the state answering 2 or 3) and closes when the offer is gone.
// `opened` tells when it has to be opened now.
bool np_automatch_offer_follow(LauncherModel* m, bool* opened);
struct NpAutomatchOffer {
  int state;         // 2 our answer is due, 3 we accepted
  bool has_match;
  RecompLauncherCNetplayAutomatchMatch match;
  const char* opponent;  // "Opponent" when the record names none
  bool countdown_warn;   // five seconds or less left
};
NpAutomatchOffer np_automatch_offer(const LauncherModel* m);

void draw_automatch_queue_picker(LauncherModel* m, const LauncherTheme* theme);
void draw_automatch_offer(LauncherModel* m, const LauncherTheme* theme);
