/*
 * Two separate logs share one pattern: the first use looks up the environment switches, and all
 * state sits in globals. A scope runs enter, note, exit. Enter only snapshots the registers, the
 * first note prints the header line, and exit prints the closing line and counts the call, so a
 * scope without writes leaves no trace. The address watch filters, counts, prints and then tests
 * the halt byte in wlog_addr_note_via, which does no look-up itself: its callers run
 * wlog_addr_lazy first.
 */
#include "runtime/core/bridge/write_log.h"

#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "base/runtime_globals.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/interp_bridge.h"

FILE* g_wlog_fp;
u8 g_wlog_inited;
int g_wlog_configured = -1;
int g_wlog_max_calls = 3;
int g_wlog_calls;
int g_wlog_active;
u8 g_wlog_scope_open;
u8 g_wlog_scope_wrote;

int g_wlog_addr_enabled = -1;
FILE* g_wlog_addr_fp;
// Low bound above high bound is an empty range, so no address passes until a watch has been
// parsed.
u16 g_wlog_addr_lo = 0xFFFF;
u16 g_wlog_addr_hi = 0;
int g_wlog_addr_n;
int g_wlog_addr_cap = 2000000;
int g_wlog_addr_state;
int g_wlog_halt_off = -1;
u32 g_wlog_halt_min;

u16 g_wlog_eA, g_wlog_eX, g_wlog_eY;
u8 g_wlog_eM, g_wlog_eXf, g_wlog_eDB, g_wlog_ePB;
char g_wlog_tag[80];

static void wlog_scope_lazy() {
  if (g_wlog_inited) return;
  // Set before the open, so a path that cannot be opened is tried once and not on every call.
  g_wlog_inited = 1;
  g_wlog_configured = 0;
  if (const char* path = env_switch_text("VELMORA_WLOG")) {
    g_wlog_fp = fopen(path, "w");
    g_wlog_configured = g_wlog_fp != nullptr;
  }
  // Text that is not a number becomes 0 here, and then no scope opens.
  if (const char* v = env_switch_text("VELMORA_WLOG_MAXCALLS")) g_wlog_max_calls = atoi(v);
}

int wlog_scope_available() {
  wlog_scope_lazy();
  return g_wlog_fp && g_wlog_calls < g_wlog_max_calls;
}

void wlog_scope_enter(const char* tag) {
  wlog_scope_lazy();
  if (!g_wlog_fp) return;
  if (g_wlog_calls >= g_wlog_max_calls) {
    g_wlog_active = 0;
    return;
  }
  g_wlog_eA = g_cpu.A;
  g_wlog_eX = g_cpu.X;
  g_wlog_eY = g_cpu.Y;
  g_wlog_eM = g_cpu.m & 1;
  g_wlog_eXf = g_cpu.x & 1;
  g_wlog_eDB = g_cpu.DB;
  g_wlog_ePB = g_cpu.PB;
  // Copies at most 79 characters and always terminates, so the caller's string need not outlive
  // the scope.
  snprintf(g_wlog_tag, sizeof g_wlog_tag, "%s", tag ? tag : "");
  g_wlog_scope_open = 1;
  g_wlog_scope_wrote = 0;
  g_wlog_active = 1;
}

void wlog_scope_note(u8 bank, u16 addr, u16 value, int width) {
  if (!g_wlog_active || !g_wlog_fp) return;
  // The header waits for the first write and uses the values saved on entry, because the registers
  // may have changed since then.
  if (!g_wlog_scope_wrote) {
    fprintf(g_wlog_fp, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", g_wlog_calls, g_wlog_tag,
            g_wlog_eA, g_wlog_eX, g_wlog_eY, g_wlog_eM, g_wlog_eXf, g_wlog_eDB, g_wlog_ePB);
    g_wlog_scope_wrote = 1;
  }
  unsigned v = width == 2 ? value : (value & 0xFF);
  fprintf(g_wlog_fp, "%02X:%04X=%0*X w%d\n", bank, addr, width == 2 ? 4 : 2, v, width);
}

