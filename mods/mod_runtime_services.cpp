#include "mods/mod_runtime_services.h"

#include <vector>

#include "base/runtime_hooks.h"

namespace {
std::vector<SnesModFrameCallback>& frame_callbacks() {
  static std::vector<SnesModFrameCallback> v;
  return v;
}
std::vector<SnesModApuWriteCallback>& apu_write_callbacks() {
  static std::vector<SnesModApuWriteCallback> v;
  return v;
}
int s_synthetic_sram_size;
}  // namespace

void snes_mod_runtime_frame_tick_c() {
  for (SnesModFrameCallback fn : frame_callbacks()) fn();
}

int snes_mod_runtime_filter_apu_write_c(u16 address, u8 value) {
  for (SnesModApuWriteCallback fn : apu_write_callbacks())
    if (fn(address, value)) return 1;
  return 0;
}

int snes_mod_runtime_synthetic_sram_size_c() { return s_synthetic_sram_size; }

int snes_mod_request_synthetic_sram_c(int bytes) {
  if (bytes < 1024 || bytes > 131072 || (bytes & (bytes - 1)) != 0) return 0;
  if (s_synthetic_sram_size != 0 && s_synthetic_sram_size != bytes) return 0;
  s_synthetic_sram_size = bytes;
  return 1;
}

void snes_mod_runtime_add_frame_callback(SnesModFrameCallback fn) {
  if (fn) frame_callbacks().push_back(fn);
}

void snes_mod_runtime_add_apu_write_callback(SnesModApuWriteCallback fn) {
  if (fn) apu_write_callbacks().push_back(fn);
}

void snes_mod_runtime_clear_callbacks() {
  frame_callbacks().clear();
  apu_write_callbacks().clear();
}

void snes_mod_runtime_install_hooks() {
  g_runtime_hooks.mod_frame_tick = snes_mod_runtime_frame_tick_c;
  g_runtime_hooks.mod_filter_apu_write = snes_mod_runtime_filter_apu_write_c;
  g_runtime_hooks.mod_synthetic_sram_size = snes_mod_runtime_synthetic_sram_size_c;
}
