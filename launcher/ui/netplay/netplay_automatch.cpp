/*
 * Runs automatch from the queue button to the match offer, with the provider's state number as the
 * guide: 1 is queued, 2 an offer to answer, 3 an accepted offer waiting for the other player.
 * np_automatch_button turns that state into a label, a tooltip and an enabled flag, and
 * np_automatch_press then leaves, joins or opens the queue picker. The offer dialog follows the
 * state each time it is drawn. Between frames only the picker flag, the offer-shown flag and the
 * status line in m->np are kept.
 */
#include "launcher/ui/netplay/netplay_automatch.h"

#include <cstdio>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/netplay/netplay_chat.h"
#include "launcher/ui/netplay/netplay_pages.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/emoji_display.h"

namespace {

// The offer title is also the popup's id, so OpenPopup and BeginPopupModal have to be given the
// same string.
constexpr const char kOfferTitle[] = "Match found";
constexpr const char kPickerTitle[] = "Automatch";

// A provider that lacks the callback answers 0, which reads as not queued, nobody waiting or no
// queues. t itself must not be null.
int answer(const RecompLauncherCNetplayCallbacks* t, int (*slot)(void*)) { return slot ? slot(t->user_data) : 0; }

}  // namespace

// Reads the provider afresh on each call. The button stays enabled while queued, because a click
// then leaves the queue, and is disabled while an offer is pending.
NpAutomatchButton np_automatch_button(const LauncherModel* m) {
  NpAutomatchButton b{};
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  const bool present = t && t->automatch_available;
  const bool offered = present && t->automatch_available(t->user_data) != 0;
  const int state = t ? answer(t, t->automatch_state) : 0;
  b.queued = state == 1;
  const bool pending = state == 2 || state == 3;
  const int elapsed = t ? answer(t, t->automatch_queue_seconds) : 0;
  b.waiting = t ? answer(t, t->automatch_waiting_count) : 0;
  char label[80];
  // Minutes are not wrapped into hours: 75 seconds shows as 1:15 and 3600 as 60:00.
  if (b.queued)
    snprintf(label, sizeof label, "⚡ %s %d:%02d", launcher_i18n_text("Queued"), elapsed / 60, elapsed % 60);
  else
    snprintf(label, sizeof label, "⚡ %s", launcher_i18n_text("Automatch"));
  emoji_display(label, b.label, sizeof b.label);
  b.enabled = offered && !pending;
  // The first reason that applies wins. The text is untranslated; both drawing functions translate
  // it.
  b.tooltip = !present  ? "This build has no automatch support yet"
              : !offered ? "This lobby server does not offer automatch"
              : pending  ? "Answer the match offer to continue"
              : b.queued ? (b.waiting > 0 ? "Others are waiting in this queue - click to leave"
                                          : "Nobody else is waiting yet - click to leave")
                         : "Queue for a match against anyone else waiting";
  return b;
}

// Acts on the button as it was drawn, so a click does what the label said. The picker opens only
// for two or more queues; with one, none or no count, an empty id is sent.
void np_automatch_press(LauncherModel* m, const NpAutomatchButton& button) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t || !button.enabled) return;
  if (button.queued) {
    if (t->automatch_leave) t->automatch_leave(t->user_data);
  } else if (answer(t, t->automatch_queue_count) > 1) {
    m->np.queue_picker_modal = true;
  } else {
    np_automatch_join(m, "");
  }
}

void np_automatch_join(LauncherModel* m, const char* queue_id) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  // Zero is success and clears an earlier message. Otherwise the provider's own explanation goes
  // to the status line, or a general one if it gives none.
  if (t->automatch_join && t->automatch_join(t->user_data, queue_id ? queue_id : "") == 0) {
    m->np.status[0] = 0;
    return;
  }
  const char* why = t->automatch_message ? t->automatch_message(t->user_data) : nullptr;
  np_put(m->np.status, np_empty(why) ? "Could not join the automatch queue." : why);
}

