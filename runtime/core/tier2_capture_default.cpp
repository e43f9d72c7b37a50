// The registered game's default and the mods selection for coverage capture.
// Capture itself is not part of this build, so both are only kept for when it is.
#include "runtime/core/tier2.h"

static bool s_capture_default;
static bool s_capture_selected;

void tier2_capture_set_default_enabled(bool on) { s_capture_default = on; }
bool tier2_capture_default_enabled() { return s_capture_default; }

void tier2_capture_set_selection(int selection) { s_capture_selected = selection != 0; }
bool tier2_capture_selected() { return s_capture_selected; }
