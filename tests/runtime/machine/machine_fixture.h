// A machine built around a synthetic ROM image, for the machine tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/dma.h"
#include "runtime/machine/joypad.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/snes_core_hooks.h"
#include "runtime/ppu/ppu.h"

// Writes a plausible internal header at `base` (title at base) and points the
// reset vector at a SEI in the first ROM bank.
inline void put_header(std::vector<u8>& rom, int base, const char* title, u8 map, u8 chipset, u8 ram_byte,
                       u8 maker = 0x01) {
  memset(&rom[base], ' ', 21);
  memcpy(&rom[base], title, strlen(title) < 21 ? strlen(title) : 21);
  rom[base + 21] = map;
  rom[base + 22] = chipset;
  rom[base + 23] = 0x08;
  rom[base + 24] = ram_byte;
  rom[base + 25] = 0x01;
  rom[base + 26] = maker;
  rom[base + 27] = 0;
  rom[base + 28] = 0xFF;  // complement + checksum = $FFFF
  rom[base + 29] = 0xFF;
  rom[base + 30] = 0x00;
  rom[base + 31] = 0x00;
  rom[base + 60] = 0x00;  // reset vector $8000
  rom[base + 61] = 0x80;
  int first = base - 0x7FC0;  // image offset of $8000 for this candidate
  rom[first] = 0x78;          // SEI
}

// Image whose bytes name their own offset, so any decode mistake shows.
inline std::vector<u8> patterned_rom(size_t size) {
  std::vector<u8> rom(size);
  for (size_t i = 0; i < size; i++) rom[i] = (u8)((i >> 16) * 31 + (i >> 8) * 7 + i);
  return rom;
}

struct MachineTest : ::testing::Test {
  Snes* snes = nullptr;

  void SetUp() override {
    memset(g_ram, 0, sizeof(g_ram));
    memset(&g_jp, 0, sizeof(g_jp));
    ASSERT_TRUE(rtl_machine_create(nullptr, 0, nullptr, kRtlMachineNoCartridge));
    snes = g_snes;
    // The machine on its own: with every upcall slot empty it keeps its own
    // clock and APU ports, which is what these tests check.
    g_snes_core_hooks = SnesCoreHooks{};
  }
  void TearDown() override { rtl_machine_destroy(); }
  // Loads a board directly, bypassing header detection.
  void load(u8 kind, const std::vector<u8>& rom, int sram) {
    cart_load(snes->cart, kind, rom.data(), (int)rom.size(), sram);
  }
};
