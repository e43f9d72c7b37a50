// A machine built around a ROM image and driven by the beam frame driver, with
// a game record that keeps its resume point and execution state in every
// snapshot, as the game module does. Shared by the state tests and the fuzz
// targets that load into a running machine.
#pragma once
#include <cstring>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/core/frame/machine_hooks.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"

namespace beam_machine {

inline RtlGameInfo game_record(const char* id) {
  RtlGameInfo g = {};
  g.id = id;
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

// Builds the machine around `rom`, registers `game` and resets; null when the
// image is no cartridge the machine takes.
inline Snes* start(const std::vector<u8>& rom, const RtlGameInfo* game) {
  memset(g_ram, 0, sizeof(g_ram));
  Snes* snes = snes_init(g_ram);
  g_snes = snes;
  g_ppu = snes->ppu;
  g_dma = snes->dma;
  g_snes_cpu = snes->cpu;
  if (!snes_loadRom(snes, rom.data(), (int)rom.size())) {
    snes_free(snes);
    g_snes = nullptr;
    g_ppu = nullptr;
    g_dma = nullptr;
    g_snes_cpu = nullptr;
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

inline void stop(Snes* snes) {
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

}  // namespace beam_machine
