// ROM files: read as the host reads them (a copier header dropped), built
// into a machine by their header, and run for two frames.
#include "host/startup/rom_resolve.h"
#include "machine_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8 << 20) return 0;
  const std::string path = (fuzz::scratch() / "game.sfc").string();
  fuzz::write_file(path, data, size);
  RomImage image;
  if (!rom_image_load(path.c_str(), &image)) return 0;
  FUZZ_CHECK(image.data >= image.buffer && image.data + image.size <= image.buffer + size);
  std::vector<u8> rom(image.data, image.data + image.size);
  rom_image_free(&image);
  static const RtlGameInfo s_game = fuzz::beam_game();
  if (Snes* snes = fuzz::machine_start(rom, &s_game)) {
    for (int f = 0; f < 2; f++) RtlRunFrame(0);
    fuzz::machine_stop(snes);
  }
  return 0;
}
