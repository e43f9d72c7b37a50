// Register file of the PPU: data ports with their latches and address steps,
// the scroll and mode-7 write latches, read-back registers and counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/runtime_globals.h"
#include "base/runtime_hooks.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

namespace {

struct PpuRegs : ::testing::Test {
  Ppu* ppu = nullptr;
  Snes* snes = nullptr;
  void SetUp() override {
    ASSERT_TRUE(rtl_machine_create(nullptr, 0, nullptr, kRtlMachineNoCartridge));
    snes = g_snes;
    ppu = snes->ppu;
    ppu_reset(ppu);
    ppu_rasterReset();
  }
  void TearDown() override {
    ppu_set_vram_write_log_hook(nullptr);
    g_runtime_hooks.text_xlate_on_vram_write = nullptr;
    rtl_machine_destroy();
  }
  void w(u16 address, u8 value) { ppu_write(ppu, (u8)(address - 0x2100), value); }
  u8 r(u16 address, u8 open_bus = 0) { return ppu_read(ppu, (u8)(address - 0x2100), open_bus); }
  void setVramAddress(u16 a) {
    w(0x2116, (u8)a);
    w(0x2117, (u8)(a >> 8));
  }
};

TEST(PpuVramRemap, TranslatesEachModeAndKeepsPointerUntranslated) {
  struct Case {
    u8 mode;
    u16 in, out;
  } cases[] = {
      {0, 0x1234, 0x1234}, {1, 0x1234, 0x12A1}, {2, 0x1234, 0x13A0}, {3, 0x1234, 0x11A4},
      {1, 0x00FF, 0x00FF}, {1, 0x0021, 0x0009}, {2, 0x0041, 0x0009}, {3, 0x0081, 0x0009},
  };
  for (const Case& c : cases) EXPECT_EQ(ppu_getVramRemap(c.in, c.mode), c.out) << int(c.mode) << " " << c.in;
}

TEST_F(PpuRegs, RemappedWriteLandsOnTranslatedWordAndPointerStaysRaw) {
  w(0x2115, 0x04);  // remap mode 1, increment 1 on low byte
  setVramAddress(0x1234);
  w(0x2118, 0xCD);
  EXPECT_EQ(ppu->vram[0x12A1], 0x00CD);
  EXPECT_EQ(ppu->vram_pointer, 0x1235);
  // The pointer is 16-bit; bit 15 is dropped only when indexing VRAM.
  w(0x2115, 0x00);
  setVramAddress(0x8003);
  w(0x2118, 0x11);
  EXPECT_EQ(ppu->vram[0x0003], 0x0011);
  EXPECT_EQ(ppu->vram_pointer, 0x8004);
}

TEST_F(PpuRegs, VmainIncrementStepsAndWhichByteAdvances) {
  struct Case {
    u8 vmain;
    u16 after_low, after_high;  // pointer after a $2118 write, then after a $2119 write
  } cases[] = {
      {0x00, 0x101, 0x100}, {0x01, 0x120, 0x100}, {0x02, 0x180, 0x100}, {0x03, 0x180, 0x100},
      {0x80, 0x100, 0x101}, {0x81, 0x100, 0x120}, {0x82, 0x100, 0x180},
  };
  for (const Case& c : cases) {
    w(0x2115, c.vmain);
    setVramAddress(0x100);
    w(0x2118, 0x11);
    EXPECT_EQ(ppu->vram_pointer, c.after_low) << std::hex << int(c.vmain);
    setVramAddress(0x100);
    w(0x2119, 0x22);
    EXPECT_EQ(ppu->vram_pointer, c.after_high) << std::hex << int(c.vmain);
    EXPECT_EQ(ppu->vram[0x100], 0x2211);
  }
}

TEST_F(PpuRegs, VramAddressWriteRefillsReadBufferAndReadsIncrementAfterward) {
  ppu->vram[0x0040] = 0x1122;
  ppu->vram[0x0041] = 0x3344;
  ppu->vram[0x0009] = 0xBEEF;
  w(0x2115, 0x00);
  setVramAddress(0x0040);
  EXPECT_EQ(ppu->vram_read_buffer, 0x1122);
  EXPECT_EQ(r(0x2139), 0x22);  // buffer as it was, no increment before
  EXPECT_EQ(ppu->vram_pointer, 0x0041);
  EXPECT_EQ(r(0x213A), 0x11);  // high read does not step on low-increment
  EXPECT_EQ(ppu->vram_pointer, 0x0041);
  // Increment on high: only the $213A read prefetches and steps.
  w(0x2115, 0x80);
  setVramAddress(0x0041);
  EXPECT_EQ(r(0x2139), 0x44);
  EXPECT_EQ(ppu->vram_pointer, 0x0041);
  EXPECT_EQ(r(0x213A), 0x33);
  EXPECT_EQ(ppu->vram_pointer, 0x0042);
  // The refill goes through the address translation.
  w(0x2115, 0x04);
  setVramAddress(0x0021);
  EXPECT_EQ(ppu->vram_read_buffer, 0xBEEF);
}

TEST_F(PpuRegs, VramWritesNotifyInOrderAndCountChanges) {
  static std::vector<std::pair<u16, u8>> log;
  static std::vector<u32> xlate;
  log.clear();
  xlate.clear();
  ppu_set_vram_write_log_hook([](u16 a, u8 v) { log.push_back({a, v}); });
  g_runtime_hooks.text_xlate_on_vram_write = [](u32 index) { xlate.push_back(index); };
  w(0x2115, 0x80);
  setVramAddress(0x0123);
  u32 before = ppu->vram_change_count;
  w(0x2118, 0xAA);
  w(0x2119, 0xBB);
  EXPECT_EQ(ppu->vram_change_count, before + 2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], (std::pair<u16, u8>{0x0246, 0xAA}));
  EXPECT_EQ(log[1], (std::pair<u16, u8>{0x0247, 0xBB}));
  EXPECT_EQ(xlate, (std::vector<u32>{0x123, 0x123}));
}

