/*
 * Settles on one ROM path and checks it before it is used. The public resolvers wrap their
 * expected hash in an Expectation and share resolve(), which takes a command line path if there is
 * one, else the path remembered in rom.cfg, else asks through the file dialog until a file passes
 * or the user cancels. check_candidate judges each path and accept() remembers the winner. The
 * warning box and the deferral flag are static state read during this, so they must be set before
 * resolving. Separate helpers look for a ROM by name, compare files and examine images already in
 * memory.
 */
#include "host/startup/rom_resolve.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/hash.h"
#include "base/ini_text.h"
#include "host/startup/desktop_host.h"
#include "host/startup/host_args.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"

static RomWarningBoxFn s_warning_box;

void velmora_rom_set_warning_box(RomWarningBoxFn fn) { s_warning_box = fn; }

// The terminal gets the message in every case; the box comes on top once one is installed.
static void warn_wrong_rom(const char* message) {
  fprintf(stderr, "[Launcher] %s\n", message);
  if (s_warning_box) s_warning_box("Wrong ROM", message);
}

// Returns 1 only when the whole file was read. The record is zeroed first, so after a failure
// rom_image_free has a null buffer to free, which does nothing.
int rom_image_load(const char* path, RomImage* image) {
  memset(image, 0, sizeof *image);
  FileReadOutcome how;
  FILE* f = OpenRegularFile(path, "rb", &how);
  if (!f) {
    if (const char* refusal = FileReadRefusal(how))
      fprintf(stderr, "[Launcher] Cannot open '%s': it %s\n", path ? path : "", refusal);
    else
      fprintf(stderr, "[Launcher] Cannot open '%s'\n", path ? path : "");
    return 0;
  }
  if (how.size_reported <= 0) {
    fclose(f);
    return 0;
  }
  size_t size = (size_t)how.size_reported;
  u8* buffer = static_cast<u8*>(malloc(size));
  if (!buffer) {
    fclose(f);
    return 0;
  }
  size_t got = fread(buffer, 1, size, f);
  fclose(f);
  // A short read fails the load, since a hash over part of the file would be meaningless.
  if (got != size) {
    free(buffer);
    return 0;
  }
  image->buffer = buffer;
  image->data = buffer;
  image->size = size;
  // A ROM image comes in whole kilobytes, so 512 bytes over means a copier header. A file of
  // 1049088 bytes leaves 512, so data moves on by 512 and size becomes 1048576. buffer keeps the
  // start, the pointer free() needs.
  if (size % 1024 == 512) {
    image->data = buffer + 512;
    image->size = size - 512;
  }
  return 1;
}

void rom_image_free(RomImage* image) {
  free(image->buffer);
  memset(image, 0, sizeof *image);
}

// Each pass writes two digits and a terminator that the next pass overwrites; the last terminator
// lands on out[64].
static void hex_lower(const u8* digest, char out[65]) {
  for (int i = 0; i < 32; i++) snprintf(out + i * 2, 3, "%02x", digest[i]);
}

// An expected value of 0 accepts any image, but only after it has loaded, so an unreadable file
// still fails. The warning goes out here, before the caller decides what a mismatch means.
int velmora_rom_verify_crc32(const char* path, u32 expected) {
  RomImage image;
  if (!rom_image_load(path, &image)) return 0;
  u32 got = crc32_compute(image.data, image.size);
  rom_image_free(&image);
  if (expected == 0 || got == expected) return 1;
  char message[256];
  snprintf(message, sizeof message,
           "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct ROM file.", expected,
           got);
  warn_wrong_rom(message);
  return 0;
}

int velmora_rom_verify_sha256(const char* path, const u8* expected) {
  RomImage image;
  if (!rom_image_load(path, &image)) return 0;
  u8 got[32];
  sha256_compute(image.data, image.size, got);
  rom_image_free(&image);
  if (!expected || memcmp(got, expected, 32) == 0) return 1;
  char want_hex[65], got_hex[65], message[512];
  hex_lower(expected, want_hex);
  hex_lower(got, got_hex);
  snprintf(message, sizeof message,
           "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\nPlease select the correct ROM file.", want_hex,
           got_hex);
  warn_wrong_rom(message);
  return 0;
}

// Returns the index of the first equal hash. -1 stands both for a file that did not load and for
// one that matches nothing; the hash is printed only in the second case.
int velmora_rom_match_sha256(const char* path, const u8 (*list)[32], size_t count) {
  RomImage image;
  if (!rom_image_load(path, &image)) return -1;
  u8 got[32];
  sha256_compute(image.data, image.size, got);
  rom_image_free(&image);
  for (size_t i = 0; i < count; i++) {
    if (memcmp(got, list[i], 32) == 0) return (int)i;
  }
  char hex[65];
  hex_lower(got, hex);
  fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", hex);
  return -1;
}

