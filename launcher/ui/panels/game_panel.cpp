/*
 * Draws the game panel anew each frame from the launcher model and passes button presses straight
 * back to the model or to a file picker. The draw function first adds up the height that the text
 * and controls will need, gives what remains to the art, and then lays the parts out from top to
 * bottom. Small decision functions supply the texts, colours and conditions, and the measuring and
 * drawing code call the same ones, so a change to a part has to be made on both sides. Only the
 * password edit keeps state of its own between frames.
 */
#include "launcher/ui/panels/game_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/platform/files/launcher_pickers.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/file_browser.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/main_view.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/pickers.h"

// Has to outlive the frame: while it is true, draw_password_part shows the input field with Save
// and Cancel instead of the stored password.
bool s_pw_editing = false;
// The draft being typed, at most 127 bytes and the terminator. It is filled when Edit is pressed
// and reaches the model only through Save.
char s_pw_buf[128];

namespace {

constexpr LauncherColor kFailedRed = {0.945f, 0.322f, 0.322f, 1.f};

// A null or empty label becomes "ROM", so the result can go straight into a %s format.
const char* noun(const LauncherModel* m) {
  const char* label = m->info.desc.media_label;
  return label && label[0] ? label : "ROM";
}

bool has_text(const char* s) { return s && s[0]; }

// A model without a profile counts as a cartridge system.
bool disc_system(const LauncherModel* m) { return m->profile && m->profile->disc_based == 1; }

bool has_password(const LauncherModel* m) {
  return has_text(m->info.desc.password_text_path) || has_text(m->info.desc.password_save_path);
}

// The disc number shown on the browse button, 0 when it shows none.
int shown_disc_number(const LauncherModel* m) {
  if (launcher_model_disc_count(m) < 2) return 0;
  const int number = launcher_model_disc_number(m, launcher_model_disc_selected(m));
  // A disc whose number is below 1 is treated as unnumbered. With two discs and the second
  // selected as number 2, the result is 2; with a single disc the function has already returned 0.
  return number >= 1 ? number : 0;
}

void spacer(float h) { ImGui::Dummy(ImVec2(0, h)); }

// The status and error lines of the model, as the panel shows them. A job
// that stops keeps its last word (a generator's refusal) in the status and
// often repeats it in the error: then the error alone says it.
std::string status_lines(const LauncherModel* m) {
  // The status is dropped when the error contains it word for word: status "bad header" with error
  // "Import: bad header" leaves just the error. An empty error contains no status text, so the
  // status then stays.
  const bool status_shown = m->status[0] && !strstr(m->error, m->status);
  std::string text = status_shown ? m->status : "";
  if (m->error[0]) text += (text.empty() ? "" : "\n") + std::string(m->error);
  return text;
}

void draw_box_art(float art_h, float width, const LauncherTheme& th) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  float w, h;
  // The size checks also keep the divisions below from dividing by zero; a texture without a
  // usable size falls through to the drawn cartridge.
  if (g_boxart.id && g_boxart.width > 0 && g_boxart.height > 0) {
    w = art_h / (float)g_boxart.height * (float)g_boxart.width;
    h = art_h;
    // Too wide at full height, so the width decides and the height follows. A 300 by 400 image at
    // art height 368 is 276 wide; in a panel 200 wide it becomes 200 by about 267.
    if (w > width) {
      w = width;
      h = width / (float)g_boxart.width * (float)g_boxart.height;
    }
    const ImVec2 a(at.x + (width - w) * 0.5f, at.y), b(a.x + w, a.y + h);
    draw->AddImageRounded((ImTextureID)(uintptr_t)g_boxart.id, a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.f);
    draw->AddRect(a, b, ui_col(th.border), 4.f, 0, 1.f);
  } else {
    // A cartridge: body, label, three contact strips and the label's window.
    w = std::min(width, 0.72f * art_h);
    h = art_h;
    const ImVec2 a(at.x + (width - w) * 0.5f, at.y), b(a.x + w, a.y + h);
    draw->AddRectFilled(a, b, ui_col(th.panel_raised), 6.f);
    draw->AddRect(a, b, ui_col(th.border), 6.f, 0, 1.f);
    // The label's width d is the unit for everything drawn on it, so the strips and the window
    // keep their proportions at any art height.
    const float d = 0.52f * w, lh = 1.04f * d;
    const ImVec2 la((a.x + b.x - d) * 0.5f, (a.y + b.y - lh) * 0.5f), lb(la.x + d, la.y + lh);
    draw->AddRectFilled(la, lb, ui_col(th.accent_pressed), 0.1f * d);
    for (float x : {0.20f, 0.44f, 0.68f}) {
      const ImVec2 sa(la.x + x * d, la.y - 0.052f * d);
      draw->AddRectFilled(sa, ImVec2(sa.x + 0.12f * d, sa.y + 0.104f * d), ui_col(th.accent), 0.03f * d);
    }
    draw->AddRectFilled(ImVec2(la.x + 0.16f * d, la.y + 0.312f * d), ImVec2(lb.x - 0.16f * d, lb.y - 0.1664f * d),
                        ui_col(th.panel), 0.04f * d);
    w = width;
  }
  // Draw list calls do not move the layout cursor. This Dummy claims the space, and without it the
  // verdict would be placed on top of the art.
  ImGui::Dummy(ImVec2(w, h));
  spacer(10);
}

