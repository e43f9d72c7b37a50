// The DRAM refresh charge made after every interpreted instruction.
#pragma once
#include "base/runtime_globals.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/machine/snes.h"

// Between two refresh points on a beam that has not moved since the last full
// charge, a charge only moves the charged-up-to clock; that is what
// snes_refresh_charge would do there, without working the phase out again.
inline void snes_refresh_charge_step() {
  const Snes* snes = g_snes;
  RefreshWindow& w = g_refresh_window;
  u64 now = g_cpu.master;
  if (w.snes == snes && snes && w.master == snes->masterClock && w.hpos == snes->hPos &&
      g_refresh_charged_upto <= now && now < w.next) {
    g_refresh_charged_upto = now;
    w.quick = 1;
    return;
  }
  snes_refresh_charge();
}
