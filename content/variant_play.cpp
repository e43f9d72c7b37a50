// Playing a variant: checking declared variants against their files and
// digests, preparing a variant to run, its save folders and the
// last-selection file.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/hash.h"
#include "base/ini_text.h"
#include "content/rom_patch.h"
#include "content/variants_internal.h"
#include "platform/fs.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/state/save_files.h"

namespace {

// Upper bound for a patched image, passed to snes_rom_patch_apply as max_size.
constexpr size_t kPatchedLimit = 0x1000000;  // 16 MiB
constexpr size_t kPathSize = 1024;

// The whole regular file in a new heap buffer (at least one byte allocated),
// or NULL. Files of 2 GiB or more are refused.
u8* read_file(const char* path, size_t* size) {
  FILE* f = OpenRegularFile(path, "rb", nullptr, 0);
  if (!f) return nullptr;
  struct stat st;
  // The size comes from the open handle and not from the path, so it belongs to the very file that
  // is read below.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size >= 0x80000000LL) {
    std::fclose(f);
    return nullptr;
  }
  size_t length = (size_t)st.st_size;
  // An empty file still gets one byte, so NULL can only mean failure.
  u8* data = static_cast<u8*>(std::malloc(length ? length : 1));
  // A short read counts as failure; *size is set only when the whole file is in memory.
  if (data && std::fread(data, 1, length, f) != length) {
    std::free(data);
    data = nullptr;
  }
  std::fclose(f);
  if (data) *size = length;
  return data;
}

// Returns 0 so that check_steps can record the reason and fail in one statement.
int set_status(SnesVariant* v, const char* text) {
  std::snprintf(v->status, sizeof(v->status), "%s", text);
  return 0;
}

void set_error(char* err, size_t err_size, const char* text) {
  if (err && err_size) std::snprintf(err, err_size, "%s", text);
}

const char* base_or_saves(const char* base) { return base && *base ? base : "saves"; }

int clamp_profile(int profile) { return profile < 1 ? 1 : profile > 3 ? 3 : profile; }

// The check proper; every buffer it reads or builds is released by the caller
// through `owned`, so no path leaks.
int check_steps(SnesVariant* v, const u8* rom, size_t rom_size, u8** owned, u8** image, size_t* image_size) {
  VariantRegistry& r = variant_registry();
  const SnesVariantDecl& d = v->decl;
  // A missing query callback counts as a disabled feature.
  if (!r.queries.feature_enabled || !r.queries.feature_enabled(d.package_id, d.feature_id))
    return set_status(v, "enable it in Mods");
  // check_declared looks the handle up before calling this.
  if (!v->module_handle) {
    char text[160];
    std::snprintf(text, sizeof(text), "module '%s' is not part of this build", d.module);
    return set_status(v, text);
  }

  const u8* source = rom;
  size_t source_size = rom ? rom_size : 0;
  u8* source_file = nullptr;
  // A variant that names a source ROM reads it from the user's chosen file; the others build on
  // the launched ROM.
  if (d.source_rom_id[0]) {
    char path[kPathSize] = "";
    if (!r.queries.resource_path ||
        !r.queries.resource_path(d.package_id, d.feature_id, d.source_rom_id, path, sizeof(path)) || !path[0])
      return set_status(v, "select the required ROM in Mods");
    size_t size = 0;
    source_file = read_file(path, &size);
    if (!source_file) return set_status(v, "ROM file not found");
    // The slot keeps the start of the allocation, because `source` may move past a header below
    // and free() needs the original pointer.
    owned[0] = source_file;
    source = source_file;
    source_size = size;
    // For example 524800 bytes leave a remainder of 512, so the ROM proper is the last 524288
    // bytes. The digest is taken after this step, so a file matches with or without its header. A
    // file of just 512 bytes ends up empty and is refused next.
    if (size % 1024 == 512) {  // a copier header
      source += 512;
      source_size -= 512;
    }
  }
  if (!source || source_size == 0) return set_status(v, "no source ROM");
  if (d.has_source_sha256 && !digest_matches(source, source_size, d.source_sha256))
    return set_status(v, "ROM does not match the required image");

  if (d.patch_path[0]) {
    size_t patch_size = 0;
    u8* patch = read_file(d.patch_path, &patch_size);
    if (!patch) return set_status(v, "patch file missing");
    owned[1] = patch;
    int status = snes_rom_patch_apply(source, source_size, patch, patch_size, kPatchedLimit, image, image_size);
    if (status != kRomPatchOk) return set_status(v, snes_rom_patch_status_text(status));
    // Recorded only after success, since the applier hands out no buffer otherwise. From here on a
    // failed check still gets the image released.
    owned[2] = *image;
    if (d.has_patched_sha256 && !digest_matches(*image, *image_size, d.patched_sha256))
      return set_status(v, "patched ROM does not match its declared digest");
  } else {
    *image = static_cast<u8*>(std::malloc(source_size));
    if (!*image) return set_status(v, "out of memory");
    owned[2] = *image;
    // A copy even without a patch: the caller then owns the image in both cases, and it does not
    // point into the source file's buffer, which is freed after the check.
    std::memcpy(*image, source, source_size);
    *image_size = source_size;
  }

  if (!snes_program_module_rom_matches(v->module_handle, *image, *image_size)) {
    char text[160];
    std::snprintf(text, sizeof(text), "image does not match module '%s'", d.module);
    return set_status(v, text);
  }
  // An empty status goes with a variant that is ready.
  v->status[0] = '\0';
  return 1;
}

}  // namespace

