// Raster record and replay. The CPU runs a whole frame before anything is
// drawn, so mid-frame register changes would be lost if the renderer only saw
// the final registers. Per video field we keep the register block as it was at
// the field's start plus every later register write with its scanline; at draw
// time the block is restored and the writes re-applied line by line.
//
// A brightness (INIDISP) write made while a line is drawn also keeps the beam
// dot it was made at: the replay lights the rest of that line with it.
//
// Memory (VRAM, CGRAM, OAM) changed while the picture is drawn (lines 0-224)
// is kept as a list of changes with the value before and after: at draw time
// the changes are taken back, newest first, and made again at their line, so
// each line sees the memory it had on the console. Vblank changes need no
// record: they precede every drawn line.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/runtime_globals.h"
#include "runtime/ppu/ppu.h"
#include "runtime/ppu/ppu_draw_watch.h"
#include "runtime/ppu/ppu_run_write.h"

// HDMA writes go through the record too (up to 8 channels x 4 bytes on each
// of 225 lines), and so do the bytes of general DMAs that run across lines
// (one every 8 clocks, some 44,700 in a frame): a field holds all of them.
enum { kRasterMaxEvents = 65536, kRasterMaxMemEvents = 32768 };

enum : u16 { kRasterNoDot = 0xffff };

struct PpuRasterEvent {
  u16 key;  // line key, see raster_key
  u16 address;
  u8 value;
  u16 dot;  // beam dot of an INIDISP write on a drawn line, else kRasterNoDot
};

// One memory change: word `index` of the memory `kind` went from `before` to `after`.
struct PpuRasterMemEvent {
  u16 key;
  u16 index;
  u16 before;
  u16 after;
  u8 kind;
};

struct PpuRasterField {
  u8 regs[kPpuRegisterBlockSize];
  u8 scroll_prev, scroll_prev2, m7_prev;
  i32 count;
  u32 dropped;
  bool midline;  // an event has a dot
  PpuRasterEvent events[kRasterMaxEvents];
  i32 mem_count;
  bool mem_off;  // changes were lost or overwritten: the field's memory is not replayed
  PpuRasterMemEvent mem[kRasterMaxMemEvents];
};

static PpuRasterField s_field[2];
static bool s_raster_armed;
static u32 s_raster_cur;
static bool s_raster_have_completed;
static bool s_raster_rendering;
static PpuRasterField* s_raster_render;
static i32 s_raster_next;
static bool s_raster_hdmaen_pending;
static u8 s_raster_hdmaen;
static u8 s_raster_port[4];
// The registers and write latches as the CPU left them, taken when a replay
// begins and given back when it ends.
static u8 s_raster_live_regs[kPpuRegisterBlockSize];
static u8 s_raster_live_latches[3];
static i32 s_raster_mem_next;

// A field opens with the vblank lines 225-261, so they sort first (keys
// 0-36), followed by the visible lines 0-224 (keys 37-261).
static inline u16 raster_key(u16 line) {
  return line < 225 ? (u16)(line + 37) : (u16)(line - 225);
}

static inline int raster_line_of_key(u16 key) {
  return key < 37 ? key + 225 : key - 37;
}

// Writes that change memory or port state are never replayed: the frame is
// drawn from VRAM, CGRAM and OAM as they are at draw time.
static bool raster_filter(u16 address) {
  if (address == 0x420c) return true;
  if (address < 0x2100 || address > 0x2133) return false;
  switch (address) {
    case 0x2104: case 0x2115: case 0x2116: case 0x2117:
    case 0x2118: case 0x2119: case 0x2121: case 0x2122:
      return false;
    default:
      return true;
  }
}

static void raster_snapshot(PpuRasterField* f, const Ppu* ppu) {
  memcpy(f->regs, (const void*)ppu, sizeof(f->regs));
  f->scroll_prev = ppu->scroll_prev;
  f->scroll_prev2 = ppu->scroll_prev2;
  f->m7_prev = ppu->m7_prev;
  f->count = 0;
  f->dropped = 0;
  f->midline = false;
  f->mem_count = 0;
  f->mem_off = false;
}

