// Helpers shared by the mods runtime tests: fixture paths, scratch folders,
// whole-file reads and a small ROM image with a known digest.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/types.h"

namespace mods_test {

inline std::filesystem::path fixture(const std::string& relative) {
  return std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/mods/fixtures" / relative;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder under the system's temporary folder, removed with the object.
struct ScratchDir {
  std::filesystem::path path;
  explicit ScratchDir(const std::string& name) {
    path = std::filesystem::temp_directory_path() / ("velmora-mods-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// The 32 KiB image the fixture manifests target.
inline std::vector<u8> fixture_rom() {
  std::vector<u8> rom(32768);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = (u8)(i * 7 + (i >> 8));
  return rom;
}
inline const char* kFixtureRomSha256 = "3dadfccb8d297f5301391a1928adf9020572014b69f78b2f031f34da450b6ff2";
inline const char* kFixtureGameId = "brazenwing.us";

}  // namespace mods_test

namespace mods_test {

// A manifest for the fixture game with `body` after the package keys; features,
// plugins and rows come from the body.
inline std::string manifest(const std::string& id, const std::string& version, const std::string& body) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
         "\"\n[[target]]\ngame_id = \"" + kFixtureGameId + "\"\nrom_sha256 = \"" + kFixtureRomSha256 + "\"\n" + body;
}

inline void install(const std::filesystem::path& mods, const std::string& id, const std::string& version,
                    const std::string& body) {
  write_text(mods / "packages" / id / version / "manifest.toml", manifest(id, version, body));
}

inline std::string feature(const std::string& id, bool on, const std::vector<std::string>& plugins = {}) {
  std::string s = "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\ndefault_enabled = " + (on ? "true" : "false") + "\n";
  for (const std::string& p : plugins) s += "[[plugin]]\nfeature = \"" + id + "\"\nid = \"" + p + "\"\n";
  return s;
}

}  // namespace mods_test
