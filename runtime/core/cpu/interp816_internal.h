// Pieces shared by the interpreter's step logic and its instruction set.
#pragma once
#include "runtime/core/cpu/interp816.h"

extern const u8 kInterp816BaseCycles[256];
// BRK reports printed so far (at most 8 per process).
extern int g_interp816_brk_reports;

void interp816_take_interrupt(Interp816* c, bool nmi);

// The core's bus: the owner's callbacks. An owner may build the instruction
// set again with its own bus in their place (interp_bridge_ops.cpp), defining
// these four before it includes the instruction set; they must do exactly what
// the callbacks it installs do.
#ifndef INTERP816_BUS_READ8
#define INTERP816_BUS_READ8(c, addr) (c)->read8((c)->user, (addr))
#define INTERP816_BUS_WRITE8(c, addr, v) (c)->write8((c)->user, (addr), (v))
#define INTERP816_BUS_READ16(c, lo, hi, out) ((c)->read16 && (c)->read16((c)->user, (lo), (hi), (out)))
#define INTERP816_BUS_WRITE16(c, lo, hi, v, rmw) ((c)->write16 && (c)->write16((c)->user, (lo), (hi), (v), (rmw)))
#endif

// The helpers of the instruction set. An owner's build may have them always
// inlined into its opcode functions (each costs a call otherwise).
#ifndef INTERP816_INLINE
#define INTERP816_INLINE static inline
#endif

INTERP816_INLINE u8 interp816_read8(Interp816* c, u32 addr) { return INTERP816_BUS_READ8(c, addr & 0xFFFFFF); }
INTERP816_INLINE void interp816_write8(Interp816* c, u32 addr, u8 v) { INTERP816_BUS_WRITE8(c, addr & 0xFFFFFF, v); }

// A word at two addresses that need not be adjacent (bank-0 wraps keep the
// high byte in bank 0); the owner may serve it in one access.
INTERP816_INLINE u16 interp816_readWord(Interp816* c, u32 lo, u32 hi) {
  u16 v;
  if (INTERP816_BUS_READ16(c, lo, hi, &v)) return v;
  u8 l = INTERP816_BUS_READ8(c, lo);
  return l | (INTERP816_BUS_READ8(c, hi) << 8);
}

// Stores write low then high; read-modify-writes write high then low, as the
// chip's write-back order does.
INTERP816_INLINE void interp816_writeWord(Interp816* c, u32 lo, u32 hi, u16 v, bool rmw) {
  if (INTERP816_BUS_WRITE16(c, lo, hi, v, rmw)) return;
  if (rmw) {
    INTERP816_BUS_WRITE8(c, hi, v >> 8);
    INTERP816_BUS_WRITE8(c, lo, v & 0xFF);
  } else {
    INTERP816_BUS_WRITE8(c, lo, v & 0xFF);
    INTERP816_BUS_WRITE8(c, hi, v >> 8);
  }
}

// Emulation mode keeps S in page 1 after every push and pull.
INTERP816_INLINE void interp816_push8(Interp816* c, u8 v) {
  INTERP816_BUS_WRITE8(c, c->sp, v);
  c->sp--;
  if (c->e) c->sp = 0x0100 | (c->sp & 0xFF);
}

INTERP816_INLINE u8 interp816_pull8(Interp816* c) {
  c->sp++;
  if (c->e) c->sp = 0x0100 | (c->sp & 0xFF);
  return INTERP816_BUS_READ8(c, c->sp);
}

INTERP816_INLINE void interp816_pushWord(Interp816* c, u16 v) {
  interp816_push8(c, v >> 8);
  interp816_push8(c, v & 0xFF);
}

INTERP816_INLINE u16 interp816_pullWord(Interp816* c) {
  u8 lo = interp816_pull8(c);
  return lo | (interp816_pull8(c) << 8);
}
