/*
 * Brings up a machine from a ROM image in a fixed order: save folder and identity, machine
 * creation, program choice, reset. When creation fails, Die ends the process, so the later steps
 * are not reached.
 */
#include "app/program_entry.h"

#include <cstdio>
#include <string>

#include "app/rom_files.h"
#include "base/fatal.h"
#include "host/startup/desktop_host.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"

void program_entry_start(const u8* rom, size_t size, SnesProgramModule* program) {
  rom_files_loaded(g_rom_path, rom, size);
  std::string error;
  if (!rtl_machine_create(rom, size, &error)) Die(error.c_str());
  // A null program skips both branches and prints nothing.
  if (program && snes_program_module_rom_matches(program, rom, size)) {
    snes_program_module_select(program);
  } else if (program) {
    fprintf(stderr,
            "[program-module] this ROM is not the one program '%s' was generated from; every routine runs in the "
            "interpreter\n",
            program->id);
  }
  RtlReset(0);
}
