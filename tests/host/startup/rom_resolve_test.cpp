/*
 * Drives the ROM path resolver and its helpers against real files in a temporary folder, with a
 * fake dialog in place of the system's. The cases show the order of sources: a path on the command
 * line, then the path remembered in rom.cfg, then the dialog. A successful resolve rewrites
 * rom.cfg, so the calls within a test build on each other and cannot be reordered freely. The
 * result lands in the fixture's buffer, and the captured output tells which branch was taken.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/hash.h"
#include "host/startup/rom_resolve.h"
#include "tests/host/host_test_util.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/platform/fs_fault.h"

namespace {

// Repeatable file contents: the same seed gives the same bytes, and a longer string begins with
// the shorter one. Seeds that differ modulo 256 give strings that differ at every position.
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, 0);
  // With seed 7 the bytes start 7, 38, 69; at i = 9 the sum is 286, which wraps to 30.
  for (size_t i = 0; i < n; i++) s[i] = (char)((i * 31 + seed) & 0xFF);
  return s;
}

// Only has to be non-null: it is used with a file that cannot be opened, so there is nothing to
// compare it with.
const u8 kSomeDigest[32] = {0x5A};
std::vector<std::string> g_picks;  // answers of the fake dialog, first first
int g_pick_calls;

// An empty queue plays a user who cancels: false is returned and `out` is left alone. The call is
// counted first, so cancelled dialogs count too.
bool FakePicker(const char*, const PlatformFileFilter*, int, char* out, size_t size) {
  g_pick_calls++;
  if (g_picks.empty()) return false;
  snprintf(out, size, "%s", g_picks.front().c_str());
  g_picks.erase(g_picks.begin());
  return true;
}

// A folder standing for the executable's folder (rom.cfg lives there), with a
// fake dialog.
class RomResolve : public testing::Test {
 protected:
  // The picks and the counter are globals that outlive the fixture object, so each test has to
  // start by clearing them.
  void SetUp() override {
    platform_exe_path_override((dir / "brazenwing").c_str());
    platform_set_file_picker(FakePicker);
    g_picks.clear();
    g_pick_calls = 0;
  }
  void TearDown() override {
    platform_exe_path_override(nullptr);
    platform_set_file_picker(nullptr);
  }
  // Runs the SHA-256 resolver as a program start would. `words` is taken by value because argv
  // needs writable text that lives through the call. A null `sha` means that no identity is known.
  // Standard error goes to `out_err` when asked for, standard output to `stdout_text`.
  int Resolve(std::vector<std::string> words, const u8* sha, std::string* out_err = nullptr) {
    std::vector<char*> v;
    for (std::string& w : words) v.push_back(w.data());
    // Ends argv with a null as main's argv does; the count passed below leaves it out.
    v.push_back(nullptr);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int ok = velmora_launcher_resolve_rom_sha256((int)words.size(), v.data(), dest, sizeof dest, sha);
    stdout_text = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    if (out_err) *out_err = err;
    return ok;
  }
  host_test::TempDir dir;
  // Keeps its text from one Resolve to the next, so finding it empty after a refused call that
  // follows a successful one shows that the resolver cleared it.
  char dest[1024];
  std::string stdout_text;
};

}  // namespace

// The sizes fit the usual rule that a copier header leaves 512 bytes over a multiple of 1024: 2560
// leaves 512 and loses its first 512 bytes, 2048 leaves 0 and 1000 leaves 1000, so both stay
// whole. A file of 512 bytes is all header and loads as an image of size 0.
TEST_F(RomResolve, ImageDropsACopierHeaderOnly) {
  struct Case {
    size_t size;
    size_t image;
  } cases[] = {{2048 + 512, 2048}, {2048, 2048}, {1000, 1000}, {512, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes = Bytes(c.size, 7);
    host_test::WriteFile(dir / "rom.sfc", bytes);
    RomImage image;
    ASSERT_EQ(rom_image_load((dir / "rom.sfc").c_str(), &image), 1);
    EXPECT_EQ(image.size, c.image);
    // The difference of the sizes is what was dropped from the front, 512 or 0. For the 512-byte
    // file it equals the length, which substr accepts and answers with an empty string.
    EXPECT_EQ(std::string((const char*)image.data, image.size), bytes.substr(c.size - c.image));
    rom_image_free(&image);
  }
  // Unlike the file that is only a header, an empty file fails to load, and it passes neither
  // check even with a null digest or a CRC of 0.
  host_test::WriteFile(dir / "empty.sfc", "");
  RomImage image;
  EXPECT_EQ(rom_image_load((dir / "empty.sfc").c_str(), &image), 0);
  EXPECT_EQ(velmora_rom_verify_sha256((dir / "empty.sfc").c_str(), nullptr), 0);
  EXPECT_EQ(velmora_rom_verify_crc32((dir / "empty.sfc").c_str(), 0), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(rom_image_load((dir / "absent.sfc").c_str(), &image), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Cannot open '" + (dir / "absent.sfc") + "'\n");
}

TEST_F(RomResolve, DigestsAreOverTheImage) {
  std::string body = Bytes(4096, 3);
  // 512 + 4096 = 4608 bytes, 512 over a multiple of 1024. The expected digests are taken from the
  // body alone, so hashing the whole file would fail here.
  host_test::WriteFile(dir / "headered.smc", Bytes(512, 9) + body);
  u8 sha[32];
  sha256_compute(body.data(), body.size(), sha);
  u32 crc = crc32_compute(body.data(), body.size());
  std::string p = dir / "headered.smc";
  EXPECT_EQ(velmora_rom_verify_sha256(p.c_str(), sha), 1);
  EXPECT_EQ(velmora_rom_verify_crc32(p.c_str(), crc), 1);
  u8 other[32] = {};
  testing::internal::CaptureStderr();
  EXPECT_EQ(velmora_rom_verify_sha256(p.c_str(), other), 0);
  // Flipping the lowest bit gives a CRC that is certain to differ from the real one.
  EXPECT_EQ(velmora_rom_verify_crc32(p.c_str(), crc ^ 1), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Launcher] ROM SHA-256 mismatch.\n\nExpected:\n0000000000000000000000000000000000000000000000000000000000000000\n\nGot:\n"),
            std::string::npos);
  char crc_line[64];
  snprintf(crc_line, sizeof crc_line, "Expected: %08X\nGot:      %08X\n", crc ^ 1, crc);
  EXPECT_NE(err.find(crc_line), std::string::npos);

  // The real digest is only known at run time, so it is put into the last entry of a writable
  // copy. The answer is the index of the match, 2; with the count cut to 2 that entry is out of
  // reach and the answer is -1.
  const u8 list[3][32] = {{1}, {2}, {}};
  u8 copy[3][32];
  memcpy(copy, list, sizeof copy);
  memcpy(copy[2], sha, 32);
  EXPECT_EQ(velmora_rom_match_sha256(p.c_str(), copy, 3), 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(velmora_rom_match_sha256(p.c_str(), copy, 2), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("matches no known hash."), std::string::npos);
}

TEST_F(RomResolve, CommandLineMismatchWarnsCacheMismatchAsksAgain) {
  std::string rom = dir / "game.sfc";
  host_test::WriteFile(rom, Bytes(2048, 1));
  u8 wrong[32] = {0xAB};
  std::string err;
  ASSERT_EQ(Resolve({"bw", rom}, wrong, &err), 1);
  EXPECT_STREQ(dest, rom.c_str());
  EXPECT_NE(err.find("[Launcher] Warning: SHA-256 mismatch for '" + rom + "' - continuing anyway\n"), std::string::npos);
  EXPECT_EQ(stdout_text, "[Launcher] ROM: " + rom + "\n");
  // The ROM is remembered despite the mismatch, which is what sets up the next step.
  EXPECT_EQ(host_test::ReadFile(dir / "rom.cfg"), rom + "\n");
  EXPECT_EQ(g_pick_calls, 0);

  // The same ROM remembered in rom.cfg is refused; the dialog opens and is cancelled.
  ASSERT_EQ(Resolve({"bw"}, wrong, &err), 0);
  EXPECT_EQ(g_pick_calls, 1);
  EXPECT_STREQ(dest, "");
  EXPECT_NE(err.find("ROM SHA-256 mismatch."), std::string::npos);
  EXPECT_NE(err.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos);

  // A wrong pick makes the dialog open again; the right one is taken and remembered.
  std::string right = dir / "right.sfc";
  host_test::WriteFile(right, Bytes(1024, 5));
  u8 right_sha[32];
  std::string right_bytes = Bytes(1024, 5);
  sha256_compute(right_bytes.data(), right_bytes.size(), right_sha);
  // rom.cfg still names the wrong ROM, so it is refused before the first dialog opens. The dialog
  // then gives the wrong file and the right one, hence two calls.
  g_picks = {rom, right};
  g_pick_calls = 0;
  ASSERT_EQ(Resolve({"bw"}, right_sha, &err), 1);
  EXPECT_EQ(g_pick_calls, 2);
  EXPECT_STREQ(dest, right.c_str());
  EXPECT_EQ(host_test::ReadFile(dir / "rom.cfg"), right + "\n");
}

TEST_F(RomResolve, UnknownIdentityAcceptsAndRemembers) {
  std::string rom = dir / "any.sfc";
  host_test::WriteFile(rom, Bytes(3000, 2));
  g_picks = {rom};
  // The word with dashes must be passed over: taken as a path it would not open, and that would
  // end resolution before the dialog.
  ASSERT_EQ(Resolve({"bw", "--flag-is-not-a-rom"}, nullptr), 1);
  EXPECT_STREQ(dest, rom.c_str());
  EXPECT_EQ(host_test::ReadFile(dir / "rom.cfg"), rom + "\n");
}

// A path that does not open is refused wherever it comes from and is never
// remembered: a mistyped command-line path ends resolution at once, and a
// rom.cfg naming a vanished file leads to the dialog.
TEST_F(RomResolve, UnopenablePathIsNeverRemembered) {
  std::string rom = dir / "any.sfc";
  host_test::WriteFile(rom, Bytes(3000, 2));
  // Plants a good path in rom.cfg. The loop can then show that a bad command-line path neither
  // replaces it nor falls back to it.
  ASSERT_EQ(Resolve({"bw", rom}, nullptr), 1);
  std::string absent = dir / "absent.sfc";
  // Both with and without a digest to check, the outcome is the same. The casts give the list one
  // element type, which the loop needs.
  for (const u8* sha : {static_cast<const u8*>(nullptr), static_cast<const u8*>(kSomeDigest)}) {
    g_pick_calls = 0;
    std::string err;
    EXPECT_EQ(Resolve({"bw", absent}, sha, &err), 0);
    EXPECT_STREQ(dest, "");
    EXPECT_NE(err.find("[Launcher] Cannot open '" + absent + "'\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("continuing anyway"), std::string::npos) << err;
    EXPECT_EQ(g_pick_calls, 0);
    EXPECT_EQ(host_test::ReadFile(dir / "rom.cfg"), rom + "\n");
  }
  host_test::WriteFile(dir / "rom.cfg", absent + "\n");
  g_picks = {rom};
  g_pick_calls = 0;
  ASSERT_EQ(Resolve({"bw"}, nullptr), 1);
  EXPECT_EQ(g_pick_calls, 1);
  EXPECT_STREQ(dest, rom.c_str());
  EXPECT_EQ(host_test::ReadFile(dir / "rom.cfg"), rom + "\n");
}

TEST_F(RomResolve, RomCfgFirstLineWithoutLineBreaks) {
  struct Case {
    const char* text;
    int ok;
    const char* path;
  } cases[] = {{"/x/game.sfc\r\n/other\n", 1, "/x/game.sfc"},
               {"/x/game.sfc", 1, "/x/game.sfc"},
               {"\r\n/x/game.sfc\n", 0, ""},
               {"", 0, ""}};
  for (const Case& c : cases) {
    host_test::WriteFile(dir / "rom.cfg", c.text);
    // The buffer starts filled so that an empty result proves it was written. A blank first line
    // counts as no path, even when the second line holds one.
    char buf[256] = "junk";
    EXPECT_EQ(velmora_rom_cache_read(buf, sizeof buf), c.ok);
    EXPECT_STREQ(buf, c.path);
  }
  EXPECT_EQ(velmora_rom_cache_write(""), 0);
  EXPECT_EQ(velmora_rom_cache_write("/y/z.sfc"), 1);
  EXPECT_EQ(host_test::ReadFile(dir / "rom.cfg"), "/y/z.sfc\n");
}

// rom.cfg is replaced through a temporary file: a write stopped at any step
// (a crash, a refused step) leaves the remembered path as it was.
TEST_F(RomResolve, RomCfgStaysWholeWhenAWriteStops) {
  // Each step fails in two ways: stopping throws out of the write as a crash would, while refusing
  // lets the write go on to report 0 and remove its temporary file. Only the refused case is
  // checked for that file.
  for (const char* op : {"write", "fsync", "rename"}) {
    host_test::WriteFile(dir / "rom.cfg", "/old/game.sfc\n");
    fs_fault::stop_at(op);
    EXPECT_THROW(velmora_rom_cache_write("/new/game.sfc"), fs_fault::Stopped) << op;
    platform_fs_set_fault_hook(nullptr);
    EXPECT_EQ(host_test::ReadFile(dir / "rom.cfg"), "/old/game.sfc\n") << op;

    fs_fault::refuse_at(op);
    EXPECT_EQ(velmora_rom_cache_write("/new/game.sfc"), 0) << op;
    platform_fs_set_fault_hook(nullptr);
    EXPECT_EQ(host_test::ReadFile(dir / "rom.cfg"), "/old/game.sfc\n") << op;
    EXPECT_FALSE(std::filesystem::exists(dir / "rom.cfg.tmp")) << op;
  }
  EXPECT_EQ(velmora_rom_cache_write("/new/game.sfc"), 1);
  EXPECT_EQ(host_test::ReadFile(dir / "rom.cfg"), "/new/game.sfc\n");
}

TEST_F(RomResolve, FindBesideExeAndSameImage) {
  host_test::CwdGuard cwd;
  char buf[1024];
  FindRomBesideExeNamed("Brazenwing (USA).sfc", buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  host_test::WriteFile(dir / "Brazenwing (USA).sfc", "x");
  FindRomBesideExeNamed("Brazenwing (USA).sfc", buf, sizeof buf);
  EXPECT_EQ(std::string(buf), dir / "Brazenwing (USA).sfc");
  // The buffer still holds the path found above, so this also shows that it is emptied when there
  // is no name to look for.
  FindRomBesideExeNamed("", buf, sizeof buf);
  EXPECT_STREQ(buf, "");

  host_test::WriteFile(dir / "a.sfc", Bytes(5000, 1));
  host_test::WriteFile(dir / "b.sfc", Bytes(5000, 1));
  host_test::WriteFile(dir / "c.sfc", Bytes(5000, 2));
  // One byte longer than a.sfc and otherwise equal to it, so only the length tells them apart.
  host_test::WriteFile(dir / "d.sfc", Bytes(5001, 1));
  EXPECT_TRUE(SameRomImage((dir / "a.sfc").c_str(), (dir / "b.sfc").c_str()));
  EXPECT_FALSE(SameRomImage((dir / "a.sfc").c_str(), (dir / "c.sfc").c_str()));
  EXPECT_FALSE(SameRomImage((dir / "a.sfc").c_str(), (dir / "d.sfc").c_str()));
  EXPECT_FALSE(SameRomImage((dir / "a.sfc").c_str(), (dir / "absent.sfc").c_str()));
  EXPECT_FALSE(SameRomImage((dir / "a.sfc").c_str(), dir.path().c_str()));
  EXPECT_TRUE(SameRomImage("", (dir / "c.sfc").c_str()));
  // Equal path texts count as the same image, though the test creates no such file.
  EXPECT_TRUE(SameRomImage("/same/text", "/same/text"));
}

TEST_F(RomResolve, CrcAndListChecks) {
  std::string rom = dir / "game.sfc";
  std::string bytes = Bytes(2048, 4);
  host_test::WriteFile(rom, bytes);
  u32 crc = crc32_compute(bytes.data(), bytes.size());
  // Does the work of Resolve for any resolver; it is generic because every lambda passed in has
  // its own type.
  auto run = [&](auto resolver, std::vector<std::string> words, std::string* err) {
    std::vector<char*> v;
    for (std::string& w : words) v.push_back(w.data());
    v.push_back(nullptr);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int ok = resolver((int)words.size(), v.data());
    // The text is not needed, but the capture must be ended: gtest allows one standard output
    // capture at a time, and the next run starts another.
    testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    return ok;
  };
  std::string err;
  auto crc_check = [&](u32 want) {
    // `want` is copied because the parameter is gone by the time the returned lambda runs.
    return [&, want](int argc, char** argv) { return velmora_launcher_resolve_rom(argc, argv, dest, sizeof dest, want); };
  };
  EXPECT_EQ(run(crc_check(crc ^ 1), {"bw", rom}, &err), 1);
  EXPECT_NE(err.find("[Launcher] Warning: CRC mismatch for '" + rom + "' - continuing anyway\n"), std::string::npos);
  EXPECT_EQ(run(crc_check(crc ^ 1), {"bw"}, &err), 0);  // the same ROM from rom.cfg is refused
  EXPECT_NE(err.find("ROM CRC32 mismatch."), std::string::npos);
  EXPECT_EQ(run(crc_check(crc), {"bw"}, &err), 1);
  // A wanted CRC of 0 accepts the remembered ROM that `crc ^ 1` was refused for: it means no
  // check.
  EXPECT_EQ(run(crc_check(0), {"bw"}, &err), 1);

  u8 list[1][32] = {{0x55}};
  auto list_check = [&](int argc, char** argv) {
    return velmora_launcher_resolve_rom_sha256_multi(argc, argv, dest, sizeof dest, list, 1);
  };
  // With a list, a remembered ROM that matches nothing is loaded with a warning, where a single
  // wanted CRC refused it.
  EXPECT_EQ(run(list_check, {"bw"}, &err), 1);
  EXPECT_NE(err.find("[Launcher] Warning: '" + rom +
                     "' is not a recognized ROM for this build - loading anyway; the game may misbehave.\n"),
            std::string::npos);
  // An unreadable remembered ROM asks again; the dialog is cancelled.
  host_test::WriteFile(dir / "rom.cfg", dir / "gone.sfc\n");
  g_pick_calls = 0;
  EXPECT_EQ(run(list_check, {"bw"}, &err), 0);
  EXPECT_NE(err.find("[Launcher] '" + (dir / "gone.sfc") + "' is not readable - pick again.\n"), std::string::npos);
  EXPECT_EQ(g_pick_calls, 1);
}

// A cartridge image shorter than its header says is cut short, unless it
// fills whole 32 KB banks (dumps of sizes between two powers of two do);
// behind a copier header the image is measured without it.
TEST(RomCutShort, ShorterThanTheHeaderAndNotWholeBanks) {
  const std::string rom = host_test::ReadFile(std::string(VELMORA_TEST_ROM_DIR) + "/smoke.sfc");
  ASSERT_EQ(rom.size(), 131072u) << "a 128 KB LoROM whose header gives 128 KB";
  const std::string copier(512, '\0');
  // 98304 bytes are exactly 3 banks of 32768 and pass; 100000 are 3 banks and 1696 bytes over, so
  // they are reported. With the copier header that file has 100512 bytes, 160 over a multiple of
  // 1024, so here the size alone does not give the copier header away.
  struct Case {
    const char* what;
    std::string image;
    const char* why;  // null: not cut short
  } cases[] = {
      {"whole", rom, nullptr},
      {"cut inside a bank", rom.substr(0, 100000), "the file is cut short: 100000 bytes, where its header gives 128 KB"},
      {"cut to whole banks", rom.substr(0, 98304), nullptr},
      {"behind a copier header, cut", copier + rom.substr(0, 100000),
       "the file is cut short: 100000 bytes, where its header gives 128 KB"},
      {"behind a copier header, whole", copier + rom, nullptr},
      {"no header at all", std::string(100000, '\0'), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char why[160] = "unset";
    const bool cut = velmora_rom_cut_short((const u8*)c.image.data(), c.image.size(), why, sizeof why);
    EXPECT_EQ(cut, c.why != nullptr);
    // The text is compared only for an image that is cut short; what the buffer holds otherwise is
    // left open.
    if (c.why) EXPECT_STREQ(why, c.why);
  }
}
