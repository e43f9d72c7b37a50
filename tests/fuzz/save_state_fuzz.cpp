// Save states: a good snapshot of a running game, damaged by the input, then
// loaded. A refused image leaves the machine exactly as it was, and so the
// picture redrawn before the next frame; an accepted one runs frames; the good
// snapshot always loads back.
// Input: one mode byte, then for mode 0 edits of four bytes each (a 24-bit
// offset into the snapshot, a value to exclusive-or there), for mode 1 a
// 24-bit length to cut the snapshot to followed by edits, for mode 2 an image
// of its own.
// STATE_FUZZ_PROGRAM names the game: the plain state script, or a coprocessor
// program (GSU with its widescreen side render on, SA-1, MSU-1), saved in the
// middle of the chip's work so that its blocks carry a job in hand.
#include "machine_fixture.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/msu1/msu1.h"
#include "runtime/machine/superfx/superfx.h"

#ifndef STATE_FUZZ_PROGRAM
#define STATE_FUZZ_PROGRAM "state_script"
#endif

namespace {

struct Game {
  RtlGameInfo info = fuzz::beam_game();
  Snes* snes = nullptr;
  std::vector<u8> good;
};

bool is(const char* name) { return strcmp(STATE_FUZZ_PROGRAM, name) == 0; }

// The MSU-1 plays track 1 of a short tone from the scratch folder.
void msu1_setup() {
  std::vector<u8> track = {'M', 'S', 'U', '1', 0x10, 0, 0, 0};
  for (int i = 0; i < 44100 / 4; i++) {
    const i16 s[2] = {(i16)(i * 7), (i16)-(i * 3)};
    track.insert(track.end(), (const u8*)s, (const u8*)s + sizeof s);
  }
  fuzz::write_file(fuzz::scratch() / "game-1.pcm", track.data(), track.size());
  setenv("VELMORA_MSU1", (fuzz::scratch() / "game").c_str(), 1);
  msu1_init();
}

// Starts the GSU's side render at the entry of the program's job (learnt from
// a first run) and boots again, so that the job's start is taken.
void gsu_setup(Snes* snes) {
  SuperFx* gsu = snes->cart->superfx;
  FUZZ_CHECK(gsu != nullptr);
  for (int i = 0; i < 4 && !superfx_is_running(gsu); i++) RtlRunFrame(0);
  FUZZ_CHECK(superfx_is_running(gsu));
  const u8 bank = gsu->s.pbr;
  const u16 entry = gsu->startPc;
  RtlReset(0);
  superfx_set_enhancement_mode(gsu, 1);
  // The bound words are the RAM's last, which the job does not draw (zero).
  const u16 left = (u16)(gsu->ramSize - 4);
  superfx_set_widescreen(gsu, 64, bank, entry, left, (u16)(left + 2), 192);
  for (int i = 0; i < 4 && !gsu->snapshotTaken; i++) RtlRunFrame(0);
  FUZZ_CHECK(superfx_is_running(gsu) && gsu->snapshotTaken);
}

Game& game() {
  static Game* s_game = [] {
    Game* g = new Game;
    if (is("msu1_play")) msu1_setup();
    std::vector<u8> rom = fuzz::test_rom(STATE_FUZZ_PROGRAM ".sfc");
    g->snes = fuzz::machine_start(rom, &g->info);
    FUZZ_CHECK(g->snes != nullptr);
    if (is("state_script")) {
      for (int i = 0; i < 25; i++) RtlRunFrame((u32)(i * 0x111) & 0xFFF);
    } else if (g->snes->cart->superfx) {
      gsu_setup(g->snes);
    } else {
      for (int i = 0; i < 3; i++) RtlRunFrame(0);
    }
    if (is("msu1_play")) FUZZ_CHECK(msu1_enabled());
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

  // A frame after the load, so that the picture replays a completed field.
  FUZZ_CHECK(RtlLoadSnapshotFromMemory(g.good.data(), g.good.size()));
  RtlRunFrame(0);
  std::vector<u32> picture = fuzz::redraw();
  std::vector<u8> before = fuzz::snapshot_image();
  if (RtlLoadSnapshotFromMemory(image.data(), image.size())) {
    for (int f = 0; f < 2; f++) RtlRunFrame(0);
  } else {
    FUZZ_CHECK(fuzz::snapshot_image() == before);
    FUZZ_CHECK(fuzz::redraw() == picture);
  }
  FUZZ_CHECK(RtlLoadSnapshotFromMemory(g.good.data(), g.good.size()));
  return 0;
}
