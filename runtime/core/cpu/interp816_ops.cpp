// 65816 instruction set of the interpreter core: effective addresses, the
// operations, and this core's cycle model (base cycles per opcode plus the
// width, direct-page, index and branch charges; no bus-speed modelling).
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/status_byte.h"
#include "runtime/core/cpu/interp816_internal.h"

// An owner's build of the instruction set (INTERP816_OWNER_BUILD, see
// interp816_internal.h) names its step INTERP816_DO_OPCODE, or its table of
// opcode functions INTERP816_OPS_TABLE when it enters them itself, and shares
// the rest.
#ifndef INTERP816_DO_OPCODE
#define INTERP816_DO_OPCODE interp816_doOpcode
#endif

#ifndef INTERP816_OWNER_BUILD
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

int g_interp816_brk_reports;

// ---- flags ----------------------------------------------------------------

u8 interp816_getFlags(const Interp816* c) {
  // E has no bit in the status byte. In emulation mode setFlags and changeFlags hold mf and xf at
  // 1, so bits 5 and 4 of the packed byte read as 1 there, which is what BRK relies on for its B
  // bit.
  return pack_status(c->n, c->v, c->mf, c->xf, c->d, c->i, c->z, c->c);
}

// Beyond loading the flags, this restores the register rules that depend on them, so PLP, RTI and
// XCE all go through it. XCE even passes the status it has just packed, purely to have these rules
// applied after E has changed.
void interp816_setFlags(Interp816* c, u8 v) {
  unpack_status(c, v);
  // Must follow the unpacking: in emulation mode a pulled status with bits 5 and 4 clear would
  // otherwise widen the registers. S is forced back to page 1 here too, which matters when XCE has
  // just switched the mode on.
  if (c->e) {
    c->mf = c->xf = 1;
    c->sp = 0x0100 | (c->sp & 0xFF);
  }
  // Tested after the emulation rule because that rule may have just set xf. The high bytes of X
  // and Y are lost for good: X = $1234 becomes $0034 and stays so when the index width returns to
  // 16 bits. The accumulator has no such rule and keeps its high byte.
  if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}
#endif

// REP and SEP change only the flags their operand names. The flag bytes C Z V
// N I D X M lie side by side in the core; each status bit's byte in that word:
static_assert(offsetof(Interp816, mf) - offsetof(Interp816, c) == 7, "flag bytes C..M adjacent");
// Turns a status bit number into a word with the value 1 in the byte where the core keeps that
// flag. Bit 7 is N, the fourth flag byte, at offset 3, so on a little-endian host the result is 1
// << 24.
static constexpr u64 interp816_flagByte(int bit) {
  // Status bits C Z I D X M V N by number, as bytes of the word at &c->c.
  constexpr int kByteOfBit[8] = {offsetof(Interp816, c) - offsetof(Interp816, c),
                                 offsetof(Interp816, z) - offsetof(Interp816, c),
                                 offsetof(Interp816, i) - offsetof(Interp816, c),
                                 offsetof(Interp816, d) - offsetof(Interp816, c),
                                 offsetof(Interp816, xf) - offsetof(Interp816, c),
                                 offsetof(Interp816, mf) - offsetof(Interp816, c),
                                 offsetof(Interp816, v) - offsetof(Interp816, c),
                                 offsetof(Interp816, n) - offsetof(Interp816, c)};
  int byte = kByteOfBit[bit];
  // The masks are applied to a word copied straight from memory, so the shift depends on the
  // host's byte order: offset 0 is the lowest byte of the word on a little-endian host and the
  // highest on a big-endian one.
  return 1ull << (std::endian::native == std::endian::little ? byte * 8 : 56 - byte * 8);
}
// Built at compile time for every possible REP/SEP operand, so changing several flags costs one
// lookup and one logical operation. Operand $30 names X and M, at offsets 6 and 7, and gives
// 0x0101000000000000 on a little-endian host.
static constexpr std::array<u64, 256> interp816_flagMasks() {
  std::array<u64, 256> t{};
  for (int p = 0; p < 256; p++)
    for (int bit = 0; bit < 8; bit++)
      if (p >> bit & 1) t[p] |= interp816_flagByte(bit);
  return t;
}
static constexpr std::array<u64, 256> kInterp816FlagMasks = interp816_flagMasks();

// setFlags of the status with the operand's bits set or cleared. Flag bytes
// other than 0 and 1 (a damaged saved state) take the general path, which
// reads them as packing does.
INTERP816_INLINE void interp816_changeFlags(Interp816* c, u8 bits, bool set) {
  u64 w;
  // Eight bytes starting at c take in the flags c, z, v, n, i, d, xf and mf, and stop short of e.
  // Reordering those fields, or putting another one between them, breaks this copy and the masks;
  // the assertion above checks just the distance between the first and the last.
  memcpy(&w, &c->c, sizeof w);
  // True when some flag byte has a bit other than bit 0 set, that is, when it holds something
  // other than 0 or 1. The masks touch bit 0 alone, so clearing a flag byte of 2 with them would
  // leave it at 2 and still true.
  if (w & ~0x0101010101010101ull) {
    u8 p = interp816_getFlags(c);
    interp816_setFlags(c, set ? p | bits : p & ~bits);
    return;
  }
  u64 m = kInterp816FlagMasks[bits];
  w = set ? w | m : w & ~m;
  memcpy(&c->c, &w, sizeof w);
  // The fast path bypasses setFlags, so it has to repeat the same rules in the same order. In
  // emulation mode REP #$30 clears xf and mf in the word and this puts them back to 1.
  if (c->e) {
    c->mf = c->xf = 1;
    c->sp = 0x0100 | (c->sp & 0xFF);
  }
  if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}

// Looks at the low byte alone, so callers may pass a value with unrelated bits above it. XBA hands
// over the whole accumulator: $1280 gives Z = 0 and N = 1, judged from $80.
INTERP816_INLINE void interp816_setZN8(Interp816* c, u32 v) {
  c->z = (v & 0xFF) == 0;
  c->n = (v >> 7) & 1;
}
// Also used directly by the transfers and pulls that are 16 bits wide whatever M says, such as
// TCD, TDC, TSC and PLD.
INTERP816_INLINE void interp816_setZN16(Interp816* c, u32 v) {
  c->z = (v & 0xFFFF) == 0;
  c->n = (v >> 15) & 1;
}
// The width is the caller's choice: accumulator results pass mf and index results pass xf, as the
// two can differ.
INTERP816_INLINE void interp816_setZN(Interp816* c, u32 v, bool byte) {
  if (byte) interp816_setZN8(c, v);
  else interp816_setZN16(c, v);
}

// ---- operand fetch ----------------------------------------------------------

INTERP816_INLINE u8 interp816_readOpcode(Interp816* c) {
  // pc is 16 bits wide, so a fetch at $FFFF continues at $0000 of the same bank; k is not touched
  // by the increment.
  u8 v = INTERP816_BUS_READ8(c, (u32)c->k << 16 | c->pc);
  c->pc++;
  return v;
}

// The two operand bytes stay in the program bank when pc wraps.
INTERP816_INLINE u16 interp816_readOpcodeWord(Interp816* c) {
  // Both addresses are worked out before pc moves, since the high one is derived from the old
  // value. With k = $12 and pc = $FFFF the bytes come from $12:FFFF and $12:0000.
  u32 lo = (u32)c->k << 16 | c->pc;
  u32 hi = (u32)c->k << 16 | (u16)(c->pc + 1);
  c->pc += 2;
  return interp816_readWord(c, lo, hi);
}

INTERP816_INLINE u32 interp816_readOpcodeLong(Interp816* c) {
  // The word is read in a statement of its own because C++ does not fix the order in which the two
  // sides of | are evaluated, and the bank byte must be fetched after pc has passed the word.
  u16 lo = interp816_readOpcodeWord(c);
  return lo | (u32)interp816_readOpcode(c) << 16;
}

// ---- effective addresses ----------------------------------------------------
// Each builder reads its operand bytes, charges the cycles its mode costs and
// returns the 24-bit addresses of the low and the high byte of the operand.

struct Interp816Adr {
  // Both addresses are carried because hi is not simply lo + 1: depending on the mode it wraps
  // within a page, within a bank or not at all. An 8-bit access uses lo and ignores hi.
  u32 lo, hi;
};

// Bank-0 modes keep the high byte in bank 0; data-bank and long modes carry
// into the next bank.
INTERP816_INLINE Interp816Adr interp816_bank0(u32 a) { return {a & 0xFFFF, (a + 1) & 0xFFFF}; }
// An operand at $7E:FFFF has its high byte at $7F:0000, and one at $FF:FFFF wraps round to
// $00:0000. The mask also takes off the carry that adding an index to a long address can leave
// above bit 23.
INTERP816_INLINE Interp816Adr interp816_linear(u32 a) { return {a & 0xFFFFFF, (a + 1) & 0xFFFFFF}; }

