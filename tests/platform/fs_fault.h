// Stopping the file layer at one of its steps ("write", "fsync", "rename"),
// for the tests of writes that must leave the old file whole: stop_at makes
// that step throw Stopped, as a program killed there would end; refuse_at
// makes it fail as a full disk or a refused rename does.
#pragma once
#include <cstring>

#include "platform/fs.h"

namespace fs_fault {

struct Stopped {};

inline const char* g_step;

inline bool throw_at_step(const char* op, const char*) {
  if (strcmp(op, g_step) == 0) throw Stopped{};
  return false;
}

inline bool refuse_step(const char* op, const char*) { return strcmp(op, g_step) == 0; }

inline void stop_at(const char* step) {
  g_step = step;
  platform_fs_set_fault_hook(throw_at_step);
}

inline void refuse_at(const char* step) {
  g_step = step;
  platform_fs_set_fault_hook(refuse_step);
}

}  // namespace fs_fault
