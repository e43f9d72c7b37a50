#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "content/variants.h"

namespace {

SnesVariantDecl declared(const std::string& id) {
  SnesVariantDecl d;
  std::memset(&d, 0, sizeof(d));
  std::snprintf(d.id, sizeof(d.id), "%s", id.c_str());
  return d;
}

SnesVariant* declare(const std::string& id) {
  SnesVariantDecl d = declared(id);
  return snes_variant_register_declared(&d);
}

}  // namespace

TEST(DeclaredVariants, UpdateInPlaceDefaultsAndRegistryLimit) {
  snes_variant_clear_declared();
  EXPECT_EQ(snes_variant_register_declared(nullptr), nullptr);
  EXPECT_EQ(declare(""), nullptr);

  SnesVariantDecl first = declared("first");
  first.boot.poke_count = 12;
  SnesVariant* v = snes_variant_register_declared(&first);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->decl.name, "first");
  EXPECT_STREQ(v->decl.save_namespace, "first");
  EXPECT_STREQ(v->decl.selector_group, "default");
  EXPECT_EQ(v->decl.boot.poke_count, 8u);
  EXPECT_STREQ(v->status, "not yet checked");
  EXPECT_EQ(v->builtin, 0u);

  ASSERT_NE(declare("second"), nullptr);
  SnesVariantDecl again = declared("first");
  std::snprintf(again.name, sizeof(again.name), "First again");
  EXPECT_EQ(snes_variant_register_declared(&again), snes_variant_at(0));
  EXPECT_STREQ(snes_variant_at(0)->decl.name, "First again");
  EXPECT_EQ(snes_variant_count(), 2u);

  for (int i = 2; i < 32; i++) ASSERT_NE(declare("v" + std::to_string(i)), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(declare("one-too-many"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] registry full (32); 'one-too-many' dropped\n");
  EXPECT_EQ(snes_variant_find("one-too-many"), nullptr);

  snes_variant_clear_declared();
  EXPECT_EQ(snes_variant_count(), 0u);
  EXPECT_EQ(snes_variant_find("first"), nullptr);
}