// The verdict's height at the panel's width: a line wider than the panel
// wraps after the mark.
float verdict_height(const char* text, float width, float mark) {
  const float total = mark + ImGui::CalcTextSize(text).x;
  if (total <= width) return ImGui::GetTextLineHeight();
  // ImGui takes a wrap width of zero or less as no wrapping, so the width is held at 1 or more
  // even when the mark fills the panel.
  return ImGui::CalcTextSize(text, nullptr, false, std::max(1.f, width - mark)).y;
}

void draw_cartridge_verdict(const LauncherModel* m, const LauncherTheme& th, float width) {
  const CartridgeVerdict v = game_panel_cartridge_verdict(m, &th);
  // The mark's share of the line: one text line height for the mark and the 6 units passed to
  // SameLine below. game_panel_reserved_height uses the same sum and has to change with it.
  const float mark = v.mark >= 0 ? ImGui::GetTextLineHeight() + 6.f : 0.f;
  const float total = mark + ImGui::CalcTextSize(v.text).x;
  const float left = ImGui::GetCursorPosX();
  // Centres mark and text together. A line wider than the panel gives a negative offset, which is
  // raised to 0 so that it starts at the left edge and wraps.
  ImGui::SetCursorPosX(left + std::max(0.f, (width - total) * 0.5f));
  if (v.mark >= 0) {
    state_mark(v.mark == 1, &th);
    ImGui::SameLine(0, 6.f);
  }
  // A reason longer than the panel is wide (a refused file's) wraps.
  ImGui::PushTextWrapPos(left + width);
  ImGui::PushStyleColor(ImGuiCol_Text, ui_vec4(v.colour));
  // The text goes through "%s" because it can hold a loader's message, in which a percent sign
  // must not be read as a format.
  ImGui::TextWrapped("%s", v.text);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

// The browse button's pick; the built-in button's when `builtin`.
void start_browse(LauncherModel* m, bool builtin) {
  const GamePanelPatterns p = game_panel_patterns(m);
  char title[96];
  if (builtin) {
    snprintf(title, sizeof title, "Select %s", noun(m));
    PickRequest r = rom_pick_request(m, title, p.list, p.count, p.description, false);
    // The callback runs after this function has returned and holds the bare model pointer, so the
    // model has to outlive the open picker. A null path leaves the current ROM as it is.
    r.done = [m](const char* path) {
      if (path) launcher_model_set_rom(m, path);
    };
    open_builtin_picker(m, std::move(r));
    return;
  }
  game_panel_browse_title(m, title, sizeof title);
  request_rom_picker(m, title, p.list, p.count, p.description, false);
}

void draw_msu1_offer(LauncherModel* m, const LauncherTheme& th) {
  spacer(10);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ui_vec4(th.panel_raised));
  ImGui::PushStyleColor(ImGuiCol_Border, ui_vec4(th.warn));
  ImGui::BeginChild("msu1_patch_block", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::TextColored(ui_vec4(th.warn), "%s", "MSU-1 patch available");
  const char* note = m->info.desc.msu1_note;
  // The game's own note replaces the standard text, and either one is passed through the
  // translation lookup.
  const char* shown = has_text(note) ? note
                                     : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                       "original is never modified)?";
  wrapped_text(launcher_i18n_text(shown), ImGui::GetContentRegionAvail().x, &th.text_dim);
  spacer(8);
  const float w = ImGui::GetContentRegionAvail().x;
  if (ImGui::Button(launcher_i18n_text("Patch ROM"), ImVec2(w, 32))) launcher_model_apply_msu1_patch(m);
  spacer(th.space_xs);
  if (ImGui::Button(launcher_i18n_text("Skip (Play Unpatched)"), ImVec2(w, 32))) launcher_model_skip_msu1_patch(m);
  ImGui::EndChild();
  // Takes back both colours pushed above; the count has to match the pushes.
  ImGui::PopStyleColor(2);
}

void draw_password_part(LauncherModel* m, const LauncherTheme& th) {
  // The right edge in window coordinates, the same ones SameLine takes, so subtracting the
  // button's width of 84 sets the button flush right.
  const float right = ImGui::GetContentRegionMax().x;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(ui_vec4(th.text_dim), "%s", launcher_i18n_text(game_panel_password_label(m)));
  ImGui::SameLine();
  if (!s_pw_editing) {
    if (m->info.password[0])
      ImGui::TextUnformatted(m->info.password);
    else
      ImGui::TextColored(ui_vec4(th.text_dim), "%s", launcher_i18n_text("(Not set)"));
    ImGui::SameLine(right - 84.f);
    if (ImGui::Button(launcher_i18n_text("Edit"), ImVec2(84, 30))) {
      // Copying the stored password at every start of an edit discards whatever an earlier,
      // cancelled edit left in the buffer.
      snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->info.password);
      s_pw_editing = true;
    }
    // The frame in which Edit is pressed still ends with the read-only row; the input field
    // appears in the next one.
    return;
  }
  // Leaves room for two buttons of 84 and the two gaps before them, but keeps the field at least
  // 80 wide. With 400 units available and a gap of 8 the field gets 400 - 168 - 16 = 216.
  ImGui::SetNextItemWidth(std::max(80.f, ImGui::GetContentRegionAvail().x - 168.f - 2.f * th.space_s));
  ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
  ImGui::SameLine(0, th.space_s);
  if (ImGui::Button(launcher_i18n_text("Save"), ImVec2(84, 30))) {
    launcher_model_password_commit(m, s_pw_buf);
    s_pw_editing = false;
  }
  ImGui::SameLine(0, th.space_s);
  // Cancel merely leaves the edit mode, so the model's password stays untouched.
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
}

