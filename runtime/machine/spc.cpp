// SPC700 interpreter. One call executes one whole instruction: all of its bus
// accesses happen at once and the Apu idles for the rest of the cycle count.
// The core is written once over a bus type so the same code runs against the
// Apu's memory map and against a plain 64 KB memory (test vectors).
#include "runtime/machine/spc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/machine/apu.h"

// Documented SPC700 cycle counts (EI and DI take 3 as on the chip).
const u32 cyclesPerOpcode[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  //
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,  //
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,  //
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,  //
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,  //
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,  //
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,  //
};

// Opcode trace ring: process-wide diagnostics for a single machine.
static int s_spc_trace_on = -1;
// One slot of the ring pairs an instruction's address here with its opcode in the next array. The
// length of 65536 matches the 0xFFFF mask on the head, so changing one means changing the other.
static u16 s_spc_trace_pc[65536];
static u8 s_spc_trace_op[65536];
static u32 s_spc_trace_head;
static u32 s_spc_trace_count;

// The zeroed record is not ready to run: pc holds 0 until spc_reset loads the start vector. The
// Apu is borrowed, and spc_free releases only the Spc itself.
Spc* spc_init(Apu* apu) {
  Spc* spc = (Spc*)calloc(1, sizeof(Spc));
  spc->apu = apu;
  return spc;
}

void spc_free(Spc* spc) { free(spc); }

// The start address is read through the Apu's memory map, so that map has to answer $FFFE and
// $FFFF before this is called.
void spc_reset(Spc* spc) {
  spc->a = spc->x = spc->y = spc->sp = 0;
  spc->pc = apu_cpuRead(spc->apu, 0xFFFE) | (apu_cpuRead(spc->apu, 0xFFFF) << 8);
  spc->c = spc->z = spc->v = spc->n = spc->i = spc->h = spc->p = spc->b = false;
  spc->stopped = false;
  spc->cyclesUsed = 0;
}

// Packs the flags as N V P B H I Z C from bit 7 down, the order spc_setFlags unpacks. With only N
// and C set the byte is 0x81.
u8 spc_getFlags(const Spc* s) {
  return (s->n << 7) | (s->v << 6) | (s->p << 5) | (s->b << 4) | (s->h << 3) | (s->i << 2) | (s->z << 1) |
         (u8)s->c;
}

void spc_setFlags(Spc* s, u8 v) {
  s->n = v & 0x80;
  s->v = v & 0x40;
  s->p = v & 0x20;
  s->b = v & 0x10;
  s->h = v & 0x08;
  s->i = v & 0x04;
  s->z = v & 0x02;
  s->c = v & 0x01;
}

// Serves both directions: the registers are packed, passed through the stream and unpacked again,
// so after a save they come back as they were. The order of the 15 bytes is the stream format.
// cyclesUsed is left out because spc_run sets it afresh on each call.
void spc_saveload(Spc* spc, SaveLoadInfo* stream) {
  u8 block[15];
  block[0] = spc->a;
  block[1] = spc->x;
  block[2] = spc->y;
  block[3] = spc->sp;
  block[4] = spc->pc & 0xFF;
  block[5] = spc->pc >> 8;
  block[6] = spc->c;
  block[7] = spc->z;
  block[8] = spc->v;
  block[9] = spc->n;
  block[10] = spc->i;
  block[11] = spc->h;
  block[12] = spc->p;
  block[13] = spc->b;
  block[14] = spc->stopped;
  saveload_bytes(stream, block, sizeof(block));
  spc->a = block[0];
  spc->x = block[1];
  spc->y = block[2];
  spc->sp = block[3];
  spc->pc = block[4] | (block[5] << 8);
  spc->c = block[6] != 0;
  spc->z = block[7] != 0;
  spc->v = block[8] != 0;
  spc->n = block[9] != 0;
  spc->i = block[10] != 0;
  spc->h = block[11] != 0;
  spc->p = block[12] != 0;
  spc->b = block[13] != 0;
  spc->stopped = block[14] != 0;
}

