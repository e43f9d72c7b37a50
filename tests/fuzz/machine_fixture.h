// A machine for the fuzz targets that load into it: built around a ROM image,
// driven by the beam frame driver with a game record that keeps its resume
// point and execution state in every snapshot, as the game module does.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "fuzz_util.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/frame.h"
#include "runtime/core/frame_drivers.h"
#include "runtime/core/machine_hooks.h"
#include "runtime/core/snapshot.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"

namespace fuzz {

inline RtlGameInfo beam_game() {
  RtlGameInfo g = {};
  g.id = "fuzz";
  g.run_frame = snes_beam_frame_driver_run_frame;
  g.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
  g.save_stem = "save";
  g.state_save_extra = snes_beam_frame_driver_state_save_extra;
  g.state_load_extra = snes_beam_frame_driver_state_load_extra;
  g.state_loaded = snes_beam_frame_driver_state_loaded;
  g.hardware_reset = snes_beam_frame_driver_reset;
  g.exec_state_bound = snes_frame_driver_exec_state_bound;
  g.exec_state_save = snes_beam_frame_driver_exec_state_save;
  g.exec_state_load = snes_beam_frame_driver_exec_state_load;
  return g;
}

// Builds the machine around `rom` and resets it; null when the image is no
// cartridge the machine takes.
inline Snes* machine_start(const std::vector<u8>& rom, const RtlGameInfo* game) {
  memset(g_ram, 0, sizeof(g_ram));
  Snes* snes = snes_init(g_ram);
  g_snes = snes;
  g_ppu = snes->ppu;
  g_dma = snes->dma;
  g_snes_cpu = snes->cpu;
  if (!snes_loadRom(snes, rom.data(), (int)rom.size())) {
    snes_free(snes);
    g_snes = nullptr;
    return nullptr;
  }
  g_sram = snes->cart->sram;
  g_sram_size = (int)snes->cart->sramSize;
  g_rom = snes->cart->rom;
  g_rom_size = snes->cart->romSize;
  rtl_install_machine_hooks();
  RtlRegisterGame(game);
  cpu_state_init(&g_cpu, g_ram);
  RtlReset(0);
  return snes;
}

inline void machine_stop(Snes* snes) {
  RtlRegisterGame(nullptr);
  if (snes) snes_free(snes);
  g_snes = nullptr;
  g_ppu = nullptr;
  g_dma = nullptr;
  g_snes_cpu = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
  g_rom = nullptr;
}

// A test ROM assembled by the build (VELMORA_TEST_ROM_DIR overrides where).
inline std::vector<u8> test_rom(const char* name) {
  const char* env = getenv("VELMORA_TEST_ROM_DIR");
  std::string dir = env && *env ? env : VELMORA_TEST_ROM_DIR;
  std::string text = read_file(dir + "/" + name);
  if (text.empty()) {
    fprintf(stderr, "fuzz: test ROM %s/%s is missing (build the test_roms target)\n", dir.c_str(), name);
    abort();
  }
  return std::vector<u8>(text.begin(), text.end());
}

inline std::vector<u8> snapshot_image() {
  size_t n = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<u8> image(n);
  FUZZ_CHECK(n > 0 && RtlSaveSnapshotToMemory(image.data(), image.size()) == n);
  return image;
}

}  // namespace fuzz