// A direct page off a page boundary costs a cycle in every mode based on it.
INTERP816_INLINE void interp816_dpCycle(Interp816* c) {
  // The low byte of D decides it: D = $0100 is free, D = $0101 costs one.
  if (c->dp & 0xFF) c->cycles++;
}

// Indexed reads cost a cycle with 16-bit index registers or on a page
// crossing; stores and read-modify-writes are not charged.
INTERP816_INLINE void interp816_indexCycle(Interp816* c, u32 base, u32 eff, bool is_read) {
  // The XOR compares bank and page of the two addresses. $00:12F0 plus X = $20 gives $00:1310, the
  // XOR is $01E0, and the bits above the low byte differ, so an 8-bit index pays one cycle. With
  // 16-bit index registers a read pays it without any crossing.
  if (is_read && (!c->xf || ((base ^ eff) & 0xFFFF00))) c->cycles++;
}

// Used for pointers and for the PEI operand. A pointer at $FFFF takes its high byte from $0000 of
// bank 0, not from bank 1.
INTERP816_INLINE u16 interp816_readBank0Word(Interp816* c, u32 at) {
  Interp816Adr p = interp816_bank0(at);
  return interp816_readWord(c, p.lo, p.hi);
}

INTERP816_INLINE u32 interp816_readBank0Long(Interp816* c, u32 at) {
  u16 lo = interp816_readBank0Word(c, at);
  // The third byte wraps inside bank 0 as well: a long pointer at $FFFE is made of the bytes at
  // $FFFE, $FFFF and $0000.
  return lo | (u32)interp816_read8(c, (at + 2) & 0xFFFF) << 16;
}

// #imm: the operand is the instruction's own bytes, one or two by width.
INTERP816_INLINE Interp816Adr interp816_adrImm(Interp816* c, bool byte) {
  Interp816Adr a;
  // Nothing is read here. The operand's own address in the program bank is returned and the
  // operation reads it like any memory operand, so the same operation code serves immediate and
  // memory forms.
  a.lo = (u32)c->k << 16 | c->pc;
  c->pc++;
  a.hi = (u32)c->k << 16 | c->pc;
  // pc must skip exactly the operand bytes of the current width, or the next fetch would land
  // inside the instruction. The caller passes mf for accumulator operations and xf for index ones.
  if (!byte) c->pc++;
  return a;
}

// Emulation mode with DL = 0 keeps direct-page addresses inside the page, as
// the 6502 did; otherwise they carry within bank 0.
INTERP816_INLINE bool interp816_dpWraps(const Interp816* c) { return c->e && !(c->dp & 0xFF); }

INTERP816_INLINE Interp816Adr interp816_dpPair(Interp816* c, u32 off) {
  // The low byte of D is zero here, so OR works as addition, and off may exceed $FF because an
  // index was added. With D = $0000, operand $FF and X = $02 the offset is $101 and the address is
  // $0001; native mode would give $0101.
  if (interp816_dpWraps(c)) return {(u32)c->dp | (off & 0xFF), (u32)c->dp | ((off + 1) & 0xFF)};
  return interp816_bank0(c->dp + off);
}

INTERP816_INLINE u16 interp816_readDpWord(Interp816* c, u32 off) {
  // The 16-bit pointers of (d), (d),Y and, apart from its special case, (d,X) come through here
  // and so follow the page wrap. The long pointers of [d] and [d],Y use readBank0Long, which
  // carries across the page even in emulation mode.
  Interp816Adr p = interp816_dpPair(c, off);
  return interp816_readWord(c, p.lo, p.hi);
}

// d
INTERP816_INLINE Interp816Adr interp816_adrDp(Interp816* c) {
  u8 op = interp816_readOpcode(c);
  interp816_dpCycle(c);
  return interp816_dpPair(c, op);
}

// d,X
INTERP816_INLINE Interp816Adr interp816_adrDpx(Interp816* c) {
  u8 op = interp816_readOpcode(c);
  interp816_dpCycle(c);
  // The sum is passed on untruncated, because dpPair decides whether it wraps in the page or
  // carries within bank 0.
  return interp816_dpPair(c, op + c->x);
}

// d,Y
INTERP816_INLINE Interp816Adr interp816_adrDpy(Interp816* c) {
  u8 op = interp816_readOpcode(c);
  interp816_dpCycle(c);
  // Serves LDX and STX, which cannot index by the register they load or store.
  return interp816_dpPair(c, op + c->y);
}

// d,S
INTERP816_INLINE Interp816Adr interp816_adrSr(Interp816* c) {
  u8 op = interp816_readOpcode(c);
  // S points at the next free byte, so an operand of 1 addresses the byte pushed last. The base is
  // S and not D, so there is no direct-page charge, and the address may leave page 1 even in
  // emulation mode.
  return interp816_bank0(c->sp + op);
}

// (d,X)
INTERP816_INLINE Interp816Adr interp816_adrIdx(Interp816* c) {
  u8 op = interp816_readOpcode(c);
  interp816_dpCycle(c);
  u32 ptr;
  if (c->e && !interp816_dpWraps(c)) {
    // Emulation mode with DL != 0: the pointer's high byte comes from the
    // next address within the page of its low byte.
    u32 lo = (c->dp + op + c->x) & 0xFFFF;
    // With D = $0110, operand $EF and X = 0 the low byte is at $01FF and the high byte at $0100,
    // not at $0200.
    ptr = interp816_readWord(c, lo, (lo & 0xFF00) | ((lo + 1) & 0xFF));
  } else {
    ptr = interp816_readDpWord(c, op + c->x);
  }
  // The pointer supplies 16 bits and DB the bank. A 16-bit operand whose low byte is at $FFFF of
  // that bank takes its high byte from the next one.
  return interp816_linear(((u32)c->db << 16) + ptr);
}

// (d)
INTERP816_INLINE Interp816Adr interp816_adrIdp(Interp816* c) {
  u8 op = interp816_readOpcode(c);
  interp816_dpCycle(c);
  return interp816_linear(((u32)c->db << 16) + interp816_readDpWord(c, op));
}

// (d),Y
INTERP816_INLINE Interp816Adr interp816_adrIdy(Interp816* c, bool is_read) {
  u8 op = interp816_readOpcode(c);
  interp816_dpCycle(c);
  u32 base = ((u32)c->db << 16) + interp816_readDpWord(c, op);
  // The index carries into the bank: DB = $7E, pointer $FFF0 and Y = $20 give $7F:0010. Base and
  // sum are kept apart because the index charge compares them.
  u32 eff = (base + c->y) & 0xFFFFFF;
  interp816_indexCycle(c, base, eff, is_read);
  return interp816_linear(eff);
}

// [d]
INTERP816_INLINE Interp816Adr interp816_adrIdl(Interp816* c) {
  u8 op = interp816_readOpcode(c);
  interp816_dpCycle(c);
  // The pointer brings its own bank, so DB plays no part.
  return interp816_linear(interp816_readBank0Long(c, c->dp + op));
}

// [d],Y
INTERP816_INLINE Interp816Adr interp816_adrIly(Interp816* c) {
  u8 op = interp816_readOpcode(c);
  interp816_dpCycle(c);
  // The index is added to the full 24-bit pointer, so it can carry into the next bank. This mode
  // has no index charge, whatever the width or the page, and the same goes for (d,S),Y and al,X.
  return interp816_linear(interp816_readBank0Long(c, c->dp + op) + c->y);
}

// (d,S),Y
INTERP816_INLINE Interp816Adr interp816_adrIsy(Interp816* c) {
  u8 op = interp816_readOpcode(c);
  // The pointer is read from the stack in bank 0, while the data it points to lies in the data
  // bank. Y is added after the bank, so it can carry out of it.
  return interp816_linear(((u32)c->db << 16) + interp816_readBank0Word(c, c->sp + op) + c->y);
}

// a
INTERP816_INLINE Interp816Adr interp816_adrAbs(Interp816* c) {
  return interp816_linear(((u32)c->db << 16) + interp816_readOpcodeWord(c));
}

// a,X
INTERP816_INLINE Interp816Adr interp816_adrAbx(Interp816* c, bool is_read) {
  u32 base = ((u32)c->db << 16) + interp816_readOpcodeWord(c);
  // is_read is false for the stores and the read-modify-writes that use this mode; the address
  // itself is the same either way.
  u32 eff = (base + c->x) & 0xFFFFFF;
  interp816_indexCycle(c, base, eff, is_read);
  return interp816_linear(eff);
}