namespace {

struct ApuBus {
  Apu* apu;
  u8 read(u16 a) { return apu_cpuRead(apu, a); }
  void write(u16 a, u8 v) { apu_cpuWrite(apu, a, v); }
};

// The 16-bit address is used as the index unchecked, so mem must hold all 65536 bytes.
struct FlatBus {
  u8* mem;
  u8 read(u16 a) { return mem[a]; }
  void write(u16 a, u8 v) { mem[a] = v; }
};

// Works straight on the caller's Spc, so register changes are visible at once. The helpers below
// fetch operands as they go, which makes their call order part of the instruction's encoding.
template <class Bus>
struct SpcCore {
  Spc* s;
  Bus bus;

  u8 rd(u16 a) { return bus.read(a); }
  void wr(u16 a, u8 v) { bus.write(a, v); }
  u8 fetch() { return rd(s->pc++); }
  // The low byte is taken in its own statement because C++ does not fix the evaluation order
  // around the | operator; two fetches in one expression could swap the bytes.
  u16 fetchWord() {
    u8 lo = fetch();
    return lo | (fetch() << 8);
  }
  u16 page() const { return s->p ? 0x100 : 0; }
  // The P flag picks page 0 or page 1. As d is 8 bits wide, the address cannot leave that page.
  u16 dp(u8 d) const { return page() | d; }

  // Effective addresses.
  u16 adrDp() { return dp(fetch()); }
  // The sum is cut to 8 bits before the page is added, so indexing wraps inside the direct page:
  // operand 0xF0 with X = 0x20 gives offset 0x10. The absolute forms below wrap at 64 KB instead.
  u16 adrDpx() { return dp((u8)(fetch() + s->x)); }
  u16 adrDpy() { return dp((u8)(fetch() + s->y)); }
  u16 adrAbs() { return fetchWord(); }
  u16 adrAbx() { return (u16)(fetchWord() + s->x); }
  u16 adrAby() { return (u16)(fetchWord() + s->y); }
  // A pointer at offset 0xFF takes its high byte from offset 0x00 of the same page, not from the
  // next page.
  u16 readDpPointer(u8 d) { return rd(dp(d)) | (rd(dp((u8)(d + 1))) << 8); }
  // X is added to the pointer's location before it is read, whereas adrIdy adds Y to the address
  // the pointer holds.
  u16 adrIdx() { return readDpPointer((u8)(fetch() + s->x)); }
  u16 adrIdy() { return (u16)(readDpPointer(fetch()) + s->y); }

  void setNZ(u8 v) {
    s->n = v & 0x80;
    s->z = v == 0;
  }
  void setNZ16(u16 v) {
    s->n = v & 0x8000;
    s->z = v == 0;
  }

  // The stack lives in page 1 and sp names the next free byte, so a push writes and then
  // decrements, and a pull increments and then reads.
  void push(u8 v) { wr(0x100 | s->sp--, v); }
  u8 pull() { return rd(0x100 | ++s->sp); }
  // The high byte goes first, which leaves the word low byte first in memory and lets pullWord
  // take the low byte first.
  void pushWord(u16 w) {
    push(w >> 8);
    push(w & 0xFF);
  }
  u16 pullWord() {
    u8 lo = pull();
    return lo | (pull() << 8);
  }
  u16 readWord(u16 a) { return rd(a) | (rd((u16)(a + 1)) << 8); }

