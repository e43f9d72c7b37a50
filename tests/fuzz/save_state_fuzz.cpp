// Save states: a good snapshot of a running game, damaged by the input, then
// loaded. A refused image leaves the machine exactly as it was; an accepted
// one runs frames; the good snapshot always loads back.
// Input: one mode byte, then for mode 0 edits of four bytes each (a 24-bit
// offset into the snapshot, a value to exclusive-or there), for mode 1 a
// 24-bit length to cut the snapshot to followed by edits, for mode 2 an image
// of its own.
#include "machine_fixture.h"

namespace {

struct Game {
  RtlGameInfo info = fuzz::beam_game();
  Snes* snes = nullptr;
  std::vector<u8> good;
};

Game& game() {
  static Game* s_game = [] {
    Game* g = new Game;
    g->snes = fuzz::machine_start(fuzz::test_rom("state_script.sfc"), &g->info);
    FUZZ_CHECK(g->snes != nullptr);
    for (int i = 0; i < 25; i++) RtlRunFrame((u32)(i * 0x111) & 0xFFF);
    g->good = fuzz::snapshot_image();
    return g;
  }();
  return *s_game;
}

u32 u24(const uint8_t* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  Game& g = game();
  std::vector<u8> image;
  const uint8_t* edits = data + 1;
  size_t edit_bytes = size - 1;
  switch (data[0] % 3) {
    case 0:
      image = g.good;
      break;
    case 1:
      if (size < 4) return 0;
      image.assign(g.good.begin(), g.good.begin() + (u24(data + 1) % (g.good.size() + 1)));
      edits += 3;
      edit_bytes -= 3;
      break;
    default:
      image.assign(data + 1, data + size);
      edit_bytes = 0;
      break;
  }
  for (size_t i = 0; i + 4 <= edit_bytes && !image.empty(); i += 4) image[u24(edits + i) % image.size()] ^= edits[i + 3];

  FUZZ_CHECK(RtlLoadSnapshotFromMemory(g.good.data(), g.good.size()));
  std::vector<u8> before = fuzz::snapshot_image();
  if (RtlLoadSnapshotFromMemory(image.data(), image.size())) {
    for (int f = 0; f < 2; f++) RtlRunFrame(0);
  } else {
    FUZZ_CHECK(fuzz::snapshot_image() == before);
  }
  FUZZ_CHECK(RtlLoadSnapshotFromMemory(g.good.data(), g.good.size()));
  return 0;
}