TEST_F(PpuRegs, ScrollLatchIsSharedByAllBgScrollRegisters) {
  w(0x210D, 0x45);  // BG1HOFS low
  w(0x210D, 0x01);  // high: ((1 << 8 | $45) & $3F8) | ($45 & 7)
  EXPECT_EQ(ppu->hscroll[0], 0x145);
  w(0x2111, 0xFF);  // BG3HOFS, two writes of $FF -> 10 bits set
  w(0x2111, 0xFF);
  EXPECT_EQ(ppu->hscroll[2], 0x3FF);
  // A vertical scroll takes its low byte from whatever scroll write came last.
  w(0x210F, 0xAB);  // BG2HOFS
  w(0x2112, 0x01);  // BG3VOFS
  EXPECT_EQ(ppu->vscroll[2], 0x1AB);
  w(0x2114, 0x07);  // BG4VOFS: only two bits of the high byte
  w(0x2114, 0x07);
  EXPECT_EQ(ppu->vscroll[3], 0x307);
  // The mode-7 offsets share m7_prev with the matrix registers.
  w(0x211B, 0x34);
  w(0x211B, 0x12);
  EXPECT_EQ(ppu->m7matrix[0], 0x1234);
  w(0x210E, 0xFF);  // V offset = (($FF & $1F) << 8) | m7_prev($12)
  EXPECT_EQ(ppu->m7matrix[7], 0x1F12);
  w(0x211F, 0x80);  // M7X = (($80 & $1F) << 8) | $FF
  EXPECT_EQ(ppu->m7matrix[4], 0x00FF);
}

TEST_F(PpuRegs, MultiplyResultIsSignedMatrixAByHighByteOfB) {
  struct Case {
    u16 a, b;
    i32 product;
  } cases[] = {{0x0100, 0x8000, -32768}, {0xFFFF, 0x7F00, -127}, {0x1234, 0x0200, 0x2468}, {0x8000, 0x8000, 0x400000}};
  for (const Case& c : cases) {
    w(0x211B, (u8)c.a);
    w(0x211B, (u8)(c.a >> 8));
    w(0x211C, (u8)c.b);
    w(0x211C, (u8)(c.b >> 8));
    u32 got = r(0x2134) | r(0x2135) << 8 | r(0x2136) << 16;
    EXPECT_EQ(got, (u32)c.product & 0xFFFFFF) << std::hex << c.a << " " << c.b;
  }
}

TEST_F(PpuRegs, CgramPortStoresWholeWordAndReadsBackHighWithout15) {
  w(0x2121, 5);
  w(0x2122, 0x34);
  EXPECT_EQ(ppu->cgram[5], 0);  // first write only latches
  w(0x2122, 0xFF);
  EXPECT_EQ(ppu->cgram[5], 0xFF34);
  EXPECT_EQ(ppu->cgram_pointer, 6);
  w(0x2121, 5);
  EXPECT_EQ(r(0x213B), 0x34);
  EXPECT_EQ(r(0x213B), 0x7F);
  EXPECT_EQ(ppu->cgram_pointer, 6);
  // The pointer wraps at 256 and reads and writes share the flip.
  w(0x2121, 0xFF);
  r(0x213B);
  w(0x2122, 0x99);
  EXPECT_EQ(ppu->cgram[0xFF], 0x9934);  // low byte from the last first write
  EXPECT_EQ(ppu->cgram_pointer, 0);
}

