// The variant registry: builtin and declared variants, the active variant and
// the game-info bindings of program modules.
#include <cstdio>
#include <cstring>

#include "content/variants_internal.h"

namespace {

// Cuts the text to size - 1 characters and terminates it, with NULL stored as an empty string.
void copy_text(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src ? src : ""); }

bool empty(const char* s) { return !s || !*s; }

// A save namespace becomes one folder under "variants": it may not climb out
// of it or name a deeper folder.
bool single_folder_name(const char* name) {
  if (empty(name) || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  // Both kinds of slash are refused on every platform: "hack/2" and "hack\2" fail, while "hack.2"
  // passes.
  return std::strpbrk(name, "/\\") == nullptr;
}

void report_full(const char* id) {
  std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", (unsigned)kVariantMax, id);
}

}  // namespace

VariantRegistry& variant_registry() {
  static VariantRegistry registry = [] {
    VariantRegistry r;
    std::memset(&r, 0, sizeof(r));
    // After the zero fill, active would name slot 0, so it has to be set to -1 for the first
    // builtin to be able to claim it.
    r.active = -1;
    r.active_profile = 1;
    return r;
  }();
  return registry;
}

SnesVariant* snes_variant_register_builtin(const char* id, const char* name, const char* module, const char* group,
                                           i32 order, u32 wram_test_on, u32 wram_address, u8 wram_value) {
  if (empty(id)) return nullptr;
  VariantRegistry& r = variant_registry();
  if (snes_variant_find(id)) {
    std::fprintf(stderr, "[variant] duplicate builtin id '%s'\n", id);
    return nullptr;
  }
  if (!single_folder_name(id)) {
    std::fprintf(stderr, "[variant] builtin id '%s' is not a folder name; refused\n", id);
    return nullptr;
  }
  if (r.count >= kVariantMax) {
    report_full(id);
    return nullptr;
  }
  SnesVariant* v = &r.variants[r.count];
  std::memset(v, 0, sizeof(*v));
  SnesVariantDecl& d = v->decl;
  copy_text(d.id, sizeof(d.id), id);
  copy_text(d.name, sizeof(d.name), empty(name) ? id : name);
  copy_text(d.module, sizeof(d.module), empty(module) ? "main" : module);
  // The id doubles as the save folder, which is why it had to pass the folder-name test above.
  copy_text(d.save_namespace, sizeof(d.save_namespace), id);
  copy_text(d.selector_group, sizeof(d.selector_group), empty(group) ? "default" : group);
  d.selector_order = order;
  d.wram_test_on = wram_test_on;
  d.wram_test_address = wram_address;
  d.wram_test_value = wram_value;
  v->builtin = 1;
  // Builtins can be chosen as soon as they are registered, whereas declared variants start out not
  // ready.
  v->ready = 1;
  // Uses the count before it is raised, which is the index of the slot just filled.
  if (r.active < 0) r.active = (int)r.count;
  r.count++;
  return v;
}

SnesVariant* snes_variant_register_declared(const SnesVariantDecl* decl) {
  if (!decl || decl->id[0] == '\0') return nullptr;
  VariantRegistry& r = variant_registry();
  // The declaration may come without a terminating zero in a full field.
  SnesVariantDecl d = *decl;
  // Terminators are forced on a local copy before the first string call reads it; the caller's
  // declaration stays unchanged.
  d.id[sizeof(d.id) - 1] = '\0';
  d.name[sizeof(d.name) - 1] = '\0';
  d.module[sizeof(d.module) - 1] = '\0';
  d.save_namespace[sizeof(d.save_namespace) - 1] = '\0';
  d.selector_group[sizeof(d.selector_group) - 1] = '\0';
  d.package_id[sizeof(d.package_id) - 1] = '\0';
  d.feature_id[sizeof(d.feature_id) - 1] = '\0';
  d.source_rom_id[sizeof(d.source_rom_id) - 1] = '\0';
  d.patch_path[sizeof(d.patch_path) - 1] = '\0';
  if (d.name[0] == '\0') copy_text(d.name, sizeof(d.name), d.id);
  if (d.save_namespace[0] == '\0') copy_text(d.save_namespace, sizeof(d.save_namespace), d.id);
  if (d.selector_group[0] == '\0') copy_text(d.selector_group, sizeof(d.selector_group), "default");
  // Keeps the stored count at 8 or below: a declared count of 12 becomes 8.
  if (d.boot.poke_count > 8) d.boot.poke_count = 8;

  SnesVariant* entry = snes_variant_find(d.id);
  if (entry && entry->builtin) {
    std::fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n", d.id);
    return nullptr;
  }
  // Runs after the defaults are filled in, so an id such as "a/b" with no namespace of its own is
  // refused here as well.
  if (!single_folder_name(d.save_namespace)) {
    std::fprintf(stderr, "[variant] package variant '%s' has save namespace '%s', which is not a folder name; ignored\n",
                 d.id, d.save_namespace);
    return nullptr;
  }
  // Only a new id needs a free slot; updating a known one works even when the registry is full.
  if (!entry) {
    if (r.count >= kVariantMax) {
      report_full(d.id);
      return nullptr;
    }
    entry = &r.variants[r.count++];
  }
  // An update also wipes the old ready flag, status and module handle, so the variant has to be
  // checked again. The slot stays the same, which keeps the active index correct.
  std::memset(entry, 0, sizeof(*entry));
  entry->decl = d;
  entry->builtin = 0;
  entry->ready = 0;
  copy_text(entry->status, sizeof(entry->status), "not yet checked");
  entry->module_handle = nullptr;
  return entry;
}

