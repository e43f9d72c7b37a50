// ".velpak" archives: the canonical writer, the name rule, the reader against
// a hostile corpus, archives of another tool, and the in-memory export and
// receive entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "base/hash.h"
#include "mods/mod_runtime.h"
#include "mods/mod_set.h"
#include "mods/package_archive.h"
#include "mods_test_util.h"
#include "zip_builder.h"
#include "tests/child_limit.h"

using namespace Velmora;
using mods_test::feature;
using mods_test::manifest;
using mods_test::read_text;
using mods_test::ScratchDir;
using mods_test::write_text;
using zip_builder::build_zip;
using zip_builder::entry;
using zip_builder::Item;
using zip_builder::raw_deflate;
namespace fs = std::filesystem;

namespace {

std::string sha256_hex(const std::vector<u8>& data) {
  u8 d[32];
  sha256_compute(data.data(), data.size(), d);
  char out[65];
  for (int i = 0; i < 32; i++) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return out;
}

std::string fixture_manifest(const std::string& id = "arc.pack", const std::string& version = "1.0.0") {
  return manifest(id, version, feature("look", false));
}

// Every path under `root`, relative, with file contents, so that a test can
// tell that nothing else was written.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out[it->path().lexically_relative(root).string()] = it->is_regular_file() ? read_text(it->path()) : "<dir>";
  return out;
}

