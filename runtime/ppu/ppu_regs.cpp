// The PPU's register file on the B bus ($2100-$213F): configuration registers,
// the OAM, VRAM and CGRAM data ports with their latches, and the read-back
// registers. Every write is first logged and offered to the raster recorder.
#include <cstring>

#include "base/runtime_globals.h"
#include "base/runtime_hooks.h"
#include "runtime/ppu/ppu.h"
#include "runtime/ppu/ppu_draw_watch.h"
#include "runtime/ppu/ppu_run_write.h"

// Master clocks per line and lines per frame of the beam, and how far before
// the beam a counter latch takes the H/V counters.
constexpr u32 kPpuClocksPerLine = 1364;
constexpr u32 kPpuLinesPerFrame = 262;
constexpr u32 kPpuCounterLatchLead = 6;

// The H counter at master clock `at` of a line: 4 clocks a dot, except dots
// 323 and 327, which last 6.
static u16 h_counter_at(u32 at) {
  if (at < 323 * 4) return (u16)(at / 4);
  if (at < 323 * 4 + 6) return 323;
  if (at < 327 * 4 + 2) return (u16)((at - 2) / 4);
  if (at < 327 * 4 + 8) return 327;
  return (u16)((at - 4) / 4);
}

static PpuVramWriteLogHook s_vram_write_log_hook;
u8 g_ppu_beam_follows_clock;

void ppu_set_vram_write_log_hook(PpuVramWriteLogHook hook) {
  s_vram_write_log_hook = hook;
}

static inline u16 vram_remap(u16 a, u8 mode) {
  switch (mode & 3) {
    case 1: return (a & 0xff00) | ((a & 0x1f) << 3) | ((a >> 5) & 7);
    case 2: return (a & 0xfe00) | ((a & 0x3f) << 3) | ((a >> 6) & 7);
    case 3: return (a & 0xfc00) | ((a & 0x7f) << 3) | ((a >> 7) & 7);
    default: return a;
  }
}

u16 ppu_getVramRemap(u16 a, u8 mode) { return vram_remap(a, mode); }

static inline u16 vram_index(const Ppu* ppu) {
  return vram_remap(ppu->vram_pointer, ppu->vram_remap_mode) & 0x7fff;
}

static void vram_prefetch(Ppu* ppu) {
  ppu->vram_read_buffer = ppu->vram[vram_index(ppu)];
}

// The machine's own PPU, whose writes the raster recorder follows.
static inline bool is_machine_ppu(const Ppu* ppu) {
  return g_ppu_beam_hooks.machine_ppu && ppu && g_ppu_beam_hooks.machine_ppu() == ppu;
}

// The machine's current line (is_machine_ppu holds, so a machine runs).
static inline u16 beam_line() {
  u16 h = 0, v = 0;
  g_ppu_beam_hooks.position(&h, &v);
  return v;
}

// VRAM is busy while the picture is drawn: writes outside forced blank and
// vblank go nowhere (the address still steps). Only decided while the beam
// follows the CPU clock, so its line is the CPU's.
static bool vram_locked(const Ppu* ppu) {
  if (ppu->inidisp & 0x80 || !g_ppu_beam_follows_clock || !is_machine_ppu(ppu)) return false;
  if (g_ppu_wlog_src == kPpuWlogReplay) return false;
  return beam_line() < (ppu->frame_overscan ? 240 : 225);
}

namespace {
// Offers a memory change to the raster record at the beam the hooks tell.
struct RecordAtBeam {
  const Ppu* ppu;
  void operator()(u8 kind, u16 index, u16 before, u16 after) const {
    if (is_machine_ppu(ppu)) ppu_rasterRecordMemory(kind, index, before, after);
  }
};

// Where a run of writes made with the beam standing still stands.
struct RunSpot {
  bool machine;     // the machine's own PPU: its writes are recorded
  u16 beam_line;    // the beam's line; no memory change is kept past 224
  u16 record_line;  // the line the raster record keeps the writes with
};

// Offers a memory change to the raster record at a run's spot.
struct RecordAtSpot {
  const RunSpot& spot;
  void operator()(u8 kind, u16 index, u16 before, u16 after) const {
    if (spot.machine && spot.beam_line < 225)
      ppu_rasterRecordMemoryAt(kind, index, before, after, spot.beam_line, spot.record_line);
  }
};
}  // namespace

