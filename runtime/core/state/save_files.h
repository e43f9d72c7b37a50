// Where the player's files live: the save root ("saves" by default) with the
// battery RAM file and the numbered save-state slots, and an optional separate
// root for the quick slot (slot 12). Battery RAM is written through a
// temporary file while the previous file is kept as ".bak"; a file that could
// not be loaded is kept as ".refused" before the first write.
#pragma once
#include "base/types.h"

constexpr int kQuickSaveSlot = 12;

void RtlSetSaveRoot(const char* path);
void RtlSetQuickSaveRoot(const char* path);
const char* RtlSaveRoot();

void RtlSramFilePath(char* buffer, size_t size);
void RtlSaveSlotPath(int slot, char* buffer, size_t size);
void RtlEnsureSaveDir();

// The host's save/load command: mode 1 saves slot `slot`, any other mode loads it.
bool RtlSaveLoad(int mode, int slot);

// Moves a battery file of the old naming scheme ("saves/<id>.srm") into place once.
void RtlMigrateLegacySram(const char* game_id);
// What RtlReadSram found. Only a file of exactly the battery RAM's size is
// taken; a damaged save.srm falls back to save.srm.bak.
enum SramReadStatus : u8 {
  kSramNothing = 0,     // no battery RAM, or no save file yet: SRAM unchanged
  kSramLoaded = 1,      // save.srm loaded
  kSramFromBackup = 2,  // save.srm missing or damaged; save.srm.bak loaded
  kSramDamaged = 3,     // neither file was a complete save: SRAM unchanged
};
SramReadStatus RtlReadSram();
bool RtlTryWriteSram();
bool RtlWriteSram();
