// The custom music mod: replaces pieces of the game's music with the player's
// audio files from a folder per piece ("slot") under the music root. It sees
// the game's sound-driver commands through the APU-write filter, swallows the
// ones it replaces and plays the decoded file through the mod audio stream.
// Main thread, except the stream's fill (audio thread) and the decoding job
// (worker thread).
#pragma once
#include "base/saveload.h"
#include "base/types.h"
#include "game/music_decode.h"

inline constexpr int kMusicSlots = 14;
inline constexpr int kMusicSlotAny = 14;
inline constexpr size_t kMusicRecordBytes = 528;

// Folder names by slot index 0..14 (14 is "any").
extern const char* const kSlotDir[15];

void ResetCustomMusic();
void ActivateCustomMusic();
void MusicFrame();
int MusicApuWrite(u16 address, u8 value);

// Save-state record "VSKN" (528 bytes) and the game's reset and load hooks.
void VeskCustomMusicSaveState(SaveLoadInfo* s);
void VeskCustomMusicLoadState(SaveLoadInfo* s);
void VeskCustomMusicOnStateLoaded();
// Drops a record read by VeskCustomMusicLoadState without acting on it.
void VeskCustomMusicDropLoadedState();
void VeskCustomMusicOnReset();

// The installed track, or null (for diagnostics and tests).
const MusicTrack* VeskCustomMusicTrack();
