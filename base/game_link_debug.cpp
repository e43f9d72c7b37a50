// The game's debug hooks: the runtime calls them on every interpreted
// instruction and WRAM store; this game does nothing there.
#include "base/program_tables.h"

void debug_on_block_enter(u32, u16, u16, u16) {}
void debug_on_wram_write_byte(u32, u8, u8) {}
void debug_on_wram_write_word(u32, u16, u16) {}
const bool g_debug_block_hook_uses_cpu = false;
const bool g_debug_block_hook_on = false;