void draw_automatch_button(LauncherModel* m, const LauncherTheme*) {
  if (!np_callbacks(m)) return;
  const NpAutomatchButton b = np_automatch_button(m);
  if (neon_cta("##np_automatch", b.label, ImVec2(190, 46), b.enabled, false)) np_automatch_press(m, b);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", launcher_i18n_text(b.tooltip));
  if (!b.queued) return;
  // The rectangle has to be read before the next item is submitted. With a button from x 100 to
  // 290 and text 60 wide, the text starts at 165, centred under the button.
  const ImVec2 a = ImGui::GetItemRectMin(), z = ImGui::GetItemRectMax();
  char waiting[48];
  snprintf(waiting, sizeof waiting, launcher_i18n_text("%d waiting"), b.waiting);
  const float w = ImGui::CalcTextSize(waiting).x;
  ImGui::SetCursorScreenPos(ImVec2((a.x + z.x - w) * 0.5f, z.y + 2.f));
  np_text(g_th.text_dim, waiting);
}

void draw_automatch_menu_entry(LauncherModel* m) {
  if (!np_callbacks(m)) return;
  const NpAutomatchButton b = np_automatch_button(m);
  ImGui::BeginDisabled(!b.enabled);
  const bool pressed = ImGui::Selectable(b.label);
  ImGui::EndDisabled();
  // Asked after EndDisabled but still about the entry, so a disabled entry can explain itself.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", launcher_i18n_text(b.tooltip));
  if (pressed) np_automatch_press(m, b);
}

// Reports an offer as opened once and as shown for as long as it lasts. For states 1, 2, 2, 3, 1
// the result is false, true, true, true, false, and opened is set only at the first 2. The flag is
// cleared when the state leaves 2 and 3, which lets the next offer open again.
bool np_automatch_offer_follow(LauncherModel* m, bool* opened) {
  if (opened) *opened = false;
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return false;
  const int state = answer(t, t->automatch_state);
  bool& shown = m->np.match_offer_shown;
  if (state != 2 && state != 3) {
    shown = false;
    return false;
  }
  if (!shown) {
    shown = true;
    if (opened) *opened = true;
  }
  return true;
}

NpAutomatchOffer np_automatch_offer(const LauncherModel* m) {
  NpAutomatchOffer o{};
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return o;
  o.state = answer(t, t->automatch_state);
  o.has_match = t->automatch_match_get && t->automatch_match_get(t->user_data, &o.match);
  np_terminate(o.match.opponent);
  np_terminate(o.match.handle);
  np_terminate(o.match.queue);
  np_terminate(o.match.country);
  o.opponent = o.match.opponent[0] ? o.match.opponent : "Opponent";
  // With no match the zeroed countdown makes this true, but the dialog shows the countdown only
  // when has_match is set.
  o.countdown_warn = o.match.seconds_left <= 5;
  return o;
}

void draw_automatch_queue_picker(LauncherModel* m, const LauncherTheme*) {
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  if (!t) return;
  bool& open = m->np.queue_picker_modal;
  if (!begin_flag_modal(kPickerTitle, open)) return;
  wrapped_text(launcher_i18n_text("Pick a queue. The server owns these settings for the whole match -- both players "
                                  "agreed to them by queueing here, so neither side can change them once a pair is "
                                  "found."),
               440);
  const int count = t->automatch_queue_count ? t->automatch_queue_count(t->user_data) : 0;
  if (count == 0) np_text(g_th.warn, launcher_i18n_text("This server has no automatch queues."));
  // Without a getter the list stays empty, and a queue that cannot be read is skipped without
  // ending the loop.
  for (int i = 0; i < count && t->automatch_queue_get; i++) {
    RecompLauncherCNetplayAutomatchQueue q{};
    if (!t->automatch_queue_get(t->user_data, (unsigned)i, &q)) continue;
    np_terminate(q.id);
    np_terminate(q.label);
    np_terminate(q.description);
    np_terminate(q.release);
    // Keeps the buttons apart for ImGui even when two queues share a label.
    ImGui::PushID(i);
    if (ImGui::Button(q.label[0] ? q.label : q.id, ImVec2(280, 34))) {
      // The picker closes whether or not the join worked; a failure is told in the status line.
      np_automatch_join(m, q.id);
      open = false;
    }
    ImGui::PopID();
    if (q.description[0]) np_text(g_th.text_dim, q.description);
    if (q.release[0]) ImGui::TextColored(ui_vec4(g_th.text_dim), launcher_i18n_text("Release %s"), q.release);
  }
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) open = false;
  end_flag_modal(open);
}

