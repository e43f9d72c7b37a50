// The variant registry as the content tests see it: two builtin variants of
// the title (builtin variants stay for the life of the process), program
// modules whose ROM identities the tests know, answers standing in for the
// mods runtime, and a scratch save root set before any preparation.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/hash.h"
#include "base/program_tables.h"
#include "content/variants.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/core/state/save_files.h"

namespace variant_test {

namespace fs = std::filesystem;

// The title's launched ROM.
inline const std::vector<u8>& launched_rom() {
  static std::vector<u8> rom = [] {
    std::vector<u8> r(4096);
    for (size_t i = 0; i < r.size(); i++) r[i] = (u8)(i * 31 + 7);
    return r;
  }();
  return rom;
}

inline fs::path scratch() {
  static fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("velmora-content-variants-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("velmora-content-variants-" + std::to_string(::getpid())), ec);
    });
    return p;
  }();
  return path;
}

inline fs::path saves() { return scratch() / "saves"; }

inline void write_file(const fs::path& path, const std::vector<u8>& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

// Feature "off" is disabled; resource paths come from this table.
inline std::map<std::string, std::string>& resource_paths() {
  static std::map<std::string, std::string> paths;
  return paths;
}

inline int feature_enabled(const char*, const char* feature) { return std::strcmp(feature, "off") != 0; }

inline int resource_path(const char*, const char*, const char* resource, char* buffer, size_t size) {
  auto it = resource_paths().find(resource);
  if (it == resource_paths().end()) return 0;
  std::snprintf(buffer, size, "%s", it->second.c_str());
  return 1;
}

// A program module that accepts exactly `image`.
inline SnesProgramModule* module_for(const char* id, const std::vector<u8>& image) {
  SnesProgramModule* existing = snes_program_module_find(id);
  if (existing) return existing;
  auto* m = new SnesProgramModule();
  m->id = id;
  m->rom_size = (u32)image.size();
  sha256_compute(image.data(), image.size(), m->rom_sha256);
  snes_program_module_register(m);
  return m;
}

// Builtins "title" (group default, order 10, WRAM $0100 = $42) and
// "title-alt" (module "alt", order 30).
inline void ensure() {
  static bool ready = [] {
    RtlSetSaveRoot(saves().c_str());
    snes_variant_register_builtin("title", "Brazenwing", nullptr, nullptr, 10, 1, 0x0100, 0x42);
    snes_variant_register_builtin("title-alt", "Brazenwing Alt", "alt", nullptr, 30, 1, 0x0100, 0x42);
    module_for("main", launched_rom());
    static const SnesVariantModQueries queries = {feature_enabled, resource_path};
    snes_variant_set_mod_queries(&queries);
    return true;
  }();
  (void)ready;
}

inline constexpr u32 kBuiltins = 2;

inline SnesVariantDecl declared(const std::string& id) {
  SnesVariantDecl d;
  std::memset(&d, 0, sizeof(d));
  std::snprintf(d.id, sizeof(d.id), "%s", id.c_str());
  std::snprintf(d.module, sizeof(d.module), "main");
  std::snprintf(d.package_id, sizeof(d.package_id), "pkg");
  std::snprintf(d.feature_id, sizeof(d.feature_id), "on");
  return d;
}

// Prepares a variant, freeing an owned image; returns the error text or "".
inline std::string prepare(const char* id, int profile, std::vector<u8>* image = nullptr, int* owned_out = nullptr) {
  const u8* out = nullptr;
  size_t size = 0;
  int owned = -1;
  char err[160] = "untouched";
  const std::vector<u8>& rom = launched_rom();
  int ok = snes_variant_prepare(id, profile, rom.data(), rom.size(), &out, &size, &owned, err, sizeof(err));
  if (ok && image) image->assign(out, out + size);
  if (ok && owned_out) *owned_out = owned;
  if (ok && owned) std::free(const_cast<u8*>(out));
  return ok ? std::string() : std::string(err);
}

}  // namespace variant_test