void draw_sram_part(LauncherModel* m, const LauncherTheme& th) {
  const float right = ImGui::GetContentRegionMax().x;
  const std::string loaded = launcher_model_sram_loaded_file(m);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(ui_vec4(th.text_dim), "%s", launcher_i18n_text("Save"));
  ImGui::SameLine();
  if (!loaded.empty()) {
    // The room left of the two buttons, counted from where the name starts.
    const float room = ImGui::GetContentRegionAvail().x - (th.space_s + 168.f) - th.space_m;
    char name[256];
    ImGui::TextUnformatted(game_panel_short_name(loaded.c_str(), room, name, sizeof name));
  } else {
    ImGui::TextColored(ui_vec4(th.text_dim), "%s", launcher_i18n_text("no save yet"));
  }
  // Starts the pair of buttons so that it ends at the right edge: two widths of 84 and the gap
  // between them.
  ImGui::SameLine(right - 168.f - th.space_s);
  if (ImGui::Button(launcher_i18n_text("Import"), ImVec2(84, 30))) {
    ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* path) {
      if (path) launcher_model_import_sram(m, path);
    });
  }
  ImGui::SameLine(0, th.space_s);
  // Clear stays visible but cannot be pressed while the model has nothing it can clear.
  // EndDisabled has to follow in every case.
  ImGui::BeginDisabled(!launcher_model_sram_clearable(m));
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
  ImGui::EndDisabled();
  if (m->save_note[0])
    wrapped_text(m->save_note, ImGui::GetContentRegionAvail().x, m->save_note_refused ? &th.warn : &th.text_dim);
}

}  // namespace