// a,Y
INTERP816_INLINE Interp816Adr interp816_adrAby(Interp816* c, bool is_read) {
  u32 base = ((u32)c->db << 16) + interp816_readOpcodeWord(c);
  u32 eff = (base + c->y) & 0xFFFFFF;
  interp816_indexCycle(c, base, eff, is_read);
  return interp816_linear(eff);
}

// al
INTERP816_INLINE Interp816Adr interp816_adrAbl(Interp816* c) { return interp816_linear(interp816_readOpcodeLong(c)); }

// al,X
INTERP816_INLINE Interp816Adr interp816_adrAlx(Interp816* c) {
  return interp816_linear(interp816_readOpcodeLong(c) + c->x);
}

// (a,X) of JMP and JSR: the pointer lies in the program bank and wraps inside it.
INTERP816_INLINE Interp816Adr interp816_adrIax(Interp816* c) {
  // Storing into 16 bits drops the carry, so the pointer stays in the program bank: operand $FFF8
  // with X = $10 reads it from $0008 and $0009 of bank k.
  u16 at = interp816_readOpcodeWord(c) + c->x;
  return {(u32)c->k << 16 | at, (u32)c->k << 16 | (u16)(at + 1)};
}

// ---- operand access ---------------------------------------------------------

INTERP816_INLINE u16 interp816_readAt(Interp816* c, Interp816Adr a, bool byte) {
  // A byte read comes back with a zero high byte. The index loads and the shifts depend on that,
  // as they use the value without masking it again.
  return byte ? interp816_read8(c, a.lo) : interp816_readWord(c, a.lo, a.hi);
}

INTERP816_INLINE void interp816_writeAt(Interp816* c, Interp816Adr a, u16 v, bool byte, bool rmw) {
  // In the 8-bit case hi and rmw are not used. In the 16-bit case rmw picks the order of the two
  // byte writes.
  if (byte) interp816_write8(c, a.lo, v & 0xFF);
  else interp816_writeWord(c, a.lo, a.hi, v, rmw);
}

// Accumulator write at the accumulator width (8-bit keeps the high byte).
INTERP816_INLINE void interp816_setA(Interp816* c, u16 v) {
  // In 8-bit mode v may carry stray high bits, for instance from ORA, which combines the whole of
  // A with a byte. They are dropped here, and A = $1234 loaded with $80 becomes $1280.
  if (c->mf) c->a = (c->a & 0xFF00) | (v & 0xFF);
  else c->a = v;
  interp816_setZN(c, v, c->mf);
}

// Index register write at the index width (8-bit keeps the high byte 0).
INTERP816_INLINE void interp816_setIndex(Interp816* c, u16* reg, u16 v) {
  *reg = c->xf ? (v & 0xFF) : v;
  // Flags come from the stored value, after the cut to the index width. INX on an 8-bit $FF passes
  // $100, stores 0 and sets Z.
  interp816_setZN(c, *reg, c->xf);
}

// TXS and TCS come through here, and they change no flags. In emulation mode the high byte of the
// source is ignored.
INTERP816_INLINE void interp816_setSp(Interp816* c, u16 v) { c->sp = c->e ? (0x0100 | (v & 0xFF)) : v; }

// ---- arithmetic on values ---------------------------------------------------

INTERP816_INLINE void interp816_adcValue(Interp816* c, u16 m) {
  if (c->mf) {
    // The sums are made in int so that a carry out of the operand width remains visible in r until
    // C is taken from it.
    int A = c->a & 0xFF, M = m & 0xFF, r;
    if (c->d) {
      // Decimal mode corrects the low digit first: 10 or more becomes the digit plus a carry of
      // $10 into the next one. $58 + $46 with C = 1 gives lo = 15, corrected to $15, then r = $A5,
      // and the last step adds $60 for $105: A = $05 and C = 1.
      int lo = c->c + (A & 0x0F) + (M & 0x0F);
      r = (A & 0xF0) + (M & 0xF0) + (lo < 0x0A ? lo : (((lo + 6) & 0x0F) | 0x10));
      // V is taken before the high digit is corrected, while Z and N are set later from the
      // corrected result. Moving this below the next line would change V for sums such as $58 +
      // $46.
      c->v = (~(A ^ M) & (A ^ r) & 0x80) != 0;
      if (r >= 0xA0) r += 0x60;
    } else {
      r = A + M + c->c;
      // Overflow means that both operands have the same sign and the result has the other one: $7F
      // + $01 = $80 sets V.
      c->v = (~(A ^ M) & (A ^ r) & 0x80) != 0;
    }
    c->c = r > 0xFF;
    interp816_setA(c, r & 0xFF);
  } else {
    int A = c->a, M = m, r;
    if (c->d) {
      // The same digit correction, rippled through four digits: each step hands its carry to the
      // next as one bit above its own digits. For $1999 + $0001 with C = 0, lo = $10, t1 = $100,
      // t2 = $1000 and r = $2000.
      int lo = c->c + (A & 0x0F) + (M & 0x0F);
      int t1 = (A & 0xF0) + (M & 0xF0) + (lo < 0x0A ? lo : (((lo + 6) & 0x0F) | 0x10));
      int t2 = (A & 0xF00) + (M & 0xF00) + (t1 < 0xA0 ? t1 : (((t1 + 0x60) & 0xFF) | 0x100));
      r = (A & 0xF000) + (M & 0xF000) + (t2 < 0xA00 ? t2 : (((t2 + 0x600) & 0xFFF) | 0x1000));
      // As in the 8-bit case, V belongs to the sum before its top digit is corrected.
      c->v = (~(A ^ M) & (A ^ r) & 0x8000) != 0;
      if (r >= 0xA000) r += 0x6000;
    } else {
      r = A + M + c->c;
      c->v = (~(A ^ M) & (A ^ r) & 0x8000) != 0;
    }
    c->c = r > 0xFFFF;
    interp816_setA(c, r & 0xFFFF);
  }
}

// Binary subtraction is addition of the complement; decimal subtraction
// needs its own digit corrections.
INTERP816_INLINE void interp816_sbcValue(Interp816* c, u16 m) {
  if (!c->d) {
    // C = 1 means no borrow, so A - M - (1 - C) equals A plus the complement of M plus C. $50 -
    // $10 with C = 1 becomes $50 + $EF + 1 = $140: A = $40 and C stays 1. V also comes out right
    // from the addition's rule.
    interp816_adcValue(c, c->mf ? (m ^ 0xFF) & 0xFF : m ^ 0xFFFF);
    return;
  }
  if (c->mf) {
    int A = c->a & 0xFF, M = m & 0xFF, Mp = M ^ 0xFF;
    // A sum of $10 or more means that the digit did not borrow, and its bit 4 carries into the
    // next digit. Otherwise 6 is taken off the digit and no carry is passed. $42 - $13 with C = 1
    // gives lo = 15, corrected to 9, and r = $129: A = $29, C = 1. Values below 6 arise only when
    // the digit of M is above 9.
    int lo = c->c + (A & 0x0F) + (Mp & 0x0F);
    int r = (A & 0xF0) + (Mp & 0xF0) + (lo >= 0x10 ? lo : ((lo + 0x1A) & (lo < 6 ? 0x0F : 0x1F)));
    // M is used uncomplemented here, so the test reads as for a subtraction: the operands differ
    // in sign and the result's sign differs from A's. It comes before the high digit's correction.
    c->v = ((A ^ M) & (A ^ r) & 0x80) != 0;
    // Below $100 the high digit borrowed. $12 - $25 with C = 1 gives r = $E7, corrected to $87
    // with C = 0. r has to be signed: with digits above 9 it can drop below zero and must still
    // count as less than $100 on the next line.
    if (r < 0x100) r -= 0x60;
    c->c = r >= 0x100;
    interp816_setA(c, r & 0xFF);
  } else {
    int A = c->a, M = m, Mp = M ^ 0xFFFF;
    // Four digits by the same rule, each borrow passed on by the missing carry bit. $1000 - $0001
    // with C = 1 gives lo = 9, t1 = $99, t2 = $999 and r = $10999, so A = $0999 and C = 1.
    int lo = c->c + (A & 0x0F) + (Mp & 0x0F);
    int t1 = (A & 0xF0) + (Mp & 0xF0) + (lo >= 0x10 ? lo : ((lo + 0x1A) & (lo < 6 ? 0x0F : 0x1F)));
    int t2 = (A & 0xF00) + (Mp & 0xF00) + (t1 >= 0x100 ? t1 : ((t1 + 0x1A0) & (t1 < 0x60 ? 0xFF : 0x1FF)));
    int r = (A & 0xF000) + (Mp & 0xF000) +
            (t2 >= 0x1000 ? t2 : ((t2 + 0x1A00) & (t2 < 0x600 ? 0xFFF : 0x1FFF)));
    c->v = ((A ^ M) & (A ^ r) & 0x8000) != 0;
    if (r < 0x10000) r -= 0x6000;
    c->c = r >= 0x10000;
    interp816_setA(c, r & 0xFFFF);
  }
}

