// Test fixture: the PPU of a machine without a cartridge, with the beam hooks
// bound to the machine (tests place the beam in `snes`) and the raster record
// cleared, so that port writes take the paths the machine's own writes take.
#pragma once
#include <gtest/gtest.h>

#include "base/runtime_globals.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

struct MachinePpuTest : ::testing::Test {
  Ppu* ppu = nullptr;
  Snes* snes = nullptr;
  void SetUp() override {
    ASSERT_TRUE(rtl_machine_create(nullptr, 0, nullptr, kRtlMachineNoCartridge));
    snes = g_snes;
    ppu = snes->ppu;
    ppu_reset(ppu);
    g_ppu_wlog_src = kPpuWlogCpu;
    ppu_rasterReset();
  }
  void TearDown() override {
    ppu_rasterReset();
    g_ppu_wlog_src = kPpuWlogCpu;
    g_ppu_beam_follows_clock = 0;
    rtl_machine_destroy();
  }
};
