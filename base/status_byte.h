#pragma once

#include "base/types.h"

// The 65816 status register P from its eight flags, each 0 or 1, given from
// bit 7 down to bit 0: N V M X D I Z C (M and X are the accumulator and index
// width flags; in emulation mode bit 4 is the pushed B).
constexpr u8 pack_status(unsigned n, unsigned v, unsigned m, unsigned x, unsigned d, unsigned i, unsigned z,
                         unsigned c) {
  return (u8)(n << 7 | v << 6 | m << 5 | x << 4 | d << 3 | i << 2 | z << 1 | c);
}

// Sets the eight flags of `flags` (members c z i d xf mf v n, one byte 0/1
// each) from the status byte `p`.
template <class Flags>
inline void unpack_status(Flags* flags, u8 p) {
  flags->c = p & 1;
  flags->z = (p >> 1) & 1;
  flags->i = (p >> 2) & 1;
  flags->d = (p >> 3) & 1;
  flags->xf = (p >> 4) & 1;
  flags->mf = (p >> 5) & 1;
  flags->v = (p >> 6) & 1;
  flags->n = (p >> 7) & 1;
}
