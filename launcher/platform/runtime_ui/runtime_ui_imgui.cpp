/*
 * Draws one frame of the menu in immediate mode: the theme and display size give a layout, the
 * menu window is drawn when open, and the toast comes last. The menu's record carries the state
 * between frames, and widgets change it while they are being drawn, so a click can alter what
 * later code in the same frame sees. Lists write the current section and entry directly, while
 * value changes, folders and closing go through the shared model functions. Rows select their
 * entry before they ask the model to adjust, because that call takes no entry.
 */
#include "launcher/platform/runtime_ui/runtime_ui_imgui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/platform/window/launcher_theme.h"
#include "launcher/platform/runtime_ui/runtime_ui_internal.h"

namespace {

// Goes on the outer window as well as on the panes, and is left out while a text item is being
// edited.
constexpr ImGuiWindowFlags kChildNoNav = ImGuiWindowFlags_NoNav;

// The scale multiplies the colour's own alpha, so a colour that is already half transparent drawn
// at 0.5 ends at 0.25.
ImVec4 vec(const LauncherColor& c, float alpha_scale = 1.f) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }

// The frame's layout: the theme (with sizes scaled up for fingers in the
// touch layout) and the window limits.
struct Layout {
  // A copy, so scaling its sizes for touch leaves the launcher's theme as it was.
  LauncherTheme theme;
  bool touch;
  // Pixels kept free on each side between the menu window and the display's edge.
  float margin;
  ImVec2 largest;
  // Compared with the width of the menu window, not of the display.
  float two_pane_from;
};

Layout layout_for(const RecompRuntimeUi* ui, ImVec2 display) {
  Layout l{};
  l.theme = launcher_theme_by_name(ui->desc.theme_id);
  l.touch = (ui->desc.flags & kRuntimeUiTouchLayout) != 0;
  if (!l.touch) {
    l.margin = 24.f;
    l.largest = ImVec2(780.f, 680.f);
    l.two_pane_from = 640.f;
    return l;
  }
  // The shorter side, so turning the device does not change the sizes.
  const float m = std::min(display.x, display.y);
  LauncherTheme& t = l.theme;
  // Rows aim at 8.5% of the shorter side, held between 92 and 124 pixels, and k carries the same
  // ratio to the other sizes. A shorter side of 1200 gives 102, so a theme row height of 34 makes
  // k = 3.
  const float k = std::clamp(0.085f * m, 92.f, 124.f) / t.row_height;
  // k is worked out before the loop because the row height is itself one of the sizes scaled here.
  for (float* size : {&t.space_s, &t.space_m, &t.space_l, &t.radius_s, &t.radius_l, &t.row_height}) *size *= k;
  l.margin = std::max(0.025f * m, 20.f);
  // Leaves the margin as the one limit on the window's size.
  l.largest = display;
  l.two_pane_from = 900.f;
  return l;
}

// Pointer hover only moves the selection when the pointer moved, so that pad
// and keyboard navigation are not overridden by a resting mouse.
bool pointer_moved() {
  const ImVec2 d = ImGui::GetIO().MouseDelta;
  return d.x != 0.f || d.y != 0.f;
}

// Throws the pending text away without storing it, so a commit has to come before this call.
void end_text_edit(RecompRuntimeUi* ui) {
  ui->text_editing = 0;
  ui->text_buffer[0] = 0;
}

// Makes a section current from the section list. A section page that has the
// focus keeps its selection index; the section list selects the row.
void make_section_current(RecompRuntimeUi* ui, int section) {
  // Choosing the section that is already current must not throw the user out of an open folder.
  if (section == ui->section) return;
  end_text_edit(ui);
  ui->section = section;
  // The folder path is relative to the section, so it means nothing in another one.
  ui->folder_path[0] = 0;
  ui->folder_depth = 0;
  if (!ui->in_section) ui->entry = section;
}

