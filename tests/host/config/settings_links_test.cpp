// Every settings file takes one rule for a symbolic link at its name: the
// write goes through the link to the file it leads to (made there when it is
// not there yet, its permission bits kept when it is) and the link stays.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "content/variants.h"
#include "game/game_frame.h"
#include "host/config/config.h"
#include "host/input/keybinds.h"
#include "host/startup/rom_resolve.h"
#include "launcher/model/launcher_ini.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/platform/netplay/recomp_moderation.h"
#include "launcher/platform/window/launcher_session.h"
#include "mods/mod_runtime.h"
#include "platform/process.h"
#include "tests/host/host_test_util.h"

namespace {

namespace fs = std::filesystem;
using std::string;

struct Writer {
  const char* file;  // its name in the folder the writer is pointed at
  std::function<void(const string& folder)> write;
  const char* holds;  // a piece of what it writes
  // It edits the file it has read, so a link to no file yet is left as it
  // is (the file the user's settings are in may be away).
  bool needs_a_file = false;
};

const Writer kWriters[] = {
    {"config.ini", [](const string& d) { WriteConfigFile((d + "/config.ini").c_str()); }, "WindowScale = ", true},
    {"config.ini",
     [](const string& d) { launcher_ini_kv_write((d + "/config.ini").c_str(), "Graphics", "WindowScale", "4"); },
     "WindowScale = 4\n", true},
    {"keybinds.ini",
     [](const string& d) {
       testing::internal::CaptureStdout();
       keybinds_init((d + "/brazenwing").c_str());
       keybinds_set_button(1, 0, 4);
       keybinds_save();
       testing::internal::GetCapturedStdout();
     },
     "a       = A\n"},
    {"rom.cfg",
     [](const string& d) {
       platform_exe_path_override((d + "/brazenwing").c_str());
       velmora_rom_cache_write("/roms/new.sfc");
       platform_exe_path_override(nullptr);
     },
     "/roms/new.sfc\n"},
    {"disc.cfg", [](const string& d) { lm_write_sidecar_in_dir(d.c_str(), "disc.cfg", "/roms/new.sfc"); },
     "/roms/new.sfc\n"},
    {"launcher-window.ini",
     [](const string& d) { launcher_window_size_save((d + "/launcher-window.ini").c_str(), 1280, 720); },
     "logical_width=1280\n"},
    {"state.toml",
     [](const string& d) {
       Velmora::state() = Velmora::Runtime{};
       Velmora::state().mods_dir = d;
       Velmora::state().shared_resources["k"] = "/shared";
       Velmora::save_state(Velmora::state());
       Velmora::state() = Velmora::Runtime{};
     },
     "path = \"/shared\"\n"},
    {"brazenwing.ini", [](const string& d) { game_options_load((d + "/brazenwing.ini").c_str()); },
     "AudioDeclick", true},
    {"moderation.ini",
     [](const string& d) {
       recomp_moderation_load(d.c_str());
       recomp_moderation_set("someone", "", 2);
       recomp_moderation_save();
     },
     "someone", true},
    {"variants/last-selection.txt",
     [](const string& d) { snes_variant_store_last_selection(d.c_str(), nullptr, 0); }, "\n0\n"},
};

}  // namespace

TEST(SettingsFileLinks, EveryWriterWritesThroughALinkAndKeepsIt) {
  for (const Writer& w : kWriters) {
    for (const bool target_there : {true, false}) {
      SCOPED_TRACE(string(w.file) + (target_there ? ", a link to a file" : ", a link to a file not made yet"));
      host_test::TempDir dir;
      const string name = dir / w.file;
      fs::create_directories(fs::path(name).parent_path());
      fs::create_directories(dir / "kept");
      const string target = dir / "kept/settings";
      if (target_there) {
        host_test::WriteFile(target, "[Sound]\nVolume = 50\n");
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
      }
      // A relative link, as `ln -s` makes one, from the file's own folder.
      const fs::path link_target = fs::relative(target, fs::path(name).parent_path());
      fs::create_symlink(link_target, name);
      testing::internal::CaptureStderr();
      w.write(dir.path());
      testing::internal::GetCapturedStderr();
      if (!fs::is_symlink(name)) {
        ADD_FAILURE() << "the link was replaced";
        continue;
      }
      EXPECT_EQ(fs::read_symlink(name), link_target);
      if (!target_there && w.needs_a_file) {
        EXPECT_FALSE(fs::exists(target));
        continue;
      }
      EXPECT_NE(host_test::ReadFile(target).find(w.holds), string::npos) << host_test::ReadFile(target);
      struct stat st;
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      if (target_there) EXPECT_EQ(st.st_mode & 0777, 0640u);
      for (const auto& e : fs::directory_iterator(fs::path(name).parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), string::npos) << e.path();
    }
  }
}

// A sidecar emptied through a link loses the file the link leads to, not
// the link; what is no regular file there is left as it is.
TEST(SettingsFileLinks, AnEmptiedSidecarIsRemovedThroughItsLink) {
  host_test::TempDir dir;
  fs::create_directories(dir / "kept");
  host_test::WriteFile(dir / "kept/bios.cfg", "/bios/old.bin\n");
  fs::create_symlink("kept/bios.cfg", dir / "bios.cfg");
  lm_write_sidecar_in_dir(dir.path().c_str(), "bios.cfg", nullptr);
  EXPECT_TRUE(fs::is_symlink(dir / "bios.cfg"));
  EXPECT_FALSE(fs::exists(dir / "kept/bios.cfg"));
  // Written again, through the same link.
  lm_write_sidecar_in_dir(dir.path().c_str(), "bios.cfg", "/bios/new.bin");
  EXPECT_EQ(host_test::ReadFile(dir / "kept/bios.cfg"), "/bios/new.bin\n");

  fs::create_directory(dir / "disc.cfg");
  lm_write_sidecar_in_dir(dir.path().c_str(), "disc.cfg", "");
  EXPECT_TRUE(fs::is_directory(dir / "disc.cfg"));
}
