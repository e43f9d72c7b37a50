// The pick dispatcher and its requests: the native dialog's three outcomes
// (chosen, cancelled, could not run), the fall-back to the built-in browser,
// the requests' titles, patterns and start paths, and the model operations
// the ROM and BIOS answers reach.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/ui/shell/file_browser.h"
#include "launcher/ui/shell/pickers.h"
#include "tests/launcher/fake_dialog.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

using Args = std::vector<std::string>;

// The browser state, the failure flag and the environment outlive a test, so the fixture resets
// them around each one.
class Pickers : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    g_native_picker_failed = false;
    builtin_picker_finish(nullptr);
  }
  void TearDown() override {
    // A test may end with the browser still open on a request whose `done` captures this fixture,
    // so the request is ended here, while `answers` still exists.
    builtin_picker_finish(nullptr);
    g_native_picker_failed = false;
    unsetenv("RECOMP_DISC_HINT");
    ModelTest::TearDown();
  }
  // A `done` that records what it got ("(none)" for a cancel).
  PickDone Record() {
    // The callback holds `this`, so it must not be called once the fixture is gone.
    return [this](const char* path) { answers.push_back(path ? path : "(none)"); };
  }
  std::vector<std::string> answers;
};

// The number given to Answer selects the outcome: left out, the path is chosen; 1 is a cancel; 5
// stands for a dialog that could not run.
TEST_F(Pickers, NativeAnswerChosenCancelledOrFailed) {
  FakeDialogProgram dialog;
  const std::string shot = WriteImage("shot.png", 4);
  dialog.Answer(shot);
  ui_pick_file(model.get(), "Import", {"*.png"}, "Pictures", Record());
  dialog.Answer("", 1);
  // A null title falls back to "Select file", and without patterns no filter is passed, as
  // calls[1] shows below.
  ui_pick_file(model.get(), nullptr, {}, nullptr, Record());
  EXPECT_EQ(answers, (std::vector<std::string>{shot, "(none)"}));
  EXPECT_FALSE(g_picker.open);
  // A cancel is an answer, not a failure: it must neither set the flag nor open the browser.
  EXPECT_FALSE(g_native_picker_failed);

  // A dialog that cannot run hands the same request to the built-in browser.
  dialog.Answer("", 5);
  ui_pick_folder(model.get(), "Music folder", Record());
  EXPECT_TRUE(g_native_picker_failed);
  EXPECT_TRUE(g_picker.open);
  EXPECT_EQ(g_picker.kind, kPickFolder);
  EXPECT_STREQ(g_picker.title, "Music folder");
  EXPECT_EQ(answers.size(), 2u) << "the browser answers later";
  // Plays the user's choice in the browser, which reaches the callback stored with the request.
  builtin_picker_finish(dir.path.c_str());
  EXPECT_EQ(answers.back(), dir.path);

  const auto calls = dialog.Calls();
  // Three, because the dialog that failed was started too. An ASSERT, as the entries are indexed
  // next.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (Args{"zenity", "--file-selection", "--title=Import", "--file-filter=Pictures | *.png"}));
  EXPECT_EQ(calls[1], (Args{"zenity", "--file-selection", "--title=Select file"}));
  EXPECT_EQ(calls[2], (Args{"zenity", "--file-selection", "--directory", "--title=Music folder"}));
}

TEST_F(Pickers, WithoutADialogProgramTheBrowserServesAtOnce) {
  // A null program name means that no dialog can be found at all, unlike one that starts and
  // fails.
  FakeDialogProgram none(nullptr);
  PickRequest r;
  r.kind = kPickSaveFile;
  r.patterns = {"*.srm"};
  r.description = "Battery save";
  r.done = Record();
  // The request is moved from, so it is not read again; the checks look at the picker's own state.
  ui_pick(model.get(), std::move(r));
  EXPECT_TRUE(g_picker.open);
  EXPECT_FALSE(g_native_picker_failed) << "nothing failed: there is no native picker";
  // No title was set, so the default for this kind of pick is used.
  EXPECT_STREQ(g_picker.title, "Save file");
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.srm"}));
  EXPECT_EQ(g_picker.description, "Battery save");
}

