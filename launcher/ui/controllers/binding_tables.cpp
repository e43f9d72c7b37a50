/*
 * Draws the tables in which a player rebinds inputs, and runs the Auto Map walk over the generic
 * one. draw_binding_tables picks a table by console and input source; pressing a cell's button
 * arms a capture in m->capture, and the cell shows its prompt for as long as binding_capturing
 * matches it. Changes go through launcher_model_* and launcher_binds_* calls; where the latter
 * take a player they count from 1, while the code here counts from 0. Auto Map keeps its step and
 * its player in globals, so a run lasts across frames and moves on by one input per capture.
 */
#include "launcher/ui/controllers/binding_tables.h"

#include <SDL3/SDL_scancode.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_psx.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/platform/window/launcher_input.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/pad_labels.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/panels/settings_rows.h"

// -1 matches no player, so no run is active until binding_automap_start stores one.
int s_automap_player = -1;
// Both times are on the clock of ImGui::GetTime(), in seconds; 0.0 lies in the past, so no note
// shows before a first save.
double s_profile_saved_until = 0.0;
double s_kb_profile_saved_until = 0.0;

namespace {

// psx_table lays these out as three columns of eight, and the label searches below run over the
// same 24 entries, so count and table shape have to change together.
constexpr int kPsxInputs = 24;
constexpr float kPsxPadButtonW = 140.f, kPsxKeyButtonW = 112.f, kSlotGap = 6.f, kCellPad = 16.f;
constexpr float kSlotButtonW = 118.f, kSingleButtonW = 160.f, kSaveW = 120.f, kSavedSeconds = 2.5f;
constexpr float kLabelPad = 20.f, kPsxMinLabel = 90.f, kGenericMinLabel = 70.f, kMinLabelGap = 6.f;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Prefers the console's own name for the input and falls back to the common button name when the
// profile has none or the index is outside button_count. The text is untranslated; callers pass it
// through tr.
const char* input_label(const LauncherModel* m, int input) {
  const LauncherSystemProfile* p = m->profile;
  if (p && p->pad_buttons && input >= 0 && input < p->button_count) return p->pad_buttons[input].label;
  return launcher_button_name(input);
}

// Null, empty and the literal "(unbound)" count as no binding. The comparison is with the
// untranslated text.
bool bound(const char* label) { return label && label[0] && strcmp(label, "(unbound)") != 0; }

const char* or_unbound(const char* label) { return label && label[0] ? label : "(unbound)"; }

// Codes of 0 and below, and codes for which SDL has no name, read as "(unbound)".
const char* scancode_label(int code) {
  const char* name = code > 0 ? SDL_GetScancodeName((SDL_Scancode)code) : nullptr;
  return name && name[0] ? name : "(unbound)";
}

uint32_t bound_pad(const LauncherModel* m) { return (uint32_t)m->pads.pad_id[m->player]; }

// A pad id of 0 means no pad and counts as not busy; otherwise Auto Map would wait for a release
// that cannot come.
bool pad_busy(const LauncherModel* m) {
  const uint32_t pad = bound_pad(m);
  return pad && !launcher_input_gamepad_at_rest(pad);
}

// Label column: the widest input label plus 20, at least `minimum`.
float label_column(const LauncherModel* m, int inputs, float minimum) {
  float widest = 0.f;
  // Measures the translated text, since that is what cell_label draws. A widest label of 100 gives
  // a column of 120.
  for (int i = 0; i < inputs; i++) widest = std::max(widest, ImGui::CalcTextSize(tr(input_label(m, i))).x);
  return std::max(minimum, widest + kLabelPad);
}

// The cell's label, then the cursor where its buttons start.
void cell_label(const LauncherModel* m, int input, float column) {
  const char* label = tr(input_label(m, input));
  const float w = ImGui::CalcTextSize(label).x;
  ImGui::AlignTextToFramePadding();
  text_in(g_th.text_dim, label);
  // The spacing fills the rest of the column, so the buttons line up whatever the label's length:
  // in a column of 120 a label 45 wide gets a gap of 75.
  ImGui::SameLine(0, std::max(kMinLabelGap, column - w));
}

// A binding button, in the accent colour while it shows the capture prompt.
bool bind_button(const char* label, bool capturing, float width, const LauncherColor* text = nullptr) {
  // The pops below repeat these two conditions, so ImGui's colour stack is level again on return.
  if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, ui_vec4(g_th.accent));
  if (text) ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(*text));
  const bool pressed = ImGui::Button(label, ImVec2(width, 0));
  if (text) ImGui::PopStyleColor();
  if (capturing) ImGui::PopStyleColor();
  return pressed;
}

