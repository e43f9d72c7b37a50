// The variant registry's state, shared by the registry and the play-side
// functions (checks, preparation, save roots).
#pragma once
#include <cstddef>

#include "content/variants.h"

struct VariantBinding {
  char module[64];
  const RtlGameInfo* info;
};

struct VariantRegistry {
  SnesVariant variants[kVariantMax];
  u32 count;
  int active;          // index into variants, -1 for none
  int active_profile;  // 1..3
  VariantBinding bound[kVariantBindingMax];
  u32 bound_count;
  char base_root[kVariantRootSize];  // empty until the first preparation
  SnesVariantModQueries queries;
};

// Created on first use, so builtin variants may register from static constructors.
VariantRegistry& variant_registry();

// The check of one declared variant; 1 ready. With out_image given, the
// image it built is handed over (else freed).
int check_declared(SnesVariant* variant, const u8* rom, size_t rom_size, u8** out_image, size_t* out_size);
// 1 when the SHA-256 of the data equals the digest.
int digest_matches(const u8* data, size_t size, const u8 digest[32]);
