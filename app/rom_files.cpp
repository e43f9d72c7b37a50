#include "app/rom_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/hash.h"
#include "game/game_state.h"
#include "runtime/core/state/save_files.h"

namespace {

// The file name of a ROM path without its folder and extension.
struct RomBaseName {
  const char* text;
  size_t length;
};

RomBaseName rom_base_name(const char* rom_path) {
  const char* path = rom_path ? rom_path : "";
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  size_t n = strlen(base);
  const char* dot = strrchr(base, '.');
  if (dot && dot != base) n = (size_t)(dot - base);
  return {base, n};
}

// The name as a folder name: characters a folder name cannot hold replaced
// by '_', cut to 64 bytes, a trailing UTF-8 sequence dropped whole.
void folder_name_of(RomBaseName base, char name[65]) {
  size_t m = 0;
  for (size_t i = 0; i < base.length && m < 64; i++) {
    unsigned char c = (unsigned char)base.text[i];
    bool bad = c < 0x20 || c == 0x7F || strchr(":*?\"<>|", c) != nullptr;
    name[m++] = bad ? '_' : (char)c;
  }
  while (m > 0 && ((unsigned char)name[m - 1] & 0xC0) == 0x80) m--;
  if (m > 0 && ((unsigned char)name[m - 1] & 0xC0) == 0xC0) m--;
  name[m] = 0;
  if (m == 0) snprintf(name, 65, "rom");
  if (name[0] == '.') name[0] = '_';  // never "." or ".." or a hidden folder
}

bool fits(int length, size_t size) { return length > 0 && (size_t)length < size; }

}  // namespace

bool rom_files_save_root_for(const char* rom_path, char* out, size_t size) {
  RomBaseName base = rom_base_name(rom_path);
  char name[65];
  folder_name_of(base, name);
  if (base.length <= 64) return fits(snprintf(out, size, "saves/%s", name), size);
  // Names cut to 64 bytes would be shared by every ROM that begins alike: the
  // digest of the whole name keeps each file's folder its own.
  u8 digest[32];
  sha256_compute(base.text, base.length, digest);
  return fits(snprintf(out, size, "saves/%s~%02x%02x%02x%02x", name, digest[0], digest[1], digest[2], digest[3]),
              size);
}

bool rom_files_shared_save_root_for(const char* rom_path, char* out, size_t size) {
  RomBaseName base = rom_base_name(rom_path);
  if (base.length <= 64) return false;
  char name[65];
  folder_name_of(base, name);
  return fits(snprintf(out, size, "saves/%s", name), size);
}

bool rom_files_adopt_shared_save_root(const char* shared, const char* root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(root, ec) || !fs::is_directory(shared, ec)) return false;
  // Copied, not moved: the folder may hold another ROM's saves as well. The
  // copy is made under a passing name and renamed whole into place.
  std::string partial = std::string(root) + ".partial";
  fs::remove_all(partial, ec);
  ec.clear();
  fs::copy(shared, partial, fs::copy_options::recursive, ec);
  if (!ec) fs::rename(partial, root, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    fprintf(stderr, "[saves] could not copy the earlier saves in %s/ to %s/: %s\n", shared, root,
            ec.message().c_str());
    return false;
  }
  fprintf(stderr, "[saves] copied the earlier saves in %s/ to %s/, this ROM's own folder\n", shared, root);
  return true;
}

void rom_files_identity(const u8* data, size_t size, char out[32]) {
  if (size % 1024 == 512) {
    data += 512;
    size -= 512;
  }
  u8 digest[32];
  sha256_compute(data, size, digest);
  int n = snprintf(out, 32, "rom ");
  for (int i = 0; i < 12; i++) n += snprintf(out + n, 32 - (size_t)n, "%02x", digest[i]);
}

void rom_files_loaded(const char* rom_path, const u8* data, size_t size) {
  char identity[32];
  rom_files_identity(data, size, identity);
  VeskSetStateIdentity(identity);
  char root[96], shared[96];
  if (rom_files_save_root_for(rom_path, root, sizeof root)) {
    if (rom_files_shared_save_root_for(rom_path, shared, sizeof shared)) rom_files_adopt_shared_save_root(shared, root);
    RtlSetSaveRoot(root);
  }
  fprintf(stderr, "[saves] %s: saves in %s/\n", rom_path ? rom_path : "(rom)", RtlSaveRoot());
}
