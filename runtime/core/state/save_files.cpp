#include "runtime/core/state/save_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "base/hash.h"
#include "base/ini_text.h"
#include "base/runtime_globals.h"
#include "platform/fs.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/machine/cart.h"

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

static void sram_file_in(const char* root, char* buffer, size_t size) {
  char name[128];
  snprintf(name, sizeof(name), "%s/save.srm", root);
  put_name(buffer, size, name);
}

void RtlSramFilePath(char* buffer, size_t size) { sram_file_in(s_save_root, buffer, size); }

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

bool RtlSaveRootForRom(const char* rom_path, char* out, size_t size) {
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

bool RtlSharedSaveRootForRom(const char* rom_path, char* out, size_t size) {
  RomBaseName base = rom_base_name(rom_path);
  if (base.length <= 64) return false;
  char name[65];
  folder_name_of(base, name);
  return fits(snprintf(out, size, "saves/%s", name), size);
}

bool RtlSramFilePathForRom(const char* rom_path, char* buffer, size_t size) {
  char root[96], shared[96], kept[96];
  if (!RtlSaveRootForRom(rom_path, root, sizeof root)) return false;
  // A ROM without a folder of its own yet starts from the folder earlier
  // builds shared, which loading copies into place.
  struct stat st;
  if (stat(root, &st) != 0 && RtlSharedSaveRootForRom(rom_path, shared, sizeof shared) && stat(shared, &st) == 0 &&
      S_ISDIR(st.st_mode))
    memcpy(root, shared, sizeof root);
  copy_root(kept, root);
  sram_file_in(kept, buffer, size);
  return true;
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
  // The player's numbering, from 1 (F1 loads slot 1, whose file is ...0.sav).
  printf("*** %s slot %d: %s\n", saving ? "Saving" : "Loading", slot + 1, name);
  host_report_breadcrumb("savestate %s: %s", saving ? "save" : "load", name);
  return saving ? RtlSaveSnapshot(name) : RtlLoadSnapshot(name);
}

// Whether `path` is there as a file to read (a FIFO or a device there is
// not one, and is never waited on).
static bool file_opens(const char* path) {
  const int fd = OpenRegularFileFd(path, nullptr, 0);
  if (fd < 0) return false;
  close(fd);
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

// Set when save.srm (or its .bak) was there but could not be loaded: such a
// file may be the player's only copy of their progress (made by another
// version of the game, say), so it is kept under a name of its own before the
// first write could replace it.
static bool s_sram_file_damaged;
static bool s_sram_backup_damaged;

// Reads a whole battery file into `out` (`size` bytes) when it holds exactly
// that many bytes; otherwise says why not.
static bool read_sram_file(const char* path, u8* out, size_t size, std::string* why) {
  FileReadOutcome how;
  FILE* f = OpenRegularFile(path, "rb", &how, 0);
  if (!f) {
    const char* refusal = FileReadRefusal(how);
    // A file there that does not open is not a missing one.
    if (refusal) *why = refusal;
    else if (how.error == ENOENT) *why = "is missing";
    else *why = std::string("cannot be opened (") + strerror(how.error) + ")";
    return false;
  }
  size_t got = fread(out, 1, size, f);
  bool longer = got == size && fgetc(f) != EOF;
  bool error = ferror(f) != 0;
  fclose(f);
  if (error) *why = "could not be read";
  else if (got < size) *why = "is " + std::to_string(got) + " bytes, shorter than the " + std::to_string(size) + " expected";
  else if (longer) *why = "is longer than the " + std::to_string(size) + " bytes expected";
  else return true;
  return false;
}

// The device save.srm leads to when it keeps nothing ("" when save.srm is
// that device itself).
static char s_sram_discarded_into[kPlatformPathMax];

const char* RtlSramDiscardedInto() { return s_sram_discarded_into; }

// Whether `name` is, or leads to, a device that keeps nothing of what is
// written (a null device): the battery save written there is discarded.
// `target` takes the name a write reaches.
static bool keeps_nothing(const char* name, char* target, size_t size) {
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISCHR(st.st_mode) || !platform_write_target(name, target, size)) return false;
  return lstat(target, &st) == 0 && S_ISCHR(st.st_mode) && !platform_write_refusal(target);
}

SramReadStatus RtlReadSram() {
  if (!have_sram()) return kSramNothing;
  if (g_rtl_game_info) RtlMigrateLegacySram(g_rtl_game_info->id);
  char name[128], bak[160];
  RtlSramFilePath(name, sizeof(name));
  snprintf(bak, sizeof(bak), "%s.bak", name);
  // A save.srm linked to a null device is the way to keep no battery save:
  // the game starts without one, the backup untouched and unread.
  char target[kPlatformPathMax];
  s_sram_discarded_into[0] = 0;
  if (keeps_nothing(name, target, sizeof target)) {
    if (strcmp(target, name) != 0) {
      snprintf(s_sram_discarded_into, sizeof s_sram_discarded_into, "%s", target);
      fprintf(stderr,
              "[saves] %s leads to %s, a device that keeps nothing: the battery save is discarded there, and the "
              "game starts without one\n",
              name, target);
    } else {
      fprintf(stderr,
              "[saves] %s is a device that keeps nothing: the battery save is discarded there, and the game starts "
              "without one\n",
              name);
    }
    return kSramDiscarded;
  }
  // Read into scratch space: SRAM changes only when a whole file was read.
  static u8 s_scratch[kCartMaxSramSize];
  if ((size_t)g_sram_size > sizeof(s_scratch)) return kSramDamaged;
  const size_t size = (size_t)g_sram_size;
  std::string why, bak_why;
  s_sram_file_damaged = false;
  s_sram_backup_damaged = false;
  if (read_sram_file(name, s_scratch, size, &why)) {
    memcpy(g_sram, s_scratch, size);
    return kSramLoaded;
  }
  bool primary_present = why != "is missing";
  if (primary_present) {
    s_sram_file_damaged = true;
    fprintf(stderr, "Error reading %s: it %s\n", name, why.c_str());
  }
  if (read_sram_file(bak, s_scratch, size, &bak_why)) {
    memcpy(g_sram, s_scratch, size);
    fprintf(stderr, "[saves] loaded the backup %s instead of %s, which %s\n", bak, name, why.c_str());
    return kSramFromBackup;
  }
  if (!primary_present && bak_why == "is missing") return kSramNothing;
  if (bak_why != "is missing") {
    s_sram_backup_damaged = true;
    fprintf(stderr, "Error reading %s: it %s\n", bak, bak_why.c_str());
  }
  fprintf(stderr,
          "[saves] no complete battery save found; starting without one (the files are left in place and kept "
          "under their own names when the game is next saved)\n");
  return kSramDamaged;
}

// True when `path` is a file of exactly `size` bytes.
static bool file_has_size(const char* path, size_t size) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size == size;
}