struct ArchiveFixture {
  ScratchDir dir{"archive"};
  fs::path mods = dir.path / "root" / "mods";
  fs::path incoming = dir.path / "in";
  ArchiveFixture() {
    fs::create_directories(mods);
    fs::create_directories(incoming);
    EXPECT_EQ(snes_mod_runtime_initialize_c(mods.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1)
        << snes_mod_runtime_last_error_c();
  }
  fs::path put(const std::string& bytes, const std::string& name = "p.velpak") {
    write_text(incoming / name, bytes);
    return incoming / name;
  }
  bool install(const fs::path& archive, std::string& error, bool replace = false) {
    std::string id, version;
    return install_archive(archive, id, version, error, replace);
  }
};

int run_unzip_test(const fs::path& archive) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execlp("unzip", "unzip", "-t", archive.c_str(), (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  test_child::WaitWithLimit(pid, &status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(PackageArchive, NameRule) {
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"manifest.toml", true},  {"a/../b", true},     {"./a", true},           {"a//b/./c", true},
      {"../x", false},          {"/x", false},        {"\\x", false},          {"C:x", false},
      {"z:/x", false},          {"a/../../x", false}, {"a/.", false},          {"a/..", false},
      {".", false},             {"", false},          {"a/", false},           {std::string(513, 'a'), false},
      {std::string(512, 'a'), true}, {std::string("a\0b", 3), false}, {"a\x1b[2Jb", false}, {"a\x7f", false},
      {"1:x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_archive_name(c.name), c.safe) << c.name;
}

TEST(PackageArchive, PackingIsCanonical) {
  ScratchDir dir("pack");
  fs::path pkg = dir.path / "pkg";
  std::string text = fixture_manifest();
  write_text(pkg / "manifest.toml", text);
  std::vector<u8> single;
  ASSERT_TRUE(zip_store_tree(pkg, single));
  EXPECT_EQ(single.size(), 30 + 13 + text.size() + 46 + 13 + 22);

  write_text(pkg / "a" / "b", "first");
  write_text(pkg / "a-b" / "c", "second");
  write_text(pkg / "Z", "upper");
  fs::create_directories(pkg / "empty" / "deeper");
  std::vector<u8> first, second;
  ASSERT_TRUE(zip_store_tree(pkg, first));
  fs::last_write_time(pkg / "a" / "b", fs::file_time_type::clock::now() - std::chrono::hours(100));
  ASSERT_TRUE(zip_store_tree(pkg, second));
  EXPECT_EQ(first, second);
  EXPECT_EQ(sha256_hex(first), sha256_hex(second));

  // Entry order: element by element, so a/b comes before a-b/c; folders carry no entry.
  std::vector<std::string> names;
  for (size_t at = 0; at + 4 <= first.size();) {
    u32 sig = first[at] | first[at + 1] << 8 | first[at + 2] << 16 | (u32)first[at + 3] << 24;
    if (sig != 0x04034B50) break;
    u32 size = first[at + 18] | first[at + 19] << 8 | first[at + 20] << 16 | (u32)first[at + 21] << 24;
    u32 name_length = first[at + 26] | first[at + 27] << 8;
    names.emplace_back((const char*)first.data() + at + 30, name_length);
    at += 30 + name_length + size;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Z", "a/b", "a-b/c", "manifest.toml"}));

  fs::path file = dir.path / "canonical.velpak";
  write_text(file, std::string(first.begin(), first.end()));
  if (access("/usr/bin/unzip", X_OK) != 0) GTEST_SKIP() << "unzip is not installed";
  EXPECT_EQ(run_unzip_test(file), 0);
}

TEST(PackageArchive, PackingRefusals) {
  ScratchDir dir("pack-refuse");
  std::vector<u8> out;
  std::string error;
  fs::create_directories(dir.path / "hollow" / "a" / "b");
  EXPECT_FALSE(zip_store_tree(dir.path / "hollow", out, &error));
  EXPECT_EQ(error, "package directory is empty");
  EXPECT_FALSE(zip_store_tree(dir.path / "absent", out, &error));
  EXPECT_EQ(error, "package directory is empty");

  // Sparse: the size is refused before anything is read.
  fs::path big = dir.path / "big" / "manifest.toml";
  write_text(big, "");
  fs::resize_file(big, 268435457);
  EXPECT_FALSE(zip_store_tree(dir.path / "big", out, &error));
  EXPECT_EQ(error, "archive is too large");

  fs::path many = dir.path / "many";
  fs::create_directories(many);
  for (int i = 0; i < 4097; i++) std::ofstream(many / std::to_string(i));
  EXPECT_FALSE(zip_store_tree(many, out, &error));
  EXPECT_EQ(error, "package has too many files");
}

TEST(PackageArchive, PackingFollowsOnlyLinksThatStayInside) {
  ScratchDir dir("pack-links");
  fs::path pkg = dir.path / "pkg";
  write_text(pkg / "manifest.toml", fixture_manifest());
  write_text(dir.path / "secret.txt", "outside");
  fs::create_symlink(dir.path / "secret.txt", pkg / "leak.txt");
  fs::create_symlink("manifest.toml", pkg / "alias.toml");
  fs::create_symlink("nowhere", pkg / "dangling");
  std::vector<u8> out;
  ASSERT_TRUE(zip_store_tree(pkg, out));
  std::string bytes(out.begin(), out.end());
  EXPECT_EQ(bytes.find("outside"), std::string::npos);
  EXPECT_EQ(bytes.find("leak.txt"), std::string::npos);
  EXPECT_NE(bytes.find("alias.toml"), std::string::npos);
}

TEST(PackageArchive, PackedFolderInstallsAndReplaces) {
  ArchiveFixture fx;
  ScratchDir src("pack-src");
  write_text(src.path / "manifest.toml", fixture_manifest());
  write_text(src.path / "art" / "tiles.bin", std::string("\0\1\2\3", 4));
  std::vector<u8> bytes;
  ASSERT_TRUE(zip_store_tree(src.path, bytes));
  fs::path archive = fx.put(std::string(bytes.begin(), bytes.end()));

  std::string id, version, error;
  ASSERT_TRUE(install_archive(archive, id, version, error, false)) << error;
  EXPECT_EQ(id, "arc.pack");
  EXPECT_EQ(version, "1.0.0");
  fs::path installed = fx.mods / "packages" / "arc.pack" / "1.0.0";
  EXPECT_EQ(read_text(installed / "art" / "tiles.bin"), std::string("\0\1\2\3", 4));

  EXPECT_FALSE(install_archive(archive, id, version, error, false));
  EXPECT_EQ(error, "arc.pack 1.0.0 is already installed");

  write_text(src.path / "art" / "tiles.bin", "new tiles");
  fs::remove(src.path / "manifest.toml");
  write_text(src.path / "manifest.toml", fixture_manifest());
  ASSERT_TRUE(zip_store_tree(src.path, bytes));
  archive = fx.put(std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(install_archive(archive, id, version, error, true)) << error;
  EXPECT_EQ(read_text(installed / "art" / "tiles.bin"), "new tiles");
  // Nothing left beside the installed version: no staging, no old copy.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(fx.mods)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"packages"});
}

TEST(PackageArchive, ArchiveOfAnotherToolInstalls) {
  // Written by Python's zipfile: deflated entries, a folder entry, an empty deflated file.
  std::string foreign = read_text(mods_test::fixture("archives/foreign.velpak"));
  ASSERT_FALSE(foreign.empty());
  struct Case {
    size_t trailing;
    bool as_comment;
    const char* error;
  };
  const Case cases[] = {
      {0, false, nullptr},
      {65535, true, nullptr},
      {65536, true, "ZIP end record is missing"},
      {65536, false, "ZIP end record is missing"},
      {10, false, nullptr},
  };
  for (const Case& c : cases) {
    ArchiveFixture fx;
    std::string bytes = foreign;
    if (c.as_comment) {
      bytes[bytes.size() - 2] = (char)(c.trailing & 0xFF);
      bytes[bytes.size() - 1] = (char)((c.trailing >> 8) & 0xFF);
    }
    bytes += std::string(c.trailing, 'c');
    std::string error;
    bool ok = fx.install(fx.put(bytes), error);
    if (!c.error) {
      ASSERT_TRUE(ok) << c.trailing << ": " << error;
      fs::path root = fx.mods / "packages" / "foreign.pack" / "2.1.0";
      EXPECT_EQ(read_text(root / "data" / "readme.txt").size(), 680u);
      EXPECT_TRUE(fs::is_regular_file(root / "data" / "empty.bin"));
      EXPECT_EQ(fs::file_size(root / "data" / "empty.bin"), 0u);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error) << c.trailing;
    }
  }
}

// A package file far larger than its archive is inflated to the disk a chunk
// at a time, never held whole in memory, and installs whole.
TEST(PackageArchive, LargeFilesAreStreamedToTheDisk) {
  constexpr unsigned long long kSize = 128ull << 20;
  const zip_builder::Zeros zeros = zip_builder::deflated_zeros(kSize);
  Item big = entry("data/big.bin", "");
  big.method = 8;
  big.payload = zeros.payload;
  big.crc = zeros.crc;
  big.uncompressed = (long)kSize;
  ArchiveFixture fx;
  const fs::path archive = fx.put(build_zip({entry("manifest.toml", fixture_manifest()), big}));
  std::string error;
  bool ok = false;
  const long growth = zip_builder::peak_memory_growth_kib([&] { ok = fx.install(archive, error); });
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(fs::file_size(fx.mods / "packages" / "arc.pack" / "1.0.0" / "data" / "big.bin"), kSize);
  ASSERT_GE(growth, 0) << "the peak of resident memory (/proc/self/status) cannot be read";
  EXPECT_LT(growth, 32 * 1024) << "KiB more resident memory while installing";
}

TEST(PackageArchive, HostileArchivesAreRefusedAndWriteNothing) {
  const std::string man = fixture_manifest();
  const Item good = entry("manifest.toml", man);
  auto with = [&](std::vector<Item> extra) {
    std::vector<Item> items{good};
    items.insert(items.end(), extra.begin(), extra.end());
    return build_zip(items);
  };
  auto item = [](std::string name, std::string data = "x") { return entry(std::move(name), std::move(data)); };
  std::string canonical = with({});
  std::string truncated_directory = canonical;
  truncated_directory[truncated_directory.size() - 10] = 0x7F;  // directory size beyond the file
  Item overlap = good;
  overlap.name = "copy.toml";
  overlap.local_offset = 0;
  Item bad_crc = item("data.bin", "payload");
  bad_crc.crc = 1;
  Item encrypted = item("data.bin");
  encrypted.flags = 1;
  Item implode = item("data.bin");
  implode.method = 6;
  Item huge = item("data.bin");
  huge.uncompressed = 268435457 - (long)man.size();
  huge.compressed = 268435457 - (long)man.size();
  Item stored_mismatch = item("data.bin", "abc");
  stored_mismatch.uncompressed = 4;
  Item bad_deflate = item("data.bin", "abcdef");
  bad_deflate.method = 8;
  bad_deflate.payload = "\xff\xff\xff\xff";
  Item inflates_longer = item("data.bin", std::string(100, 'z'));
  inflates_longer.method = 8;
  inflates_longer.uncompressed = 99;
  Item inflates_shorter = item("data.bin", std::string(100, 'z'));
  inflates_shorter.method = 8;
  inflates_shorter.uncompressed = 101;
  Item far_back = item("data.bin", "aaaa");
  far_back.method = 8;
  far_back.payload = std::string("\x4b\x04\x22\x00", 4);  // fixed block: one literal, then a copy from distance 3
  Item payload_past_end = item("data.bin", "abc");
  payload_past_end.compressed = 1000;
  payload_past_end.uncompressed = 1000;
  Item bad_local = item("data.bin");
  bad_local.local_offset = 1;
  Item link = item("escape", "../../../../etc/passwd");
  link.made_by = 3 << 8 | 20;
  link.external = 0120777u << 16;
  std::string no_entries = build_zip({});
  std::string short_name = canonical;
  short_name[short_name.size() - 6] = (char)(short_name[short_name.size() - 6] - 1);  // directory offset one too far
  std::string count_too_big = build_zip({good}, "", 2);
  std::string many = build_zip({good}, "", 4097);
  std::string name_past_end = canonical;
  {
    size_t dir = canonical.size() - 22 - 46 - 13;
    name_past_end[dir + 28] = (char)0xFF;
  }

  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
    const char* file = "p.velpak";
  };
  const Case cases[] = {
      {"zip slip", with({item("../evil.txt")}), "unsafe ZIP path: ../evil.txt"},
      {"deep slip", with({item("a/../../evil.txt")}), "unsafe ZIP path: a/../../evil.txt"},
      {"backslash slip", with({item("a\\..\\..\\evil.txt")}), "unsafe ZIP path: a/../../evil.txt"},
      {"absolute", with({item("/tmp/evil.txt")}), "unsafe ZIP path: /tmp/evil.txt"},
      {"drive", with({item("C:evil.txt")}), "unsafe ZIP path: C:evil.txt"},
      {"nul", with({item(std::string("a\0b", 3))}), std::string("unsafe ZIP path: a\0b", 20)},
      {"control", with({item("a\nb")}), "unsafe ZIP path: a\nb"},
      {"dot folder", with({item("a/./")}), "unsafe ZIP path: a/./"},
      {"long name", with({item(std::string(513, 'n'))}), "unsafe ZIP path: " + std::string(513, 'n')},
      {"symlink entry", with({link}), "unsafe ZIP path: escape"},
      {"huge sizes", with({huge}), "expanded archive exceeds the size limit"},
      {"overlapping entries", with({overlap}), "ZIP entry payload is invalid"},
      {"truncated directory", truncated_directory, "ZIP central directory is invalid"},
      {"directory count", count_too_big, "ZIP entry record is invalid"},
      {"directory offset", short_name, "ZIP entry record is invalid"},
      {"name past end", name_past_end, "ZIP entry name is truncated"},
      {"too many entries", many, "ZIP central directory is invalid"},
      {"wrong crc", with({bad_crc}), "ZIP entry checksum failed: data.bin"},
      {"encrypted", with({encrypted}), "encrypted ZIP entries are not supported"},
      {"method", with({implode}), "ZIP compression method is not supported"},
      {"stored size", with({stored_mismatch}), "stored ZIP entry has inconsistent size"},
      {"bad deflate", with({bad_deflate}), "cannot inflate ZIP entry: data.bin"},
      {"inflates longer", with({inflates_longer}), "cannot inflate ZIP entry: data.bin"},
      {"inflates shorter", with({inflates_shorter}), "cannot inflate ZIP entry: data.bin"},
      {"distance too far back", with({far_back}), "cannot inflate ZIP entry: data.bin"},
      {"payload past end", with({payload_past_end}), "ZIP entry payload is invalid"},
      {"local entry", with({bad_local}), "ZIP local entry is invalid"},
      {"no entries", no_entries, "archive has no root manifest.toml"},
      {"manifest in a folder", build_zip({entry("sub/manifest.toml", man)}), "archive has no root manifest.toml"},
      {"manifest as folder", build_zip({entry("manifest.toml/", "")}), "archive has no root manifest.toml"},
      {"tiny", "PK\5\6", "not a ZIP archive"},
      {"no end record", std::string(100, 'x'), "ZIP end record is missing"},
      {"extension", canonical, "SNES mod archives must use the .velpak extension", "p.zip"},
      {"extension case", canonical, "SNES mod archives must use the .velpak extension", "p.VELPAK"},
      {"engine-owned id", build_zip({entry("manifest.toml", fixture_manifest(kCoveragePackageId))}),
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
  };
  for (const Case& c : cases) {
    ArchiveFixture fx;
    fs::path root = fx.dir.path / "root";
    auto before = snapshot(root);
    std::string error;
    EXPECT_FALSE(fx.install(fx.put(c.bytes, c.file), error, true)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(snapshot(root), before) << c.what;
  }
}

TEST(PackageArchive, VersionThatIsNotOneFolderLeavesInstalledVersionsAlone) {
  ArchiveFixture fx;
  mods_test::install(fx.mods, "arc.pack", "1.0.0", feature("look", false));
  auto before = snapshot(fx.dir.path / "root");
  for (const char* version : {"1.0/../1.0.0", "..", "a\\b"}) {
    std::string error;
    EXPECT_FALSE(fx.install(fx.put(build_zip({entry("manifest.toml", fixture_manifest("arc.pack", version))})), error,
                            true));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(snapshot(fx.dir.path / "root"), before) << version;
  }
}

TEST(PackageArchive, MutatedArchivesAreReadSafely) {
  ArchiveFixture fx;
  std::vector<Item> items{entry("manifest.toml", fixture_manifest()), entry("data/a.bin", std::string(300, 'q')),
                          entry("data/", "")};
  items[1].method = 8;
  const std::string seeds[] = {build_zip(items), build_zip({items[0]}, "comment")};
  std::mt19937 rng(1217);
  fs::path archive = fx.incoming / "f.velpak";
  int installed = 0;
  for (int round = 0; round < 1500; round++) {
    std::string bytes = seeds[rng() % 2];
    int edits = 1 + (int)(rng() % 4);
    for (int e = 0; e < edits; e++) {
      size_t at = rng() % bytes.size();
      switch (rng() % 4) {
        case 0: bytes[at] = (char)(rng() & 0xFF); break;
        case 1: bytes[at] ^= (char)(1 << (rng() % 8)); break;
        case 2: bytes.resize(at + 1); break;
        case 3: bytes.insert(at, std::string(1 + rng() % 8, (char)(rng() & 0xFF))); break;
      }
    }
    fs::remove(archive);  // a fresh file each round: rewriting in place makes the file system flush
    write_text(archive, bytes);
    std::string id, version, error;
    if (install_archive(archive, id, version, error, true)) {
      installed++;
      EXPECT_TRUE(fs::is_directory(fx.mods / "packages" / id / version));
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  for (const auto& e : fs::directory_iterator(fx.mods)) EXPECT_EQ(e.path().filename(), "packages");
  EXPECT_LT(installed, 1500);
}

TEST(PackageArchive, ExportAndReceive) {
  ArchiveFixture fx;
  mods_test::install(fx.mods, "arc.pack", "1.0.0", feature("look", false));
  write_text(fx.mods / "packages" / "arc.pack" / "1.0.0" / "extra.txt", "extra");
  ASSERT_EQ(snes_mod_runtime_initialize_c(fx.mods.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1);

  void* data = (void*)1;
  u32 size = 7;
  char digest[65], error[128];
  struct Refusal {
    const char* id;
    const char* version;
    u32 digest_size;
    const char* error;
  };
  const Refusal refusals[] = {
      {nullptr, "1.0.0", 65, "bad arguments"},
      {"other.pack", "1.0.0", 65, "not installed: other.pack"},
      {"arc.pack", "2.0.0", 65, "arc.pack is not installed at version 2.0.0"},
      {"arc.pack", "1.0.0", 64, "digest buffer too small"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(snes_mod_runtime_export_package_c(r.id, r.version, &data, &size, digest, r.digest_size, error, 128), 0);
    EXPECT_STREQ(error, r.error);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
  }
  ASSERT_EQ(snes_mod_runtime_export_package_c("arc.pack", "1.0.0", &data, &size, digest, 65, error, 128), 1) << error;
  std::vector<u8> bytes((u8*)data, (u8*)data + size);
  snes_mod_runtime_free_blob_c(data);
  EXPECT_EQ(digest, sha256_hex(bytes));
  char via_set[65];
  ASSERT_EQ(snes_mod_runtime_package_digest_c("arc.pack", nullptr, via_set, sizeof(via_set)), 1);
  EXPECT_STREQ(via_set, digest);

  // Receiving: refusals first, then the same bytes under an upper-case digest.
  std::string upper = digest;
  for (char& c : upper) c = (char)toupper(c);
  std::string wrong = upper;
  wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
  char id[96], version[32];
  struct Receive {
    const void* data;
    u32 size;
    const char* digest;
    const char* error;
  };
  const Receive receives[] = {
      {nullptr, size, digest, "nothing was received"},
      {bytes.data(), 0, digest, "nothing was received"},
      {bytes.data(), size, "", "refusing to install without a digest to check against"},
      {bytes.data(), size, nullptr, "refusing to install without a digest to check against"},
      {bytes.data(), size, wrong.c_str(),
       "the package that arrived is not the one the host sent (digest mismatch); nothing was installed"},
      {bytes.data(), size, "abc",
       "the package that arrived is not the one the host sent (digest mismatch); nothing was installed"},
  };
  for (const Receive& r : receives) {
    EXPECT_EQ(snes_mod_runtime_install_blob_c(r.data, r.size, r.digest, id, 96, version, 32, error, 128), 0);
    EXPECT_STREQ(error, r.error);
    EXPECT_STREQ(id, "");
  }
  // The same version arriving again replaces it (and drops what the old copy held).
  fs::remove(fx.mods / "packages" / "arc.pack" / "1.0.0" / "extra.txt");
  write_text(fx.mods / "packages" / "arc.pack" / "1.0.0" / "stale.txt", "stale");
  ASSERT_EQ(snes_mod_runtime_install_blob_c(bytes.data(), size, upper.c_str(), id, 96, version, 32, error, 128), 1)
      << error;
  EXPECT_STREQ(id, "arc.pack");
  EXPECT_STREQ(version, "1.0.0");
  fs::path root = fx.mods / "packages" / "arc.pack" / "1.0.0";
  EXPECT_EQ(read_text(root / "extra.txt"), "extra");
  EXPECT_FALSE(fs::exists(root / "stale.txt"));
  EXPECT_EQ(state().selections.at("arc.pack").version, "1.0.0");
  for (const auto& e : fs::directory_iterator(fx.mods)) EXPECT_EQ(e.path().filename(), "packages");
  // The digest is taken afresh after the version was replaced.
  ASSERT_EQ(snes_mod_runtime_package_digest_c("arc.pack", "1.0.0", via_set, sizeof(via_set)), 1);
  EXPECT_STREQ(via_set, digest);

  snes_mod_runtime_initialize_c(nullptr, nullptr, nullptr);
  EXPECT_EQ(snes_mod_runtime_install_blob_c(bytes.data(), size, digest, id, 96, version, 32, error, 128), 0);
  EXPECT_STREQ(error, "mod runtime is not initialized");
  EXPECT_EQ(snes_mod_runtime_export_package_c("arc.pack", "1.0.0", &data, &size, nullptr, 0, error, 128), 0);
  EXPECT_STREQ(error, "mod runtime is not initialized");
}
