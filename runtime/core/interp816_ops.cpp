// 65816 instruction set of the interpreter core: effective addresses, the
// operations, and this core's cycle model (base cycles per opcode plus the
// width, direct-page, index and branch charges; no bus-speed modelling).
#include <cstdio>

#include "runtime/core/interp816_internal.h"

// clang-format off
const u8 kInterp816BaseCycles[256] = {
  7,6,7,4,5,3,5,6,3,2,2,4,6,4,6,5,
  2,5,5,7,5,4,6,6,2,4,2,2,6,4,7,5,
  6,6,8,4,3,3,5,6,4,2,2,5,4,4,6,5,
  2,5,5,7,4,4,6,6,2,4,2,2,4,4,7,5,
  6,6,2,4,7,3,5,6,3,2,2,3,3,4,6,5,
  2,5,5,7,7,4,6,6,2,4,3,2,4,4,7,5,
  6,6,6,4,3,3,5,6,4,2,2,6,5,4,6,5,
  2,5,5,7,4,4,6,6,2,4,4,2,6,4,7,5,
  3,6,4,4,3,3,3,6,2,2,2,3,4,4,4,5,
  2,6,5,7,4,4,4,6,2,5,2,2,4,5,5,5,
  2,6,2,4,3,3,3,6,2,2,2,4,4,4,4,5,
  2,5,5,7,4,4,4,6,2,4,2,2,4,4,4,5,
  2,6,3,4,3,3,5,6,2,2,2,3,4,4,6,5,
  2,5,5,7,6,4,6,6,2,4,3,3,6,4,7,5,
  2,6,3,4,3,3,5,6,2,2,2,3,4,4,6,5,
  2,5,5,7,5,4,6,6,2,4,4,2,8,4,7,5,
};
// clang-format on

namespace {

// Addresses of the two bytes of a word operand (24-bit each).
struct Adr {
  u32 lo, hi;
};

// One count for the whole process, not per core; brk stops printing after eight reports.
static int s_brk_reports;

// The two helpers differ in where the high byte wraps: bank0 pairs 0xFFFF with 0x0000, while
// linear pairs 0x7EFFFF with 0x7F0000.
inline Adr bank0(u32 a) { return {a & 0xFFFF, (a + 1) & 0xFFFF}; }
inline Adr linear(u32 a) { return {a & 0xFFFFFF, (a + 1) & 0xFFFFFF}; }

inline u8 readOpcode(Interp816* c) {
  u8 v = c->read8(c->user, (u32)c->k << 16 | c->pc);
  c->pc++;
  return v;
}

}  // namespace

// The high byte wraps inside the program bank: with pc at 0xFFFF the low byte comes from k:FFFF
// and the high one from k:0000.
u16 interp816_readOpcodeWord(Interp816* c) {
  u32 lo = (u32)c->k << 16 | c->pc;
  u32 hi = (u32)c->k << 16 | (u16)(c->pc + 1);
  c->pc += 2;
  return interp816_readWord(c, lo, hi);
}

// Packs the flags in status register order, C in bit 0 up to N in bit 7. Each field must hold 0 or
// 1, as a larger value would spill into the bits above it.
u8 interp816_getFlags(const Interp816* c) {
  return c->c | c->z << 1 | c->i << 2 | c->d << 3 | c->xf << 4 | c->mf << 5 | c->v << 6 | c->n << 7;
}

// Unpacks a status byte and then enforces the register rules of the mode, which is why PLP, RTI,
// REP, SEP and XCE all go through it. Emulation mode forces m and x to 1 and S into page 1. With
// x=1 the high bytes of X and Y are lost for good: 0x1234 becomes 0x0034 and stays so after x
// returns to 0.
void interp816_setFlags(Interp816* c, u8 v) {
  c->c = v & 1;
  c->z = (v >> 1) & 1;
  c->i = (v >> 2) & 1;
  c->d = (v >> 3) & 1;
  c->xf = (v >> 4) & 1;
  c->mf = (v >> 5) & 1;
  c->v = (v >> 6) & 1;
  c->n = v >> 7;
  if (c->e) {
    c->mf = c->xf = 1;
    c->sp = 0x0100 | (c->sp & 0xFF);
  }
  if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}

