// The frame loop's own duties, driven headless: the raw capture of keys and
// pad inputs for the binding pages, the mod commit on its worker with the
// "Preparing game" screen, the smoke-frame limit (also while a setup job
// runs), how a closed window ends the run, and the font atlas with its colour
// emoji glyphs.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/jobs/launcher_model_job.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/platform/window/launcher_input.h"
#include "launcher/ui/shell/emoji_sprites.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/platform/emoji/emoji_render.h"
#include "tests/launcher/ui/fake_mods.h"
#include "tests/launcher/ui/front_end_fixture.h"

namespace {

// A stick reports -32768 to 32767 and a trigger 0 to 32767, so value must fit in 16 bits to
// survive the cast.
SDL_Event pad_axis(SDL_JoystickID pad, int axis, int value) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
  e.gaxis.which = pad;
  e.gaxis.axis = (Uint8)axis;
  e.gaxis.value = (Sint16)value;
  return e;
}

// Feeds SDL events through the front end with real binding files in the temporary folder. A test
// arms a capture on the model, sends an event, then checks three things: whether the capture
// ended, which label it left, and whether the event was also forwarded to ImGui.
class CaptureTest : public FrontEndTest {
 public:
  void SetUp() override {
    FrontEndTest::SetUp();
    Start();
    config = dir.Path("config.ini");
    keybinds = dir.Path("keybinds.ini");
    // Comes after Start because the bindings are loaded into the model that Start creates.
    launcher_binds_load(m(), config.c_str(), keybinds.c_str());
  }
  void TearDown() override {
    // The binding stores keep the paths: forget them before the texts go.
    launcher_binds_load(nullptr, nullptr, nullptr);
    FrontEndTest::TearDown();
  }
  // The first index is the player, so both helpers read player 1's labels.
  const char* KeyLabel(int input) { return m()->labels.key[0][input]; }
  const char* PadLabel(int input) { return m()->labels.pad[0][input]; }
  std::string config, keybinds;  // the binding stores keep the pointers
};

// An armed capture gets the key before ImGui does and keeps it, so the press cannot also move the
// focus or push a button on the page.
TEST_F(CaptureTest, AKeyCaptureTakesTheNextKeyAndImGuiNeverSeesIt) {
  launcher_model_begin_capture(m(), 4);
  KeyDown(SDL_SCANCODE_K);
  EXPECT_STREQ(KeyLabel(4), "K");
  EXPECT_FALSE(m()->capture.armed);
  EXPECT_TRUE(forwarded().empty());
  // The new key is written to the file as part of the capture, without a separate save.
  EXPECT_NE(dir.Read("keybinds.ini").find("K"), std::string::npos);

  // Without a capture the same key goes to ImGui.
  KeyDown(SDL_SCANCODE_J);
  EXPECT_STREQ(KeyLabel(4), "K");
  EXPECT_EQ(forwarded().size(), 1u);
}

