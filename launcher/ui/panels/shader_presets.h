// The video panel's "Shader" row and the discovery of shader presets: the
// GLSL shaders and presets (.glsl, .glslp) found under "assets/shaders"
// beside the program, listed by a readable label; a shader picked by hand is
// "Custom". The chosen path goes to the model, which also switches the
// output to OpenGL.
#pragma once
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

struct ShaderPresetEntry {
  std::string label;  // "crt/crt-royale.glslp" reads "Crt Crt Royale"
  std::string path;   // the file's full path, '/' separated
};

// The presets the row lists, rebuilt by refresh_shader_presets.
extern std::vector<ShaderPresetEntry> g_shader_presets;

// The presets under `root`, sorted by label: regular files ending in ".glsl"
// or ".glslp" (any letter case), except those with a file or folder name
// starting with '.' or '_' on the way. A missing root gives none.
std::vector<ShaderPresetEntry> shader_presets_scan(const std::string& root);
// A preset's label from its path below the root.
std::string shader_preset_label(const std::string& relative);
// "assets/shaders" beside the program, fixed on first use.
const std::string& shader_preset_root();
void refresh_shader_presets();
// The stored path names the preset's file, as given or taken beside the
// program; false for an empty stored path and on any error.
bool shader_path_matches(const std::string& preset, const std::string& stored);
// What choosing a preset stores: on the SNES "assets/shaders/" and the path
// from the preset root, elsewhere the path from the current folder (with ".."
// steps for a preset outside it); the full path when no relative one exists;
// '/' separated.
std::string shader_preset_stored_path(const LauncherModel* m, const std::string& preset);
// The combo's preview: the first matching preset's label, else "Custom" with
// a stored path, else "None".
std::string shader_row_preview(const std::vector<ShaderPresetEntry>& presets, const char* stored);

void draw_shader_row(LauncherModel* m, const LauncherTheme* theme);