// List, count and description are taken together from one source, so a game's list is never paired
// with the profile's description. A list counts only with a non-null pointer and at least one
// entry.
GamePanelPatterns game_panel_patterns(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  if (d.rom_patterns && d.rom_pattern_count >= 1) return {d.rom_patterns, d.rom_pattern_count, d.rom_pattern_label};
  const LauncherSystemProfile* p = m->profile;
  if (p && p->rom_patterns && p->rom_pattern_count >= 1) return {p->rom_patterns, p->rom_pattern_count, p->rom_pattern_label};
  return {nullptr, 0, nullptr};
}

// Starts from a fixed height for the parts that are always there and adds a share for each
// optional one under the condition its drawing code uses. A cartridge game with a one-line verdict
// and a save path needs 198 + 96 = 294. An added or resized part below the art needs its share
// changed here, or the art will take the wrong height.
float game_panel_reserved_height(const LauncherModel* m, float width) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  float r = disc_system(m) ? 318.f : 198.f;
  if (!disc_system(m)) {
    // The room counts the verdict as one line; a reason that wraps (a refused
    // file's) takes its further lines from the art.
    const CartridgeVerdict v = game_panel_cartridge_verdict(m, &g_th);
    const float mark = v.mark >= 0 ? ImGui::GetTextLineHeight() + 6.f : 0.f;
    // One verdict line is already in the base height, so only the lines beyond the first are
    // added.
    r += std::max(0.f, verdict_height(v.text, width, mark) - ImGui::GetTextLineHeight());
  }
  if (launcher_model_disc_count(m) > 1) r += 62.f;
  if (has_text(launcher_model_sram_path(m))) r += 96.f;
  if (has_password(m)) r += 96.f;
  if (has_text(d.bios_name) && launcher_model_bios_missing(m)) r += 110.f;
  if (m->info.msu1_offer) r += 198.f;
  if (game_panel_picker_note(m)) r += 84.f;
  char missing[1200];
  // Measured with the wrap width at which draw_game_panel draws the note, plus the spacing that
  // follows an item.
  if (game_panel_missing_rom_note(m, missing, sizeof missing))
    r += ImGui::CalcTextSize(missing, nullptr, false, width).y + ImGui::GetStyle().ItemSpacing.y;
  return r;
}

// With a margin of 8 and 294 reserved, a visible height of 600 leaves 290 for the art and 720
// reaches the cap of 368. A height of 400 leaves 90, which is under 96, so the art is dropped
// instead of drawn tiny.
float game_panel_art_height(float visible_h, float window_margin_y, float reserved) {
  const float a = std::min(368.f, visible_h - 2.f * window_margin_y - reserved);
  return a < 96.f ? 0.f : a;
}