INTERP816_INLINE void interp816_compare(Interp816* c, u16 reg, u16 m, bool byte) {
  u32 mask = byte ? 0xFF : 0xFFFF;
  // Both values are cut to the width first, so the high byte that A keeps in 8-bit mode cannot
  // affect the result: A = $1005 compared with $05 is equal.
  reg &= mask;
  m &= mask;
  // An unsigned comparison. The old C, V and decimal mode play no part, unlike in SBC, and the
  // register itself is left unchanged.
  c->c = reg >= m;
  interp816_setZN(c, (reg - m) & mask, byte);
}

// Shift, rotate, increment and decrement of a value at the given width.
enum Interp816Shift { kInterp816Asl, kInterp816Rol, kInterp816Lsr, kInterp816Ror, kInterp816Inc, kInterp816Dec };

INTERP816_INLINE u16 interp816_shiftValue(Interp816* c, Interp816Shift kind, u16 v, bool byte) {
  // v must arrive already cut to the width, because the right shifts do not mask: a stray bit 8
  // would move into bit 7. shiftA masks A itself, and the memory forms get a zero-extended byte
  // from readAt.
  u32 top = byte ? 0x80 : 0x8000, mask = byte ? 0xFF : 0xFFFF;
  u32 r;
  switch (kind) {
    case kInterp816Asl: c->c = (v & top) != 0; r = (v << 1) & mask; break;
    // The result takes in the old carry, so it has to be computed before C is overwritten. An
    // 8-bit $80 with C = 1 gives $01 and leaves C = 1. ROR follows the same order, while ASL and
    // LSR do not use the old carry.
    case kInterp816Rol: r = ((v << 1) | c->c) & mask; c->c = (v & top) != 0; break;
    case kInterp816Lsr: c->c = v & 1; r = v >> 1; break;
    case kInterp816Ror: r = (v >> 1) | (c->c ? top : 0); c->c = v & 1; break;
    // Increment and decrement wrap at the width and leave C alone: an 8-bit $FF becomes $00 with Z
    // set.
    case kInterp816Inc: r = (v + 1) & mask; break;
    default: r = (v - 1) & mask; break;
  }
  interp816_setZN(c, r, byte);
  return (u16)r;
}

// The accumulator forms (ASL A, INC A, ...).
INTERP816_INLINE void interp816_shiftA(Interp816* c, Interp816Shift kind) {
  u16 v = c->mf ? (c->a & 0xFF) : c->a;
  u16 r = interp816_shiftValue(c, kind, v, c->mf);
  // The result fits in eight bits here, so OR puts it under the preserved high byte without
  // masking.
  if (c->mf) c->a = (c->a & 0xFF00) | r;
  else c->a = r;
}

// The memory forms: a 16-bit read-modify-write costs two more cycles.
INTERP816_INLINE void interp816_shiftMem(Interp816* c, Interp816Adr a, Interp816Shift kind) {
  bool byte = c->mf;
  // One cycle for the second byte read and one for the second byte written.
  if (!byte) c->cycles += 2;
  u16 v = interp816_readAt(c, a, byte);
  // The final true asks for the read-modify-write order, so a 16-bit result is stored high byte
  // first. Flags are set by shiftValue before the store.
  interp816_writeAt(c, a, interp816_shiftValue(c, kind, v, byte), byte, true);
}

// ---- operations ---------------------------------------------------------------
// Each works at the accumulator width (or the index width for the X/Y forms)
// and charges the extra cycle of a 16-bit operand.

INTERP816_INLINE void interp816_mWide(Interp816* c) {
  // The opcode functions just add to c->cycles and do not reset it, so the base value for the
  // opcode has to be there before one is entered.
  if (!c->mf) c->cycles++;
}
INTERP816_INLINE void interp816_xWide(Interp816* c) {
  if (!c->xf) c->cycles++;
}

INTERP816_INLINE void interp816_ora(Interp816* c, Interp816Adr a) {
  interp816_mWide(c);
  // In 8-bit mode the high byte of A takes part in the expression, but setA discards it and judges
  // the flags from the low byte. AND and EOR rely on the same.
  interp816_setA(c, c->a | interp816_readAt(c, a, c->mf));
}
INTERP816_INLINE void interp816_and(Interp816* c, Interp816Adr a) {
  interp816_mWide(c);
  interp816_setA(c, c->a & interp816_readAt(c, a, c->mf));
}
INTERP816_INLINE void interp816_eor(Interp816* c, Interp816Adr a) {
  interp816_mWide(c);
  interp816_setA(c, c->a ^ interp816_readAt(c, a, c->mf));
}
INTERP816_INLINE void interp816_adc(Interp816* c, Interp816Adr a) {
  interp816_mWide(c);
  // The value functions handle width and decimal mode on their own; this layer adds the read and
  // the cycle.
  interp816_adcValue(c, interp816_readAt(c, a, c->mf));
}
INTERP816_INLINE void interp816_sbc(Interp816* c, Interp816Adr a) {
  interp816_mWide(c);
  interp816_sbcValue(c, interp816_readAt(c, a, c->mf));
}
INTERP816_INLINE void interp816_cmp(Interp816* c, Interp816Adr a) {
  interp816_mWide(c);
  interp816_compare(c, c->a, interp816_readAt(c, a, c->mf), c->mf);
}
INTERP816_INLINE void interp816_cpx(Interp816* c, Interp816Adr a) {
  interp816_xWide(c);
  // CPX and CPY go by xf, so they can work on 16 bits while the accumulator is 8 bits wide, and
  // the reverse.
  interp816_compare(c, c->x, interp816_readAt(c, a, c->xf), c->xf);
}
INTERP816_INLINE void interp816_cpy(Interp816* c, Interp816Adr a) {
  interp816_xWide(c);
  interp816_compare(c, c->y, interp816_readAt(c, a, c->xf), c->xf);
}

// BIT of memory; the immediate form, which sets only Z, is among the opcodes.
INTERP816_INLINE void interp816_bit(Interp816* c, Interp816Adr a) {
  interp816_mWide(c);
  u16 m = interp816_readAt(c, a, c->mf);
  if (c->mf) {
    // Z depends on A, but N and V are copied from the top two bits of memory whatever A holds.
    // Memory $C0 with A = $01 sets Z, N and V together.
    c->z = ((c->a & m) & 0xFF) == 0;
    c->n = (m >> 7) & 1;
    c->v = (m >> 6) & 1;
  } else {
    c->z = (c->a & m) == 0;
    c->n = (m >> 15) & 1;
    c->v = (m >> 14) & 1;
  }
}

INTERP816_INLINE void interp816_lda(Interp816* c, Interp816Adr a) {
  interp816_mWide(c);
  interp816_setA(c, interp816_readAt(c, a, c->mf));
}
INTERP816_INLINE void interp816_ldx(Interp816* c, Interp816Adr a) {
  interp816_xWide(c);
  // Stored without setIndex because an 8-bit read is already zero-extended, which keeps the rule
  // that X has a zero high byte while xf is set.
  c->x = interp816_readAt(c, a, c->xf);
  interp816_setZN(c, c->x, c->xf);
}
INTERP816_INLINE void interp816_ldy(Interp816* c, Interp816Adr a) {
  interp816_xWide(c);
  c->y = interp816_readAt(c, a, c->xf);
  interp816_setZN(c, c->y, c->xf);
}

INTERP816_INLINE void interp816_sta(Interp816* c, Interp816Adr a) {
  interp816_mWide(c);
  // The stores leave the flags alone. In 8-bit mode writeAt takes the low byte of A, so the kept
  // high byte is not stored; a 16-bit store goes low byte first.
  interp816_writeAt(c, a, c->a, c->mf, false);
}
INTERP816_INLINE void interp816_stx(Interp816* c, Interp816Adr a) {
  interp816_xWide(c);
  interp816_writeAt(c, a, c->x, c->xf, false);
}
INTERP816_INLINE void interp816_sty(Interp816* c, Interp816Adr a) {
  interp816_xWide(c);
  interp816_writeAt(c, a, c->y, c->xf, false);
}
INTERP816_INLINE void interp816_stz(Interp816* c, Interp816Adr a) {
  interp816_mWide(c);
  // STZ follows the accumulator width, though it does not use A.
  interp816_writeAt(c, a, 0, c->mf, false);
}

