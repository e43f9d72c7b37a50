/*
 * Exercises the variant registry from declaration to play. A declared variant starts unchecked; a
 * refresh or a prepare tests it against its source ROM, patch and program module, and a successful
 * prepare makes it active, moves the save root, sets the boot policy and records the selection on
 * disk. Registry, active variant, save root and game-info bindings are shared by the whole
 * process, so each test calls ensure() first, and those that declare variants clear the declared
 * ones before they start. Builtins cannot be cleared, which is why their count is a constant here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "content/variants.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/state/save_files.h"
#include "tests/content/patch_encoders.h"
#include "tests/content/variant_fixture.h"

using namespace variant_test;

namespace {

// Returns the registry's own record, which later calls update in place, or null when the
// declaration is refused.
SnesVariant* declare(const std::string& id) {
  SnesVariantDecl d = declared(id);
  return snes_variant_register_declared(&d);
}

// Binary mode keeps line ends as they are on disk, so callers can compare the exact bytes. A file
// that cannot be opened reads as an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file, so nothing of an earlier, longer text remains behind the new one.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// Follows one declaration through defaults, check, redeclaration and removal, then fills the
// registry to its limit.
TEST(DeclaredVariants, UpdateInPlaceDefaultsAndRegistryLimit) {
  ensure();
  snes_variant_clear_declared();
  EXPECT_EQ(snes_variant_register_declared(nullptr), nullptr);
  EXPECT_EQ(declare(""), nullptr);

  SnesVariantDecl first = declared("first");
  // More pokes than a boot policy keeps; the stored count is cut from 12 to 8.
  first.boot.poke_count = 12;
  SnesVariant* v = snes_variant_register_declared(&first);
  ASSERT_NE(v, nullptr);
  // Only id, module, package and feature were given. The empty name and save namespace take the
  // id, and the empty group becomes "default".
  EXPECT_STREQ(v->decl.name, "first");
  EXPECT_STREQ(v->decl.save_namespace, "first");
  EXPECT_STREQ(v->decl.selector_group, "default");
  EXPECT_EQ(v->decl.boot.poke_count, 8u);
  EXPECT_STREQ(v->status, "not yet checked");
  EXPECT_EQ(v->builtin, 0u);

  ASSERT_NE(declare("second"), nullptr);
  snes_variant_refresh(launched_rom().data(), launched_rom().size());
  // The builtins hold places 0 and 1, so the first declared variant sits at index kBuiltins.
  EXPECT_EQ(snes_variant_at(kBuiltins)->ready, 1u);
  SnesVariantDecl again = declared("first");
  std::snprintf(again.name, sizeof(again.name), "First again");
  // Declaring a known id again reuses its place, so the count stays at four. The earlier check
  // result no longer applies to the new contents: the variant drops from ready back to "not yet
  // checked" until the next refresh.
  EXPECT_EQ(snes_variant_register_declared(&again), snes_variant_at(kBuiltins));
  EXPECT_STREQ(snes_variant_at(kBuiltins)->decl.name, "First again");
  EXPECT_STREQ(snes_variant_at(kBuiltins)->status, "not yet checked");
  EXPECT_EQ(snes_variant_at(kBuiltins)->ready, 0u);
  EXPECT_EQ(snes_variant_count(), kBuiltins + 2);

  // Two builtins and two declared variants are present, so i runs from 4 to 31 and adds 28 more,
  // which makes exactly 32.
  for (u32 i = kBuiltins + 2; i < 32; i++) ASSERT_NE(declare("v" + std::to_string(i)), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(declare("one-too-many"), nullptr);
  // Builtins count against the same limit. Had this one been accepted, it would stay for the rest
  // of the process and upset every later use of kBuiltins.
  EXPECT_EQ(snes_variant_register_builtin("builtin-too-many", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] registry full (32); 'one-too-many' dropped\n"
            "[variant] registry full (32); 'builtin-too-many' dropped\n");
  EXPECT_EQ(snes_variant_find("one-too-many"), nullptr);

  snes_variant_clear_declared();
  EXPECT_EQ(snes_variant_count(), kBuiltins);
  EXPECT_EQ(snes_variant_find("first"), nullptr);
  EXPECT_EQ(snes_variant_find(nullptr), nullptr);
}

// Covers the defaults of a builtin and the refusals that protect its id.
TEST(BuiltinVariants, DefaultsDuplicatesAndCollisions) {
  ensure();
  snes_variant_clear_declared();
  const SnesVariant* title = snes_variant_find("title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->builtin, 1u);
  // A builtin is ready without passing the check that declared variants go through.
  EXPECT_EQ(title->ready, 1u);
  EXPECT_STREQ(title->status, "");
  // ensure() registers "title" without a module or group, so these are the defaults: module
  // "main", group "default" and the id itself as save namespace.
  EXPECT_STREQ(title->decl.module, "main");
  EXPECT_STREQ(title->decl.selector_group, "default");
  EXPECT_STREQ(title->decl.save_namespace, "title");
  EXPECT_EQ(snes_variant_at(0), title);

  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_variant_register_builtin("title", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(snes_variant_register_builtin("", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  // The id of a builtin doubles as its save folder, so it has to be a plain folder name.
  EXPECT_EQ(snes_variant_register_builtin("../up", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(declare("title-alt"), nullptr);
  // Four calls but three messages: the empty id is refused silently.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] duplicate builtin id 'title'\n"
            "[variant] builtin id '../up' is not a folder name; refused\n"
            "[variant] package variant 'title-alt' collides with the title's builtin variant; ignored\n");
  EXPECT_EQ(snes_variant_find("title-alt")->builtin, 1u);
  EXPECT_EQ(snes_variant_count(), kBuiltins);
}

// The namespace becomes one folder below variants/ in the save root. A separator or a dot name
// would lead the saves to another place, so such a declaration is refused as a whole.
TEST(DeclaredVariants, SaveNamespaceMustBeOneFolderName) {
  ensure();
  snes_variant_clear_declared();
  SnesVariant* kept = declare("kept");
  ASSERT_NE(kept, nullptr);
  for (const char* hostile : {"..", ".", "../../escape", "a/b", "a\\b", "/abs"}) {
    SnesVariantDecl d = declared("kept");
    std::snprintf(d.save_namespace, sizeof(d.save_namespace), "%s", hostile);
    // The name changes along with the bad namespace, so an update that copied some fields before
    // checking would show up in the kept record.
    std::snprintf(d.name, sizeof(d.name), "changed");
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_variant_register_declared(&d), nullptr) << hostile;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a folder name"), std::string::npos) << hostile;
    EXPECT_STREQ(kept->decl.save_namespace, "kept") << "a refused declaration changes nothing";
    EXPECT_STREQ(kept->decl.name, "kept");
  }
  EXPECT_EQ(snes_variant_count(), kBuiltins + 1);
  snes_variant_clear_declared();
}

// A builtin on profile 1 saves straight into the base folder; its other profiles, and a declared
// variant on any profile, go to variants/<namespace>/p<n> below it. Profiles are limited to 1 to
// 3, so 0 counts as 1 and 9 as 3. A null or empty base means "saves", and a null variant yields
// the base alone.
TEST(VariantSaveRoots, Rule) {
  ensure();
  snes_variant_clear_declared();
  const SnesVariant* builtin = snes_variant_find("title");
  SnesVariantDecl d = declared("hack");
  std::snprintf(d.save_namespace, sizeof(d.save_namespace), "hack-saves");
  const SnesVariant* decl = snes_variant_register_declared(&d);
  struct Case {
    const SnesVariant* variant;
    int profile;
    const char* base;
    const char* root;
  } cases[] = {
      {builtin, 0, "saves", "saves"},
      {builtin, 1, "saves", "saves"},
      {builtin, 2, "saves", "saves/variants/title/p2"},
      {builtin, 9, "saves", "saves/variants/title/p3"},
      {decl, 0, "saves", "saves/variants/hack-saves/p1"},
      {decl, 1, "", "saves/variants/hack-saves/p1"},
      {decl, 7, nullptr, "saves/variants/hack-saves/p3"},
      {decl, 2, "/data/s", "/data/s/variants/hack-saves/p2"},
      {nullptr, 3, "root", "root"},
  };
  for (const Case& c : cases) {
    char buf[96];
    int n = snes_variant_save_root(c.variant, c.profile, c.base, buf, sizeof(buf));
    EXPECT_STREQ(buf, c.root) << c.profile;
    EXPECT_EQ(n, (int)std::strlen(c.root));
  }
  char small[8];
  // The result is the full length even when the text is cut: "saves/variants/hack-saves/p2" has 28
  // characters, while the 8-byte buffer holds seven and the terminating zero. A result not below
  // the buffer size therefore tells the caller that the path is incomplete.
  EXPECT_EQ(snes_variant_save_root(decl, 2, "saves", small, sizeof(small)), 28);
  EXPECT_STREQ(small, "saves/v");
  snes_variant_clear_declared();
}

// The file holds the variant id on its first line and the profile on its second. Loading succeeds
// only if the id names a registered variant.
TEST(VariantLastSelection, StoreAndLoad) {
  ensure();
  snes_variant_clear_declared();
  const fs::path base = scratch() / "last";
  const fs::path file = base / "variants/last-selection.txt";
  // Neither the base folder nor variants/ exists yet; storing creates both.
  ASSERT_EQ(snes_variant_store_last_selection(base.c_str(), snes_variant_find("title-alt"), 2), 1);
  EXPECT_EQ(read_text(file), "title-alt\n2\n");
  char id[64];
  int profile = 0;
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof(id), &profile), 1);
  EXPECT_STREQ(id, "title-alt");
  EXPECT_EQ(profile, 2);

  // Carriage returns are stripped, and a missing profile or one outside 1 to 3 reads as 1. Here 4
  // becomes 1, whereas the save root rule would limit it to 3. An unknown id returns 0 but still
  // fills both outputs, so the caller must look at the result before using them.
  struct Case {
    const char* text;
    int result;
    const char* id;
    int profile;
  } cases[] = {
      {"title\r\n3\r\n", 1, "title", 3},
      {"title\n4\n", 1, "title", 1},
      {"title\n", 1, "title", 1},
      {"title", 1, "title", 1},
      {"title\n0\n", 1, "title", 1},
      {"gone\n2\n", 0, "gone", 2},
      {"\n2\n", 0, "", 0},
  };
  for (const Case& c : cases) {
    write_text(file, c.text);
    std::memset(id, 0, sizeof(id));
    // Starting from 0 shows that an empty id line stops the load before the profile is written:
    // the file says 2, yet 0 remains.
    profile = 0;
    EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof(id), &profile), c.result) << c.text;
    EXPECT_STREQ(id, c.id) << c.text;
    EXPECT_EQ(profile, c.profile) << c.text;
  }

  // The line is copied within the caller's buffer; a cut id names nothing.
  write_text(file, "title-alt\n1\n");
  // Six bytes cut "title-alt" to "title", which is itself a registered id. The load still has to
  // return 0, or the caller would start the wrong variant.
  char tiny[6] = "xxxxx";
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), tiny, sizeof(tiny), nullptr), 0);
  EXPECT_STREQ(tiny, "title");
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), nullptr, 0, &profile), 0);

  // The id is cut to the 63 characters that fit, but the rest of the long line is skipped as well,
  // so the profile is still read from the second line.
  write_text(file, std::string(300, 'x') + "\n2\n");
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof(id), &profile), 0);
  EXPECT_EQ(std::strlen(id), 63u);
  EXPECT_EQ(profile, 2);

  fs::remove(file);
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof(id), &profile), 0);
  // A folder that cannot be made leaves nothing written.
  write_text(scratch() / "blocked", "file");
  // "blocked" is a regular file, so no variants folder can be created below it.
  EXPECT_EQ(snes_variant_store_last_selection((scratch() / "blocked").c_str(), snes_variant_find("title"), 1), 0);
}

// Game info is looked up by the variant's module name. The bindings made here are not removed, so
// the table stays full for the rest of the process.
TEST(VariantGameInfo, BindingsAndFallback) {
  ensure();
  // Static because the registry keeps the pointers it is given, as the address comparison below
  // shows; the records have to outlive this test.
  static RtlGameInfo alt_info{};
  static RtlGameInfo other_info{};
  alt_info.id = "alt-info";
  other_info.id = "other-info";
  const SnesVariant* alt = snes_variant_find("title-alt");
  snes_variant_bind_game_info("alt", nullptr);
  // Without a usable binding the variant gets a generic record that carries its own id.
  const RtlGameInfo* generic = snes_variant_game_info_for(alt);
  ASSERT_NE(generic, nullptr);
  EXPECT_STREQ(generic->id, "title-alt") << "a NULL record is skipped";
  snes_variant_bind_game_info("alt", &other_info);
  // A second binding for the same module replaces the first.
  snes_variant_bind_game_info("alt", &alt_info);
  snes_variant_bind_game_info("", &other_info);
  snes_variant_bind_game_info(nullptr, &other_info);
  EXPECT_EQ(snes_variant_game_info_for(alt), &alt_info);
  EXPECT_EQ(snes_variant_game_info_for(nullptr), nullptr);
  testing::internal::CaptureStderr();
  // "alt" already occupies one of the 16 places, so m0 to m14 fill the other 15 and m15 is
  // dropped. The count only works out because rebinding "alt" reused its place and the null record
  // and the null and empty module names took none.
  for (int i = 0; i < 16; i++) snes_variant_bind_game_info(("m" + std::to_string(i)).c_str(), &other_info);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] game-info bindings full (16); 'm15' dropped\n");
  EXPECT_EQ(snes_variant_game_info_for(alt), &alt_info);
}

// Each failing step of the check of a declared variant, in order.
TEST(DeclaredVariantCheck, StatusTable) {
  using patch_test::Bytes;
  // Prepares the images, patch files and resource paths that the cases below refer to by name.
  ensure();
  snes_variant_clear_declared();
  const Bytes& rom = launched_rom();
  Bytes patched = rom;
  // One changed byte and a growth from 4096 to 5000 bytes make this image fail the "main" module
  // and fit only "fake-patched".
  patched[5] ^= 0xFF;
  patched.resize(5000, 3);
  module_for("fake-patched", patched);
  Bytes donor(1 << 20);
  for (size_t i = 0; i < donor.size(); i++) donor[i] = (u8)(i >> 3);
  module_for("fake-donor", donor);
  // The donor image behind 512 extra bytes. It matches "fake-donor" only if the check drops those
  // bytes before it compares size and digest.
  Bytes headered(512, 0xEE);
  headered.insert(headered.end(), donor.begin(), donor.end());

  const fs::path dir = scratch() / "check";
  write_file(dir / "fix.bps", patch_test::make_bps(rom, patched));
  // The patch ends after the first byte of a three-byte record offset.
  write_file(dir / "broken.ips", patch_test::bytes("PATCH\1"));
  // One record writes two bytes at offset 0xFFFFFF. The result would end at 16777217, one byte
  // above 16 MiB, so a tiny file is enough to reach the size limit.
  write_file(dir / "huge.ips", Bytes{'P', 'A', 'T', 'C', 'H', 0xFF, 0xFF, 0xFF, 0, 2, 'z', 'z', 'E', 'O', 'F'});
  write_file(dir / "donor.sfc", donor);
  write_file(dir / "headered.smc", headered);
  write_file(dir / "empty.sfc", {});
  // "unset" is left out on purpose, so its lookup fails, while "blank" is found with an empty
  // path. Both end in the same request to select a ROM.
  resource_paths() = {{"donor", (dir / "donor.sfc").string()},
                      {"headered", (dir / "headered.smc").string()},
                      {"gone", (dir / "nothing-here.sfc").string()},
                      {"blank", ""},
                      {"empty", (dir / "empty.sfc").string()}};
  u8 rom_digest[32], wrong_digest[32] = {1};
  sha256_compute(rom.data(), rom.size(), rom_digest);

  // An empty status stands for a variant that passes. With launched false the refresh gets no ROM,
  // so only a variant with a source ROM of its own can pass.
  struct Case {
    const char* name;
    std::function<void(SnesVariantDecl&)> setup;
    bool launched;
    const char* status;
  } cases[] = {
      {"copy of the launched ROM", [](SnesVariantDecl&) {}, true, ""},
      {"feature disabled", [](SnesVariantDecl& d) { std::strcpy(d.feature_id, "off"); }, true, "enable it in Mods"},
      {"module missing", [](SnesVariantDecl& d) { std::strcpy(d.module, "nomod"); }, true,
       "module 'nomod' is not part of this build"},
      {"source ROM not chosen", [](SnesVariantDecl& d) { std::strcpy(d.source_rom_id, "unset"); }, true,
       "select the required ROM in Mods"},
      {"source ROM path empty", [](SnesVariantDecl& d) { std::strcpy(d.source_rom_id, "blank"); }, true,
       "select the required ROM in Mods"},
      {"source ROM file gone", [](SnesVariantDecl& d) { std::strcpy(d.source_rom_id, "gone"); }, true,
       "ROM file not found"},
      {"source ROM file empty", [](SnesVariantDecl& d) { std::strcpy(d.source_rom_id, "empty"); }, true,
       "no source ROM"},
      {"no launched ROM", [](SnesVariantDecl&) {}, false, "no source ROM"},
      {"source digest differs",
       [&](SnesVariantDecl& d) {
         std::memcpy(d.source_sha256, wrong_digest, 32);
         // The digest is compared only when this flag is set; the first case leaves it off and
         // passes.
         d.has_source_sha256 = 1;
       },
       true, "ROM does not match the required image"},
      {"source digest matches",
       [&](SnesVariantDecl& d) {
         std::memcpy(d.source_sha256, rom_digest, 32);
         d.has_source_sha256 = 1;
       },
       true, ""},
      {"patch file missing", [&](SnesVariantDecl& d) { std::strcpy(d.patch_path, (dir / "none.bps").c_str()); }, true,
       "patch file missing"},
      {"patch damaged", [&](SnesVariantDecl& d) { std::strcpy(d.patch_path, (dir / "broken.ips").c_str()); }, true,
       "patch is not a valid IPS or BPS file"},
      {"patch result above 16 MiB", [&](SnesVariantDecl& d) { std::strcpy(d.patch_path, (dir / "huge.ips").c_str()); },
       true, "patched result exceeds the size limit"},
      {"patched for the launched ROM",
       [&](SnesVariantDecl& d) {
         std::strcpy(d.patch_path, (dir / "fix.bps").c_str());
         // The module has to fit the patched result, not the ROM the patch is applied to.
         std::strcpy(d.module, "fake-patched");
       },
       true, ""},
      {"patched digest differs",
       [&](SnesVariantDecl& d) {
         std::strcpy(d.patch_path, (dir / "fix.bps").c_str());
         std::strcpy(d.module, "fake-patched");
         // No digest is filled in, so the image that passed in the case before now fails at this
         // step alone.
         d.has_patched_sha256 = 1;
       },
       true, "patched ROM does not match its declared digest"},
      {"image does not fit the module", [](SnesVariantDecl& d) { std::strcpy(d.module, "fake-patched"); }, true,
       "image does not match module 'fake-patched'"},
      {"donor ROM read whole",
       [](SnesVariantDecl& d) {
         std::strcpy(d.source_rom_id, "donor");
         std::strcpy(d.module, "fake-donor");
       },
       true, ""},
      {"copier header skipped",
       [](SnesVariantDecl& d) {
         std::strcpy(d.source_rom_id, "headered");
         std::strcpy(d.module, "fake-donor");
       },
       false, ""},
  };
  for (const Case& c : cases) {
    // Every case declares the same id, so one record is updated in place and the earlier status is
    // reset before each refresh.
    SnesVariantDecl d = declared("checked");
    c.setup(d);
    SnesVariant* v = snes_variant_register_declared(&d);
    ASSERT_NE(v, nullptr) << c.name;
    if (c.launched)
      snes_variant_refresh(rom.data(), rom.size());
    else
      snes_variant_refresh(nullptr, 0);
    EXPECT_STREQ(v->status, c.status) << c.name;
    // Ready and an empty status go together; a variant with any status text cannot be played.
    EXPECT_EQ(v->ready, c.status[0] ? 0u : 1u) << c.name;
  }
  // Builtins are ready whether or not their module exists.
  EXPECT_EQ(snes_variant_find("title-alt")->ready, 1u);
  // No module named "alt" is registered, so the handle stays null although the variant counts as
  // ready. Code that uses the handle must allow for that.
  EXPECT_EQ(snes_variant_find("title-alt")->module_handle, nullptr);
  EXPECT_NE(snes_variant_find("title")->module_handle, nullptr);
  snes_variant_clear_declared();
  // The path table is shared by the process; entries left here would answer lookups in later
  // tests.
  resource_paths().clear();
}

TEST(VariantPrepare, BuiltinAndDeclared) {
  using patch_test::Bytes;
  // Walks through refused requests, a builtin, a declared variant and the way back, checking after
  // each step what the process-wide state has become.
  ensure();
  snes_variant_clear_declared();
  const Bytes& rom = launched_rom();
  const fs::path base = saves();

  EXPECT_EQ(prepare(nullptr, 1), "invalid variant request");
  EXPECT_EQ(prepare("nobody", 1), "unknown variant");
  const u8* out = nullptr;
  size_t size = 0;
  int owned = 0;
  char err[64];
  // Called directly because the prepare() helper passes the launched ROM on every call.
  EXPECT_EQ(snes_variant_prepare("title", 1, nullptr, 0, &out, &size, &owned, err, sizeof(err)), 0);
  EXPECT_STREQ(err, "no launched ROM");

  Bytes image;
  testing::internal::CaptureStderr();
  EXPECT_EQ(prepare("title", 1, &image, &owned), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] active 'title' (module main) profile 1 saves=" + base.string() + "\n");
  // A builtin plays the launched ROM itself, so the caller must not free the image.
  EXPECT_EQ(owned, 0);
  EXPECT_EQ(image, rom);
  EXPECT_STREQ(RtlSaveRoot(), base.c_str());
  EXPECT_EQ(snes_variant_active(), snes_variant_find("title"));
  EXPECT_EQ(read_text(base / "variants/last-selection.txt"), "title\n1\n");
  // The builtin brings no boot settings. The policy is replaced with each prepare, so pokes of a
  // variant played earlier do not carry over.
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->poke_count, 0u);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->entry, 0u);

  SnesVariantDecl d = declared("hack");
  d.boot.poke_count = 1;
  d.boot.pokes[0] = {0x7E0010, 0x99};
  d.boot.entry = 0x808000;
  ASSERT_NE(snes_variant_register_declared(&d), nullptr);
  testing::internal::CaptureStderr();
  // No refresh comes before this call: prepare runs the check itself. Profile 0 is taken as 1, as
  // the message, the folder and the stored selection show.
  EXPECT_EQ(prepare("hack", 0, &image, &owned), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] active 'hack' (module main) profile 1 saves=" +
                                                        (base / "variants/hack/p1").string() + "\n");
  // A declared variant hands out its own copy even when nothing was patched; the caller has to
  // release it with free.
  EXPECT_EQ(owned, 1);
  EXPECT_EQ(image, rom);
  EXPECT_TRUE(fs::is_directory(base / "variants/hack/p1"));
  EXPECT_EQ(snes_variant_active(), snes_variant_find("hack"));
  EXPECT_EQ(snes_variant_active_profile(), 1);
  EXPECT_EQ(read_text(base / "variants/last-selection.txt"), "hack\n1\n");
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->poke_count, 1u);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->pokes[0].address, 0x7E0010u);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->entry, 0x808000u);
  EXPECT_EQ(snes_program_module_active(), snes_program_module_find("main"));

  // Refusals leave the active variant and the save root as they were.
  SnesVariantDecl off = declared("off-hack");
  std::strcpy(off.feature_id, "off");
  snes_variant_register_declared(&off);
  EXPECT_EQ(prepare("off-hack", 2), "enable it in Mods");
  SnesVariantDecl longer = declared("long");
  // 63 letters are a valid folder name and the declaration is accepted, otherwise prepare would
  // answer "unknown variant". The length is only noticed once the full path below the save root is
  // built.
  std::memset(longer.save_namespace, 'n', 63);
  snes_variant_register_declared(&longer);
  EXPECT_EQ(prepare("long", 3), "save folder path is too long");
  EXPECT_EQ(snes_variant_active(), snes_variant_find("hack"));
  EXPECT_STREQ(RtlSaveRoot(), (base / "variants/hack/p1").c_str());

  // Clearing the declared variants hands the active place to the first builtin.
  snes_variant_clear_declared();
  EXPECT_EQ(snes_variant_active(), snes_variant_find("title"));

  // Profile 7 is limited to 3, and past profile 1 a builtin uses a folder of its own as well.
  EXPECT_EQ(prepare("title-alt", 7), "");
  EXPECT_STREQ(RtlSaveRoot(), (base / "variants/title-alt/p3").c_str());
  EXPECT_EQ(snes_variant_active_profile(), 3);
  snes_variant_clear_declared();
  EXPECT_EQ(snes_variant_active(), snes_variant_find("title-alt")) << "a builtin active variant stays";
  // Puts the save root and the active variant back to "title" for tests that run later in the same
  // process.
  EXPECT_EQ(prepare("title", 1), "");
}
