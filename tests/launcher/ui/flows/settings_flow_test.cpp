// The settings and controller pages driven headless as a player would, with
// the game's own description from the desktop host, closed as the launcher
// window and the host close them; then the host's own readers read back what
// the pages wrote: config.ini (video, shader, pad buttons) and keybinds.ini.
#include <gtest/gtest.h>

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_scancode.h>

#include <cstring>
#include <string>

#include "bindings/pad_names.h"
#include "game/desktop_game_host.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/input/keybinds.h"
#include "host/input/keymap.h"
#include "host/startup/launcher_bridge.h"
#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/platform/files/launcher_settings_file.h"
#include "launcher/ui/controllers/controller_panel.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/launcher/ui/front_end_fixture.h"

namespace {

class SettingsFlow : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    // The host reads keybinds.ini beside the program; the launcher writes it
    // in the working folder: here they are one folder.
    platform_exe_path_override(dir.Path("brazenwing").c_str());
    Open(ConfigDefaultIniText(false));  // the host's file of a first start
  }
  // The host starts on `file` and opens the launcher.
  void Open(const std::string& file) {
    ConfigReset();
    dir.Write("config.ini", file);
    HostParses();
    g_game = &kGameHost;
    g_pad_count = 0;
    s_player_tab = 0;
    // What the host hands over and the launcher window does before drawing.
    LauncherSeed(&settings, &desc, "config.ini", false);
    launcher_settings_load(&settings, &desc);
    loaded = settings;
    Start();
    m()->settings_supported = launcher_settings_supported(&desc);
    ::testing::internal::CaptureStdout();
    launcher_binds_load(m(), desc.config_path, desc.keybinds_path);
    ::testing::internal::GetCapturedStdout();
    baseline = m()->settings;
  }
  void TearDown() override {
    g_game = nullptr;
    g_pad_count = 0;
    ConfigReset();
    FrontEndTest::TearDown();
  }

  // The host's start-up reading of the configuration.
  void HostParses() {
    ConfigReset();
    ConfigUseRewindDefaults(kGameHost.rewind_depth_default, kGameHost.rewind_interval_default);
    ParseConfigFile("config.ini");
  }
  // Closing: the window writes the keys this run changed, the host takes the
  // settings back and writes its whole file.
  void Close() {
    launcher_settings_save(&m()->settings, &baseline, &desc);
    launcher_settings_keep_untouched(&m()->settings, &baseline, &loaded, &desc);
    launcher_model_commit(m(), &settings);
    ::testing::internal::CaptureStdout();
    LauncherCommit(&settings, "config.ini");
    ::testing::internal::GetCapturedStdout();
  }
  // A click on the launcher as drawn, then a frame for it to settle.
  void Press(const std::string& label) {
    Step();
    ASSERT_TRUE(Click(label)) << label;
    Step();
  }

  RecompLauncherCSettings baseline{}, loaded{};
};

}  // namespace

TEST_F(SettingsFlow, VideoChoicesReachTheHostsConfiguration) {
  ASSERT_TRUE(desc.shader_offered && desc.rewind_offered && desc.renderer_offered) << "the game's own offers";
  Step();
  Press("Settings");
  ASSERT_EQ(m()->view, kLauncherViewSettings);
  Press("##renderer");
  Press("OpenGL");
  Press("##filter");  // Linear filtering
  ASSERT_TRUE(m()->settings.rewind_enabled) << "on by default";
  const std::string depth = std::to_string(m()->settings.rewind_depth);
  ASSERT_EQ(depth, "100");
  Press(depth);  // the Rewind buffer cycler
  EXPECT_EQ(m()->settings.rewind_depth, 150);
  Press("##shader_preset");
  Press("Soft Scanlines");
  EXPECT_TRUE(ui.HasText("Soft Scanlines"));
  Close();

  const std::string file = dir.Read("config.ini");
  EXPECT_NE(file.find("Shader = assets/shaders/soft-scanlines.glslp"), std::string::npos) << file;
  HostParses();
  EXPECT_EQ(g_config.output_method, kOutputMethod_OpenGL);
  EXPECT_STREQ(g_config.renderer, "opengl");
  EXPECT_TRUE(g_config.linear_filtering);
  EXPECT_TRUE(g_config.rewind_enabled);
  EXPECT_EQ(g_config.rewind_depth, 150);
  ASSERT_NE(g_config.shader_path, nullptr);
  EXPECT_STREQ(g_config.shader_path, "assets/shaders/soft-scanlines.glslp");
}

