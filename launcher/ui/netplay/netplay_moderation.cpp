/*
 * Turns a moderation level per player key (0 nothing, 1 ignored, 2 blocked) into a player menu, a
 * list dialog and a report dialog. The drawing code asks plain functions for the state to show and
 * hands clicks to plain action functions, which write to the store or to flags and text in the
 * model; setting or clearing a flag there opens or closes a dialog. A report goes from the menu
 * into the model's report fields and from there to the provider. Separately, np_push_blocks
 * compares the blocked list with the last one handed over and sends it when needed.
 */
#include "launcher/ui/netplay/netplay_moderation.h"

#include <imgui.h>

#include <cfloat>
#include <cstdio>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/platform/netplay/recomp_moderation.h"
#include "launcher/ui/netplay/netplay_pages.h"
#include "launcher/ui/netplay/netplay_routines.h"
#include "launcher/ui/shell/panel_drawing.h"

// The model's report_reason is an index into this table and only the code string goes to the
// provider. Reordering rows moves the default, since a fresh report starts at row 0.
const NpReportReason kReasons[kReasonCount] = {
    {"harassment", "Harassment"},
    {"hate_speech", "Hate speech"},
    {"threats", "Threats"},
    {"sexual_content", "Sexual content"},
    {"spam", "Spam"},
    {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

// The result holds pointers, not copies: name can point at the caller's own string, so use the
// menu only while that string lives.
NpPlayerMenu np_player_menu_state(const LauncherModel* m, const char* key, const char* name,
                                  const char* message_id) {
  NpPlayerMenu menu{};
  menu.shown = m && m->np.list_mode == 2;
  menu.name = np_empty(name) ? "Player" : name;
  menu.has_key = !np_empty(key);
  menu.signed_out[0] = "Signed-out players cannot be ignored:";
  menu.signed_out[1] = "there is no account to remember.";
  // One level drives both ticks: 0 ticks neither, 1 ticks Ignore alone, 2 ticks both and greys
  // Ignore out, because a block already covers it.
  int level = recomp_moderation_level(key);
  menu.ignore_ticked = level != 0;
  menu.ignore_enabled = level != 2;
  menu.ignore_tooltip =
      level == 2 ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby.";
  menu.block_ticked = level == 2;
  menu.block_tooltip = "Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.";
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  menu.report_offered = !np_empty(message_id) && t && t->report_send;
  menu.report_tooltip =
      "Send this line to the server's moderation queue. The server records what IT relayed, not text from here.";
  return menu;
}

void np_player_menu_ignore(const char* key, const char* name) {
  int level = recomp_moderation_level(key);
  // Stopping at level 2 keeps an ignore click from lowering a block to a mere ignore.
  if (np_empty(key) || level == 2) return;
  recomp_moderation_set(key, name, level == 1 ? 0 : 1);
}

void np_player_menu_block(const char* key, const char* name) {
  if (np_empty(key)) return;
  // Blocking overwrites level 1 with 2, so an earlier ignore is not remembered when the block is
  // lifted.
  recomp_moderation_set(key, name, recomp_moderation_level(key) == 2 ? 0 : 2);
}

// Copies the id and sender into the model because the dialog outlives this call and cannot lean on
// the chat line's strings. Clearing the reason, note and error keeps an earlier report from
// showing up in this one.
void np_player_menu_report(LauncherModel* m, const char* name, const char* message_id) {
  if (!m) return;
  LauncherNetplayPage& np = m->np;
  np_put(np.report_message_id, message_id);
  np_put(np.report_sender, np_empty(name) ? "Player" : name);
  np.report_reason = 0;
  np.report_note[0] = 0;
  np.report_error[0] = 0;
  np.report_modal = true;
}

void np_player_menu_moderation_list(LauncherModel* m) {
  if (m) m->np.moderation_modal = true;
}

NpModerationListText np_moderation_list_text() {
  if (recomp_moderation_count() == 0)
    return {{"Nobody is ignored or blocked.", "Right-click a player's name to add one."}, 2};
  // The null second line is never drawn, because the count of 1 ends the caller's loop first.
  return {{"Names are only labels -- the list follows the account, so renaming does not escape it.", nullptr}, 1};
}

// The store's answer for the index decides the return value, so callers can walk from 0 until
// false without asking for a count.
bool np_moderation_row(int index, NpModerationRow* out) {
  if (!out) return false;
  *out = NpModerationRow{};
  int level = 0;
  if (!recomp_moderation_get(index, out->key, sizeof out->key, out->label, sizeof out->label, &level)) return false;
  if (!out->label[0]) np_put(out->label, "(unknown)");
  out->blocked = level == 2;
  out->state = out->blocked ? "Blocked" : "Ignored";
  return true;
}

void np_moderation_remove(int index) {
  char key[40];
  // The store is changed by key, so the index is turned into one first; an index that no longer
  // exists changes nothing.
  if (recomp_moderation_get(index, key, sizeof key, nullptr, 0, nullptr)) recomp_moderation_set(key, nullptr, 0);
}

void np_moderation_list_close(LauncherModel* m) {
  if (m) m->np.moderation_modal = false;
}

// Reading also repairs: an index of -1 or 7 is set to 0 in the model, so the result can index
// kReasons directly.
int np_report_reason(LauncherModel* m) {
  if (!m) return 0;
  int& reason = m->np.report_reason;
  if (reason < 0 || reason >= kReasonCount) reason = 0;
  return reason;
}

void np_report_choose_reason(LauncherModel* m, int index) {
  if (m && index >= 0 && index < kReasonCount) m->np.report_reason = index;
}

bool np_report_can_send(const LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  return t && t->report_send && m->np.report_message_id[0];
}

bool np_report_send(LauncherModel* m) {
  // Repeats the button's own test, so a call from elsewhere without a message id or report_send
  // sends nothing.
  if (!np_report_can_send(m)) return false;
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  LauncherNetplayPage& np = m->np;
  // report_send takes an array of ids and a count; this dialog reports a single line.
  const char* ids[1] = {np.report_message_id};
  int reason = np_report_reason(m);
  // Zero means the report was taken. On anything else the dialog stays open with the reason and
  // note intact, ready for another try.
  if (t->report_send(t->user_data, ids, 1, kReasons[reason].code, np.report_note) != 0) {
    np_put(np.report_error, "Could not send the report. Are you still connected?");
    return false;
  }
  np.report_modal = false;
  np_put(np.status, "Report sent to the moderation queue.");
  return true;
}

void np_report_cancel(LauncherModel* m) {
  if (m) m->np.report_modal = false;
}

// Pass the same state on each call: its two fields are what stop an unchanged list from being sent
// again.
void np_push_blocks(const LauncherModel* m, NpBlockPushState* state) {
  if (!state) return;
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  // A provider without server_connected counts as not connected, so nothing is pushed to it.
  bool connected = t && t->blocklist_push && t->server_connected && t->server_connected(t->user_data);
  if (!connected) {
    state->was_connected = false;  // the list goes out again on the next connection
    return;
  }
  // Sized from the store: a long list is never cut.
  size_t length = recomp_moderation_blocked_list(nullptr, 0);
  // The first call only measures. The second offers one byte more for the terminator, which lands
  // in the string's own closing null.
  std::string list(length, '\0');
  recomp_moderation_blocked_list(list.data(), length + 1);
  // Both conditions matter: after a reconnection was_connected is false, so an unchanged list,
  // even an empty one, still goes out once.
  if (state->was_connected && list == state->last) return;
  state->last = list;
  state->was_connected = true;
  t->blocklist_push(t->user_data, list.c_str());
}

// --- Drawing ----------------------------------------------------------------

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The tooltip of the item just drawn, also while it is disabled.
void item_tooltip(const char* text) {
  // ImGui does not report disabled items as hovered by default; without the flag the greyed Ignore
  // item could not explain that the player is already blocked.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(text));
}

constexpr float kDialogWidth = 520.f;

}  // namespace

namespace {

// The open menu's items.
void player_menu_items(LauncherModel* m, const LauncherTheme& th, const NpPlayerMenu& menu, const char* key,
                       const char* name, const char* message_id) {
  np_emoji_text(th.text_dim, menu.name, 96);
  ImGui::Separator();
  // Ignoring and blocking are stored by key, so without one the menu ends here, before the report
  // and list items too.
  if (!menu.has_key) {
    np_text(th.text_dim, tr(menu.signed_out[0]));
    np_text(th.text_dim, tr(menu.signed_out[1]));
    return;
  }
  if (ImGui::MenuItem(tr("Ignore Player"), nullptr, menu.ignore_ticked, menu.ignore_enabled))
    np_player_menu_ignore(key, name);
  // Has to follow its menu item directly, since the hover test looks at the last item submitted.
  item_tooltip(menu.ignore_tooltip);
  if (ImGui::MenuItem(tr("Block Player"), nullptr, menu.block_ticked)) np_player_menu_block(key, name);
  item_tooltip(menu.block_tooltip);
  if (menu.report_offered) {
    ImGui::Separator();
    if (ImGui::MenuItem(tr("Report Message..."))) np_player_menu_report(m, name, message_id);
    item_tooltip(menu.report_tooltip);
  }
  ImGui::Separator();
  if (ImGui::MenuItem(tr("Moderation list..."))) np_player_menu_moderation_list(m);
}

}  // namespace

void np_player_menu(LauncherModel* m, const LauncherTheme* theme, const char* key, const char* name,
                    const char* message_id) {
  const NpPlayerMenu menu = np_player_menu_state(m, key, name, message_id);
  // Leaving before the first PushID keeps ImGui's ID stack balanced.
  if (!menu.shown) return;
  // One menu per player and chat line, even where the caller draws many
  // names in one ID scope: a line's menu reports that line.
  ImGui::PushID(key ? key : "");
  ImGui::PushID(name ? name : "");
  ImGui::PushID(message_id ? message_id : "");
  // Attaches to the item the caller drew last; the ID pushes above submit no item, so they do not
  // get in between.
  if (ImGui::BeginPopupContextItem("##player_menu")) {
    player_menu_items(m, theme ? *theme : g_th, menu, key, name, message_id);
    ImGui::EndPopup();
  }
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
}

void draw_netplay_moderation_modal(LauncherModel* m) {
  if (!begin_flag_modal("Ignored & Blocked", m->np.moderation_modal, kDialogWidth)) return;
  const NpModerationListText text = np_moderation_list_text();
  for (int i = 0; i < text.count; i++) np_text(g_th.text_dim, tr(text.lines[i]), true);
  NpModerationRow row;
  // Row 0 is probed first so that an empty list shows no bare table header.
  if (np_moderation_row(0, &row) && ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90.f);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90.f);
    ImGui::TableHeadersRow();
    for (int i = 0; np_moderation_row(i, &row); i++) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      np_emoji_text(g_th.text, row.label, 96);
      ImGui::TableNextColumn();
      np_text(row.blocked ? g_th.warn : g_th.text_dim, tr(row.state));
      ImGui::TableNextColumn();
      // Every row's button has the same label, so the row index is what keeps their IDs apart.
      ImGui::PushID(i);
      // The click is kept until after PopID, so that leaving the loop cannot leave an ID pushed;
      // the break still reaches EndTable.
      const bool remove = ImGui::Button(tr("Remove"), ImVec2(84.f, 0.f));
      ImGui::PopID();
      if (remove) {
        // The rows after it moved up: the rest of the list is drawn next frame.
        np_moderation_remove(i);
        break;
      }
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (ImGui::Button(tr("Close"), ImVec2(120.f, 0.f))) np_moderation_list_close(m);
  end_flag_modal(m->np.moderation_modal);
}

