// The game entry of the interpreted builds, in an object of its own so that a
// program that brings its own SnesInit can still use the rest of this library.
#include <string>

#include "base/fatal.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"

// The game entry of this test build: builds the machine from the image the
// host loaded and powers it on (the sound CPU starts in its boot ROM). A bad
// image ends the process through the fatal-error path.
void SnesInit(const u8* rom, size_t size) {
  std::string error;
  if (!rtl_machine_create(rom, size, &error)) Die(error.c_str());
  RtlReset(0);
}
