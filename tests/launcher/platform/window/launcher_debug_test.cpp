// The script driver without a window: how LNG_SCRIPT is split into commands,
// one command per step, waits, the end of the script, commands that need the
// model while none is drawn, and the model changes of each command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/window/launcher_debug.h"
#include "launcher/platform/window/launcher_platform.h"

namespace {

class ScriptDriver : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("LNG_SCRIPT");
    launcher_debug_init();
  }
  // Loads a script; returns what the driver printed.
  std::string Load(const std::string& script) {
    setenv("LNG_SCRIPT", script.c_str(), 1);
    ::testing::internal::CaptureStderr();
    launcher_debug_init();
    return ::testing::internal::GetCapturedStderr();
  }
  bool Step() { return launcher_debug_step(&platform, model.get()); }
  LauncherModel* Fresh() {
    model.reset(new LauncherModel{});
    launcher_model_init(model.get(), nullptr, nullptr, nullptr);
    return model.get();
  }

  LauncherPlatform platform{};
  std::unique_ptr<LauncherModel> model{new LauncherModel{}};
};

TEST_F(ScriptDriver, SplitsAtSeparatorsAndDropsLeadingSpaces) {
  Fresh();
  EXPECT_EQ(Load("view:settings; player:3;;quit"), "[dbg] script: 3 commands\n");
  EXPECT_TRUE(launcher_debug_active());
  EXPECT_FALSE(Step());
  EXPECT_EQ(model->view, kLauncherViewSettings);
  EXPECT_FALSE(Step());  // " player:3" ran as "player:3"
  EXPECT_EQ(model->player, 3);
  EXPECT_TRUE(Step());  // quit
  EXPECT_EQ(model->action, kLauncherActionQuit);
  EXPECT_FALSE(Step());  // nothing once an action is set

  struct Case {
    const char* script;
    const char* printed;
  } cases[] = {
      {"", ""},
      {";; ;", ""},
      {"  quit", "[dbg] script: 1 commands\n"},
      {";;view:credits;;;", "[dbg] script: 1 commands\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Load(c.script), c.printed);
    EXPECT_EQ(launcher_debug_active(), c.printed[0] != 0);
  }
  unsetenv("LNG_SCRIPT");
  launcher_debug_init();
  EXPECT_FALSE(launcher_debug_active());
  Fresh();
  EXPECT_FALSE(Step());  // an inactive driver never ends the launcher
  EXPECT_EQ(model->action, kLauncherActionNone);
}

TEST_F(ScriptDriver, KeepsSixtyFourCommandsOfAtMost2047Characters) {
  std::string script;
  for (int i = 0; i < 70; i++) script += "wait:0;";
  EXPECT_EQ(Load(script), "[dbg] script: 64 commands\n");
  // The copy is cut at 2047 characters: what lies beyond is lost.
  EXPECT_EQ(Load("view:" + std::string(2042, 'x') + ";quit"), "[dbg] script: 1 commands\n");
  EXPECT_EQ(Load("view:" + std::string(2040, 'x') + ";quit"), "[dbg] script: 2 commands\n");
}

TEST_F(ScriptDriver, TrailingSpacesStayPartOfACommand) {
  Fresh();
  Load("quit ;view:settings ");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Step());
  EXPECT_FALSE(Step());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[dbg] unknown command: quit \n");  // "view:settings " names no view: nothing, silently
  EXPECT_EQ(model->view, kLauncherViewDashboard);
  EXPECT_TRUE(Step());  // the script is over: the launcher ends
}

TEST_F(ScriptDriver, EndsOneStepAfterTheLastCommand) {
  Fresh();
  Load("view:controller");
  EXPECT_FALSE(Step());
  EXPECT_EQ(model->view, kLauncherViewController);
  EXPECT_EQ(model->action, kLauncherActionNone);
  EXPECT_TRUE(Step());
  EXPECT_EQ(model->action, kLauncherActionQuit);
}

TEST_F(ScriptDriver, WaitSkipsThatManySteps) {
  Fresh();
  Load("wait:3;view:credits;quit");
  EXPECT_FALSE(Step());  // the wait itself
  for (int i = 0; i < 3; i++) {
    EXPECT_FALSE(Step());
    EXPECT_EQ(model->view, kLauncherViewDashboard) << "step " << i;
  }
  EXPECT_FALSE(Step());
  EXPECT_EQ(model->view, kLauncherViewCredits);
  EXPECT_TRUE(Step());
}

