// GSU instruction core: the one-byte pipeline, the 512-byte instruction
// cache, the ROM and RAM buffers with their cycle costs, the instruction set
// with its ALT/WITH/TO/FROM prefixes, and the two pixel caches that turn PLOT
// into bitplane writes.
#include "runtime/machine/superfx/gsu_core.h"

namespace {

constexpr u8 kBpp[4] = {2, 4, 4, 8};

inline GsuState& st(SuperFx* g) { return g->s; }
// Clocks per memory byte; CLSR bit 0 selects the faster rate here and for cache hits.
inline u32 mem_cost(const SuperFx* g) { return (g->s.clsr & 1) ? 5 : 6; }
inline u32 hit_cost(const SuperFx* g) { return (g->s.clsr & 1) ? 1 : 2; }
inline u32 bpp_of(const SuperFx* g) { return kBpp[g->s.scmr & 3]; }

void bus_write(SuperFx* g, u32 address, u8 value) {
  u8 bank = (u8)(address >> 16);
  if ((bank == 0x70 || bank == 0x71) && g->ram) g->ram[address & g->ramMask] = value;
}

u8 ram_byte(const SuperFx* g, u16 address) {
  if (!g->ram) return 0;
  return g->ram[((u32)(g->s.rambr & 1) << 16 | address) & g->ramMask];
}

// The address is formed when the countdown ends, not when the fetch starts, so ROMBR must not
// change while a fetch is pending.
void complete_rom(SuperFx* g) {
  GsuState& s = st(g);
  s.romByte = gsu_bus_read(g, (u32)s.rombr << 16 | s.r[14].value);
  s.sfr &= (u16)~kSfrR;
}

// RAMBR is also read only now, when the buffered byte lands.
void complete_ram(SuperFx* g) {
  GsuState& s = st(g);
  if (g->ram) g->ram[((u32)(s.rambr & 1) << 16 | s.ramBufAddr) & g->ramMask] = s.ramBufByte;
}

// Advances both buffers by n cycles and charges them.
void step_clocks(SuperFx* g, u32 n) {
  GsuState& s = st(g);
  if (s.romCountdown) {
    // A step that covers the remaining wait finishes the transfer; with 6 clocks left, a step of 5
    // leaves 1.
    if (n >= s.romCountdown) {
      s.romCountdown = 0;
      complete_rom(g);
    } else {
      s.romCountdown -= n;
    }
  }
  if (s.ramCountdown) {
    if (n >= s.ramCountdown) {
      s.ramCountdown = 0;
      complete_ram(g);
    } else {
      s.ramCountdown -= n;
    }
  }
  // Both buffers run in parallel with the instruction, so n is charged once, however many of them
  // were waiting.
  s.owed -= n;
}

// Steps exactly the clocks still missing, which also moves a pending RAM write forward.
void sync_rom(SuperFx* g) {
  if (g->s.romCountdown) step_clocks(g, g->s.romCountdown);
}

void sync_ram(SuperFx* g) {
  if (g->s.ramCountdown) step_clocks(g, g->s.ramCountdown);
}

u8 read_rom_buffer(SuperFx* g) {
  sync_rom(g);
  return g->s.romByte;
}

// There is one write slot, so the previous byte must land first. The new byte stays out of RAM
// until its countdown ends.
void write_ram_buffer(SuperFx* g, u16 address, u8 value) {
  sync_ram(g);
  GsuState& s = st(g);
  s.ramBufAddr = address;
  s.ramBufByte = value;
  s.ramCountdown = mem_cost(g);
}

// Draining the pending write first lets a load see a store made just before it.
u8 read_ram_buffer(SuperFx* g, u16 address) {
  sync_ram(g);
  return ram_byte(g, address);
}

// Words at an odd address pair the byte with its neighbour at address ^ 1.
u16 read_ram_word(SuperFx* g, u16 address) {
  u8 lo = read_ram_buffer(g, address);
  return (u16)(lo | read_ram_buffer(g, address ^ 1) << 8);
}

void write_ram_word(SuperFx* g, u16 address, u16 value) {
  write_ram_buffer(g, address, (u8)value);
  // This second call waits for the low byte to land, then leaves the high byte pending.
  write_ram_buffer(g, address ^ 1, (u8)(value >> 8));
}

u8 read_opcode(SuperFx* g, u16 address) {
  GsuState& s = st(g);
  u16 offset = (u16)(address - s.cbr);
  if (offset < 512) {
    u16 index = (u16)((s.cbr + offset) & 0x1FF);
    u8& valid = s.cacheValid[index >> 4];
    if (valid) {
      step_clocks(g, hit_cost(g));
    } else {
      // A miss loads the whole line that holds the address, 16 memory accesses, so 96 clocks at
      // the slow rate and 80 at the fast one.
      u16 base = (u16)((s.cbr + (offset & 0x1F0)) & 0xFFF0);
      for (u16 i = 0; i < 16; i++) {
        step_clocks(g, mem_cost(g));
        u16 a = (u16)(base + i);
        s.cache[a & 0x1FF] = gsu_bus_read(g, (u32)s.pbr << 16 | a);
      }
      valid = 1;
    }
    return s.cache[index];
  }
  // An uncached fetch needs the same memory as the buffer, so a pending RAM or ROM transfer has to
  // finish first.
  if (s.pbr >= 0x60) sync_ram(g);
  else sync_rom(g);
  step_clocks(g, mem_cost(g));
  return gsu_bus_read(g, (u32)s.pbr << 16 | address);
}

// Pulls the next instruction byte (immediate or displacement).
u8 pipe(SuperFx* g) {
  GsuState& s = st(g);
  // The pipeline already holds the byte at R15, so R15 moves on first and the old byte is returned
  // after its successor is loaded. The increment bypasses wr, because marking R15 modified would
  // make gsu_run_one treat it as a jump.
  s.r[15].value++;
  g->currentPc = (u32)s.pbr << 16 | s.r[15].value;
  u8 old = s.pipeline;
  s.pipeline = read_opcode(g, s.r[15].value);
  return old;
}

// Instructions must write registers through here: the modified mark on R14 starts a ROM fetch and
// the one on R15 suppresses the normal increment.
inline void wr(SuperFx* g, int n, u16 value) {
  g->s.r[n].value = value;
  g->s.r[n].modified = 1;
}

inline void set_flag(GsuState& s, u16 bit, bool on) {
  if (on) s.sfr |= bit;
  else s.sfr &= (u16)~bit;
}

inline void set_sz(GsuState& s, u16 v) {
  set_flag(s, kSfrS, v & 0x8000);
  set_flag(s, kSfrZ, v == 0);
}

// COLR through the plot options: POR bit 2 takes the high nibble as the low
// one, POR bit 3 keeps COLR's high nibble.
u8 por_color(const GsuState& s, u8 v) {
  // With COLR 0x5A and v 0xC3, bit 2 alone gives 0xCC, bit 3 alone 0x53 and both 0x5C.
  u8 lo = (s.por & 0x04) ? (u8)(v >> 4) : (u8)(v & 0xF);
  u8 hi = (s.por & 0x08) ? (u8)(s.colr >> 4) : (u8)(v >> 4);
  return (u8)(hi << 4 | lo);
}

// Finds the tile number from the screen layout, then the row inside that tile. The height mode
// comes from SCMR bits 2 and 5, and POR bit 4 forces the object layout. For x 17, y 10, mode 0, 4
// bits per pixel and SCBR 0: tile 2 * 16 + 1 = 33, so 33 * 32 + 2 * 2 = 1060, address 0x700424.
u32 pixel_address(const SuperFx* g, u8 x, u8 y) {
  const GsuState& s = g->s;
  u32 h = ((s.scmr >> 2) & 1) | ((s.scmr >> 4) & 2);
  if (s.por & 0x10) h = 3;
  u32 cn;
  switch (h) {
    // Modes 0 to 2 number tiles down each column, with 16, 20 or 24 tiles per column.
    case 0: cn = (u32)(x & 0xF8) * 2 + (y >> 3); break;
    case 1: cn = (u32)(x >> 3) * 20 + (y >> 3); break;
    case 2: cn = (u32)(x >> 3) * 24 + (y >> 3); break;
    // The object layout has four 128 by 128 quadrants, each numbered across in rows of 16 tiles.
    // For x 0x90, y 0x88 the tile is 0x200 + 0x100 + 0x10 + 2 = 0x312.
    default: cn = ((u32)(y & 0x80) << 2) + ((u32)(x & 0x80) << 1) + ((u32)(y & 0x78) << 1) + ((x >> 3) & 0xF); break;
  }
  return 0x700000 + (u32)s.scbr * 1024 + cn * bpp_of(g) * 8 + (u32)(y & 7) * 2;
}

// Planes are stored in pairs, and each pair takes 16 bytes per tile; plane 5 lies at row + 33.
inline u32 plane_address(u32 row, u32 n) { return row + (n >> 1) * 16 + (n & 1); }

// The colour is transparent unless POR bit 0 asks to plot colour 0 too.
bool transparent(const SuperFx* g) {
  const GsuState& s = g->s;
  if (s.por & 0x01) return false;
  // At 8 bits per pixel the whole byte must be 0, unless POR bit 3 freezes the high nibble; then,
  // as at lower depths, the low nibble decides.
  if (bpp_of(g) == 8 && !(s.por & 0x08)) return s.colr == 0;
  return (s.colr & 0xF) == 0;
}

u8 dithered(const SuperFx* g, u32 parity) {
  const GsuState& s = g->s;
  // Dithering alternates the two nibbles in a checkerboard: COLR 0x52 plots 5 where x ^ y is odd
  // and 2 where it is even.
  if ((s.por & 0x02) && bpp_of(g) != 8) return (parity & 1) ? (u8)(s.colr >> 4) : (u8)(s.colr & 0xF);
  return s.colr;
}

// Cache 1 is overwritten, so its pixels must reach RAM first. Cache 0 keeps its contents, and the
// caller has to reset it.
void move_row_to_cache1(SuperFx* g) {
  gsu_flush_pixel(g, 1);
  g->s.pixel[1] = g->s.pixel[0];
}

// Collects pixels of one 8-pixel row in cache 0 and hands the row to cache 1 when it is full or
// plotting moves to another row. For x 13, y 2 the offset is 2 * 32 + 1 = 65 and the slot is 7 - 5
// = 2, matching bit 2 of a plane byte.
void plot(SuperFx* g, u8 x, u8 y) {
  if (transparent(g)) return;
  u8 color = dithered(g, (u32)(x ^ y));
  GsuPixelCache& c0 = g->s.pixel[0];
  u16 offset = (u16)(((u32)y << 5) + (x >> 3)) & 0x1FFF;
  if (offset != c0.offset) {
    move_row_to_cache1(g);
    c0.offset = offset;
    c0.pending = 0;
  }
  u32 slot = 7 - (x & 7);
  c0.colors[slot] = color;
  c0.pending |= (u8)(1u << slot);
  if (c0.pending == 0xFF) {
    move_row_to_cache1(g);
    c0.pending = 0;
    // Row offsets stop at 0x1FFF, so this value matches no row and the next plot starts afresh.
    c0.offset = 0xFFFF;
  }
}

u8 rpix(SuperFx* g, u8 x, u8 y) {
  // Cache 1 holds the older pixels, so it goes first; if both caches cover the same row, the newer
  // pixels win. Without these flushes the read would miss plotted pixels that are not in RAM yet.
  gsu_flush_pixel(g, 1);
  gsu_flush_pixel(g, 0);
  u32 row = pixel_address(g, x, y);
  u32 bpp = bpp_of(g);
  u8 color = 0;
  for (u32 n = 0; n < bpp; n++) {
    step_clocks(g, mem_cost(g));
    u8 b = gsu_bus_read(g, plane_address(row, n));
    color |= (u8)(((b >> (7 - (x & 7))) & 1) << n);
  }
  return color;
}

// Widescreen replay copies draw into the side buffer with 16-bit x.
void enhanced_plot(SuperFx* g, u16 x, u8 y) {
  if (transparent(g) || !g->sideColor || !g->sideMask) return;
  if (x >= g->sideStride || y >= g->sideRows) return;
  // Taking off the extra columns keeps the dither pattern aligned: side column extraColumns
  // dithers like column 0.
  u8 color = dithered(g, (u32)(y ^ (u16)(x - g->extraColumns)));
  u32 index = x + (u32)y * g->sideStride;
  g->sideColor[index] = color;
  // Colour 0 leaves the mask clear even when POR bit 0 lets it be plotted.
  g->sideMask[index] = color != 0;
}

u8 enhanced_rpix(SuperFx* g, u16 x, u8 y) {
  if (!g->sideColor || x >= g->sideStride || y >= g->sideRows) return 0;
  return g->sideColor[x + (u32)g->sideStride * y];
}

inline bool enhanced(const SuperFx* g) { return g->enhancedPlotting && g->enhancementMode == 1; }

void stop(SuperFx* g) {
  // The callback runs before anything is cleared, so it still sees GO and the prefix flags.
  superfx_on_stop(g);
  GsuState& s = st(g);
  // Opcode 0x01 does nothing, so a stale byte is not executed if the chip is started again without
  // a redirect.
  s.pipeline = 0x01;
  g->currentPc = kSuperFxNoPc;
  s.sfr &= (u16)~(kSfrGo | kSfrAlt1 | kSfrAlt2 | kSfrB);
}

// n is the opcode's low nibble, and execute passes only 0x5 to 0xF, so the default case is 0xF.
// Comparing S with OV gives a signed less-than test that survives overflow.
bool branch_taken(const GsuState& s, u32 n) {
  bool z = s.sfr & kSfrZ, cy = s.sfr & kSfrCy, sn = s.sfr & kSfrS, ov = s.sfr & kSfrOv;
  switch (n) {
    case 0x5: return true;
    case 0x6: return sn == ov;
    case 0x7: return sn != ov;
    case 0x8: return !z;
    case 0x9: return z;
    case 0xA: return !sn;
    case 0xB: return sn;
    case 0xC: return !cy;
    case 0xD: return cy;
    case 0xE: return !ov;
    default: return ov;
  }
}

u16 add(GsuState& s, u16 a, u16 b, u32 carry) {
  u32 r = (u32)a + b + carry;
  u16 v = (u16)r;
  // Overflow means the result's sign differs from both operands: 0x7FFF + 1 gives 0x8000 with OV
  // and S set and CY clear.
  set_flag(s, kSfrOv, (a ^ v) & (b ^ v) & 0x8000);
  set_flag(s, kSfrCy, r > 0xFFFF);
  set_sz(s, v);
  return v;
}

u16 sub(GsuState& s, u16 a, u16 b, u32 borrow) {
  i32 r = (i32)a - b - (i32)borrow;
  u16 v = (u16)r;
  set_flag(s, kSfrOv, (a ^ b) & (a ^ v) & 0x8000);
  // Carry means no borrow: 3 - 5 gives 0xFFFE with CY clear, 5 - 3 sets it.
  set_flag(s, kSfrCy, r >= 0);
  set_sz(s, v);
  return v;
}

void multiply_cost(SuperFx* g) {
  if (!(g->s.cfgr & 0x20)) step_clocks(g, hit_cost(g));
}

void long_multiply_cost(SuperFx* g) {
  // CFGR bit 5 selects the fast multiplier; the slow rate doubles the count, so the longest wait
  // is 14 clocks.
  u32 c = (g->s.cfgr & 0x20) ? 3 : 7;
  step_clocks(g, (g->s.clsr & 1) ? c : c * 2);
}

// Executes one opcode; returns false for the prefixes and branches, which
// keep the prefix state.
bool execute(SuperFx* g, u8 op) {
  GsuState& s = st(g);
  const u32 n = op & 0xF;
  const u32 alt = (s.sfr >> 8) & 3;
  // The source is read before anything is written, so an instruction may use one register as both
  // source and destination.
  const u16 sv = s.r[s.sreg & 15].value;
  const int d = s.dreg & 15;
  switch (op >> 4) {
    case 0x0:
      switch (n) {
        case 0x0: stop(g); break;
        case 0x1: break;
        case 0x2:
          // Running CACHE again with an unchanged base keeps the loaded lines, so a loop
          // containing it does not refill them.
          if (s.cbr != (s.r[15].value & 0xFFF0)) {
            s.cbr = s.r[15].value & 0xFFF0;
            gsu_invalidate_cache(g);
          }
          break;
        case 0x3: {
          u16 v = sv >> 1;
          set_flag(s, kSfrCy, sv & 1);
          wr(g, d, v);
          set_sz(s, v);
          break;
        }
        case 0x4: {
          // The old carry enters at bit 0, so it must be read before the next line replaces it.
          u16 v = (u16)(sv << 1 | ((s.sfr & kSfrCy) ? 1 : 0));
          set_flag(s, kSfrCy, sv & 0x8000);
          wr(g, d, v);
          set_sz(s, v);
          break;
        }
        default: {
          // The displacement is pulled whether or not the branch is taken. It counts from the byte
          // after it, which is already in the pipeline and executes before the target. A branch at
          // 0x8000 with displacement 0x10 runs the opcode at 0x8002, then goes to 0x8012.
          i8 e = (i8)pipe(g);
          if (branch_taken(s, n)) wr(g, 15, (u16)(s.r[15].value + e));
          return false;
        }
      }
      return true;
    case 0x1:
      // Without a preceding WITH this only selects the destination; after WITH it is a register
      // move that leaves the flags alone.
      if (!(s.sfr & kSfrB)) {
        s.dreg = (u8)n;
        return false;
      }
      wr(g, n, sv);
      return true;
    case 0x2:
      s.sreg = s.dreg = (u8)n;
      s.sfr |= kSfrB;
      return false;
    case 0x3:
      if (n <= 0xB) {
        u16 a = s.r[n].value;
        // The address is remembered so that opcode 0x90 can store back to it.
        s.ramAddr = a;
        if (alt & 1) write_ram_buffer(g, a, (u8)sv);
        else write_ram_word(g, a, sv);
        return true;
      }
      if (n == 0xC) {
        u16 v = (u16)(s.r[12].value - 1);
        wr(g, 12, v);
        set_sz(s, v);
        // R12 is decremented before the test, so a count of 0 wraps to 0xFFFF and loops 65536
        // times.
        if (v) wr(g, 15, s.r[13].value);
        return true;
      }
      // The bits accumulate, so ALT1 followed by ALT2 acts like ALT3.
      s.sfr |= n == 0xD ? (u16)kSfrAlt1 : n == 0xE ? (u16)kSfrAlt2 : (u16)(kSfrAlt1 | kSfrAlt2);
      return false;
    case 0x4:
      if (n <= 0xB) {
        u16 a = s.r[n].value;
        s.ramAddr = a;
        wr(g, d, (alt & 1) ? read_ram_buffer(g, a) : read_ram_word(g, a));
        return true;
      }
      switch (n) {
        case 0xC:
          if (alt & 1) {
            u8 c = enhanced(g) ? enhanced_rpix(g, s.r[1].value, (u8)s.r[2].value)
                               : rpix(g, (u8)s.r[1].value, (u8)s.r[2].value);
            wr(g, d, c);
            s.sfr &= (u16)~kSfrS;
            set_flag(s, kSfrZ, c == 0);
          } else {
            if (enhanced(g)) enhanced_plot(g, s.r[1].value, (u8)s.r[2].value);
            else plot(g, (u8)s.r[1].value, (u8)s.r[2].value);
            // X advances even when the pixel was transparent.
            wr(g, 1, (u16)(s.r[1].value + 1));
          }
          break;
        case 0xD: {
          u16 v = (u16)(sv >> 8 | sv << 8);
          wr(g, d, v);
          set_sz(s, v);
          break;
        }
        case 0xE:
          if (alt & 1) s.por = sv & 0x1F;
          else s.colr = por_color(s, (u8)sv);
          break;
        default: {
          u16 v = (u16)~sv;
          wr(g, d, v);
          set_sz(s, v);
          break;
        }
      }
      return true;
    case 0x5: {
      // ALT2 replaces the register with the literal n, and ALT1 adds the carry; with both set,
      // both apply.
      u16 b = (alt & 2) ? (u16)n : s.r[n].value;
      wr(g, d, add(s, sv, b, (alt & 1) && (s.sfr & kSfrCy) ? 1 : 0));
      return true;
    }
    case 0x6:
      switch (alt) {
        case 0: wr(g, d, sub(s, sv, s.r[n].value, 0)); break;
        case 1: wr(g, d, sub(s, sv, s.r[n].value, (s.sfr & kSfrCy) ? 0 : 1)); break;
        case 2: wr(g, d, sub(s, sv, (u16)n, 0)); break;
        // ALT3 is a compare: only the flags change.
        default: sub(s, sv, s.r[n].value, 0); break;
      }
      return true;
    case 0x7: {
      u16 v;
      if (n == 0) {
        // Merges two high bytes: R7 0x1200 and R8 0x3400 give 0x1234. The flags test the top bits
        // of both bytes, and Z is set here when the masked bits are not zero. For 0x1234, CY and Z
        // are set, OV and S clear.
        v = (u16)((s.r[7].value & 0xFF00) | (s.r[8].value >> 8));
        set_flag(s, kSfrOv, v & 0xC0C0);
        set_flag(s, kSfrS, v & 0x8080);
        set_flag(s, kSfrCy, v & 0xE0E0);
        set_flag(s, kSfrZ, v & 0xF0F0);
        wr(g, d, v);
        return true;
      }
      u16 b = (alt & 2) ? (u16)n : s.r[n].value;
      v = (alt & 1) ? (u16)(sv & ~b) : (u16)(sv & b);
      wr(g, d, v);
      set_sz(s, v);
      return true;
    }
    case 0x8: {
      u16 b = (alt & 2) ? (u16)n : s.r[n].value;
      // Only the low bytes multiply, unsigned with ALT1: 0xFF times 2 gives 0x01FE with it and
      // 0xFFFE without it.
      u16 v = (alt & 1) ? (u16)((u8)sv * (u8)b) : (u16)((i8)(u8)sv * ((alt & 2) ? (i32)n : (i32)(i8)(u8)b));
      multiply_cost(g);
      wr(g, d, v);
      set_sz(s, v);
      return true;
    }
    case 0x9:
      switch (n) {
        case 0x0: write_ram_word(g, s.ramAddr, sv); break;
        case 0x1:
        case 0x2:
        case 0x3:
        // R15 already points past this opcode, so n 4 at 0x8000 puts 0x8005 in R11, leaving room
        // for a three-byte jump load and the opcode that runs after it.
        case 0x4: wr(g, 11, (u16)(s.r[15].value + n)); break;
        case 0x5: {
          u16 v = (u16)(i16)(i8)(u8)sv;
          wr(g, d, v);
          set_sz(s, v);
          break;
        }
        case 0x6: {
          // An arithmetic shift keeps -1 at -1; the ALT1 form turns that one case into 0.
          u16 v = (alt & 1) && sv == 0xFFFF ? 0 : (u16)((i16)sv >> 1);
          set_flag(s, kSfrCy, sv & 1);
          wr(g, d, v);
          set_sz(s, v);
          break;
        }
        case 0x7: {
          u16 v = (u16)(sv >> 1 | ((s.sfr & kSfrCy) ? 0x8000 : 0));
          set_flag(s, kSfrCy, sv & 1);
          wr(g, d, v);
          set_sz(s, v);
          break;
        }
        case 0xE: {
          u16 v = sv & 0xFF;
          wr(g, d, v);
          set_flag(s, kSfrS, v & 0x80);
          set_flag(s, kSfrZ, v == 0);
          break;
        }
        case 0xF: {
          i32 p = (i32)(i16)sv * (i16)s.r[6].value;
          u16 hi = (u16)((u32)p >> 16);
          long_multiply_cost(g);
          // LMULT puts the low word in R4 first, so with R4 as its destination
          // R4 ends with the high word, as FMULT's does.
          if (alt & 1) wr(g, 4, (u16)p);
          wr(g, d, hi);
          // Carry takes bit 15 of the product, the highest bit dropped from the high word.
          set_flag(s, kSfrCy, p & 0x8000);
          set_sz(s, hi);
          break;
        }
        default:
          if (alt & 1) {
            // The long jump takes its bank from Rn and its address from the source register.
            // Cached lines carry no bank, so they must be invalidated.
            s.pbr = s.r[n].value & 0x7F;
            wr(g, 15, sv);
            s.cbr = sv & 0xFFF0;
            gsu_invalidate_cache(g);
          } else {
            wr(g, 15, s.r[n].value);
          }
          break;
      }
      return true;
    case 0xA: {
      u8 imm = pipe(g);
      if (alt == 0) {
        wr(g, n, (u16)(i16)(i8)imm);
      } else {
        // The byte is a word index, so these forms reach even addresses 0 to 510: 0x81 means
        // 0x102.
        u16 a = (u16)(imm << 1);
        s.ramAddr = a;
        if (alt == 2) write_ram_word(g, a, s.r[n].value);
        else wr(g, n, read_ram_word(g, a));
      }
      return true;
    }
    case 0xB:
      if (!(s.sfr & kSfrB)) {
        s.sreg = (u8)n;
        return false;
      } else {
        u16 v = s.r[n].value;
        wr(g, d, v);
        // This move sets flags, and OV takes bit 7, the sign of the low byte.
        set_flag(s, kSfrOv, v & 0x80);
        set_sz(s, v);
      }
      return true;
    case 0xC: {
      u16 v;
      if (n == 0) {
        v = sv >> 8;
        wr(g, d, v);
        set_flag(s, kSfrS, v & 0x80);
        set_flag(s, kSfrZ, v == 0);
        return true;
      }
      u16 b = (alt & 2) ? (u16)n : s.r[n].value;
      v = (alt & 1) ? (u16)(sv ^ b) : (u16)(sv | b);
      wr(g, d, v);
      set_sz(s, v);
      return true;
    }
    case 0xD:
    case 0xE:
      if (n < 0xF) {
        u16 v = (u16)(s.r[n].value + ((op >> 4) == 0xD ? 1 : -1));
        wr(g, n, v);
        set_sz(s, v);
      } else if ((op >> 4) == 0xD) {
        if (alt == 2) {
          // The pending store must land in the bank it was issued for before RAMBR changes.
          sync_ram(g);
          s.rambr = sv & 1;
        } else if (alt == 3) {
          // Likewise, the fetch in progress must finish with the old ROMBR.
          sync_rom(g);
          s.rombr = (u8)sv;
        } else {
          s.colr = por_color(s, read_rom_buffer(g));
        }
      } else {
        u8 b = read_rom_buffer(g);
        // With b 0xAB and source 0x1234 the four forms give 0x00AB, 0xAB34, 0x12AB and 0xFFAB.
        switch (alt) {
          case 0: wr(g, d, b); break;
          case 1: wr(g, d, (u16)(b << 8 | (sv & 0xFF))); break;
          case 2: wr(g, d, (u16)((sv & 0xFF00) | b)); break;
          default: wr(g, d, (u16)(i16)(i8)b); break;
        }
      }
      return true;
    default: {
      u8 lo = pipe(g);
      u8 hi = pipe(g);
      u16 imm = (u16)(hi << 8 | lo);
      if (alt == 0) {
        wr(g, n, imm);
      } else {
        s.ramAddr = imm;
        if (alt == 2) write_ram_word(g, imm, s.r[n].value);
        else wr(g, n, read_ram_word(g, imm));
      }
      return true;
    }
  }
}

}  // namespace