namespace {

// ---- effective addresses -------------------------------------------------

inline void dpPenalty(Interp816* c) {
  // One extra cycle when the direct page is not page-aligned: dp=0x2100 costs nothing, dp=0x2101
  // costs one.
  if (c->dp & 0xFF) c->cycles++;
}

inline Adr adrDp(Interp816* c) {
  u8 op = readOpcode(c);
  dpPenalty(c);
  return bank0(c->dp + op);
}
// The sum wraps in bank 0: dp=0xFF00, operand 0x80 and X=0x0100 give 0x10080, which becomes
// 0x0080.
inline Adr adrDpx(Interp816* c) {
  u8 op = readOpcode(c);
  dpPenalty(c);
  return bank0(c->dp + op + c->x);
}
inline Adr adrDpy(Interp816* c) {
  u8 op = readOpcode(c);
  dpPenalty(c);
  return bank0(c->dp + op + c->y);
}
// S points at the next free byte, so operand 1 reaches the byte pushed last. No direct-page charge
// applies, as dp is not used.
inline Adr adrSr(Interp816* c) {
  u8 op = readOpcode(c);
  return bank0(c->sp + op);
}
inline u16 readPtr16(Interp816* c, u32 at) {
  Adr p = bank0(at);
  return interp816_readWord(c, p.lo, p.hi);
}
// X is added before the pointer is fetched and so chooses which pointer is used; adrIdy adds Y to
// the pointer after fetching it.
inline Adr adrIdx(Interp816* c) {
  u8 op = readOpcode(c);
  dpPenalty(c);
  return linear(((u32)c->db << 16) + readPtr16(c, c->dp + op + c->x));
}
inline Adr adrIdp(Interp816* c) {
  u8 op = readOpcode(c);
  dpPenalty(c);
  return linear(((u32)c->db << 16) + readPtr16(c, c->dp + op));
}
// Charges a read one cycle when the index registers are 16 bits wide or indexing leaves the page:
// 0x7E12F0 + 0x20 = 0x7E1310, whose XOR 0x0001E0 has a bit above the low byte. Stores and
// read-modify-writes pass rd as false because their base counts already include the cycle: STA a,X
// (0x9D) has 5 in the table, LDA a,X (0xBD) has 4.
inline void indexPenalty(Interp816* c, u32 base, u32 eff, bool rd) {
  if (rd && (!c->xf || ((base ^ eff) & 0xFFFF00))) c->cycles++;
}
inline Adr adrIdy(Interp816* c, bool rd) {
  u8 op = readOpcode(c);
  dpPenalty(c);
  u32 base = ((u32)c->db << 16) + readPtr16(c, c->dp + op);
  // Indexing carries into the next bank: db=0x7E, pointer 0xFFF0 and Y=0x20 give 0x7F0010.
  u32 eff = (base + c->y) & 0xFFFFFF;
  indexPenalty(c, base, eff, rd);
  return linear(eff);
}
// All three pointer bytes come from bank 0, each address wrapped: at=0xFFFE reads 0xFFFE, 0xFFFF
// and 0x0000.
inline u32 readPtr24(Interp816* c, u32 at) {
  u16 lo = readPtr16(c, at);
  return lo | (u32)interp816_read8(c, (at + 2) & 0xFFFF) << 16;
}
inline Adr adrIdl(Interp816* c) {
  u8 op = readOpcode(c);
  dpPenalty(c);
  return linear(readPtr24(c, c->dp + op));
}
// The bank comes from the pointer's third byte, so db plays no part, and adding Y may carry into
// the next bank.
inline Adr adrIly(Interp816* c) {
  u8 op = readOpcode(c);
  dpPenalty(c);
  return linear(readPtr24(c, c->dp + op) + c->y);
}
inline Adr adrIsy(Interp816* c) {
  u8 op = readOpcode(c);
  return linear(((u32)c->db << 16) + readPtr16(c, c->sp + op) + c->y);
}
inline Adr adrAbs(Interp816* c) { return linear(((u32)c->db << 16) + interp816_readOpcodeWord(c)); }
inline Adr adrAbx(Interp816* c, bool rd) {
  u32 base = ((u32)c->db << 16) + interp816_readOpcodeWord(c);
  u32 eff = (base + c->x) & 0xFFFFFF;
  indexPenalty(c, base, eff, rd);
  return linear(eff);
}
inline Adr adrAby(Interp816* c, bool rd) {
  u32 base = ((u32)c->db << 16) + interp816_readOpcodeWord(c);
  u32 eff = (base + c->y) & 0xFFFFFF;
  indexPenalty(c, base, eff, rd);
  return linear(eff);
}
inline u32 readOpcodeLong(Interp816* c) {
  u16 lo = interp816_readOpcodeWord(c);
  return lo | (u32)readOpcode(c) << 16;
}
inline Adr adrAbl(Interp816* c) { return linear(readOpcodeLong(c)); }
inline Adr adrAlx(Interp816* c) { return linear(readOpcodeLong(c) + c->x); }
// Pointer of JMP/JSR (a,X): in the program bank, wrapping inside it.
inline u16 adrIax(Interp816* c) {
  u16 op = interp816_readOpcodeWord(c);
  u16 at = op + c->x;
  return interp816_readWord(c, (u32)c->k << 16 | at, (u32)c->k << 16 | (u16)(at + 1));
}
// Returns where the immediate lies instead of its value, so that it can go through readOp like a
// memory operand. pc moves by one or two bytes, which makes the instruction's length depend on m
// or x. The caller must pass readOp the same width, as hi is meaningful for a word only.
inline Adr adrImm(Interp816* c, bool byte) {
  Adr a;
  a.lo = (u32)c->k << 16 | c->pc;
  c->pc++;
  a.hi = (u32)c->k << 16 | c->pc;
  if (!byte) c->pc++;
  return a;
}

// ---- flag helpers and operand access -------------------------------------

inline void setZN8(Interp816* c, u32 v) {
  c->z = (v & 0xFF) == 0;
  c->n = (v >> 7) & 1;
}
inline void setZN16(Interp816* c, u32 v) {
  c->z = (v & 0xFFFF) == 0;
  c->n = (v >> 15) & 1;
}
inline void setZN(Interp816* c, u32 v, bool byte) {
  if (byte) setZN8(c, v);
  else setZN16(c, v);
}
inline u16 readOp(Interp816* c, Adr a, bool byte) {
  return byte ? interp816_read8(c, a.lo) : interp816_readWord(c, a.lo, a.hi);
}
inline void writeOp(Interp816* c, Adr a, u16 v, bool byte, bool rmw) {
  if (byte) interp816_write8(c, a.lo, v & 0xFF);
  else interp816_writeWord(c, a.lo, a.hi, v, rmw);
}
// With m=1 the high half of A survives: A=0x12FF loaded with 0x34 becomes 0x1234. Callers may pass
// stray high bits in v, since both the store and the flags mask them off.
inline void setA(Interp816* c, u16 v) {
  if (c->mf) c->a = (c->a & 0xFF00) | (v & 0xFF);
  else c->a = v;
  setZN(c, v, c->mf);
}

// ---- operations ----------------------------------------------------------

void opAdc(Interp816* c, u16 m) {
  if (c->mf) {
    int A = c->a & 0xFF, M = m & 0xFF, r;
    if (c->d) {
      // Adds digit by digit; a digit sum of 10 or more gets 6 added and carries 0x10 upward. For
      // 0x58 + 0x67 with C=0, lo is 15 and becomes 0x15, r is 0xC5, and the last adjustment makes
      // it 0x125: A=0x25 with C set.
      int lo = c->c + (A & 0x0F) + (M & 0x0F);
      r = (A & 0xF0) + (M & 0xF0) + (lo < 0x0A ? lo : (((lo + 6) & 0x0F) | 0x10));
      // V comes from the sum before the top digit is adjusted, so this line must stay ahead of the
      // next. In the 0x58 + 0x67 case 0xC5 sets V, while 0x125 would clear it.
      c->v = (~(A ^ M) & (A ^ r) & 0x80) != 0;
      if (r >= 0xA0) r += 0x60;
    } else {
      r = A + M + c->c;
      // Overflow means that both operands share a sign the result lacks: 0x50 + 0x50 = 0xA0 sets
      // V.
      c->v = (~(A ^ M) & (A ^ r) & 0x80) != 0;
    }
    c->c = r > 0xFF;
    setA(c, r & 0xFF);
  } else {
    int A = c->a, M = m, r;
    if (c->d) {
      // The same digit scheme over four digits, each step passing its adjusted digits and carry to
      // the next. For 0x0999 + 0x0001 with C=0, lo becomes 0x10, t1 goes from 0xA0 to 0x100, t2
      // from 0xA00 to 0x1000, and r is 0x1000.
      int lo = c->c + (A & 0x0F) + (M & 0x0F);
      int t1 = (A & 0xF0) + (M & 0xF0) + (lo < 0x0A ? lo : (((lo + 6) & 0x0F) | 0x10));
      int t2 = (A & 0xF00) + (M & 0xF00) + (t1 < 0xA0 ? t1 : (((t1 + 0x60) & 0xFF) | 0x100));
      r = (A & 0xF000) + (M & 0xF000) + (t2 < 0xA00 ? t2 : (((t2 + 0x600) & 0xFFF) | 0x1000));
      c->v = (~(A ^ M) & (A ^ r) & 0x8000) != 0;
      if (r >= 0xA000) r += 0x6000;
    } else {
      r = A + M + c->c;
      c->v = (~(A ^ M) & (A ^ r) & 0x8000) != 0;
    }
    c->c = r > 0xFFFF;
    setA(c, r & 0xFFFF);
  }
}

void opSbc(Interp816* c, u16 m) {
  if (!c->d) {
    // Binary subtraction adds the complement, with C=1 meaning no borrow: 0x05 - 0x03 with C=1 is
    // 0x05 + 0xFC + 1 = 0x102, so A=0x02 and C stays set.
    opAdc(c, c->mf ? (m ^ 0xFF) & 0xFF : m ^ 0xFFFF);
    return;
  }
  if (c->mf) {
    int A = c->a & 0xFF, M = m & 0xFF, Mp = M ^ 0xFF;
    // A digit sum below 0x10 is a borrow and needs adjusting. For 0x42 - 0x15 with C=1, Mp is
    // 0xEA, lo is 0x0D and becomes 0x07, and r is 0x127: A=0x27 with C set. lo falls below 6 only
    // when the digit of M is above 9.
    int lo = c->c + (A & 0x0F) + (Mp & 0x0F);
    int r = (A & 0xF0) + (Mp & 0xF0) + (lo >= 0x10 ? lo : ((lo + 0x1A) & (lo < 6 ? 0x0F : 0x1F)));
    c->v = ((A ^ M) & (A ^ r) & 0x80) != 0;
    // No carry out of the top digit is a borrow as well: 0x10 - 0x20 with C=1 gives r=0xF0, which
    // becomes 0x90 with C clear.
    if (r < 0x100) r -= 0x60;
    c->c = r >= 0x100;
    setA(c, r & 0xFF);
  } else {
    int A = c->a, M = m, Mp = M ^ 0xFFFF;
    // Borrows ripple through lo, t1 and t2 as in the 8-bit case. For 0x1000 - 0x0001 with C=1, lo
    // becomes 0x09, t1 goes from 0xF9 to 0x99, t2 from 0xF99 to 0x999, and r is 0x10999: A=0x0999
    // with C set.
    int lo = c->c + (A & 0x0F) + (Mp & 0x0F);
    int t1 = (A & 0xF0) + (Mp & 0xF0) + (lo >= 0x10 ? lo : ((lo + 0x1A) & (lo < 6 ? 0x0F : 0x1F)));
    int t2 = (A & 0xF00) + (Mp & 0xF00) + (t1 >= 0x100 ? t1 : ((t1 + 0x1A0) & (t1 < 0x60 ? 0xFF : 0x1FF)));
    int r = (A & 0xF000) + (Mp & 0xF000) +
            (t2 >= 0x1000 ? t2 : ((t2 + 0x1A00) & (t2 < 0x600 ? 0xFFF : 0x1FFF)));
    c->v = ((A ^ M) & (A ^ r) & 0x8000) != 0;
    if (r < 0x10000) r -= 0x6000;
    c->c = r >= 0x10000;
    setA(c, r & 0xFFFF);
  }
}

// An unsigned compare that ignores the incoming carry and leaves V alone. At byte width 0x10
// against 0x20 clears C, and the difference 0xF0 sets N.
inline void opCompare(Interp816* c, u16 reg, u16 m, bool byte) {
  u32 mask = byte ? 0xFF : 0xFFFF;
  reg &= mask;
  m &= mask;
  c->c = reg >= m;
  setZN(c, (reg - m) & mask, byte);
}

// Only Z depends on A; N and V are copied from the top two bits of the operand. The immediate form
// must not come here, as it leaves N and V unchanged.
inline void opBit(Interp816* c, u16 m) {
  if (c->mf) {
    c->z = ((c->a & m) & 0xFF) == 0;
    c->n = (m >> 7) & 1;
    c->v = (m >> 6) & 1;
  } else {
    c->z = (c->a & m) == 0;
    c->n = (m >> 15) & 1;
    c->v = (m >> 14) & 1;
  }
}

// Shift/rotate/inc/dec of a value at the accumulator width.
enum RmwKind { kAsl, kRol, kLsr, kRor, kInc, kDec };

// v must already be cut to the operand width, because the right shifts do not mask: a stray bit 8
// would move into bit 7 of a byte result. Increment and decrement leave C alone.
inline u16 rmwValue(Interp816* c, RmwKind kind, u16 v, bool byte) {
  u32 top = byte ? 0x80 : 0x8000, mask = byte ? 0xFF : 0xFFFF;
  u32 r;
  switch (kind) {
    case kAsl: c->c = (v & top) != 0; r = (v << 1) & mask; break;
    // The result takes in the old carry before C is overwritten: byte 0x80 with C=1 gives 0x01 and
    // C=1. The right rotate needs the same order.
    case kRol: r = ((v << 1) | c->c) & mask; c->c = (v & top) != 0; break;
    case kLsr: c->c = v & 1; r = v >> 1; break;
    case kRor: r = (v >> 1) | (c->c ? top : 0); c->c = v & 1; break;
    case kInc: r = (v + 1) & mask; break;
    default: r = (v - 1) & mask; break;
  }
  setZN(c, r, byte);
  return (u16)r;
}

inline void rmwMem(Interp816* c, Adr a, RmwKind kind) {
  bool byte = c->mf;
  // A 16-bit operand costs two more cycles, one for the second byte read and one for the second
  // byte written.
  if (!byte) c->cycles += 2;
  u16 v = readOp(c, a, byte);
  writeOp(c, a, rmwValue(c, kind, v, byte), byte, true);
}

inline void rmwAcc(Interp816* c, RmwKind kind) {
  u16 v = c->mf ? (c->a & 0xFF) : c->a;
  u16 r = rmwValue(c, kind, v, c->mf);
  if (c->mf) c->a = (c->a & 0xFF00) | r;
  else c->a = r;
}

inline void tsbTrb(Interp816* c, Adr a, bool set) {
  bool byte = c->mf;
  if (!byte) c->cycles += 2;
  u16 v = readOp(c, a, byte);
  u16 acc = byte ? (c->a & 0xFF) : c->a;
  // Z reports the old memory value against A, whatever is then written, and N and V keep their
  // values. With memory 0x0F and A=0x3C, Z is 0; setting writes 0x3F and clearing writes 0x03.
  c->z = (v & acc) == 0;
  writeOp(c, a, set ? (v | acc) : (v & ~acc), byte, true);
}

// ORA AND EOR ADC STA LDA CMP SBC share one layout: the group is the top three
// bits, the addressing mode the low five.
Adr adrGroup1(Interp816* c, u8 op, bool rd) {
  switch (op & 0x1F) {
    case 0x01: return adrIdx(c);
    case 0x03: return adrSr(c);
    case 0x05: return adrDp(c);
    case 0x07: return adrIdl(c);
    case 0x09: return adrImm(c, c->mf);
    case 0x0D: return adrAbs(c);
    case 0x0F: return adrAbl(c);
    case 0x11: return adrIdy(c, rd);
    case 0x12: return adrIdp(c);
    case 0x13: return adrIsy(c);
    case 0x15: return adrDpx(c);
    case 0x17: return adrIly(c);
    case 0x19: return adrAby(c, rd);
    case 0x1D: return adrAbx(c, rd);
    default: return adrAlx(c);  // 0x1F
  }
}

void group1(Interp816* c, u8 op) {
  // For example 0xBD is 101 11101 in binary: group 5, a load of A, with addressing mode 0x1D,
  // absolute indexed by X.
  int grp = op >> 5;
  if (!c->mf) c->cycles++;
  // Stores leave before readOp, since reading the target first could trigger the side effects of a
  // hardware register.
  if (grp == 4) {  // STA
    Adr a = adrGroup1(c, op, false);
    writeOp(c, a, c->a, c->mf, false);
    return;
  }
  Adr a = adrGroup1(c, op, true);
  u16 m = readOp(c, a, c->mf);
  switch (grp) {
    case 0: setA(c, c->a | m); break;
    case 1: setA(c, c->a & m); break;
    case 2: setA(c, c->a ^ m); break;
    case 3: opAdc(c, m); break;
    case 5: setA(c, m); break;
    case 6: opCompare(c, c->a, m, c->mf); break;
    default: opSbc(c, m); break;
  }
}

// The signed offset counts from the instruction after the branch, as pc has already passed the
// operand: 0xFE (-2) branches back to the branch itself.
inline void branch(Interp816* c, bool take) {
  i8 off = (i8)readOpcode(c);
  if (take) {
    c->pc += off;
    c->cycles++;
  }
}

// With x=1 readOp returns a zero-extended byte, so the whole register can be assigned and its high
// byte still ends up 0.
inline void ldIndex(Interp816* c, u16* reg, Adr a) {
  if (!c->xf) c->cycles++;
  u16 v = readOp(c, a, c->xf);
  *reg = v;
  setZN(c, v, c->xf);
}
inline void stIndex(Interp816* c, u16 reg, Adr a) {
  if (!c->xf) c->cycles++;
  writeOp(c, a, reg, c->xf, false);
}
inline void cpIndex(Interp816* c, u16 reg, Adr a) {
  if (!c->xf) c->cycles++;
  opCompare(c, reg, readOp(c, a, c->xf), c->xf);
}
inline void stz(Interp816* c, Adr a) {
  if (!c->mf) c->cycles++;
  writeOp(c, a, 0, c->mf, false);
}
inline void bitMem(Interp816* c, Adr a) {
  if (!c->mf) c->cycles++;
  opBit(c, readOp(c, a, c->mf));
}
// Index register write at the index width (8-bit keeps the high byte 0).
inline void setIndex(Interp816* c, u16* reg, u16 v) {
  *reg = c->xf ? (v & 0xFF) : v;
  setZN(c, *reg, c->xf);
}
inline void setSp(Interp816* c, u16 v) { c->sp = c->e ? (0x0100 | (v & 0xFF)) : v; }

void pushReg(Interp816* c, u16 v, bool byte) {
  if (byte) interp816_push8(c, v & 0xFF);
  else interp816_pushWord(c, v);
}
u16 pullReg(Interp816* c, bool byte) { return byte ? interp816_pull8(c) : interp816_pullWord(c); }

// Copies one byte per call and steps pc back to repeat itself until the count runs out. A holds
// the count minus one in all 16 bits, whatever m says: A=2 copies three bytes and ends at 0xFFFF.
// db keeps the destination bank afterwards.
void blockMove(Interp816* c, int step) {
  // The destination bank comes first in the instruction stream, ahead of the source bank.
  u8 dst = readOpcode(c);
  u8 src = readOpcode(c);
  c->db = dst;
  interp816_write8(c, (u32)dst << 16 | c->y, interp816_read8(c, (u32)src << 16 | c->x));
  u16 before = c->a;
  c->a--;
  c->x += step;
  c->y += step;
  if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
  // Three bytes back is the opcode plus its two bank operands. The test uses the count from before
  // the decrement, so the byte copied at A=0 is the last.
  if (before != 0) c->pc -= 3;
}

void brk(Interp816* c) {
  if (c->brk_hook_enabled && s_brk_reports < 8) {
    s_brk_reports++;
    fprintf(stderr,
            "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that "
            "reaches BRK is off the rails\n",
            c->k, (u16)(c->pc - 1), c->mf, c->xf, c->e, c->sp);
  }
  c->pc++;  // signature byte
  if (!c->e) interp816_push8(c, c->k);
  interp816_pushWord(c, c->pc);
  interp816_push8(c, interp816_getFlags(c));  // bit 4 reads 1 (B) in emulation mode
  c->i = 1;
  c->d = 0;
  c->k = 0;
  u32 vec = c->e ? 0xFFFE : 0xFFE6;
  c->pc = interp816_readWord(c, vec, vec + 1);
}

// COP shares the frame rules of BRK and the interrupts: no program bank and
// the emulation vector in emulation mode, so RTI unwinds it in either mode.
void cop(Interp816* c) {
  c->pc++;
  if (!c->e) interp816_push8(c, c->k);
  interp816_pushWord(c, c->pc);
  interp816_push8(c, interp816_getFlags(c));
  c->cycles++;
  c->i = 1;
  c->d = 0;
  c->k = 0;
  u32 vec = c->e ? 0xFFF4 : 0xFFE4;
  c->pc = interp816_readWord(c, vec, vec + 1);
}

}  // namespace

