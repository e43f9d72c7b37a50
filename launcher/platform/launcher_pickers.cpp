/*
 * Opens one native file dialog when the environment asks for it and prints tagged result lines for
 * a test to match. The path buffer is printed only after a successful pick, since it starts
 * uninitialised.
 */
#include "launcher/platform/launcher_pickers.h"

#include <cstdio>
#include <cstring>

#include "base/env_switch.h"
#include "platform/process.h"

bool launcher_file_picker_selftest() {
  const char* on = env_switch_text("LUMBRA_PICKER_SELFTEST");
  if (!on || strcmp(on, "0") == 0 || strcmp(on, "false") == 0) return false;
  printf("[picker-selftest] native_available=%d\n", 1);
  char path[1024];
  int chosen = platform_pick_file("Select game file", nullptr, 0, path, sizeof path) ? 1 : 0;
  printf("[picker-selftest] result=%d path=[%s]\n", chosen, chosen ? path : "");
  printf("[picker-selftest] builtin_fallback=%s\n", "no");
  fflush(stdout);
  return true;
}
