#include "content/text_xlate_services.h"

#include "base/runtime_hooks.h"

static bool s_active;
static bool s_reapply_pending;

void snes_text_xlate_on_vram_write_c(u32) {
  if (s_active) s_reapply_pending = true;
}

void snes_text_xlate_set_active_c(bool active) {
  s_active = active;
  if (!active) s_reapply_pending = false;
}

bool snes_text_xlate_take_reapply_c() {
  bool pending = s_reapply_pending;
  s_reapply_pending = false;
  return pending;
}

void snes_text_xlate_install_hooks() { g_runtime_hooks.text_xlate_on_vram_write = snes_text_xlate_on_vram_write_c; }
