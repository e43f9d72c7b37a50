/*
 * Runs a file and folder browser whose state lives in g_picker. Opening resets that state, takes
 * over the request's filters and callback and settles on a starting folder; outside the setup
 * wizard a modal then draws the body each frame. The body reads the folder from disk again every
 * time, and clicks and buttons only edit the state the next listing is made from. Confirming
 * yields a path or leaves a status, and finishing clears the state before the callback runs.
 */
#include "launcher/ui/shell/file_browser.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "base/env_switch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/panel_drawing.h"

namespace fs = std::filesystem;

BuiltinPickerState g_picker;

namespace {

// Text longer than the field is cut at size - 1 bytes and still terminated; the "%s" keeps a
// percent sign in a file name from being read as a format.
void put(char* out, size_t size, const std::string& text) { snprintf(out, size, "%s", text.c_str()); }

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

bool is_file(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::string working_folder() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// Where the browser opens: the request's start, the current ROM, beside the
// packaged application image, HOME, the working folder.
std::string start_candidate(const LauncherModel* m, const PickRequest& r) {
  // The result may be a file, which the caller splits into a folder and a preselected path. It may
  // also be no folder at all, since HOME is not checked; the caller then takes the working folder.
  if (is_file(r.start_path) || is_folder(r.start_path)) return r.start_path;
  const char* rom = m ? launcher_model_rom_path(m) : "";
  if (is_file(rom)) return rom;
  const char* image = env_switch_value("RECOMP_APPIMAGE_PATH");
  if (image) {
    const std::string beside = fs::path(image).parent_path().string();
    if (is_folder(beside)) return beside;
  }
  if (const char* home = env_switch_value("HOME")) return home;
  return working_folder();
}

void clear_choice() {
  g_picker.selected[0] = 0;
  g_picker.status[0] = 0;
}

void set_status(const char* text) { put(g_picker.status, sizeof g_picker.status, text); }

}  // namespace

void open_builtin_picker(LauncherModel* m, PickRequest request) {
  // Assigning a fresh state drops whatever pick was open before, and its callback is not called.
  g_picker = BuiltinPickerState{};
  g_picker.open = true;
  g_picker.kind = request.kind;
  g_picker.in_setup = request.in_setup;
  // Only these three members are moved out; title and start_path stay intact in the request
  // because they are read further down.
  g_picker.patterns = std::move(request.patterns);
  g_picker.description = std::move(request.description);
  g_picker.done = std::move(request.done);
  const char* title = !request.title.empty()         ? request.title.c_str()
                      : request.kind == kPickFolder   ? "Select folder"
                      : request.kind == kPickSaveFile ? "Save file"
                                                      : "Select file";
  put(g_picker.title, sizeof g_picker.title, title);

  std::string candidate = start_candidate(m, request);
  // A start of "/roms/a.bin" opens "/roms" with the full path already in the selected field; a
  // folder pick takes only the folder.
  if (is_file(candidate)) {
    if (g_picker.kind != kPickFolder) put(g_picker.selected, sizeof g_picker.selected, candidate);
    candidate = fs::path(candidate).parent_path().string();
  }
  put(g_picker.folder, sizeof g_picker.folder, is_folder(candidate) ? candidate : working_folder());
  g_picker.focus_name = true;
}

void builtin_picker_finish(const char* path) {
  // The callback is moved out before the reset would destroy it. The path must not point into
  // g_picker, since the reset wipes those buffers before the callback reads it; the draw function
  // passes a local string.
  PickDone done = std::move(g_picker.done);
  // Reset first: a `done` that opens another pick starts from a clean browser.
  g_picker = BuiltinPickerState{};
  if (done) done(path);
}

void builtin_picker_discard() { g_picker = BuiltinPickerState{}; }

bool builtin_picker_matches(const char* path) {
  if (g_picker.patterns.empty()) return true;
  const std::string name = lower(fs::path(path ? path : "").filename().string());
  for (const std::string& raw : g_picker.patterns) {
    const std::string p = lower(raw);
    if (p.empty() || p == "*" || p == "*.*") return true;
    if (p[0] == '*') {
      const std::string tail = p.substr(1);
      // With "*.bin" the tail is ".bin": "GAME.BIN" becomes "game.bin", whose 4 bytes from offset
      // 8 - 4 = 4 match. The size test comes first because a shorter name would make the unsigned
      // subtraction wrap.
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return true;
    } else if (p == name) {
      return true;
    }
  }
  return false;
}

std::vector<PickerEntry> builtin_picker_listing() {
  std::vector<PickerEntry> out;
  std::error_code ec;
  fs::directory_iterator it(g_picker.folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    if (!g_picker.status[0]) set_status("Unable to open this folder.");
    return out;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // A separate code per entry, so one entry whose type cannot be read is skipped without ending
    // the walk.
    std::error_code type_ec;
    const fs::file_status st = it->status(type_ec);  // follows links
    if (type_ec || st.type() == fs::file_type::none || st.type() == fs::file_type::not_found) continue;
    const bool folder = fs::is_directory(st);
    const std::string path = it->path().string();
    // A folder pick lists folders alone. The other kinds keep the folders, so the user can still
    // move around, and drop the files the filter refuses.
    if (g_picker.kind == kPickFolder ? !folder : !folder && !builtin_picker_matches(path.c_str())) continue;
    out.push_back({path, folder});
  }
  std::sort(out.begin(), out.end(), [](const PickerEntry& a, const PickerEntry& b) {
    if (a.folder != b.folder) return a.folder;
    return lower(fs::path(a.path).filename().string()) < lower(fs::path(b.path).filename().string());
  });
  return out;
}

void builtin_picker_folder_entered() {
  if (is_folder(g_picker.folder))
    g_picker.status[0] = 0;
  else
    set_status("That folder does not exist or cannot be opened.");
}

void builtin_picker_up() {
  std::string folder = g_picker.folder;
  // "/a/b/" names the folder "/a/b"; its parent is "/a".
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string parent = fs::path(folder).parent_path().string();
  // A one-part relative name such as "games" has an empty parent and stays as it is; "/" is its
  // own parent.
  if (parent.empty()) return;
  put(g_picker.folder, sizeof g_picker.folder, parent);
  clear_choice();
}

void builtin_picker_home() {
  const char* home = env_switch_value("HOME");
  if (!home) return;
  put(g_picker.folder, sizeof g_picker.folder, home);
  clear_choice();
}

// Opening a folder drops the selected file, which belonged to the listing being left. A file row
// stores its full path, so the choice does not depend on the folder field.
void builtin_picker_click(const PickerEntry& entry) {
  if (entry.folder) {
    put(g_picker.folder, sizeof g_picker.folder, entry.path);
    g_picker.selected[0] = 0;
  } else {
    put(g_picker.selected, sizeof g_picker.selected, entry.path);
  }
  g_picker.status[0] = 0;
}

const char* builtin_picker_confirm_label() {
  if (g_picker.kind == kPickFolder) return "Use this folder";
  if (g_picker.kind == kPickSaveFile) return g_picker.overwrite_armed ? "Overwrite" : "Save here";
  return "Use selected file";
}

// Saving onto an existing file takes two calls: the first arms the overwrite and returns empty,
// the second returns the path. Each refusal sets a status first, so an empty result comes with an
// explanation.
std::string builtin_picker_confirm() {
  if (g_picker.kind == kPickFolder) {
    if (is_folder(g_picker.folder)) return g_picker.folder;
    set_status("Open an existing folder first.");
    return "";
  }
  fs::path target(g_picker.selected);
  if (g_picker.kind == kPickSaveFile) {
    if (target.empty() || target.filename().empty()) {
      set_status("Type a file name to save as.");
      return "";
    }
    // A bare name lands in the folder shown: "a.srm" with "/saves" open becomes "/saves/a.srm".
    if (!target.is_absolute()) target = fs::path(g_picker.folder) / target;
    std::string parent = target.parent_path().string();
    if (parent.empty()) parent = g_picker.folder;
    if (!is_folder(parent)) {
      set_status("That folder does not exist.");
      return "";
    }
    std::error_code ec;
    if (!fs::exists(target, ec) || g_picker.overwrite_armed) return target.string();
    g_picker.overwrite_armed = true;
    set_status("That file already exists. Press Overwrite to replace it.");
    return "";
  }
  if (is_file(target.string()) && builtin_picker_matches(g_picker.selected)) return target.string();
  if (g_picker.description.empty()) {
    set_status("Select an existing file of the right type.");
  } else {
    snprintf(g_picker.status, sizeof g_picker.status, "Select an existing file matching: %s",
             g_picker.description.c_str());
  }
  return "";
}

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme* theme, bool close_popup_on_finish) {
  const LauncherTheme& th = theme ? *theme : g_th;
  ImGui::TextColored(ui_vec4(th.accent), "%s", g_picker.title);
  ImGui::TextColored(ui_vec4(th.text_dim), "%s",
                     launcher_i18n_text("Built-in browser (no desktop file-picker service required)"));
  if (!g_picker.description.empty())
    ImGui::TextColored(ui_vec4(th.text_dim), launcher_i18n_text("Showing: %s"), g_picker.description.c_str());
  ImGui::Dummy(ImVec2(0, 6));

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(launcher_i18n_text("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  if (ImGui::InputText("##builtin_picker_directory", g_picker.folder, sizeof g_picker.folder,
                       ImGuiInputTextFlags_EnterReturnsTrue))
    builtin_picker_folder_entered();
  if (ImGui::Button(launcher_i18n_text("Up"), ImVec2(82, 30))) builtin_picker_up();
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Home"), ImVec2(82, 30))) builtin_picker_home();

  const std::vector<PickerEntry> entries = builtin_picker_listing();
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), ImGuiChildFlags_Borders);
  for (const PickerEntry& e : entries) {
    const std::string name = fs::path(e.path).filename().string();
    // ImGui hides what follows "##" but includes it in the item's id, so the full path ties the id
    // to one entry even when another folder holds the same name.
    const std::string label = (e.folder ? "[Folder] " + name : name) + "##" + e.path;
    if (ImGui::Selectable(label.c_str(), !e.folder && e.path == g_picker.selected)) {
      builtin_picker_click(e);
      break;  // a folder click changes the listing
    }
  }
  ImGui::EndChild();

  if (g_picker.kind != kPickFolder) {
    ImGui::TextUnformatted(launcher_i18n_text(g_picker.kind == kPickSaveFile ? "Save as" : "File"));
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Asked for once after opening; repeating it each frame would pull the keyboard back from the
    // other fields.
    if (g_picker.focus_name) {
      ImGui::SetKeyboardFocusHere();
      g_picker.focus_name = false;
    }
    if (ImGui::InputText("##builtin_picker_selected", g_picker.selected, sizeof g_picker.selected))
      g_picker.overwrite_armed = false;
  }
  if (g_picker.status[0]) ImGui::TextColored(ui_vec4(th.warn), "%s", g_picker.status);
  ImGui::Dummy(ImVec2(0, 6));

  // An empty choice from the confirm button means stay open, while Cancel finishes with an empty
  // choice, which becomes the null answer below.
  bool finish = false;
  std::string chosen;
  if (ImGui::Button(launcher_i18n_text(builtin_picker_confirm_label()), ImVec2(180, 34))) {
    chosen = builtin_picker_confirm();
    finish = !chosen.empty();
  }
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34))) {
    chosen.clear();
    finish = true;
  }
  if (!finish) return;
  // CloseCurrentPopup acts on the popup being drawn, so it has to run before EndPopup, and it
  // comes before the callback, which may open another pick.
  if (close_popup_on_finish) ImGui::CloseCurrentPopup();
  builtin_picker_finish(chosen.empty() ? nullptr : chosen.c_str());
}

void draw_builtin_picker_modal(LauncherModel* m, const LauncherTheme* theme) {
  if (!g_picker.open || g_picker.in_setup) return;
  const char* id = "##builtin_picker_modal";
  // The popup follows g_picker.open: when a callback has started another pick, the closed popup is
  // opened again on the next frame.
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720, 0));
  if (!ImGui::BeginPopupModal(id, nullptr,
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                  ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar))
    return;
  draw_builtin_rom_picker_contents(m, theme, true);
  ImGui::EndPopup();
}
