// Serial controller ports, multitaps and the automatic read after vblank.
#include "runtime/machine/joypad.h"

#include <cstring>

#include "runtime/machine/snes.h"

// Turns the buttons held for up to eight seats into what a program reads from two controller
// ports, bit by bit or through the automatic read. latch copies the current buttons and rewinds
// the read positions; the strobe and the auto-read both start with it, and joypad_read_port then
// hands out the frozen bits call by call. g_jp keeps this state between calls, while the Snes
// object supplies the input of two plain pads and carries its own serial counters. A multitap on
// port 1 moves port 2's first seat from 1 to 4, and a multitap's four seats are read as two pairs.
JoypadState g_jp;

static bool any_multitap() { return g_jp.multitap[0] || g_jp.multitap[1]; }

// First seat a port shows: port 2 starts after port 1's four multitap seats.
static int base_seat(int port) {
  if (port == 0) return 0;
  return g_jp.multitap[0] ? 4 : 1;
}

// 1 selects the second pair of a multitap (its I/O bit is low).
static int pair_select(int port) { return g_jp.iobit[port] ? 0 : 1; }

// Reverses the 16 bits by swapping bytes, nibbles, pairs and single bits: 0x0001 goes through
// 0x0100, 0x1000 and 0x4000 to 0x8000.
u16 joypad_auto_read_word(u16 mask) {
  u16 v = (u16)(mask >> 8 | mask << 8);
  v = (u16)((v & 0xF0F0) >> 4 | (v & 0x0F0F) << 4);
  v = (u16)((v & 0xCCCC) >> 2 | (v & 0x3333) << 2);
  v = (u16)((v & 0xAAAA) >> 1 | (v & 0x5555) << 1);
  return v;
}

u8 joypad_auto_read_reg(u16 mask, int index) {
  u16 r = joypad_auto_read_word(mask);
  return (index & 1) ? (u8)(r >> 8) : (u8)r;
}

void joypad_set_pad(int seat, u16 mask) {
  // Without a multitap, latch overwrites seats 0 and 1 with the input held in Snes.
  if (seat >= 0 && seat < 8) g_jp.pads[seat] = mask & 0xFFF;
}
u16 joypad_get_pad(int seat) { return (seat >= 0 && seat < 8) ? g_jp.pads[seat] : 0; }

void joypad_set_connected(int seat, bool on) {
  if (seat >= 0 && seat < 8) g_jp.connected[seat] = on ? 1 : 0;
}
int joypad_get_connected(int seat) { return (seat >= 0 && seat < 8) ? (g_jp.connected[seat] ? 1 : 0) : 0; }

int joypad_player_count() { return 2 + (g_jp.multitap[0] ? 3 : 0) + (g_jp.multitap[1] ? 3 : 0); }

void joypad_set_multitap(int port, bool on) {
  if (port < 0 || port > 1) return;
  u8 flag = on ? 1 : 0;
  // Setting the same value again must not touch the connected flags; a real change marks every
  // seat in play as connected, even one switched off before.
  if ((g_jp.multitap[port] ? 1 : 0) == flag) return;
  g_jp.multitap[port] = flag;
  for (int seat = 0; seat < joypad_player_count(); seat++) g_jp.connected[seat] = 1;
}
int joypad_get_multitap(int port) { return (port == 0 || port == 1) ? (g_jp.multitap[port] ? 1 : 0) : 0; }

void joypad_reset_state() {
  // Multitaps survive the reset; they also decide how many seats are marked connected below.
  u8 taps[2] = {g_jp.multitap[0], g_jp.multitap[1]};
  memset(&g_jp, 0, sizeof(g_jp));
  g_jp.multitap[0] = taps[0];
  g_jp.multitap[1] = taps[1];
  for (int seat = 0; seat < joypad_player_count(); seat++) g_jp.connected[seat] = 1;
}

void joypad_saveload(SaveLoadInfo* stream) {
  if (stream) saveload_bytes(stream, &g_jp, sizeof(g_jp));
}

void* joypad_state_blob(size_t* out_size) {
  if (out_size) *out_size = sizeof(g_jp);
  return &g_jp;
}

// Shared by the strobe and the auto-read.
static void latch(Snes* snes) {
  if (!any_multitap()) {
    g_jp.pads[0] = snes->input1 & 0xFFF;
    g_jp.pads[1] = snes->input2 & 0xFFF;
  }
  u16 p0 = g_jp.pads[0], p1 = g_jp.pads[1];
  memcpy(g_jp.latched, g_jp.pads, sizeof(g_jp.latched));
  memset(g_jp.positions, 0, sizeof(g_jp.positions));
  snes->serialShift1 = p0;
  snes->serialShift2 = p1;
}