INTERP816_INLINE void interp816_asl(Interp816* c, Interp816Adr a) { interp816_shiftMem(c, a, kInterp816Asl); }
INTERP816_INLINE void interp816_lsr(Interp816* c, Interp816Adr a) { interp816_shiftMem(c, a, kInterp816Lsr); }
INTERP816_INLINE void interp816_rol(Interp816* c, Interp816Adr a) { interp816_shiftMem(c, a, kInterp816Rol); }
INTERP816_INLINE void interp816_ror(Interp816* c, Interp816Adr a) { interp816_shiftMem(c, a, kInterp816Ror); }
INTERP816_INLINE void interp816_inc(Interp816* c, Interp816Adr a) { interp816_shiftMem(c, a, kInterp816Inc); }
INTERP816_INLINE void interp816_dec(Interp816* c, Interp816Adr a) { interp816_shiftMem(c, a, kInterp816Dec); }

// TSB/TRB: Z from A AND memory, then the accumulator's bits set or cleared.
INTERP816_INLINE void interp816_testBits(Interp816* c, Interp816Adr a, bool set) {
  bool byte = c->mf;
  if (!byte) c->cycles += 2;
  u16 v = interp816_readAt(c, a, byte);
  u16 acc = byte ? (c->a & 0xFF) : c->a;
  // Z is judged from the old memory value and is the one flag changed. Memory $F0 with A = $30
  // gives Z = 0 for both; TSB then writes $F0 and TRB writes $C0.
  c->z = (v & acc) == 0;
  interp816_writeAt(c, a, set ? (v | acc) : (v & ~acc), byte, true);
}
INTERP816_INLINE void interp816_tsb(Interp816* c, Interp816Adr a) { interp816_testBits(c, a, true); }
INTERP816_INLINE void interp816_trb(Interp816* c, Interp816Adr a) { interp816_testBits(c, a, false); }

// ---- control flow, stack and block moves --------------------------------------

INTERP816_INLINE void interp816_branch(Interp816* c, bool take) {
  // The offset is fetched even when the branch is not taken, so pc passes it either way. It counts
  // from the following instruction, so an offset of -2 branches to itself, and the sum wraps
  // within the program bank.
  i8 off = (i8)interp816_readOpcode(c);
  if (take) {
    c->pc += off;
    c->cycles++;
  }
}

// The 65816's own stack instructions (PEA, PEI, PER, PHD, PLD, PLB, JSL, RTL,
// JSR (a,X)) move S across the whole bank even in emulation mode, which puts
// S back in page 1 only when the instruction ends.
INTERP816_INLINE void interp816_pushN8(Interp816* c, u8 v) {
  // Unlike interp816_push8, this leaves S unconfined even when E is set, so an opcode using these
  // helpers has to call interp816_stackPage after its last access.
  INTERP816_BUS_WRITE8(c, c->sp, v);
  c->sp--;
}
INTERP816_INLINE u8 interp816_pullN8(Interp816* c) {
  // With S = $01FF the byte comes from $0200, where interp816_pull8 in emulation mode would read
  // $0100.
  c->sp++;
  return INTERP816_BUS_READ8(c, c->sp);
}
INTERP816_INLINE void interp816_pushWordN(Interp816* c, u16 v) {
  // High byte first, so that the word lies in memory with its low byte at the lower address.
  interp816_pushN8(c, v >> 8);
  interp816_pushN8(c, v & 0xFF);
}
INTERP816_INLINE u16 interp816_pullWordN(Interp816* c) {
  // A separate statement fixes the order of the two pulls, which the operands of | would leave
  // open.
  u8 lo = interp816_pullN8(c);
  return lo | (interp816_pullN8(c) << 8);
}
INTERP816_INLINE void interp816_stackPage(Interp816* c) {
  // Example in emulation mode: PEA with S = $0100 writes $0100 and then $00FF, leaves S = $00FE,
  // and this makes it $01FE. Called between the two writes, it would send the second to $01FF.
  if (c->e) c->sp = 0x0100 | (c->sp & 0xFF);
}

INTERP816_INLINE void interp816_pushReg(Interp816* c, u16 v, bool byte) {
  // Push and pull of a register must use the same width, or S ends up off by one; the flag is
  // looked at anew by each instruction.
  if (byte) interp816_push8(c, v & 0xFF);
  else interp816_pushWord(c, v);
}

INTERP816_INLINE u16 interp816_pullReg(Interp816* c, bool byte) {
  return byte ? interp816_pull8(c) : interp816_pullWord(c);
}

// MVN/MVP move one byte per execution and rewind pc until the count runs out.
static void interp816_blockMove(Interp816* c, int step) {
  // The destination bank comes first in the instruction stream, then the source bank. DB is left
  // at the destination bank when the move ends.
  u8 dst = interp816_readOpcode(c);
  u8 src = interp816_readOpcode(c);
  c->db = dst;
  interp816_write8(c, (u32)dst << 16 | c->y, interp816_read8(c, (u32)src << 16 | c->x));
  // All 16 bits of A count, whatever mf says, and A holds the length minus one: A = 2 moves three
  // bytes and ends at $FFFF. The old value is kept because the test below concerns the count
  // before this byte.
  u16 before = c->a;
  c->a--;
  c->x += step;
  c->y += step;
  // With 8-bit index registers the addresses wrap within the first page of the two banks, $FF
  // being followed by $00 for MVN.
  if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
  // Back over the opcode and its two bank bytes, so the next step fetches the same instruction
  // again. As every byte is a step of its own, an interrupt can be taken between two bytes and RTI
  // resumes the move from the registers.
  if (before != 0) c->pc -= 3;
}

static void interp816_brk(Interp816* c) {
  // The counter belongs to the process and not to one core, so all cores share the eight reports.
  // The hook switch affects the message alone; the vectoring below happens in any case.
  if (c->brk_hook_enabled && g_interp816_brk_reports < 8) {
    g_interp816_brk_reports++;
    fprintf(stderr,
            "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that "
            "reaches BRK is off the rails\n",
            c->k, (u16)(c->pc - 1), c->mf, c->xf, c->e, c->sp);
  }
  // The pushed address lies past the signature byte, so RTI returns two bytes after the BRK
  // opcode.
  c->pc++;  // signature byte
  if (!c->e) interp816_push8(c, c->k);
  interp816_pushWord(c, c->pc);
  interp816_push8(c, interp816_getFlags(c));  // bit 4 reads 1 (B) in emulation mode
  c->i = 1;
  c->d = 0;
  c->k = 0;
  // In emulation mode BRK shares $FFFE with the IRQ. A handler can tell them apart by bit 4 of the
  // pushed status, set here and masked out by interp816_take_interrupt. Native mode has a separate
  // vector for BRK.
  u32 vec = c->e ? 0xFFFE : 0xFFE6;
  c->pc = interp816_readWord(c, vec, vec + 1);
}

// COP shares the frame rules of BRK and the interrupts: no program bank and
// the emulation vector in emulation mode, so RTI unwinds it in either mode.
static void interp816_cop(Interp816* c) {
  // COP carries a signature byte as BRK does, and it is skipped before pc is pushed.
  c->pc++;
  if (!c->e) interp816_push8(c, c->k);
  interp816_pushWord(c, c->pc);
  interp816_push8(c, interp816_getFlags(c));
  c->cycles++;
  c->i = 1;
  c->d = 0;
  c->k = 0;
  // COP has a vector of its own in both modes, so its handler need not examine the pushed status
  // to tell it from BRK or an IRQ.
  u32 vec = c->e ? 0xFFF4 : 0xFFE4;
  c->pc = interp816_readWord(c, vec, vec + 1);
}

// One function per opcode, entered through a table: each holds only its own
// instruction's code and saves only the registers that code uses.
template <int kOp>
static void interp816_op(Interp816* c);
// The variadic parameter lets a braced body containing commas pass as one argument, and an empty
// one makes NOP. Where an address builder is an argument, it runs before the operation: operand
// bytes and pointers are read first, then the data. The table below takes the address of all 256
// functions, so every opcode number needs its own line.
#define INTERP816_OP(n, ...)                             \
  template <>                                            \
  void interp816_op<n>([[maybe_unused]] Interp816 * c) { \
    __VA_ARGS__;                                         \
  }