static u16* raster_mem_word(Ppu* ppu, u8 kind, u16 index) {
  switch (kind) {
    case kPpuRasterVram: return &ppu->vram[index & 0x7fff];
    case kPpuRasterCgram: return &ppu->cgram[index & 0xff];
    default: return &ppu->oam[index & 0xff];
  }
}

static void raster_mem_set(Ppu* ppu, const PpuRasterMemEvent& e, bool after) {
  u16 value = after ? e.after : e.before;
  ppu_drawWatchWrite(ppu, e.kind, e.index);
  if (e.kind == kPpuRasterHighOam) {
    ppu->high_oam[e.index & 0x1f] = (u8)value;
  } else {
    *raster_mem_word(ppu, e.kind, e.index) = value;
  }
}

static u16 raster_mem_get(Ppu* ppu, const PpuRasterMemEvent& e) {
  return e.kind == kPpuRasterHighOam ? ppu->high_oam[e.index & 0x1f] : *raster_mem_word(ppu, e.kind, e.index);
}

static void raster_mem_redo(Ppu* ppu, const PpuRasterField* f, i32 from);

// Takes a field's memory changes back, newest first. Memory that no longer
// holds what the field wrote (a state load or a direct store came between)
// makes the field's memory unreplayable: what was taken back is made again.
static void raster_mem_undo(Ppu* ppu, PpuRasterField* f) {
  if (f->mem_off) return;
  for (i32 i = f->mem_count - 1; i >= 0; i--) {
    if (raster_mem_get(ppu, f->mem[i]) != f->mem[i].after) {
      raster_mem_redo(ppu, f, i + 1);
      f->mem_off = true;
      return;
    }
    raster_mem_set(ppu, f->mem[i], false);
  }
}

// Makes a field's changes again from `from` on; making them twice is harmless.
static void raster_mem_redo(Ppu* ppu, const PpuRasterField* f, i32 from) {
  if (f->mem_off) return;
  for (i32 i = from; i < f->mem_count; i++) raster_mem_set(ppu, f->mem[i], true);
}

// Makes the memory changes a replay has not reached yet, leaving the memory
// as the CPU left it.
static void raster_finish_memory(Ppu* ppu) {
  if (s_raster_render) raster_mem_redo(ppu, s_raster_render, s_raster_mem_next);
  if (s_raster_have_completed) raster_mem_redo(ppu, &s_field[s_raster_cur], 0);
  s_raster_render = nullptr;
}

// Leaves a replay: the memory, the registers, their write latches and the
// OAM port are again what the CPU left. The replay stops at the last drawn
// line, so registers caught up from where it stopped would miss the writes
// made on line 224 itself: they are given back whole as they were taken.
static void raster_leave_replay(Ppu* ppu) {
  s_raster_rendering = false;
  raster_finish_memory(ppu);
  memcpy((void*)ppu, s_raster_live_regs, sizeof(s_raster_live_regs));
  ppu->scroll_prev = s_raster_live_latches[0];
  ppu->scroll_prev2 = s_raster_live_latches[1];
  ppu->m7_prev = s_raster_live_latches[2];
  ppu->oam_adr = s_raster_port[0];
  ppu->oam_in_high = s_raster_port[1] ? 1 : 0;
  ppu->oam_second_write = s_raster_port[2] ? 1 : 0;
  ppu->oam_buffer = s_raster_port[3];
}

// Re-applies one event under the replay tag, so it is neither recorded again
// nor confused with the CPU's own writes in the write log.
static void raster_replay_write(Ppu* ppu, const PpuRasterEvent& e) {
  u8 saved = g_ppu_wlog_src;
  g_ppu_wlog_src = kPpuWlogReplay;
  ppu_write(ppu, (u8)(e.address - 0x2100), e.value);
  g_ppu_wlog_src = saved;
}