TEST_F(Pickers, RomRequestTitlesPatternsAndStartPath) {
  Init(&desc);
  // The null entry counts towards the 3 passed below but is skipped, leaving two patterns.
  const char* const patterns[] = {"*.sfc", nullptr, "*.smc"};
  PickRequest r = rom_pick_request(model.get(), "", patterns, 3, "SNES ROM", true);
  EXPECT_EQ(r.title, "Select game file");
  EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
  EXPECT_EQ(r.description, "SNES ROM");
  EXPECT_TRUE(r.in_setup);
  EXPECT_EQ(r.start_path, "");
  // The builder leaves `done` empty; whoever asks for the pick has to supply it.
  EXPECT_FALSE(r.done);

  // The hint counts only when it names a file; the current ROM comes first.
  const std::string hinted = WriteImage("hint.cue", 16);
  // A folder that exists and a file that does not are both refused, giving an empty start path.
  for (const std::string& hint : {dir.path, dir.Path("absent.cue")}) {
    setenv("RECOMP_DISC_HINT", hint.c_str(), 1);
    EXPECT_EQ(rom_pick_request(model.get(), "T", nullptr, 0, nullptr, false).start_path, "") << hint;
  }
  setenv("RECOMP_DISC_HINT", hinted.c_str(), 1);
  EXPECT_EQ(rom_pick_request(model.get(), "T", nullptr, 0, nullptr, false).start_path, hinted);
  const std::string rom = WriteImage("game.sfc", 0x8000);
  // The hint is still set at this point, so getting the ROM's path back proves that it takes
  // precedence.
  launcher_model_set_rom(model.get(), rom.c_str());
  EXPECT_EQ(rom_pick_request(model.get(), "T", nullptr, 0, nullptr, false).start_path, rom);
}

// Four picks run in order: a cancelled ROM, a chosen ROM, a chosen BIOS and a cancelled BIOS,
// which is how `calls` is indexed at the end.
TEST_F(Pickers, RomAndBiosAnswersReachTheModel) {
  FakeDialogProgram dialog;
  desc.bios_used = 1;
  Init(&desc);
  const std::string rom = WriteImage("game.sfc", 0x8000);
  dialog.Answer("", 1);
  request_rom_picker(model.get(), nullptr, nullptr, 0, nullptr, false);
  EXPECT_FALSE(model->rom.set) << "a cancel leaves the ROM as it was";
  dialog.Answer(rom);
  request_rom_picker(model.get(), "Select ROM", nullptr, 0, nullptr, false);
  EXPECT_STREQ(launcher_model_rom_path(model.get()), rom.c_str());

  const std::string bios = WriteImage("scph.bin", 512);
  dialog.Answer(bios);
  request_bios_picker(model.get(), nullptr, false);
  EXPECT_STREQ(model->settings.bios_path, bios.c_str());
  // The desc points at this array, so it has to live until the last pick is done.
  const char* const own[] = {"*.gba"};
  desc.bios_patterns = own;
  desc.bios_pattern_count = 1;
  // Init runs again after the desc changes, and the next dialog's filter then carries the game's
  // own pattern.
  Init(&desc);
  dialog.Answer("", 1);
  request_bios_picker(model.get(), "", false);
  const auto calls = dialog.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], (Args{"zenity", "--file-selection", "--title=Select game file"}));
  // Without patterns from the game, the filter joins two defaults with a space and names them in
  // its description; calls[3] has the plain "BIOS image".
  EXPECT_EQ(calls[2],
            (Args{"zenity", "--file-selection", "--title=Select BIOS file", "--file-filter=BIOS image (.bin .rom) | "
                                                                             "*.bin *.rom"}));
  EXPECT_EQ(calls[3], (Args{"zenity", "--file-selection", "--title=Select BIOS file", "--file-filter=BIOS image | *.gba"}));
}

}  // namespace
