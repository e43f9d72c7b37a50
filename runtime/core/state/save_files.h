// Where the player's files live: the save root ("saves" by default) with the
// battery RAM file and the numbered save-state slots, and an optional separate
// root for the quick slot. Battery RAM is written through a temporary file
// while the previous file is kept as ".bak"; a battery or state file that
// could not be loaded is kept as ".refused" before the first write over it.
#pragma once
#include "base/types.h"

// The numbered slots, shown to the player as 1-12 (indexes 0-11), and the
// quick slot's index right after them; the save-state menu lists exactly
// these, so no other index names a file the player can see.
constexpr int kNumberedSaveSlots = 12;
constexpr int kQuickSaveSlot = kNumberedSaveSlots;

void RtlSetSaveRoot(const char* path);
void RtlSetQuickSaveRoot(const char* path);
const char* RtlSaveRoot();

void RtlSramFilePath(char* buffer, size_t size);

// The save folder of a ROM file: "saves/" and the file's name without its
// extension, characters a folder name cannot hold replaced by '_'. A name of
// more than 64 bytes is cut to 64 and followed by '~' and 8 hex digits of the
// whole name's SHA-256. False when it does not fit `size`.
bool RtlSaveRootForRom(const char* rom_path, char* out, size_t size);
// For a name of more than 64 bytes: the folder that earlier builds used, the
// cut name alone (which every ROM of the same beginning shared). False for
// shorter names, whose folder never changed.
bool RtlSharedSaveRootForRom(const char* rom_path, char* out, size_t size);
// The battery RAM file the game loads for a ROM file before it runs: the
// save.srm of the ROM's save folder (of the shared folder while the ROM has
// no folder of its own, as loading copies that one into place).
bool RtlSramFilePathForRom(const char* rom_path, char* buffer, size_t size);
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
  kSramDiscarded = 4,   // save.srm is or leads to a device that keeps nothing: SRAM unchanged, no backup read
};
SramReadStatus RtlReadSram();
// After kSramDiscarded: the device save.srm leads to, or "" when save.srm is
// that device itself.
const char* RtlSramDiscardedInto();
bool RtlTryWriteSram();
bool RtlWriteSram();

// A state file whose load failed (another ROM's, another version's, damaged)
// may be the player's only copy of that game: it is noted, and moved to
// "<path>.refused" (or ".refused-2" and on) before the first write over it.
// A later load of the same path that works forgets it again.
void RtlNoteStateLoad(const char* path, bool loaded);
// Before a state is written to `path`. False when a noted file is there and
// could not be moved: nothing may then be written over it.
bool RtlKeepRefusedState(const char* path);

// Why the last failed write of a state or of the battery save failed, in the
// system's words ("No space left on device"); empty after a success.
const char* RtlSaveFailureReason();
void RtlNoteSaveFailure(const char* reason);
