// The registration call of the built-in mods and the host-call slots they use.
#include "game/mods_builtin.h"

#include "game/vesk_host_calls.h"

VeskHostCalls g_vesk_host_calls;

const VeskModRegistry kVeskModsRuntime = {snes_mod_register_reset_callback, snes_mod_register_activation_plugin};

void RegisterVeskBuiltinMods(const VeskModRegistry& to) {
  RegisterVeskStageSelect(to);
  RegisterVeskOneHitKill(to);
  RegisterVeskSpecialMods(to);
  RegisterVeskMusicMods(to);
  RegisterVeskWeaponMods(to);
  RegisterVeskGameplayMods(to);
}
