// Ignoring, blocking and reporting other players: what the player menu on a
// name offers and what each choice does, the "Ignored & Blocked" list, the
// "Report Message" dialog, and handing the block list to the provider. The
// list itself is the moderation store's (recomp_moderation_*). The decisions
// are plain functions; the menu and the two dialogs draw them.
#pragma once
#include <string>

struct LauncherModel;
struct LauncherTheme;

// The right-click menu of a player's name: call right after drawing the name
// item. `key` is the player's moderation key (empty when signed out),
// `message_id` the chat line the name belongs to, or null. Draws nothing
// unless the online lobby list is shown.
void np_player_menu(LauncherModel* m, const LauncherTheme* theme, const char* key, const char* name,
                    const char* message_id);
// "Ignored & Blocked" and "Report Message": each open exactly while its model
// flag is set.
void draw_netplay_moderation_modal(LauncherModel* m);
void draw_netplay_report_modal(LauncherModel* m);

struct NpReportReason {
  const char* code;   // sent to the server
  const char* label;  // shown
};
constexpr int kReasonCount = 7;
extern const NpReportReason kReasons[kReasonCount];

// The player menu of one name: what is shown and offered.
struct NpPlayerMenu {
  bool shown;        // only in online mode
  const char* name;  // the name, or "Player"
  // Without a moderation key only these two lines are shown.
  bool has_key;
  const char* signed_out[2];
  bool ignore_ticked;   // ignored or blocked
  bool ignore_enabled;  // not while blocked
  const char* ignore_tooltip;
  bool block_ticked;
  const char* block_tooltip;
  bool report_offered;  // a message id, netplay on and report_send present
  const char* report_tooltip;
};

// `key` is the player's moderation key (empty when signed out); `message_id`
// the chat line the menu is attached to, or null.
NpPlayerMenu np_player_menu_state(const LauncherModel* m, const char* key, const char* name,
                                  const char* message_id);
// "Ignore Player": ignored, or back to nothing when already ignored. Does
// nothing while blocked.
void np_player_menu_ignore(const char* key, const char* name);
// "Block Player": blocked, or back to nothing (not to ignored) when blocked.
void np_player_menu_block(const char* key, const char* name);
// "Report Message...": a fresh report of the line, and its dialog requested.
void np_player_menu_report(LauncherModel* m, const char* name, const char* message_id);
// "Moderation list...": requests the "Ignored & Blocked" dialog.
void np_player_menu_moderation_list(LauncherModel* m);

// One row of the "Ignored & Blocked" list.
struct NpModerationRow {
  char key[40];
  char label[64];     // "(unknown)" when the entry has none
  const char* state;  // "Blocked" or "Ignored"
  bool blocked;       // drawn as a warning
};
// The texts above the list: two lines for an empty list, else one.
struct NpModerationListText {
  const char* lines[2];
  int count;
};
NpModerationListText np_moderation_list_text();
// False for an index outside the list.
bool np_moderation_row(int index, NpModerationRow* out);
// "Remove": the entry leaves the list at once (the rows after it move).
void np_moderation_remove(int index);
void np_moderation_list_close(LauncherModel* m);

// The "Report Message" dialog. The reason index is kept within the reasons.
int np_report_reason(LauncherModel* m);
void np_report_choose_reason(LauncherModel* m, int index);
// "Send Report" is enabled.
bool np_report_can_send(const LauncherModel* m);
// Sends the report; true when the server took it (the dialog closes and the
// status line says so), false with the dialog's error line set.
bool np_report_send(LauncherModel* m);
void np_report_cancel(LauncherModel* m);

// Hands the block list to the provider while connected: on every
// (re)connection and whenever the list changed. The page keeps one state.
struct NpBlockPushState {
  std::string last;
  bool was_connected = false;
};
void np_push_blocks(const LauncherModel* m, NpBlockPushState* state);