int velmora_rom_is_readable(const char* path) {
  const int fd = path && path[0] ? OpenRegularFileFd(path, nullptr, 0) : -1;
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

// Falls back to rom.cfg in the working directory when no path beside the executable can be formed.
static void rom_cfg_path(char* out, size_t size) {
  if (!velmora_exe_dir_path("rom.cfg", out, size)) snprintf(out, size, "rom.cfg");
}

// The buffer holds a terminated string on every return once it is non-null and has room, and it is
// empty whenever the result is 0.
int velmora_rom_cache_read(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  char path[kPlatformPathMax];
  rom_cfg_path(path, sizeof path);
  FileReadOutcome how;
  FILE* f = OpenRegularFile(path, "rb", &how);
  if (!f) {
    if (const char* refusal = FileReadRefusal(how))
      fprintf(stderr, "[Launcher] Cannot read %s: it %s\n", path, refusal);
    return 0;
  }
  bool got = fgets(buffer, (int)size, f) != nullptr;
  fclose(f);
  if (!got) {
    buffer[0] = 0;
    return 0;
  }
  // Both line endings are stripped: "a.sfc\r\n" becomes "a.sfc". A file with just a line break
  // counts as nothing remembered.
  size_t n = strlen(buffer);
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = 0;
  return n > 0 ? 1 : 0;
}

int velmora_rom_cache_write(const char* path) {
  if (!path || !path[0]) return 0;
  char cfg[kPlatformPathMax];
  rom_cfg_path(cfg, sizeof cfg);
  // Through a temporary file: a stop halfway keeps the path remembered before.
  std::string line = std::string(path) + "\n";
  if (WriteWholeFileReplacing(cfg, line.data(), line.size())) return 1;
  fprintf(stderr, "[Launcher] Cannot write %s\n", cfg);
  return 0;
}

int velmora_pick_rom_file(char* buffer, size_t size) {
  static const PlatformFileFilter kFilters[] = {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"},
                                                {"All Files (*.*)", "*.*"}};
  return platform_pick_file("Select SNES ROM", kFilters, 2, buffer, size) ? 1 : 0;
}

namespace {
enum class Check { kCrc32, kSha256, kList };
// kind says which of the other fields check_candidate reads. The hash pointers are borrowed and
// must stay valid until the resolver returns.
struct Expectation {
  Check kind;
  u32 crc32;
  const u8* sha256;
  const u8 (*list)[32];
  size_t count;
};
}  // namespace

// How strict this is depends on where the path came from. A CRC or SHA-256 mismatch rejects a
// remembered or picked file, so resolve() asks again, but a command line path passes with a
// warning. A list mismatch rejects neither.
static bool check_candidate(const char* path, bool from_command_line, const Expectation& e) {
  // A path that does not open is never taken, so it never reaches rom.cfg
  // (where it would fail every later start without a ROM argument).
  FileReadOutcome how;
  const int fd = OpenRegularFileFd(path, &how, 0);
  if (fd >= 0) close(fd);
  if (fd < 0) {
    const char* refusal = FileReadRefusal(how);
    if (refusal && (from_command_line || e.kind != Check::kList))
      fprintf(stderr, "[Launcher] Cannot open '%s': it %s\n", path, refusal);
    else if (from_command_line || e.kind != Check::kList)
      fprintf(stderr, "[Launcher] Cannot open '%s'\n", path);
    else
      fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n", path);
    return false;
  }
  switch (e.kind) {
    case Check::kCrc32:
      if (e.crc32 == 0 || velmora_rom_verify_crc32(path, e.crc32)) return true;
      if (from_command_line) {
        fprintf(stderr, "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n", path);
        return true;
      }
      return false;
    case Check::kSha256:
      if (!e.sha256 || velmora_rom_verify_sha256(path, e.sha256)) return true;
      if (from_command_line) {
        fprintf(stderr, "[Launcher] Warning: SHA-256 mismatch for '%s' - continuing anyway\n", path);
        return true;
      }
      return false;
    case Check::kList:
      // A null or empty list skips the hashing altogether.
      if (e.list && e.count > 0 && velmora_rom_match_sha256(path, e.list, e.count) < 0) {
        fprintf(stderr,
                "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; the game may "
                "misbehave.\n",
                path);
      }
      return true;
  }
  return false;
}

static bool s_cache_deferred;

void velmora_rom_cache_defer(int on) { s_cache_deferred = on != 0; }

// A rom.cfg that cannot be written does not undo the acceptance; the path is just not remembered
// for the next start.
static int accept(const char* dest) {
  if (!s_cache_deferred) velmora_rom_cache_write(dest);
  printf("[Launcher] ROM: %s\n", dest);
  return 1;
}

static int resolve(int argc, char** argv, char* dest, size_t size, const Expectation& e) {
  if (!dest || size == 0) return 0;
  dest[0] = 0;
  // The first argument that is neither empty nor starts with '-' decides the outcome: if it fails,
  // the resolver gives up without trying later arguments, rom.cfg or the dialog.
  for (int i = 1; i < argc; i++) {
    const char* a = argv ? argv[i] : nullptr;
    if (!a || !a[0] || a[0] == '-') continue;
    // Made absolute because the path may go to rom.cfg, and a later start can have another working
    // directory.
    if (!velmora_abspath(a, dest, size)) snprintf(dest, size, "%s", a);
    if (!check_candidate(dest, true, e)) {
      dest[0] = 0;
      return 0;
    }
    return accept(dest);
  }
  bool have = velmora_rom_cache_read(dest, size) != 0;
  // The remembered path gets one try. If rom.cfg names a deleted file, the check fails, have turns
  // false and each further pass opens the dialog; cancelling it leaves the loop.
  for (;;) {
    if (!have && !velmora_pick_rom_file(dest, size)) break;
    if (check_candidate(dest, false, e)) return accept(dest);
    dest[0] = 0;
    have = false;
  }
  fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
  dest[0] = 0;
  return 0;
}

int velmora_launcher_resolve_rom(int argc, char** argv, char* dest, size_t size, u32 expected_crc32) {
  return resolve(argc, argv, dest, size, {Check::kCrc32, expected_crc32, nullptr, nullptr, 0});
}

int velmora_launcher_resolve_rom_sha256(int argc, char** argv, char* dest, size_t size, const u8* expected_sha256) {
  return resolve(argc, argv, dest, size, {Check::kSha256, 0, expected_sha256, nullptr, 0});
}

int velmora_launcher_resolve_rom_sha256_multi(int argc, char** argv, char* dest, size_t size, const u8 (*list)[32],
                                              size_t count) {
  return resolve(argc, argv, dest, size, {Check::kList, 0, nullptr, list, count});
}

// The executable's folder is tried before the working directory. The buffer stays empty when
// neither has a readable file of that name.
void FindRomBesideExeNamed(const char* rom_file_name, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  if (!rom_file_name || !rom_file_name[0]) return;
  char path[1024];
  if (velmora_exe_dir_path(rom_file_name, path, sizeof path) && velmora_rom_is_readable(path)) {
    snprintf(buffer, size, "%s", path);
    return;
  }
  if (velmora_rom_is_readable(rom_file_name)) snprintf(buffer, size, "%s", rom_file_name);
}

void FindRomBesideExe(char* buffer) { FindRomBesideExeNamed(g_game ? g_game->rom_file_name : nullptr, buffer, 1024); }

bool SameRomImage(const char* a, const char* b) {
  // A missing path leaves nothing to compare and counts as the same image; equal paths are not
  // opened.
  if (!a || !a[0] || !b || !b[0] || strcmp(a, b) == 0) return true;
  FILE* fa = OpenRegularFile(a, "rb");
  FILE* fb = OpenRegularFile(b, "rb");
  bool same = fa && fb;
  while (same) {
    char ba[4096], bb[4096];
    size_t na = fread(ba, 1, sizeof ba, fa);
    size_t nb = fread(bb, 1, sizeof bb, fb);
    // Raw bytes are compared, so a dump with a copier header differs from the same dump without
    // one. Different lengths show up as unequal counts: files of 5000 and 4096 bytes agree on the
    // first block at most, then read 904 against 0.
    if (na != nb || memcmp(ba, bb, na) != 0) same = false;
    if (na == 0) break;
  }
  // A read error also ends in a short count and would pass for the end of the file, so it is ruled
  // out separately.
  if (fa && ferror(fa)) same = false;
  if (fb && ferror(fb)) same = false;
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  return same;
}

bool velmora_rom_cut_short(const u8* data, size_t size, char* why, size_t why_size) {
  // The cartridge code takes the length as an int, hence the upper limit.
  if (!data || size == 0 || size > 0x7fffffff) return false;
  CartHeader h;
  const int used = cart_pickHeader(data, (int)size, &h, nullptr);
  if (used < 0) return false;
  const size_t image = used & 1 ? size - 512 : size;
  // With a header giving 1048576 bytes, an image of 1000000 leaves 16960 over whole banks and is
  // reported. One of 524288 fills 16 banks exactly and is not.
  if (image % 0x8000 == 0 || image >= h.romSize) return false;
  if (why && why_size)
    snprintf(why, why_size, "the file is cut short: %zu bytes, where its header gives %u KB", image, h.romSize / 1024);
  return true;
}

bool velmora_rom_image_loads(const u8* data, size_t size, long* sram_size) {
  // Cleared before anything can fail, so every failing path reports 0.
  if (sram_size) *sram_size = 0;
  if (!data || size > 0x7fffffff) return false;
  // Static to keep 128 KB off the stack. Calls share it, so two must not overlap.
  static u8 scratch_ram[0x20000];
  Snes* snes = snes_init(scratch_ram);
  const bool ok = snes && snes_loadRom(snes, data, (int)size);
  // Has to be read before snes_free releases the machine.
  if (ok && sram_size && snes->cart) *sram_size = (long)snes->cart->sramSize;
  snes_free(snes);
  return ok;
}
