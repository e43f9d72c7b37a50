/*
 * Drives the VRAM write hook directly: a write raises the reapply flag only while the layer is
 * active, and taking the flag clears it.
 */
#include <gtest/gtest.h>

#include "base/runtime_hooks.h"
#include "content/text_xlate_services.h"

TEST(TextXlateServices, VramWritesMarkReapplyOnlyWhileActive) {
  snes_text_xlate_install_hooks();
  snes_text_xlate_set_active_c(false);
  snes_text_xlate_on_vram_write_hook(5);
  EXPECT_FALSE(snes_text_xlate_take_reapply_c());
  snes_text_xlate_set_active_c(true);
  snes_text_xlate_on_vram_write_hook(32767);
  EXPECT_TRUE(snes_text_xlate_take_reapply_c());
  EXPECT_FALSE(snes_text_xlate_take_reapply_c());
  snes_text_xlate_set_active_c(false);
  // The hook table is global, so clearing it keeps installed hooks out of later tests.
  g_runtime_hooks = RuntimeHooks{};
}
