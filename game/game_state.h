// The game's own records in save states: the frame driver's resume record
// "VSK1" (resume PC and WAI flag), followed by the runtime's execution state
// and the custom-music record; the same 12-byte record serves the runtime's
// execution-state slots used by rollback and run-ahead.
#pragma once
#include <cstddef>

#include "base/saveload.h"
#include "base/types.h"

// "VSK1" as a 32-bit value with 'V' in the top byte, stored little-endian.
constexpr u32 kVeskResumeTag = 0x56534B31;
constexpr size_t kVeskResumeRecordSize = 12;

void VeskStateSaveExtra(SaveLoadInfo* s);
void VeskStateLoadExtra(SaveLoadInfo* s, u32 version);
void VeskStateLoaded(u32 version);
size_t VeskExecStateBound();
size_t VeskExecStateSave(void* buffer, size_t size);
int VeskExecStateLoad(const void* buffer, size_t size);

// The built-in mods forget what they remember of earlier frames, as after a
// load; an entry on another frame driver calls it from its own load hooks.
void VeskModsForget();

// The identity save states are tagged with (the guard-identity slot), so that
// a state of another ROM is refused; null, the default, leaves them untagged.
// The program entry sets it once the ROM is read.
void VeskSetStateIdentity(const char* identity);
const char* VeskStateIdentity();
