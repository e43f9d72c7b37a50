/*
 * Takes one packaged variant from its manifest to a patched image in memory, then checks that a
 * save namespace pointing outside the save folder is refused on both ways in: direct registration
 * and a package manifest. The steps depend on each other: the save root is set and the program
 * module registered first, then the package is loaded, refreshed against the ROM and prepared. The
 * save root, the active module and the declared variants outlive the objects of the test, so its
 * last lines reset them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/hash.h"
#include "base/program_tables.h"
#include "content/variants.h"
#include "mods/mod_runtime.h"
#include "mods_test_util.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/core/state/save_files.h"
#include "tests/content/patch_encoders.h"

using namespace Velmora;
using mods_test::feature;
using mods_test::install;
using mods_test::ScratchDir;

namespace {

// Each call writes two digits and a terminator that the next call overwrites; the last one starts
// at offset 62 and leaves its terminator at index 64, which is why the buffer holds 65.
std::string hex(const u8 digest[32]) {
  char text[65];
  for (int i = 0; i < 32; i++) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

// Lists one level only, without descending. The set makes comparisons independent of the order in
// which the system returns names.
std::set<std::string> entries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

// A package that builds its variant from the launched ROM and a BPS patch, run
// by a program module of this build that knows the patched image.
TEST(VariantPackage, PrepareBuildsThePatchedImageAndItsSaveFolder) {
  ScratchDir dir("variant-package");
  const std::filesystem::path saves = dir.path / "saves";
  RtlSetSaveRoot(saves.c_str());

  const std::vector<u8> rom = mods_test::fixture_rom();
  std::vector<u8> hard = rom;
  // The target differs from the source in 128 bytes and is also 0x4000 bytes longer, so the patch
  // has to change both content and size.
  for (size_t i = 0x100; i < 0x180; i++) hard[i] = 0xEA;
  hard.insert(hard.end(), rom.begin(), rom.begin() + 0x4000);
  // Static because registration hands over its address, which snes_program_module_active returns
  // again below; it must outlive this test body.
  static SnesProgramModule module{};
  module.id = "fake-hard";
  module.rom_size = (u32)hard.size();
  sha256_compute(hard.data(), hard.size(), module.rom_sha256);
  ASSERT_EQ(snes_program_module_register(&module), 1);

  const std::filesystem::path root = dir.path / "packages/hard.mode/1.0.0";
  std::vector<u8> patch = patch_test::make_bps(rom, hard);
  std::filesystem::create_directories(root / "patches");
  std::FILE* f = std::fopen((root / "patches/hard.bps").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(patch.data(), 1, patch.size(), f);
  std::fclose(f);
  // The patch's target digest is the module's ROM digest, so the image that the patch yields is
  // the one the module knows.
  install(dir.path, "hard.mode", "1.0.0",
          feature("hard", true) +
              "[[patch]]\nfeature = \"hard\"\nid = \"hard\"\nfile = \"patches/hard.bps\"\ntarget_sha256 = \"" +
              hex(module.rom_sha256) +
              "\"\n[[variant]]\nfeature = \"hard\"\nid = \"hard-mode\"\ndisplay_name = \"Hard Mode\"\n"
              "module = \"fake-hard\"\nsave_namespace = \"hard\"\npatch = \"hard\"\nboot_pokes = \"0x7E0100=3\"\n");
  std::string error;
  ASSERT_TRUE(mod_runtime_initialize(dir.path, mods_test::kFixtureGameId, mods_test::kFixtureRomSha256, &error))
      << error;
  ASSERT_NE(snes_variant_find("hard-mode"), nullptr);
  EXPECT_EQ(snes_variant_active(), nullptr) << "no builtin variants in this process";

  // An empty status together with ready set to 1 means the variant can be built from this ROM.
  snes_variant_refresh(rom.data(), rom.size());
  EXPECT_STREQ(snes_variant_find("hard-mode")->status, "");
  EXPECT_EQ(snes_variant_find("hard-mode")->ready, 1u);

  const u8* image = nullptr;
  size_t size = 0;
  int owned = 0;
  char err[160];
  testing::internal::CaptureStderr();
  // The 2 passed here comes back twice below: in the folder name p2 and on the second line of
  // last-selection.txt.
  ASSERT_EQ(snes_variant_prepare("hard-mode", 2, rom.data(), rom.size(), &image, &size, &owned, err, sizeof(err)), 1)
      << err;
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(owned, 1);
  EXPECT_EQ(std::vector<u8>(image, image + size), hard);
  u8 digest[32];
  sha256_compute(image, size, digest);
  EXPECT_EQ(hex(digest), hex(module.rom_sha256));
  // With owned set to 1 the image belongs to the caller, who releases it with free.
  std::free(const_cast<u8*>(image));
  EXPECT_TRUE(std::filesystem::is_directory(saves / "variants/hard/p2"));
  EXPECT_EQ(mods_test::read_text(saves / "variants/last-selection.txt"), "hard-mode\n2\n");
  // Preparing also moves the save root, from the saves folder to the variant's own folder below
  // it.
  EXPECT_STREQ(RtlSaveRoot(), (saves / "variants/hard/p2").c_str());
  EXPECT_EQ(snes_program_module_active(), &module);

  // A declaration made by other means is checked again at registration.
  SnesVariantDecl hostile;
  // Zeroed first, so that every field not filled in below is empty.
  std::memset(&hostile, 0, sizeof(hostile));
  std::snprintf(hostile.id, sizeof(hostile.id), "evil");
  std::snprintf(hostile.module, sizeof(hostile.module), "fake-hard");
  // Joined to saves/variants this would lead to "evil" in the scratch folder, and joined to saves
  // to "evil" beside it; both places are checked below.
  std::snprintf(hostile.save_namespace, sizeof(hostile.save_namespace), "../../evil");
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_variant_register_declared(&hostile), nullptr);
  testing::internal::GetCapturedStderr();
  // The refused declaration left no entry behind, so preparing it fails at the lookup by id.
  EXPECT_EQ(snes_variant_prepare("evil", 1, rom.data(), rom.size(), &image, &size, &owned, err, sizeof(err)), 0);
  EXPECT_STREQ(err, "unknown variant");
  EXPECT_EQ(entries(dir.path), (std::set<std::string>{"packages", "saves"}));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "evil"));
  EXPECT_FALSE(std::filesystem::exists(dir.path.parent_path() / "evil"));
  EXPECT_EQ(entries(saves), (std::set<std::string>{"variants"}));
  EXPECT_EQ(entries(saves / "variants"), (std::set<std::string>{"hard", "last-selection.txt"}));

  // The next publication clears the declared active variant; with no builtin
  // variant left, none is active.
  publish_variants(state());
  EXPECT_EQ(snes_variant_active(), nullptr);
  // Publishing drops the result of the earlier refresh, so the status goes from empty back to
  // unchecked.
  EXPECT_STREQ(snes_variant_find("hard-mode")->status, "not yet checked");

  // A package naming such a namespace is refused whole by the manifest rules:
  // left out of the catalog and named, the runtime starting without it.
  ScratchDir evil("variant-evil");
  install(evil.path, "evil.pkg", "1.0.0",
          feature("e", true) + "[[variant]]\nfeature = \"e\"\nid = \"evil\"\nmodule = \"fake-hard\"\n"
                               "save_namespace = \"../../evil\"\n");
  testing::internal::CaptureStderr();
  // A refused package does not make initialization fail; the refusal shows up only in
  // scan_findings.
  EXPECT_TRUE(mod_runtime_initialize(evil.path, mods_test::kFixtureGameId, mods_test::kFixtureRomSha256, &error));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(state().packages.count("evil.pkg"), 0u);
  ASSERT_EQ(state().scan_findings.size(), 1u);
  EXPECT_EQ(state().scan_findings[0].message, "manifest has an invalid or duplicate variant");
  EXPECT_EQ(snes_variant_find("evil"), nullptr);
  EXPECT_EQ(entries(evil.path), (std::set<std::string>{"packages"}));

  // These three settings are shared by the whole process and would otherwise carry over into later
  // tests, with a save root inside a scratch folder. The module itself stays registered.
  snes_variant_clear_declared();
  snes_program_module_select(nullptr);
  RtlSetSaveRoot(nullptr);
}