// A VRAM data port write that reaches VRAM.
template <typename Record>
static inline void vram_store(Ppu* ppu, bool high, u8 value, const Record& record) {
  u16 index = vram_index(ppu);
  u16& word = ppu->vram[index];
  u16 before = word;
  word = high ? (u16)((word & 0x00ff) | (value << 8)) : (u16)((word & 0xff00) | value);
  record(kPpuRasterVram, index, before, word);
  ppu_drawWatchWrite(ppu, kPpuRasterVram, index);
  ppu->vram_change_count++;
  if (s_vram_write_log_hook) s_vram_write_log_hook((u16)(index * 2 + (high ? 1 : 0)), value);
  snes_text_xlate_on_vram_write_hook(index);
  WsShadowOnVramWrite(index, word);
  if ((ppu->vram_increment_on_high != 0) == high) ppu->vram_pointer += ppu->vram_increment;
}

static void vram_write(Ppu* ppu, bool high, u8 value) {
  if (vram_locked(ppu)) {
    if ((ppu->vram_increment_on_high != 0) == high) ppu->vram_pointer += ppu->vram_increment;
    return;
  }
  vram_store(ppu, high, value, RecordAtBeam{ppu});
}

u32 ppu_writeClock(u16 h) {
  if (g_ppu_wlog_src != kPpuWlogDma || !g_ppu_beam_hooks.dma_byte_clocks) return h;
  return h + g_ppu_beam_hooks.dma_byte_clocks();
}

// CGRAM is read for every pixel while a line is drawn: a write made then
// lands in the entry the PPU is reading (the main-screen pixel at the beam),
// not at CGADD. Decided only while the beam follows the CPU clock; HDMA
// writes belong to the H-blank they are made in.
static u8 cgram_write_index(Ppu* ppu) {
  if (ppu->inidisp & 0x80 || !g_ppu_beam_follows_clock || !is_machine_ppu(ppu) ||
      g_ppu_wlog_src == kPpuWlogReplay || g_ppu_wlog_src == kPpuWlogHdma)
    return ppu->cgram_pointer;
  u16 h = 0, v = 0;
  if (!g_ppu_beam_hooks.position || !g_ppu_beam_hooks.position(&h, &v)) return ppu->cgram_pointer;
  int dot = (int)(ppu_writeClock(h) >> 2);
  int x = dot - kPpuFirstPixelDot;
  if (v == 0 || v > 224 || x < 0 || x > 255) return ppu->cgram_pointer;
  return ppu_cgramIndexAt(ppu, v, x);
}

// While the picture is drawn the PPU walks OAM for its sprites and the port
// reaches whatever word the PPU reads at that moment, not OAMADD. HDMA writes
// count too: H-blank is when the PPU fetches sprite slivers. Decided only
// while the beam follows the CPU clock.
static bool oam_word_in_use(const Ppu* ppu, u8* word) {
  if (ppu->inidisp & 0x80 || !g_ppu_beam_follows_clock || !is_machine_ppu(ppu) || g_ppu_wlog_src == kPpuWlogReplay)
    return false;
  u16 h = 0, v = 0;
  if (!g_ppu_beam_hooks.position || !g_ppu_beam_hooks.position(&h, &v)) return false;
  if (v >= (ppu->frame_overscan ? 240 : 225)) return false;
  *word = ppu_oamWordAt(ppu, v, (int)(ppu_writeClock(h) >> 2));
  return true;
}

// The port's address is the one the PPU left there.
static void oam_take_render_address(Ppu* ppu) {
  u8 word;
  if (!oam_word_in_use(ppu, &word)) return;
  ppu->oam_adr = word;
  ppu->oam_in_high = 0;
}

