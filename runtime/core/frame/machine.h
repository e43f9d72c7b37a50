// The one place that builds the machine: the machine record (g_snes and the
// globals that point into it) around a ROM image, its upcalls (APU ports,
// $4212 clock sync, diagnostics, state-stream failure) connected to the
// runtime core, and the interpreted program selected. Every program's game
// entry and the test fixtures build their machine here.
#pragma once
#include <cstddef>
#include <string>

#include "base/types.h"

struct SnesProgramModule;

enum RtlMachineCartridge : u8 {
  kRtlMachineCartridgeFromImage,  // the board the image's header names
  kRtlMachineNoCartridge,         // no board (the image is not read): a test loads one itself
};

// Builds the machine, freeing one built before. Returns false with a one-line
// reason when the image is not a usable ROM; no machine is left then.
bool rtl_machine_create(const u8* rom, size_t size, std::string* error,
                        RtlMachineCartridge cartridge = kRtlMachineCartridgeFromImage);
// Frees the machine, clears the globals that point into it and empties the
// upcall slots.
void rtl_machine_destroy();

// The program module with no compiled routine (every dispatch misses) that a
// new machine selects; a game entry may select a generated one after it.
SnesProgramModule* rtl_interpreted_program();