// ORA AND EOR ADC STA LDA CMP SBC.
INTERP816_OP(0x01, interp816_ora(c, interp816_adrIdx(c)))
INTERP816_OP(0x03, interp816_ora(c, interp816_adrSr(c)))
INTERP816_OP(0x05, interp816_ora(c, interp816_adrDp(c)))
INTERP816_OP(0x07, interp816_ora(c, interp816_adrIdl(c)))
INTERP816_OP(0x09, interp816_ora(c, interp816_adrImm(c, c->mf)))
INTERP816_OP(0x0D, interp816_ora(c, interp816_adrAbs(c)))
INTERP816_OP(0x0F, interp816_ora(c, interp816_adrAbl(c)))
INTERP816_OP(0x11, interp816_ora(c, interp816_adrIdy(c, true)))
INTERP816_OP(0x12, interp816_ora(c, interp816_adrIdp(c)))
INTERP816_OP(0x13, interp816_ora(c, interp816_adrIsy(c)))
INTERP816_OP(0x15, interp816_ora(c, interp816_adrDpx(c)))
INTERP816_OP(0x17, interp816_ora(c, interp816_adrIly(c)))
INTERP816_OP(0x19, interp816_ora(c, interp816_adrAby(c, true)))
INTERP816_OP(0x1D, interp816_ora(c, interp816_adrAbx(c, true)))
INTERP816_OP(0x1F, interp816_ora(c, interp816_adrAlx(c)))

INTERP816_OP(0x21, interp816_and(c, interp816_adrIdx(c)))
INTERP816_OP(0x23, interp816_and(c, interp816_adrSr(c)))
INTERP816_OP(0x25, interp816_and(c, interp816_adrDp(c)))
INTERP816_OP(0x27, interp816_and(c, interp816_adrIdl(c)))
INTERP816_OP(0x29, interp816_and(c, interp816_adrImm(c, c->mf)))
INTERP816_OP(0x2D, interp816_and(c, interp816_adrAbs(c)))
INTERP816_OP(0x2F, interp816_and(c, interp816_adrAbl(c)))
INTERP816_OP(0x31, interp816_and(c, interp816_adrIdy(c, true)))
INTERP816_OP(0x32, interp816_and(c, interp816_adrIdp(c)))
INTERP816_OP(0x33, interp816_and(c, interp816_adrIsy(c)))
INTERP816_OP(0x35, interp816_and(c, interp816_adrDpx(c)))
INTERP816_OP(0x37, interp816_and(c, interp816_adrIly(c)))
INTERP816_OP(0x39, interp816_and(c, interp816_adrAby(c, true)))
INTERP816_OP(0x3D, interp816_and(c, interp816_adrAbx(c, true)))
INTERP816_OP(0x3F, interp816_and(c, interp816_adrAlx(c)))

INTERP816_OP(0x41, interp816_eor(c, interp816_adrIdx(c)))
INTERP816_OP(0x43, interp816_eor(c, interp816_adrSr(c)))
INTERP816_OP(0x45, interp816_eor(c, interp816_adrDp(c)))
INTERP816_OP(0x47, interp816_eor(c, interp816_adrIdl(c)))
INTERP816_OP(0x49, interp816_eor(c, interp816_adrImm(c, c->mf)))
INTERP816_OP(0x4D, interp816_eor(c, interp816_adrAbs(c)))
INTERP816_OP(0x4F, interp816_eor(c, interp816_adrAbl(c)))
INTERP816_OP(0x51, interp816_eor(c, interp816_adrIdy(c, true)))
INTERP816_OP(0x52, interp816_eor(c, interp816_adrIdp(c)))
INTERP816_OP(0x53, interp816_eor(c, interp816_adrIsy(c)))
INTERP816_OP(0x55, interp816_eor(c, interp816_adrDpx(c)))
INTERP816_OP(0x57, interp816_eor(c, interp816_adrIly(c)))
INTERP816_OP(0x59, interp816_eor(c, interp816_adrAby(c, true)))
INTERP816_OP(0x5D, interp816_eor(c, interp816_adrAbx(c, true)))
INTERP816_OP(0x5F, interp816_eor(c, interp816_adrAlx(c)))

INTERP816_OP(0x61, interp816_adc(c, interp816_adrIdx(c)))
INTERP816_OP(0x63, interp816_adc(c, interp816_adrSr(c)))
INTERP816_OP(0x65, interp816_adc(c, interp816_adrDp(c)))
INTERP816_OP(0x67, interp816_adc(c, interp816_adrIdl(c)))
INTERP816_OP(0x69, interp816_adc(c, interp816_adrImm(c, c->mf)))
INTERP816_OP(0x6D, interp816_adc(c, interp816_adrAbs(c)))
INTERP816_OP(0x6F, interp816_adc(c, interp816_adrAbl(c)))
INTERP816_OP(0x71, interp816_adc(c, interp816_adrIdy(c, true)))
INTERP816_OP(0x72, interp816_adc(c, interp816_adrIdp(c)))
INTERP816_OP(0x73, interp816_adc(c, interp816_adrIsy(c)))
INTERP816_OP(0x75, interp816_adc(c, interp816_adrDpx(c)))
INTERP816_OP(0x77, interp816_adc(c, interp816_adrIly(c)))
INTERP816_OP(0x79, interp816_adc(c, interp816_adrAby(c, true)))
INTERP816_OP(0x7D, interp816_adc(c, interp816_adrAbx(c, true)))
INTERP816_OP(0x7F, interp816_adc(c, interp816_adrAlx(c)))

INTERP816_OP(0x81, interp816_sta(c, interp816_adrIdx(c)))
INTERP816_OP(0x83, interp816_sta(c, interp816_adrSr(c)))
INTERP816_OP(0x85, interp816_sta(c, interp816_adrDp(c)))
INTERP816_OP(0x87, interp816_sta(c, interp816_adrIdl(c)))
INTERP816_OP(0x8D, interp816_sta(c, interp816_adrAbs(c)))
INTERP816_OP(0x8F, interp816_sta(c, interp816_adrAbl(c)))
INTERP816_OP(0x91, interp816_sta(c, interp816_adrIdy(c, false)))
INTERP816_OP(0x92, interp816_sta(c, interp816_adrIdp(c)))
INTERP816_OP(0x93, interp816_sta(c, interp816_adrIsy(c)))
INTERP816_OP(0x95, interp816_sta(c, interp816_adrDpx(c)))
INTERP816_OP(0x97, interp816_sta(c, interp816_adrIly(c)))
INTERP816_OP(0x99, interp816_sta(c, interp816_adrAby(c, false)))
INTERP816_OP(0x9D, interp816_sta(c, interp816_adrAbx(c, false)))
INTERP816_OP(0x9F, interp816_sta(c, interp816_adrAlx(c)))

INTERP816_OP(0xA1, interp816_lda(c, interp816_adrIdx(c)))
INTERP816_OP(0xA3, interp816_lda(c, interp816_adrSr(c)))
INTERP816_OP(0xA5, interp816_lda(c, interp816_adrDp(c)))
INTERP816_OP(0xA7, interp816_lda(c, interp816_adrIdl(c)))
INTERP816_OP(0xA9, interp816_lda(c, interp816_adrImm(c, c->mf)))
INTERP816_OP(0xAD, interp816_lda(c, interp816_adrAbs(c)))
INTERP816_OP(0xAF, interp816_lda(c, interp816_adrAbl(c)))
INTERP816_OP(0xB1, interp816_lda(c, interp816_adrIdy(c, true)))
INTERP816_OP(0xB2, interp816_lda(c, interp816_adrIdp(c)))
INTERP816_OP(0xB3, interp816_lda(c, interp816_adrIsy(c)))
INTERP816_OP(0xB5, interp816_lda(c, interp816_adrDpx(c)))
INTERP816_OP(0xB7, interp816_lda(c, interp816_adrIly(c)))
INTERP816_OP(0xB9, interp816_lda(c, interp816_adrAby(c, true)))
INTERP816_OP(0xBD, interp816_lda(c, interp816_adrAbx(c, true)))
INTERP816_OP(0xBF, interp816_lda(c, interp816_adrAlx(c)))

INTERP816_OP(0xC1, interp816_cmp(c, interp816_adrIdx(c)))
INTERP816_OP(0xC3, interp816_cmp(c, interp816_adrSr(c)))
INTERP816_OP(0xC5, interp816_cmp(c, interp816_adrDp(c)))
INTERP816_OP(0xC7, interp816_cmp(c, interp816_adrIdl(c)))
INTERP816_OP(0xC9, interp816_cmp(c, interp816_adrImm(c, c->mf)))
INTERP816_OP(0xCD, interp816_cmp(c, interp816_adrAbs(c)))
INTERP816_OP(0xCF, interp816_cmp(c, interp816_adrAbl(c)))
INTERP816_OP(0xD1, interp816_cmp(c, interp816_adrIdy(c, true)))
INTERP816_OP(0xD2, interp816_cmp(c, interp816_adrIdp(c)))
INTERP816_OP(0xD3, interp816_cmp(c, interp816_adrIsy(c)))
INTERP816_OP(0xD5, interp816_cmp(c, interp816_adrDpx(c)))
INTERP816_OP(0xD7, interp816_cmp(c, interp816_adrIly(c)))
INTERP816_OP(0xD9, interp816_cmp(c, interp816_adrAby(c, true)))
INTERP816_OP(0xDD, interp816_cmp(c, interp816_adrAbx(c, true)))
INTERP816_OP(0xDF, interp816_cmp(c, interp816_adrAlx(c)))

