// Up to eight controllers on the two serial ports, with a five-player
// multitap on either port, the I/O bits of $4201/$4213 and the auto-read.
#pragma once
#include <cstddef>
#include "base/types.h"
#include "base/saveload.h"

struct Snes;

// Streamed raw as a 58-byte image.
struct JoypadState {
  u16 pads[8];       // current 12-bit masks of seats 0..7
  u8 connected[8];
  u8 multitap[2];    // port 1 / port 2 has a multitap
  u8 iobit[2];       // $4201 bit 6 and bit 7
  u16 latched[8];    // masks latched at the last strobe or auto-read
  u8 positions[4];   // port 1 I/O high, port 1 I/O low, port 2 high, port 2 low
  u16 autoWords[4];  // $4218/9, $421A/B, $421C/D, $421E/F
  u8 autoValid;
  u8 reserved;
};
static_assert(sizeof(JoypadState) == 58, "JoypadState is streamed as a 58-byte image");
static_assert(offsetof(JoypadState, latched) == 28 && offsetof(JoypadState, positions) == 44 &&
              offsetof(JoypadState, autoWords) == 48 && offsetof(JoypadState, autoValid) == 56,
              "JoypadState stream layout");

extern JoypadState g_jp;

// Host side.
void joypad_set_pad(int seat, u16 mask);
u16 joypad_get_pad(int seat);
void joypad_set_connected(int seat, bool on);
int joypad_get_connected(int seat);
void joypad_set_multitap(int port, bool on);
int joypad_get_multitap(int port);
int joypad_player_count();
void joypad_reset_state();
void joypad_saveload(SaveLoadInfo* stream);
void* joypad_state_blob(size_t* out_size);

// Machine side.
void joypad_write_strobe(Snes* snes, u8 value);
u8 joypad_read_port(Snes* snes, int port);
u8 joypad_read_serial(Snes* snes, int port);
void joypad_write_iobit(Snes* snes, u8 value);
u8 joypad_read_iobit();
void joypad_auto_read(Snes* snes);
u8 joypad_auto_read_reg_addr(Snes* snes, u16 address);
u16 joypad_auto_read_word(u16 mask);
u8 joypad_auto_read_reg(u16 mask, int index);