// The entry counts as a page index only while in_section is set, otherwise it is a row of the
// section list; the two are therefore set together.
void select_page_entry(RecompRuntimeUi* ui, int entry) {
  ui->in_section = 1;
  ui->entry = entry;
}

// Section and folder rows are taller than their text; it sits in the middle.
void push_row_text_align() { ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.f, 0.5f)); }

// With one pane a click enters the section and replaces the list by its page. With two panes a
// click, or a moving pointer, only switches the page shown beside the list.
void draw_sections(RecompRuntimeUi* ui, const LauncherTheme& theme, bool single_pane) {
  push_row_text_align();
  for (int i = 0; i < ui->section_count; i++) {
    ImGui::PushID(i);
    const bool clicked =
        ImGui::Selectable(ui->section_names[i], i == ui->section, 0, ImVec2(0.f, theme.row_height));
    if (clicked && single_pane) {
      recomp_runtime_ui_enter_section(ui, i);
    } else if (clicked || (ImGui::IsItemHovered() && pointer_moved() && !ui->text_editing)) {
      // Hover is ignored while a text is being edited because a change of section discards the
      // edit; a click still goes through.
      make_section_current(ui, i);
    }
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

// The value column of an item row.
const char* item_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* buffer, size_t size) {
  if (item->kind == kRuntimeUiText) {
    recomp_runtime_ui_current_text(ui, item, buffer, size);
    return buffer[0] ? buffer : "(not set)";
  }
  if (item->kind == kRuntimeUiAction) return "OPEN";
  int32_t value = 0;
  if (!recomp_runtime_ui_current_value(ui, item, &value)) return "Unavailable";
  // This range counts in hundredths, so 150 is shown as "1.50x". Text and action items have
  // already returned, which leaves ranges once toggles and choices are ruled out.
  if (item->id && strcmp(item->id, "input.gyro_sensitivity") == 0 && item->kind != kRuntimeUiToggle &&
      item->kind != kRuntimeUiChoice) {
    snprintf(buffer, size, "%.2fx", value / 100.0);
    return buffer;
  }
  const char* text = runtime_ui_value_text(item, value, buffer, size);
  return text ? text : "Unavailable";
}

// The inline editor of a text row; ends editing on Enter (storing the
// text), Escape or another widget becoming active (not storing).
void draw_text_editor(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const Layout& l, ImVec2 top,
                      float row_w, float row_h) {
  const float frame_h = ImGui::GetFrameHeight();
  // On touch the field takes 42% of the row within 240 to 520 pixels: a row of 1000 gives 420.
  const float w = l.touch ? std::clamp(0.42f * row_w, 240.f, 520.f) : 200.f;
  const float h = l.touch ? std::max(0.72f * row_h, frame_h) : frame_h;
  ImGui::SetCursorScreenPos(ImVec2(top.x + row_w - l.theme.space_m - w, top.y + (row_h - h) * 0.5f));
  ImGui::SetNextItemWidth(w);
  // An input field is as tall as its font plus twice the vertical padding. Half the difference
  // therefore makes it h tall: font 40 and h 72 give a padding of 16.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.f, (h - ImGui::GetFontSize()) * 0.5f)));
  // Gives the field the keyboard without a click when editing starts. Doing so while another item
  // is active would take the press away from that item.
  if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  const bool entered = ImGui::InputText("##edit", ui->text_buffer, sizeof ui->text_buffer,
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
  ImGui::PopStyleVar();
  // The text is stored first because ending the edit empties the buffer.
  if (entered) {
    recomp_runtime_ui_commit_text(ui, item, ui->text_buffer);
    end_text_edit(ui);
  } else if (ImGui::IsItemDeactivated() || (!ImGui::IsItemActive() && ImGui::IsAnyItemActive())) {
    // Deactivation covers Escape and a click elsewhere; the second test covers another item being
    // active when this field is not.
    end_text_edit(ui);
  }
}

// Returns the width the buttons take at the row's right.
float draw_range_buttons(RecompRuntimeUi* ui, int entry, const Layout& l, ImVec2 top, float row_w, float row_h) {
  const float bw = l.touch ? std::max(0.9f * row_h, 76.f) : 38.f;
  const float gap = l.touch ? 12.f : 6.f;
  const float bh = l.touch ? std::max(0.72f * row_h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
  // Left edge of the "-" button. Without touch the pair takes 2 * 38 + 6 = 82 pixels and ends
  // space_m short of the row's right edge.
  const float x = top.x + row_w - l.theme.space_m - (2.f * bw + gap);
  const float y = top.y + (row_h - bh) * 0.5f;
  for (int dir : {-1, +1}) {
    ImGui::SetCursorScreenPos(ImVec2(dir < 0 ? x : x + bw + gap, y));
    // The labels repeat on every range row; the ID pushed by the caller keeps the buttons of
    // different rows apart.
    if (ImGui::Button(dir < 0 ? "-" : "+", ImVec2(bw, bh))) {
      // The adjust call works on the current entry, so this row has to become current first.
      select_page_entry(ui, entry);
      recomp_runtime_ui_adjust_current(ui, dir, 1, 0);
    }
  }
  // Includes a small gap so that the value text does not touch the buttons.
  return 2.f * bw + gap + l.theme.space_s;
}

// An unlabelled selectable spans the row and takes the clicks; label, help and value are painted
// over it, and the range buttons or the text editor are placed on top by cursor position.
void draw_item_row(RecompRuntimeUi* ui, int entry, const RecompRuntimeUiItem* item, const Layout& l) {
  const LauncherTheme& t = l.theme;
  const bool enabled = recomp_runtime_ui_item_enabled(ui, item) != 0;
  const bool selected = ui->in_section && ui->entry == entry;
  const bool has_help = item->help && item->help[0];
  // A range is whatever is none of the four other kinds, so a new kind would get "-" and "+"
  // buttons unless it is added here.
  const bool range = item->kind != kRuntimeUiToggle && item->kind != kRuntimeUiChoice &&
                     item->kind != kRuntimeUiAction && item->kind != kRuntimeUiText;
  const float row_h = t.row_height + (has_help ? t.space_s : 0.f);
  // Has to live as long as the value text, which may point into it. The text is fetched before
  // clicks are handled, so a changed value shows in the next frame.
  char value_buf[kRuntimeUiTextSize];
  const char* value = item_value(ui, item, value_buf, sizeof value_buf);

  if (!enabled) ImGui::BeginDisabled();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float row_w = ImGui::GetContentRegionAvail().x;
  // Without the overlap flag the selectable would keep the mouse from the buttons or editor drawn
  // over it later.
  const bool overlapped = range || item->kind == kRuntimeUiText;
  const bool clicked = ImGui::Selectable("##setting", selected, overlapped ? ImGuiSelectableFlags_AllowOverlap : 0,
                                         ImVec2(0.f, row_h));
  const bool hovered = ImGui::IsItemHovered();
  // Saved before the buttons and the editor move the cursor, and restored at the end so the next
  // row starts in the right place.
  const ImVec2 next_row = ImGui::GetCursorScreenPos();
  if (clicked) {
    select_page_entry(ui, entry);
    // A click on a range only selects it, since its value changes through the buttons; a click on
    // another kind goes to the model at once.
    if (!range) recomp_runtime_ui_adjust_current(ui, +1, 1, 0);
  } else if (hovered && ui->in_section && pointer_moved() && !ui->text_editing) {
    // Outside a page the entry indexes the section list, so hover must not write it. During an
    // edit the row must stay selected, because the editor is drawn only on the selected row.
    ui->entry = entry;
  }
  // Worked out again because the click or hover above may have moved the selection.
  const bool now_selected = ui->in_section && ui->entry == entry;

  float value_right = top.x + row_w - t.space_m;
  // Moves the value left of the buttons; a disabled range has none and keeps its value at the
  // right margin.
  if (range && enabled) value_right -= draw_range_buttons(ui, entry, l, top, row_w, row_h);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec4 label_colour = vec(t.text);
  // Comes on top of the disabled alpha that GetColorU32 already applies from the style.
  if (!enabled) label_colour.w *= 0.65f;
  const ImVec2 label_pos(top.x + t.space_m, top.y + t.space_s);
  draw->AddText(label_pos, ImGui::GetColorU32(label_colour), item->label ? item->label : "");
  if (has_help)
    draw->AddText(ImVec2(label_pos.x, label_pos.y + ImGui::GetTextLineHeight()), ImGui::GetColorU32(vec(t.text_dim)),
                  item->help);
  if (item->kind == kRuntimeUiText && now_selected && ui->text_editing) {
    draw_text_editor(ui, item, l, top, row_w, row_h);
  } else {
    const ImVec4 colour = vec(now_selected && enabled ? t.link : t.text_dim);
    const float w = ImGui::CalcTextSize(value).x;
    draw->AddText(ImVec2(value_right - w, label_pos.y), ImGui::GetColorU32(colour), value);
  }
  ImGui::SetCursorScreenPos(next_row);
  if (!enabled) ImGui::EndDisabled();
}

// An entry is either an item or, when the model returns no item, a folder whose name it wrote to
// the buffer. The loop index is the entry number, so skipped entries still count.
void draw_items(RecompRuntimeUi* ui, const Layout& l) {
  const int count = recomp_runtime_ui_page_entry_count(ui);
  for (int i = 0; i < count; i++) {
    char name[112];  // folder names show at most 111 characters
    const RecompRuntimeUiItem* item = recomp_runtime_ui_page_entry(ui, i, name, sizeof name);
    if (!item && !name[0]) continue;
    ImGui::PushID(i);
    if (item) {
      draw_item_row(ui, i, item, l);
      ImGui::PopID();
      continue;
    }
    char label[128];
    // Fits without cutting: at most 111 characters of name, three for the arrow and the terminator
    // make 115 bytes.
    snprintf(label, sizeof label, "%s  >", name);
    const bool selected = ui->in_section && ui->entry == i;
    push_row_text_align();
    const bool clicked = ImGui::Selectable(label, selected, 0, ImVec2(0.f, l.theme.row_height));
    ImGui::PopStyleVar();
    if (clicked) {
      select_page_entry(ui, i);
      if (recomp_runtime_ui_enter_folder(ui, i)) {
        ImGui::PopID();
        break;  // the page changed; the next frame draws the folder
      }
    } else if (ImGui::IsItemHovered() && ui->in_section && pointer_moved() && !ui->text_editing) {
      ui->entry = i;
    }
    ImGui::PopID();
  }
  // Rows place their value widgets by cursor; this item closes the layout.
  ImGui::Dummy(ImVec2(0.f, 0.f));
}

void draw_page_header(RecompRuntimeUi* ui, const LauncherColor& title_colour, bool back_leaves_section,
                      bool small_back) {
  const bool in_folder = ui->folder_path[0] != 0;
  if (in_folder || back_leaves_section) {
    const bool back = small_back ? ImGui::SmallButton("< Back") : ImGui::Button("< Back");
    // Back goes up one level at a time: the section is left only when there was no folder to
    // leave.
    if (back && !recomp_runtime_ui_leave_folder(ui)) recomp_runtime_ui_leave_section(ui);
  }
  char title[512];
  // Fetched after the button, so the title already names the page that Back led to.
  recomp_runtime_ui_page_title(ui, title, sizeof title);
  ImGui::TextColored(vec(title_colour), "%s", title);
  ImGui::Separator();
}

void draw_toast(RecompRuntimeUi* ui, const LauncherTheme& t) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The pivot (0.5, 0) centres the toast across the display and hangs it space_l below the top
  // edge, whatever its size.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, t.space_l), ImGuiCond_Always, ImVec2(0.5f, 0.f));
  // Fades the background alone; at a menu opacity of 0.5 it is 0.46 solid, while text and border
  // keep their own alpha.
  ImGui::SetNextWindowBgAlpha(0.92f * ui->menu_opacity);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.radius_l);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.space_l, t.space_m));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, vec(t.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, vec(t.link, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_Text, vec(t.text));
  // NoInputs lets clicks pass through to the menu below the toast.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("##recomp-runtime-ui-toast", nullptr, flags)) {
    // Done each frame, since a click on the menu would otherwise raise it above the toast.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (ui->toast_title[0]) ImGui::TextColored(vec(t.link), "%s", ui->toast_title);
    if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
    if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
  }
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
}

