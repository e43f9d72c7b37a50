/*
 * Draws the save, player name and Transfer Pak panels, and holds the small decisions behind them
 * as functions that need no ImGui. A drawing function asks those for counts, texts and pictures,
 * lays out its cards, and passes clicks to the model. File choices go through a picker whose
 * callback calls the model operation for one slot or port. Positions inside a card are set by
 * hand, so several steps exist just to make ImGui count the space used. panel_save_draw also
 * consumes the shared g_save_fill_h request, which lasts for one draw.
 */
#include "launcher/ui/panels/save_panels.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/main_view.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/panels/game_panel.h"
#include "launcher/ui/shell/pickers.h"

namespace {

// A memory card's picture is 37 by 41.
constexpr float kCardAspect = 37.f / 41.f;

// Cuts after the later of the two separators, so "saves\ps1/a.mcd" gives "a.mcd"; a path without
// one comes back whole. The result points into `path` and lives as long as it does.
const char* file_name(const char* path) {
  const char* slash = std::max(strrchr(path, '/'), strrchr(path, '\\'));
  return slash ? slash + 1 : path;
}

ImTextureRef texture(const LauncherTexture& t) { return ImTextureRef((ImTextureID)(uintptr_t)t.id); }

// The picture fitted into a box at `at`; nothing without the picture.
void draw_fitted(const LauncherTexture& t, ImVec2 at, ImVec2 box) {
  // Besides a missing picture, this keeps zero sizes out of the divisions below.
  if (!t.id || t.width <= 0 || t.height <= 0) return;
  // The smaller ratio keeps the proportions: a 176 by 112 picture in an 88 by 112 box scales by
  // 0.5 to 88 by 56, placed at the top left. The draw list does not move the cursor, so callers
  // must reserve the space themselves.
  const float scale = std::min(box.x / t.width, box.y / t.height);
  ImGui::GetWindowDrawList()->AddImage(texture(t), at, ImVec2(at.x + t.width * scale, at.y + t.height * scale));
}

// A path's pick answer forwarded to a model operation of one slot or port.
template <typename Op>
PickDone forward_path(LauncherModel* m, int index, Op op) {
  // The callback keeps its own copies of the model pointer, the index and the operation, so it
  // does not depend on this call's locals, but the model must still exist when it runs. A null
  // path is a cancelled pick.
  return [m, index, op](const char* path) {
    if (path) op(m, index, path);
  };
}

// One slot as a bordered child inside a plain one. With `fill` the outer child takes the height
// left in the panel and the inner one fills it without scrolling; otherwise both size themselves
// to their content.
void draw_memcard_slot(LauncherModel* m, int i, float cw, bool fill) {
  char id[16];
  snprintf(id, sizeof id, "mcc%d", i);
  const float avail_h = ImGui::GetContentRegionAvail().y;
  ImGui::BeginChild(id, ImVec2(cw, fill ? avail_h : 0), fill ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
  // The buffer can be reused because ImGui has already turned the first name into an id.
  snprintf(id, sizeof id, "mcp%d", i);
  ImGui::BeginChild(id, ImVec2(cw, 0), ImGuiChildFlags_Borders | (fill ? 0 : ImGuiChildFlags_AutoResizeY),
                    fill ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : 0);
  ImGui::PushID(i);
  const bool on = m->settings.memcard_enabled[i] != 0;
  const float content_w = ImGui::GetContentRegionAvail().x;
  float ph = 108.f;
  // The height at which the picture takes half the content width, limited by the room left after
  // 110 units for the rest of the card, then held to 92..200. With 280 wide and 400 high, that is
  // min(155, 290) = 155.
  if (fill) ph = std::clamp(std::min(0.5f * content_w / kCardAspect, ImGui::GetContentRegionAvail().y - 110.f), 92.f, 200.f);
  // The loaded picture's own proportions set the width; without one, 108 high gives about 97 wide,
  // and a Dummy of that size keeps the texts in place.
  const float pw = g_memcard.id && g_memcard.height > 0 ? g_memcard.width * ph / g_memcard.height : ph * kCardAspect;

  // The picture, and its texts to the right of it.
  const ImVec2 at = ImGui::GetCursorPos();
  if (g_memcard.id && g_memcard.height > 0)
    ImGui::Image(texture(g_memcard), ImVec2(pw, ph));
  else
    ImGui::Dummy(ImVec2(pw, ph));
  const float text_x = at.x + pw + 14.f;
  ImGui::SetCursorPos(ImVec2(text_x, at.y));
  // The checkbox flips this copy, while `on` keeps the state the frame began with, so the colours
  // and the fade change on the next draw.
  bool enabled = on;
  if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &enabled)) launcher_model_toggle_memcard(m, i);
  ImGui::SetCursorPos(ImVec2(text_x, at.y + ImGui::GetFrameHeight() + 10.f));
  char name[40];
  save_memcard_name(m, i, name, sizeof name);
  ImGui::TextColored(ui_vec4(on ? g_th.accent : g_th.text_dim), "%s", name);
  ImGui::SetCursorPos(ImVec2(text_x, at.y + ImGui::GetFrameHeight() + 10.f + ImGui::GetTextLineHeight() + 6.f));
  // Bit b stands for block b; the count here and the squares below read the same mask.
  const uint16_t used = launcher_model_memcard_blocks_used(m, i);
  ImGui::TextColored(ui_vec4(g_th.text_dim), "%d / 15", save_memcard_blocks(used));

