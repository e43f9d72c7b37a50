// The game's own records in save states: the frame driver's resume record
// "VSK1" (resume PC, WAI flag and WAI phase), followed by the runtime's
// execution state and the custom-music record; the same 16-byte record serves
// the runtime's execution-state slots used by rollback and run-ahead.
#pragma once
#include <cstddef>

#include "base/saveload.h"
#include "base/types.h"

// "VSK1" as a 32-bit value with 'V' in the top byte, stored little-endian.
constexpr u32 kVeskResumeTag = 0x56534B31;
// Tag, resume PC, WAI flag, WAI phase: four little-endian u32.
constexpr size_t kVeskResumeRecordSize = 16;
// States of stream version 10 and earlier end the record after the WAI flag;
// they resume with phase 0.
constexpr size_t kVeskResumeRecordSizeV10 = 12;
constexpr u32 kVeskWaiPhaseStreamVersion = 11;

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
