// What the frame driver and the save-state records call of the built-in mods.
// Declared weak so that a build without the mods links; each call site skips
// a function whose address is null.
#pragma once
#include "base/saveload.h"

extern "C++" {
__attribute__((weak)) void VeskCustomMusicOnReset();
__attribute__((weak)) void VeskCustomMusicOnStateLoaded();
__attribute__((weak)) void VeskCustomMusicSaveState(SaveLoadInfo* s);
__attribute__((weak)) void VeskCustomMusicLoadState(SaveLoadInfo* s);
__attribute__((weak)) void VeskCustomMusicDropLoadedState();
__attribute__((weak)) void VeskInfiniteLivesForget();
__attribute__((weak)) void VeskInfiniteSpecialForget();
__attribute__((weak)) void VeskStageSelectForget();
__attribute__((weak)) void VeskOneHitKillForget();
}