INTERP816_OP(0xE1, interp816_sbc(c, interp816_adrIdx(c)))
INTERP816_OP(0xE3, interp816_sbc(c, interp816_adrSr(c)))
INTERP816_OP(0xE5, interp816_sbc(c, interp816_adrDp(c)))
INTERP816_OP(0xE7, interp816_sbc(c, interp816_adrIdl(c)))
INTERP816_OP(0xE9, interp816_sbc(c, interp816_adrImm(c, c->mf)))
INTERP816_OP(0xED, interp816_sbc(c, interp816_adrAbs(c)))
INTERP816_OP(0xEF, interp816_sbc(c, interp816_adrAbl(c)))
INTERP816_OP(0xF1, interp816_sbc(c, interp816_adrIdy(c, true)))
INTERP816_OP(0xF2, interp816_sbc(c, interp816_adrIdp(c)))
INTERP816_OP(0xF3, interp816_sbc(c, interp816_adrIsy(c)))
INTERP816_OP(0xF5, interp816_sbc(c, interp816_adrDpx(c)))
INTERP816_OP(0xF7, interp816_sbc(c, interp816_adrIly(c)))
INTERP816_OP(0xF9, interp816_sbc(c, interp816_adrAby(c, true)))
INTERP816_OP(0xFD, interp816_sbc(c, interp816_adrAbx(c, true)))
INTERP816_OP(0xFF, interp816_sbc(c, interp816_adrAlx(c)))

// Test-and-set/reset bits.
INTERP816_OP(0x04, interp816_tsb(c, interp816_adrDp(c)))
INTERP816_OP(0x0C, interp816_tsb(c, interp816_adrAbs(c)))
INTERP816_OP(0x14, interp816_trb(c, interp816_adrDp(c)))
INTERP816_OP(0x1C, interp816_trb(c, interp816_adrAbs(c)))

// Shifts, rotates, increments and decrements.
INTERP816_OP(0x06, interp816_asl(c, interp816_adrDp(c)))
INTERP816_OP(0x0E, interp816_asl(c, interp816_adrAbs(c)))
INTERP816_OP(0x16, interp816_asl(c, interp816_adrDpx(c)))
INTERP816_OP(0x1E, interp816_asl(c, interp816_adrAbx(c, false)))
INTERP816_OP(0x0A, interp816_shiftA(c, kInterp816Asl))
INTERP816_OP(0x26, interp816_rol(c, interp816_adrDp(c)))
INTERP816_OP(0x2E, interp816_rol(c, interp816_adrAbs(c)))
INTERP816_OP(0x36, interp816_rol(c, interp816_adrDpx(c)))
INTERP816_OP(0x3E, interp816_rol(c, interp816_adrAbx(c, false)))
INTERP816_OP(0x2A, interp816_shiftA(c, kInterp816Rol))
INTERP816_OP(0x46, interp816_lsr(c, interp816_adrDp(c)))
INTERP816_OP(0x4E, interp816_lsr(c, interp816_adrAbs(c)))
INTERP816_OP(0x56, interp816_lsr(c, interp816_adrDpx(c)))
INTERP816_OP(0x5E, interp816_lsr(c, interp816_adrAbx(c, false)))
INTERP816_OP(0x4A, interp816_shiftA(c, kInterp816Lsr))
INTERP816_OP(0x66, interp816_ror(c, interp816_adrDp(c)))
INTERP816_OP(0x6E, interp816_ror(c, interp816_adrAbs(c)))
INTERP816_OP(0x76, interp816_ror(c, interp816_adrDpx(c)))
INTERP816_OP(0x7E, interp816_ror(c, interp816_adrAbx(c, false)))
INTERP816_OP(0x6A, interp816_shiftA(c, kInterp816Ror))
INTERP816_OP(0xC6, interp816_dec(c, interp816_adrDp(c)))
INTERP816_OP(0xCE, interp816_dec(c, interp816_adrAbs(c)))
INTERP816_OP(0xD6, interp816_dec(c, interp816_adrDpx(c)))
INTERP816_OP(0xDE, interp816_dec(c, interp816_adrAbx(c, false)))
INTERP816_OP(0x3A, interp816_shiftA(c, kInterp816Dec))
INTERP816_OP(0xE6, interp816_inc(c, interp816_adrDp(c)))
INTERP816_OP(0xEE, interp816_inc(c, interp816_adrAbs(c)))
INTERP816_OP(0xF6, interp816_inc(c, interp816_adrDpx(c)))
INTERP816_OP(0xFE, interp816_inc(c, interp816_adrAbx(c, false)))
INTERP816_OP(0x1A, interp816_shiftA(c, kInterp816Inc))

INTERP816_OP(0x24, interp816_bit(c, interp816_adrDp(c)))
INTERP816_OP(0x2C, interp816_bit(c, interp816_adrAbs(c)))
INTERP816_OP(0x34, interp816_bit(c, interp816_adrDpx(c)))
INTERP816_OP(0x3C, interp816_bit(c, interp816_adrAbx(c, true)))
INTERP816_OP(0x89, {  // BIT #imm changes only Z
  interp816_mWide(c);
  u16 m = interp816_readAt(c, interp816_adrImm(c, c->mf), c->mf);
  c->z = ((c->a & m) & (c->mf ? 0xFF : 0xFFFF)) == 0;
})

// Index register loads, stores and compares; STZ.
INTERP816_OP(0xA2, interp816_ldx(c, interp816_adrImm(c, c->xf)))
INTERP816_OP(0xA6, interp816_ldx(c, interp816_adrDp(c)))
INTERP816_OP(0xAE, interp816_ldx(c, interp816_adrAbs(c)))
INTERP816_OP(0xB6, interp816_ldx(c, interp816_adrDpy(c)))
INTERP816_OP(0xBE, interp816_ldx(c, interp816_adrAby(c, true)))
INTERP816_OP(0xA0, interp816_ldy(c, interp816_adrImm(c, c->xf)))
INTERP816_OP(0xA4, interp816_ldy(c, interp816_adrDp(c)))
INTERP816_OP(0xAC, interp816_ldy(c, interp816_adrAbs(c)))
INTERP816_OP(0xB4, interp816_ldy(c, interp816_adrDpx(c)))
INTERP816_OP(0xBC, interp816_ldy(c, interp816_adrAbx(c, true)))
INTERP816_OP(0x86, interp816_stx(c, interp816_adrDp(c)))
INTERP816_OP(0x8E, interp816_stx(c, interp816_adrAbs(c)))
INTERP816_OP(0x96, interp816_stx(c, interp816_adrDpy(c)))
INTERP816_OP(0x84, interp816_sty(c, interp816_adrDp(c)))
INTERP816_OP(0x8C, interp816_sty(c, interp816_adrAbs(c)))
INTERP816_OP(0x94, interp816_sty(c, interp816_adrDpx(c)))
INTERP816_OP(0xE0, interp816_cpx(c, interp816_adrImm(c, c->xf)))
INTERP816_OP(0xE4, interp816_cpx(c, interp816_adrDp(c)))
INTERP816_OP(0xEC, interp816_cpx(c, interp816_adrAbs(c)))
INTERP816_OP(0xC0, interp816_cpy(c, interp816_adrImm(c, c->xf)))
INTERP816_OP(0xC4, interp816_cpy(c, interp816_adrDp(c)))
INTERP816_OP(0xCC, interp816_cpy(c, interp816_adrAbs(c)))
INTERP816_OP(0x64, interp816_stz(c, interp816_adrDp(c)))
INTERP816_OP(0x74, interp816_stz(c, interp816_adrDpx(c)))
INTERP816_OP(0x9C, interp816_stz(c, interp816_adrAbs(c)))
INTERP816_OP(0x9E, interp816_stz(c, interp816_adrAbx(c, false)))