// One step of the OAM port address, shared by the data write and read ports.
// The word address is 8 bits: after the 256 low-table words the port moves to
// the high table, which it walks (mirrored every 16 words) until the address
// wraps again and brings it back to the low table.
static void oam_port_step(Ppu* ppu) {
  ppu->oam_adr++;
  if (ppu->oam_adr == 0) ppu->oam_in_high = ppu->oam_in_high ? 0 : 1;
  ppu->oam_second_write = 0;
}

static inline u8& high_oam_byte(Ppu* ppu) {
  return ppu->high_oam[((ppu->oam_adr * 2) & 0x1e) | ppu->oam_second_write];
}

// An OAM data port write at the port's address.
template <typename Record>
static inline void oam_store(Ppu* ppu, u8 value, const Record& record) {
  if (ppu->oam_in_high) {
    u8& byte = high_oam_byte(ppu);
    record(kPpuRasterHighOam, (u16)(&byte - ppu->high_oam), byte, value);
    byte = value;
    ppu_drawWatchWrite(ppu, kPpuRasterHighOam, 0);
    ppu->oam_change_count++;
    if (ppu->oam_second_write == 0) ppu->oam_second_write = 1;
    else oam_port_step(ppu);
    return;
  }
  if (ppu->oam_second_write == 0) {
    ppu->oam_buffer = value;
    ppu->oam_second_write = 1;
    return;
  }
  u16 word = (u16)((value << 8) | ppu->oam_buffer);
  record(kPpuRasterOam, ppu->oam_adr, ppu->oam[ppu->oam_adr], word);
  ppu->oam[ppu->oam_adr] = word;
  ppu_drawWatchWrite(ppu, kPpuRasterOam, 0);
  ppu->oam_change_count++;
  oam_port_step(ppu);
}

static void oam_write(Ppu* ppu, u8 value) {
  oam_take_render_address(ppu);
  oam_store(ppu, value, RecordAtBeam{ppu});
}

static u8 oam_read(Ppu* ppu) {
  oam_take_render_address(ppu);
  if (ppu->oam_in_high) {
    u8 result = high_oam_byte(ppu);
    if (ppu->oam_second_write == 0) ppu->oam_second_write = 1;
    else oam_port_step(ppu);
    return result;
  }
  u16 word = ppu->oam[ppu->oam_adr];
  if (ppu->oam_second_write == 0) {
    ppu->oam_second_write = 1;
    return (u8)word;
  }
  oam_port_step(ppu);
  return (u8)(word >> 8);
}

static void write_hscroll(Ppu* ppu, int bg, u8 value) {
  ppu->hscroll[bg] = (u16)((((value << 8) | ppu->scroll_prev) & 0x3f8) | (ppu->scroll_prev2 & 7));
  ppu->scroll_prev = value;
  ppu->scroll_prev2 = value;
}

static void write_vscroll(Ppu* ppu, int bg, u8 value) {
  ppu->vscroll[bg] = (u16)(((value & 3) << 8) | ppu->scroll_prev);
  ppu->scroll_prev = value;
}

// Data and address ports change memory or port state, which replay must not
// repeat; everything else is a register the renderer reads per line.
static inline bool is_data_port(u8 reg) {
  return reg == 0x04 || reg == 0x18 || reg == 0x19 || reg == 0x22;
}

// A CGDATA write: the first byte of a pair is buffered, the second stores
// the pair at the entry index() gives.
template <typename Index, typename Record>
static inline void cgdata_write(Ppu* ppu, u8 value, Index index, const Record& record) {
  if (ppu->cgram_second_write) {
    u8 at = index();
    u16 color = (u16)((value << 8) | ppu->cgram_buffer);
    record(kPpuRasterCgram, at, ppu->cgram[at], color);
    ppu->cgram[at] = color;
    ppu_drawWatchWrite(ppu, kPpuRasterCgram, 0);
    ppu->cgram_pointer++;
  } else {
    ppu->cgram_buffer = value;
  }
  ppu->cgram_second_write ^= 1;
}

