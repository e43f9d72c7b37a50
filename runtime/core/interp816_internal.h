// Pieces shared by the interpreter's step logic and its instruction set.
#pragma once
#include "runtime/core/interp816.h"

extern const u8 kInterp816BaseCycles[256];

void interp816_take_interrupt(Interp816* c, bool nmi);

static inline u8 interp816_read8(Interp816* c, u32 addr) { return c->read8(c->user, addr & 0xFFFFFF); }
static inline void interp816_write8(Interp816* c, u32 addr, u8 v) { c->write8(c->user, addr & 0xFFFFFF, v); }

// A word at two addresses that need not be adjacent (bank-0 wraps keep the
// high byte in bank 0); the owner may serve it in one access.
static inline u16 interp816_readWord(Interp816* c, u32 lo, u32 hi) {
  u16 v;
  if (c->read16 && c->read16(c->user, lo, hi, &v)) return v;
  u8 l = c->read8(c->user, lo);
  return l | (c->read8(c->user, hi) << 8);
}

// Stores write low then high; read-modify-writes write high then low, as the
// chip's write-back order does.
static inline void interp816_writeWord(Interp816* c, u32 lo, u32 hi, u16 v, bool rmw) {
  if (c->write16 && c->write16(c->user, lo, hi, v, rmw)) return;
  if (rmw) {
    c->write8(c->user, hi, v >> 8);
    c->write8(c->user, lo, v & 0xFF);
  } else {
    c->write8(c->user, lo, v & 0xFF);
    c->write8(c->user, hi, v >> 8);
  }
}

// Emulation mode keeps S in page 1 after every push and pull.
static inline void interp816_push8(Interp816* c, u8 v) {
  c->write8(c->user, c->sp, v);
  c->sp--;
  if (c->e) c->sp = 0x0100 | (c->sp & 0xFF);
}

static inline u8 interp816_pull8(Interp816* c) {
  c->sp++;
  if (c->e) c->sp = 0x0100 | (c->sp & 0xFF);
  return c->read8(c->user, c->sp);
}

static inline void interp816_pushWord(Interp816* c, u16 v) {
  interp816_push8(c, v >> 8);
  interp816_push8(c, v & 0xFF);
}

static inline u16 interp816_pullWord(Interp816* c) {
  u8 lo = interp816_pull8(c);
  return lo | (interp816_pull8(c) << 8);
}