// Branches and jumps.
INTERP816_OP(0x10, interp816_branch(c, !c->n))
INTERP816_OP(0x30, interp816_branch(c, c->n))
INTERP816_OP(0x50, interp816_branch(c, !c->v))
INTERP816_OP(0x70, interp816_branch(c, c->v))
INTERP816_OP(0x90, interp816_branch(c, !c->c))
INTERP816_OP(0xB0, interp816_branch(c, c->c))
INTERP816_OP(0xD0, interp816_branch(c, !c->z))
INTERP816_OP(0xF0, interp816_branch(c, c->z))
INTERP816_OP(0x80, c->pc += (i8)interp816_readOpcode(c))
INTERP816_OP(0x82, {
  u16 off = interp816_readOpcodeWord(c);
  c->pc += off;
})
INTERP816_OP(0x4C, c->pc = interp816_readOpcodeWord(c))
INTERP816_OP(0x5C, {
  u32 t = interp816_readOpcodeLong(c);
  c->pc = t & 0xFFFF;
  c->k = t >> 16;
})
INTERP816_OP(0x6C, c->pc = interp816_readBank0Word(c, interp816_readOpcodeWord(c)))
INTERP816_OP(0x7C, {
  Interp816Adr a = interp816_adrIax(c);
  c->pc = interp816_readWord(c, a.lo, a.hi);
})
INTERP816_OP(0xDC, {
  u32 t = interp816_readBank0Long(c, interp816_readOpcodeWord(c));
  c->pc = t & 0xFFFF;
  c->k = t >> 16;
})
INTERP816_OP(0x20, {
  u16 t = interp816_readOpcodeWord(c);
  interp816_pushWord(c, c->pc - 1);
  c->pc = t;
})
INTERP816_OP(0xFC, {
  Interp816Adr a = interp816_adrIax(c);
  u16 t = interp816_readWord(c, a.lo, a.hi);
  interp816_pushWordN(c, c->pc - 1);
  interp816_stackPage(c);
  c->pc = t;
})
INTERP816_OP(0x22, {
  u16 t = interp816_readOpcodeWord(c);
  u8 bank = interp816_readOpcode(c);
  interp816_pushN8(c, c->k);
  interp816_pushWordN(c, c->pc - 1);
  interp816_stackPage(c);
  c->pc = t;
  c->k = bank;
})
INTERP816_OP(0x60, c->pc = interp816_pullWord(c) + 1)
INTERP816_OP(0x6B, {
  c->pc = interp816_pullWordN(c) + 1;
  c->k = interp816_pullN8(c);
  interp816_stackPage(c);
})
INTERP816_OP(0x40, {  // RTI: the frame shape follows the mode, as the entry did
  interp816_setFlags(c, interp816_pull8(c));
  c->cycles++;
  c->pc = interp816_pullWord(c);
  if (!c->e) c->k = interp816_pull8(c);
})
INTERP816_OP(0x00, interp816_brk(c))
INTERP816_OP(0x02, interp816_cop(c))

// Stack.
INTERP816_OP(0x08, interp816_push8(c, interp816_getFlags(c)))
INTERP816_OP(0x28, interp816_setFlags(c, interp816_pull8(c)))
INTERP816_OP(0x48, {
  interp816_mWide(c);
  interp816_pushReg(c, c->a, c->mf);
})
INTERP816_OP(0x68, {
  interp816_mWide(c);
  interp816_setA(c, interp816_pullReg(c, c->mf));
})
INTERP816_OP(0xDA, {
  interp816_xWide(c);
  interp816_pushReg(c, c->x, c->xf);
})
INTERP816_OP(0xFA, {
  interp816_xWide(c);
  interp816_setIndex(c, &c->x, interp816_pullReg(c, c->xf));
})
INTERP816_OP(0x5A, {
  interp816_xWide(c);
  interp816_pushReg(c, c->y, c->xf);
})
INTERP816_OP(0x7A, {
  interp816_xWide(c);
  interp816_setIndex(c, &c->y, interp816_pullReg(c, c->xf));
})
INTERP816_OP(0x8B, interp816_push8(c, c->db))
INTERP816_OP(0xAB, {
  c->db = interp816_pullN8(c);
  interp816_setZN8(c, c->db);
  interp816_stackPage(c);
})
INTERP816_OP(0x4B, interp816_push8(c, c->k))
INTERP816_OP(0x0B, {
  interp816_pushWordN(c, c->dp);
  interp816_stackPage(c);
})
INTERP816_OP(0x2B, {
  c->dp = interp816_pullWordN(c);
  interp816_setZN16(c, c->dp);
  interp816_stackPage(c);
})
INTERP816_OP(0xF4, {
  interp816_pushWordN(c, interp816_readOpcodeWord(c));
  interp816_stackPage(c);
})
INTERP816_OP(0xD4, {
  u8 op = interp816_readOpcode(c);
  interp816_dpCycle(c);
  interp816_pushWordN(c, interp816_readBank0Word(c, c->dp + op));
  interp816_stackPage(c);
})
INTERP816_OP(0x62, {
  u16 off = interp816_readOpcodeWord(c);
  interp816_pushWordN(c, c->pc + off);
  interp816_stackPage(c);
})

// Flags.
INTERP816_OP(0x18, c->c = 0)
INTERP816_OP(0x38, c->c = 1)
INTERP816_OP(0x58, c->i = 0)
INTERP816_OP(0x78, c->i = 1)
INTERP816_OP(0xB8, c->v = 0)
INTERP816_OP(0xD8, c->d = 0)
INTERP816_OP(0xF8, c->d = 1)
INTERP816_OP(0xC2, interp816_changeFlags(c, interp816_readOpcode(c), false))
INTERP816_OP(0xE2, interp816_changeFlags(c, interp816_readOpcode(c), true))
INTERP816_OP(0xFB, {
  u8 t = c->c;
  c->c = c->e;
  c->e = t;
  interp816_setFlags(c, interp816_getFlags(c));
})

// Transfers and register arithmetic.
INTERP816_OP(0xAA, interp816_setIndex(c, &c->x, c->a))
INTERP816_OP(0xA8, interp816_setIndex(c, &c->y, c->a))
INTERP816_OP(0xBA, interp816_setIndex(c, &c->x, c->sp))
INTERP816_OP(0x9B, interp816_setIndex(c, &c->y, c->x))
INTERP816_OP(0xBB, interp816_setIndex(c, &c->x, c->y))
INTERP816_OP(0x8A, interp816_setA(c, c->x))
INTERP816_OP(0x98, interp816_setA(c, c->y))
INTERP816_OP(0x9A, interp816_setSp(c, c->x))
INTERP816_OP(0x1B, interp816_setSp(c, c->a))
INTERP816_OP(0x5B, {
  c->dp = c->a;
  interp816_setZN16(c, c->dp);
})
INTERP816_OP(0x7B, {
  c->a = c->dp;
  interp816_setZN16(c, c->a);
})
INTERP816_OP(0x3B, {
  c->a = c->sp;
  interp816_setZN16(c, c->a);
})
INTERP816_OP(0xEB, {
  c->a = (c->a >> 8) | (c->a << 8);
  interp816_setZN8(c, c->a);
})
INTERP816_OP(0xE8, interp816_setIndex(c, &c->x, c->x + 1))
INTERP816_OP(0xC8, interp816_setIndex(c, &c->y, c->y + 1))
INTERP816_OP(0xCA, interp816_setIndex(c, &c->x, c->x - 1))
INTERP816_OP(0x88, interp816_setIndex(c, &c->y, c->y - 1))

// Block moves, waits and no-operations.
INTERP816_OP(0x44, interp816_blockMove(c, -1))
INTERP816_OP(0x54, interp816_blockMove(c, 1))
INTERP816_OP(0xCB, c->waiting = 1)
INTERP816_OP(0xDB, c->stopped = 1)
INTERP816_OP(0x42, interp816_readOpcode(c))
INTERP816_OP(0xEA, )

#undef INTERP816_OP

template <int... kOps>
static constexpr std::array<void (*)(Interp816*), 256> interp816_opTable(std::integer_sequence<int, kOps...>) {
  // The sequence runs from 0 to 255 in order, so the position in the array is the opcode number,
  // whatever the order of the definitions above.
  return {&interp816_op<kOps>...};
}
#ifdef INTERP816_OPS_TABLE
// The owner's build enters its table itself.
extern const std::array<void (*)(Interp816*), 256> INTERP816_OPS_TABLE =
    interp816_opTable(std::make_integer_sequence<int, 256>());
#else
// Built at compile time, so it is ready before any static initialiser could run a core.
static constexpr std::array<void (*)(Interp816*), 256> kInterp816Ops =
    interp816_opTable(std::make_integer_sequence<int, 256>());

// An 8-bit index cannot leave the 256 entries, so no range check is needed. The caller must have
// fetched the opcode and moved pc past it, since the functions read their operands from pc
// onwards.
void INTERP816_DO_OPCODE(Interp816* c, u8 op) { kInterp816Ops[op](c); }
#endif
