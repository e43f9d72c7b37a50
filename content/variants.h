// Game variants: the title's builtin variants and the variants mod packages
// declare, each with its program module, ROM image, save folders and place in
// the in-game variant selector. The registry is checked against the launched
// ROM, prepares a variant to run and remembers the last selection.
// Main thread only.
#pragma once
#include <cstddef>

#include "base/types.h"
#include "runtime/core/frame/frame_drivers.h"

struct SnesProgramModule;
struct RtlGameInfo;

// Pokes and entry handed to the generic frame driver.
typedef GenericBootPolicy SnesBootPolicy;

enum { kVariantMax = 32, kVariantBindingMax = 16, kVariantRootSize = 96 };

// What a package declares for one variant; texts are NUL-terminated and cut to fit.
struct SnesVariantDecl {
  char id[64];
  char name[64];
  char module[64];
  char save_namespace[64];
  char selector_group[64];
  i32 selector_order;
  u32 wram_test_on;
  u32 wram_test_address;
  u8 wram_test_value;
  char package_id[64];
  char feature_id[64];
  char source_rom_id[64];  // empty: the launched ROM
  u8 source_sha256[32];
  u32 has_source_sha256;
  char patch_path[1024];  // empty: no patch
  u8 patched_sha256[32];
  u32 has_patched_sha256;
  SnesBootPolicy boot;
};

struct SnesVariant {
  SnesVariantDecl decl;
  u32 builtin;
  u32 ready;           // the last check passed
  char status[160];    // empty when ready, else the reason shown to the player
  SnesProgramModule* module_handle;
};

// A builtin variant of the title; NULL or empty name, module and group mean
// the id, "main" and "default". The first one registered while none is active
// becomes active. NULL for an empty or taken id or a full registry.
SnesVariant* snes_variant_register_builtin(const char* id, const char* name, const char* module, const char* group,
                                           i32 order, u32 wram_test_on, u32 wram_address, u8 wram_value);
// Adds a declared variant, or updates the declared one with the same id in
// place. NULL for an empty id, an id of a builtin variant, a save namespace
// that is not a single folder name, or a full registry.
SnesVariant* snes_variant_register_declared(const SnesVariantDecl* decl);
// Removes every declared variant; builtin ones keep their order.
void snes_variant_clear_declared();
u32 snes_variant_count();
SnesVariant* snes_variant_at(u32 index);
SnesVariant* snes_variant_find(const char* id);
SnesVariant* snes_variant_active();
int snes_variant_active_profile();

// Binds a game-info record to a program module name (replacing an earlier binding).
void snes_variant_bind_game_info(const char* module, const RtlGameInfo* info);
// The bound record for the variant's module, else the generic frame driver's.
const RtlGameInfo* snes_variant_game_info_for(const SnesVariant* variant);

// Re-checks every variant against the launched ROM.
void snes_variant_refresh(const u8* rom, size_t rom_size);

// Makes variant `id` the one that runs with save profile `profile` (clamped to
// 1..3): builds its image, selects its module, boot policy and game-info
// record, sets up its save folder and stores the last selection. *out_owned
// is 1 when *out_image is a new heap buffer for the caller to free(), 0 when
// it is `rom` itself. 0 with the reason in err on refusal.
int snes_variant_prepare(const char* id, int profile, const u8* rom, size_t rom_size, const u8** out_image,
                         size_t* out_size, int* out_owned, char* err, size_t err_size);

// The save root of a variant and profile under `base` ("saves" when empty);
// returns the length of the full path, as snprintf does.
int snes_variant_save_root(const SnesVariant* variant, int profile, const char* base, char* buf, size_t size);

// "<base>/variants/last-selection.txt": the variant id and the profile.
int snes_variant_load_last_selection(const char* base, char* id_buf, size_t id_size, int* profile_out);
int snes_variant_store_last_selection(const char* base, const SnesVariant* variant, int profile);

// What the variant checks ask of the mods runtime, which sits above this
// library and fills these in. An empty slot answers "not enabled" / no path.
struct SnesVariantModQueries {
  int (*feature_enabled)(const char* package_id, const char* feature_id);
  int (*resource_path)(const char* package_id, const char* feature_id, const char* resource_id, char* buffer,
                       size_t size);
};
void snes_variant_set_mod_queries(const SnesVariantModQueries* queries);
