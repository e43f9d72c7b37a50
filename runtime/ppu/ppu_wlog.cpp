// Diagnostic ring of the most recent PPU register writes, each stamped with
// the frame, the scanline it affects and who made it. Always on; one 12-byte
// store per write.
#include "base/runtime_globals.h"
#include "runtime/ppu/ppu.h"

u8 g_ppu_wlog_src;

enum : u32 { kWlogEntries = 1u << 17, kWlogMask = kWlogEntries - 1 };

static PpuWriteLogEntry s_wlog[kWlogEntries];
static u32 s_wlog_head;        // entries ever written
static u16 s_wlog_line;        // line that writes made now affect
static u32 s_wlog_line_frame;  // frame s_wlog_line belongs to

void ppu_wlog_begin_line(u32 line) {
  s_wlog_line = (u16)(line + 1);
  s_wlog_line_frame = snes_frame_counter;
}

static inline u16 current_line(u32 frame) {
  return s_wlog_line_frame == frame ? s_wlog_line : 0;
}

void ppu_wlog_note_reg(u16 address, u8 value) {
  u32 frame = snes_frame_counter;
  PpuWriteLogEntry& e = s_wlog[s_wlog_head & kWlogMask];
  e.frame = frame;
  e.line = (i16)current_line(frame);
  e.address = address;
  e.value = value;
  e.source = g_ppu_wlog_src;
  s_wlog_head++;
}

void ppu_wlog_position(u32* frame, u16* line) {
  u32 f = snes_frame_counter;
  if (frame) *frame = f;
  if (line) *line = current_line(f);
}

int ppu_wlog_collect(u32 frame, PpuWriteLogEntry* items, int capacity, i32* evicted) {
  u32 prev = frame - 1;
  bool wrapped = s_wlog_head >= kWlogEntries;
  u32 oldest = wrapped ? s_wlog_head - kWlogEntries : 0;
  if (evicted) {
    *evicted = 0;
    if (wrapped) {
      // When even the oldest surviving write is already inside the window,
      // the window's start may have been overwritten.
      const PpuWriteLogEntry& o = s_wlog[oldest & kWlogMask];
      if (o.frame > prev || (o.frame == prev && o.line > 224)) *evicted = 1;
    }
  }
  if (s_wlog_head == 0 || capacity < 1 || !items) return 0;

  int n = 0;
  for (u32 i = oldest; i != s_wlog_head && n < capacity; i++) {
    const PpuWriteLogEntry& e = s_wlog[i & kWlogMask];
    if (e.frame == prev && e.line > 224) {
      items[n] = e;
      items[n].frame = frame;
      items[n].line = -1;
      n++;
    } else if (e.frame == frame && e.line <= 224) {
      items[n++] = e;
    }
  }
  return n;
}
