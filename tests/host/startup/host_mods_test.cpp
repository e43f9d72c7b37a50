// The mods runtime of a build that names no ROM digest: a ROM known before
// the launcher opens gives the launcher its mods provider with the built-in
// package, and PLAY with another ROM moves the catalog to that ROM keeping
// what the player switched on. Then the real program, started on a
// remembered ROM, opens its launcher with the mods runtime for that ROM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/hash.h"
#include "game/builtin_package.h"
#include "game/desktop_game_host.h"
#include "game/mods_builtin.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/startup/host_mods.h"
#include "host/startup/launcher_bridge.h"
#include "host/startup/rom_resolve.h"
#include "launcher/model/launcher_records.h"
#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime_services.h"
#include "platform/process.h"
#include "tests/host/test_files.h"

namespace fs = std::filesystem;

namespace {

std::string TestRom(const char* name) {
  const char* dir = getenv("VELMORA_TEST_ROM_DIR");
  return std::string(dir ? dir : VELMORA_TEST_ROM_DIR) + "/" + name;
}

std::string RomSha256(const std::string& path) {
  RomImage image;
  if (!rom_image_load(path.c_str(), &image)) return "";
  u8 digest[32];
  sha256_compute(image.data, image.size, digest);
  rom_image_free(&image);
  char hex[65];
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

bool Lists(const RecompLauncherCModProvider* p, const char* package_id) {
  for (int i = 0; p && i < p->package_count(p->user_data); i++) {
    RecompLauncherCModPackage pkg{};
    if (p->package_get(p->user_data, i, &pkg) && strcmp(pkg.id, package_id) == 0) return true;
  }
  return false;
}

class HostMods : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kGameHost.rom_sha256 && kGameHost.rom_sha256[0]) GTEST_SKIP() << "this build names the ROM's digest";
    for (const char* name : {"smoke.sfc", "frame_nmi.sfc"})
      if (!fs::exists(TestRom(name))) GTEST_SKIP() << "test ROM not built: " << TestRom(name);
    cwd = std::make_unique<ScopedCwd>(dir.path);
    platform_exe_path_override(dir.Path("brazenwing").c_str());
    ConfigReset();
    g_game = &kGameHost;
    g_mods_ready = 0;
    RegisterVeskBuiltinMods();  // as the program does before the runtime starts
    HostModsConfigure(false);
  }
  void TearDown() override {
    g_game = nullptr;
    g_mods_ready = 0;
    platform_exe_path_override(nullptr);
    cwd.reset();
  }
  const RecompLauncherCModProvider* Seeded() {
    RecompLauncherCSettings settings{};
    RecompLauncherCGameDesc desc{};
    LauncherSeed(&settings, &desc, "config.ini", false);
    return desc.mod_provider;
  }
  std::string BuiltinManifest() {
    return TempDir::ReadFile(
        dir.Path(std::string("mods/preloaded/packages/") + kVeskBuiltinPackageId + "/1.0.0/manifest.toml"));
  }

  TempDir dir;
  std::unique_ptr<ScopedCwd> cwd;
};

TEST_F(HostMods, AKnownRomGivesTheLauncherTheCatalogForIt) {
  EXPECT_EQ(Seeded(), nullptr) << "no ROM known: no identity, no catalog";
  const std::string rom = TestRom("smoke.sfc");
  ASSERT_TRUE(HostModsFollowRom(rom.c_str()));
  const RecompLauncherCModProvider* p = Seeded();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Lists(p, kVeskBuiltinPackageId));
  EXPECT_GT(p->feature_count(p->user_data), 0);
  EXPECT_NE(BuiltinManifest().find("rom_sha256 = \"" + RomSha256(rom) + "\""), std::string::npos);
  EXPECT_EQ(p->commit(p->user_data, rom.c_str()), 1) << p->error(p->user_data);
}

TEST_F(HostMods, PlayWithAnotherRomMovesTheCatalogAndKeepsTheSelection) {
  const std::string first = TestRom("smoke.sfc"), second = TestRom("frame_nmi.sfc");
  ASSERT_NE(RomSha256(first), RomSha256(second));
  ASSERT_TRUE(HostModsFollowRom(first.c_str()));
  const RecompLauncherCModProvider* p = Seeded();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->feature_enable(p->user_data, kVeskBuiltinPackageId, "infinite_lives", 1), 1) << p->error(p->user_data);

  // The launcher commits at PLAY with the ROM the player chose there.
  EXPECT_EQ(p->commit(p->user_data, second.c_str()), 1) << p->error(p->user_data);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c(kVeskBuiltinPackageId, "infinite_lives"), 1);
  EXPECT_NE(BuiltinManifest().find("rom_sha256 = \"" + RomSha256(second) + "\""), std::string::npos);
  // The host's own commit of the launched ROM then agrees.
  EXPECT_TRUE(HostModsFollowRom(second.c_str()));
  EXPECT_EQ(snes_mod_runtime_commit_c(second.c_str()), 1) << snes_mod_runtime_last_error_c();
  EXPECT_TRUE(Lists(Seeded(), kVeskBuiltinPackageId));
}

// The program on a ROM remembered in rom.cfg: its launcher opens with the
// mods runtime started for that ROM (the built-in package written for it),
// before the player has chosen anything.
TEST(HostModsProgram, TheLauncherOpensWithTheRememberedRomsCatalog) {
  if (kGameHost.rom_sha256 && kGameHost.rom_sha256[0]) GTEST_SKIP() << "this build names the ROM's digest";
  const std::string rom = TestRom("smoke.sfc");
  if (!fs::exists(rom)) GTEST_SKIP() << "test ROM not built: " << rom;
  TempDir dir;
  const std::string exe = dir.Path("brazenwing-interp");
  fs::copy_file(BRAZENWING_INTERP_BIN, exe);
  dir.Write("rom.cfg", rom + "\n");
  dir.Write("config.ini", "[General]\nDisableFrameDelay = 1\n");
  const std::string log = dir.Path("run.log");
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    if (chdir(dir.path.c_str()) != 0) _exit(120);
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("LNG_SCRIPT", "wait:2;quit", 1);
    const char* asan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    for (const char* name : {"VELMORA_NO_LAUNCHER", "VELMORA_RUN_FRAMES", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    alarm(120);  // the run's time limit; SIGALRM ends it
    execl(exe.c_str(), exe.c_str(), "--launcher", (char*)nullptr);
    _exit(121);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string output = TempDir::ReadFile(log);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  const size_t catalog = output.find("mods: catalog for the ROM " + RomSha256(rom).substr(0, 16));
  const size_t launcher_ends = output.find("launcher: action=1");
  ASSERT_NE(catalog, std::string::npos) << output;
  EXPECT_LT(catalog, launcher_ends) << output;
  EXPECT_NE(output.find("exit: player quit from the launcher"), std::string::npos) << output;
  const std::string manifest = TempDir::ReadFile(
      dir.Path(std::string("mods/preloaded/packages/") + kVeskBuiltinPackageId + "/1.0.0/manifest.toml"));
  EXPECT_NE(manifest.find("rom_sha256 = \"" + RomSha256(rom) + "\""), std::string::npos) << manifest;
}

}  // namespace