void wlog_scope_exit() {
  wlog_scope_lazy();
  if (!g_wlog_scope_open) return;
  g_wlog_scope_open = 0;
  g_wlog_active = 0;
  if (!g_wlog_scope_wrote || !g_wlog_fp) return;
  fprintf(g_wlog_fp, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", g_wlog_calls, g_cpu.A, g_cpu.X, g_cpu.Y,
          g_cpu.m & 1, g_cpu.x & 1, g_cpu.DB);
  // Raised after the closing line, so header and exit carry the same number: a limit of 3 gives
  // calls 0, 1 and 2.
  g_wlog_calls++;
  fflush(g_wlog_fp);
}

void wlog_addr_lazy() {
  g_wlog_addr_enabled = 0;
  const char* watch = env_switch_text("VELMORA_WLOG_ADDR");
  if (!watch) return;
  unsigned lo = 0, hi = 0;
  char path[512] = {0};
  // Three fields are needed: two hex bounds and a path, which may hold spaces and colons.
  // "100:1FF:out.txt" watches offsets 0x100 to 0x1FF in whatever bank is written.
  if (sscanf(watch, "%x:%x:%511[^\n]", &lo, &hi, path) == 3 && path[0]) {
    g_wlog_addr_lo = (u16)lo;
    g_wlog_addr_hi = (u16)hi;
    g_wlog_addr_fp = fopen(path, "w");
    if (g_wlog_addr_fp) {
      // Unbuffered, so the lines leading up to a crash are not lost in a stdio buffer.
      setvbuf(g_wlog_addr_fp, nullptr, _IONBF, 0);
      g_wlog_addr_enabled = 1;
    }
  }
  if (const char* cap = env_switch_text("VELMORA_WLOG_ADDR_CAP")) g_wlog_addr_cap = (int)strtol(cap, nullptr, 0);
  g_wlog_addr_state = env_switch_set("VELMORA_WLOG_STATE");
  if (const char* halt = env_switch_text("VELMORA_WLOG_ADDR_HALT")) {
    unsigned off = 0, min = 0;
    // Both numbers are hex, and unless both parse, the halt check stays off.
    if (sscanf(halt, "%x:%x", &off, &min) == 2) {
      g_wlog_halt_off = (int)off;
      g_wlog_halt_min = min;
    }
  }
}

// Direct-page byte or word of the state suffix. Only work RAM is read, straight
// from memory: reading I/O registers through the bus would acknowledge them
// and change open bus inside a diagnostic.
static u8 dp_byte(u16 d, u16 off) {
  u16 addr = (u16)(d + off);
  return addr < 0x2000 ? g_ram[addr] : 0;
}
// The shift binds tighter than the OR: the second byte becomes the high half.
static u16 dp_word(u16 d, u16 off) { return (u16)(dp_byte(d, off) | dp_byte(d, (u16)(off + 1)) << 8); }

static void write_state_suffix(FILE* f) {
  const CpuState& c = g_cpu;
  u16 d = c.D;
  fprintf(f,
          " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X p38=%04X p3C=%04X "
          "p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X p54=%04X p56=%02X p57=%02X",
          c.A, c.X, c.Y, c.S, c.D, c.DB, (unsigned)(c.m & 1), (unsigned)(c.x & 1), g_interp_wlog_pc24 & 0xFFFFFF,
          dp_byte(d, 0x36), dp_word(d, 0x34), dp_word(d, 0x38), dp_word(d, 0x3C), dp_word(d, 0x3E), dp_byte(d, 0x42),
          dp_byte(d, 0x46), dp_byte(d, 0x4A), dp_byte(d, 0x4E), dp_byte(d, 0x52), dp_byte(d, 0x53), dp_word(d, 0x54),
          dp_byte(d, 0x56), dp_byte(d, 0x57));
}