// Runs one instruction whose opcode byte the caller has already fetched, so pc must point at the
// first operand byte. Just the extra charges are added to c->cycles here; the base count from the
// table is not.
void interp816_doOpcode(Interp816* c, u8 op) {
  // The ALU group: ORA AND EOR ADC STA LDA CMP SBC (BIT #imm sits where STA #imm would).
  if ((((op & 3) == 1 && op != 0x89) || ((op & 3) == 3 && (op & 0x0F) != 0x0B) || (op & 0x1F) == 0x12)) {
    // Column 0x0B is kept out because those opcodes are one-byte stack and transfer instructions,
    // such as PHD (0x0B) and TCS (0x1B), handled below.
    group1(c, op);
    return;
  }
  switch (op) {
    case 0x00: brk(c); break;
    case 0x02: cop(c); break;
    case 0x04: tsbTrb(c, adrDp(c), true); break;
    case 0x0C: tsbTrb(c, adrAbs(c), true); break;
    case 0x14: tsbTrb(c, adrDp(c), false); break;
    case 0x1C: tsbTrb(c, adrAbs(c), false); break;

    case 0x06: rmwMem(c, adrDp(c), kAsl); break;
    case 0x0E: rmwMem(c, adrAbs(c), kAsl); break;
    case 0x16: rmwMem(c, adrDpx(c), kAsl); break;
    case 0x1E: rmwMem(c, adrAbx(c, false), kAsl); break;
    case 0x0A: rmwAcc(c, kAsl); break;
    case 0x26: rmwMem(c, adrDp(c), kRol); break;
    case 0x2E: rmwMem(c, adrAbs(c), kRol); break;
    case 0x36: rmwMem(c, adrDpx(c), kRol); break;
    case 0x3E: rmwMem(c, adrAbx(c, false), kRol); break;
    case 0x2A: rmwAcc(c, kRol); break;
    case 0x46: rmwMem(c, adrDp(c), kLsr); break;
    case 0x4E: rmwMem(c, adrAbs(c), kLsr); break;
    case 0x56: rmwMem(c, adrDpx(c), kLsr); break;
    case 0x5E: rmwMem(c, adrAbx(c, false), kLsr); break;
    case 0x4A: rmwAcc(c, kLsr); break;
    case 0x66: rmwMem(c, adrDp(c), kRor); break;
    case 0x6E: rmwMem(c, adrAbs(c), kRor); break;
    case 0x76: rmwMem(c, adrDpx(c), kRor); break;
    case 0x7E: rmwMem(c, adrAbx(c, false), kRor); break;
    case 0x6A: rmwAcc(c, kRor); break;
    case 0xC6: rmwMem(c, adrDp(c), kDec); break;
    case 0xCE: rmwMem(c, adrAbs(c), kDec); break;
    case 0xD6: rmwMem(c, adrDpx(c), kDec); break;
    case 0xDE: rmwMem(c, adrAbx(c, false), kDec); break;
    case 0x3A: rmwAcc(c, kDec); break;
    case 0xE6: rmwMem(c, adrDp(c), kInc); break;
    case 0xEE: rmwMem(c, adrAbs(c), kInc); break;
    case 0xF6: rmwMem(c, adrDpx(c), kInc); break;
    case 0xFE: rmwMem(c, adrAbx(c, false), kInc); break;
    case 0x1A: rmwAcc(c, kInc); break;

    case 0x24: bitMem(c, adrDp(c)); break;
    case 0x2C: bitMem(c, adrAbs(c)); break;
    case 0x34: bitMem(c, adrDpx(c)); break;
    case 0x3C: bitMem(c, adrAbx(c, true)); break;
    case 0x89: {  // BIT #imm changes only Z
      if (!c->mf) c->cycles++;
      u16 m = readOp(c, adrImm(c, c->mf), c->mf);
      c->z = ((c->a & m) & (c->mf ? 0xFF : 0xFFFF)) == 0;
      break;
    }

    case 0xA2: ldIndex(c, &c->x, adrImm(c, c->xf)); break;
    case 0xA6: ldIndex(c, &c->x, adrDp(c)); break;
    case 0xAE: ldIndex(c, &c->x, adrAbs(c)); break;
    case 0xB6: ldIndex(c, &c->x, adrDpy(c)); break;
    case 0xBE: ldIndex(c, &c->x, adrAby(c, true)); break;
    case 0xA0: ldIndex(c, &c->y, adrImm(c, c->xf)); break;
    case 0xA4: ldIndex(c, &c->y, adrDp(c)); break;
    case 0xAC: ldIndex(c, &c->y, adrAbs(c)); break;
    case 0xB4: ldIndex(c, &c->y, adrDpx(c)); break;
    case 0xBC: ldIndex(c, &c->y, adrAbx(c, true)); break;
    case 0x86: stIndex(c, c->x, adrDp(c)); break;
    case 0x8E: stIndex(c, c->x, adrAbs(c)); break;
    case 0x96: stIndex(c, c->x, adrDpy(c)); break;
    case 0x84: stIndex(c, c->y, adrDp(c)); break;
    case 0x8C: stIndex(c, c->y, adrAbs(c)); break;
    case 0x94: stIndex(c, c->y, adrDpx(c)); break;
    case 0xE0: cpIndex(c, c->x, adrImm(c, c->xf)); break;
    case 0xE4: cpIndex(c, c->x, adrDp(c)); break;
    case 0xEC: cpIndex(c, c->x, adrAbs(c)); break;
    case 0xC0: cpIndex(c, c->y, adrImm(c, c->xf)); break;
    case 0xC4: cpIndex(c, c->y, adrDp(c)); break;
    case 0xCC: cpIndex(c, c->y, adrAbs(c)); break;
    case 0x64: stz(c, adrDp(c)); break;
    case 0x74: stz(c, adrDpx(c)); break;
    case 0x9C: stz(c, adrAbs(c)); break;
    case 0x9E: stz(c, adrAbx(c, false)); break;

    // Branches and jumps.
    case 0x10: branch(c, !c->n); break;
    case 0x30: branch(c, c->n); break;
    case 0x50: branch(c, !c->v); break;
    case 0x70: branch(c, c->v); break;
    case 0x90: branch(c, !c->c); break;
    case 0xB0: branch(c, c->c); break;
    case 0xD0: branch(c, !c->z); break;
    case 0xF0: branch(c, c->z); break;
    // No extra cycle for being taken: the table gives this opcode 3, against 2 for the conditional
    // branches.
    case 0x80: c->pc += (i8)readOpcode(c); break;
    case 0x82: {
      // The offset is fetched into a local first, because fetching moves pc and the offset counts
      // from the next instruction.
      u16 off = interp816_readOpcodeWord(c);
      c->pc += off;
      break;
    }
    case 0x4C: c->pc = interp816_readOpcodeWord(c); break;
    case 0x5C: {
      u32 t = readOpcodeLong(c);
      c->pc = t & 0xFFFF;
      c->k = t >> 16;
      break;
    }
    // The pointer is read from bank 0, unlike the indexed form below, which reads it from the
    // program bank.
    case 0x6C: c->pc = readPtr16(c, interp816_readOpcodeWord(c)); break;
    case 0x7C: c->pc = adrIax(c); break;
    case 0xDC: {
      u32 t = readPtr24(c, interp816_readOpcodeWord(c));
      c->pc = t & 0xFFFF;
      c->k = t >> 16;
      break;
    }
    case 0x20: {
      u16 t = interp816_readOpcodeWord(c);
      // Pushes the address of the instruction's last byte, and RTS adds the 1 back: a JSR at
      // 0x8000 pushes 0x8002 and returns to 0x8003.
      interp816_pushWord(c, c->pc - 1);
      c->pc = t;
      break;
    }
    case 0xFC: {
      u16 t = adrIax(c);
      interp816_pushWord(c, c->pc - 1);
      c->pc = t;
      break;
    }
    case 0x22: {
      u16 t = interp816_readOpcodeWord(c);
      // The bank operand must be fetched while k still names the calling bank. The old bank is
      // pushed ahead of pc, so RTL pulls pc first and the bank last.
      u8 bank = readOpcode(c);
      interp816_push8(c, c->k);
      interp816_pushWord(c, c->pc - 1);
      c->pc = t;
      c->k = bank;
      break;
    }
    case 0x60: c->pc = interp816_pullWord(c) + 1; break;
    case 0x6B:
      c->pc = interp816_pullWord(c) + 1;
      c->k = interp816_pull8(c);
      break;
    case 0x40:  // RTI: the frame shape follows the mode, as the entry did
      interp816_setFlags(c, interp816_pull8(c));
      c->cycles++;
      // No 1 is added, unlike RTS, because BRK and COP push the exact address to resume at.
      c->pc = interp816_pullWord(c);
      if (!c->e) c->k = interp816_pull8(c);
      break;

    // Stack.
    case 0x08: interp816_push8(c, interp816_getFlags(c)); break;
    case 0x28: interp816_setFlags(c, interp816_pull8(c)); break;
    case 0x48:
      if (!c->mf) c->cycles++;
      pushReg(c, c->a, c->mf);
      break;
    case 0x68:
      if (!c->mf) c->cycles++;
      setA(c, pullReg(c, c->mf));
      break;
    case 0xDA:
      if (!c->xf) c->cycles++;
      pushReg(c, c->x, c->xf);
      break;
    case 0xFA:
      if (!c->xf) c->cycles++;
      setIndex(c, &c->x, pullReg(c, c->xf));
      break;
    case 0x5A:
      if (!c->xf) c->cycles++;
      pushReg(c, c->y, c->xf);
      break;
    case 0x7A:
      if (!c->xf) c->cycles++;
      setIndex(c, &c->y, pullReg(c, c->xf));
      break;
    case 0x8B: interp816_push8(c, c->db); break;
    case 0xAB:
      c->db = interp816_pull8(c);
      // Flags follow the 8-bit bank register whatever m is; PLD below likewise uses all 16 bits.
      setZN8(c, c->db);
      break;
    case 0x4B: interp816_push8(c, c->k); break;
    case 0x0B: interp816_pushWord(c, c->dp); break;
    case 0x2B:
      c->dp = interp816_pullWord(c);
      setZN16(c, c->dp);
      break;
    case 0xF4: interp816_pushWord(c, interp816_readOpcodeWord(c)); break;
    case 0xD4: {
      Adr a = adrDp(c);
      interp816_pushWord(c, interp816_readWord(c, a.lo, a.hi));
      break;
    }
    case 0x62: {
      u16 off = interp816_readOpcodeWord(c);
      // Pushes an address relative to the next instruction: at 0x8000 with offset 0x0010 it pushes
      // 0x8013.
      interp816_pushWord(c, c->pc + off);
      break;
    }

    // Flags.
    case 0x18: c->c = 0; break;
    case 0x38: c->c = 1; break;
    case 0x58: c->i = 0; break;
    case 0x78: c->i = 1; break;
    case 0xB8: c->v = 0; break;
    case 0xD8: c->d = 0; break;
    case 0xF8: c->d = 1; break;
    // Going through setFlags keeps the mode rules: in emulation mode an attempt to clear m or x
    // has no effect.
    case 0xC2: interp816_setFlags(c, interp816_getFlags(c) & ~readOpcode(c)); break;
    case 0xE2: interp816_setFlags(c, interp816_getFlags(c) | readOpcode(c)); break;
    case 0xFB: {
      u8 t = c->c;
      c->c = c->e;
      c->e = t;
      // Reapplies the flags under the new mode. Entering emulation forces m and x to 1 and S into
      // page 1; leaving it keeps m and x at 1 until REP clears them.
      interp816_setFlags(c, interp816_getFlags(c));
      break;
    }

    // Transfers and register arithmetic.
    case 0xAA: setIndex(c, &c->x, c->a); break;
    case 0xA8: setIndex(c, &c->y, c->a); break;
    case 0xBA: setIndex(c, &c->x, c->sp); break;
    case 0x9B: setIndex(c, &c->y, c->x); break;
    case 0xBB: setIndex(c, &c->x, c->y); break;
    case 0x8A: setA(c, c->x); break;
    case 0x98: setA(c, c->y); break;
    // Loading S changes no flags, unlike the transfers above, and setSp holds it in page 1 in
    // emulation mode.
    case 0x9A: setSp(c, c->x); break;
    case 0x1B: setSp(c, c->a); break;
    case 0x5B:
      // Transfers between A and dp, and from S to A, move 16 bits whatever m is.
      c->dp = c->a;
      setZN16(c, c->dp);
      break;
    case 0x7B:
      c->a = c->dp;
      setZN16(c, c->a);
      break;
    case 0x3B:
      c->a = c->sp;
      setZN16(c, c->a);
      break;
    case 0xEB:
      c->a = (c->a >> 8) | (c->a << 8);
      // N and Z follow the new low byte even with m=0: 0x1280 becomes 0x8012, and N is 0.
      setZN8(c, c->a);
      break;
    // setIndex wraps at the index width: with x=1, 0xFF + 1 gives 0x00 and sets Z.
    case 0xE8: setIndex(c, &c->x, c->x + 1); break;
    case 0xC8: setIndex(c, &c->y, c->y + 1); break;
    case 0xCA: setIndex(c, &c->x, c->x - 1); break;
    case 0x88: setIndex(c, &c->y, c->y - 1); break;

    // Block moves, waits and no-operations.
    case 0x44: blockMove(c, -1); break;
    case 0x54: blockMove(c, 1); break;
    // Wait and stop merely raise a flag here, and no instruction in this switch clears either one.
    case 0xCB: c->waiting = 1; break;
    case 0xDB: c->stopped = 1; break;
    // Does nothing but consume its operand byte; without that the byte would run as the next
    // opcode.
    case 0x42: readOpcode(c); break;
    case 0xEA: break;
    default: break;
  }
}
