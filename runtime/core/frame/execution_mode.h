// Execution mode: which of the generated code's paths may run (optimised
// replacements or the faithful floor), fixed once per process from the build's
// default and the environment, plus the registry of optimisations a build
// announces and the count of fallbacks to the floor.
#pragma once
#include "base/types.h"

enum ExecutionMode : int {
  kExecutionOff = 0,
  kExecutionOn = 1,
  kExecutionForce = 2,
  kExecutionVerify = 3,
  kExecutionAuto = 4,
};

// Resolved on the first call; later calls return the same mode.
int velmora_execution_mode(int build_default);
const char* velmora_execution_mode_name(int mode);
bool velmora_execution_optimized_allowed(int mode);
bool velmora_execution_publishes_floor(int mode);
bool velmora_execution_fallback_is_failure(int mode);

void velmora_execution_register_optimization(const char* name);
u32 velmora_execution_optimization_count();
// Counts one fallback to the floor; returns the new total.
u32 velmora_execution_note_fallback(const char* what);
u32 velmora_execution_fallback_count();

// Name -> mode ("off", "on", "force", "verify", "auto", "lle", "hle"; any
// case); -1 for anything else.
int execution_mode_parse(const char* name);
// Where the resolved mode came from ("build default", "VELMORA_EXECUTION_MODE",
// "VELMORA_FORCE_FLOOR"); null before resolution.
const char* execution_mode_source();
// Forgets the resolution and the counters, for tests.
void execution_mode_reset_for_test();
