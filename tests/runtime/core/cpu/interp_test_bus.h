// A flat 24-bit memory for driving the interpreter core on its own, without the
// machine: every byte is RAM, and the touched bytes are remembered so a case
// can be undone cheaply before the next one.
#pragma once
#include <cstring>
#include <vector>

#include "runtime/core/cpu/interp816.h"

struct FlatBus {
  std::vector<u8> mem = std::vector<u8>(1 << 24, 0);
  std::vector<u32> touched;
  // Optional SNES-style low-RAM mirror: $00-$3F/$80-$BF:$0000-$1FFF is $7E:0000-$1FFF.
  bool mirror_low_ram = false;
  // Bus log of the last run, for order checks.
  struct Access {
    bool write;
    u32 addr;
    u8 value;
  };
  std::vector<Access> log;
  bool logging = false;

  u32 map(u32 a) const {
    a &= 0xFFFFFF;
    if (mirror_low_ram && !((a >> 16) & 0x40) && (a & 0xFFFF) < 0x2000) return 0x7E0000 | (a & 0x1FFF);
    return a;
  }
  u8 get(u32 a) const { return mem[map(a)]; }
  void set(u32 a, u8 v) {
    a = map(a);
    touched.push_back(a);
    mem[a] = v;
  }
  void clear() {
    for (u32 a : touched) mem[a] = 0;
    touched.clear();
    log.clear();
  }

  static u8 read8(void* user, u32 a) {
    FlatBus* b = static_cast<FlatBus*>(user);
    u8 v = b->get(a);
    if (b->logging) b->log.push_back({false, a, v});
    return v;
  }
  static void write8(void* user, u32 a, u8 v) {
    FlatBus* b = static_cast<FlatBus*>(user);
    if (b->logging) b->log.push_back({true, a, v});
    b->set(a, v);
  }
};

// A core over the bus, with the BRK report silenced.
inline Interp816 flat_core(FlatBus* bus) {
  Interp816 c;
  memset(&c, 0, sizeof(c));
  c.user = bus;
  c.read8 = FlatBus::read8;
  c.write8 = FlatBus::write8;
  c.sp = 0x01FF;
  c.e = 1;
  c.mf = c.xf = 1;
  c.i = 1;
  return c;
}
