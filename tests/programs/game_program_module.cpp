// The program module of the tests' rebuilt game, in place of the generated
// one: registered before start-up, it compiles no routine (as the generator's
// output does), and its SnesInit is the rebuilt program's game entry. Built
// for every ROM the tests give it, it selects none.
#include <cstddef>

#include "app/program_entry.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"

[[maybe_unused]] static const int s_registered = snes_program_module_register(rtl_interpreted_program());

void SnesInit(const u8* rom, size_t size) { program_entry_start(rom, size, nullptr); }
