// Entry of the setup build. It carries no recompiled game code: the game entry
// tells the user how to produce the playable executable.
#include "runtime/core/frame.h"

int main(int, char**) {
  SnesInit(nullptr, 0);
  return 1;
}