void ppu_rasterBegin(Ppu* ppu) {
  if (s_raster_rendering) raster_leave_replay(ppu);
  if (s_raster_armed) return;
  s_raster_armed = true;
  s_raster_cur = 0;
  s_raster_have_completed = false;
  raster_snapshot(&s_field[0], ppu);
}

void ppu_rasterFieldBoundary() {
  Ppu* ppu = g_ppu_beam_hooks.machine_ppu ? g_ppu_beam_hooks.machine_ppu() : nullptr;
  if (!ppu || !s_raster_armed) return;
  if (s_raster_rendering) raster_leave_replay(ppu);
  s_raster_cur ^= 1;
  s_raster_have_completed = true;
  raster_snapshot(&s_field[s_raster_cur], ppu);
}

// The beam dot of a write on drawn line `line` (the beam following the CPU
// clock, so the dot is the CPU's), or kRasterNoDot. HDMA writes belong to the
// H-blank they are made in.
static u16 raster_drawn_dot(u16 line) {
  u16 h = 0, v = 0;
  if (!g_ppu_beam_follows_clock || g_ppu_wlog_src == kPpuWlogHdma || line == 0 || line > 224 ||
      !g_ppu_beam_hooks.position || !g_ppu_beam_hooks.position(&h, &v) || v != line)
    return kRasterNoDot;
  return (u16)(h >> 2);
}

// INIDISP writes of the line just drawn that were made while the beam was on
// its picture: each lights the line from the column the beam had reached.
static void raster_relight(Ppu* ppu, const PpuRasterField* f, i32 from, int line) {
  if (line < 1 || line > 224) return;
  u16 key = raster_key((u16)line);
  u8 inidisp = ppu->inidisp;
  for (i32 i = from; i < f->count && f->events[i].key == key; i++) {
    const PpuRasterEvent& e = f->events[i];
    if (e.dot == kRasterNoDot || e.value == inidisp) continue;
    inidisp = e.value;
    ppu_relightLine(ppu, (u32)line, (int)e.dot - kPpuFirstPixelDot, inidisp);
  }
}

// The line whose record keeps a write made on beam line `line`. A drawn line
// shows its first pixel at dot kPpuFirstPixelDot: a write before it (the end
// of the H-blank) reaches the line itself, so it is kept with the line before,
// whose changes are made before this one is drawn.
// The beam at (h, v) once it is known.
static inline u16 raster_write_line_on(u16 line, u16 h, u16 v) {
  if (!g_ppu_beam_follows_clock || line == 0 || line > 224 || v != line) return line;
  return ppu_writeClock(h) < 4u * kPpuFirstPixelDot ? (u16)(line - 1) : line;
}

static u16 raster_write_line(u16 line) {
  u16 h = 0, v = 0;
  if (!g_ppu_beam_follows_clock || line == 0 || line > 224 || !g_ppu_beam_hooks.position ||
      !g_ppu_beam_hooks.position(&h, &v))
    return line;
  return raster_write_line_on(line, h, v);
}

u16 ppu_rasterWriteLineAt(u16 h, u16 v) { return raster_write_line_on(v, h, v); }

static inline bool raster_records(u16 address) {
  return s_raster_armed && !s_raster_rendering && raster_filter(address) && g_ppu_wlog_src != kPpuWlogReplay;
}

// Keeps a register write with record line `line`.
static inline void raster_keep(u16 address, u16 line, u8 value) {
  PpuRasterField& f = s_field[s_raster_cur];
  if (f.count < kRasterMaxEvents) {
    u16 dot = address == 0x2100 ? raster_drawn_dot(line) : (u16)kRasterNoDot;
    if (dot != kRasterNoDot) f.midline = true;
    f.events[f.count++] = {raster_key(line), address, value, dot};
  } else {
    f.dropped++;
  }
}

