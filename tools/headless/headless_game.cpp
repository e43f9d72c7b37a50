#include "tools/headless/headless_game.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/fatal.h"
#include "base/ini_text.h"
#include "base/runtime_globals.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/core/frame/machine.h"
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

const RtlGameInfo* headless_game_info() { return &kHeadlessGameInfo; }

bool headless_boot_image(const u8* rom, size_t size, std::string* error) {
  RtlRegisterGame(&kHeadlessGameInfo);
  if (!rtl_machine_create(rom, size, error)) return false;
  snes_beam_frame_driver_reset();
  RtlReset(0);
  return true;
}

bool headless_boot_file(const char* path, std::string* error) {
  FileReadOutcome how;
  FILE* f = OpenRegularFile(path, "rb", &how, 0);
  if (!f) {
    const char* refusal = FileReadRefusal(how);
    if (error) {
      *error = std::string("cannot open ROM file '") + path + "'";
      if (refusal) *error += std::string(": it ") + refusal;
    }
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
