// Sentinel tables of a build without generated game code. They sit in their
// own object so that generated code defining the real tables replaces them.
#include "base/program_tables.h"

const DispatchEntry g_dispatch_table[1] = {{0xFFFFFFFFu, {nullptr, nullptr, nullptr, nullptr}, 0}};
const u32 g_dispatch_table_count = 0;
const RamRoutineGuard g_ram_routine_guards[1] = {{0xFFFFFFFFu, 0, 0}};
const u32 g_ram_routine_guard_count = 1;