static bool is_regular_file(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Moves `path` to a name that no later save replaces: "<path>.refused", or
// "<path>.refused-2" and on when an earlier one is there. A folder in the
// file's place is left alone (nothing can be renamed over it). False when the
// file could not be moved.
static bool keep_refused_file(const char* path) {
  if (!is_regular_file(path)) return true;
  char kept[192];
  for (int n = 1; n < 100; n++) {
    if (n == 1) snprintf(kept, sizeof(kept), "%s.refused", path);
    else snprintf(kept, sizeof(kept), "%s.refused-%d", path, n);
    if (platform_file_exists(kept) || platform_is_directory(kept)) continue;
    if (!platform_replace_file(path, kept)) break;
    fprintf(stderr, "[saves] %s was not a save this game could load; kept it as %s\n", path, kept);
    return true;
  }
  fprintf(stderr, "Unable to keep %s before saving over it\n", path);
  return false;
}

// The state files noted as refused, by path: room for twice the slots (the
// resume state and another save root's slots may be among them).
static char s_refused_states[2 * (kQuickSaveSlot + 1)][128];
static int s_refused_count;

static int refused_index(const char* path) {
  for (int i = 0; i < s_refused_count; i++)
    if (strcmp(s_refused_states[i], path) == 0) return i;
  return -1;
}

static void forget_refused(int i) {
  s_refused_count--;
  if (i != s_refused_count) memcpy(s_refused_states[i], s_refused_states[s_refused_count], sizeof s_refused_states[i]);
}

void RtlNoteStateLoad(const char* path, bool loaded) {
  if (!path) return;
  const int i = refused_index(path);
  if (loaded && i >= 0) forget_refused(i);
  if (loaded || i >= 0 || !is_regular_file(path) || strlen(path) >= sizeof s_refused_states[0]) return;
  if (s_refused_count == (int)(sizeof s_refused_states / sizeof s_refused_states[0])) return;
  snprintf(s_refused_states[s_refused_count++], sizeof s_refused_states[0], "%s", path);
}

bool RtlKeepRefusedState(const char* path) {
  const int i = path ? refused_index(path) : -1;
  if (i < 0) return true;
  if (!keep_refused_file(path)) return false;
  forget_refused(i);
  return true;
}

static char s_save_failure[160];

const char* RtlSaveFailureReason() { return s_save_failure; }

void RtlNoteSaveFailure(const char* reason) {
  snprintf(s_save_failure, sizeof s_save_failure, "%s", reason ? reason : "");
}

// The failure of one write step, with the system's reason when it gave one.
static void note_errno(int err, const char* fallback) { RtlNoteSaveFailure(err ? strerror(err) : fallback); }

bool RtlTryWriteSram() {
  if (!have_sram()) return true;
  RtlEnsureSaveDir();
  char name[128], bak[160], target[kPlatformPathMax];
  RtlSramFilePath(name, sizeof(name));
  snprintf(bak, sizeof(bak), "%s.bak", name);
  // A save kept elsewhere through a link is replaced where the link leads,
  // and the link stays; the backup stays beside the name the game reads.
  if (!platform_write_target(name, target, sizeof(target))) snprintf(target, sizeof(target), "%s", name);
  const bool linked = strcmp(target, name) != 0;

  RtlNoteSaveFailure("");
  // Created afresh, so that nothing planted at the temporary name is written
  // through; what the link leads to is replaced only when it is a file.
  PlatformAtomicFile af;
  const char* refusal = platform_write_refusal(target);
  if (refusal || !platform_atomic_open(&af, target)) {
    const int open_err = errno;
    if (refusal || af.refused) {
      if (!refusal) refusal = af.refused;
      char why[kPlatformPathMax + 96];
      const char* what = strncmp(refusal, "it ", 3) == 0 ? refusal + 3 : refusal;
      if (linked) snprintf(why, sizeof why, "it leads to %s, which %s", target, what);
      else snprintf(why, sizeof why, "%s", refusal);
      fprintf(stderr, "Unable to write %s: %s; the battery save was NOT written, and nothing there was changed\n",
              name, why);
      RtlNoteSaveFailure(why);
    } else {
      fprintf(stderr, "Unable to write %s: %s; the battery save was NOT written\n", af.temp_path[0] ? af.temp_path : name,
              strerror(open_err));
      // A name put back each time it is removed: another program is at work there.
      if (open_err == EEXIST) RtlNoteSaveFailure("another program keeps putting a file at its temporary name");
      else note_errno(open_err, "it could not be created");
    }
    return false;
  }
  FILE* f = af.file;
  errno = 0;
  bool ok = fwrite(g_sram, 1, (size_t)g_sram_size, f) == (size_t)g_sram_size;
  // A device takes the bytes as they come (a null device keeps none).
  ok = ok && (af.device ? fflush(f) == 0 : platform_fsync(f));
  int err = errno;
  if (!ok) {
    fprintf(stderr, "Unable to write %s: %s; the battery save was NOT written, %s is kept\n",
            af.device ? target : af.temp_path, err ? strerror(err) : "write failed", name);
    note_errno(err, "write failed");
    platform_atomic_abort(&af);
    return false;
  }
  if (af.device) {
    errno = 0;
    if (!platform_atomic_commit(&af)) {
      note_errno(errno, "write failed");
      fprintf(stderr, "Unable to write %s into %s: %s\n", name, target, RtlSaveFailureReason());
      return false;
    }
    if (linked)
      fprintf(stderr, "[saves] %s leads to %s, a device: the battery save went into it and no file keeps it\n", name,
              target);
    else
      fprintf(stderr, "[saves] %s is a device: the battery save went into it and no file keeps it\n", name);
    return true;
  }
  // A file that is not a complete save (it failed to load, or it is of
  // another size) is kept under its own name before anything replaces it;
  // without that name nothing is replaced.
  const size_t size = (size_t)g_sram_size;
  bool name_present = platform_file_exists(target);
  bool name_refused = name_present && (s_sram_file_damaged || !file_has_size(target, size));
  bool bak_refused = platform_file_exists(bak) && (s_sram_backup_damaged || !file_has_size(bak, size));
  if ((name_refused && !keep_refused_file(target)) || (bak_refused && !keep_refused_file(bak))) {
    RtlNoteSaveFailure("the file there could not be kept under another name");
    platform_atomic_abort(&af);
    return false;
  }
  // The previous file becomes the backup by a second name (or a copy), not by
  // moving it away, so the save file exists at every moment of the rotation.
  // A file that is not a complete save never replaces the backup: that may be
  // the last good copy.
  bool rotate = name_present && !name_refused;
  if (name_refused && platform_file_exists(bak) && !bak_refused)
    fprintf(stderr, "[saves] %s is not a complete save; %s stays the backup\n", name, bak);
  errno = 0;
  if (rotate && !platform_link_or_copy(target, bak)) {
    note_errno(errno, "its backup could not be made");
    fprintf(stderr, "Unable to rotate %s to %s\n", name, bak);
    platform_atomic_abort(&af);
    return false;
  }
  // An atomic rename of the file written, and of no other: a failure leaves
  // the previous save.srm in place.
  errno = 0;
  if (!platform_atomic_commit(&af)) {
    if (errno == EBUSY) RtlNoteSaveFailure("another program replaced its temporary file before it was put in place");
    else note_errno(errno, "it could not be put in place");
    fprintf(stderr, "Unable to publish %s: %s\n", name, RtlSaveFailureReason());
    return false;
  }
  s_sram_file_damaged = false;
  s_sram_backup_damaged = false;
  return true;
}

bool RtlWriteSram() { return RtlTryWriteSram(); }