// Run before a single cell is armed, so that its capture stands alone and is not a step of a Map
// All run.
void clear_map_all(LauncherModel* m) {
  m->capture.map_all = false;
  m->capture.map_all_pad = false;
  m->capture.map_all_step = 0;
}

// A PlayStation pad capture waits for the pad to be released first.
void wait_for_rest_if_held(LauncherModel* m) {
  if (m->capture.armed && pad_busy(m)) m->capture.wait_for_rest = true;
}

void saved_note(double until) {
  if (ImGui::GetTime() < until) {
    ImGui::SameLine(0, g_th.space_s);
    ImGui::AlignTextToFramePadding();
    text_in(g_th.link, tr("Input Profile Saved!"));
  }
}

// "Save Profile" at the content edge, noting the time.
bool save_profile_button(double* until) {
  ImGui::SameLine(0, g_th.space_s);
  const float x = ImGui::GetCursorPosX();
  // Right-aligns the button without moving it left over its neighbour: with x at 300 and 400 free
  // it goes to 580, with 60 free it stays at 300.
  ImGui::SetCursorPosX(std::max(x, x + ImGui::GetContentRegionAvail().x - kSaveW));
  if (!ImGui::Button(tr("Save Profile"), ImVec2(kSaveW, 0))) return false;
  *until = ImGui::GetTime() + kSavedSeconds;
  return true;
}

const char* map_all_suffix(const LauncherModel* m) { return m->capture.map_all ? " \xE2\x80\x94 Map All" : ""; }

const char* captured_label(const LauncherModel* m) {
  return m->capture.input < kPsxInputs ? tr(input_label(m, m->capture.input)) : "?";
}

