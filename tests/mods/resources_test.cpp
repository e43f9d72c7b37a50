/*
 * Checks how a chosen resource path is judged, when a verified ROM is read again, how packages
 * share one path, and how the C queries fill the caller's buffers. Packages are written to a
 * scratch folder first, then start() loads them into the runtime that state() returns. Selections
 * are edited after that, directly in the runtime, and the queries are expected to see the edits at
 * once.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "mods/mod_runtime.h"
#include "mods_test_util.h"

using namespace Velmora;
using mods_test::feature;
using mods_test::install;
using mods_test::ScratchDir;
using mods_test::write_text;

namespace {

namespace fs = std::filesystem;

// Puts filler before and after the fixture image: (512, 0) gives a ROM with a copier header, (0,
// 256) one with a stray tail.
std::string rom_text(size_t header, size_t tail) {
  std::vector<u8> rom = mods_test::fixture_rom();
  std::string s(header, '\xEE');
  s.append(rom.begin(), rom.end());
  s.append(tail, '\x11');
  return s;
}

// Uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value;
// callers wrap the result in ASSERT_TRUE to stop.
bool start(const ScratchDir& dir) {
  std::string error;
  bool ok = mod_runtime_initialize(dir.path, mods_test::kFixtureGameId, mods_test::kFixtureRomSha256, &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

}  // namespace

TEST(ModResources, FileChecksGiveTheirStatus) {
  ScratchDir dir("checks");
  fs::path file = dir.path / "ten.bin", folder = dir.path / "folder", missing = dir.path / "missing.bin";
  write_text(file, "0123456789");
  fs::create_directories(folder);
  write_text(dir.path / "headered.sfc", rom_text(512, 0));
  write_text(dir.path / "odd.sfc", rom_text(0, 256));
  fs::path big = dir.path / "big.sfc";
  write_text(big, "");
  // One byte over 64 MiB (0x4000000). Resizing avoids building that content in memory, and the
  // case must fail on size, not on digest.
  fs::resize_file(big, 0x4000001);

  Resource file_res;
  Resource folder_res;
  folder_res.format = "folder";
  // Being optional excuses an empty choice, not a wrong one: the empty path passes, the missing
  // file still fails.
  Resource optional = file_res;
  optional.required = false;
  Resource sized = file_res;
  // ten.bin holds 10 bytes, so 9 is off by one.
  sized.size = 9;
  Resource sized_folder = folder_res;
  // A size given for a folder is not compared, so this still counts as selected.
  sized_folder.size = 9;
  Resource identity = file_res;
  // With a SHA-1 and no SHA-256 the file is accepted here, and the status puts the identity check
  // off until launch.
  identity.normalized_sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  Resource rom = file_res;
  rom.normalized_sha256 = mods_test::kFixtureRomSha256;
  // A 512-byte header is left out of the digest, so headered.sfc verifies. The 256 extra bytes of
  // odd.sfc are not, so its digest differs.
  struct Case {
    const Resource* resource;
    std::string path;
    bool ok;
    const char* status;
  } cases[] = {
      {&optional, "", true, "Not selected"},
      {&optional, missing.string(), false, "File not found"},
      {&file_res, "", false, "Required: select a file"},
      {&folder_res, "", false, "Required: select a folder"},
      {&folder_res, file.string(), false, "Folder not found"},
      {&file_res, folder.string(), false, "File not found"},
      {&sized, file.string(), false, "File size does not match"},
      {&sized_folder, folder.string(), true, "Selected"},
      {&file_res, file.string(), true, "Selected"},
      {&identity, file.string(), true, "Selected; identity verified at launch"},
      {&rom, (dir.path / "headered.sfc").string(), true, "ROM verified"},
      {&rom, (dir.path / "odd.sfc").string(), false, "Wrong ROM: select the original supported version"},
      {&rom, big.string(), false, "ROM size is invalid"},
  };
  for (const Case& c : cases) {
    std::string status;
    EXPECT_EQ(validate_resource_file(*c.resource, c.path, &status), c.ok) << c.path;
    EXPECT_EQ(status, c.status) << c.path;
  }
}

TEST(ModResources, VerifiedRomIsHashedAgainOnlyWhenItChanges) {
  ScratchDir dir("memo");
  fs::path path = dir.path / "game.sfc";
  write_text(path, rom_text(0, 0));
  Resource rom;
  rom.normalized_sha256 = mods_test::kFixtureRomSha256;
  std::string status;
  ASSERT_TRUE(validate_resource_file(rom, path.string(), &status)) << status;

  // Same size and time stamp: the remembered digest stands, the new bytes are not read.
  fs::file_time_type stamp = fs::last_write_time(path);
  // Flipping one bit keeps the size equal. The write moves the time stamp, so it is put back to
  // make the file look untouched.
  std::string other = rom_text(0, 0);
  other[100] ^= 1;
  write_text(path, other);
  fs::last_write_time(path, stamp);
  EXPECT_TRUE(validate_resource_file(rom, path.string(), &status));

  // A new time stamp alone makes the check read the file again, and now the flipped bit shows.
  fs::last_write_time(path, stamp + std::chrono::seconds(5));
  EXPECT_FALSE(validate_resource_file(rom, path.string(), &status));
  EXPECT_EQ(status, "Wrong ROM: select the original supported version");

  // A new path is hashed under its own name.
  fs::path renamed = dir.path / "renamed.sfc";
  // The content is correct again, so the refusal remembered for game.sfc must not carry over to
  // this path.
  write_text(renamed, rom_text(0, 0));
  EXPECT_TRUE(validate_resource_file(rom, renamed.string(), &status));
}

TEST(ModResources, SharedKeysServeEveryPackage) {
  ScratchDir dir("shared");
  // Both packages declare the same shared_key, which ties their otherwise separate resources
  // together.
  std::string shared = "[[resource]]\nfeature = \"f\"\nid = \"stock\"\nlabel = \"Stock ROM\"\nshared_key = \"stock.rom\"\n";
  install(dir.path, "a.pkg", "1.0.0", feature("f", false) + shared);
  install(dir.path, "b.pkg", "1.0.0", feature("f", false) + shared);
  ASSERT_TRUE(start(dir));
  Runtime& rt = state();
  const Package& a = *selected_package(rt, "a.pkg");
  const Package& b = *selected_package(rt, "b.pkg");
  // Only b.pkg gets a path. Asking for a.pkg's resource finds it through the key and also records
  // it in shared_resources.
  rt.selections["b.pkg"].features["f"].resources["stock"] = "/roms/stock.sfc";
  EXPECT_EQ(resource_path(rt, a, a.features[0], a.resources[0]), "/roms/stock.sfc");
  EXPECT_EQ(rt.shared_resources.at("stock.rom"), "/roms/stock.sfc");
  rt.shared_resources["stock.rom"] = "/roms/other.sfc";
  // The shared entry wins over the package's own one: b.pkg's selection still says
  // /roms/stock.sfc.
  EXPECT_EQ(resource_path(rt, b, b.features[0], b.resources[0]), "/roms/other.sfc");
  EXPECT_EQ(resource_path(rt, a, a.features[0], a.resources[0]), "/roms/other.sfc");
}

TEST(ModResources, PackageQueries) {
  ScratchDir dir("queries");
  // No "required" line is given, and the missing-files query below counts these resources as
  // needed.
  std::string needs = "[[resource]]\nfeature = \"%F\"\nid = \"%R\"\nlabel = \"L\"\n";
  auto resource = [&](const std::string& f, const std::string& r) {
    std::string s = needs;
    s.replace(s.find("%F"), 2, f);
    s.replace(s.find("%R"), 2, r);
    return s;
  };
  install(dir.path, "p.pkg", "1.0.0",
          feature("alpha", false) + feature("beta", true) + feature("gamma-long-id", false) + feature("ok", true) +
              resource("alpha", "one") + resource("alpha", "two") + resource("beta", "three") +
              resource("gamma-long-id", "four"));
  install(dir.path, "p.pkg", "2.0.0", feature("f", false));
  ASSERT_TRUE(start(dir));

  char buf[64];
  // The result is 1 when the package and the version asked for are installed, 0 when only the
  // package is, and -1 when neither is. A null version accepts whichever is installed.
  EXPECT_EQ(snes_mod_runtime_have_package_c("p.pkg", nullptr, buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, "p.pkg");
  EXPECT_EQ(snes_mod_runtime_have_package_c("p.pkg", "3.0.0", buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "p.pkg");
  // Three bytes hold two characters and the terminator, so this text is cut rather than refused.
  EXPECT_EQ(snes_mod_runtime_have_package_c("p.pkg", "2.0.0", buf, 3), 1);
  EXPECT_STREQ(buf, "p.");
  EXPECT_EQ(snes_mod_runtime_have_package_c("none", nullptr, buf, sizeof(buf)), -1);
  EXPECT_STREQ(buf, "");

  // Version 2.0.0 declares no resources, so 1.0.0 has to be chosen for anything to be missing.
  state().selections["p.pkg"].version = "1.0.0";
  // Counts features, not files: alpha lacks two files but is listed once. Switched-off features
  // count too, and "ok" needs no file.
  EXPECT_EQ(snes_mod_runtime_missing_files_c("p.pkg", buf, sizeof(buf)), 3);
  EXPECT_STREQ(buf, "alpha,beta,gamma-long-id");
  // "alpha,beta" and its terminator take 11 of the 12 bytes. The next name does not fit and is
  // left out whole, while the count stays 3.
  EXPECT_EQ(snes_mod_runtime_missing_files_c("p.pkg", buf, 12), 3);
  EXPECT_STREQ(buf, "alpha,beta");
  // "alpha" would need 6 bytes and is passed over; "beta" needs exactly 5. A name that does not
  // fit does not end the list.
  EXPECT_EQ(snes_mod_runtime_missing_files_c("p.pkg", buf, 5), 3);
  EXPECT_STREQ(buf, "beta");
  EXPECT_EQ(snes_mod_runtime_missing_files_c("none", buf, sizeof(buf)), 0);

  std::string root = (dir.path / "packages/p.pkg/1.0.0").string();
  char path[512];
  // A null version means the selected one, here 1.0.0.
  EXPECT_EQ(snes_mod_runtime_package_root_c("p.pkg", nullptr, path, sizeof(path)), 1);
  EXPECT_EQ(std::string(path), root);
  EXPECT_EQ(snes_mod_runtime_package_root_c("p.pkg", "2.0.0", path, sizeof(path)), 1);
  EXPECT_EQ(std::string(path), (dir.path / "packages/p.pkg/2.0.0").string());
  // A buffer as long as the path has no room for the terminator. A cut path would name another
  // place, so the result is empty.
  EXPECT_EQ(snes_mod_runtime_package_root_c("p.pkg", nullptr, path, (int)root.size()), 0);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(snes_mod_runtime_package_root_c("p.pkg", "9.9.9", path, sizeof(path)), 0);
}