void ppu_rasterRecord(u16 address, u16 line, u8 value) {
  if (raster_records(address)) raster_keep(address, raster_write_line(line), value);
}

void ppu_rasterRecordAt(u16 record_line, const u16* addresses, const u8* values, int count) {
  if (!s_raster_armed || s_raster_rendering || g_ppu_wlog_src == kPpuWlogReplay) return;
  PpuRasterField& f = s_field[s_raster_cur];
  const u16 key = raster_key(record_line);
  i32 n = f.count;
  for (int i = 0; i < count; i++) {
    u16 address = addresses[i];
    if (!raster_filter(address)) continue;
    if (n == kRasterMaxEvents) {
      f.dropped++;
      continue;
    }
    u16 dot = address == 0x2100 ? raster_drawn_dot(record_line) : (u16)kRasterNoDot;
    if (dot != kRasterNoDot) f.midline = true;
    f.events[n++] = {key, address, values[i], dot};
  }
  f.count = n;
}

static inline bool raster_records_memory(u16 before, u16 after) {
  return s_raster_armed && !s_raster_rendering && before != after && g_ppu_wlog_src != kPpuWlogReplay;
}

// Keeps a memory change with record line `line`.
static inline void raster_keep_memory(u8 kind, u16 index, u16 before, u16 after, u16 line) {
  PpuRasterField& f = s_field[s_raster_cur];
  if (f.mem_off) return;
  if (f.mem_count < kRasterMaxMemEvents) {
    f.mem[f.mem_count++] = {raster_key(line), index, before, after, kind};
  } else {
    f.mem_off = true;
    f.dropped++;
  }
}

void ppu_rasterRecordMemory(u8 kind, u16 index, u16 before, u16 after) {
  u16 h = 0, line = 0;
  if (!raster_records_memory(before, after) || !g_ppu_beam_hooks.position || !g_ppu_beam_hooks.position(&h, &line))
    return;
  if (line >= 225) return;
  raster_keep_memory(kind, index, before, after, raster_write_line(line));
}

void ppu_rasterRecordMemoryAt(u8 kind, u16 index, u16 before, u16 after, u16 beam_line, u16 record_line) {
  if (raster_records_memory(before, after) && beam_line < 225)
    raster_keep_memory(kind, index, before, after, record_line);
}

void ppu_rasterRenderBegin(Ppu* ppu) {
  if (!s_raster_armed) return;
  s_raster_port[0] = ppu->oam_adr;
  s_raster_port[1] = ppu->oam_in_high;
  s_raster_port[2] = ppu->oam_second_write;
  s_raster_port[3] = ppu->oam_buffer;
  memcpy(s_raster_live_regs, (const void*)ppu, sizeof(s_raster_live_regs));
  s_raster_live_latches[0] = ppu->scroll_prev;
  s_raster_live_latches[1] = ppu->scroll_prev2;
  s_raster_live_latches[2] = ppu->m7_prev;
  PpuRasterField* f = &s_field[s_raster_cur ^ (s_raster_have_completed ? 1 : 0)];
  if (s_raster_have_completed) raster_mem_undo(ppu, &s_field[s_raster_cur]);
  raster_mem_undo(ppu, f);
  s_raster_mem_next = 0;
  memcpy((void*)ppu, f->regs, sizeof(f->regs));
  ppu->scroll_prev = f->scroll_prev;
  ppu->scroll_prev2 = f->scroll_prev2;
  ppu->m7_prev = f->m7_prev;
  s_raster_render = f;
  s_raster_next = 0;
  s_raster_hdmaen_pending = false;
  s_raster_rendering = true;
}

// Re-applies the field's register events up to and including `key`.
static void raster_apply_events(Ppu* ppu, PpuRasterField* f, u16 key) {
  while (s_raster_next < f->count && f->events[s_raster_next].key <= key) {
    const PpuRasterEvent& e = f->events[s_raster_next++];
    if (e.address == 0x420c) {
      s_raster_hdmaen = e.value;
      s_raster_hdmaen_pending = true;
    } else {
      raster_replay_write(ppu, e);
    }
  }
}