int digest_matches(const u8* data, size_t size, const u8 digest[32]) {
  u8 actual[32];
  sha256_compute(data, size, actual);
  return std::memcmp(actual, digest, 32) == 0 ? 1 : 0;
}

// Runs the whole check and frees what it built. With a null out_image it is a test only; otherwise
// the caller receives the image on success and must free it, and gets NULL on failure.
int check_declared(SnesVariant* v, const u8* rom, size_t rom_size, u8** out_image, size_t* out_size) {
  v->module_handle = snes_program_module_find(v->decl.module);
  if (out_image) *out_image = nullptr;
  u8* owned[3] = {nullptr, nullptr, nullptr};  // source file, patch, image
  u8* image = nullptr;
  size_t image_size = 0;
  int ready = check_steps(v, rom, rom_size, owned, &image, &image_size);
  if (ready && out_image) {
    *out_image = image;
    if (out_size) *out_size = image_size;
    // Ownership passes to the caller; clearing the slot keeps the loop below from freeing the
    // image.
    owned[2] = nullptr;
  }
  for (u8* p : owned) std::free(p);
  return ready;
}

// Brings `ready` and `status` up to date for every variant. Built-in ones are always ready; each
// declared one may have its files read, patched and hashed, and the result is thrown away, so this
// is too slow to call every frame.
void snes_variant_refresh(const u8* rom, size_t rom_size) {
  VariantRegistry& r = variant_registry();
  for (u32 i = 0; i < r.count; i++) {
    SnesVariant* v = &r.variants[i];
    if (v->builtin) {
      v->module_handle = snes_program_module_find(v->decl.module);
      v->status[0] = '\0';
      v->ready = 1;
    } else {
      v->ready = (u32)check_declared(v, rom, rom_size, nullptr, nullptr);
    }
  }
}

// A built-in variant at profile 1 or below uses the base folder itself; the rest get a folder of
// their own, such as saves/variants/NAME/p2. Returns the full length as snprintf does, so a result
// of `size` or more means the path was cut. A null buf only measures.
int snes_variant_save_root(const SnesVariant* variant, int profile, const char* base, char* buf, size_t size) {
  base = base_or_saves(base);
  if (!variant || (variant->builtin && profile < 2)) return std::snprintf(buf, buf ? size : 0, "%s", base);
  return std::snprintf(buf, buf ? size : 0, "%s/variants/%s/p%d", base, variant->decl.save_namespace,
                       clamp_profile(profile));
}

int snes_variant_store_last_selection(const char* base, const SnesVariant* variant, int profile) {
  base = base_or_saves(base);
  char folder[kPathSize], path[kPathSize];
  int n = std::snprintf(folder, sizeof(folder), "%s/variants", base);
  int m = std::snprintf(path, sizeof(path), "%s/variants/last-selection.txt", base);
  // `folder` is the shorter of the two paths, so it fits whenever `path` does.
  if (n < 0 || m < 0 || (size_t)m >= sizeof(path)) return 0;
  platform_mkdirs(folder);
  char text[kPathSize];
  // The id on the first line, the profile on the second. A null variant writes an empty id, which
  // loading reports as no selection.
  const int length = std::snprintf(text, sizeof(text), "%s\n%d\n", variant ? variant->decl.id : "", profile);
  if (length < 0 || (size_t)length >= sizeof(text)) return 0;
  return WriteWholeFileReplacing(path, text, (size_t)length) ? 1 : 0;
}