// The PlayStation tables: three columns of eight cells in map-all order, each
// cell its input's label and then `buttons` wide of what `cell` draws.
void psx_table(const LauncherModel* m, const char* id, float buttons, const std::function<void(int)>& cell) {
  const float column = label_column(m, kPsxInputs, kPsxMinLabel);
  if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit)) return;
  // The fixed width holds label, buttons and padding: a label column of 90 makes the pad table's
  // cells 90 + 140 + 16 = 246 wide.
  for (int c = 0; c < 3; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column + buttons + kCellPad);
  for (int r = 0; r < 8; r++) {
    ImGui::TableNextRow();
    for (int c = 0; c < 3; c++) {
      ImGui::TableNextColumn();
      // The order runs down a column before moving right, while ImGui fills a table row by row:
      // row 2 of column 1 takes entry 8 * 1 + 2 = 10.
      const int input = kPsxGamepadBindOrder[8 * c + r];
      // ImGui identifies a button by its label and the ID stack. Many cells show the same
      // "(unbound)", so the input number has to tell them apart.
      ImGui::PushID(input);
      cell_label(m, input, column);
      cell(input);
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

// The order in the click handler matters: the Map All state is cleared, the capture armed, and the
// pad checked last, because wait_for_rest_if_held acts on an armed capture alone.
void psx_pad_table(LauncherModel* m, int p) {
  char heading[64];
  // The translated text is the format string, so a translation has to keep the %d.
  snprintf(heading, sizeof heading, tr("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
  text_in(g_th.link, heading);
  psx_table(m, "psx_pad_binds", kPsxPadButtonW, [m, p](int input) {
    const bool capturing = binding_capturing(m, input, true, 0);
    const char* label = capturing ? (m->capture.wait_for_rest ? "Release Button" : "[ press a button... ]")
                                  : or_unbound(m->labels.pad[p][input]);
    if (bind_button(label, capturing, kPsxPadButtonW)) {
      clear_map_all(m);
      launcher_model_begin_pad_capture(m, input);
      wait_for_rest_if_held(m);
    }
  });
  if (ImGui::Button(tr("Map All Bindings"))) {
    launcher_model_begin_map_all(m);
    wait_for_rest_if_held(m);
  }
  ImGui::SameLine(0, g_th.space_s);
  if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  if (save_profile_button(&s_profile_saved_until)) launcher_binds_save_psx_gamepad(m, p + 1);
  saved_note(s_profile_saved_until);
  // A reference, so a capture armed by a button above already shows its prompt in this frame.
  const LauncherCaptureState& c = m->capture;
  if (!c.armed || !c.pad || c.assist) return;
  char line[192];
  if (c.wait_for_rest)
    snprintf(line, sizeof line, "Release Button (Esc cancels, Backspace unbinds)%s", map_all_suffix(m));
  else
    snprintf(line, sizeof line, "Map an input to %s (Esc cancels, Backspace unbinds)%s", captured_label(m),
             map_all_suffix(m));
  text_in(g_th.warn, line);
}

// Slot 0 is the primary key, slot 1 the alternate. An empty alternate shows a dim "-". The use
// count includes this slot itself, so a key bound once gives 1 and keeps the normal colour, while
// 2 or more gives the warning colour.
void psx_key_button(LauncherModel* m, int p, int input, int slot) {
  const char* label = slot == 0 ? m->labels.key[p][input] : m->labels.alt_key[p][input];
  const bool capturing = binding_capturing(m, input, false, slot);
  const bool is_bound = bound(label);
  const LauncherColor* colour = nullptr;
  const char* shown = or_unbound(label);
  if (capturing)
    shown = "[ press... ]";
  else if (slot == 1 && !is_bound)
    shown = "-", colour = &g_th.text_dim;
  else if (is_bound && binding_psx_label_uses(m, p, label) >= 2)
    colour = &g_th.warn;
  // Both buttons of a cell can show the same text, so the slot number keeps their IDs apart.
  ImGui::PushID(slot);
  if (bind_button(shown, capturing, kPsxKeyButtonW, colour)) {
    clear_map_all(m);
    launcher_model_begin_capture_slot(m, input, slot);
    // Lets the capture take a mouse button as well as a key; the one-key cells of the generic
    // table do not ask for this.
    m->capture.mouse = true;
  }
  // A right click clears the slot by storing 0. It is held back while a capture is armed, because
  // a mouse button pressed then may be the new binding.
  if (is_bound && !m->capture.armed && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
    launcher_binds_set_button_slot(m, p + 1, input, slot, 0);
  if (!capturing && ImGui::IsItemHovered()) {
    char tip[512];
    binding_psx_key_tooltip(m, p, input, slot, tip, sizeof tip);
    ImGui::SetTooltip("%s", tip);
  }
  ImGui::PopID();
}

void psx_key_table(LauncherModel* m, int p) {
  char heading[64];
  snprintf(heading, sizeof heading, tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
  text_in(g_th.link, heading);
  ImGui::SameLine(0, 0);
  text_in(g_th.text_dim, tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
  psx_table(m, "psx_key_binds", 2 * kPsxKeyButtonW + kSlotGap, [m, p](int input) {
    psx_key_button(m, p, input, 0);
    ImGui::SameLine(0, kSlotGap);
    psx_key_button(m, p, input, 1);
  });
  if (ImGui::Button(tr("Map All Bindings"))) {
    launcher_model_begin_map_all(m);
    m->capture.mouse = true;
  }
  ImGui::SameLine(0, g_th.space_s);
  if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  if (save_profile_button(&s_kb_profile_saved_until)) launcher_binds_save_psx_keyboard(m, p + 1);
  saved_note(s_kb_profile_saved_until);
  const LauncherCaptureState& c = m->capture;
  if (!c.armed || c.pad || c.assist) return;
  char line[192];
  snprintf(line, sizeof line, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
           c.slot == 1 ? "an alternate key / mouse button" : "a key", captured_label(m), map_all_suffix(m));
  text_in(g_th.warn, line);
}

// Two or more slots give key buttons even for a player on a gamepad, since that test comes first;
// otherwise there is one pad or one key button. In model mode the texts are made from the
// settings, where keys are SDL scancodes. The slot form needs no such case, as generic_table
// passes one slot in model mode.
void generic_cell(LauncherModel* m, int p, int input, int slots, bool pad_mode, float column) {
  const bool model_mode = m->info.desc.binds_in_model != 0;
  ImGui::PushID(input);
  cell_label(m, input, column);
  if (slots >= 2) {
    for (int slot = 0; slot < slots; slot++) {
      if (slot) ImGui::SameLine(0, kSlotGap);
      const bool capturing = binding_capturing(m, input, false, slot);
      const char* label = or_unbound(slot == 0 ? m->labels.key[p][input] : m->labels.alt_key[p][input]);
      ImGui::PushID(slot);
      if (bind_button(capturing ? "[ press a key... ]" : label, capturing, kSlotButtonW)) {
        launcher_model_begin_capture_slot(m, input, slot);
        m->capture.mouse = true;
      }
      ImGui::PopID();
    }
  } else if (pad_mode) {
    const bool capturing = binding_capturing(m, input, true, 0);
    char label[48];
    if (model_mode)
      settings_pad_label(m->settings.pad_binds[p][input], label, sizeof label);
    else
      snprintf(label, sizeof label, "%s", or_unbound(m->labels.pad[p][input]));
    ImGui::PushID("pad");
    if (bind_button(capturing ? "[ press a button... ]" : label, capturing, kSingleButtonW))
      launcher_model_begin_pad_capture(m, input);
    ImGui::PopID();
  } else {
    const bool capturing = binding_capturing(m, input, false, 0);
    const char* label = model_mode ? scancode_label(m->settings.key_binds[p][input]) : or_unbound(m->labels.key[p][input]);
    if (bind_button(capturing ? "[ press a key... ]" : label, capturing, kSingleButtonW))
      launcher_model_begin_capture(m, input);
  }
  ImGui::PopID();
}

void generic_table(LauncherModel* m, int p) {
  const LauncherSystemProfile* profile = m->profile;
  const bool model_mode = m->info.desc.binds_in_model != 0;
  // Bindings kept in the model have one slot; a missing profile or a key_slots of 0 gives one as
  // well.
  const int slots = model_mode ? 1 : std::max(1, profile ? profile->key_slots : 1);
  launcher_binds_refresh(m);
  const bool binds_pads = profile && profile->binds_pads;
  const bool pad_mode = binding_pad_mode(m, p);
  char heading[64];
  snprintf(heading, sizeof heading,
           tr(!binds_pads && !model_mode ? "KEYBOARD BINDINGS - PLAYER %d" : "INPUT BINDINGS - PLAYER %d"), p + 1);
  text_in(g_th.link, heading);

  const int n = launcher_model_active_button_count(m, p);
  const float column = label_column(m, n, kGenericMinLabel);
  // With a label column of 84 a one-button cell is 84 + 160 + 16 = 260 wide, so without a grid
  // 1000 of free width holds 3 columns. That count is kept between 1 and 4, even when not one cell
  // fits.
  const float cell = slots >= 2 ? column + 2 * kSlotButtonW + kSlotGap + kCellPad : column + kSingleButtonW + kCellPad;
  const bool grid = binding_grid_used(profile, n);
  const int columns = grid ? profile->bind_grid_columns
                           : std::clamp((int)(ImGui::GetContentRegionAvail().x / cell), 1, 4);

  // Runs before the table is drawn, so a capture armed here shows its prompt in the same frame.
  if (binding_automap_running(m)) binding_automap_frame(m, ImGui::IsKeyPressed(ImGuiKey_Escape, true));

  if (n > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < columns; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell);
    for (int i = 0; i < n; i++) {
      ImGui::TableNextColumn();
      generic_cell(m, p, binding_cell_input(profile, n, i), slots, pad_mode, column);
    }
    ImGui::EndTable();
  }

  // Asked afresh, since the step above may have ended the run.
  const bool running = binding_automap_running(m);
  if (ImGui::Button(tr(running ? "Cancel Auto Map" : "Auto Map All"))) {
    if (running)
      binding_automap_stop();
    else
      binding_automap_start(m);
  }
  ImGui::SameLine(0, g_th.space_s);
  if (ImGui::Button(tr("Reset to Defaults"))) {
    // The two calls count players differently: the model call takes p, the binds call p + 1.
    if (model_mode)
      launcher_model_reset_player_bindings(m, p);
    else
      launcher_binds_reset_player(m, p + 1);
  }

  char line[192];
  if (binding_automap_running(m)) {
    if (pad_mode && pad_busy(m) && !m->capture.armed) {
      text_in(g_th.warn, tr("Auto Map - release the controller to continue"));
    } else {
      // s_automap_i is already past the armed input: with the first one armed it is 1, so step 0
      // is named and the line reads 1/n. Right after the start it is 0, step is -1 and input 0 is
      // named.
      const int step = s_automap_i - 1;
      const int input = step >= 0 && step < n ? binding_automap_input(profile, n, step) : 0;
      snprintf(line, sizeof line, tr("Auto Map %d/%d - press %s%s"), s_automap_i, n, tr(input_label(m, input)),
               pad_mode ? tr(" on the controller") : "");
      text_in(g_th.accent, line);
    }
  } else if (m->capture.armed) {
    text_in(g_th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
  }
}

}  // namespace

bool binding_pad_mode(const LauncherModel* m, int player) {
  const bool binds_pads = m->profile && m->profile->binds_pads;
  return (binds_pads || m->info.desc.binds_in_model) && m->settings.source[player] == kLauncherSourceGamepad;
}

// The equality also keeps lookups inside the grid: 3 columns by 4 rows serve 12 inputs, and with
// 10 active ones the plain order is used.
bool binding_grid_used(const LauncherSystemProfile* profile, int inputs) {
  return profile && profile->bind_grid && profile->bind_grid_columns > 0 && profile->bind_grid_rows > 0 &&
         profile->bind_grid_columns * profile->bind_grid_rows == inputs;
}

int binding_cell_input(const LauncherSystemProfile* profile, int inputs, int cell) {
  if (!binding_grid_used(profile, inputs)) return cell;
  const int columns = profile->bind_grid_columns, rows = profile->bind_grid_rows;
  // Turns the row-by-row cell number into an index that runs down the columns: with 3 columns and
  // 4 rows, cell 5 is row 1, column 2, so entry 1 + 2 * 4 = 9.
  return profile->bind_grid[cell / columns + (cell % columns) * rows];
}

// On a grid the steps follow the stored order, so Auto Map goes down the first column before the
// second, unlike the row-by-row drawing.
int binding_automap_input(const LauncherSystemProfile* profile, int inputs, int step) {
  return binding_grid_used(profile, inputs) ? profile->bind_grid[step] : step;
}

bool binding_capturing(const LauncherModel* m, int input, bool pad, int slot) {
  const LauncherCaptureState& c = m->capture;
  return c.armed && !c.assist && c.input == input && c.pad == pad && (pad || c.slot == slot);
}

// Unbound labels return 0, or two empty slots would count as sharing a key. The same key in both
// slots of one input counts as 2.
int binding_psx_label_uses(const LauncherModel* m, int player, const char* label) {
  if (!bound(label)) return 0;
  int uses = 0;
  for (int i = 0; i < kPsxInputs; i++) {
    uses += strcmp(m->labels.key[player][i], label) == 0;
    uses += strcmp(m->labels.alt_key[player][i], label) == 0;
  }
  return uses;
}

// The input itself is left out of the list, so a key in both of its own slots colours the buttons
// but gets no "Also bound to" line.
void binding_psx_key_tooltip(const LauncherModel* m, int player, int input, int slot, char* out, int size) {
  const char* label = slot == 0 ? m->labels.key[player][input] : m->labels.alt_key[player][input];
  const char* kind = slot == 0 ? "Primary" : "Alternate";
  std::string others;
  if (bound(label)) {
    for (int i = 0; i < kPsxInputs; i++) {
      // The other inputs using the key, in either slot.
      if (i == input || (strcmp(m->labels.key[player][i], label) != 0 && strcmp(m->labels.alt_key[player][i], label) != 0))
        continue;
      if (!others.empty()) others += ", ";
      others += tr(input_label(m, i));
    }
  }
  // Leaves room for the rest of the text in the caller's 512 bytes.
  if (others.size() > 159) others.resize(159);
  if (others.empty())
    snprintf(out, (size_t)size, "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", kind,
             or_unbound(label));
  else
    snprintf(out, (size_t)size,
             "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear", kind,
             or_unbound(label), others.c_str());
}

// While another player is shown the run counts as not running, though its step is kept.
bool binding_automap_running(const LauncherModel* m) { return s_automap_i >= 0 && s_automap_player == m->player; }

void binding_automap_start(const LauncherModel* m) {
  s_automap_i = 0;
  s_automap_player = m->player;
}

void binding_automap_stop() {
  s_automap_i = -1;
  s_automap_player = -1;
}

// With two inputs, step 0 is armed and the counter becomes 1; calls return early while that
// capture is armed; then step 1 is armed and the counter is 2; when that ends, 2 >= 2 stops the
// run. Escape is tested first, so it also ends the run during a capture.
void binding_automap_frame(LauncherModel* m, bool escape_pressed) {
  if (!binding_automap_running(m)) return;
  if (escape_pressed) {
    binding_automap_stop();
    return;
  }
  const int p = m->player;
  const bool pad_mode = binding_pad_mode(m, p);
  // In pad mode a button still held from the last binding could otherwise be taken for the next
  // input.
  if (m->capture.armed || (pad_mode && pad_busy(m))) return;
  const int n = launcher_model_active_button_count(m, p);
  if (s_automap_i >= n) {
    binding_automap_stop();
    return;
  }
  const int input = binding_automap_input(m->profile, n, s_automap_i);
  if (pad_mode)
    launcher_model_begin_pad_capture(m, input);
  else
    launcher_model_begin_capture(m, input);
  s_automap_i++;
}

bool binding_not_kept_line(const LauncherModel* m, char* out, size_t size) {
  const std::string problem = m->binding_not_kept;
  if (problem.empty()) return false;
  // "<path>: <reason>", the file by its name.
  const size_t colon = problem.find(": ");
  // "cfg/keys.ini: read-only" gives the file keys.ini and the reason read-only. A drive letter's
  // colon is passed over, as no space follows it. Without ": " the whole text is the path and the
  // reason stays empty.
  const std::string path = problem.substr(0, colon);
  const size_t slash = path.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string reason = colon == std::string::npos ? "" : problem.substr(colon + 2);
  snprintf(out, size, tr("Not kept: %s: %s. The game keeps what the file holds."), file.c_str(), reason.c_str());
  return true;
}

// The PlayStation pad table needs a gamepad source and a stored pad guid; with either missing the
// keyboard table is drawn instead.
void draw_binding_tables(LauncherModel* m, const LauncherTheme*) {
  const int p = m->player;
  const bool psx = m->profile && m->profile->key && strcmp(m->profile->key, "psx") == 0;
  if (!psx)
    generic_table(m, p);
  else if (m->settings.source[p] == kLauncherSourceGamepad && m->settings.pad_guid[p][0])
    psx_pad_table(m, p);
  else
    psx_key_table(m, p);
  char line[400];
  if (binding_not_kept_line(m, line, sizeof line)) text_wrapped_in(g_th.warn, line);
}