// What a write to a register ($2100 + reg, reg <= $33) changes; the data
// ports CGDATA aside, whose colour store the callers make.
[[gnu::always_inline]] static inline void write_register(Ppu* ppu, u8 reg, u8 value) {
  switch (reg) {
    case 0x00:
      // Forced blank stops the PPU where it was: the port keeps its address.
      if (value & 0x80) oam_take_render_address(ppu);
      ppu->inidisp = value;
      break;
    case 0x01: ppu->obsel = value; break;
    case 0x02:
      ppu->oamaddl = value;
      ppu->oam_adr = value;
      ppu->oam_in_high = ppu->oamaddh & 1;
      ppu->oam_second_write = 0;
      break;
    case 0x03:
      ppu->oamaddh = value;
      ppu->oam_in_high = value & 1;
      ppu->oam_adr = ppu->oamaddl;
      ppu->oam_second_write = 0;
      break;
    case 0x04: oam_write(ppu, value); break;
    case 0x05: ppu->bgmode = value; break;
    case 0x06:
      ppu->mosaic = value;
      ppu->mosaic_start = 0;
      break;
    case 0x07: case 0x08: case 0x09: case 0x0a: ppu->bgsc[reg - 0x07] = value; break;
    case 0x0b: ppu->bg_tile_adr = (u16)((ppu->bg_tile_adr & 0xff00) | value); break;
    case 0x0c: ppu->bg_tile_adr = (u16)((ppu->bg_tile_adr & 0x00ff) | (value << 8)); break;
    case 0x0d:
      ppu->m7matrix[6] = (u16)(((value & 0x1f) << 8) | ppu->m7_prev);
      ppu->m7_prev = value;
      write_hscroll(ppu, 0, value);
      break;
    case 0x0e:
      ppu->m7matrix[7] = (u16)(((value & 0x1f) << 8) | ppu->m7_prev);
      ppu->m7_prev = value;
      write_vscroll(ppu, 0, value);
      break;
    case 0x0f: case 0x11: case 0x13: write_hscroll(ppu, (reg - 0x0d) >> 1, value); break;
    case 0x10: case 0x12: case 0x14: write_vscroll(ppu, (reg - 0x0e) >> 1, value); break;
    case 0x15: {
      static const u8 kIncrements[4] = {1, 32, 128, 128};
      ppu->vram_increment = kIncrements[value & 3];
      ppu->vram_remap_mode = (value >> 2) & 3;
      ppu->vram_increment_on_high = value >> 7;
      break;
    }
    case 0x16:
      ppu->vram_pointer = (u16)((ppu->vram_pointer & 0xff00) | value);
      vram_prefetch(ppu);
      break;
    case 0x17:
      ppu->vram_pointer = (u16)((ppu->vram_pointer & 0x00ff) | (value << 8));
      vram_prefetch(ppu);
      break;
    case 0x18: vram_write(ppu, false, value); break;
    case 0x19: vram_write(ppu, true, value); break;
    case 0x1a: ppu->m7sel = value; break;
    case 0x1b: case 0x1c: case 0x1d: case 0x1e:
      ppu->m7matrix[reg - 0x1b] = (u16)((value << 8) | ppu->m7_prev);
      ppu->m7_prev = value;
      break;
    case 0x1f: case 0x20:
      ppu->m7matrix[reg - 0x1b] = (u16)(((value & 0x1f) << 8) | ppu->m7_prev);
      ppu->m7_prev = value;
      break;
    case 0x21:
      ppu->cgram_pointer = value;
      ppu->cgram_second_write = 0;
      break;
    case 0x23: case 0x24: case 0x25: {
      int shift = (reg - 0x23) * 8;
      ppu->windowsel = (ppu->windowsel & ~(0xffu << shift)) | ((u32)value << shift);
      break;
    }
    case 0x26: case 0x27: case 0x28: case 0x29: ppu->window[reg - 0x26] = value; break;
    case 0x2a: ppu->wbgobjlog = (u16)((ppu->wbgobjlog & 0xff00) | value); break;
    case 0x2b: ppu->wbgobjlog = (u16)((ppu->wbgobjlog & 0x00ff) | (value << 8)); break;
    case 0x2c: ppu->tm = value; break;
    case 0x2d: ppu->ts = value; break;
    case 0x2e: ppu->tmw = value; break;
    case 0x2f: ppu->tsw = value; break;
    case 0x30: ppu->cgwsel = value; break;
    case 0x31: ppu->cgadsub = value; break;
    case 0x32: {
      u16 c = value & 0x1f;
      if (value & 0x80) ppu->fixed_color = (u16)((ppu->fixed_color & ~(0x1f << 10)) | (c << 10));
      if (value & 0x40) ppu->fixed_color = (u16)((ppu->fixed_color & ~(0x1f << 5)) | (c << 5));
      if (value & 0x20) ppu->fixed_color = (u16)((ppu->fixed_color & ~0x1f) | c);
      break;
    }
    case 0x33: ppu->setini = value; break;
  }
}