TEST_F(PpuRegs, OamLowTableNeedsTwoWritesPerWord) {
  w(0x2102, 3);
  w(0x2103, 0);
  w(0x2104, 0x11);
  EXPECT_EQ(ppu->oam[3], 0);
  EXPECT_EQ(ppu->oam_adr, 3);
  w(0x2104, 0x22);
  EXPECT_EQ(ppu->oam[3], 0x2211);
  EXPECT_EQ(ppu->oam_adr, 4);
  // OAMADDH bit 0 moves the port into the high table, which stores bytes.
  w(0x2102, 0x01);
  w(0x2103, 0x01);
  EXPECT_EQ(ppu->oam_in_high, 1);
  u32 before = ppu->oam_change_count;
  w(0x2104, 0xA1);
  w(0x2104, 0xA2);
  EXPECT_EQ(ppu->high_oam[2], 0xA1);
  EXPECT_EQ(ppu->high_oam[3], 0xA2);
  EXPECT_EQ(ppu->oam_change_count, before + 2);
  EXPECT_EQ(ppu->oam_adr, 2);
}

TEST_F(PpuRegs, OamPortWrapsThroughLowTableThenMirroredHighTable) {
  w(0x2102, 0);
  w(0x2103, 0);
  // 256 words (512 bytes) fill the low table and wrap into the high table.
  for (int i = 0; i < 512; i++) w(0x2104, (u8)i);
  EXPECT_EQ(ppu->oam_adr, 0);
  EXPECT_EQ(ppu->oam_in_high, 1);
  EXPECT_EQ(ppu->oam[0], 0x0100);
  EXPECT_EQ(ppu->oam[255], 0xFFFE);
  // 16 high-table words do not wrap back: the high table is mirrored and the
  // port walks 256 word steps there before the address wraps.
  for (int i = 0; i < 32; i++) w(0x2104, (u8)(0x80 + i));
  EXPECT_EQ(ppu->oam_in_high, 1);
  EXPECT_EQ(ppu->oam_adr, 16);
  EXPECT_EQ(ppu->high_oam[31], 0x9F);
  for (int i = 32; i < 512; i++) w(0x2104, (u8)(i & 0x1F));
  EXPECT_EQ(ppu->oam_in_high, 0);
  EXPECT_EQ(ppu->oam_adr, 0);
  EXPECT_EQ(ppu->high_oam[0], 0x00);
  EXPECT_EQ(ppu->high_oam[31], 0x1F);
  // Back in the low table.
  w(0x2104, 0x55);
  w(0x2104, 0x66);
  EXPECT_EQ(ppu->oam[0], 0x6655);
}

TEST_F(PpuRegs, OamReadPortStepsLikeTheWritePort) {
  ppu->oam[0xFF] = 0xBBAA;
  ppu->high_oam[0] = 0xC1;
  ppu->high_oam[1] = 0xC2;
  w(0x2102, 0xFF);
  w(0x2103, 0x00);
  EXPECT_EQ(r(0x2138), 0xAA);
  EXPECT_EQ(r(0x2138), 0xBB);
  EXPECT_EQ(ppu->oam_in_high, 1);  // wrapped into the high table
  EXPECT_EQ(r(0x2138), 0xC1);
  EXPECT_EQ(r(0x2138), 0xC2);
  EXPECT_EQ(ppu->oam_adr, 1);
}

TEST_F(PpuRegs, VblankReloadsOamPortUnlessForceBlanked) {
  w(0x2102, 0x20);
  w(0x2103, 0x01);
  w(0x2133, 0x05);
  w(0x2104, 0x00);  // move the port
  w(0x2104, 0x00);
  ppu_checkOverscan(ppu);
  ppu_handleVblank(ppu);
  EXPECT_EQ(ppu->oam_adr, 0x20);
  EXPECT_EQ(ppu->oam_in_high, 1);
  EXPECT_EQ(ppu->oam_second_write, 0);
  EXPECT_EQ(ppu->frame_overscan, 1);
  EXPECT_EQ(ppu->frame_interlace, 1);
  w(0x2100, 0x80);
  w(0x2104, 0x00);
  w(0x2133, 0x00);
  ppu_handleVblank(ppu);
  EXPECT_EQ(ppu->oam_second_write, 1);  // not reloaded
  EXPECT_EQ(ppu->frame_interlace, 0);
}