// The order of the tests is the order of importance: no file, then the loader's problem, then a
// warning on a file that is not verified, and only then the checksum. A verified file therefore
// reads as verified even if it carries a warning. The theme must not be null here; unlike the draw
// functions, this one has no fallback.
CartridgeVerdict game_panel_cartridge_verdict(const LauncherModel* m, const LauncherTheme* theme) {
  const LauncherTheme& th = *theme;
  CartridgeVerdict v{};
  const char* format;
  if (!m->rom.set) {
    format = "No %s loaded";
    v.colour = th.warn;
    v.mark = 0;
  } else if (m->rom.problem[0]) {
    // The loader's reason, so that the user knows what is wrong with the file.
    snprintf(v.text, sizeof v.text, "Not a usable %s: %s", noun(m), m->rom.problem);
    v.colour = th.warn;
    v.mark = 0;
    return v;
  } else if (m->rom.warning[0] && !launcher_model_rom_verified(m)) {
    // It plays, perhaps badly: say what is wrong with it.
    snprintf(v.text, sizeof v.text, "%s loaded, but %s", noun(m), m->rom.warning);
    v.colour = th.warn;
    v.mark = 0;
    return v;
  } else if (!launcher_model_rom_checksum_expected(m)) {
    // Nothing to check the file against: it is loaded, neither right nor wrong.
    format = "%s loaded";
    v.colour = th.text;
    v.mark = -1;
  } else if (launcher_model_rom_verified(m)) {
    format = "%s verified";
    v.colour = th.ok;
    v.mark = 1;
  } else {
    format = "%s not recognized";
    v.colour = th.warn;
    v.mark = 0;
  }
  // Reached only by the branches that set a format with the noun as its single argument. The two
  // that also print a reason have already returned.
  snprintf(v.text, sizeof v.text, format, noun(m));
  return v;
}

void game_panel_browse_label(const LauncherModel* m, char* out, size_t size) {
  // Added to numbered and unnumbered labels alike, while the picker's title carries it only when
  // it shows no disc number.
  const char* sbi = m->info.desc.sbi_resolve ? " / SBI" : "";
  const int number = shown_disc_number(m);
  if (number)
    snprintf(out, size, "%s %s %d%s", launcher_i18n_text("Browse For"), noun(m), number, sbi);
  else
    snprintf(out, size, "%s %s%s", launcher_i18n_text("Browse For"), noun(m), sbi);
}

void game_panel_browse_title(const LauncherModel* m, char* out, size_t size) {
  const int number = shown_disc_number(m);
  if (number)
    snprintf(out, size, "Select %s %d", noun(m), number);
  else
    snprintf(out, size, "Select %s%s", noun(m), m->info.desc.sbi_resolve ? " / SBI" : "");
}

// The description's subtitle is the region of the game's own dump; any other
// file (a homebrew ROM, a text file) says nothing of it.
const char* game_panel_region(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  // Discs show their region in the verdict checklist instead, so the table row is left out for
  // them.
  if (disc_system(m) || !has_text(d.subtitle) || !m->rom.set) return nullptr;
  // One matching digest, SHA-256 or CRC32, is enough to identify the game's own dump.
  return m->rom.sha256_matched || m->rom.crc32_matched ? d.subtitle : "unknown";
}

bool game_panel_missing_rom_note(const LauncherModel* m, char* out, size_t size) {
  // Cleared before the first return, so the caller gets an empty string with a false result; a
  // size of 0 is not written to.
  if (size) out[0] = 0;
  if (!m->rom.missing[0] || !m->rom.set) return false;
  const char* path = m->rom.missing;
  const char* slash = strrchr(path, '/');
  // "/roms/a.z64" gives "/roms". For "/a.z64" the slash is the first character, and keeping one
  // character gives "/" instead of an empty name. A path without a slash gives ".".
  const std::string folder = slash ? std::string(path, slash == path ? 1 : (size_t)(slash - path)) : ".";
  snprintf(out, size, "The %s chosen before, %s, is missing from %s (moved or deleted). Shown instead: %s.", noun(m),
           slash ? slash + 1 : path, folder.c_str(), m->rom.display_name);
  return true;
}

const char* game_panel_picker_note(const LauncherModel*) {
  // Asked first, so a picker that is installed but failed is reported as failed and not as
  // missing.
  if (g_native_picker_failed) return "The desktop file picker could not run.";
  if (!launcher_native_file_picker_available()) return "No desktop file picker (zenity/kdialog) found.";
  return nullptr;
}

