// The game entry of a rebuilt executable. The generated program's SnesInit
// hands over the ROM and its program module: the ROM's saves go to a folder
// of its own and its states are tagged with its identity, the machine is
// built from the ROM, the program is selected when the ROM is the one it was
// generated from (else every routine runs in the interpreter), and the
// machine powers on.
#pragma once
#include <cstddef>

#include "base/types.h"

struct SnesProgramModule;

void program_entry_start(const u8* rom, size_t size, SnesProgramModule* program);