  // ALU.
  u8 aluOr(u8 a, u8 b) {
    u8 r = a | b;
    setNZ(r);
    return r;
  }
  u8 aluAnd(u8 a, u8 b) {
    u8 r = a & b;
    setNZ(r);
    return r;
  }
  u8 aluEor(u8 a, u8 b) {
    u8 r = a ^ b;
    setNZ(r);
    return r;
  }
  // C set means no borrow (a >= b). The difference only feeds N and Z.
  void aluCmp(u8 a, u8 b) {
    s->c = a >= b;
    setNZ((u8)(a - b));
  }
  // V is set when both operands share a sign and the result does not: 0x7F + 0x01 gives 0x80 with
  // V, H and N set and C clear. H needs the incoming carry, so it is worked out before C is
  // replaced.
  u8 aluAdc(u8 a, u8 b) {
    int r = a + b + (s->c ? 1 : 0);
    s->v = (~(a ^ b) & (a ^ r) & 0x80) != 0;
    s->h = ((a & 0x0F) + (b & 0x0F) + (s->c ? 1 : 0)) > 0x0F;
    s->c = r > 0xFF;
    setNZ((u8)r);
    return (u8)r;
  }
  // Subtracts by adding the complement, with C as "no borrow": 5 - 3 with C set is 0x05 + 0xFC + 1
  // = 0x102, leaving 2 and C set.
  u8 aluSbc(u8 a, u8 b) { return aluAdc(a, b ^ 0xFF); }
  // family: 0 OR, 1 AND, 2 EOR, 3 CMP, 4 ADC, 5 SBC. Returns the result (CMP: a).
  u8 alu(int family, u8 a, u8 b) {
    switch (family) {
      case 0: return aluOr(a, b);
      case 1: return aluAnd(a, b);
      case 2: return aluEor(a, b);
      case 3: aluCmp(a, b); return a;
      case 4: return aluAdc(a, b);
      default: return aluSbc(a, b);
    }
  }
  // family: 0 ASL, 1 ROL, 2 LSR, 3 ROR.
  u8 shift(int family, u8 v) {
    u8 r;
    switch (family) {
      case 0: s->c = v & 0x80; r = v << 1; break;
      case 1: r = (v << 1) | (s->c ? 1 : 0); s->c = v & 0x80; break;
      case 2: s->c = v & 1; r = v >> 1; break;
      default: r = (v >> 1) | (s->c ? 0x80 : 0); s->c = v & 1; break;
    }
    setNZ(r);
    return r;
  }

  // The offset is fetched even when the branch is not taken, so pc always passes it. It counts
  // from the following instruction: a taken two-byte branch at $0200 with offset 0xFE returns to
  // $0200. The 2 extra cycles add to the base count spc_run has already stored.
  void branch(bool taken) {
    i8 rel = (i8)fetch();
    if (taken) {
      s->pc = (u16)(s->pc + rel);
      s->cyclesUsed += 2;
    }
  }