u8 gsu_bus_read(const SuperFx* g, u32 address) {
  u8 bank = (u8)(address >> 16);
  u16 a = (u16)address;
  // Banks up to 0x3F map 32 KB each and ignore address bit 15, so 01:0000 and 01:8000 both read
  // ROM offset 0x8000. Banks 0x40 to 0x5F are linear.
  if (bank <= 0x3F) return g->rom ? g->rom[((u32)bank << 15 | (a & 0x7FFF)) & g->romMask] : 0;
  if (bank <= 0x5F) return g->rom ? g->rom[((u32)bank << 16 | a) & g->romMask] : 0;
  if (bank == 0x70 || bank == 0x71) return g->ram ? g->ram[address & g->ramMask] : 0;
  return 0;
}

void gsu_invalidate_cache(SuperFx* g) {
  for (u8& v : g->s.cacheValid) v = 0;
}

void gsu_start_rom_fetch(SuperFx* g) {
  g->s.sfr |= kSfrR;
  // Writing the countdown again drops an unfinished fetch, so only the newest R14 address is read.
  g->s.romCountdown = mem_cost(g);
  g->s.r[14].modified = 0;
}

// Writes a cached row out as bitplanes, using the SCMR, SCBR and POR values in force now rather
// than those at plot time. Offset 65 unpacks to x 8, y 2. An empty cache costs nothing.
void gsu_flush_pixel(SuperFx* g, int which) {
  GsuPixelCache& c = g->s.pixel[which & 1];
  if (!c.pending) return;
  u8 x = (u8)(c.offset << 3);
  u8 y = (u8)(c.offset >> 5);
  u32 row = pixel_address(g, x, y);
  u32 bpp = bpp_of(g);
  for (u32 n = 0; n < bpp; n++) {
    u8 byte = 0;
    // Bit n of each colour becomes bit i of plane n.
    for (u32 i = 0; i < 8; i++) byte |= (u8)(((c.colors[i] >> n) & 1) << i);
    u32 a = plane_address(row, n);
    // A partial row must keep the neighbouring pixels already in RAM, which adds a read per plane;
    // a full row is written directly.
    if (c.pending != 0xFF) {
      step_clocks(g, mem_cost(g));
      byte = (u8)((gsu_bus_read(g, a) & ~c.pending) | (byte & c.pending));
    }
    step_clocks(g, mem_cost(g));
    bus_write(g, a, byte);
  }
  c.pending = 0;
}

