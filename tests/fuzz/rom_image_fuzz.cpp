// ROM files: read as the host reads them (a copier header dropped), built
// into a machine by their header, and run for three frames, each drawn as the
// host draws it.
#include "host/startup/rom_resolve.h"
#include "machine_fixture.h"
#include "tools/headless/headless_game.h"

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
    static std::vector<u32> s_pixels(256 * 224);
    for (int f = 0; f < 3; f++) {
      RtlRunFrame(0);
      headless_draw_frame(s_pixels.data());
    }
    fuzz::machine_stop(snes);
  }
  return 0;
}