void ppu_write(Ppu* ppu, u8 reg, u8 value) {
  if (reg > 0x33) return;
  u16 address = (u16)(0x2100 + reg);
  if (!is_data_port(reg)) {
    ppu_wlog_note_reg(address, value);
    // The raster record keeps no data port writes (what they change is
    // recorded as memory) nor its own replay, so those skip the beam look-up.
    if (g_ppu_wlog_src != kPpuWlogReplay && is_machine_ppu(ppu)) ppu_rasterRecord(address, beam_line(), value);
  } else if (reg == 0x22) {
    cgdata_write(ppu, value, [ppu] { return cgram_write_index(ppu); }, RecordAtBeam{ppu});
    return;
  }
  write_register(ppu, reg, value);
}

[[gnu::always_inline]] static inline RunSpot run_spot(Ppu* ppu) {
  RunSpot spot = {is_machine_ppu(ppu), 0, 0};
  if (!spot.machine) return spot;
  u16 h = 0, v = 0;
  if (g_ppu_beam_hooks.position(&h, &v)) {
    spot.beam_line = v;
    spot.record_line = ppu_rasterWriteLineAt(h, v);
  } else {
    // Without a beam no memory change is kept; register writes go with line 0.
    spot.beam_line = 0xffff;
  }
  return spot;
}

// A run of writes with the beam standing still. HDMA writes belong to the
// H-blank and a steady DMA run's to no drawn pixel: CGDATA stores at CGADD.
// In such a DMA run VRAM is not locked out and the PPU is not walking OAM,
// so those ports store where their addresses point.
template <bool kDmaRun>
static void write_run(Ppu* ppu, const u8* regs, const u8* values, int count) {
  const RunSpot spot = run_spot(ppu);
  const RecordAtSpot record{spot};
  // The raster record takes the register writes in runs: what the writes
  // change decides nothing it keeps, and it keeps memory changes apart.
  u16 recorded[kPpuHdmaMaxBytes];
  u8 recorded_values[kPpuHdmaMaxBytes];
  int records = 0;
  for (int i = 0; i < count; i++) {
    u8 reg = regs[i], value = values[i];
    if (reg > 0x33) continue;
    if (!is_data_port(reg)) {
      u16 address = (u16)(0x2100 + reg);
      ppu_wlog_note_reg(address, value);
      if (records == kPpuHdmaMaxBytes) {
        if (spot.machine) ppu_rasterRecordAt(spot.record_line, recorded, recorded_values, records);
        records = 0;
      }
      recorded[records] = address;
      recorded_values[records++] = value;
      write_register(ppu, reg, value);
    } else if (reg == 0x22) {
      cgdata_write(ppu, value, [ppu] { return ppu->cgram_pointer; }, record);
    } else if (kDmaRun && reg != 0x04) {
      vram_store(ppu, reg == 0x19, value, record);
    } else if (kDmaRun) {
      oam_store(ppu, value, record);
    } else {
      write_register(ppu, reg, value);
    }
  }
  if (spot.machine && records) ppu_rasterRecordAt(spot.record_line, recorded, recorded_values, records);
}

