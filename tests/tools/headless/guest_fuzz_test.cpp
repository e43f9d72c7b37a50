// Random guest programs on every board kind: random code mixed with random
// register traffic (DMA storms, HDMA tables in the register window, NMI
// handlers that never return). Every frame must end at its beam boundary
// within a fixed bound of emulated work, and nothing may fault.
//
// VELMORA_TEST_GUEST_FUZZ_ROMS (per board), VELMORA_TEST_GUEST_FUZZ_FRAMES and
// VELMORA_TEST_GUEST_FUZZ_SEED widen the run by hand (the default run is kept
// to a few seconds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <algorithm>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/bridge/interp_bridge.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"
#include "tools/headless/headless_game.h"

namespace {

struct Board {
  const char* name;
  u8 map, chipset, subtype, maker;
  bool hirom;
};

const Board kBoards[] = {
    {"LoROM", 0x20, 0x02, 0, 0x01, false},    {"HiROM", 0x21, 0x02, 0, 0x01, true},
    {"SuperFX", 0x20, 0x15, 0, 0x01, false},  {"SA-1", 0x23, 0x35, 0, 0x01, false},
    {"Cx4", 0x20, 0xF3, 0x10, 0x33, false},   {"DSP-1", 0x20, 0x03, 0, 0x01, false},
    {"S-DD1", 0x32, 0x43, 0, 0x33, false},
};

long env_long(const char* name, long fallback) {
  const char* v = getenv(name);
  return v && *v ? strtol(v, nullptr, 10) : fallback;
}

// Emits random S-CPU code: random bytes, register stores, DMA and HDMA set-ups
// with wild sources and targets, and tight loops.
void emit_code(std::vector<u8>& rom, size_t at, size_t length, std::mt19937& rng) {
  size_t end = at + length;
  auto put = [&](std::initializer_list<u8> bytes) {
    for (u8 b : bytes)
      if (at < end) rom[at++] = b;
  };
  put({0x78, 0x18, 0xFB, 0xE2, 0x30});  // SEI CLC XCE SEP #$30
  while (at < end) {
    switch (rng() % 9) {
      case 0:
      case 1: {  // random bytes
        int n = 1 + rng() % 12;
        for (int i = 0; i < n; i++) put({(u8)rng()});
        break;
      }
      case 2: {  // a store to an I/O register
        static const u16 kRegs[] = {0x2100, 0x2105, 0x2115, 0x2116, 0x2118, 0x2140, 0x2180, 0x2181,
                                    0x4200, 0x4207, 0x4209, 0x420B, 0x420C, 0x4300, 0x4305, 0x4016};
        u16 reg = (rng() % 4) ? kRegs[rng() % 16] : (u16)(0x2100 + rng() % 0x2400);
        put({0xA9, (u8)rng(), 0x8D, (u8)reg, (u8)(reg >> 8)});
        break;
      }
      case 3: {  // a DMA channel aimed anywhere, often at the registers
        u8 c = rng() % 8;
        u16 base = (u16)(0x4300 + c * 16);
        u16 a = (rng() % 2) ? (u16)(0x4200 + rng() % 0x200) : (u16)rng();
        u8 bank = (rng() % 2) ? 0x00 : (u8)rng();
        put({0xA9, (u8)rng(), 0x8D, (u8)base, (u8)(base >> 8)});
        put({0xA9, (u8)rng(), 0x8D, (u8)(base + 1), (u8)(base >> 8)});
        put({0xA9, (u8)a, 0x8D, (u8)(base + 2), (u8)(base >> 8)});
        put({0xA9, (u8)(a >> 8), 0x8D, (u8)(base + 3), (u8)(base >> 8)});
        put({0xA9, bank, 0x8D, (u8)(base + 4), (u8)(base >> 8)});
        put({0xA9, (u8)((rng() % 3) ? 0 : rng()), 0x8D, (u8)(base + 5), (u8)(base >> 8)});
        put({0xA9, (u8)((rng() % 3) ? 0 : rng()), 0x8D, (u8)(base + 6), (u8)(base >> 8)});
        put({0xA9, (u8)(1u << c | ((rng() % 2) ? 0xFF : 0)), 0x8D, (u8)((rng() % 3) ? 0x0B : 0x0C), 0x42});
        break;
      }
      case 4:  // a DMA storm loop
        put({0xA9, 0xFF, 0x8D, 0x0B, 0x42, 0x80, 0xF9});
        break;
      case 5:  // a spin on a branch
        put({0x80, 0xFE});
        break;
      case 6:  // NMI on, wait
        put({0xA9, 0x81, 0x8D, 0x00, 0x42, 0xCB});
        break;
      case 7:  // a jump somewhere in the image
        put({0x4C, (u8)rng(), (u8)(0x80 | rng())});
        break;
      default:  // IRQ set-up and CLI
        put({0xA9, (u8)rng(), 0x8D, 0x09, 0x42, 0xA9, 0x31, 0x8D, 0x00, 0x42, 0x58});
        break;
    }
  }
}

std::vector<u8> random_rom(const Board& b, std::mt19937& rng) {
  size_t size = b.hirom ? 0x20000 : 0x10000;
  std::vector<u8> rom(size);
  for (u8& x : rom) x = (u8)rng();
  int base = b.hirom ? 0xFFC0 : 0x7FC0;
  size_t code = b.hirom ? 0x8000 : 0x0000;  // image offset of $00:8000
  emit_code(rom, code, 0x7000, rng);
  memset(&rom[base], ' ', 21);
  memcpy(&rom[base], "GUEST FUZZ", 10);
  rom[base + 21] = b.map;
  rom[base + 22] = b.chipset;
  rom[base + 23] = 0x08;
  rom[base + 24] = 0x03;
  rom[base + 25] = 0x01;
  rom[base + 26] = b.maker;
  rom[base - 1] = b.subtype;
  rom[base + 28] = 0xFF;
  rom[base + 29] = 0xFF;
  rom[base + 30] = 0x00;
  rom[base + 31] = 0x00;
  // Vectors: reset at $8000, NMI and IRQ somewhere in the random code.
  auto vec = [&](int at, u16 v) {
    rom[base + at] = (u8)v;
    rom[base + at + 1] = (u8)(v >> 8);
  };
  for (int at = 36; at < 64; at += 2) vec(at, at == 60 ? 0x8000 : (u16)(0x8000 + rng() % 0x7000));
  return rom;
}

// Work one frame may cost, whatever the guest does: instructions interpreted,
// general-DMA time, and how far the machine clock and the APU move.
constexpr u64 kMaxStepsPerFrame = 400000;
constexpr u64 kMaxDmaClocksPerFrame = 24ull * kSnesClocksPerFrame;
constexpr u64 kMaxMachineClocksPerFrame = 16ull * kSnesClocksPerFrame;
constexpr u64 kMaxApuCyclesPerFrame = 64ull * 17088;

// Boots the image and runs `frames` frames, checking each against the bounds.
void run_bounded(const std::vector<u8>& rom, long frames, std::mt19937& rng) {
  std::string error;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bool booted = headless_boot_image(rom.data(), rom.size(), &error);
  testing::internal::GetCapturedStdout();
  if (!booted) {
    testing::internal::GetCapturedStderr();
    FAIL() << error;
  }
  u64 worst_steps = 0, worst_dma = 0, worst_clocks = 0, worst_apu = 0;
  for (long f = 0; f < frames; f++) {
    u64 steps = g_interp_bridge_steps, dma = snes_general_dma_clocks(), clock = g_snes->masterClock,
        apu = g_snes->apu->apuCycle;
    RtlRunFrame((u32)rng() & 0xFFFFFF);
    worst_steps = std::max(worst_steps, g_interp_bridge_steps - steps);
    worst_dma = std::max(worst_dma, snes_general_dma_clocks() - dma);
    worst_clocks = std::max(worst_clocks, g_snes->masterClock - clock);
    worst_apu = std::max(worst_apu, g_snes->apu->apuCycle - apu);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_LE(worst_steps, kMaxStepsPerFrame);
  EXPECT_LE(worst_dma, kMaxDmaClocksPerFrame);
  EXPECT_LE(worst_clocks, kMaxMachineClocksPerFrame);
  EXPECT_LE(worst_apu, kMaxApuCyclesPerFrame);
  rtl_machine_destroy();
}

// A LoROM image: reset code at $8000 (interrupts set up, NMI on), then `main`;
// the NMI handler at $9000 is `nmi`.
std::vector<u8> program(std::vector<u8> main, std::vector<u8> nmi) {
  std::vector<u8> rom(0x10000, 0x00);
  std::vector<u8> reset = {0x78, 0x18, 0xFB, 0xE2, 0x30, 0xA9, 0x80, 0x8D, 0x00, 0x42};
  reset.insert(reset.end(), main.begin(), main.end());
  std::copy(reset.begin(), reset.end(), rom.begin());
  std::copy(nmi.begin(), nmi.end(), rom.begin() + 0x1000);
  int base = 0x7FC0;
  memset(&rom[base], ' ', 21);
  memcpy(&rom[base], "RUNAWAY GUEST", 13);
  rom[base + 21] = 0x20;
  rom[base + 23] = 0x08;
  rom[base + 25] = 0x01;
  rom[base + 26] = 0x01;
  rom[base + 28] = 0xFF;
  rom[base + 29] = 0xFF;
  for (int at = 36; at < 64; at += 2) {
    u16 v = at == 60 ? 0x8000 : (at == 42 || at == 58) ? 0x9000 : 0x8000;
    rom[base + at] = (u8)v;
    rom[base + at + 1] = (u8)(v >> 8);
  }
  return rom;
}

// All eight channels armed for 64 KB each, then started for ever.
std::vector<u8> dma_storm() {
  std::vector<u8> code;
  for (int c = 0; c < 8; c++) {
    u8 lo = (u8)(c * 16);
    for (auto [reg, value] : {std::pair<u8, u8>{0, 0x00}, {1, 0x18}, {5, 0x00}, {6, 0x00}})
      code.insert(code.end(), {0xA9, value, 0x8D, (u8)(lo + reg), 0x43});
  }
  code.insert(code.end(), {0xA9, 0xFF, 0x8D, 0x0B, 0x42, 0x80, 0xF9});
  return code;
}

// Channel 0 from port $2140 (B to A) to `target`, 16 bytes, then started.
std::vector<u8> b_to_a_into(u16 target) {
  std::vector<u8> code;
  for (auto [reg, value] : {std::pair<u8, u8>{0, 0x80}, {1, 0x40}, {2, (u8)target}, {3, (u8)(target >> 8)},
                            {4, 0x00}, {5, 0x10}, {6, 0x00}})
    code.insert(code.end(), {0xA9, value, 0x8D, reg, 0x43});
  code.insert(code.end(), {0xA9, 0x01, 0x8D, 0x0B, 0x42, 0xCB, 0x80, 0xFD});
  return code;
}

}  // namespace

// Guests that never give the frame back: each frame still ends at its beam
// boundary within the bounds.
TEST(GuestFuzz, RunawayGuestsEndEveryFrame) {
  const std::vector<u8> spin = {0x80, 0xFE};
  const std::vector<u8> wait = {0xCB, 0x80, 0xFD};
  const std::vector<u8> rti = {0x40};
  struct Case {
    const char* name;
    std::vector<u8> main, nmi;
  } cases[] = {
      {"DMA storm in the main loop", dma_storm(), rti},
      {"DMA storm in the NMI handler", wait, dma_storm()},
      {"NMI handler that never returns", wait, spin},
      {"B-to-A DMA into $420B", b_to_a_into(0x420B), rti},
      {"B-to-A DMA into its own count", b_to_a_into(0x4305), rti},
      {"B-to-A DMA into the PPU ports", b_to_a_into(0x2118), rti},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_bounded(program(c.main, c.nmi), 12, rng);
  }
}

TEST(GuestFuzz, EveryFrameEndsWithinABoundOfWork) {
  const long roms_per_board = env_long("VELMORA_TEST_GUEST_FUZZ_ROMS", 1);
  const long frames = env_long("VELMORA_TEST_GUEST_FUZZ_FRAMES", 30);
  std::mt19937 rng((u32)env_long("VELMORA_TEST_GUEST_FUZZ_SEED", 20261217));
  for (const Board& b : kBoards) {
    for (long n = 0; n < roms_per_board; n++) {
      std::vector<u8> rom = random_rom(b, rng);
      SCOPED_TRACE(std::string(b.name) + " rom " + std::to_string(n));
      run_bounded(rom, frames, rng);
    }
  }
}