void draw_netplay_report_modal(LauncherModel* m) {
  LauncherNetplayPage& np = m->np;
  if (!begin_flag_modal("Report Message", np.report_modal, kDialogWidth)) return;
  np_text(g_th.text_dim, tr("Reporting a message from"));
  ImGui::SameLine();
  np_emoji_text(g_th.text, np.report_sender, 96);

  // Fetched through the repairing getter before it indexes kReasons below.
  const int reason = np_report_reason(m);
  ImGui::TextUnformatted(tr("Reason"));
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (ImGui::BeginCombo("##report_reason", tr(kReasons[reason].label))) {
    for (int i = 0; i < kReasonCount; i++)
      if (ImGui::Selectable(tr(kReasons[i].label), i == reason)) np_report_choose_reason(m, i);
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted(tr("Anything to add (optional)"));
  ImGui::SetNextItemWidth(-FLT_MIN);
  // Edits the model's note in place, so the text is still there after a failed send.
  ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), np.report_note,
                           sizeof np.report_note);
  ImGui::Spacing();
  np_text(g_th.text_dim,
          tr("The server already has the message and records its own copy, along with a little of the "
             "conversation around it. Nothing is sent from here except the reason and your note."),
          true);
  if (np.report_error[0]) np_text(g_th.warn, np.report_error, true);
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120.f, 0.f))) np_report_cancel(m);
  ImGui::SameLine();
  ImGui::BeginDisabled(!np_report_can_send(m));
  if (ImGui::Button(tr("Send Report"), ImVec2(150.f, 0.f))) np_report_send(m);
  ImGui::EndDisabled();
  end_flag_modal(np.report_modal);
}