VerdictHeadline game_panel_verdict_headline(const LauncherModel* m, const LauncherTheme* theme) {
  const LauncherTheme& th = theme ? *theme : g_th;
  if (!m->rom.set) return {"No disc selected", th.text_dim, &g_verdict_none};
  // Verdicts 1 to 3 have headlines of their own; every other value reads as not recognized. The
  // icon pointer always names one of the global textures, though that texture's id may be 0, which
  // draw_verdict_block handles.
  switch (m->disc.info.verdict) {
    case 1: return {"Disc verified", th.ok, &g_verdict_ok};
    case 2: return {"Disc verified (warnings)", th.warn, &g_verdict_warn};
    case 3: return {"Disc verification failed", kFailedRed, &g_verdict_bad};
    default: return {"Disc not recognized", th.warn, &g_verdict_none};
  }
}

// Writes four fixed rows and at times a fifth, so the array needs room for five; the return value
// says how many are filled.
int game_panel_verdict_rows(const LauncherModel* m, VerdictRow rows[5]) {
  const LauncherDiscInfo& info = m->disc.info;
  const bool loaded = m->rom.set;
  int n = 0;
  auto row = [&](const char* key, const char* value, bool mark, bool ok) {
    VerdictRow& r = rows[n++];
    r.key = key;
    // The value is copied, cut to 39 bytes, so a row may be built from a short-lived buffer such
    // as the track count below.
    snprintf(r.value, sizeof r.value, "%s", value);
    r.mark = mark;
    r.ok = ok;
  };
  const char* dash = "\u2014";
  // Without a disc each fixed row shows a dash and no mark. With a disc whose serial is empty the
  // dash stays, but the row is marked as not ok.
  row("Serial", loaded && info.serial[0] ? info.serial : dash, loaded, info.serial[0] != 0);
  row("Region", loaded && info.region[0] ? info.region : dash, loaded, info.region[0] != 0);
  row("ISO header", loaded ? (info.iso_header ? "OK" : "Mismatch") : dash, loaded, info.iso_header != 0);
  // State 2 reads "OK", 1 "Missing" and anything else "N/A". State 0 also goes without a mark, so
  // a disc is not faulted for it.
  const char* sbi = !loaded ? dash : info.sbi_state == 2 ? "OK" : info.sbi_state == 1 ? "Missing" : "N/A";
  row("SBI File", sbi, loaded && info.sbi_state != 0, info.sbi_state == 2);
  // Track data appears only with netplay on and something to tell. A detail text without any
  // tracks still makes the row, with a dash for the count.
  if (loaded && m->info.netplay_on && (info.track_count > 0 || info.detail[0])) {
    char count[16];
    snprintf(count, sizeof count, "%d", info.track_count);
    row("Tracks", info.track_count > 0 ? count : dash, true, info.tracks_ok != 0);
  }
  return n;
}

const char* game_panel_password_label(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  // The second auxiliary text wins over the first when both are set.
  if (has_text(d.password_aux_b)) return d.password_aux_b;
  if (has_text(d.password_aux_a)) return d.password_aux_a;
  return "Password";
}

bool game_panel_sram_exists(const LauncherModel* m) { return !launcher_model_sram_loaded_file(m).empty(); }