// WRAM offset the halt check watches for bank:addr, or -1 when never checked.
static long halt_offset_of(u8 bank, u16 addr) {
  if (bank == 0x7E) return addr;
  if (bank == 0x7F) return 0x10000L + addr;
  // Banks $00-$3F and $80-$BF mirror the first 8 KB, so 80:0010 and 7E:0010 both give 0x10.
  if (!(bank & 0x40) && addr < 0x2000) return addr;
  return -1;
}

void wlog_addr_note_via(u8 bank, u16 addr, u16 value, int width, const char* via) {
  if (addr < g_wlog_addr_lo || addr > g_wlog_addr_hi) return;
  // The count goes on past the cap, but such writes return here and skip the halt check too.
  int before = g_wlog_addr_n++;
  if (before >= g_wlog_addr_cap) return;
  const char* func = g_last_recomp_func ? g_last_recomp_func : "?";
  unsigned v = width == 2 ? value : (value & 0xFF);
  if (FILE* f = g_wlog_addr_fp) {
    fprintf(f, "f%-6d %02X:%04X=%0*X w%d %s%s%s", (int)snes_frame_counter, bank, addr, 2 * width, v, width, func,
            via ? " via=" : "", via ? via : "");
    if (g_wlog_addr_state) write_state_suffix(f);
    fputc('\n', f);
  }
  if (g_wlog_halt_off < 0) return;
  long off = halt_offset_of(bank, addr);
  if (off < 0) return;
  int byte = -1;
  // A word write can reach the watched byte with either half. With the halt offset at 0x101,
  // writing 0x1234 to 7E:0100 tests 0x12.
  if (off == g_wlog_halt_off) byte = value & 0xFF;
  else if (width == 2 && off + 1 == g_wlog_halt_off) byte = value >> 8;
  // The negative test has to come first: -1 cast to u32 would exceed nearly any minimum.
  if (byte < 0 || (u32)byte < g_wlog_halt_min) return;
  fprintf(stderr, "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for post-mortem\n",
          byte, (long)g_wlog_halt_off, (int)snes_frame_counter, func, g_interp_wlog_pc24 & 0xFFFFFF);
  if (g_interp_recent_dump_hook) g_interp_recent_dump_hook(512, stderr);
  // _Exit skips the normal shutdown, so buffered output, the scope log included, must be flushed
  // by hand.
  fflush(nullptr);
  _Exit(42);
}

void wlog_addr_note_direct(u32 wram_offset, u8 value, const char* via) {
  if (g_wlog_addr_enabled < 0) wlog_addr_lazy();
  if (g_wlog_addr_enabled <= 0) return;
  // Offsets are turned back into a bus address: 0x10005 is noted as 7F:0005.
  wlog_addr_note_via(wram_offset > 0xFFFF ? 0x7F : 0x7E, (u16)(wram_offset & 0xFFFF), value, 1, via);
}

void wlog_reset_for_test() {
  // The values below repeat the initialisers of the globals, so a changed default must be changed
  // in both places. The entry snapshot and tag are left alone because the next enter overwrites
  // them.
  if (g_wlog_fp) fclose(g_wlog_fp);
  if (g_wlog_addr_fp) fclose(g_wlog_addr_fp);
  g_wlog_fp = nullptr;
  g_wlog_addr_fp = nullptr;
  g_wlog_inited = 0;
  g_wlog_configured = -1;
  g_wlog_max_calls = 3;
  g_wlog_calls = 0;
  g_wlog_active = 0;
  g_wlog_scope_open = 0;
  g_wlog_scope_wrote = 0;
  g_wlog_addr_enabled = -1;
  g_wlog_addr_lo = 0xFFFF;
  g_wlog_addr_hi = 0;
  g_wlog_addr_n = 0;
  g_wlog_addr_cap = 2000000;
  g_wlog_addr_state = 0;
  g_wlog_halt_off = -1;
  g_wlog_halt_min = 0;
}