void joypad_write_strobe(Snes* snes, u8 value) {
  if (!snes) return;
  // Latching on the write that lowers the strobe as well freezes the buttons at that moment, and
  // later reads start from bit 0.
  if ((value & 1) || snes->strobeLatch) {
    latch(snes);
    snes->serialIndex1 = snes->serialIndex2 = 0;
  }
  snes->strobeLatch = value & 1;
}

// Data line of a multitap seat at a serial position: 16 buttons, then the
// connected flag, then 1s.
static u8 seat_bit(int seat, u8 pos) {
  if (pos < 16) return (g_jp.latched[seat] >> pos) & 1;
  if (pos == 16) return g_jp.connected[seat] ? 1 : 0;
  return 1;
}

u8 joypad_read_port(Snes* snes, int port) {
  if (!snes || port < 0 || port > 1) return 1;
  int base = base_seat(port);
  if (g_jp.multitap[port]) {
    if (snes->strobeLatch) return 2;
    int s = pair_select(port);
    // Each pair has its own position, so a host that flips the I/O bit half-way resumes the other
    // pair where it stood. Port 1, pair 1 uses slot 3.
    u8* pos = &g_jp.positions[2 * port + s];
    u8 d0 = seat_bit(base + 2 * s, *pos);
    u8 d1 = seat_bit(base + 2 * s + 1, *pos);
    // Stops at 255, since a wrap to 0 would send the buttons again.
    if (*pos < 255) (*pos)++;
    return (u8)(d0 | d1 << 1);
  }
  if (snes->strobeLatch) {
    // While the strobe is held the shift register keeps reloading: B is live.
    u16 live = g_jp.multitap[1 - port] ? g_jp.pads[base] : (port == 0 ? snes->input1 : snes->input2);
    return live & 1;
  }
  u8* pos = &g_jp.positions[2 * port];
  u8 d0 = *pos < 16 ? (g_jp.latched[base] >> *pos) & 1 : 1;
  if (*pos < 255) (*pos)++;
  u8* index = port == 0 ? &snes->serialIndex1 : &snes->serialIndex2;
  if (*index < 16) (*index)++;
  return d0;
}

u8 joypad_read_serial(Snes* snes, int port) { return joypad_read_port(snes, port) & 1; }

void joypad_write_iobit(Snes*, u8 value) {
  g_jp.iobit[0] = (value >> 6) & 1;
  g_jp.iobit[1] = (value >> 7) & 1;
}

u8 joypad_read_iobit() { return (u8)((g_jp.iobit[1] ? 1 : 0) << 7 | (g_jp.iobit[0] ? 1 : 0) << 6); }

void joypad_auto_read(Snes* snes) {
  if (!snes) return;
  latch(snes);
  if (g_jp.multitap[0]) {
    int s = pair_select(0);
    g_jp.autoWords[0] = joypad_auto_read_word(g_jp.latched[2 * s]);
    g_jp.autoWords[2] = joypad_auto_read_word(g_jp.latched[2 * s + 1]);
    // The pair just read counts as shifted out; the other pair stays at 0, where latch put it, and
    // can still be read serially.
    g_jp.positions[s] = 16;
  } else {
    g_jp.autoWords[0] = joypad_auto_read_word(g_jp.latched[0]);
    g_jp.autoWords[2] = 0;
    g_jp.positions[0] = 16;
  }
  int b = base_seat(1);
  if (g_jp.multitap[1]) {
    int s = pair_select(1);
    g_jp.autoWords[1] = joypad_auto_read_word(g_jp.latched[b + 2 * s]);
    g_jp.autoWords[3] = joypad_auto_read_word(g_jp.latched[b + 2 * s + 1]);
    g_jp.positions[2 + s] = 16;
  } else {
    g_jp.autoWords[1] = joypad_auto_read_word(g_jp.latched[b]);
    g_jp.autoWords[3] = 0;
    g_jp.positions[2] = 16;
  }
  snes->serialIndex1 = snes->serialIndex2 = 16;
  g_jp.autoValid = 1;
}

u8 joypad_auto_read_reg_addr(Snes* snes, u16 address) {
  if (address < 0x4218 || address > 0x421F) return 0;
  int index = (address - 0x4218) >> 1;
  int odd = address & 1;
  if (any_multitap()) {
    // Reads as zero until the first auto-read after a reset.
    if (!g_jp.autoValid) return 0;
    u16 word = g_jp.autoWords[index];
    return odd ? (u8)(word >> 8) : (u8)word;
  }
  // Without multitaps the registers follow the host's live input.
  if (!snes || index > 1) return 0;
  return joypad_auto_read_reg(index == 0 ? snes->input1 : snes->input2, odd);
}