int snes_variant_load_last_selection(const char* base, char* id_buf, size_t id_size, int* profile_out) {
  base = base_or_saves(base);
  char path[kPathSize];
  int m = std::snprintf(path, sizeof(path), "%s/variants/last-selection.txt", base);
  if (m < 0 || (size_t)m >= sizeof(path)) return 0;
  FILE* f = OpenRegularFile(path, "r");
  if (!f) return 0;
  char line[128];
  if (!std::fgets(line, sizeof(line), f)) {
    std::fclose(f);
    return 0;
  }
  // The rest of an overlong first line is not the profile.
  if (!std::strchr(line, '\n')) {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
  }
  size_t length = std::strlen(line);
  while (length && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
  if (length == 0) {
    std::fclose(f);
    return 0;
  }
  char second[32];
  // A missing, non-numeric or out-of-range second line leaves profile 1; atoi gives 0 for text
  // without a number.
  int profile = 1;
  if (std::fgets(second, sizeof(second), f)) {
    int value = std::atoi(second);
    if (value >= 1 && value <= 3) profile = value;
  }
  std::fclose(f);
  // Set even if the call goes on to return 0 because the id is unknown or does not fit.
  if (profile_out) *profile_out = profile;
  if (!id_buf || id_size == 0) return 0;
  std::snprintf(id_buf, id_size, "%s", line);
  // An id cut to fit the caller's buffer could name another variant.
  return length < id_size && snes_variant_find(line) ? 1 : 0;
}

// Every failure returns before the module, frame driver and save root are touched, so a refused
// request does not disturb them. On success *out_owned tells whether the caller must free the
// image: 0 for a built-in variant, which hands back the caller's own `rom`, and 1 for a built
// image.
int snes_variant_prepare(const char* id, int profile, const u8* rom, size_t rom_size, const u8** out_image,
                         size_t* out_size, int* out_owned, char* err, size_t err_size) {
  if (err && err_size) err[0] = '\0';
  if (!id || !out_image || !out_size || !out_owned) {
    set_error(err, err_size, "invalid variant request");
    return 0;
  }
  SnesVariant* v = snes_variant_find(id);
  if (!v) {
    set_error(err, err_size, "unknown variant");
    return 0;
  }
  const int requested = profile;
  profile = clamp_profile(profile);

  const u8* image = nullptr;
  size_t image_size = 0;
  int owned = 0;
  if (v->builtin) {
    v->module_handle = snes_program_module_find(v->decl.module);
    if (!rom || rom_size == 0) {
      set_error(err, err_size, "no launched ROM");
      return 0;
    }
    image = rom;
    image_size = rom_size;
  } else {
    u8* built = nullptr;
    if (!check_declared(v, rom, rom_size, &built, &image_size)) {
      v->ready = 0;
      set_error(err, err_size, v->status);
      return 0;
    }
    image = built;
    owned = 1;
  }

  VariantRegistry& r = variant_registry();
  // A root cut to fit would let two variants (or two titles) share one save
  // folder: a base that does not fit fails like a composed root and is not kept.
  if (!r.base_root[0]) {
    // Read once and kept, because RtlSetSaveRoot is given the variant's own folder below; later
    // variants must start from the first base and not from that folder.
    const char* root = RtlSaveRoot();
    int base_length = std::snprintf(r.base_root, sizeof(r.base_root), "%s", root && *root ? root : "saves");
    if (base_length < 0 || (size_t)base_length >= sizeof(r.base_root)) {
      r.base_root[0] = '\0';
      if (owned) std::free(const_cast<u8*>(image));
      set_error(err, err_size, "save folder path is too long");
      return 0;
    }
  }
  char save_root[kVariantRootSize];
  int length = snes_variant_save_root(v, requested, r.base_root, save_root, sizeof(save_root));
  if (length < 0 || (size_t)length >= sizeof(save_root)) {
    if (owned) std::free(const_cast<u8*>(image));
    set_error(err, err_size, "save folder path is too long");
    return 0;
  }

  // No step from here on makes the call fail.
  v->ready = 1;
  snes_program_module_select(v->module_handle);
  snes_generic_frame_driver_set_boot_policy(v->builtin ? nullptr : &v->decl.boot);
  snes_generic_frame_driver_reset();
  const RtlGameInfo* info = snes_variant_game_info_for(v);
  RtlRegisterGame(info);
  if (info && info->session_reset) info->session_reset();

  platform_mkdirs(save_root);
  RtlSetSaveRoot(save_root);
  RtlEnsureSaveDir();

  // The index is v's position in the registry array, so v must point into r.variants.
  r.active = (int)(v - r.variants);
  r.active_profile = profile;
  // Stored under the common base, so one file serves all variants. The result is ignored: a
  // selection that cannot be saved does not stop the game.
  snes_variant_store_last_selection(r.base_root, v, profile);
  std::fprintf(stderr, "[variant] active '%s' (module %s) profile %d saves=%s\n", v->decl.id,
               v->module_handle ? v->module_handle->id : "default", profile, save_root);
  *out_image = image;
  *out_size = image_size;
  *out_owned = owned;
  return 1;
}