void ppu_rasterApplyLine(Ppu* ppu, int line) {
  if (line < 0 || !s_raster_armed || !s_raster_render) return;
  PpuRasterField* f = s_raster_render;
  u16 key = raster_key((u16)line);
  // Where the field has writes made while the beam was on the picture, the
  // line just drawn is relit from its INIDISP writes between the writes kept
  // before it and its own; elsewhere one pass applies both.
  if (__builtin_expect(f->midline, 0)) {
    if (key > 0) raster_apply_events(ppu, f, (u16)(key - 1));
    raster_relight(ppu, f, s_raster_next, line);
  }
  raster_apply_events(ppu, f, key);
  if (f->mem_off) return;
  while (s_raster_mem_next < f->mem_count && f->mem[s_raster_mem_next].key <= key)
    raster_mem_set(ppu, f->mem[s_raster_mem_next++], true);
}

bool ppu_rasterTakeHdmaen(u8* out) {
  if (!s_raster_hdmaen_pending) return false;
  s_raster_hdmaen_pending = false;
  if (out) *out = s_raster_hdmaen;
  return true;
}

void ppu_rasterRenderEnd(Ppu* ppu) {
  if (!s_raster_armed || !s_raster_rendering) return;
  // The last drawn line gets no ppu_rasterApplyLine call of its own.
  if (s_raster_render && ppu->output_line == 224) {
    raster_apply_events(ppu, s_raster_render, (u16)(raster_key(224) - 1));
    if (s_raster_render->midline) raster_relight(ppu, s_raster_render, s_raster_next, 224);
  }
  raster_leave_replay(ppu);
}

void ppu_rasterForgetMemory() {
  for (PpuRasterField& f : s_field) {
    f.mem_count = 0;
    f.mem_off = false;
  }
}

void ppu_rasterReset() {
  s_raster_armed = false;
  s_raster_have_completed = false;
  s_raster_rendering = false;
  s_raster_hdmaen_pending = false;
  s_raster_render = nullptr;
}

// ---- Diagnostic JSON dump.

// Appends into a fixed buffer; remembers when something did not fit so the
// caller can report failure instead of handing out cut-off JSON.
struct DumpWriter {
  char* buf;
  int size;
  int len;
  bool overflow;
};

