// Test fixture: a PPU that is the running machine's, with the beam hooks
// bound to the machine (tests place the beam in `snes`) and the raster record
// cleared, so that port writes take the paths the machine's own writes take.
#pragma once
#include <gtest/gtest.h>

#include "base/runtime_globals.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

struct MachinePpuTest : ::testing::Test {
  Ppu* ppu = nullptr;
  Snes snes{};
  void SetUp() override {
    ppu = ppu_init();
    ASSERT_NE(ppu, nullptr);
    ppu_reset(ppu);
    snes.ppu = ppu;
    g_snes = &snes;
    snes_bindPpuBeam();
    g_ppu_wlog_src = kPpuWlogCpu;
    ppu_rasterReset();
  }
  void TearDown() override {
    ppu_rasterReset();
    g_snes = nullptr;
    g_ppu_wlog_src = kPpuWlogCpu;
    g_ppu_beam_follows_clock = 0;
    ppu_free(ppu);
  }
};
