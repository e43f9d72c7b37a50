/*
 * Finds shader files below the asset folder, names them for people, and draws the row that picks
 * one. A scan fills g_shader_presets, and the row compares its entries with the path in the
 * settings to show a label, "None" or "Custom". A choice is first rewritten by
 * shader_preset_stored_path into the form the settings keep. Because stored paths may be relative,
 * matching compares files on disk and not strings.
 */
#include "launcher/ui/panels/shader_presets.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_settings.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/pickers.h"
#include "launcher/ui/panels/settings_rows.h"

namespace fs = std::filesystem;

// Replaced as a whole by refresh_shader_presets, so references to entries must not be held across
// a refresh.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

constexpr float kBrowseW = 78.f, kFolderW = 72.f, kClearW = 64.f, kButtonH = 30.f, kComboMinW = 120.f;

std::string forward_slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which plain char can give for
  // bytes above 127.
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

// One folder or file name starting with '.' or '_' is enough to hide a file, so "_lib/blur.glsl"
// is left out.
bool hidden_on_the_way(const fs::path& relative) {
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (!name.empty() && (name[0] == '.' || name[0] == '_')) return true;
  }
  return false;
}

// `path` from `base`, by their names alone (the build's asset files may be
// links into the source tree, which resolving them would leave), with ".."
// steps when it lies outside; empty when no relative path exists.
fs::path relative_to(const fs::path& path, const fs::path& base) {
  return path.lexically_normal().lexically_relative(base.lexically_normal());
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Two spellings or links of one file compare equal. A path that cannot be found sets `ec` and
  // counts as no match instead of throwing.
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

// The extension goes, separators become spaces and each word gets a capital:
// "crt/scan-line_soft.glsl" becomes "Crt Scan Line Soft".
std::string shader_preset_label(const std::string& relative) {
  std::string label = forward_slashes(fs::path(relative).replace_extension().string());
  for (char& c : label)
    if (c == '-' || c == '/' || c == '_') c = ' ';
  for (size_t i = 0; i < label.size(); i++)
    if (i == 0 || label[i - 1] == ' ') label[i] = (char)toupper((unsigned char)label[i]);
  return label;
}

// A missing folder gives an empty list. If the walk fails part way, it ends there and the files
// found so far are still sorted and returned.
std::vector<ShaderPresetEntry> shader_presets_scan(const std::string& root) {
  std::vector<ShaderPresetEntry> found;
  std::error_code ec;
  if (!fs::exists(root, ec) || ec) return found;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    // A separate error code, so one entry whose type cannot be read is skipped without ending the
    // walk.
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec) || type_ec) continue;
    const std::string ext = lower(entry.path().extension().string());
    if (ext != ".glsl" && ext != ".glslp") continue;
    // Taken below the root, so a dot folder above the root does not hide the presets.
    const fs::path relative = entry.path().lexically_relative(root);
    if (relative.empty() || hidden_on_the_way(relative)) continue;
    found.push_back({shader_preset_label(relative.string()), forward_slashes(entry.path().string())});
  }
  std::sort(found.begin(), found.end(),
            [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.label < b.label; });
  return found;
}

const std::string& shader_preset_root() {
  // Worked out on the first call and kept, so the reference stays valid for later callers.
  static const std::string root = asset("assets/shaders");
  return root;
}

void refresh_shader_presets() { g_shader_presets = shader_presets_scan(shader_preset_root()); }

bool shader_path_matches(const std::string& preset, const std::string& stored) {
  if (stored.empty()) return false;
  // A relative path is tried as it stands, from the current folder, and then as an asset path;
  // either match is enough.
  return same_file(preset, stored) || same_file(preset, asset(stored.c_str()));
}

