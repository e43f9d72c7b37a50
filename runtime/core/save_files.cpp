#include "runtime/core/save_files.h"

#include <cstdio>
#include <cstring>

#include "base/fatal.h"
#include "base/runtime_globals.h"
#include "platform/fs.h"
#include "runtime/core/frame.h"
#include "runtime/core/snapshot.h"

static char s_save_root[96] = "saves";
static char s_quick_save_root[96] = "";

// Copies a root (cut to 95 characters) and strips trailing separators while
// more than one character remains, so "/" stays a usable root.
static void copy_root(char* dst, const char* path) {
  snprintf(dst, 96, "%s", path);
  size_t n = strlen(dst);
  while (n > 1 && (dst[n - 1] == '/' || dst[n - 1] == '\\')) dst[--n] = 0;
}

void RtlSetSaveRoot(const char* path) {
  if (!path || !*path) {
    strcpy(s_save_root, "saves");
    return;
  }
  copy_root(s_save_root, path);
}

void RtlSetQuickSaveRoot(const char* path) {
  if (!path || !*path) {
    s_quick_save_root[0] = 0;
    return;
  }
  copy_root(s_quick_save_root, path);
}

const char* RtlSaveRoot() { return s_save_root; }

static const char* quick_root() { return s_quick_save_root[0] ? s_quick_save_root : s_save_root; }

// Names are formed in 128-byte buffers, as the files have always been named;
// a longer result is cut the same way whatever buffer the caller passes.
static void put_name(char* buffer, size_t size, const char* name) {
  if (!buffer || size == 0) return;
  snprintf(buffer, size, "%s", name);
}

void RtlSramFilePath(char* buffer, size_t size) {
  char name[128];
  snprintf(name, sizeof(name), "%s/save.srm", s_save_root);
  put_name(buffer, size, name);
}

void RtlSaveSlotPath(int slot, char* buffer, size_t size) {
  const RtlGameInfo* g = g_rtl_game_info;
  const char* stem = g ? g->save_stem : nullptr;
  const char* id = g ? g->id : nullptr;
  char name[128];
  if (slot == kQuickSaveSlot) {
    if (stem) snprintf(name, sizeof(name), "%s/%squick.sav", quick_root(), stem);
    else if (id) snprintf(name, sizeof(name), "%s/%s_quick.sav", quick_root(), id);
    else snprintf(name, sizeof(name), "%s/quick.sav", quick_root());
  } else {
    if (stem) snprintf(name, sizeof(name), "%s/%s%d.sav", s_save_root, stem, slot);
    else if (id) snprintf(name, sizeof(name), "%s/%s_save%d.sav", s_save_root, id, slot);
    else snprintf(name, sizeof(name), "%s/save%d.sav", s_save_root, slot);
  }
  put_name(buffer, size, name);
}

// The default "saves" folder is made first for roots nested in it; deeper
// missing parents are left alone.
static void ensure_root(const char* root) {
  if (strncmp(root, "saves/", 6) == 0 || strncmp(root, "saves\\", 6) == 0) platform_mkdir("saves");
  platform_mkdir(root);
}

void RtlEnsureSaveDir() {
  ensure_root(s_save_root);
  if (s_quick_save_root[0] && strcmp(s_quick_save_root, s_save_root) != 0) ensure_root(s_quick_save_root);
}

bool RtlSaveLoad(int mode, int slot) {
  RtlEnsureSaveDir();
  char name[128];
  RtlSaveSlotPath(slot, name, sizeof(name));
  bool saving = mode == 1;
  printf("*** %s slot %d: %s\n", saving ? "Saving" : "Loading", slot, name);
  host_report_breadcrumb("savestate %s: %s", saving ? "save" : "load", name);
  return saving ? RtlSaveSnapshot(name) : RtlLoadSnapshot(name);
}

static bool file_opens(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

void RtlMigrateLegacySram(const char* game_id) {
  if (!game_id || !*game_id || strcmp(s_save_root, "saves") != 0) return;
  if (file_opens("saves/save.srm")) return;
  char old_name[64];
  snprintf(old_name, sizeof(old_name), "saves/%s.srm", game_id);
  if (strcmp(old_name, "saves/save.srm") == 0) return;
  if (!file_opens(old_name)) return;
  RtlEnsureSaveDir();
  // The copy is published only when complete: a half-copied save.srm would
  // both lose data and stop the migration from ever running again.
  if (!platform_copy_file_atomic(old_name, "saves/save.srm")) {
    fprintf(stderr, "[saves] could not migrate legacy %s -> %s\n", old_name, "saves/save.srm");
    return;
  }
  fprintf(stderr, "[saves] migrated legacy %s -> %s\n", old_name, "saves/save.srm");
}

static bool have_sram() { return g_sram && g_sram_size > 0; }

void RtlReadSram() {
  if (!have_sram()) return;
  if (g_rtl_game_info) RtlMigrateLegacySram(g_rtl_game_info->id);
  char name[128];
  RtlSramFilePath(name, sizeof(name));
  FILE* f = fopen(name, "rb");
  if (!f) return;
  size_t got = fread(g_sram, 1, (size_t)g_sram_size, f);
  if (got != (size_t)g_sram_size) fprintf(stderr, "Error reading %s\n", name);
  fclose(f);
}

bool RtlTryWriteSram() {
  if (!have_sram()) return true;
  RtlEnsureSaveDir();
  char name[128], bak[160], tmp[160];
  RtlSramFilePath(name, sizeof(name));
  snprintf(bak, sizeof(bak), "%s.bak", name);
  snprintf(tmp, sizeof(tmp), "%s.tmp", name);

  FILE* f = fopen(tmp, "wb");
  if (!f) {
    fprintf(stderr, "Unable to write %s\n", tmp);
    return false;
  }
  bool ok = fwrite(g_sram, 1, (size_t)g_sram_size, f) == (size_t)g_sram_size;
  ok = ok && platform_fsync(f);
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "Unable to write %s\n", tmp);
    platform_remove_file(tmp);
    return false;
  }
  // The previous file becomes the backup by a second name (or a copy), not by
  // moving it away, so the save file exists at every moment of the rotation.
  if (platform_file_exists(name) && !platform_link_or_copy(name, bak)) {
    fprintf(stderr, "Unable to rotate %s to %s\n", name, bak);
    platform_remove_file(tmp);
    return false;
  }
  // An atomic rename: a failure leaves the previous save.srm in place.
  if (!platform_replace_file(tmp, name)) {
    fprintf(stderr, "Unable to publish %s\n", name);
    platform_remove_file(tmp);
    return false;
  }
  return true;
}

bool RtlWriteSram() { return RtlTryWriteSram(); }
