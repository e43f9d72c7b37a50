#include "tools/headless/headless_game.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/fatal.h"
#include "base/program_tables.h"
#include "base/runtime_globals.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/core/frame/machine_hooks.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/msu1/msu1.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

static const RtlGameInfo kHeadlessGameInfo = {
    .id = "headless",
    .reserved1 = nullptr,
    .run_frame = snes_beam_frame_driver_run_frame,
    .draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame,
    .reserved2 = nullptr,
    .save_stem = "save",
    .state_save_extra = snes_beam_frame_driver_state_save_extra,
    .state_load_extra = snes_beam_frame_driver_state_load_extra,
    .state_loaded = snes_beam_frame_driver_state_loaded,
    .session_reset = snes_beam_frame_driver_reset,
    .hardware_reset = snes_beam_frame_driver_reset,
    .coverage_default = 0,
    .min_state_version = 0,
    .exec_state_bound = snes_frame_driver_exec_state_bound,
    .exec_state_save = snes_beam_frame_driver_exec_state_save,
    .exec_state_load = snes_beam_frame_driver_exec_state_load,
    .guard_identity = nullptr,
    .load_check = nullptr,
    .save_allowed = nullptr,
};

// A program module with no compiled routine: every dispatch misses.
static const DispatchEntry kNoRoutines[1] = {{0xFFFFFFFFu, {nullptr, nullptr, nullptr, nullptr}, 0}};
static const RamRoutineGuard kNoGuards[1] = {{0xFFFFFFFFu, 0, 0}};
static SnesProgramModule s_empty_module = {"interpreted", nullptr, kNoRoutines, 0, kNoGuards, 0, 0, {}};

const RtlGameInfo* headless_game_info() { return &kHeadlessGameInfo; }

SnesProgramModule* headless_interpreted_program() { return &s_empty_module; }

void headless_machine_destroy() {
  if (g_snes) snes_free(g_snes);
  g_snes = nullptr;
  g_ppu = nullptr;
  g_dma = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
  g_rom = nullptr;
  g_rom_size = 0;
  g_snes_cpu = nullptr;
}

bool headless_machine_create(const u8* rom, size_t size, std::string* error) {
  headless_machine_destroy();
  if (!rom || size == 0 || size > 0x1000000) {
    if (error) *error = "not a ROM image (empty or larger than 16 MB)";
    return false;
  }
  Snes* snes = snes_init(g_ram);
  if (!snes) {
    if (error) *error = "out of memory creating the machine";
    return false;
  }
  if (!snes_loadRom(snes, rom, (int)size)) {
    snes_free(snes);
    if (error) *error = "not a usable SNES ROM image";
    return false;
  }
  g_snes = snes;
  g_ppu = snes->ppu;
  g_dma = snes->dma;
  g_snes_cpu = snes->cpu;
  g_sram = snes->cart->sram;
  g_sram_size = (int)snes->cart->sramSize;
  g_rom = snes->cart->rom;
  g_rom_size = snes->cart->romSize;
  cpu_state_init(&g_cpu, g_ram);
  rtl_install_machine_hooks();
  if (snes_program_module_find(s_empty_module.id) == nullptr) snes_program_module_register(&s_empty_module);
  snes_program_module_select(&s_empty_module);
  return true;
}

bool headless_boot_image(const u8* rom, size_t size, std::string* error) {
  RtlRegisterGame(&kHeadlessGameInfo);
  if (!headless_machine_create(rom, size, error)) return false;
  snes_beam_frame_driver_reset();
  RtlReset(0);
  return true;
}

bool headless_boot_file(const char* path, std::string* error) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    if (error) *error = std::string("cannot open ROM file '") + path + "'";
    return false;
  }
  std::vector<u8> data;
  u8 buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
    data.insert(data.end(), buffer, buffer + n);
    if (data.size() > 0x1000000) break;
  }
  bool read_error = ferror(f) != 0;
  fclose(f);
  if (read_error) {
    if (error) *error = std::string("cannot read ROM file '") + path + "'";
    return false;
  }
  if (!headless_boot_image(data.data(), data.size(), error)) return false;
  msu1_set_rom_path(path);  // VELMORA_MSU1=1 takes the pack from beside the ROM
  return true;
}

void headless_draw_frame(u32* pixels) {
  if (!g_ppu) return;
  // Each of the frame's 224 lines writes every column of its row, whichever
  // way it is drawn, so the frame goes straight into the caller's picture.
  // Between frames the PPU draws into a target of its own: what it may write
  // there (a line lit again after the frame) belongs to no picture, as the
  // next frame writes every row again.
  static u32 s_between[256 * 224];
  PpuBeginDrawing(g_ppu, pixels, 256 * 4, 1);  // optimized renderer
  PpuSetExtraSpace(g_ppu, 0);
  g_rtl_game_info->draw_ppu_frame();
  PpuBeginDrawing(g_ppu, s_between, 256 * 4, 1);
  RtlWidescreenPresent(nullptr, 0, pixels, 256, 224);
}

static bool draw_frame_wide(u32* pixels, u32* wide, u32 rows, bool* interlaced) {
  if (!g_ppu) return false;
  PpuBindHiresSurface(g_ppu, wide, 512 * 4, (size_t)512 * 4 * rows);
  headless_draw_frame(pixels);
  bool hires = PpuFrameWasHires(g_ppu);
  if (interlaced) *interlaced = PpuFrameWasInterlaced(g_ppu);
  PpuBindHiresSurface(g_ppu, nullptr, 0, 0);
  return hires;
}

bool headless_draw_frame_wide(u32* pixels, u32* wide) { return draw_frame_wide(pixels, wide, 224, nullptr); }

bool headless_draw_frame_tall(u32* pixels, u32* wide, bool* interlaced) {
  return draw_frame_wide(pixels, wide, 448, interlaced);
}
