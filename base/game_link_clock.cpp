/*
 * Defines a writable global clock value that starts at 256.
 */
#include "base/program_tables.h"

u32 g_snes_cpu_clock_q8 = 256;
