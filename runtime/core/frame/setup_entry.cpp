// Game entry of a build without generated game code. A rebuilt program
// defines its own SnesInit, which replaces this one at link time.
#include "base/fatal.h"
#include "runtime/core/frame/frame.h"

void SnesInit(const u8*, size_t) {
  Die("This is a setup build with no recompiled game code.\nStart it with --launcher and use \"Generate & "
      "rebuild\" with your own ROM; the rebuilt executable in build/ is the playable one.");
}
