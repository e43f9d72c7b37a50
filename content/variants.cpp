#include "content/variants.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr u32 kMaxVariants = 32;
SnesVariant s_variants[kMaxVariants];
u32 s_count;

void copy_text(char* dst, size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src);
}
}  // namespace

SnesVariant* snes_variant_register_declared(const SnesVariantDecl* decl) {
  if (!decl || decl->id[0] == '\0') return nullptr;
  // The declaration may come without a terminating zero in a full field.
  char id[64];
  size_t id_length = strnlen(decl->id, sizeof(id) - 1);
  std::memcpy(id, decl->id, id_length);
  id[id_length] = '\0';
  SnesVariant* entry = snes_variant_find(id);
  if (entry && entry->builtin) {
    std::fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n", id);
    return nullptr;
  }
  if (!entry) {
    if (s_count >= kMaxVariants) {
      std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", kMaxVariants, id);
      return nullptr;
    }
    entry = &s_variants[s_count++];
  }
  std::memset(entry, 0, sizeof(*entry));
  entry->decl = *decl;
  SnesVariantDecl& d = entry->decl;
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
  if (d.boot.poke_count > 8) d.boot.poke_count = 8;
  entry->builtin = 0;
  entry->ready = 0;
  copy_text(entry->status, sizeof(entry->status), "not yet checked");
  entry->module_handle = nullptr;
  return entry;
}

void snes_variant_clear_declared() {
  u32 kept = 0;
  for (u32 i = 0; i < s_count; i++)
    if (s_variants[i].builtin) s_variants[kept++] = s_variants[i];
  for (u32 i = kept; i < s_count; i++) std::memset(&s_variants[i], 0, sizeof(s_variants[i]));
  s_count = kept;
}

u32 snes_variant_count() { return s_count; }

SnesVariant* snes_variant_at(u32 index) { return index < s_count ? &s_variants[index] : nullptr; }

SnesVariant* snes_variant_find(const char* id) {
  if (!id) return nullptr;
  for (u32 i = 0; i < s_count; i++)
    if (std::strcmp(s_variants[i].decl.id, id) == 0) return &s_variants[i];
  return nullptr;
}