TEST_F(ScriptDriver, CommandsOfTheModel) {
  struct Case {
    const char* command;
    int view, player;
  } cases[] = {
      {"view:dashboard", kLauncherViewDashboard, 0},   {"view:settings", kLauncherViewSettings, 0},
      {"view:controller", kLauncherViewController, 0}, {"view:assist_tools", kLauncherViewAssistTools, 0},
      {"view:credits", kLauncherViewCredits, 0},       {"view:netplay_mode", kLauncherViewNetplayMode, 0},
      {"view:lobby", kLauncherViewLobby, 0},           {"view:netplay", kLauncherViewNetplay, 0},
      {"view:mods", kLauncherViewAssistTools, 0},      {"view:Settings", kLauncherViewAssistTools, 0},
      {"player:12", -1, 7},                            {"player:-1", -1, 0},
      {"player:4", -1, 4},                             {"player:abc", -1, 0},
      {"player:99999999999999999999", -1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Fresh();
    model->view = kLauncherViewAssistTools;  // a view no case starts from
    model->player = 5;
    model->np.refresh_started = true;
    Load(std::string(c.command) + ";quit");
    EXPECT_FALSE(Step());
    if (c.view >= 0) {
      EXPECT_EQ(model->view, c.view);
    } else {
      EXPECT_EQ(model->player, c.player);
    }
    // Only the netplay browser asks for a fresh lobby list.
    EXPECT_EQ(model->np.refresh_started, c.view != kLauncherViewNetplay);
  }
}

TEST_F(ScriptDriver, CapturesArmedByTheScript) {
  Fresh();
  Load("capbtn:3;caphk:5;capbtn:12;caphk:18;capbtn:-1;quit");
  EXPECT_FALSE(Step());
  EXPECT_TRUE(model->capture.armed);
  EXPECT_EQ(model->capture.input, 3);
  EXPECT_TRUE(model->capture.started);
  EXPECT_FALSE(model->capture.pad);
  EXPECT_FALSE(Step());  // a hotkey capture replaces the key capture
  EXPECT_FALSE(model->capture.armed);
  EXPECT_TRUE(model->capture.hotkey);
  EXPECT_EQ(model->capture.hotkey_index, 5);
  // Out of range (12 inputs without a profile, 18 hotkeys): nothing changes.
  LauncherCaptureState before = model->capture;
  for (int i = 0; i < 3; i++) EXPECT_FALSE(Step());
  EXPECT_EQ(model->capture.armed, before.armed);
  EXPECT_EQ(model->capture.input, before.input);
  EXPECT_EQ(model->capture.hotkey_index, before.hotkey_index);
  EXPECT_TRUE(Step());
}

// While only the mods-commit screen is shown there is no model: commands of
// the model wait for it, window and input commands run.
TEST_F(ScriptDriver, CommandsWaitForTheModel) {
  Fresh();
  Load("wait:1;view:settings;size:0x0;quit");
  EXPECT_FALSE(launcher_debug_step_pending(&platform));  // wait:1
  EXPECT_FALSE(launcher_debug_step_pending(&platform));  // waiting
  EXPECT_FALSE(launcher_debug_step_pending(&platform));  // view: needs the model
  EXPECT_FALSE(launcher_debug_step_pending(&platform));
  EXPECT_EQ(model->view, kLauncherViewDashboard);
  EXPECT_FALSE(Step());
  EXPECT_EQ(model->view, kLauncherViewSettings);
  EXPECT_FALSE(launcher_debug_step_pending(&platform));  // size: with no window does nothing
  EXPECT_TRUE(launcher_debug_step_pending(&platform));   // quit
  EXPECT_EQ(model->action, kLauncherActionNone);         // the frame loop ends itself
}

TEST_F(ScriptDriver, UnknownKeysAndCommands) {
  Fresh();
  Load("key:nosuchkey;bogus:1;quit");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Step());
  EXPECT_FALSE(Step());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[dbg] unknown key: nosuchkey\n[dbg] unknown command: bogus:1\n");
  EXPECT_TRUE(Step());
}

TEST_F(ScriptDriver, ScreenshotOfNothingFails) {
  EXPECT_FALSE(launcher_capture_png("/tmp/never.png", 0, 10));
  EXPECT_FALSE(launcher_capture_png("/tmp/never.png", 10, -1));
}

}  // namespace