// The latch takes the counters as the read's 6-clock cycle begins, 6 clocks
// before the beam the read has brought up (a line back at its very start).
// Dots 323 and 327 last 6 clocks: clock 1,356 is dot 338.
TEST_F(PpuRegs, CounterLatchAndStatusRegisters) {
  snes->hPos = 1356 + 6;
  snes->vPos = 261;
  EXPECT_EQ(r(0x2137), 0);
  EXPECT_EQ(ppu->h_count, 338);
  EXPECT_EQ(r(0x213C), 338 & 0xFF);
  EXPECT_EQ(r(0x213C), (338 & 0xFE) | 1);  // bits 7-1 from PPU2's latch, the low byte
  EXPECT_EQ(r(0x213C), 338 & 0xFF);        // flip toggles on
  EXPECT_EQ(r(0x213D), 261 & 0xFF);
  snes->hPos = 2;
  snes->vPos = 0;
  EXPECT_EQ(r(0x2137), 0);
  EXPECT_EQ(ppu->h_count, 339) << "the last dot of the line before";
  EXPECT_EQ(ppu->v_count, 261) << "the end of the frame before";
  snes->hPos = 14;
  snes->vPos = 7;
  EXPECT_EQ(r(0x2137), 0);  // every read latches again and clears the flips
  EXPECT_EQ(r(0x213C), 2);
  EXPECT_EQ(r(0x213D), 7);
  EXPECT_EQ(r(0x213D), 6);
  ppu->even_frame = 1;
  EXPECT_EQ(r(0x213F), 0x80 | 0x40 | 3);
  EXPECT_EQ(r(0x213F), 0x80 | 3);  // latched flag cleared by the read
  EXPECT_EQ(r(0x213C), 2);         // and the flips reset
  ppu->time_over = 1;
  EXPECT_EQ(r(0x213E), 0x81);
  ppu->range_over = 1;
  EXPECT_EQ(r(0x213E), 0xC1);
}

// PPU1's write-only registers read its latch; every other write-only
// address, $2137 and anything past $213F read the caller's open bus. Writes
// leave the latches alone.
TEST_F(PpuRegs, WriteOnlyRegistersReadPpu1LatchOrOpenBusAndHighRegistersIgnoreWrites) {
  static const u8 kPpu1WriteOnly[] = {0x04, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x14, 0x15, 0x16,
                                      0x18, 0x19, 0x1A, 0x24, 0x25, 0x26, 0x28, 0x29, 0x2A};
  ppu->ppu1_mdr = 0xA7;
  ppu->ppu2_mdr = 0xB9;
  for (int reg = 0; reg <= 0x33; reg++) w((u16)(0x2100 + reg), 0x5A);
  EXPECT_EQ(ppu->ppu1_mdr, 0xA7);
  EXPECT_EQ(ppu->ppu2_mdr, 0xB9);
  for (int reg = 0; reg <= 0x33; reg++) {
    bool ppu1 = std::find(std::begin(kPpu1WriteOnly), std::end(kPpu1WriteOnly), reg) != std::end(kPpu1WriteOnly);
    EXPECT_EQ(r((u16)(0x2100 + reg), 0x3C), ppu1 ? 0xA7 : 0x3C) << std::hex << reg;
  }
  EXPECT_EQ(r(0x2137, 0x3C), 0x3C);
  EXPECT_EQ(ppu_read(ppu, 0x40, 0x3C), 0x3C);
  EXPECT_EQ(ppu_read(ppu, 0xFF, 0x3C), 0x3C);
  EXPECT_EQ(ppu->ppu1_mdr, 0xA7) << "reads the PPU does not drive keep the latch";
  EXPECT_EQ(ppu->ppu2_mdr, 0xB9);

  std::vector<u8> before((const u8*)ppu, (const u8*)ppu + sizeof(Ppu));
  PpuWriteLogEntry items[8];
  snes_frame_counter = 77000;
  int logged = ppu_wlog_collect(77000, items, 8, nullptr);
  for (int reg = 0x34; reg <= 0xFF; reg++) ppu_write(ppu, (u8)reg, 0xA5);
  EXPECT_EQ(memcmp(before.data(), ppu, sizeof(Ppu)), 0);
  EXPECT_EQ(ppu_wlog_collect(77000, items, 8, nullptr), logged);
  snes_frame_counter = 0;
}

