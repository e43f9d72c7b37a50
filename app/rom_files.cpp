/*
 * Gives a ROM its save folder and a state identity derived from its contents. rom_files_loaded
 * drives the rest: it hashes the image and sets the identity, then, if RtlSaveRootForRom succeeds,
 * tries to adopt the shared folder before making the new root current.
 */
#include "app/rom_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/hash.h"
#include "game/game_state.h"
#include "runtime/core/state/save_files.h"

bool rom_files_adopt_shared_save_root(const char* shared, const char* root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(root, ec) || !fs::is_directory(shared, ec)) return false;
  // Copied, not moved: the folder may hold another ROM's saves as well. The
  // copy is made under a passing name and renamed whole into place.
  std::string partial = std::string(root) + ".partial";
  fs::remove_all(partial, ec);
  // Failing to clear a leftover is not counted against the copy below.
  ec.clear();
  fs::copy(shared, partial, fs::copy_options::recursive, ec);
  if (!ec) fs::rename(partial, root, ec);
  if (ec) {
    // A second error code, so the cleanup cannot overwrite the reason printed below.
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
  // A 524800-byte file leaves 512 here, so the remaining 524288 bytes are hashed.
  if (size % 1024 == 512) {
    data += 512;
    size -= 512;
  }
  u8 digest[32];
  sha256_compute(data, size, digest);
  int n = snprintf(out, 32, "rom ");
  // 4 characters plus 12 pairs of digits make 28, which fits with the terminator.
  for (int i = 0; i < 12; i++) n += snprintf(out + n, 32 - (size_t)n, "%02x", digest[i]);
}

void rom_files_loaded(const char* rom_path, const u8* data, size_t size) {
  char identity[32];
  rom_files_identity(data, size, identity);
  VeskSetStateIdentity(identity);
  char root[96], shared[96];
  if (RtlSaveRootForRom(rom_path, root, sizeof root)) {
    if (RtlSharedSaveRootForRom(rom_path, shared, sizeof shared)) rom_files_adopt_shared_save_root(shared, root);
    RtlSetSaveRoot(root);
  }
  fprintf(stderr, "[saves] %s: saves in %s/\n", rom_path ? rom_path : "(rom)", RtlSaveRoot());
}
