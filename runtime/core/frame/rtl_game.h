// The game-info record a game registers with the runtime: its frame and draw
// slots, save-state hooks, resets and execution-state hooks.
#pragma once
#include <cstddef>

#include "base/saveload.h"
#include "base/types.h"

struct RtlGameInfo {
  const char* id;
  const void* reserved1;
  void (*run_frame)();
  void (*draw_ppu_frame)();
  const void* reserved2;
  const char* save_stem;
  void (*state_save_extra)(SaveLoadInfo* s);
  void (*state_load_extra)(SaveLoadInfo* s, u32 version);
  void (*state_loaded)(u32 version);
  void (*session_reset)();
  void (*hardware_reset)();
  i32 coverage_default;
  u32 min_state_version;
  size_t (*exec_state_bound)();
  size_t (*exec_state_save)(void* buffer, size_t capacity);
  int (*exec_state_load)(const void* buffer, size_t length);
  const char* (*guard_identity)();
  bool (*load_check)(const void* payload, size_t length);
  bool (*save_allowed)();
};

extern const RtlGameInfo* g_rtl_game_info;