// Closes the gaps by moving builtins down. With builtin, declared, builtin and active index 2, the
// last one moves to slot 1, active becomes 1 and the count 2. Pointers obtained earlier may now
// name another variant or a cleared slot, so look them up again afterwards.
void snes_variant_clear_declared() {
  VariantRegistry& r = variant_registry();
  int active = -1;
  u32 kept = 0;
  for (u32 i = 0; i < r.count; i++) {
    if (!r.variants[i].builtin) continue;
    // Has to be read before kept is raised, while kept is still this variant's new index.
    if ((int)i == r.active) active = (int)kept;
    if (kept != i) r.variants[kept] = r.variants[i];
    kept++;
  }
  for (u32 i = kept; i < r.count; i++) std::memset(&r.variants[i], 0, sizeof(r.variants[i]));
  r.count = kept;
  // A declared active variant (or none) gives way to the first one left.
  if (active < 0) active = kept ? 0 : -1;
  r.active = active;
}

u32 snes_variant_count() { return variant_registry().count; }

SnesVariant* snes_variant_at(u32 index) {
  VariantRegistry& r = variant_registry();
  return index < r.count ? &r.variants[index] : nullptr;
}

SnesVariant* snes_variant_find(const char* id) {
  if (!id) return nullptr;
  VariantRegistry& r = variant_registry();
  for (u32 i = 0; i < r.count; i++)
    if (std::strcmp(r.variants[i].decl.id, id) == 0) return &r.variants[i];
  return nullptr;
}

SnesVariant* snes_variant_active() {
  VariantRegistry& r = variant_registry();
  // The range test covers both -1 and an index past the count, so callers get NULL when nothing is
  // active.
  return r.active >= 0 && (u32)r.active < r.count ? &r.variants[r.active] : nullptr;
}

int snes_variant_active_profile() { return variant_registry().active_profile; }

void snes_variant_bind_game_info(const char* module, const RtlGameInfo* info) {
  if (empty(module)) return;
  VariantRegistry& r = variant_registry();
  char name[64];
  // The name is cut to 63 characters, as in a variant's module field, so a long module name still
  // matches its binding.
  copy_text(name, sizeof(name), module);
  for (u32 i = 0; i < r.bound_count; i++) {
    if (std::strcmp(r.bound[i].module, name) == 0) {
      r.bound[i].info = info;
      return;
    }
  }
  if (r.bound_count >= kVariantBindingMax) {
    std::fprintf(stderr, "[variant] game-info bindings full (%u); '%s' dropped\n", (unsigned)kVariantBindingMax, name);
    return;
  }
  VariantBinding& b = r.bound[r.bound_count++];
  // Copies the whole array, so the local buffer and the binding's module field must keep the same
  // size.
  std::memcpy(b.module, name, sizeof(name));
  b.info = info;
}

const RtlGameInfo* snes_variant_game_info_for(const SnesVariant* variant) {
  if (!variant) return nullptr;
  VariantRegistry& r = variant_registry();
  // A binding whose record is NULL is passed over, so binding NULL to a module brings back the
  // generic driver's record.
  for (u32 i = 0; i < r.bound_count; i++)
    if (r.bound[i].info && std::strcmp(r.bound[i].module, variant->decl.module) == 0) return r.bound[i].info;
  return snes_generic_frame_driver_game_info(variant->decl.id);
}

void snes_variant_set_mod_queries(const SnesVariantModQueries* queries) {
  VariantRegistry& r = variant_registry();
  // The table is copied, so the caller's struct need not outlive the call; NULL empties the slots
  // again.
  if (queries)
    r.queries = *queries;
  else
    std::memset(&r.queries, 0, sizeof(r.queries));
}
