// Game variants declared by mod packages: the registry the mods runtime
// publishes the selected packages' variants into. Main thread only.
#pragma once
#include "base/types.h"
#include "runtime/core/frame_drivers.h"

struct SnesProgramModule;

// Pokes and entry handed to the generic frame driver.
typedef GenericBootPolicy SnesBootPolicy;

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
  char source_rom_id[64];
  u8 source_sha256[32];
  u32 has_source_sha256;
  char patch_path[1024];
  u8 patched_sha256[32];
  u32 has_patched_sha256;
  SnesBootPolicy boot;
};

struct SnesVariant {
  SnesVariantDecl decl;
  u32 builtin;
  u32 ready;
  char status[160];
  SnesProgramModule* module_handle;
};

// Adds a declared variant, or updates the declared one with the same id in
// place. NULL for an empty id, an id of a builtin variant or a full registry.
SnesVariant* snes_variant_register_declared(const SnesVariantDecl* decl);
// Removes every declared variant; builtin ones keep their order.
void snes_variant_clear_declared();
u32 snes_variant_count();
SnesVariant* snes_variant_at(u32 index);
SnesVariant* snes_variant_find(const char* id);