// Cuts the folder off at the last slash of either kind and shortens only a name that is too wide.
// The result always lies in the caller's buffer, and a null path counts as an empty name.
const char* game_panel_short_name(const char* path, float width, char* out, size_t size) {
  const char* name = path ? path : "";
  for (const char* p = name; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  if (ImGui::CalcTextSize(name).x <= width) {
    snprintf(out, size, "%s", name);
    return out;
  }
  // The longest prefix (whole UTF-8 sequences) that fits with the ellipsis.
  int best = -1;
  for (int n = 0; name[n];) {
    // Steps over one whole character: for a two-byte letter n goes up by 1 and then by 1 more,
    // since the second byte has the form 10xxxxxx. The terminating zero does not have that form,
    // so the inner loop stops there.
    n++;
    while ((name[n] & 0xC0) == 0x80) n++;
    char trial[512];
    snprintf(trial, sizeof trial, "%.*s\u2026", n, name);
    // Each trial already includes the ellipsis, so the last prefix that passed fits as it will be
    // shown.
    if (ImGui::CalcTextSize(trial).x > width) break;
    best = n;
  }
  // Not even one character fits beside the ellipsis, so the ellipsis stands alone.
  if (best < 0)
    snprintf(out, size, "\u2026");
  else
    snprintf(out, size, "%.*s\u2026", best, name);
  return out;
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* theme) { draw_game_panel(m, theme); }

void draw_game_panel(LauncherModel* m, const LauncherTheme* theme) {
  const LauncherTheme& th = theme ? *theme : g_th;
  const RecompLauncherCGameDesc& d = m->info.desc;
  // A size of 0 takes all the remaining height. Without the fill flag the child shrinks to its
  // contents instead.
  ImGui::BeginChild("game", ImVec2(0, 0), ImGuiChildFlags_Borders | (g_game_fill_h ? 0 : ImGuiChildFlags_AutoResizeY));
  const float width = ImGui::GetContentRegionAvail().x;
  const ImGuiStyle& style = ImGui::GetStyle();

  const std::string status = status_lines(m);
  float reserved = game_panel_reserved_height(m, width);
  // The status and the save note are measured here because game_panel_reserved_height leaves them
  // out.
  if (!status.empty()) reserved += ImGui::CalcTextSize(status.c_str(), nullptr, false, width).y + style.ItemSpacing.y;
  // The save path is part of the test because only the SRAM part draws this note.
  if (m->save_note[0] && has_text(launcher_model_sram_path(m)))
    reserved += ImGui::CalcTextSize(m->save_note, nullptr, false, width).y + style.ItemSpacing.y;
  // The dashboard stores g_game_visible_h before it draws this panel. The height cannot be
  // measured here, since an auto-sized child depends on its own contents.
  const float art = game_panel_art_height(g_game_visible_h, style.WindowPadding.y, reserved);
  if (art > 0) draw_box_art(art, width, th);

  if (disc_system(m))
    draw_verdict_block(m, &th, width);
  else
    draw_cartridge_verdict(m, th, width);
  char missing[1200];
  if (game_panel_missing_rom_note(m, missing, sizeof missing)) wrapped_text(missing, width, &th.warn);

  spacer(10);
  // EndTable may be called only when BeginTable returned true, so it stays inside the block.
  if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.f);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    if (const char* region = game_panel_region(m)) kv_row("Region", region, &th, false, false);
    kv_row("File", m->rom.display_name, &th, false, false);
    ImGui::EndTable();
  }

  spacer(12);
  char label[48];
  game_panel_browse_label(m, label, sizeof label);
  if (ImGui::Button(label, ImVec2(width, 34))) start_browse(m, false);
  // A note means the desktop picker is missing or has failed. The first button stays, and a second
  // one opens the built-in browser.
  if (const char* note = game_panel_picker_note(m)) {
    ImGui::TextColored(ui_vec4(th.text_dim), "%s", launcher_i18n_text(note));
    char builtin[64];
    snprintf(builtin, sizeof builtin, "%s %s (built-in)", launcher_i18n_text("Browse For"), noun(m));
    if (ImGui::Button(builtin, ImVec2(width, 28))) start_browse(m, true);
  }

  if (has_text(d.bios_name) && launcher_model_bios_missing(m)) {
    spacer(10);
    char required[192];
    snprintf(required, sizeof required, "%s %s", d.bios_name, launcher_i18n_text("required"));
    wrapped_text(required, width, &th.warn);
    if (m->bios.message[0]) wrapped_text(m->bios.message, width, &th.text_dim);
    wrapped_text(launcher_i18n_text("Select it in Settings > System."), width, &th.text_dim);
  }
  if (!status.empty()) wrapped_text(status.c_str(), width, &th.warn);
  if (m->info.msu1_offer) draw_msu1_offer(m, th);
  if (has_text(launcher_model_sram_path(m)) || has_password(m)) {
    spacer(8);
    ImGui::PushStyleColor(ImGuiCol_Separator, ui_vec4(th.border));
    ImGui::Separator();
    ImGui::PopStyleColor();
    spacer(6);
    draw_save_row(m, &th);
  }
  // Called whatever BeginChild returned, as ImGui requires for child windows.
  ImGui::EndChild();
}