void ppu_writeHdma(Ppu* ppu, const u8* regs, const u8* values, int count) {
  write_run<false>(ppu, regs, values, count);
}

PpuDmaRun ppu_dmaRun(Ppu* ppu, bool writes_inidisp) {
  if (!g_ppu_beam_follows_clock || !is_machine_ppu(ppu)) return kPpuDmaRunSteady;
  u16 h = 0, v = 0;
  if (!g_ppu_beam_hooks.position(&h, &v)) return kPpuDmaRunByByte;
  if (v >= (ppu->frame_overscan ? 240 : 225)) return kPpuDmaRunSteady;
  // While the PPU draws, only forced blank keeps VRAM, CGRAM and OAM from
  // following the beam.
  if (!(ppu->inidisp & 0x80) || writes_inidisp) return kPpuDmaRunByByte;
  // A write before the first pixel is kept with the line before.
  if (v == 0 || v > 224 || ppu_writeClock(h) >= 4u * kPpuFirstPixelDot) return kPpuDmaRunSteady;
  return kPpuDmaRunNotYet;
}

void ppu_writeDmaRun(Ppu* ppu, const u8* regs, const u8* values, int count) {
  write_run<true>(ppu, regs, values, count);
}

void ppu_writeDmaRunTo(Ppu* ppu, u8 reg, const u8* values, int count) {
  if (!is_data_port(reg)) {
    u8 regs[kPpuHdmaMaxBytes];
    for (int done = 0; done < count; done += kPpuHdmaMaxBytes) {
      int n = count - done < kPpuHdmaMaxBytes ? count - done : (int)kPpuHdmaMaxBytes;
      memset(regs, reg, (size_t)n);
      write_run<true>(ppu, regs, values + done, n);
    }
    return;
  }
  // The data ports keep nothing in the raster record's register list, so the
  // bytes go straight to the port.
  const RunSpot spot = run_spot(ppu);
  const RecordAtSpot record{spot};
  if (reg == 0x04)
    for (int i = 0; i < count; i++) oam_store(ppu, values[i], record);
  else if (reg != 0x22)
    for (int i = 0; i < count; i++) vram_store(ppu, reg == 0x19, values[i], record);
  else
    for (int i = 0; i < count; i++) cgdata_write(ppu, values[i], [ppu] { return ppu->cgram_pointer; }, record);
}

// Every byte a PPU chip drives stays in that chip's latch. Reads of PPU1's
// write-only registers hand its latch back whole; at the other write-only
// addresses no chip drives the bus.
static inline u8 ppu1_drive(Ppu* ppu, u8 value) { return ppu->ppu1_mdr = value; }
static inline u8 ppu2_drive(Ppu* ppu, u8 value) { return ppu->ppu2_mdr = value; }