// Each read-back register puts its whole byte, latch bits included, in its
// own chip's latch and leaves the other chip's alone. Bits the register does
// not drive come from that latch.
TEST_F(PpuRegs, ReadBackRegistersFillTheirChipsLatch) {
  w(0x211B, 0x21);  // M7A $4321, M7B $65: product $1A7C05
  w(0x211B, 0x43);
  w(0x211C, 0x00);
  w(0x211C, 0x65);
  ppu->oam[0] = 0x9ABC;
  ppu->vram_read_buffer = 0xDE3F;
  ppu->cgram[0] = 0x1234;
  ppu->h_count = 0x1F0;
  ppu->v_count = 0x0E1;
  ppu->time_over = 1;
  struct Case {
    u16 address;
    u8 ppu1, ppu2;  // latches before the read
    u8 value;
    bool by_ppu2;
  } cases[] = {
      {0x2134, 0x00, 0x55, 0x05, false},
      {0x2135, 0x00, 0x55, 0x7C, false},
      {0x2136, 0x00, 0x55, 0x1A, false},
      {0x2138, 0x00, 0x55, 0xBC, false},  // OAM low byte
      {0x213A, 0x00, 0x55, 0xDE, false},  // VRAM read buffer, which $2139 then refills
      {0x2139, 0x00, 0x55, 0x3F, false},
      {0x213E, 0x10, 0x55, 0x91, false},  // time over, bit 4 from the latch, version 1
      {0x213E, 0xEF, 0xFF, 0x81, false},
      {0x213B, 0x55, 0x00, 0x34, true},   // CGRAM low byte
      {0x213B, 0x55, 0xFF, 0x92, true},   // high byte: bit 7 from the latch
      {0x213C, 0x55, 0x00, 0xF0, true},
      {0x213C, 0x55, 0xA6, 0xA7, true},   // high byte: bits 7-1 from the latch
      {0x213D, 0x55, 0x00, 0xE1, true},
      {0x213D, 0x55, 0xFF, 0xFE, true},
      {0x213F, 0x55, 0x20, 0x23, true},   // bit 5 from the latch, version 3
      {0x213F, 0x55, 0xDF, 0x03, true},
  };
  for (const Case& c : cases) {
    ppu->ppu1_mdr = c.ppu1;
    ppu->ppu2_mdr = c.ppu2;
    EXPECT_EQ(r(c.address, 0x3C), c.value) << std::hex << c.address;
    EXPECT_EQ(c.by_ppu2 ? ppu->ppu2_mdr : ppu->ppu1_mdr, c.value) << std::hex << c.address;
    EXPECT_EQ(c.by_ppu2 ? ppu->ppu1_mdr : ppu->ppu2_mdr, c.by_ppu2 ? c.ppu1 : c.ppu2) << std::hex << c.address;
  }
}

TEST_F(PpuRegs, ColdataSetsSelectedComponents) {
  struct Case {
    u8 value;
    u16 before, after;
  } cases[] = {
      {0xE0 | 0x11, 0x0000, 0x11 << 10 | 0x11 << 5 | 0x11},
      {0x80 | 0x1F, 0x0000, 0x7C00},
      {0x40 | 0x01, 0x7FFF, 0x7C3F},
      {0x20 | 0x00, 0x7FFF, 0x7FE0},
      {0x1F, 0x1234, 0x1234},  // no component selected
  };
  for (const Case& c : cases) {
    ppu->fixed_color = c.before;
    w(0x2132, c.value);
    EXPECT_EQ(ppu->fixed_color, c.after) << std::hex << int(c.value);
  }
}

TEST_F(PpuRegs, PlainRegistersLandInTheirFields) {
  w(0x2123, 0x12);
  w(0x2124, 0x34);
  w(0x2125, 0x56);
  EXPECT_EQ(ppu->windowsel, 0x00563412u);
  w(0x210B, 0x21);
  w(0x210C, 0x43);
  EXPECT_EQ(ppu->bg_tile_adr, 0x4321);
  w(0x212A, 0x0F);
  w(0x212B, 0x03);
  EXPECT_EQ(ppu->wbgobjlog, 0x030F);
  w(0x2106, 0xF3);
  ppu->mosaic_start = 1;
  w(0x2106, 0x13);
  EXPECT_EQ(ppu->mosaic, 0x13);
  EXPECT_EQ(ppu->mosaic_start, 0);
  w(0x2109, 0x7C);
  EXPECT_EQ(ppu->bgsc[2], 0x7C);
  w(0x2128, 0xEE);
  EXPECT_EQ(ppu->window[2], 0xEE);
  w(0x212F, 0x1F);
  w(0x2131, 0x81);
  EXPECT_EQ(ppu->tsw, 0x1F);
  EXPECT_EQ(ppu->cgadsub, 0x81);
}

}  // namespace