TEST_F(SettingsFlow, KeysAndPadButtonsBoundByCaptureReachTheHost) {
  Step();
  Press("Configure");
  ASSERT_EQ(m()->view, kLauncherViewController);
  // On the keyboard player 1's A button is on X: press its button, then G.
  Press("##csrc");
  Press("Keyboard");
  ASSERT_EQ(m()->settings.source[0], kLauncherSourceKeyboard);
  Press("X");
  ASSERT_TRUE(m()->capture.armed);
  KeyDown(SDL_SCANCODE_G);
  EXPECT_FALSE(m()->capture.armed);
  Step();
  EXPECT_NE(ui.Find("G"), nullptr);

  // A pad is connected and chosen; its B button goes to the left stick's click.
  g_pads[0] = TestPad(21, "Test Pad", "03000000aaaa0000bbbb000000000000");
  g_pad_count = 1;
  Press("##csrc");
  Press("Test Pad");
  ASSERT_EQ(m()->settings.source[0], kLauncherSourceGamepad);
  Press("A");  // the pad label of the SNES B button
  ASSERT_TRUE(m()->capture.armed && m()->capture.pad);
  Event(PadButton(21, SDL_GAMEPAD_BUTTON_LEFT_STICK));
  EXPECT_FALSE(m()->capture.armed);
  Close();

  EXPECT_NE(dir.Read("keybinds.ini").find("a       = G"), std::string::npos) << dir.Read("keybinds.ini");
  HostParses();
  ConfigReloadGamepadMap("config.ini");
  ::testing::internal::CaptureStdout();
  keybinds_init(dir.Path("brazenwing").c_str());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(keybinds_get_button(1, 0), (u32)SDL_SCANCODE_G) << "row a";
  const char* l3 = "L3";
  const int id = pad_config_name_parse(&l3);
  ASSERT_GE(id, 0);
  EXPECT_EQ(FindCmdForGamepadButton(id, 0), kCmd_Controls + 7) << "the SNES B (position 7 of the pad order)";
  EXPECT_TRUE(g_config.enable_gamepad1);
}

namespace {

// The file with every LF as CR LF.
std::string Crlf(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

int s_config_renames;

}  // namespace

// Opening the settings page and closing changes no byte of config.ini, whatever
// values it holds; one change made on the page changes that one line, in one
// replacement of the file, in the file's own line ends.
TEST_F(SettingsFlow, ClosingWritesWhatChangedAndNothingElse) {
  const std::string first = ConfigDefaultIniText(false);
  // Values the pages cannot show: a scale above the list, a fullscreen mode
  // the game takes as windowed, more run-ahead frames than the game runs.
  const std::string by_hand = Replaced(
      Replaced(Replaced(first, "WindowScale = 3", "WindowScale = 9"), "Fullscreen = 0", "Fullscreen = 5"),
      "DisableFrameDelay = 0\n", "DisableFrameDelay = 0\nRunAhead = 7\n");
  ASSERT_NE(by_hand.find("RunAhead = 7"), std::string::npos);
  struct Case {
    const char* name;
    std::string file;
    const char* volume_line;  // as the volume's line must read after the change
  } cases[] = {
      {"a first start's file", first, "Volume = 95\n"},
      {"the same in CR LF", Crlf(first), "Volume = 95\r\n"},
      {"values set by hand", by_hand, "Volume = 95\n"},
  };
  for (const Case& c : cases) {
    for (bool change : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (change ? ", volume down" : ", untouched"));
      Open(c.file);
      Step();
      Press("Settings");
      ASSERT_EQ(m()->view, kLauncherViewSettings);
      for (int i = 0; i < 3; i++) Step();
      if (c.name == std::string("values set by hand")) {
        EXPECT_TRUE(ui.HasText("9x")) << "the scale as the game takes it";
        EXPECT_FALSE(ui.HasText("Exclusive")) << "5 is no fullscreen for the game";
        EXPECT_TRUE(ui.HasText("4 frames")) << "the game runs 4 frames ahead at most";
      }
      if (change) {
        std::vector<const UiItem*> minus = ui.FindAll("-");
        ASSERT_FALSE(minus.empty());
        ui.Click(*minus.front(), Drawer());
        Step();
        ASSERT_EQ(m()->settings.volume, 95) << "the volume row's minus";
      }
      s_config_renames = 0;
      platform_fs_set_fault_hook([](const char* op, const char* path) {
        s_config_renames += strcmp(op, "rename") == 0 && strstr(path, "config.ini") != nullptr;
        return false;
      });
      Close();
      platform_fs_set_fault_hook(nullptr);
      const std::string after = dir.Read("config.ini");
      if (!change) {
        EXPECT_EQ(after, c.file);
        EXPECT_EQ(s_config_renames, 0);
        continue;
      }
      const std::string old_line = c.file.find("Volume = 100\r\n") != std::string::npos ? "Volume = 100\r\n"
                                                                                         : "Volume = 100\n";
      EXPECT_EQ(after, Replaced(c.file, old_line, c.volume_line));
      EXPECT_EQ(s_config_renames, 1);
    }
  }
}
