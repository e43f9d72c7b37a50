// The registered game's default for coverage capture. Capture itself is not
// part of this build, so the default is only kept for when it is.
#include "runtime/core/tier2.h"

static bool s_capture_default;

void tier2_capture_set_default_enabled(bool on) { s_capture_default = on; }
bool tier2_capture_default_enabled() { return s_capture_default; }