u8 ppu_read(Ppu* ppu, u8 reg, u8 open_bus) {
  switch (reg) {
    case 0x04: case 0x05: case 0x06: case 0x08: case 0x09: case 0x0a:
    case 0x14: case 0x15: case 0x16: case 0x18: case 0x19: case 0x1a:
    case 0x24: case 0x25: case 0x26: case 0x28: case 0x29: case 0x2a:
      return ppu->ppu1_mdr;
    case 0x34: case 0x35: case 0x36: {
      i32 product = (i32)(i16)ppu->m7matrix[0] * (i32)(i8)(ppu->m7matrix[1] >> 8);
      return ppu1_drive(ppu, (u8)(product >> ((reg - 0x34) * 8)));
    }
    case 0x37:
      if (u16 h, v; g_ppu_beam_hooks.position && g_ppu_beam_hooks.position(&h, &v)) {
        // The counters are taken as the read's cycle begins, its 6 clocks
        // before the beam the access has brought up; an HDMA read takes
        // them at its byte's slot.
        u32 at = h;
        u16 line = v;
        if (g_ppu_wlog_src == kPpuWlogHdma && g_ppu_beam_hooks.dma_byte_clocks) {
          at += g_ppu_beam_hooks.dma_byte_clocks() + kPpuCounterLatchLead;
          if (at >= kPpuClocksPerLine + kPpuCounterLatchLead) {
            at -= kPpuClocksPerLine;
            line = (u16)((line + 1) % kPpuLinesPerFrame);
          }
        }
        if (at < kPpuCounterLatchLead) {
          at += kPpuClocksPerLine;
          line = (u16)((line + kPpuLinesPerFrame - 1) % kPpuLinesPerFrame);
        }
        at -= kPpuCounterLatchLead;
        ppu->h_count = h_counter_at(at);
        ppu->v_count = line;
      }
      ppu->h_count_second = 0;
      ppu->v_count_second = 0;
      ppu->counters_latched = 1;
      return open_bus;  // latches the counters; nothing drives the bus
    case 0x38: return ppu1_drive(ppu, oam_read(ppu));
    case 0x39: {
      u8 result = (u8)ppu->vram_read_buffer;
      if (!ppu->vram_increment_on_high) {
        vram_prefetch(ppu);
        ppu->vram_pointer += ppu->vram_increment;
      }
      return ppu1_drive(ppu, result);
    }
    case 0x3a: {
      u8 result = (u8)(ppu->vram_read_buffer >> 8);
      if (ppu->vram_increment_on_high) {
        vram_prefetch(ppu);
        ppu->vram_pointer += ppu->vram_increment;
      }
      return ppu1_drive(ppu, result);
    }
    case 0x3b: {
      u16 word = ppu->cgram[ppu->cgram_pointer];
      u8 result;
      if (ppu->cgram_second_write == 0) {
        result = (u8)word;
      } else {
        result = (u8)(((word >> 8) & 0x7f) | (ppu->ppu2_mdr & 0x80));
        ppu->cgram_pointer++;
      }
      ppu->cgram_second_write ^= 1;
      return ppu2_drive(ppu, result);
    }
    case 0x3c: {
      u8 result = ppu->h_count_second ? (u8)(((ppu->h_count >> 8) & 1) | (ppu->ppu2_mdr & 0xfe)) : (u8)ppu->h_count;
      ppu->h_count_second ^= 1;
      return ppu2_drive(ppu, result);
    }
    case 0x3d: {
      u8 result = ppu->v_count_second ? (u8)(((ppu->v_count >> 8) & 1) | (ppu->ppu2_mdr & 0xfe)) : (u8)ppu->v_count;
      ppu->v_count_second ^= 1;
      return ppu2_drive(ppu, result);
    }
    case 0x3e:
      // Bit 5 (master/slave) reads 0; bits 3-0 are the chip version 1.
      return ppu1_drive(ppu, (u8)((ppu->time_over << 7) | (ppu->range_over << 6) | (ppu->ppu1_mdr & 0x10) | 1));
    case 0x3f: {
      // Bit 4 (PAL) reads 0; bits 3-0 are the chip version 3.
      u8 result = (u8)((ppu->even_frame << 7) | (ppu->counters_latched << 6) | (ppu->ppu2_mdr & 0x20) | 3);
      ppu->counters_latched = 0;
      ppu->h_count_second = 0;
      ppu->v_count_second = 0;
      return ppu2_drive(ppu, result);
    }
    default: return open_bus;
  }
}

void ppu_checkOverscan(Ppu* ppu) {
  ppu->frame_overscan = (ppu->setini >> 2) & 1;
}

void ppu_handleVblank(Ppu* ppu) {
  if (!(ppu->inidisp & 0x80)) {
    ppu->oam_adr = ppu->oamaddl;
    ppu->oam_in_high = ppu->oamaddh & 1;
    ppu->oam_second_write = 0;
  }
  ppu->frame_interlace = ppu->setini & 1;
}
