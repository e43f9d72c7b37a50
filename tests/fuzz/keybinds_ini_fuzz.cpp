// keybinds.ini: read, save, read again. The keys read must be the keys saved,
// and a second save must write the same file.
#include <cstring>

#include "fuzz_util.h"
#include "host/input/keybinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string exe = (fuzz::scratch() / "brazenwing").string();
  const std::string path = (fuzz::scratch() / "keybinds.ini").string();
  fuzz::write_file(path, data, size);
  keybinds_init(exe.c_str());
  Keybinds first = *keybinds_get();
  keybinds_save();
  const std::string written = fuzz::read_file(path);
  keybinds_init(exe.c_str());
  FUZZ_CHECK(memcmp(&first, keybinds_get(), sizeof first) == 0);
  keybinds_save();
  FUZZ_CHECK(fuzz::read_file(path) == written);
  return 0;
}
