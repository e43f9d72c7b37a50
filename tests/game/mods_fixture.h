// Starts the mods runtime over a temporary mods folder holding the built-in
// gameplay package, with the features and option values a test names, and
// runs the plugin activation as start-up does.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game/mods_builtin.h"
#include "mods/mod_runtime_services.h"

namespace vesk_test {

// Folders made by temp_dir, removed by remove_temp_dirs.
inline std::vector<std::filesystem::path>& temp_dirs() {
  static std::vector<std::filesystem::path> dirs;
  return dirs;
}

inline std::filesystem::path temp_dir(const std::string& name) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("brazenwing-game-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  temp_dirs().push_back(dir);
  return dir;
}

inline void remove_temp_dirs() {
  std::error_code ignored;
  for (const auto& dir : temp_dirs()) std::filesystem::remove_all(dir, ignored);
  temp_dirs().clear();
}

struct FeatureChoice {
  std::string id;
  std::map<std::string, std::string> values;
};

// Enables `features` and activates the plugins; `music_folder` (when set)
// becomes the custom-music folder resource.
inline void activate_mods(const std::string& name, const std::vector<FeatureChoice>& features,
                          const std::string& music_folder = "") {
  static bool registered = false;
  if (!registered) RegisterVeskBuiltinMods();
  registered = true;
  std::filesystem::path mods = temp_dir(name + "-mods");
  std::filesystem::path version = mods / "packages" / "brazenwingvesk.gameplay" / "1.0.0";
  std::filesystem::create_directories(version);
  std::filesystem::copy_file(std::string(VELMORA_SOURCE_DIR) + "/tests/game/fixtures/gameplay_manifest.toml",
                             version / "manifest.toml");
  std::ofstream state(mods / "state.toml");
  state << "format_version = 1\n\n[[package]]\nid = \"brazenwingvesk.gameplay\"\nversion = \"1.0.0\"\n";
  for (const FeatureChoice& f : features) {
    state << "\n[[feature]]\npackage_id = \"brazenwingvesk.gameplay\"\nid = \"" << f.id << "\"\nenabled = true\n";
    if (!f.values.empty()) {
      state << "\n[feature.values]\n";
      for (const auto& [key, value] : f.values) state << key << " = \"" << value << "\"\n";
    }
  }
  if (!music_folder.empty())
    state << "\n[[resource]]\npackage_id = \"brazenwingvesk.gameplay\"\nid = \"music_folder\"\npath = \""
          << music_folder << "\"\n";
  state.close();
  ASSERT_EQ(snes_mod_runtime_initialize_c(mods.c_str(), "brazenwingvesk-usa",
                                          "0000000000000000000000000000000000000000000000000000000000000001"),
            1)
      << snes_mod_runtime_last_error_c();
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1) << snes_mod_runtime_last_error_c();
  snes_mod_runtime_activate_plugins_c();
}

}  // namespace vesk_test