static void dump_put(DumpWriter* w, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void dump_put(DumpWriter* w, const char* fmt, ...) {
  if (w->overflow) return;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(w->buf + w->len, (size_t)(w->size - w->len), fmt, ap);
  va_end(ap);
  if (n < 0 || n >= w->size - w->len) {
    w->overflow = true;
    w->buf[w->len] = 0;
    return;
  }
  w->len += n;
}

// Writes one field object in at most `budget` bytes (plus its terminator).
static void raster_dump_field(DumpWriter* w, const PpuRasterField* f, int budget) {
  DumpWriter fw = {w->buf + w->len, budget + 1, 0, false};
  if (w->overflow || budget < 1 || budget + 1 > w->size - w->len) {
    w->overflow = true;
    return;
  }
  u16 bg1h, bg1v;
  memcpy(&bg1h, f->regs + offsetof(Ppu, hscroll), 2);
  memcpy(&bg1v, f->regs + offsetof(Ppu, vscroll), 2);
  dump_put(&fw,
           "{\"count\":%d,\"dropped\":%u,\"base\":{\"inidisp\":\"0x%02X\",\"tm\":\"0x%02X\",\"tmw\":\"0x%02X\","
           "\"cgadsub\":\"0x%02X\",\"bg1h\":%u,\"bg1v\":%u},\"entries\":[",
           f->count, f->dropped, f->regs[offsetof(Ppu, inidisp)], f->regs[offsetof(Ppu, tm)],
           f->regs[offsetof(Ppu, tmw)], f->regs[offsetof(Ppu, cgadsub)], bg1h, bg1v);
  int count = f->count < kRasterMaxEvents ? f->count : kRasterMaxEvents;
  for (int i = 0; i < count && fw.len < budget - 64; i++) {
    const PpuRasterEvent& e = f->events[i];
    dump_put(&fw, "%s{\"l\":%d,\"r\":\"0x%04X\",\"v\":\"0x%02X\"}", i ? "," : "", raster_line_of_key(e.key),
             e.address, e.value);
  }
  dump_put(&fw, "]}");
  if (fw.overflow) {
    w->overflow = true;
    w->buf[w->len] = 0;
    return;
  }
  w->len += fw.len;
}

enum { kRasterStateFixed = 1 + kPpuRegisterBlockSize + 3 + 1 + 4 + 4, kRasterStateEvent = 7 };

static void raster_put16(u8* p, u32 v) {
  p[0] = (u8)v;
  p[1] = (u8)(v >> 8);
}
static void raster_put32(u8* p, u32 v) {
  raster_put16(p, v);
  raster_put16(p + 2, v >> 16);
}
static u16 raster_get16(const u8* p) { return (u16)(p[0] | p[1] << 8); }
static u32 raster_get32(const u8* p) { return (u32)raster_get16(p) | (u32)raster_get16(p + 2) << 16; }

void ppu_rasterSaveload(SaveLoadInfo* sli, void (*refuse)(SaveLoadInfo*, const char* field)) {
  const bool loading = sli->peek != nullptr;
  PpuRasterField& f = s_field[s_raster_cur];
  u8 head[8 + kRasterStateFixed] = {'P', 'P', 'U', 'R'};
  u32 count = s_raster_armed && f.count > 0 ? (u32)f.count : 0;
  if (!loading) {
    raster_put32(head + 4, kRasterStateFixed + count * kRasterStateEvent);
    u8* p = head + 8;
    p[0] = s_raster_armed ? 1 : 0;
    if (s_raster_armed) {
      memcpy(p + 1, f.regs, kPpuRegisterBlockSize);
      p[65] = f.scroll_prev;
      p[66] = f.scroll_prev2;
      p[67] = f.m7_prev;
      p[68] = f.midline ? 1 : 0;
      raster_put32(p + 69, f.dropped);
    }
    raster_put32(p + 73, count);
    saveload_bytes(sli, head, sizeof(head));
    u8 e[kRasterStateEvent];
    for (u32 i = 0; i < count; i++) {
      const PpuRasterEvent& ev = f.events[i];
      raster_put16(e, ev.key);
      raster_put16(e + 2, ev.address);
      e[4] = ev.value;
      raster_put16(e + 5, ev.dot);
      saveload_bytes(sli, e, sizeof(e));
    }
    return;
  }
  saveload_bytes(sli, head, sizeof(head));
  const u8* p = head + 8;
  count = raster_get32(p + 73);
  if (memcmp(head, "PPUR", 4) != 0 || count > kRasterMaxEvents ||
      raster_get32(head + 4) != kRasterStateFixed + count * kRasterStateEvent) {
    if (refuse) refuse(sli, "PPUR header");
    return;
  }
  s_raster_rendering = false;
  s_raster_render = nullptr;
  s_raster_hdmaen_pending = false;
  s_raster_armed = p[0] != 0;
  s_raster_have_completed = false;
  // Into the field that was recording: the completed one stays as it was, for
  // a load that is undone to give back.
  PpuRasterField& into = s_field[s_raster_cur];
  memcpy(into.regs, p + 1, kPpuRegisterBlockSize);
  into.scroll_prev = p[65];
  into.scroll_prev2 = p[66];
  into.m7_prev = p[67];
  into.midline = p[68] != 0;
  into.dropped = raster_get32(p + 69);
  into.count = 0;
  into.mem_count = 0;
  into.mem_off = false;
  u8 e[kRasterStateEvent];
  for (u32 i = 0; i < count; i++) {
    saveload_bytes(sli, e, sizeof(e));
    u16 key = raster_get16(e), address = raster_get16(e + 2);
    // Only what the recorder keeps: a line key of the frame and a register it records.
    if (key >= 262 || !raster_filter(address)) {
      if (refuse) refuse(sli, "PPUR event");
      into.count = 0;
      return;
    }
    into.events[into.count++] = {key, address, e[4], raster_get16(e + 5)};
  }
  if (!s_raster_armed) into.count = 0;
}

void ppu_rasterKeep(PpuRasterKept* out) {
  out->armed = s_raster_armed;
  out->have_completed = s_raster_have_completed;
  out->rendering = s_raster_rendering;
  out->hdmaen_pending = s_raster_hdmaen_pending;
  out->hdmaen = s_raster_hdmaen;
  out->cur = s_raster_cur;
  out->render = s_raster_render ? (i32)(s_raster_render - s_field) : -1;
  out->next = s_raster_next;
  out->mem_next = s_raster_mem_next;
  memcpy(out->port, s_raster_port, sizeof(out->port));
  // The CPU's registers are kept aside only while a replay is open.
  if (s_raster_rendering) {
    memcpy(out->live_regs, s_raster_live_regs, sizeof(out->live_regs));
    memcpy(out->live_latches, s_raster_live_latches, sizeof(out->live_latches));
  }
  for (int i = 0; i < 2; i++) {
    out->mem_count[i] = s_field[i].mem_count;
    out->mem_off[i] = s_field[i].mem_off;
  }
}

void ppu_rasterPutBack(const PpuRasterKept* kept) {
  s_raster_armed = kept->armed;
  s_raster_have_completed = kept->have_completed;
  s_raster_rendering = kept->rendering;
  s_raster_hdmaen_pending = kept->hdmaen_pending;
  s_raster_hdmaen = kept->hdmaen;
  s_raster_cur = kept->cur & 1;
  s_raster_render = kept->render == 0 || kept->render == 1 ? &s_field[kept->render] : nullptr;
  s_raster_next = kept->next;
  s_raster_mem_next = kept->mem_next;
  memcpy(s_raster_port, kept->port, sizeof(s_raster_port));
  if (kept->rendering) {
    memcpy(s_raster_live_regs, kept->live_regs, sizeof(s_raster_live_regs));
    memcpy(s_raster_live_latches, kept->live_latches, sizeof(s_raster_live_latches));
  }
  for (int i = 0; i < 2; i++) {
    s_field[i].mem_count = kept->mem_count[i];
    s_field[i].mem_off = kept->mem_off[i];
  }
}

void ppu_rasterStateLoaded(u32 version) {
  if (version < kPpuLatchStreamVersion) ppu_rasterReset();
}

int ppu_rasterDebugDump(char* buffer, int size) {
  if (!buffer || size < 1) return -1;
  buffer[0] = 0;
  DumpWriter w = {buffer, size, 0, false};
  dump_put(&w, "{\"armed\":%d,\"have_completed\":%d", s_raster_armed ? 1 : 0, s_raster_have_completed ? 1 : 0);
  if (w.overflow) return -1;
  int flags_len = w.len;
  int remaining = size - w.len;
  if (remaining >= 264) {
    dump_put(&w, ",\"completed\":");
    raster_dump_field(&w, &s_field[s_raster_cur ^ 1], (remaining - 8) / 2);
    dump_put(&w, ",\"recording\":");
    raster_dump_field(&w, &s_field[s_raster_cur], size - w.len - 2);
    dump_put(&w, "}");
    if (!w.overflow) return w.len;
    // The fields did not fit: fall back to the flags alone.
    w.overflow = false;
    w.len = flags_len;
    buffer[w.len] = 0;
  }
  // Too small for the fields: still hand out a complete object.
  dump_put(&w, "}");
  if (w.overflow) {
    buffer[0] = 0;
    return -1;
  }
  return w.len;
}