// With the "SUPER NINTENDO" label the path is kept under "assets/shaders"; otherwise it is
// relative to the current folder. From /app/bin, the preset /app/assets/shaders/crt/a.glsl is
// stored as "assets/shaders/crt/a.glsl" or "../assets/shaders/crt/a.glsl".
std::string shader_preset_stored_path(const LauncherModel* m, const std::string& preset) {
  const char* system = m->info.desc.system_label;
  const bool snes = system && std::string(system) == "SUPER NINTENDO";
  fs::path stored;
  if (snes) {
    const fs::path rel = relative_to(preset, shader_preset_root());
    if (!rel.empty()) stored = fs::path("assets/shaders") / rel;
  } else {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    if (!ec) stored = relative_to(preset, here);
  }
  // Without a relative path, as between two drives, the preset's own path is stored.
  return forward_slashes(stored.empty() ? preset : stored.string());
}

// The first matching preset gives the label. A null path counts as empty and shows "None"; a path
// outside the list shows "Custom".
std::string shader_row_preview(const std::vector<ShaderPresetEntry>& presets, const char* stored) {
  const std::string path = stored ? stored : "";
  for (const ShaderPresetEntry& p : presets)
    if (shader_path_matches(p.path, path)) return p.label;
  return launcher_i18n_text(path.empty() ? "None" : "Custom");
}

void draw_shader_row(LauncherModel* m, const LauncherTheme*) {
  if (!m->info.desc.shader_offered) return;
  row_label("Shader");
  ImGui::SameLine(0, g_th.space_m);
  refresh_shader_presets();
  // A copy, so a choice made in the list below does not change what the rest of this frame
  // compares with.
  const std::string stored = m->settings.shader_path;
  const std::string preview = shader_row_preview(g_shader_presets, stored.c_str());
  const float s = g_th.space_s;
  // The list leaves room for the three buttons that follow it on the line.
  ImGui::SetNextItemWidth(
      std::max(kComboMinW, ImGui::GetContentRegionAvail().x - kBrowseW - kFolderW - kClearW - 3 * s));
  if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
    // The folder is read again as the list opens, so it shows what is there now.
    refresh_shader_presets();
    if (ImGui::Selectable(launcher_i18n_text("None"), stored.empty())) launcher_model_clear_shader_path(m);
    bool matched = false;
    for (size_t i = 0; i < g_shader_presets.size(); i++) {
      const ShaderPresetEntry& p = g_shader_presets[i];
      const bool selected = shader_path_matches(p.path, stored);
      matched |= selected;
      // Different files can end up with the same label, such as "a-b" and "a_b", so the index
      // keeps their ids apart.
      ImGui::PushID((int)i);
      if (ImGui::Selectable(p.label.c_str(), selected))
        launcher_model_set_shader_path(m, shader_preset_stored_path(m, p.path).c_str());
      row_tooltip(p.path.c_str());
      ImGui::PopID();
    }
    // Shows that a shader is set although the list lacks it; disabled, as there is no preset
    // behind it to choose.
    if (!stored.empty() && !matched) {
      ImGui::BeginDisabled();
      ImGui::Selectable(launcher_i18n_text("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  } else if (!stored.empty()) {
    // While the list is closed the combo is the last item, so hovering it shows the full stored
    // path.
    row_tooltip(stored.c_str());
  }

  ImGui::SameLine(0, s);
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(kBrowseW, kButtonH)))
    ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)", [m](const char* path) {
      if (path) launcher_model_set_shader_path(m, path);
    });
  ImGui::SameLine(0, s);
  if (ImGui::Button(launcher_i18n_text("Folder"), ImVec2(kFolderW, kButtonH))) {
    std::error_code ec;
    // Made first so that there is a folder to open; a failure goes into `ec` and does not throw.
    fs::create_directories(shader_preset_root(), ec);
    const ImGuiPlatformIO& io = ImGui::GetPlatformIO();
    // The platform hook may be unset, in which case the button opens nothing.
    if (io.Platform_OpenInShellFn) io.Platform_OpenInShellFn(ImGui::GetCurrentContext(), shader_preset_root().c_str());
  }
  row_tooltip("Open assets/shaders to add presets.");
  ImGui::SameLine(0, s);
  ImGui::BeginDisabled(stored.empty());
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(kClearW, kButtonH))) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
}
