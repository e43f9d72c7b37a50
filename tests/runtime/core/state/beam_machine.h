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
#include "runtime/core/frame/machine.h"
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
  if (!rtl_machine_create(rom.data(), rom.size(), nullptr)) return nullptr;
  RtlRegisterGame(game);
  RtlReset(0);
  return g_snes;
}

inline void stop(Snes*) {
  RtlRegisterGame(nullptr);
  rtl_machine_destroy();
}

}  // namespace beam_machine