  // Below the picture, the rest of the card is faded while the slot is off.
  ImGui::SetCursorPos(ImVec2(at.x, at.y + ph + 14.f));
  // Multiplied into the current alpha so that an outer fade is kept. It covers the buttons too,
  // which stay clickable while faded, and is popped after them.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (on ? 1.f : 0.4f));
  // Fifteen squares with 14 gaps of 4 take 56 units of gap: 280 wide gives (280 - 56) / 15 = 14.9
  // each, and from 326 on they stay at 18.
  const float s = std::min(18.f, (content_w - 56.f) / 15.f);
  const ImVec2 strip = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  for (int b = 0; b < 15; b++) {
    const ImVec2 a(strip.x + b * (s + 4.f), strip.y), z(a.x + s, a.y + s);
    draw->AddRectFilled(a, z, ImGui::GetColorU32(ui_vec4(used >> b & 1 ? g_th.accent : g_th.control)), 3.f);
    draw->AddRect(a, z, ImGui::GetColorU32(ui_vec4(g_th.border)), 3.f, 0, 1.f);
  }
  // The squares went straight to the draw list, so this item reserves their row in the layout.
  ImGui::Dummy(ImVec2(15.f * s + 56.f, s));
  // When filling, the spacer takes what is left above the 32-high buttons and so pushes them to
  // the bottom, with 16 as the least gap.
  ImGui::Dummy(ImVec2(0, fill ? std::max(16.f, ImGui::GetContentRegionAvail().y - 32.f) : 16.f));

  const float bw = (ImGui::GetContentRegionAvail().x - g_th.space_s) / 2.f;
  static const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(bw, 32)))
    ui_pick_file(m, "Select memory card image", {kCardPatterns, kCardPatterns + 3},
                 "PS1 memory card (.mcd .mcr .mc)", forward_path(m, i, launcher_model_set_memcard_path));
  ImGui::SameLine(0, g_th.space_s);
  if (ImGui::Button(launcher_i18n_text("New"), ImVec2(bw, 32))) {
    PickRequest r;
    r.kind = kPickSaveFile;
    r.title = "Create new memory card";
    r.patterns.assign(kCardPatterns, kCardPatterns + 3);
    r.description = "PS1 memory card (.mcd)";
    r.done = forward_path(m, i, launcher_model_new_memcard);
    ui_pick(m, std::move(r));
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
  ImGui::EndChild();
  ImGui::EndChild();
}

}  // namespace

// --- Decisions --------------------------------------------------------------

int save_memcard_slots(const LauncherModel* m) {
  // A null model or profile counts as 0 and so takes the default, as does a count such as 4.
  const int slots = m && m->profile ? m->profile->save_slots : 0;
  return slots == 1 || slots == 2 ? slots : 2;
}

// n cards need n widths and n - 1 gaps, so adding one gap to the width makes a plain division
// work: 620 wide with cards of 300 and gaps of 12 gives 632 / 312 = 2. The inner max keeps the
// clamp's bounds in order when `count` is 0.
int save_card_columns(float width, float card_width, float gap, int count) {
  const int columns = (int)((width + gap) / (card_width + gap));
  return std::clamp(columns, 1, std::max(1, count));
}

// The mask drops bit 15, so 0x8003 counts 2 and 0xFFFF counts 15.
int save_memcard_blocks(uint16_t used) { return __builtin_popcount(used & 0x7FFFu); }

// `slot` counts from 0 and the fallback name from 1. Either text is cut to `size`.
void save_memcard_name(const LauncherModel* m, int slot, char* out, size_t size) {
  const char* path = m->settings.memcard_path[slot];
  if (path[0])
    snprintf(out, size, "%s", file_name(path));
  else
    snprintf(out, size, "%s %d", launcher_i18n_text("Memory Card"), slot + 1);
}

int tpak_ports_shown(const LauncherModel* m, int out[4]) {
  int n = 0;
  // The limit on n keeps writes inside `out`; entries past the returned count are left unset.
  for (int port = 0; port < launcher_model_pak_ports(m) && n < 4; port++)
    if (launcher_model_tpak_enabled(m, port)) out[n++] = port;
  return n;
}