// The capture kinds keep separate flags, armed, hotkey and camera, and Escape has to clear
// whichever one is set.
TEST_F(CaptureTest, EscapeCancelsEveryCaptureAndBackspaceUnbindsOnce) {
  launcher_model_begin_capture(m(), 5);
  KeyDown(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(m()->capture.armed);
  launcher_model_begin_hk_capture(m(), 2);
  KeyDown(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(m()->capture.hotkey);
  launcher_model_begin_camera_capture(m(), 1);
  KeyDown(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(m()->capture.camera);

  // Copied, since the label's own buffer is rewritten when the entry is unbound.
  const std::string before = KeyLabel(5);
  // If the entry were unbound from the start, the checks below would pass without Backspace doing
  // anything.
  ASSERT_NE(before, "(unbound)");
  launcher_model_begin_capture(m(), 5);
  // The repeat is swallowed as well as ignored: the forwarded list is still empty at the end.
  KeyDown(SDL_SCANCODE_BACKSPACE, /*repeat=*/true);
  EXPECT_TRUE(m()->capture.armed) << "a held Backspace unbinds nothing";
  EXPECT_EQ(KeyLabel(5), before);
  KeyDown(SDL_SCANCODE_BACKSPACE);
  EXPECT_FALSE(m()->capture.armed);
  EXPECT_STREQ(KeyLabel(5), "(unbound)");
  EXPECT_TRUE(forwarded().empty());
}

// A modifier pressed alone leaves the capture waiting, because it may be the first half of a
// combination such as Ctrl+F.
TEST_F(CaptureTest, AHotkeyCaptureWaitsPastModifiersAndKeepsThem) {
  launcher_model_begin_hk_capture(m(), 0);
  KeyDown(SDL_SCANCODE_LCTRL);
  EXPECT_TRUE(m()->capture.hotkey);
  // Built by hand so that the event carries the Ctrl state along with the key.
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = SDL_SCANCODE_F;
  e.key.key = SDLK_F;
  e.key.mod = SDL_KMOD_LCTRL;
  e.key.down = true;
  Event(e);
  EXPECT_FALSE(m()->capture.hotkey);
  EXPECT_NE(std::string(m()->labels.hotkey[0]).find("F"), std::string::npos);
  // Hotkeys are kept in config.ini, while the player's keys in the tests above go to keybinds.ini.
  EXPECT_NE(dir.Read("config.ini").find("[KeyMap]"), std::string::npos);
}

TEST_F(CaptureTest, APadCaptureTakesButtonsAndFullStickPushesFromAnyPad) {
  // Player 1 has no pad of its own: on this console any pad may answer.
  launcher_model_begin_pad_capture(m(), 4);
  // Pad 7 belongs to no player here. Its push is one short of the limit, so the resting drift of a
  // stick cannot bind anything.
  Event(pad_axis(7, 0, 19999));
  EXPECT_TRUE(m()->capture.armed) << "a nudge below 20000 binds nothing";
  Event(PadButton(7, SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_FALSE(m()->capture.armed);
  EXPECT_STREQ(PadLabel(4), "A");

  launcher_model_begin_pad_capture(m(), 8);
  // Triggers arrive as axes, not buttons, and pass the same limit as the sticks.
  Event(pad_axis(7, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 20000));
  EXPECT_FALSE(m()->capture.armed) << "exactly 20000 binds";
  EXPECT_STREQ(PadLabel(8), "L2");
  EXPECT_TRUE(forwarded().empty());
}

// The last argument of launcher_model_begin_assist_capture picks the side: 1 waits for a pad input
// and stores into assist_pads, 0 waits for a key and stores into assist_keys.
TEST_F(CaptureTest, AssistShortcutsTakeChordsButNotSelectAlone) {
  static const char* const kNames[] = {"Rewind", "Fast forward"};
  desc.binds_in_model = 1;
  desc.assist_shortcut_names = kNames;
  desc.assist_shortcut_count = 2;
  // The fixture's SetUp already started a model from the old description; starting again builds
  // one that knows the two shortcuts.
  Start();
  launcher_model_begin_assist_capture(m(), 1, 1);
  Event(PadButton(3, SDL_GAMEPAD_BUTTON_BACK));
  EXPECT_TRUE(m()->capture.armed) << "Select alone is the modifier";
  // Select is still down, since no release was sent, yet only the second button ends up in the
  // setting.
  Event(PadButton(3, SDL_GAMEPAD_BUTTON_NORTH));
  EXPECT_FALSE(m()->capture.armed);
  // Buttons are stored one above their SDL number, so North, which is 3, is stored as 4.
  EXPECT_EQ(m()->settings.assist_pads[1], SDL_GAMEPAD_BUTTON_NORTH + 1);

  launcher_model_begin_assist_capture(m(), 0, 1);
  // The lowest value an axis can report; its magnitude, 32768, does not fit in a signed 16-bit
  // number, so this also tries the edge of the limit check.
  Event(pad_axis(3, SDL_GAMEPAD_AXIS_RIGHTY, -32768));
  // Axes are stored from 100 upwards, two values to an axis, which keeps them apart from buttons.
  // A negative push on the right stick's Y axis, number 3, gives 106.
  EXPECT_EQ(m()->settings.assist_pads[0], 100 + 2 * SDL_GAMEPAD_AXIS_RIGHTY);

  launcher_model_begin_assist_capture(m(), 0, 0);
  KeyDown(SDL_SCANCODE_R);
  EXPECT_EQ(m()->settings.assist_keys[0], SDL_SCANCODE_R);
}

// The first press is spent on the capture and must not arm navigation, or the button just bound
// would also start to work the menus. The same press with no capture waiting does arm it.
TEST_F(CaptureTest, PadButtonsArmPadNavigationOutsideACapture) {
  // The flag is shared by the whole process, so the test sets it to a known value here and puts it
  // back at the end.
  launcher_set_pad_nav_armed(false);
  launcher_model_begin_pad_capture(m(), 0);
  Event(PadButton(7, SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_FALSE(launcher_pad_nav_armed()) << "a press taken by the capture";
  EXPECT_FALSE(launcher_front_end_pad_nav(&fe, m()));
  Event(PadButton(7, SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_TRUE(launcher_pad_nav_armed());
  EXPECT_TRUE(launcher_front_end_pad_nav(&fe, m()));
  // Zero or above means Auto Map is running and -1 means it is idle. Navigation stays armed
  // meanwhile but reports off, so presses meant for the mapping do not move the focus.
  s_automap_i = 0;
  EXPECT_FALSE(launcher_front_end_pad_nav(&fe, m())) << "off while Auto Map runs";
  s_automap_i = -1;
  launcher_set_pad_nav_armed(false);
}

// A PlayStation pad capture listens to the player's own pad only and keeps
// the D-pad entries, the stick entries and the rest apart.
class PsxCaptureTest : public CaptureTest {
 public:
  void SetUp() override {
    // Calls FrontEndTest::SetUp and not CaptureTest's, because the system label has to be in the
    // description before Start builds the model.
    FrontEndTest::SetUp();
    desc.system_label = "PLAYSTATION";
    Start();
    config = dir.Path("config.ini");
    keybinds = dir.Path("keybinds.ini");
    launcher_binds_load(m(), config.c_str(), keybinds.c_str());
    // Binds player 1 to the pad with instance id 7; the GUID is what finds the pad again when that
    // id is no longer good.
    launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 7, "DualShock", "0aaa");
  }
  void TearDown() override {
    // The pad list is global, so the pads a test adds are taken away before the next one runs.
    g_pad_count = 0;
    CaptureTest::TearDown();
  }
};

// Entries 0 to 3 take only their own D-pad direction, 5 and 6 take buttons and triggers, and 16
// takes a stick. The stored text uses SDL's mapping names, with + or - for the direction of an
// axis: a push of -30000 on the left stick's Y axis becomes "lefty-".
TEST_F(PsxCaptureTest, EntriesTakeOnlyTheirKindOfInputFromThePlayersPad) {
  struct Case {
    const char* name;
    int entry;
    SDL_Event event;
    const char* stored;  // the entry's label after it, or null when nothing is taken
  } cases[] = {
      {"another pad", 5, PadButton(9, SDL_GAMEPAD_BUTTON_SOUTH), nullptr},
      {"up takes only D-pad up", 0, PadButton(7, SDL_GAMEPAD_BUTTON_DPAD_DOWN), nullptr},
      {"up from D-pad up", 0, PadButton(7, SDL_GAMEPAD_BUTTON_DPAD_UP), "dpup"},
      {"left from D-pad left", 2, PadButton(7, SDL_GAMEPAD_BUTTON_DPAD_LEFT), "dpleft"},
      {"a face button refuses the D-pad", 5, PadButton(7, SDL_GAMEPAD_BUTTON_DPAD_RIGHT), nullptr},
      {"a face button from a face button", 5, PadButton(7, SDL_GAMEPAD_BUTTON_WEST), "x"},
      {"a face button refuses a stick", 6, pad_axis(7, SDL_GAMEPAD_AXIS_LEFTX, 30000), nullptr},
      {"a face button takes a trigger", 6, pad_axis(7, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 30000), "lefttrigger+"},
      {"a stick entry from a stick", 16, pad_axis(7, SDL_GAMEPAD_AXIS_LEFTY, -30000), "lefty-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launcher_model_begin_pad_capture(m(), c.entry);
    ASSERT_TRUE(m()->capture.armed);
    const std::string before = PadLabel(c.entry);
    Event(c.event);
    // A refused input leaves the capture armed, so the player can simply try another button.
    EXPECT_EQ(m()->capture.armed, c.stored == nullptr);
    EXPECT_EQ(PadLabel(c.entry), c.stored ? std::string(c.stored) : before);
    // Refused cases are still waiting here; without the cancel they would run on into the next
    // case.
    launcher_model_cancel_capture(m());
  }
  EXPECT_TRUE(forwarded().empty());
}

// With no pad bound, the connected pad with the player's GUID answers; when
// none has it, no pad does (other consoles would take any pad).
TEST_F(PsxCaptureTest, AnUnboundPlayerIsAnsweredOnlyByThePadWithItsGuid) {
  // The id of 0 means that no pad is bound, so the GUID alone has to pick one from the connected
  // pads.
  launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 0, "DualShock", "0bbb");
  g_pads[0] = TestPad(12, "Other", "0ccc");
  g_pads[1] = TestPad(13, "DualShock", "0bbb");
  g_pad_count = 2;
  launcher_model_begin_pad_capture(m(), 5);
  Event(PadButton(12, SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_TRUE(m()->capture.armed);
  Event(PadButton(13, SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_FALSE(m()->capture.armed);
  EXPECT_STREQ(PadLabel(5), "a");

  // Shortening the count drops g_pads[1], the pad with the matching GUID, and leaves only the
  // other one connected.
  g_pad_count = 1;  // the pad with the GUID is gone
  launcher_model_begin_pad_capture(m(), 5);
  Event(PadButton(12, SDL_GAMEPAD_BUTTON_NORTH));
  EXPECT_TRUE(m()->capture.armed);
  launcher_model_cancel_capture(m());

  // On the N64 too a player without a pad of its own takes no pad's input.
  desc.system_label = "NINTENDO 64";
  Start();
  // Start has built another model, so the bindings have to be loaded into it again before a
  // capture.
  launcher_binds_load(m(), config.c_str(), keybinds.c_str());
  launcher_model_begin_pad_capture(m(), 1);
  ASSERT_TRUE(m()->capture.armed);
  Event(PadButton(12, SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_TRUE(m()->capture.armed);
}

// Some pads report the D-pad as a hat that sends no button event: each frame
// the held buttons of the player's pad answer a D-pad entry.
TEST_F(PsxCaptureTest, AHeldDPadButtonAnswersItsEntryEachFrame) {
  // The hints steer which joystick drivers SDL uses, so they have to be set before the gamepad
  // subsystem starts.
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
  SDL_SetHint(SDL_HINT_JOYSTICK_LINUX_CLASSIC, "0");
  ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
  SDL_VirtualJoystickDesc d;
  SDL_INIT_INTERFACE(&d);
  d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  d.naxes = SDL_GAMEPAD_AXIS_COUNT;
  d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  d.name = "Hat Pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
  ASSERT_NE(id, 0u) << SDL_GetError();
  SDL_Joystick* stick = SDL_OpenJoystick(id);
  // SDL applies the state of a virtual joystick on an update, so every change below is followed by
  // one before the launcher looks at it.
  SDL_UpdateJoysticks();
  LauncherPadInfo pads[8];
  // Exactly one pad is expected, because pads[0] is taken to be the virtual one and lends its GUID
  // to the player's source.
  ASSERT_EQ(launcher_input_poll(pads, 8, false), 1);
  launcher_model_set_source(m(), 0, kLauncherSourceGamepad, (int)id, "Hat Pad", pads[0].guid);

  launcher_model_begin_pad_capture(m(), 1);  // down
  SDL_SetJoystickVirtualButton(stick, SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  SDL_UpdateJoysticks();
  // No event is sent to the front end in this test: the capture can only be answered by this
  // per-frame look at the held buttons.
  launcher_front_end_pads(m());
  EXPECT_TRUE(m()->capture.armed) << "another direction held";
  SDL_SetJoystickVirtualButton(stick, SDL_GAMEPAD_BUTTON_DPAD_UP, false);
  SDL_SetJoystickVirtualButton(stick, SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  SDL_UpdateJoysticks();
  launcher_front_end_pads(m());
  EXPECT_FALSE(m()->capture.armed);
  EXPECT_STREQ(PadLabel(1), "dpdown");

  // An entry past the D-pad is not answered this way.
  launcher_model_begin_pad_capture(m(), 5);
  // D-pad down is still held from the step above, so this would bind at once if the per-frame look
  // served every entry.
  launcher_front_end_pads(m());
  EXPECT_TRUE(m()->capture.armed);
  launcher_model_cancel_capture(m());

  // Handles are closed before the things they refer to go: first the launcher's, then the test's
  // own, then the virtual device, and the subsystem last.
  launcher_input_shutdown();
  SDL_CloseJoystick(stick);
  SDL_DetachVirtualJoystick(id);
  SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

TEST_F(FrontEndTest, MouseEventsAreScaledToLogicalUnits) {
  Start();
  platform.coord_scale = 2.f;
  // Replaces the fixture's recorder, so for this test forwarded() holds the x position that ImGui
  // would receive.
  fe.forward_event = [](const SDL_Event* e) {
    if (e->type == SDL_EVENT_MOUSE_MOTION) forwarded().push_back((uint32_t)e->motion.x);
    return true;
  };
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.x = 300;
  Event(e);
  ASSERT_EQ(forwarded().size(), 1u);
  // 300 pixels at a scale of 2 are 150 logical units.
  EXPECT_EQ(forwarded()[0], 150u);
}

// With a limit of 3, Step returns true three times and false on the fourth call.
TEST_F(FrontEndTest, SmokeFramesEndTheRunWithQuit) {
  Start();
  fe.smoke_limit = 3;
  int frames = 0;
  while (Step()) frames++;
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(launcher_front_end_result(&fe, m(), &platform), kLauncherActionQuit);
}

// The smoke-frame limit reached while a setup job runs (a generator that
// refuses the file, once the test lets it answer): the run goes on until the
// job has ended and its result is in the model, then quits.
TEST_F(FrontEndTest, SmokeFramesDuringASetupJobEndTheRunOnceItHasEnded) {
  // Static because prepare_generate is a plain function pointer, so its lambda cannot capture
  // anything. It is atomic because the job's thread reads it while the test writes it.
  static std::atomic<bool> answer;
  answer = false;
  desc.setup_enabled = 1;
  desc.setup_requires_prepare = 1;
  desc.prepare_uses_rom = 1;
  desc.prepare_generate = [](const char*, char*, int, char* error, int size, RecompLauncherProgressFn, void*) {
    // The wait is bounded to 20000 sleeps of a millisecond, so a test that fails before it sets
    // answer does not leave the job waiting for good.
    for (int i = 0; i < 20000 && !answer; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    snprintf(error, (size_t)size, "%s", "not a ROM of this game");
    return 0;
  };
  Start(VerifiedRom().c_str());
  launcher_model_start_prepare_disc(m(), m()->rom.path);
  ASSERT_TRUE(m()->job.running) << m()->error;
  fe.smoke_limit = 2;
  // Six frames go well past the limit of 2, which shows that the running job is what keeps the
  // loop alive.
  for (int i = 0; i < 6; i++) ASSERT_TRUE(Step()) << "frame " << i << ": the run ended while the job ran";
  EXPECT_TRUE(ui.HasText("Closing when this step finishes."));
  answer = true;
  // Stops when Step returns false; the count only guards against a job that never ends.
  for (int i = 0; i < 20000 && Step(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(m()->job.running);
  EXPECT_STREQ(m()->error, "not a ROM of this game");
  EXPECT_EQ(launcher_front_end_result(&fe, m(), &platform), kLauncherActionQuit);
}

// Drives the mod commit with a fake provider whose worker is held until Release, so a test can
// look at the frames in between. SetUp ends with the launcher idle and the next preparation due to
// need a commit.
class CommitTest : public FrontEndTest {
 public:
  void SetUp() override {
    FrontEndTest::SetUp();
    fake.hold = true;
    fake.prepare_result = 1;  // ready while idle: nothing to commit yet
    mods = fake.Table(true);
    desc.mod_provider = &mods;
    Start(VerifiedRom().c_str());
    // Lets the idle check see a ready selection, so that no commit is running when the test
    // begins.
    Step();
    EXPECT_FALSE(fe.prep.job.running);
    fake.prepare_result = 0;  // by PLAY the selection needs a commit
  }
  // Frames until the worker has finished and been reported (bounded).
  void RunToEnd() {
    // For runs that end by themselves, as Step has to return false to stop it early. Tests where
    // the launcher stays open wait on fe.prep.job.running instead.
    for (int i = 0; i < 30000 && Step(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FakeMods fake;
  RecompLauncherCModProvider mods{};
};

TEST_F(CommitTest, PlayCommitsOnTheWorkerBehindThePreparingScreenThenLaunches) {
  ASSERT_TRUE(Click("##play"));
  ASSERT_TRUE(fe.prep.job.running);
  Step();
  EXPECT_TRUE(ui.HasText("Preparing your game..."));
  EXPECT_TRUE(ui.HasText("Checking and preparing your selected content. Please wait."));
  EXPECT_EQ(ui.Find("##play"), nullptr) << "only the preparing window is drawn";
  // PLAY is not passed on while the commit runs; the action is set only after the worker has
  // succeeded.
  EXPECT_EQ(m()->action, kLauncherActionNone);
  fake.Release();
  RunToEnd();
  EXPECT_EQ(m()->action, kLauncherActionPlay);
  EXPECT_EQ(launcher_front_end_result(&fe, m(), &platform), kLauncherActionPlay);
}

// Closing cannot cut the worker off halfway, so the request is noted in close_when_done and
// carried out when the commit is over. It also cancels the launch that PLAY had asked for.
TEST_F(CommitTest, ClosingTheWindowDuringACommitWaitsForItThenQuitsWithoutLaunching) {
  ASSERT_TRUE(Click("##play"));
  Step();
  SDL_Event close{};
  close.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
  Event(close);
  EXPECT_FALSE(platform.quit_requested);
  EXPECT_TRUE(fe.prep.close_when_done);
  ASSERT_TRUE(Step()) << "the window stays while the commit runs";
  EXPECT_TRUE(ui.HasText("Closing when preparation finishes."));
  fake.Release();
  RunToEnd();
  EXPECT_TRUE(platform.quit_requested);
  EXPECT_EQ(m()->action, kLauncherActionNone);
  EXPECT_EQ(launcher_front_end_result(&fe, m(), &platform), kLauncherActionQuit);
  // The commit ran to its end once and was not started again on the way out.
  EXPECT_EQ(fake.commits.load(), 1);
}

TEST_F(CommitTest, AFailedCommitShowsItsReasonOnTheModsPage) {
  fake.commit_result = 0;
  fake.error_text = "Resolve the highlighted mod conflicts before Play.";
  // Released before the click, so the worker fails without being held.
  fake.Release();
  ASSERT_TRUE(Click("##play"));
  // A failed commit keeps the launcher open, so the loop watches the job and not the result of
  // Step.
  for (int i = 0; i < 30000 && fe.prep.job.running; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Step();
  }
  EXPECT_EQ(m()->action, kLauncherActionNone);
  EXPECT_EQ(m()->view, kLauncherViewMods);
  EXPECT_STREQ(m()->error, "Resolve the highlighted mod conflicts before Play.");
}

TEST_F(CommitTest, ACommitFoundWhileIdleRunsButDoesNotLaunch) {
  // A different token is how the idle check notices that the selection is no longer the one it
  // found ready.
  fake.token = "selection-2";  // the selection changed on the mods page
  Step();
  ASSERT_TRUE(fe.prep.job.running);
  // Nobody pressed PLAY, so finishing this commit must only bring the launcher back.
  EXPECT_FALSE(fe.prep.launch_after_commit);
  Step();
  EXPECT_TRUE(ui.HasText("Preparing your game..."));
  fake.Release();
  for (int i = 0; i < 30000 && fe.prep.job.running; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Step();
  }
  EXPECT_FALSE(fe.prep.job.running);
  EXPECT_EQ(m()->action, kLauncherActionNone);
  Step();
  EXPECT_NE(ui.Find("##play"), nullptr) << "the launcher is back";
}

// In a running game, closing the launcher means going back to play, so the result is Play even
// though the commit fails. The commit happens inside launcher_front_end_result, after the last
// frame, which is why the failure also has to reach stderr.
TEST_F(FrontEndTest, ClosingTheInGameLauncherCommitsTheModsAndResumes) {
  FakeMods fake;
  fake.commit_result = 0;
  fake.error_text = "Cannot remove package version.";
  const RecompLauncherCModProvider mods = fake.Table(false);
  desc.mod_provider = &mods;
  desc.in_game = 1;
  const std::string rom = VerifiedRom();
  Start(rom.c_str());
  Step();
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  Event(quit);
  EXPECT_FALSE(Step());
  // Capturing starts right before the call that commits, so the log holds only what that call
  // writes.
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_front_end_result(&fe, m(), &platform), kLauncherActionPlay);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fake.Calls(), std::vector<std::string>{"commit " + rom});
  EXPECT_STREQ(m()->error, "Cannot remove package version.");
  EXPECT_NE(log.find("Cannot remove package version."), std::string::npos) << "the failure is not silent";
}

// Each pass starts a new model from the same settings. Only the Play result looks up the connected
// pad for player 1 and stores its GUID for the game; after Quit the field stays empty.
TEST_F(FrontEndTest, PlayingHandsThePlayStationPadsToTheGameButQuittingDoesNot) {
  desc.system_label = "PLAYSTATION";
  settings.source[0] = 2;  // player 1 on a gamepad, none attached yet
  g_pads[0] = LauncherPadInfo{5, "DualShock", "030000004c050000", 0, 0.f};
  g_pad_count = 1;
  for (int action : {kLauncherActionQuit, kLauncherActionPlay}) {
    Start();
    m()->action = (LauncherAction)action;
    EXPECT_EQ(launcher_front_end_result(&fe, m(), &platform), action);
    EXPECT_STREQ(m()->settings.pad_guid[0], action == kLauncherActionPlay ? "030000004c050000" : "");
  }
  g_pad_count = 0;
}

// Neither path exists, so ImGui's built-in font is the only source, still at the theme's size.
// Applying the installed fonts afterwards has to replace that font, not add a second one beside
// it.
TEST(FrontEndFonts, MissingFontsFallBackToImGuisOwn) {
  UiHarness ui;
  LauncherFontPaths none{"/nonexistent/base.ttf", "", "/nonexistent/jp.ttf", ""};
  apply_scale(&g_th, 1.f, none);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas->Fonts.Size, 1);
  EXPECT_EQ(atlas->Sources.Size, 1);
  EXPECT_EQ(ImGui::GetStyle().FontSizeBase, g_th.font_size);

  const LauncherFontPaths system = system_launcher_fonts();
  if (system.base.empty()) GTEST_SKIP() << "the Lato font package is not installed";
  apply_scale(&g_th, 1.f, system);
  EXPECT_EQ(atlas->Fonts.Size, 1) << "the other fonts merge into the base font";
  EXPECT_GE(atlas->Sources.Size, 2);
}

TEST(FrontEndFonts, ReadyEmojiSpritesBecomeColourGlyphsOfTheBaseFont) {
  if (!recomp_emoji_backend_available()) GTEST_SKIP() << "no colour emoji font";
  UiHarness ui;
  // The sprite starts out not ready and with no atlas rectangle (-1), so everything checked below
  // is the work of apply_scale.
  g_emoji_sprites.push_back({"\xF0\x9F\x98\x80", kEmojiSpriteBase, 0, 0, {}, false, -1});
  g_emoji_px = 0;  // the next build renders every sprite
  apply_scale(&g_th, 1.f, system_launcher_fonts());
  const EmojiSprite& s = g_emoji_sprites[0];
  EXPECT_TRUE(s.ready);
  EXPECT_EQ(g_emoji_px, (int)g_th.font_size);
  // Four bytes per pixel, for red, green, blue and alpha.
  EXPECT_EQ(g_emoji_sprite_bytes, (size_t)s.width * s.height * 4);
  ASSERT_GE(s.atlas_rect, 0);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ImFontAtlasRect r;
  ASSERT_TRUE(atlas->GetCustomRect(s.atlas_rect, &r));
  // The sprite's middle pixel sits in the atlas at its rectangle.
  const int x = s.width / 2, y = s.height / 2;
  const uint8_t* atlas_px = (const uint8_t*)atlas->TexData->GetPixelsAt(r.x + x, r.y + y);
  // Rows are stored one after another without padding: in a sprite 20 wide, pixel (10, 10) begins
  // at byte (10 * 20 + 10) * 4 = 840.
  const uint8_t* sprite_px = s.pixels.data() + ((size_t)y * s.width + x) * 4;
  EXPECT_EQ(memcmp(atlas_px, sprite_px, 4), 0);
  const ImFontGlyph* glyph = g_emoji_font->GetFontBaked(g_th.font_size)->FindGlyphNoFallback(kEmojiSpriteBase);
  ASSERT_NE(glyph, nullptr);
  // The glyph advances one pixel more than its width, which keeps neighbouring sprites from
  // touching.
  EXPECT_EQ(glyph->AdvanceX, (float)s.width + 1.f);
  // The sprite list and its byte count are global, so both are emptied together for the tests that
  // follow.
  g_emoji_sprites.clear();
  g_emoji_sprite_bytes = 0;
}

// A relative path is put behind the executable's folder, and an empty one gives that folder with
// its closing slash. Paths that start with a slash or a drive letter are taken as absolute.
// Backslashes become slashes in both cases.
TEST(FrontEndAssets, AssetPathsAreBesideTheExecutable) {
  const std::string folder = asset("");
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(asset("assets/img/pad.tga"), folder + "assets/img/pad.tga");
  EXPECT_EQ(asset("assets\\img\\pad.tga"), folder + "assets/img/pad.tga");
  EXPECT_EQ(asset("/usr/share/x.png"), "/usr/share/x.png");
  EXPECT_EQ(asset("C:\\games\\box.tga"), "C:/games/box.tga");
  EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
}

}  // namespace

// After each present the loop waits out a display period, however many
// events come (the display's refresh rate gives the period, 60 Hz when unknown).
TEST(FramePacer, WaitsOutAPeriodAfterEachPresent) {
  // The rest of the period is rounded up to whole milliseconds, so the loop never wakes early: at
  // 60 Hz, 10 ms after the present, 6.67 ms remain and the wait is 7. Once the period has passed
  // the wait is 0, not negative. A rate of 5000 Hz is treated like an unknown one and gives the 17
  // ms of 60 Hz.
  struct Case {
    float refresh_hz;
    double after_present;  // seconds from the end of the present
    int wait_ms;
  } cases[] = {
      {60.f, 0.0, 17}, {60.f, 0.010, 7}, {60.f, 0.0167, 0}, {60.f, 0.5, 0},
      {144.f, 0.0, 7}, {0.f, 0.004, 13}, {5000.f, 0.0, 17}, {30.f, 0.020, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.refresh_hz << " Hz, " << c.after_present << " s after the present");
    LauncherFramePacer pacer;
    pacer.period = launcher_pacer_period(c.refresh_hz);
    // The start of 100.0 is arbitrary, as only the time since the present counts.
    launcher_pacer_presented(&pacer, 100.0);
    EXPECT_EQ(launcher_pacer_wait_ms(&pacer, 100.0 + c.after_present), c.wait_ms);
  }
}
