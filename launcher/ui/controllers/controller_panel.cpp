/*
 * Draws the panel where a player's input source is chosen, and answers the questions behind it,
 * such as which pads to list and whether a pad is plugged in. panel_controller_draw first brings
 * the selected tab into range, then draws the tabs, the player's card and, where one applies, the
 * pak card. The card reads the model and g_pads afresh on each draw and hands choices straight to
 * the launcher model, so apart from the tab no selection is kept here. Pads are matched mainly by
 * GUID, because a stored pad may be unplugged.
 */
#include "launcher/ui/controllers/controller_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_psx.h"
#include "launcher/model/bindings/launcher_binds_snes.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/panels/save_panels.h"
#include "launcher/ui/panels/settings_rows.h"

// Zero-based player whose card is drawn. The player count can shrink between draws, so
// panel_controller_draw corrects this before using it as an index.
int s_player_tab = 0;

namespace {

constexpr float kTabMaxW = 120.f, kTabH = 30.f, kTabGap = 4.f;
constexpr float kPictureW = 120.f, kPictureH = 78.f, kModeH = 28.f, kConfigureH = 32.f;
constexpr float kSideBySideMinW = 600.f, kDotW = 10.f, kDotRadius = 5.f, kDotGap = 8.f;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// False when the model has no profile or the profile has no key, so callers need no null check of
// their own.
bool profile_is(const LauncherModel* m, const char* key) {
  return m->profile && m->profile->key && strcmp(m->profile->key, key) == 0;
}

bool has_text(const char* s) { return s && s[0]; }

// A pad's shown name: "Controller" for none or SDL's placeholder.
const char* shown_pad_name(const char* name) {
  return !has_text(name) || strcmp(name, "Gamepad") == 0 ? "Controller" : name;
}

// Appends an entry unless its GUID is empty or already listed.
bool add_entry(ControllerSourceEntry* out, int* n, int capacity, const char* guid, const char* name, uint32_t id,
               bool connected) {
  // A full array also refuses the entry. The first entry with a GUID wins, so the order in which
  // the caller adds pads decides which name, id and connected flag survive.
  if (*n >= capacity || !has_text(guid)) return false;
  for (int i = 0; i < *n; i++)
    if (strcmp(out[i].guid, guid) == 0) return false;
  ControllerSourceEntry& e = out[(*n)++];
  snprintf(e.guid, sizeof e.guid, "%s", guid);
  snprintf(e.name, sizeof e.name, "%s", name);
  e.pad_id = id;
  e.connected = connected;
  return true;
}

// The source is stored first, since the profile calls after it get just the model and a player,
// not the pad. The PSX call takes the zero-based player, the SNES one counts from 1: player 0 is
// passed as 0 and as 1. The bindings are refreshed last, once the profile is applied.
void choose_pad(LauncherModel* m, int p, const ControllerSourceEntry& e) {
  launcher_model_set_source(m, p, kLauncherSourceGamepad, (int)e.pad_id, e.name, e.guid);
  if (profile_is(m, "psx")) {
    launcher_binds_apply_psx_pad_profile(m, p);
    launcher_binds_refresh(m);
  } else if (profile_is(m, "n64")) {
    launcher_binds_refresh(m);
  } else if (profile_is(m, "snes")) {
    launcher_binds_apply_snes_pad_profile(m, p + 1);
    launcher_binds_refresh(m);
  }
}

// Lists the connected pads as they are, without the merging by GUID that pad_items gets, so two
// pads with the same GUID both appear.
void nes_pad_items(LauncherModel* m, int p) {
  const RecompLauncherCSettings& s = m->settings;
  for (int i = 0; i < g_pad_count; i++) {
    const LauncherPadInfo& pad = g_pads[i];
    bool selected = s.source[p] == kLauncherSourceGamepad;
    // A positive pad_index is compared with the joystick id plus one, so 3 marks the pad with id
    // 2. Otherwise the GUIDs decide, and an empty GUID matches nothing.
    if (selected && s.pad_index[p] > 0)
      selected = (uint32_t)s.pad_index[p] == pad.joystick_id + 1;
    else if (selected)
      selected = has_text(s.pad_guid[p]) && has_text(pad.guid) && strcmp(s.pad_guid[p], pad.guid) == 0;
    // Pads may share a name; the pushed index keeps their ImGui ids apart.
    ImGui::PushID(i);
    if (ImGui::Selectable(pad.name, selected))
      launcher_model_set_source(m, p, kLauncherSourceGamepad, (int)pad.joystick_id, pad.name, pad.guid);
    ImGui::PopID();
  }
  if (g_pad_count == 0) {
    ImGui::BeginDisabled();
    ImGui::Selectable(tr("(no gamepad connected)"), false);
    ImGui::EndDisabled();
  }
}

// Unplugged pads that controller_source_entries returns can still be picked. Pads held by another
// visible player are greyed out.
void pad_items(LauncherModel* m, int p) {
  ControllerSourceEntry entries[32];
  const int n = controller_source_entries(m, p, g_pads, g_pad_count, entries, 32);
  const RecompLauncherCSettings& s = m->settings;
  for (int i = 0; i < n; i++) {
    const ControllerSourceEntry& e = entries[i];
    char label[128];
    if (e.connected)
      snprintf(label, sizeof label, "%s", e.name);
    else
      snprintf(label, sizeof label, "%s %s", e.name, tr("(disconnected)"));
    // Entries have unique, non-empty GUIDs, so at most one is marked.
    const bool selected = s.source[p] == kLauncherSourceGamepad && strcmp(s.pad_guid[p], e.guid) == 0;
    const bool taken = controller_source_taken(m, p, e.guid);
    ImGui::PushID(i);
    ImGui::BeginDisabled(taken);
    if (ImGui::Selectable(label, selected) && !taken) choose_pad(m, p, e);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  if (n == 0) {
    ImGui::BeginDisabled();
    ImGui::Selectable(tr("(no gamepad connected)"), false);
    ImGui::EndDisabled();
  }
}

void player_tabs(int n, float width, const LauncherModel* m) {
  // Tabs share the width up to a cap: 8 tabs in 600 get (600 - 28) / 8 = 71.5 each, while 2 tabs
  // would get 298 and stop at 120. n must be at least 1, which controller_tab_count ensures.
  const float w = std::min(kTabMaxW, (width - kTabGap * (float)(n - 1)) / (float)n);
  for (int i = 0; i < n; i++) {
    if (i) ImGui::SameLine(0, kTabGap);
    // Taken before the button, so a click changes the tab without altering the colours already
    // chosen for this button.
    const bool selected = i == s_player_tab;
    const bool has_source = m->settings.source[i] != kLauncherSourceNone;
    ImGui::PushStyleColor(ImGuiCol_Button, ui_vec4(selected ? g_th.accent : g_th.control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui_vec4(selected ? g_th.accent : g_th.control_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui_vec4(g_th.accent));
    ImGui::PushStyleColor(ImGuiCol_Text,
                          ui_vec4(selected ? g_th.on_accent : has_source ? g_th.text : g_th.text_dim));
    char label[64];
    // ImGui builds the id from the part starting at ###, so the tab keeps its identity when the
    // translated text changes.
    snprintf(label, sizeof label, "%s %d###ptab%d", tr("PLAYER"), i + 1, i);
    if (ImGui::Button(label, ImVec2(w, kTabH))) s_player_tab = i;
    ImGui::PopStyleColor(4);
  }
  ImGui::Dummy(ImVec2(0, g_th.space_s));
}

void pad_picture(const LauncherModel* m, int p) {
  const LauncherTexture* t = controller_pad_picture(m, p);
  const float avail = ImGui::GetContentRegionAvail().x;
  const float x = ImGui::GetCursorPosX();
  // Without a usable texture the full picture box is still reserved, and the divisions by width
  // and height below are not reached.
  if (!t->id || t->width <= 0 || t->height <= 0) {
    ImGui::SetCursorPosX(x + std::max(0.f, (avail - kPictureW) * 0.5f));
    ImGui::Dummy(ImVec2(kPictureW, kPictureH));
    return;
  }
  // The smaller ratio fits both sides and keeps the proportions: 240 x 120 gives min(0.5, 0.65) =
  // 0.5, so 120 x 60. Small textures are enlarged the same way.
  const float scale = std::min(kPictureW / (float)t->width, kPictureH / (float)t->height);
  const ImVec2 size((float)t->width * scale, (float)t->height * scale);
  ImGui::SetCursorPosX(x + std::max(0.f, (avail - size.x) * 0.5f));
  ImGui::Image(ImTextureRef((ImTextureID)t->id), size);
}

void pad_mode_row(LauncherModel* m, int p, float width) {
  ControllerPadMode modes[8];
  const int k = controller_pad_modes(m, modes);
  if (k == 0) return;
  // The gaps come off first: two modes in a width of 300 get (300 - 4) / 2 = 148 each. The return
  // above keeps k from being zero here.
  const float w = (width - kTabGap * (float)(k - 1)) / (float)k;
  for (int i = 0; i < k; i++) {
    if (i) ImGui::SameLine(0, kTabGap);
    const bool current = m->settings.pad_mode[p] == modes[i].id;
    const bool disabled = controller_pad_mode_disabled(m, p, modes[i].id);
    ImGui::PushID(i);
    ImGui::PushStyleColor(ImGuiCol_Button, ui_vec4(current ? g_th.accent : g_th.control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui_vec4(current ? g_th.accent : g_th.control_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui_vec4(g_th.accent));
    // The current mode keeps its highlight colour even when it is disabled.
    ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(current ? g_th.on_accent : disabled ? g_th.text_dim : g_th.text));
    ImGui::BeginDisabled(disabled);
    if (ImGui::Button(tr(modes[i].label), ImVec2(w, kModeH)) && !disabled) launcher_model_set_pad_mode(m, p, modes[i].id);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 6));
}

void configure_row(LauncherModel* m, int p, float width) {
  ImGui::Dummy(ImVec2(0, 4));
  const float half = (width - g_th.space_s) * 0.5f;
  if (ImGui::Button(tr("Configure"), ImVec2(half, kConfigureH))) launcher_model_open_config(m, p);
  // Both positions must be read right after the button: GetItemRectMin refers to the last item,
  // and the cursor now marks where the next row starts.
  const ImVec2 button = ImGui::GetItemRectMin();
  const ImVec2 below = ImGui::GetCursorScreenPos();
  // The other half: a dot and the state, centred on the button's middle.
  const ControllerSourceState state = controller_source_state(m, p, g_pads, g_pad_count);
  // Keyboard players count as connected too and get the filled dot; the other three states get a
  // dim ring.
  const bool assigned = state == kControllerSourceConnected;
  const char* text = tr(controller_source_state_text(state));
  const LauncherColor& colour = assigned ? g_th.ok : g_th.text_dim;
  const float text_w = ImGui::CalcTextSize(text).x;
  // Centres dot, gap and text as one group. With a half of 150 and text 82 wide the group is 100,
  // leaving 25 on the left; a text too long for the half starts at its left edge.
  const float left = button.x + half + g_th.space_s + std::max(0.f, (half - (kDotW + kDotGap + text_w)) * 0.5f);
  const float mid = button.y + kConfigureH * 0.5f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 centre(left + kDotW * 0.5f, mid);
  if (assigned)
    draw->AddCircleFilled(centre, kDotRadius, ui_col(colour));
  else
    draw->AddCircle(centre, kDotRadius, ui_col(colour), 0, 1.5f);
  ImGui::SetCursorScreenPos(ImVec2(left + kDotW + kDotGap, mid - ImGui::GetTextLineHeight() * 0.5f));
  text_in(colour, text);
  // Back under the button (a zero-size item keeps ImGui's layout checks content).
  ImGui::SetCursorScreenPos(ImVec2(below.x, below.y - ImGui::GetStyle().ItemSpacing.y));
  // ImGui adds one item spacing after this item, which cancels the spacing subtracted above, so
  // the next row begins exactly at the saved position.
  ImGui::Dummy(ImVec2(0, 0));
}

void player_card(LauncherModel* m, int p, float width) {
  ImGui::BeginChild("pc", ImVec2(width, 0), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NoBackground);
  char id[16];
  snprintf(id, sizeof id, "player%d", p);
  ImGui::BeginChild(id, ImVec2(width, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  ImGui::PushID(p);
  char heading[128];
  // Just the first card can stand for the local netplay seat. Seats count from zero, so seat 2 is
  // headed as player 3.
  const int seat = p == 0 ? controller_netplay_seat(m) : -1;
  if (seat >= 0)
    snprintf(heading, sizeof heading, "%s %d / %s", tr("PLAYER"), seat + 1, tr("NETPLAY"));
  else
    snprintf(heading, sizeof heading, "%s %d", "PLAYER", p + 1);
  // The netplay heading is built from translated words; the plain one, such as "PLAYER 1", is
  // looked up whole as a single key.
  eyebrow_tracked(seat >= 0 ? heading : tr(heading));
  pad_picture(m, p);
  ImGui::Dummy(ImVec2(0, 6));
  // Measured inside the bordered child, so the rows below fit within its padding rather than the
  // card's outer width.
  const float inner = ImGui::GetContentRegionAvail().x;
  pad_mode_row(m, p, inner);
  ImGui::SetNextItemWidth(-1.f);
  if (ImGui::BeginCombo("##src", tr(launcher_model_player_src_label(m, p)))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  configure_row(m, p, inner);
  if (p < launcher_model_pak_ports(m)) {
    ImGui::Dummy(ImVec2(0, 6));
    pak_kind_picker(m, p, inner);
  }
  ImGui::PopID();
  ImGui::EndChild();
  ImGui::EndChild();
}

}  // namespace

// Judges the stored choice against the given pads without changing either. A source other than
// none or gamepad needs no device check and counts as connected.
ControllerSourceState controller_source_state(const LauncherModel* m, int player, const LauncherPadInfo* pads,
                                              int count) {
  const int source = m->settings.source[player];
  if (source == kLauncherSourceNone) return kControllerSourceNotAssigned;
  if (source != kLauncherSourceGamepad) return kControllerSourceConnected;
  // A stored pad must be the one plugged in; without one the game takes the
  // pads in turn, the first for player 1.
  const char* guid = m->settings.pad_guid[player];
  bool pad = false;
  if (guid[0]) {
    for (int i = 0; i < count && !pad; i++) pad = strcmp(pads[i].guid, guid) == 0;
  } else {
    // With one pad, player 0 has it (1 > 0) and player 1 does not (1 > 1 is false).
    pad = count > player;
  }
  if (pad) return kControllerSourceConnected;
  // The game plays a SNES player without his pad on the keyboard.
  return profile_is(m, "snes") ? kControllerSourceKeyboardForNow : kControllerSourceNoPad;
}

// Returns the English text as a translation key; configure_row translates it before measuring its
// width.
const char* controller_source_state_text(ControllerSourceState state) {
  switch (state) {
    case kControllerSourceConnected: return "connected";
    case kControllerSourceKeyboardForNow: return "no pad: keyboard plays";
    case kControllerSourceNoPad: return "no pad connected";
    default: return "not assigned";
  }
}

// At least 1 even when no player is visible, so there is a card to draw and a non-zero divisor for
// the tab width.
int controller_tab_count(const LauncherModel* m) {
  return std::clamp(launcher_model_visible_player_count(m), 1, 8);
}

// A tab out of range falls back to the first, not the nearest: tab 3 of 2 becomes 0.
int controller_fixed_tab(int tab, int count) { return tab < 0 || tab >= count ? 0 : tab; }

// Returns the local player's zero-based seat, or -1 when netplay is off or has no callbacks or
// user data. A valid launch record decides first, then a search for the player's name among the
// members; 0 is the fallback when neither settles it.
int controller_netplay_seat(const LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = m->info.desc.netplay;
  if (!m->info.netplay_on || !t || !t->user_data) return -1;
  if (t->launch_get) {
    RecompLauncherCNetplayLaunch launch{};
    if (t->launch_get(t->user_data, &launch) && launch.valid && launch.local_seat >= 0) return launch.local_seat;
  }
  const char* name = m->settings.netplay_name;
  // The name in the settings has priority; the callback is asked just when that is empty.
  if (!name[0] && t->player_name_get) name = t->player_name_get(t->user_data);
  if (!has_text(name) || !t->member_count || !t->member_get) return 0;
  const int count = t->member_count(t->user_data);
  for (int i = 0; i < count; i++) {
    RecompLauncherCNetplayMember member{};
    if (!t->member_get(t->user_data, (unsigned)i, &member) || !member.name[0]) continue;
    // The first member with the name wins. One without a seat yet, at list position 1, is given
    // seat 1.
    if (strcmp(member.name, name) == 0) return member.seat >= 0 ? member.seat : i;
  }
  return 0;
}

// The result points to a shared global texture and is never null, but it may not be loaded, which
// pad_picture checks through its id and size.
const LauncherTexture* controller_pad_picture(const LauncherModel* m, int player) {
  const LauncherSystemProfile* profile = m->profile;
  if (!profile || !profile->pad_image_analog) return &g_pad;
  if (m->settings.source[player] == kLauncherSourceKeyboard && (!profile->pad_modes || profile->pad_mode_count <= 0))
    return &g_pad_digital;
  return m->settings.pad_mode[player] == kLauncherPadModeDigital ? &g_pad_digital : &g_pad_analog;
}

// Fills out and returns the count, 0 meaning no mode row. A profile's own table replaces the
// built-in pair and is cut at 8 entries, the size of out. The labels point into the profile and
// are not copied.
int controller_pad_modes(const LauncherModel* m, ControllerPadMode out[8]) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  if (!d.pad_modes_offered || !d.pad_mode_per_player) return 0;
  const LauncherSystemProfile* profile = m->profile;
  if (profile && profile->pad_modes && profile->pad_mode_count > 0) {
    const int n = std::min(profile->pad_mode_count, 8);
    for (int i = 0; i < n; i++) out[i] = {profile->pad_modes[i].id, profile->pad_modes[i].label};
    return n;
  }
  out[0] = {kLauncherPadModeAnalog, "Analog"};
  out[1] = {kLauncherPadModeDigital, "D-Pad"};
  return 2;
}

// Blocks just the built-in Analog mode for a keyboard player; modes from a profile's own table are
// not blocked.
bool controller_pad_mode_disabled(const LauncherModel* m, int player, int mode) {
  const LauncherSystemProfile* profile = m->profile;
  const bool built_in = !(profile && profile->pad_modes && profile->pad_mode_count > 0);
  return built_in && mode == kLauncherPadModeAnalog && m->settings.source[player] == kLauncherSourceKeyboard;
}

// For PSX, known pads come first, then the player's own stored pad, then the connected ones; other
// systems list just the connected ones. As add_entry drops repeated GUIDs, a known pad keeps its
// first entry, and identical pads sharing a GUID become one line.
int controller_source_entries(const LauncherModel* m, int player, const LauncherPadInfo* pads, int count,
                              ControllerSourceEntry* out, int capacity) {
  int n = 0;
  auto connected = [&](const char* guid) -> const LauncherPadInfo* {
    for (int i = 0; i < count; i++)
      if (has_text(guid) && strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
  };
  const char* own = m->settings.source[player] == kLauncherSourceGamepad ? m->settings.pad_guid[player] : "";
  if (profile_is(m, "psx")) {
    const int known = launcher_binds_psx_known_count();
    for (int k = 0; k < known; k++) {
      char guid[40] = "", name[64] = "";
      if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name)) continue;
      const LauncherPadInfo* pad = connected(guid);
      // The live name replaces the remembered one unless the user set a custom name or the live
      // name is empty or the placeholder.
      if (pad && !launcher_binds_psx_name_is_custom(guid) && has_text(pad->name) && strcmp(pad->name, "Gamepad") != 0)
        snprintf(name, sizeof name, "%s", pad->name);
      // Unplugged, the player's own pad keeps the id stored for it.
      const uint32_t stored = has_text(own) && strcmp(own, guid) == 0 ? (uint32_t)m->pads.pad_id[player] : 0;
      add_entry(out, &n, capacity, guid, shown_pad_name(name), pad ? pad->joystick_id : stored, pad != nullptr);
    }
    // Keeps the player's pad in the list when it is neither known nor plugged in, so the current
    // choice does not vanish.
    if (has_text(own)) {
      const LauncherPadInfo* pad = connected(own);
      add_entry(out, &n, capacity, own, shown_pad_name(m->pads.pad_name[player]),
                pad ? pad->joystick_id : (uint32_t)m->pads.pad_id[player], pad != nullptr);
    }
  }
  for (int i = 0; i < count; i++) add_entry(out, &n, capacity, pads[i].guid, shown_pad_name(pads[i].name), pads[i].joystick_id, true);
  return n;
}

// Hidden players do not block a pad, nor does a GUID left in the settings of a player whose source
// is no longer a gamepad.
bool controller_source_taken(const LauncherModel* m, int player, const char* guid) {
  const int visible = launcher_model_visible_player_count(m);
  for (int q = 0; q < visible && q < 8; q++)
    if (q != player && m->settings.source[q] == kLauncherSourceGamepad && strcmp(m->settings.pad_guid[q], guid) == 0)
      return true;
  return false;
}

// Emits just the items, so the caller must have a combo or similar list open, as player_card does.
void draw_source_selectables(LauncherModel* m, int p) {
  const RecompLauncherCSettings& s = m->settings;
  const bool psx = profile_is(m, "psx");
  if (ImGui::Selectable(tr("None"), s.source[p] == kLauncherSourceNone)) {
    launcher_model_set_source(m, p, kLauncherSourceNone, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  const bool keyboard = s.source[p] == kLauncherSourceKeyboard;
  // The mouse belongs to player 1 alone, so the keyboard splits into two items there, told apart
  // by mouse_enabled; other players get the single item.
  if (p == 0 && m->info.desc.mouse_offered) {
    if (ImGui::Selectable(tr("Keyboard + Mouse"), keyboard && s.mouse_enabled)) launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(tr("Keyboard"), keyboard && !s.mouse_enabled)) launcher_model_set_mouse_source(m, 0);
  } else if (ImGui::Selectable(tr("Keyboard"), keyboard)) {
    launcher_model_set_source(m, p, kLauncherSourceKeyboard, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  if (profile_is(m, "nes"))
    nes_pad_items(m, p);
  else
    pad_items(m, p);
}

// The model offers a toggle, not a setter, so each item acts just when it differs from the current
// state; picking the kind already shown would otherwise switch it.
void pak_kind_picker(LauncherModel* m, int port, float width) {
  ImGui::PushID("pak");
  const bool on = launcher_model_tpak_enabled(m, port);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", tr(on ? "Transfer Pak" : "None"))) {
    if (ImGui::Selectable(tr("None"), !on) && on) launcher_model_toggle_tpak(m, port);
    if (ImGui::Selectable(tr("Transfer Pak"), on) && !on) launcher_model_toggle_tpak(m, port);
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme*) {
  if (m->info.desc.tpak_offered) return;
  const int n = controller_tab_count(m);
  s_player_tab = controller_fixed_tab(s_player_tab, n);
  const float width = ImGui::GetContentRegionAvail().x;
  if (launcher_model_visible_player_count(m) > 1) player_tabs(n, width, m);
  // Read after the tabs are drawn, so a click shows the new player's card in the same frame.
  const int p = s_player_tab;
  const bool paks = p < launcher_model_pak_ports(m);
  // Depends on the port having a pak, not on the pak being enabled, so the card keeps its width
  // when the pak is switched. With a space_m of 16, a width of 616 gives two cards of 300.
  const bool side_by_side = paks && width >= kSideBySideMinW + g_th.space_m;
  const float card = side_by_side ? (width - g_th.space_m) * 0.5f : width;
  player_card(m, p, card);
  // Asked again after the card, whose picker may just have switched the pak.
  if (!paks || !launcher_model_tpak_enabled(m, p)) return;
  if (side_by_side)
    ImGui::SameLine(0, g_th.space_m);
  else
    ImGui::Dummy(ImVec2(0, g_th.space_m));
  draw_pak_card(m, &g_th, p, card);
}
