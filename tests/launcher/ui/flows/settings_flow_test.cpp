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
    ConfigReset();
    dir.Write("config.ini", ConfigDefaultIniText(false));  // the host's file of a first start
    HostParses();
    g_game = &kGameHost;
    g_pad_count = 0;
    s_player_tab = 0;
    // What the host hands over and the launcher window does before drawing.
    LauncherSeed(&settings, &desc, "config.ini", false);
    launcher_settings_load(&settings, &desc);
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
    launcher_model_commit(m(), &settings);
    launcher_settings_save(&m()->settings, &baseline, &desc);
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

  RecompLauncherCSettings baseline{};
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