void tpak_card_heading(const LauncherModel* m, int port, char* out, size_t size) {
  const bool on = launcher_model_tpak_enabled(m, port);
  snprintf(out, size, "%s %d - %s", launcher_i18n_text("PLAYER"), port + 1,
           launcher_i18n_text(on ? "Transfer Pak" : "None"));
  // Runs after translation and touches ASCII letters alone, so the bytes of UTF-8 characters in a
  // translated text stay intact.
  for (char* c = out; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
}

void tpak_cartridge_lines(const LauncherModel* m, int port, char* title, size_t title_size, char* detail,
                          size_t detail_size) {
  const char* rom = m->settings.tpak_rom[port];
  const LauncherTpakSlot& slot = m->info.tpak[port];
  if (!rom[0]) {
    snprintf(title, title_size, "%s", launcher_i18n_text("Empty"));
    snprintf(detail, detail_size, "%s", launcher_i18n_text("No cartridge"));
    return;
  }
  snprintf(title, title_size, "%s", slot.valid && slot.info.title[0] ? slot.info.title : file_name(rom));
  if (slot.valid && slot.info.detail[0]) {
    if (slot.info.id[0])
      snprintf(detail, detail_size, "%s  \xC2\xB7  ID %s", slot.info.detail, slot.info.id);
    else
      snprintf(detail, detail_size, "%s", slot.info.detail);
  } else {
    snprintf(detail, detail_size, "%s", launcher_i18n_text("No save data"));
  }
}

int tpak_cartridge_picture(const LauncherModel* m, int port) {
  const LauncherTpakSlot& slot = m->info.tpak[port];
  const int colour = slot.info.color;
  // The result indexes g_cart, so a colour outside 1..4, an empty pak or invalid slot data falls
  // back to picture 0.
  return m->settings.tpak_rom[port][0] && slot.valid && colour >= 1 && colour <= 4 ? colour : 0;
}

void tpak_remove_cartridge(LauncherModel* m, int port) {
  launcher_model_clear_tpak(m, port);
  // Tested after the clear, because the toggle must run just when the clear has left the pak
  // switched off; otherwise it would switch it off itself.
  if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
}

// --- Panels -----------------------------------------------------------------

void panel_save_draw(LauncherModel* m, const LauncherTheme* theme) {
  // Only save kind 2 gets the card slots; other kinds, and a missing profile, get a single save
  // row.
  if (!m->profile || m->profile->save_kind != 2) {
    ImGui::BeginChild("save", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    eyebrow_tracked(launcher_i18n_text("SAVES"));
    draw_save_row(m, theme);
    ImGui::EndChild();
    // Cleared on this way out as well, so a request to fill the height does not carry over to a
    // later draw.
    g_save_fill_h = false;
    return;
  }
  const int slots = save_memcard_slots(m);
  const float w = ImGui::GetContentRegionAvail().x;
  const float cw = std::min(w, 300.f);
  const int columns = save_card_columns(w, cw, g_th.space_s, slots);
  // Filling needs more than 180 units of height; with less, the cards keep their natural size.
  const bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180.f;
  for (int i = 0; i < slots; i++) {
    if (i > 0) {
      // A new row starts at multiples of `columns`. With one column that is every slot after the
      // first, so the cards stack.
      if (i % columns == 0)
        ImGui::Dummy(ImVec2(0, g_th.space_s));
      else
        ImGui::SameLine(0, g_th.space_s);
    }
    draw_memcard_slot(m, i, cw, fill);
  }
  g_save_fill_h = false;
}

void panel_identity_draw(LauncherModel* m, const LauncherTheme*) {
  ImGui::BeginChild("identity", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(launcher_i18n_text("ONLINE"));
  ImGui::TextUnformatted(launcher_i18n_text("Player name"));
  // A tiny negative width makes ImGui stretch the field to the right edge.
  ImGui::SetNextItemWidth(-FLT_MIN);
  // Edits the settings buffer in place, so the name changes as it is typed and is limited to the
  // buffer's size.
  ImGui::InputTextWithHint("##identity_name", launcher_i18n_text("console default"), m->settings.player_name,
                           sizeof m->settings.player_name);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", launcher_i18n_text("The name other players see online (the console nickname). Leave "
                                               "empty for the default."));
  const char* note = m->info.desc.identity_note;
  if (note && note[0]) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(g_th.text_dim));
    ImGui::TextWrapped("%s", note);
    ImGui::PopStyleColor();
  }
  ImGui::EndChild();
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* theme) {
  int ports[4];
  const int count = tpak_ports_shown(m, ports);
  if (count == 0) return;
  const float w = ImGui::GetContentRegionAvail().x;
  const int columns = save_card_columns(w, 300.f, g_th.space_m, count);
  // The cards share the full width: 924 wide with gaps of 12 and three cards gives (924 - 24) / 3
  // = 300, while two cards get 456 each.
  float card_w = (w - (columns - 1) * g_th.space_m) / columns;
  if (card_w < 1.f) card_w = w;
  for (int k = 0; k < count; k++) {
    if (k > 0) {
      if (k % columns == 0)
        ImGui::Dummy(ImVec2(0, g_th.space_m));
      else
        ImGui::SameLine(0, g_th.space_m);
    }
    draw_pak_card(m, theme, ports[k], card_w);
  }
}

