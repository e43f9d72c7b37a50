// A running game for the state tests: the machine built around a test ROM,
// driven by the beam frame driver, with a game-info record that stores its
// resume point and the execution state in every snapshot, the way the game
// module does.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/state/exec_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/frame_drivers.h"
#include "runtime/core/state/snapshot.h"
#include "runtime/core/state/state_stream.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/dma.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"
#include "tests/runtime/core/state/beam_machine.h"

namespace state_test {

inline int g_loaded_calls;
inline int g_exec_load_calls;

inline void loaded(u32 version) {
  g_loaded_calls++;
  snes_beam_frame_driver_state_loaded(version);
}

inline int exec_load(const void* buffer, size_t length) {
  g_exec_load_calls++;
  return snes_beam_frame_driver_exec_state_load(buffer, length);
}

inline RtlGameInfo make_game() {
  RtlGameInfo g = beam_machine::game_record("statetest");
  g.state_loaded = loaded;
  g.exec_state_load = exec_load;
  return g;
}

inline std::string rom_dir() {
  const char* env = getenv("VELMORA_TEST_ROM_DIR");
  return env && *env ? env : VELMORA_TEST_ROM_DIR;
}

inline std::vector<u8> read_file(const std::string& path) {
  std::vector<u8> data;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return data;
  u8 chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0) data.insert(data.end(), chunk, chunk + got);
  fclose(f);
  return data;
}

// A scratch folder under /tmp, removed with everything in it when the test
// that made it ends.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/velmora_state_XXXXXX";
    const char* made = mkdtemp(tmpl);
    path_ = made ? made : "";
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Pad word of a scripted player, different every few frames.
inline u32 scripted_pads(u32 frame) {
  static const u16 kMoves[] = {0x000, 0x010, 0x110, 0x040, 0x001, 0x080, 0x800, 0x0C0};
  return kMoves[(frame / 7) % 8] | (u32)kMoves[(frame / 11) % 8] << 12;
}

}  // namespace state_test

class StateFixture : public ::testing::Test {
 protected:
  Snes* snes = nullptr;
  RtlGameInfo game = state_test::make_game();
  std::vector<u8> rom;

  void SetUp() override {
    rom = state_test::read_file(state_test::rom_dir() + "/state_script.sfc");
    if (rom.empty()) GTEST_SKIP() << "test ROM state_script.sfc not built";
    snes = beam_machine::start(rom, &game);
    ASSERT_NE(snes, nullptr);
    state_test::g_loaded_calls = 0;
    state_test::g_exec_load_calls = 0;
  }

  void TearDown() override {
    beam_machine::stop(snes);
    snes = nullptr;
  }

  void run_frames(int n) {
    for (int i = 0; i < n; i++) RtlRunFrame(state_test::scripted_pads(snes_frame_counter));
  }

  std::vector<u8> snapshot() {
    size_t n = RtlSaveSnapshotToMemory(nullptr, 0);
    std::vector<u8> image(n);
    EXPECT_EQ(RtlSaveSnapshotToMemory(image.data(), image.size()), n);
    return image;
  }

  // The whole running state: snapshot, game record and execution record. The
  // E flag of the Cpu record is cleared by every save, so it is kept aside.
  std::vector<u8> full_state() {
    u8 e = snes->cpu->e;
    std::vector<u8> image(RtlRollbackSnapshotBound());
    size_t n = RtlRollbackSaveToMemory(image.data(), image.size());
    EXPECT_GT(n, 0u);
    image.resize(n);
    image.push_back(e);
    snes->cpu->e = e;
    return image;
  }

  // The S-DSP output ring as a byte image.
  std::vector<u8> dsp_ring() {
    static DspOutputRing ring;
    dsp_output_ring_save(snes->apu->dsp, &ring);
    const u8* p = (const u8*)&ring;
    return std::vector<u8>(p, p + sizeof(ring));
  }
};
