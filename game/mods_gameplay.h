// The five built-in mods that act on the running game: infinite lives, all
// weapons, infinite special, one-hit kill and stage select. Each is a trusted
// activation plugin of package "brazenwingvesk.gameplay"; its registrar hands
// the mods runtime a reset callback and an activate function, and the activate
// function registers a frame callback that applies the mod's rule to WRAM.
// Main thread only.
#pragma once
#include "base/types.h"

inline constexpr const char* kVeskGameplayPackage = "brazenwingvesk.gameplay";

void ResetInfiniteLives();
void ActivateInfiniteLives();
void InfiniteLivesFrame();
void ResetAllWeapons();
void ActivateAllWeapons();
void AllWeaponsFrame();
void ResetInfiniteSpecial();
void ActivateInfiniteSpecial();
void InfiniteSpecialFrame();
void ResetOneHitKill();
void ActivateOneHitKill();
void OneHitKillFrame();
void ResetStageSelect();
void ActivateStageSelect();
void StageSelectFrame();
// Choice-menu callback of the stage list: item index, or -1 when cancelled.
void StagePicked(int choice, void* user);

// After a save state or an execution-state record is loaded: forget what the
// mods remember of earlier frames; armed mods stay armed.
void VeskInfiniteLivesForget();
void VeskInfiniteSpecialForget();
void VeskStageSelectForget();
void VeskOneHitKillForget();

// The damage tables one-hit kill patches: 52 bytes of the ROM image.
inline constexpr u32 kDamageTableOffset = 0x6579;
inline constexpr u32 kDamageTableBytes = 52;