void draw_pak_card(LauncherModel* m, const LauncherTheme* theme, int port, float width) {
  char id[16];
  snprintf(id, sizeof id, "pk%d", port);
  ImGui::BeginChild(id, ImVec2(width, 0), ImGuiChildFlags_AutoResizeY);
  snprintf(id, sizeof id, "pak%d", port);
  ImGui::BeginChild(id, ImVec2(width, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  // The port keeps equal button labels on different cards apart. A port whose pak is off gets a
  // card with its heading alone.
  ImGui::PushID(port);
  char heading[96];
  tpak_card_heading(m, port, heading, sizeof heading);
  eyebrow_tracked(heading);
  if (launcher_model_tpak_enabled(m, port)) pak_body_transfer(m, theme, port);
  ImGui::PopID();
  ImGui::EndChild();
  ImGui::EndChild();
}

// Lays the card out from the fixed origin `o`: the pak's picture at the left, texts and buttons
// from 100 units in, and the save rows from 122 down, below the 112-high picture.
void pak_body_transfer(LauncherModel* m, const LauncherTheme*, int port) {
  const float wp = std::min(ImGui::GetContentRegionAvail().x, 420.f);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const bool has_rom = m->settings.tpak_rom[port][0] != 0;
  draw_fitted(g_tpak, o, ImVec2(88, 112));
  draw_fitted(g_cart[tpak_cartridge_picture(m, port)], ImVec2(o.x + 100, o.y), ImVec2(28, 28));

  const float line_w = std::max(80.f, wp - 100.f);
  char title[128], detail[96], shown[384];
  tpak_cartridge_lines(m, port, title, sizeof title, detail, sizeof detail);
  ImGui::SetCursorScreenPos(ImVec2(o.x + 132, o.y + 2));
  // `shown` is used again for the detail, which works because the title is drawn before the next
  // elide_left call overwrites it.
  ImGui::TextColored(ui_vec4(has_rom ? g_th.text : g_th.text_dim), "%s",
                     elide_left(title, line_w - 32, shown, sizeof shown));
  ImGui::SetCursorScreenPos(ImVec2(o.x + 132, o.y + 2 + ImGui::GetTextLineHeight() + 4));
  ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", elide_left(detail, line_w - 32, shown, sizeof shown));

  ImGui::SetCursorScreenPos(ImVec2(o.x + 100, o.y + 48));
  if (ImGui::Button(launcher_i18n_text(has_rom ? "Change cartridge..." : "Insert cartridge..."), ImVec2(line_w, 28)))
    ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                 forward_path(m, port, launcher_model_set_tpak_rom));
  if (!has_rom) {
    // Moving the cursor alone does not grow an auto-sized child; the empty item makes it reach
    // below the picture, which the draw list left uncounted.
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 122));
    ImGui::Dummy(ImVec2(0, 0));
    return;
  }
  ImGui::SetCursorScreenPos(ImVec2(o.x + 100, o.y + 80));
  // `has_rom` was read at the top, so the save rows are still drawn in the frame of the click.
  if (ImGui::Button(launcher_i18n_text("Remove"), ImVec2(line_w, 26))) tpak_remove_cartridge(m, port);

  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 122));
  ImGui::TextColored(ui_vec4(g_th.text_dim), "%s", launcher_i18n_text("Battery save"));
  const char* save = m->settings.tpak_save[port];
  ImGui::TextUnformatted(elide_left(
      save[0] ? file_name(save) : launcher_i18n_text("Default (runtime chooses)"), wp, shown, sizeof shown));
  const float bw = (wp - g_th.space_s) / 2.f;
  if (ImGui::Button(launcher_i18n_text("Browse save..."), ImVec2(bw, 26)))
    ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                 forward_path(m, port, launcher_model_set_tpak_save));
  ImGui::SameLine(0, g_th.space_s);
  // An empty path is what the text above shows as the default.
  if (ImGui::Button(launcher_i18n_text("Use default"), ImVec2(bw, 26))) launcher_model_set_tpak_save(m, port, "");
}
