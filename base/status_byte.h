#pragma once

#include "base/types.h"

// The 65816 status register P from its eight flags, each 0 or 1, given from
// bit 7 down to bit 0: N V M X D I Z C (M and X are the accumulator and index
// width flags; in emulation mode bit 4 is the pushed B).
constexpr u8 pack_status(unsigned n, unsigned v, unsigned m, unsigned x, unsigned d, unsigned i, unsigned z,
                         unsigned c) {
  return (u8)(n << 7 | v << 6 | m << 5 | x << 4 | d << 3 | i << 2 | z << 1 | c);
}