  void doOpcode(u8 op);
};

// Expects the opcode fetched and pc on its first operand byte. The regular columns are decoded
// from the opcode's bits and return early, so the switch sees only what those blocks leave over.
template <class Bus>
void SpcCore<Bus>::doOpcode(u8 op) {
  const u8 lo = op & 0x0F;
  const u8 hi = op >> 4;
  // Regular ALU block: rows 0-B, columns 4-9.
  if (hi <= 0xB && lo >= 4 && lo <= 9) {
    // Two neighbouring rows share one operation and differ in addressing mode: 0x84 and 0x94 both
    // give family 4, ADC.
    const int fam = hi >> 1;
    const bool odd = hi & 1;
    if (!odd) {
      switch (lo) {
        case 4: s->a = alu(fam, s->a, rd(adrDp())); return;
        case 5: s->a = alu(fam, s->a, rd(adrAbs())); return;
        case 6: s->a = alu(fam, s->a, rd(dp(s->x))); return;
        case 7: s->a = alu(fam, s->a, rd(adrIdx())); return;
        case 8: s->a = alu(fam, s->a, fetch()); return;
        case 9: {  // dd, ds: source operand first
          u8 src = rd(adrDp());
          u16 dst = adrDp();
          u8 r = alu(fam, rd(dst), src);
          if (fam != 3) wr(dst, r);
          return;
        }
      }
    } else {
      switch (lo) {
        case 4: s->a = alu(fam, s->a, rd(adrDpx())); return;
        case 5: s->a = alu(fam, s->a, rd(adrAbx())); return;
        case 6: s->a = alu(fam, s->a, rd(adrAby())); return;
        case 7: s->a = alu(fam, s->a, rd(adrIdy())); return;
        case 8: {  // dp, #imm: immediate first
          u8 imm = fetch();
          u16 dst = adrDp();
          u8 r = alu(fam, rd(dst), imm);
          if (fam != 3) wr(dst, r);
          return;
        }
        case 9: {  // (X), (Y)
          u8 src = rd(dp(s->y));
          u16 dst = dp(s->x);
          u8 r = alu(fam, rd(dst), src);
          if (fam != 3) wr(dst, r);
          return;
        }
      }
    }
  }
  // Single-bit direct-page ops and bit branches.
  if (lo == 2) {
    // The top three opcode bits name the bit and the row's parity chooses set or clear: 0x52
    // clears bit 2.
    u16 a = adrDp();
    u8 bit = 1 << (op >> 5);
    u8 v = rd(a);
    wr(a, (hi & 1) ? (v & ~bit) : (v | bit));
    return;
  }
  if (lo == 3) {
    // The direct-page operand precedes the branch offset, so the memory byte must be read before
    // branch fetches. Odd rows branch on a clear bit: 0xB3 tests bit 5 for zero.
    u8 v = rd(adrDp());
    bool set = v & (1 << (op >> 5));
    branch((hi & 1) ? !set : set);
    return;
  }
  if (lo == 1) {  // TCALL n
    // pc is already past the one-byte opcode, so it is the return address. The vectors run
    // downwards, from $FFDE for n = 0 to $FFC0 for n = 15.
    pushWord(s->pc);
    s->pc = readWord((u16)(0xFFDE - 2 * hi));
    return;
  }
  // Shifts and rotates (rows 0-7, columns B/C).
  if (hi <= 7 && (lo == 0xB || lo == 0xC)) {
    // Row pairs choose the operation as in the ALU block. In odd rows column C works on the
    // accumulator and has no operand to fetch.
    const int fam = hi >> 1;
    if (hi & 1) {
      if (lo == 0xB) {
        u16 a = adrDpx();
        wr(a, shift(fam, rd(a)));
      } else {
        s->a = shift(fam, s->a);
      }
    } else {
      u16 a = lo == 0xB ? adrDp() : adrAbs();
      wr(a, shift(fam, rd(a)));
    }
    return;
  }

  switch (op) {
    case 0x00: return;  // NOP
    case 0x0A: case 0x2A: case 0x4A: case 0x6A: case 0x8A: case 0xAA: case 0xCA: case 0xEA: {
      // The operand word packs a 13-bit address under a 3-bit bit number: 0xA123 means bit 5 of
      // $0123. The first six forms only change C; the last two write memory and leave C alone.
      u16 w = fetchWord();
      u16 a = w & 0x1FFF;
      u8 bitNo = w >> 13;
      u8 v = rd(a);
      bool bit = (v >> bitNo) & 1;
      switch (op) {
        case 0x0A: s->c = s->c || bit; break;
        case 0x2A: s->c = s->c || !bit; break;
        case 0x4A: s->c = s->c && bit; break;
        case 0x6A: s->c = s->c && !bit; break;
        case 0x8A: s->c = s->c != bit; break;
        case 0xAA: s->c = bit; break;
        case 0xCA: wr(a, (v & ~(1 << bitNo)) | ((s->c ? 1 : 0) << bitNo)); break;
        case 0xEA: wr(a, v ^ (1 << bitNo)); break;
      }
      return;
    }
    case 0x0D: push(spc_getFlags(s)); return;
    case 0x2D: push(s->a); return;
    case 0x4D: push(s->x); return;
    case 0x6D: push(s->y); return;
    // This pull replaces every flag, while the register pulls below leave N and Z as they were.
    case 0x8E: spc_setFlags(s, pull()); return;
    case 0xAE: s->a = pull(); return;
    case 0xCE: s->x = pull(); return;
    case 0xEE: s->y = pull(); return;
    case 0x0E: case 0x4E: {  // TSET1 / TCLR1
      u16 a = adrAbs();
      u8 t = rd(a);
      // N and Z come from A minus the old memory byte, not from the value written. aluCmp is not
      // used because it would also change C.
      setNZ((u8)(s->a - t));
      wr(a, op == 0x0E ? (t | s->a) : (t & ~s->a));
      return;
    }
    case 0x0F:  // BRK
      pushWord(s->pc);
      push(spc_getFlags(s));
      s->b = true;
      s->i = false;
      s->pc = readWord(0xFFDE);
      return;
    case 0x10: branch(!s->n); return;
    case 0x30: branch(s->n); return;
    case 0x50: branch(!s->v); return;
    case 0x70: branch(s->v); return;
    case 0x90: branch(!s->c); return;
    case 0xB0: branch(s->c); return;
    case 0xD0: branch(!s->z); return;
    case 0xF0: branch(s->z); return;
    case 0x2F: {  // BRA
      // Does not go through branch(): the table's 4 cycles already cover the jump, and branch()
      // would add 2 more.
      i8 rel = (i8)fetch();
      s->pc = (u16)(s->pc + rel);
      return;
    }
    case 0x1A: case 0x3A: {  // DECW / INCW
      u8 d = fetch();
      // The high byte's offset wraps within the direct page. Z covers the whole word, so 0x00FF +
      // 1 = 0x0100 leaves Z clear although its low byte is 0. C is not touched.
      u16 w = rd(dp(d)) | (rd(dp((u8)(d + 1))) << 8);
      w = op == 0x3A ? w + 1 : w - 1;
      wr(dp(d), w & 0xFF);
      wr(dp((u8)(d + 1)), w >> 8);
      setNZ16(w);
      return;
    }
    case 0x5A: case 0x7A: case 0x9A: {  // CMPW / ADDW / SUBW
      u8 d = fetch();
      u16 w = rd(dp(d)) | (rd(dp((u8)(d + 1))) << 8);
      u16 ya = (s->y << 8) | s->a;
      if (op == 0x5A) {
        s->c = ya >= w;
        setNZ16((u16)(ya - w));
        return;
      }
      // The incoming C is ignored, unlike in ADC and SBC: SUBW adds the complement with a fixed
      // carry of 1. 0x1000 - 0x0001 becomes 0x1000 + 0xFFFE + 1 = 0x10FFF, so the result is 0x0FFF
      // with C set and H clear, marking a borrow out of bit 12.
      u16 operand = op == 0x7A ? w : (u16)(w ^ 0xFFFF);
      u32 carryIn = op == 0x7A ? 0 : 1;
      u32 r = ya + operand + carryIn;
      s->c = r > 0xFFFF;
      s->h = ((ya & 0x0FFF) + (operand & 0x0FFF) + carryIn) > 0x0FFF;
      s->v = (~(ya ^ operand) & (ya ^ r) & 0x8000) != 0;
      setNZ16((u16)r);
      s->a = r & 0xFF;
      s->y = (r >> 8) & 0xFF;
      return;
    }
    case 0xBA: {  // MOVW YA, dp
      u8 d = fetch();
      s->a = rd(dp(d));
      s->y = rd(dp((u8)(d + 1)));
      setNZ16((s->y << 8) | s->a);
      return;
    }
    case 0xDA: {  // MOVW dp, YA (reads the low byte's address first)
      u8 d = fetch();
      rd(dp(d));
      wr(dp(d), s->a);
      wr(dp((u8)(d + 1)), s->y);
      return;
    }
    case 0x1D: s->x--; setNZ(s->x); return;
    case 0x3D: s->x++; setNZ(s->x); return;
    case 0xDC: s->y--; setNZ(s->y); return;
    case 0xFC: s->y++; setNZ(s->y); return;
    case 0x9C: s->a--; setNZ(s->a); return;
    case 0xBC: s->a++; setNZ(s->a); return;
    case 0x8B: case 0x8C: case 0x9B: case 0xAB: case 0xAC: case 0xBB: {
      // Column C is absolute, odd rows are dp+X and even rows dp; rows from 0xA up increment and
      // the others decrement. 0xBB therefore increments dp+X.
      u16 a = (lo == 0xC) ? adrAbs() : (hi & 1) ? adrDpx() : adrDp();
      u8 v = rd(a) + ((hi >= 0xA) ? 1 : -1);
      wr(a, v);
      setNZ(v);
      return;
    }
    case 0x1E: aluCmp(s->x, rd(adrAbs())); return;
    case 0x3E: aluCmp(s->x, rd(adrDp())); return;
    case 0xC8: aluCmp(s->x, fetch()); return;
    case 0x5E: aluCmp(s->y, rd(adrAbs())); return;
    case 0x7E: aluCmp(s->y, rd(adrDp())); return;
    case 0xAD: aluCmp(s->y, fetch()); return;
    case 0x1F: {  // JMP [!abs+X]
      u16 a = adrAbx();
      s->pc = readWord(a);
      return;
    }
    case 0x5F: s->pc = fetchWord(); return;
    case 0x3F: {
      // The target is fetched before the push so that the saved pc lies past both operand bytes.
      u16 target = fetchWord();
      pushWord(s->pc);
      s->pc = target;
      return;
    }
    case 0x4F: {
      u8 u = fetch();
      pushWord(s->pc);
      s->pc = 0xFF00 | u;
      return;
    }
    case 0x6F: s->pc = pullWord(); return;
    case 0x7F:
      // Unwinds in the reverse order of BRK's pushes: flags first, then pc.
      spc_setFlags(s, pull());
      s->pc = pullWord();
      return;
    case 0x20: s->p = false; return;
    case 0x40: s->p = true; return;
    case 0x60: s->c = false; return;
    case 0x80: s->c = true; return;
    case 0xA0: s->i = true; return;
    case 0xC0: s->i = false; return;
    case 0xE0: s->v = false; s->h = false; return;
    case 0xED: s->c = !s->c; return;
    case 0x2E: {  // CBNE dp, rel
      u8 v = rd(adrDp());
      branch(s->a != v);
      return;
    }
    case 0xDE: {  // CBNE dp+X, rel
      u8 v = rd(adrDpx());
      branch(s->a != v);
      return;
    }
    case 0x6E: {  // DBNZ dp, rel
      // Sets no flags. A counter of 0 wraps to 0xFF and still branches, so it gives 256 passes.
      u16 a = adrDp();
      u8 v = rd(a) - 1;
      wr(a, v);
      branch(v != 0);
      return;
    }
    case 0xFE: s->y--; branch(s->y != 0); return;
    case 0x5D: s->x = s->a; setNZ(s->x); return;
    case 0x7D: s->a = s->x; setNZ(s->a); return;
    case 0xDD: s->a = s->y; setNZ(s->a); return;
    case 0xFD: s->y = s->a; setNZ(s->y); return;
    case 0x9D: s->x = s->sp; setNZ(s->x); return;
    case 0xBD: s->sp = s->x; return;
    case 0x9E: {  // DIV YA, X: exact quotient; X = 0 gives $FFFF rem A
      u16 ya = (s->y << 8) | s->a;
      u8 x = s->x;
      // H compares the low nibbles of X and the original Y, so it must be set before Y receives
      // the remainder.
      s->h = (x & 0x0F) <= (s->y & 0x0F);
      u32 q, r;
      if (x == 0) {
        q = 0xFFFF;
        r = s->a;
      } else {
        q = ya / x;
        r = ya % x;
      }
      // V reports a quotient that does not fit in A, which keeps only the low byte. YA = 0x0205
      // with X = 2 gives 258 remainder 1: V set, A = 0x02, Y = 1.
      s->v = q > 0xFF;
      s->a = q & 0xFF;
      s->y = r & 0xFF;
      setNZ(s->a);
      return;
    }
    case 0xCF: {  // MUL YA
      u16 r = s->y * s->a;
      s->a = r & 0xFF;
      s->y = r >> 8;
      // N and Z follow the high byte alone: 0x10 * 0x0F = 0x00F0 sets Z although the product is
      // not zero.
      setNZ(s->y);
      return;
    }
    case 0x9F:
      s->a = (s->a >> 4) | (s->a << 4);
      setNZ(s->a);
      return;
    case 0xDF:  // DAA
      // Adding 0x60 leaves the low nibble alone, so the second test still sees the original one. A
      // = 0x9A becomes 0xFA with C set, then 0x00.
      if (s->c || s->a > 0x99) {
        s->a += 0x60;
        s->c = true;
      }
      if (s->h || (s->a & 0x0F) > 9) s->a += 6;
      setNZ(s->a);
      return;
    case 0xBE:  // DAS
      // Here a clear C or H means a borrow took place. After 0x10 - 0x01 = 0x0F with C set and H
      // clear, only 6 is taken off, giving 0x09.
      if (!s->c || s->a > 0x99) {
        s->a -= 0x60;
        s->c = false;
      }
      if (!s->h || (s->a & 0x0F) > 9) s->a -= 6;
      setNZ(s->a);
      return;
    case 0xAF: wr(dp(s->x++), s->a); return;  // MOV (X)+, A (no dummy read)
    case 0xBF: s->a = rd(dp(s->x++)); setNZ(s->a); return;
    // Stores: the destination is read first and the value discarded.
    case 0xC4: case 0xC5: case 0xC6: case 0xC7: case 0xD4: case 0xD5: case 0xD6: case 0xD7: {
      u16 a;
      switch (op) {
        case 0xC4: a = adrDp(); break;
        case 0xC5: a = adrAbs(); break;
        case 0xC6: a = dp(s->x); break;
        case 0xC7: a = adrIdx(); break;
        case 0xD4: a = adrDpx(); break;
        case 0xD5: a = adrAbx(); break;
        case 0xD6: a = adrAby(); break;
        default: a = adrIdy(); break;
      }
      // The address is resolved once and reused, because resolving it again would fetch further
      // operand bytes. The read still reaches the bus, so whatever a read of that address triggers
      // takes place before the store.
      rd(a);
      wr(a, s->a);
      return;
    }
    case 0xC9: case 0xD8: case 0xD9: {  // MOV !abs/dp/dp+Y, X
      u16 a = op == 0xC9 ? adrAbs() : op == 0xD8 ? adrDp() : adrDpy();
      rd(a);
      wr(a, s->x);
      return;
    }
    case 0xCB: case 0xCC: case 0xDB: {  // MOV dp/!abs/dp+X, Y
      u16 a = op == 0xCB ? adrDp() : op == 0xCC ? adrAbs() : adrDpx();
      rd(a);
      wr(a, s->y);
      return;
    }
    case 0x8F: {  // MOV dp, #imm
      // The immediate comes before the direct-page offset in the instruction, so these two fetches
      // cannot trade places.
      u8 imm = fetch();
      u16 a = adrDp();
      rd(a);
      wr(a, imm);
      return;
    }
    case 0xFA: {  // MOV dd, ds (no dummy read)
      u8 v = rd(adrDp());
      wr(adrDp(), v);
      return;
    }
    // Loads.
    case 0xE4: s->a = rd(adrDp()); setNZ(s->a); return;
    case 0xE5: s->a = rd(adrAbs()); setNZ(s->a); return;
    case 0xE6: s->a = rd(dp(s->x)); setNZ(s->a); return;
    case 0xE7: s->a = rd(adrIdx()); setNZ(s->a); return;
    case 0xE8: s->a = fetch(); setNZ(s->a); return;
    case 0xF4: s->a = rd(adrDpx()); setNZ(s->a); return;
    case 0xF5: s->a = rd(adrAbx()); setNZ(s->a); return;
    case 0xF6: s->a = rd(adrAby()); setNZ(s->a); return;
    case 0xF7: s->a = rd(adrIdy()); setNZ(s->a); return;
    case 0xCD: s->x = fetch(); setNZ(s->x); return;
    case 0xE9: s->x = rd(adrAbs()); setNZ(s->x); return;
    case 0xF8: s->x = rd(adrDp()); setNZ(s->x); return;
    case 0xF9: s->x = rd(adrDpy()); setNZ(s->x); return;
    case 0x8D: s->y = fetch(); setNZ(s->y); return;
    case 0xEB: s->y = rd(adrDp()); setNZ(s->y); return;
    case 0xEC: s->y = rd(adrAbs()); setNZ(s->y); return;
    case 0xFB: s->y = rd(adrDpx()); setNZ(s->y); return;
    // Both opcodes halt alike: spc_run then executes nothing until stopped is cleared, as
    // spc_reset or a loaded state can do.
    case 0xEF: case 0xFF: s->stopped = true; return;  // SLEEP / STOP
    default: return;
  }
}

void spc_trace_record(u16 pc, u8 op) {
  s_spc_trace_pc[s_spc_trace_head] = pc;
  s_spc_trace_op[s_spc_trace_head] = op;
  s_spc_trace_head = (s_spc_trace_head + 1) & 0xFFFF;
  // The count stops at the ring's size; from then on each new entry overwrites the oldest.
  if (s_spc_trace_count < 65536) s_spc_trace_count++;
}

void spc_trace_dump_halt(u16 pc, u8 op) {
  fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, op,
          op == 0xEF ? "SLEEP" : op == 0xFF ? "STOP" : "other", s_spc_trace_count);
  // Finds the oldest entry. With head 3 and count 3 it is slot 0; once the ring is full the count
  // masks away and the oldest entry sits at the head.
  u32 start = (s_spc_trace_head - s_spc_trace_count) & 0xFFFF;
  for (u32 k = 0; k < s_spc_trace_count; k++) {
    u32 slot = (start + k) & 0xFFFF;
    fprintf(stderr, "[spc] %04x: %02x\n", s_spc_trace_pc[slot], s_spc_trace_op[slot]);
  }
  // Only the count is cleared, so a later dump lists just the instructions recorded after this
  // one.
  s_spc_trace_count = 0;
}