void draw_save_row(LauncherModel* m, const LauncherTheme* theme) {
  const LauncherTheme& th = theme ? *theme : g_th;
  if (has_password(m)) {
    draw_password_part(m, th);
    // Returns before the spacer, so a game with only a password gets no empty strip beneath it.
    if (!has_text(launcher_model_sram_path(m))) return;
    spacer(4);
  }
  if (has_text(launcher_model_sram_path(m))) draw_sram_part(m, th);
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme* theme, float width) {
  const LauncherTheme& th = theme ? *theme : g_th;
  const VerdictHeadline head = game_panel_verdict_headline(m, &th);
  const char* text = launcher_i18n_text(head.text);
  const float line = ImGui::GetTextLineHeight();
  const float icon_h = 1.35f * line;
  const LauncherTexture& icon = *head.icon;
  // Keeps the texture's proportions: with a line height of 20 the icon is 27 high, and a 64 by 32
  // texture becomes 54 wide. Without a usable texture a square is assumed.
  const float icon_w = icon.id && icon.height > 0 ? icon_h * (float)icon.width / (float)icon.height : icon_h;
  const float total = icon_w + 6.f + ImGui::CalcTextSize(text).x;
  const float left = ImGui::GetCursorPosX() + std::max(0.f, (width - total) * 0.5f);
  ImGui::SetCursorPosX(left);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (icon.id) {
    ImGui::GetWindowDrawList()->AddImage((ImTextureID)(uintptr_t)icon.id, at, ImVec2(at.x + icon_w, at.y + icon_h));
    ImGui::Dummy(ImVec2(icon_w, icon_h));
  } else if (m->rom.set) {
    // With a disc but no icon texture a plain mark stands in. Only verdict 1 counts as good here,
    // so a disc verified with warnings does not.
    state_mark(m->disc.info.verdict == 1, &th);
  } else {
    ImGui::Dummy(ImVec2(icon_w, icon_h));
  }
  ImGui::SameLine(0, 6.f);
  // Lowers the text by half the difference in height, 3.5 for an icon of 27 and a line of 20, to
  // centre it on the icon.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.f, (icon_h - line) * 0.5f));
  ImGui::TextColored(ui_vec4(head.colour), "%s", text);

  spacer(8);
  const int discs = launcher_model_disc_count(m);
  if (discs >= 2) {
    ImGui::TextColored(ui_vec4(th.text_dim), "%s", launcher_i18n_text("Disc Selection"));
    spacer(4);
    const int selected = launcher_model_disc_selected(m);
    ImGui::SetNextItemWidth(width);
    // A negative index means no disc is selected, and the closed box then shows an empty text.
    const char* preview = selected >= 0 ? launcher_model_disc_label(m, selected) : "";
    if (ImGui::BeginCombo("##disc_selection", preview)) {
      for (int i = 0; i < discs; i++) {
        // ImGui derives an item's identity from its label, so the index keeps two discs with the
        // same label apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(launcher_model_disc_label(m, i), i == selected)) launcher_model_select_disc(m, i);
        if (i == selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    spacer(10);
  }

  VerdictRow rows[5];
  const int n = game_panel_verdict_rows(m, rows);
  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(width, 0))) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                            std::max(96.f, ImGui::CalcTextSize("ISO header").x + 18.f));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.f);
    for (int i = 0; i < n; i++) kv_row(rows[i].key, rows[i].value, &th, rows[i].mark, rows[i].ok);
    ImGui::EndTable();
  }
  const LauncherDiscInfo& info = m->disc.info;
  // The wrapped detail explains a failed track check, so it is left out once the tracks are ok.
  if (m->rom.set && m->info.netplay_on && info.detail[0] && !info.tracks_ok) {
    spacer(4);
    wrapped_text(info.detail, width, &th.warn);
  }
}
