// Registration of the game's six built-in mods with the mods runtime. Start-up
// calls RegisterVeskBuiltinMods once, before the mods runtime starts; the
// order of the registrars is the order in which the runtime later runs the
// reset callbacks.
#pragma once
#include "mods/mod_runtime_services.h"

// Where the registrars register: the mods runtime's two entry points unless a
// caller hands others.
struct VeskModRegistry {
  int (*reset_callback)(snes_mod_reset_fn fn);
  int (*activation_plugin)(const char* id, snes_mod_activate_fn activate);
};

extern const VeskModRegistry kVeskModsRuntime;

// Stage select, one-hit kill, infinite special, custom music, all weapons,
// infinite lives.
void RegisterVeskBuiltinMods(const VeskModRegistry& to = kVeskModsRuntime);

// Each registers its mod's reset callback, then its activation plugin; the
// results are not looked at.
void RegisterVeskStageSelect(const VeskModRegistry& to);
void RegisterVeskOneHitKill(const VeskModRegistry& to);
void RegisterVeskSpecialMods(const VeskModRegistry& to);
void RegisterVeskMusicMods(const VeskModRegistry& to);
void RegisterVeskWeaponMods(const VeskModRegistry& to);
void RegisterVeskGameplayMods(const VeskModRegistry& to);
