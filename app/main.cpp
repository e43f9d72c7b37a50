// Entry of the setup build: it carries no recompiled game code, so it can
// only tell the user how to produce the playable executable.
#include "base/fatal.h"

int main(int, char**) {
  Die("This is a setup build with no recompiled game code.\nStart it with --launcher and use \"Generate & "
      "rebuild\" with your own ROM; the rebuilt executable in build/ is the playable one.");
}
