#include "app/interp_game.h"

#include <cstdio>
#include <cstring>

#include "base/hash.h"
#include "game/desktop_game_host.h"
#include "game/game_frame.h"
#include "game/vesk_mod_calls.h"
#include "host/desktop_host.h"
#include "runtime/core/frame_drivers.h"
#include "runtime/core/rtl_game.h"
#include "runtime/core/save_files.h"
#include "tools/headless/headless_game.h"


static char s_identity[32];
static const char* guard_identity() { return s_identity[0] ? s_identity : nullptr; }

static void hardware_reset() {
  snes_beam_frame_driver_reset();
  if (VeskCustomMusicOnReset) VeskCustomMusicOnReset();
}

static void run_frame() {
  FrameDriverResume resume;
  snes_beam_frame_driver_get_resume(&resume);
  GameFrameHousekeeping(resume.resume_pc == 0);
  snes_beam_frame_driver_run_frame();
}

// The headless runner's record (beam frame driver, its save-state records and
// resets) with the game's id, housekeeping and music reset, and the ROM's identity.
static const RtlGameInfo kInterpGameInfo = [] {
  RtlGameInfo g = *headless_game_info();
  g.id = "brazenwingvesk";
  g.run_frame = run_frame;
  g.hardware_reset = hardware_reset;
  g.guard_identity = guard_identity;
  return g;
}();

const RtlGameInfo* interp_game_info() { return &kInterpGameInfo; }

bool interp_save_root_for(const char* rom_path, char* out, size_t size) {
  const char* path = rom_path ? rom_path : "";
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  size_t n = strlen(base);
  const char* dot = strrchr(base, '.');
  if (dot && dot != base) n = (size_t)(dot - base);
  char name[65];
  size_t m = 0;
  for (size_t i = 0; i < n && m < sizeof name - 1; i++) {
    unsigned char c = (unsigned char)base[i];
    bool bad = c < 0x20 || c == 0x7F || strchr(":*?\"<>|", c) != nullptr;
    name[m++] = bad ? '_' : (char)c;
  }
  // A UTF-8 sequence cut by the length limit is dropped whole.
  while (m > 0 && ((unsigned char)name[m - 1] & 0xC0) == 0x80) m--;
  if (m > 0 && ((unsigned char)name[m - 1] & 0xC0) == 0xC0) m--;
  name[m] = 0;
  if (m == 0) snprintf(name, sizeof name, "rom");
  if (name[0] == '.') name[0] = '_';  // never "." or ".." or a hidden folder
  int length = snprintf(out, size, "saves/%s", name);
  return length > 0 && (size_t)length < size;
}

void interp_rom_identity(const u8* data, size_t size, char out[32]) {
  if (size % 1024 == 512) {
    data += 512;
    size -= 512;
  }
  u8 digest[32];
  sha256_compute(data, size, digest);
  int n = snprintf(out, 32, "rom ");
  for (int i = 0; i < 12; i++) n += snprintf(out + n, 32 - (size_t)n, "%02x", digest[i]);
}

// Runs once the ROM file is read, before the game is registered.
static void rom_loaded(const u8* data, size_t size) {
  interp_rom_identity(data, size, s_identity);
  char root[96];
  if (interp_save_root_for(g_rom_path, root, sizeof root)) RtlSetSaveRoot(root);
  fprintf(stderr, "[saves] %s: saves in %s/\n", g_rom_path ? g_rom_path : "(rom)", RtlSaveRoot());
}

const DesktopGameHost* interp_game_host() {
  static DesktopGameHost host = [] {
    DesktopGameHost h = kGameHost;
    h.game_info = &kInterpGameInfo;
    h.on_rom_loaded = rom_loaded;
    h.sram_path = nullptr;  // per ROM, known once the ROM is chosen
    return h;
  }();
  return &host;
}