// Reads RAM without flushing or charging clocks, so pixels still in the caches do not show.
u8 gsu_peek_pixel(const SuperFx* g, u8 x, u8 y) {
  u32 row = pixel_address(g, x, y);
  u32 bpp = bpp_of(g);
  u8 color = 0;
  for (u32 n = 0; n < bpp; n++) {
    u8 b = gsu_bus_read(g, plane_address(row, n));
    color |= (u8)(((b >> (7 - (x & 7))) & 1) << n);
  }
  return color;
}

// PBR must be set before the call. R15 ends one past pc, because the pipeline already holds the
// opcode at pc.
void gsu_redirect(SuperFx* g, u16 pc) {
  GsuState& s = st(g);
  g->currentPc = (u32)s.pbr << 16 | pc;
  s.pipeline = read_opcode(g, pc);
  s.r[15].value = (u16)(pc + 1);
}

void gsu_run_one(SuperFx* g) {
  GsuState& s = st(g);
  if (!(s.sfr & kSfrGo)) {
    // Time still passes while the chip is stopped.
    step_clocks(g, 6);
    return;
  }
  if (g->hookCount && g->currentPc != kSuperFxNoPc) {
    bool skip = false;
    superfx_run_hook(g, &skip);
    // A skipped instruction is neither counted nor traced, and the prefixes stay as the hook left
    // them.
    if (skip) return;
  }
  g->instructions++;
  // The trace is a ring of 256 entries, with the newest at instructions & 0xFF.
  SuperFxTraceEntry& t = g->trace[g->instructions & 0xFF];
  t.count = g->instructions;
  t.r15 = s.r[15].value;
  t.sfr = s.sfr;
  t.pbr = s.pbr;
  t.opcode = s.pipeline;
  t.zero[0] = t.zero[1] = 0;

  u8 op = s.pipeline;
  g->currentPc = (u32)s.pbr << 16 | s.r[15].value;
  // The following byte is fetched before the opcode executes, which is why one more opcode runs
  // after a jump.
  s.pipeline = read_opcode(g, s.r[15].value);
  s.r[15].modified = 0;
  // A completed instruction drops the prefixes and makes R0 source and destination again.
  if (execute(g, op)) {
    s.sfr &= (u16)~(kSfrAlt1 | kSfrAlt2 | kSfrB);
    s.sreg = s.dreg = 0;
  }
  // This waits until execution ends, so the fetch uses the final R14.
  if (s.r[14].modified) gsu_start_rom_fetch(g);
  if (!s.r[15].modified) s.r[15].value++;
}

// The limit bounds a program that never stops; skipped hooks use up steps too. True means GO is
// clear, even if no step ran.
bool gsu_run_until_stopped(SuperFx* g, u32 maxSteps) {
  for (u32 i = 0; i < maxSteps && (g->s.sfr & kSfrGo); i++) gsu_run_one(g);
  return !(g->s.sfr & kSfrGo);
}