void draw_footer(RecompRuntimeUi* ui, const Layout& l, float touch_button_h) {
  const LauncherTheme& t = l.theme;
  ImGui::Separator();
  if (l.touch) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("Tap a section or setting");
  } else {
    ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                        ui->desc.accept_label ? ui->desc.accept_label : "Select",
                        ui->desc.back_label ? ui->desc.back_label : "Back");
  }
  if (ui->status_frames > 0) {
    ImGui::SameLine();
    ImGui::TextColored(vec(t.link), "%s", ui->status_text);
    // Counted in drawn frames of the open menu, so 180 lasts three seconds at 60 frames per
    // second.
    ui->status_frames--;
  }
  float w = 2.f * t.space_l + ImGui::CalcTextSize("Resume").x;
  if (l.touch) w = std::max(w, 320.f);
  ImGui::SameLine();
  const float avail = ImGui::GetContentRegionAvail().x;
  // Pushes the button to the right edge: with 500 pixels left and a width of 120 it moves by 380.
  // With too little room it stays next to the text.
  if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - w);
  if (ImGui::Button("Resume", ImVec2(w, l.touch ? touch_button_h : 0.f))) recomp_runtime_ui_close(ui);
}

void draw_menu(RecompRuntimeUi* ui, const Layout& l, ImVec2 display) {
  const LauncherTheme& t = l.theme;
  const float m = std::min(display.x, display.y);
  // The background list lies behind ImGui's windows, so this darkens the game but not the menu. A
  // dim of 0.5 gives an alpha of 128.
  ImGui::GetBackgroundDrawList()->AddRectFilled(
      ImVec2(0.f, 0.f), display, IM_COL32(0, 0, 0, int(std::lround(ui->backdrop_dim * 255.f))));

  // Without touch a 1280x720 display gives 780x672: the width meets the limit, the height meets
  // the margins.
  const ImVec2 size(std::min(display.x - 2.f * l.margin, l.largest.x),
                    std::min(display.y - 2.f * l.margin, l.largest.y));
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);

  // These must match the number of pushes below, as both are popped by count at the end; touch
  // adds two more style variables.
  int vars = 5, colours = 11;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.radius_l);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, t.radius_s);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, t.radius_s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.space_l, t.space_l));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(t.space_s, t.space_s));
  if (l.touch) {
    const float bar = std::max(1.5f * t.space_l, 30.f);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, bar);
    vars += 2;
  }
  // The opacity setting acts on the window and pane backgrounds only, so the text stays readable.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, vec(t.bg, 0.98f * ui->menu_opacity));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, vec(t.panel, 0.96f * ui->menu_opacity));
  ImGui::PushStyleColor(ImGuiCol_Border, vec(t.border));
  ImGui::PushStyleColor(ImGuiCol_Text, vec(t.text));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, vec(t.text_dim));
  ImGui::PushStyleColor(ImGuiCol_Header, vec(t.control_hover));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, vec(t.panel_raised));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, vec(t.accent_pressed));
  ImGui::PushStyleColor(ImGuiCol_Button, vec(t.control));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, vec(t.control_hover));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, vec(t.accent_pressed));

  // ImGui's own navigation would fight the menu's actions; the text editor
  // needs it for its keys.
  const ImGuiWindowFlags nav = ui->text_editing ? 0 : kChildNoNav;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings | nav;
  if (ImGui::Begin("##recomp-runtime-ui", nullptr, flags)) {
    bool font_pushed = false;
    if (l.touch) {
      // Text aims at 3.6% of the shorter side within 34 to 48 pixels and is never made smaller
      // than the host's font. A side of 1200 gives 43.2, which is a scale of 2.4 for an 18 pixel
      // font.
      const float target = std::clamp(0.036f * m, 34.f, 48.f);
      const float scale = std::clamp(target / ImGui::GetFontSize(), 1.f, 4.f);
      // A null font keeps the current one and changes just its size.
      ImGui::PushFont(nullptr, ImGui::GetStyle().FontSizeBase * scale);
      font_pushed = true;
    }
    ImGui::TextColored(vec(t.link), "%s", ui->desc.title ? ui->desc.title : "Settings");
    if (ui->desc.subtitle && ui->desc.subtitle[0]) {
      ImGui::SameLine();
      const float avail = ImGui::GetContentRegionAvail().x, w = ImGui::CalcTextSize(ui->desc.subtitle).x;
      if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - w);
      ImGui::TextDisabled("%s", ui->desc.subtitle);
    }
    ImGui::Separator();

    // Measured after the font is pushed, because the frame height follows the font size.
    const float touch_button_h = std::max(0.82f * t.row_height, ImGui::GetFrameHeight());
    const float footer_h = l.touch ? touch_button_h + 2.f * t.space_s
                                   : ImGui::GetTextLineHeightWithSpacing() + t.space_l + 2.f;
    // At least 1, because BeginChild reads a height of zero or less as "use the remaining space".
    const float content_h = std::max(1.f, ImGui::GetContentRegionAvail().y - footer_h);
    const float window_w = ImGui::GetWindowWidth();
    if (window_w >= l.two_pane_from) {
      const float sections_w = l.touch ? std::clamp(0.2f * window_w, 280.f, 520.f) : 190.f;
      if (ImGui::BeginChild("##sections", ImVec2(sections_w, content_h), ImGuiChildFlags_Borders, nav))
        draw_sections(ui, t, false);
      ImGui::EndChild();
      ImGui::SameLine();
      if (ImGui::BeginChild("##items", ImVec2(0.f, content_h), ImGuiChildFlags_Borders, nav)) {
        // Here "< Back" appears only inside a folder, since the section list stays in view.
        draw_page_header(ui, t.link, false, true);
        draw_items(ui, l);
      }
      ImGui::EndChild();
    } else {
      if (ImGui::BeginChild("##content", ImVec2(0.f, content_h), ImGuiChildFlags_Borders, nav)) {
        if (ui->in_section) {
          draw_page_header(ui, t.text, true, false);
          // Asked again because "< Back" in the header may just have left the section, which makes
          // the entry a row of the section list.
          if (ui->in_section) draw_items(ui, l);
        } else {
          draw_sections(ui, t, true);
        }
      }
      ImGui::EndChild();
    }
    draw_footer(ui, l, touch_button_h);
    // Popped before End, because the font was pushed inside this window.
    if (font_pushed) ImGui::PopFont();
  }
  // ImGui wants End after every Begin, even one that returned false.
  ImGui::End();
  ImGui::PopStyleColor(colours);
  ImGui::PopStyleVar(vars);
}

}  // namespace

void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui) {
  if (!ui || !ImGui::GetCurrentContext()) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // There is no room to lay anything out, as can happen while the host's window is minimised.
  if (display.x <= 0.f || display.y <= 0.f) return;
  const Layout l = layout_for(ui, display);
  if (ui->open) draw_menu(ui, l, display);
  // Asked after the menu is drawn, so a toast raised by a click in this frame shows at once.
  if (recomp_runtime_ui_toast_visible(ui)) draw_toast(ui, l.theme);
}
