// The mod set two netplay peers agree on: the effective set as text (one
// line per simulation-affecting feature with its option values), package
// digests, the host's cosmetic allow-list, the check of a host's set against
// ours and its adoption, and package rows for a lobby. Main thread only.
#pragma once
#include "base/types.h"

extern "C" {

struct ModSetRow {
  char package_id[96];
  char version[32];
  char name[64];
  char features[192];
};

enum ModSetResult : int {
  kModSetAgrees = 0,
  kModSetMissingPackage = 1,
  kModSetMissingVersion = 2,
  kModSetDiffers = 3,
  kModSetTooLarge = 4,
};

// Entries "id@version" or "id@version#digest" separated by ';'. NULL means empty.
void snes_mod_runtime_set_cosmetic_allow_c(const char* text);
// Text outputs return the full length; the buffer receives a terminated prefix.
u32 snes_mod_runtime_get_cosmetic_allow_c(char* buffer, u32 size);
// NULL or empty version: the selected version.
int snes_mod_runtime_package_digest_c(const char* package_id, const char* version, char* buffer, u32 size);
u32 snes_mod_runtime_effective_set_c(char* buffer, u32 size);
u32 snes_mod_runtime_exempted_packages_c(char* buffer, u32 size);
u32 snes_mod_runtime_unapproved_cosmetics_c(char* buffer, u32 size);

int snes_mod_runtime_check_set_c(const char* host_set, char* message, u32 size);
int snes_mod_runtime_adopt_set_c(const char* host_set, char* message, u32 size);
int snes_mod_runtime_plan_rows_c(ModSetRow* rows, int capacity);
int snes_mod_runtime_installed_rows_c(ModSetRow* rows, int capacity);

}  // extern "C"