template <class Bus>
u8 spc_run(Spc* spc, Bus bus) {
  spc->cyclesUsed = 0;
  // A halted core still reports one cycle, so a caller adding up the returned cycles keeps moving
  // forward.
  if (spc->stopped) return 1;
  SpcCore<Bus> core{spc, bus};
  // Kept before the fetch advances pc, so the trace shows the instruction's own address.
  u16 opPc = spc->pc;
  u8 op = core.fetch();
  // The environment is looked up once per process, at the first instruction run on either bus.
  if (s_spc_trace_on < 0) s_spc_trace_on = getenv("VELMORA_SPC_TRACE") != nullptr;
  if (s_spc_trace_on) spc_trace_record(opPc, op);
  // Must precede doOpcode, since a taken branch adds its cycles to this value.
  spc->cyclesUsed = (u8)cyclesPerOpcode[op];
  core.doOpcode(op);
  if (spc->stopped && s_spc_trace_on) spc_trace_dump_halt(opPc, op);
  return spc->cyclesUsed;
}

}  // namespace

u8 spc_runOpcode(Spc* spc) { return spc_run(spc, ApuBus{spc->apu}); }

// The instruction's accesses go to memory alone and the Spc's apu pointer is not used. The caller
// keeps ownership of the 64 KB.
u8 spc_runOpcodeFlat(Spc* spc, u8* memory) { return spc_run(spc, FlatBus{memory}); }