void draw_automatch_offer(LauncherModel* m, const LauncherTheme* theme) {
  bool opened = false;
  const bool shown = np_automatch_offer_follow(m, &opened);
  // Called only on the frame the offer appears, and before BeginPopupModal, which draws nothing
  // for a popup that was not opened.
  if (opened) ImGui::OpenPopup(kOfferTitle);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The 0.5 pivot puts the window's centre on the viewport's centre. Appearing applies it only
  // when the dialog shows up, so it can be moved afterwards.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kOfferTitle, nullptr,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  // An offer that has ended is closed from inside the popup, because CloseCurrentPopup works only
  // between begin and end.
  if (!shown) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  // Not null here: np_automatch_offer_follow returns false without a provider.
  const RecompLauncherCNetplayCallbacks* t = np_callbacks(m);
  const NpAutomatchOffer o = np_automatch_offer(m);
  if (!o.has_match) {
    ImGui::TextUnformatted(launcher_i18n_text("An opponent is ready."));
  } else {
    np_draw_country_flag(theme, o.match.country);
    char name[96];
    emoji_display(o.opponent, name, sizeof name);
    ImGui::TextUnformatted(name);
    if (o.match.handle[0]) ImGui::TextColored(ui_vec4(g_th.text_dim), "@%s", o.match.handle);
    if (o.match.queue[0]) ImGui::TextColored(ui_vec4(g_th.text_dim), launcher_i18n_text("Queue: %s"), o.match.queue);
    if (o.match.latency_ms < 0)
      np_text(g_th.text_dim, launcher_i18n_text("Estimated latency: unknown"));
    else
      ImGui::TextColored(ui_vec4(g_th.text_dim), launcher_i18n_text("Estimated latency: ~%d ms"), o.match.latency_ms);
  }
  // Accept and Decline are available even without match details; only the countdown needs them.
  if (o.state == 2) {
    if (o.has_match)
      ImGui::TextColored(ui_vec4(o.countdown_warn ? g_th.warn : g_th.text), launcher_i18n_text("Auto-declines in %ds"),
                         o.match.seconds_left);
    // Neither answer closes the dialog. It goes when the provider's state leaves 2 and 3, so after
    // an accept it can stay up with the waiting text.
    if (ImGui::Button(launcher_i18n_text("Accept"), ImVec2(140, 34)) && t->automatch_answer)
      t->automatch_answer(t->user_data, 1);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Decline"), ImVec2(140, 34)) && t->automatch_answer)
      t->automatch_answer(t->user_data, 0);
    np_text(g_th.text_dim, launcher_i18n_text("Declining or letting this lapse puts you on a short queue cooldown."));
  } else if (o.state == 3) {
    char name[96];
    emoji_display(o.has_match && o.match.opponent[0] ? o.match.opponent : "the other player", name, sizeof name);
    ImGui::TextColored(ui_vec4(g_th.link), launcher_i18n_text("Waiting for %s to accept..."), name);
    np_text(g_th.text_dim,
            launcher_i18n_text("If they decline you go back to the front of the queue, not the back."));
  }
  ImGui::EndPopup();
}
