// A machine for the fuzz targets that load into it: built around a ROM image,
// driven by the beam frame driver with a game record that keeps its resume
// point and execution state in every snapshot, as the game module does.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/ppu/ppu.h"
#include "tests/runtime/core/state/beam_machine.h"

namespace fuzz {

inline RtlGameInfo beam_game() { return beam_machine::game_record("fuzz"); }

// Builds the machine around `rom` and resets it; null when the image is no
// cartridge the machine takes.
inline Snes* machine_start(const std::vector<u8>& rom, const RtlGameInfo* game) { return beam_machine::start(rom, game); }

inline void machine_stop(Snes* snes) { beam_machine::stop(snes); }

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

// The picture the renderer draws now, as the host redraws between frames.
inline std::vector<u32> redraw() {
  static std::vector<u32> s_target(256 * 224);
  std::fill(s_target.begin(), s_target.end(), 0);
  PpuBeginDrawing(g_ppu, s_target.data(), 256 * 4, 1);
  PpuSetExtraSpace(g_ppu, 0);
  g_rtl_game_info->draw_ppu_frame();
  return s_target;
}

}  // namespace fuzz
