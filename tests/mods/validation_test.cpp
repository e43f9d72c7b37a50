/*
 * Checks what the mod runtime reports after loading packages, and which variants it publishes from
 * them. Each test writes manifests into a ScratchDir, runs the runtime over that folder through
 * start, and reads the outcome from the shared state() or the variant list. Packages have to be
 * installed before start, and plugin ids registered before it too, since an id nobody registered
 * is itself reported as a finding.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "content/variants.h"
#include "mods/mod_runtime.h"
#include "mods_test_util.h"

using namespace Velmora;
using mods_test::feature;
using mods_test::install;
using mods_test::ScratchDir;

namespace {

void activate_noop() {}

// ASSERT_TRUE needs a void function, and a failure leaves only this helper: the calling test goes
// on to its next line.
void start(const ScratchDir& dir) {
  std::string error;
  ASSERT_TRUE(mod_runtime_initialize(dir.path, mods_test::kFixtureGameId, mods_test::kFixtureRomSha256, &error))
      << error;
}

// Flattens each finding to one string and keeps their order, so a comparison checks sequence as
// well as content. A finding with no second party has empty other ids and reads like "p/f vs /
// resource:needed".
std::vector<std::string> lines(const Validation& v) {
  std::vector<std::string> out;
  for (const Diagnostic& d : v.diagnostics)
    out.push_back(d.package_id + "/" + d.feature_id + " vs " + d.other_package_id + "/" + d.other_feature_id + " " +
                  d.subject);
  return out;
}

}  // namespace

TEST(ModValidation, PluginClaimsAndConflicts) {
  for (const char* id : {"claim.shared", "claim.self", "b.two", "a.one"})
    ASSERT_EQ(snes_mod_register_activation_plugin(id, activate_noop), 1);
  ScratchDir dir("claims");
  install(dir.path, "p1", "1.0.0", feature("x", true, {"claim.shared"}) + feature("y", true, {"b.two", "a.one"}));
  // Listing claim.self twice within one feature makes that feature conflict with itself.
  install(dir.path, "p2", "1.0.0", feature("x", true, {"claim.shared"}) + feature("twice", true, {"claim.self", "claim.self"}));
  // The feature passed false adds no finding, though it claims claim.shared again and names an id
  // this test does not register.
  install(dir.path, "p3", "1.0.0", feature("x", true, {"claim.shared"}) + feature("off", false, {"claim.shared", "not.there"}));
  start(dir);
  const Validation& v = state().validation;
  EXPECT_FALSE(v.ok);
  // A clash is reported from both sides, and later claimants are set against the first one only:
  // p2 and p3 each pair with p1, which gives four lines for claim.shared and none for p2 against
  // p3. In the self-claim both sides read the same, hence two equal lines.
  EXPECT_EQ(lines(v), (std::vector<std::string>{
                          "p2/x vs p1/x plugin:claim.shared",
                          "p1/x vs p2/x plugin:claim.shared",
                          "p2/twice vs p2/twice plugin:claim.self",
                          "p2/twice vs p2/twice plugin:claim.self",
                          "p3/x vs p1/x plugin:claim.shared",
                          "p1/x vs p3/x plugin:claim.shared",
                      }));
  // The seven claims of the features passed true come down to four entries sorted by id;
  // claim.shared stays with its first claimant, p1.
  ASSERT_EQ(v.plugins.size(), 4u);
  const char* order[] = {"a.one", "b.two", "claim.self", "claim.shared"};
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(v.plugins[i].plugin_id, order[i]);
  EXPECT_EQ(v.plugins[3].package_id, "p1");
  EXPECT_EQ(v.plugins[0].activate, activate_noop);
}

TEST(ModValidation, TargetMismatchHidesTheFeaturesOtherFindings) {
  ScratchDir dir("target");
  std::string body = feature("f", true, {"not.registered"}) +
                     "[[resource]]\nfeature = \"f\"\nid = \"needed\"\nlabel = \"Needed\"\n";
  install(dir.path, "p", "1.0.0", body);
  start(dir);
  EXPECT_EQ(lines(state().validation),
            (std::vector<std::string>{"p/f vs / resource:needed", "p/f vs / plugin:not.registered"}));
  std::string error;
  // Loading the same folder for another game replaces the earlier results: the two findings above
  // give way to a single target finding.
  ASSERT_TRUE(mod_runtime_initialize(dir.path, "brazenwing.jp", mods_test::kFixtureRomSha256, &error)) << error;
  ASSERT_EQ(state().validation.diagnostics.size(), 1u);
  const Diagnostic& d = state().validation.diagnostics[0];
  EXPECT_EQ(d.subject, "target:brazenwing.jp");
  EXPECT_EQ(d.message, "This feature does not support the selected stock ROM.");
  EXPECT_TRUE(d.other_package_id.empty());
}

TEST(ModValidation, PublishesSelectedVariantsInCatalogOrder) {
  ScratchDir dir("variants");
  std::string body = feature("f", false) +
                     "[[external_rom]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\nsha256 = \"" +
                     std::string(mods_test::kFixtureRomSha256) +
                     "\"\n[[resource]]\nfeature = \"f\"\nid = \"short\"\nlabel = \"Short\"\n"
                     "[[patch]]\nfeature = \"f\"\nid = \"fix\"\nfile = \"patches/fix.ips\"\n"
                     "target_sha256 = \"" + std::string(mods_test::kFixtureRomSha256) + "\"\n"
                     "[[variant]]\nfeature = \"f\"\nid = \"v-patched\"\nmodule = \"main\"\nsource_rom = \"donor\"\n"
                     "patch = \"fix\"\nselector_order = 4294967297\nselector_wram = \"0x100=7\"\n"
                     "boot_pokes = \"0x7E0000=1,0x7E0001=2\"\nboot_entry = 0x8000\n"
                     "[[variant]]\nfeature = \"f\"\nid = \"v-short\"\nmodule = \"main\"\nsource_rom = \"short\"\n"
                     "display_name = \"" + std::string(80, 'n') + "\"\n";
  // b.pkg goes in first, so finding a.pkg's variant at index 0 shows that install order does not
  // decide.
  install(dir.path, "b.pkg", "1.0.0", body);
  install(dir.path, "a.pkg", "1.0.0", feature("g", true) + "[[variant]]\nfeature = \"g\"\nid = \"v-first\"\nmodule = \"m\"\n");
  start(dir);
  // A second publication must replace the first; appending would raise the count to six.
  for (int round = 0; round < 2; round++) {
    publish_variants(state());
    ASSERT_EQ(snes_variant_count(), 3u);
    EXPECT_STREQ(snes_variant_at(0)->decl.id, "v-first");
    EXPECT_STREQ(snes_variant_at(1)->decl.id, "v-patched");
    EXPECT_STREQ(snes_variant_at(2)->decl.id, "v-short");
  }
  const SnesVariantDecl& patched = snes_variant_find("v-patched")->decl;
  EXPECT_STREQ(patched.package_id, "b.pkg");
  EXPECT_STREQ(patched.feature_id, "f");
  EXPECT_STREQ(patched.source_rom_id, "donor");
  EXPECT_EQ(patched.has_source_sha256, 1u);
  EXPECT_EQ(patched.source_sha256[0], 0x3D);
  EXPECT_EQ(patched.source_sha256[31], 0xF2);
  EXPECT_EQ(patched.has_patched_sha256, 1u);
  // The manifest's relative file name is resolved against the package's own version folder.
  EXPECT_EQ(std::string(patched.patch_path), (dir.path / "packages/b.pkg/1.0.0/patches/fix.ips").string());
  // 4294967297 is 2^32 + 1, so its low 32 bits leave 1.
  EXPECT_EQ(patched.selector_order, 1);
  EXPECT_EQ(patched.wram_test_on, 1u);
  EXPECT_EQ(patched.wram_test_address, 0x100u);
  EXPECT_EQ(patched.wram_test_value, 7);
  EXPECT_EQ(patched.boot.poke_count, 2u);
  EXPECT_EQ(patched.boot.pokes[1].address, 0x7E0001u);
  EXPECT_EQ(patched.boot.entry, 0x8000u);
  // The manifest gives no save_namespace, so the variant's id is used.
  EXPECT_STREQ(patched.save_namespace, "v-patched");

  const SnesVariantDecl& shortened = snes_variant_find("v-short")->decl;
  EXPECT_EQ(shortened.has_source_sha256, 0u);  // its resource has no digest
  // The 80-character display name is cut to 63 characters and a terminator.
  EXPECT_EQ(std::strlen(shortened.name), 63u);
  EXPECT_EQ(shortened.patch_path[0], '\0');
}
