// The built-in file browser on a temporary tree: where it opens, what it
// lists and in which order, the Up/Home/folder-field moves, the confirm rules
// of the three kinds (save's overwrite warning included), and the modal
// driven through a headless frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/ui/shell/file_browser.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "tests/launcher/model/model_fixture.h"
#include "tests/launcher/ui/ui_harness.h"

namespace {

namespace fs = std::filesystem;

// Every test here works on the one global g_picker: Open fills it, the builtin_picker_ functions
// act on it, and the test reads its fields back. The tree is rebuilt for each test, and answers
// records what the done callback was given.
class FileBrowser : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // The picker outlives a fixture, so a request left open elsewhere is ended before this test
    // starts its own.
    builtin_picker_finish(nullptr);
    // Copied into a string because the tests call setenv and unsetenv on HOME, after which the
    // pointer from getenv may no longer be valid.
    if (const char* home = getenv("HOME")) old_home = home;
    // This variable beats HOME when the picker looks for an opening folder, so a value inherited
    // from the shell would change what WhereItOpens sees.
    unsetenv("RECOMP_APPIMAGE_PATH");
    // The tree: two folders, a link to one, a broken link, four files.
    fs::create_directories(dir.Path("tree/b_folder"));
    fs::create_directories(dir.Path("tree/A_folder"));
    fs::create_directory_symlink(dir.Path("tree/b_folder"), dir.Path("tree/link_to_folder"));
    // The target is never created, which makes this the entry a listing has to leave out.
    fs::create_symlink(dir.Path("tree/nowhere"), dir.Path("tree/broken_link"));
    // The names mix upper and lower case to test sorting and matching, and game.sfc.bak holds a
    // wanted extension that is not at its end.
    for (const char* name : {"GAME.SFC", "alpha.smc", "game.sfc.bak", "notes.txt", "a.sfc", "ab.sfc"})
      dir.Write(std::string("tree/") + name, "x");
  }
  void TearDown() override {
    // The callback made in Open captures this fixture, so an open request must be ended while
    // answers still exists.
    builtin_picker_finish(nullptr);
    if (!old_home.empty()) setenv("HOME", old_home.c_str(), 1);
    unsetenv("RECOMP_APPIMAGE_PATH");
    ModelTest::TearDown();
  }
  // May be called again without finishing the previous request; the tests do so to move from one
  // kind or start path to the next.
  void Open(int kind, const std::string& start, std::vector<std::string> patterns = {}, std::string description = "") {
    PickRequest r;
    r.kind = kind;
    r.start_path = start;
    r.patterns = std::move(patterns);
    r.description = std::move(description);
    // A cancelled request answers with null, which a std::string cannot be built from, so it is
    // recorded as "(none)".
    r.done = [this](const char* path) { answers.push_back(path ? path : "(none)"); };
    open_builtin_picker(model.get(), std::move(r));
  }
  // Asks for a new listing on each call, which can also write g_picker.status when the folder
  // cannot be read. Only the last path part is kept, so the temporary folder's name stays out of
  // the expected lists.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const PickerEntry& e : builtin_picker_listing())
      names.push_back((e.folder ? "[Folder] " : "") + fs::path(e.path).filename().string());
    return names;
  }
  std::string old_home;
  std::vector<std::string> answers;
};

// Sorting ignores case: by plain byte order GAME.SFC would come before a.sfc. Folders form their
// own group ahead of the files, and a.sfc precedes ab.sfc because '.' sorts below 'b'. The pattern
// *.SFC also has to find the lower-case names.
TEST_F(FileBrowser, ListsFoldersFirstThenMatchingFilesByName) {
  Open(kPickOpenFile, dir.Path("tree"), {"*.SFC", "*.smc"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"[Folder] A_folder", "[Folder] b_folder", "[Folder] link_to_folder",
                                               "a.sfc", "ab.sfc", "alpha.smc", "GAME.SFC"}));
  EXPECT_STREQ(g_picker.status, "");
  Open(kPickOpenFile, dir.Path("tree"));
  // Nine is the three folders, counting the link to one, plus the six files.
  EXPECT_EQ(Names().size(), 9u) << "no patterns: every file; the broken link is skipped";
  // The pattern would match a.sfc, ab.sfc and GAME.SFC, yet folder mode lists no files at all.
  Open(kPickFolder, dir.Path("tree"), {"*.sfc"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"[Folder] A_folder", "[Folder] b_folder", "[Folder] link_to_folder"}));
}

TEST_F(FileBrowser, FileNameFilter) {
  Open(kPickOpenFile, "", {"*.sfc", "*.smc", "README"});
  const struct {
    const char* path;
    bool matches;
  } cases[] = {{"/x/GAME.SFC", true}, {"/x/game.sfc.bak", false}, {"/x/readme", true},
               {"/x/my.readme", false}, {"/x/sfc", false},        {"/x/.smc", true}};
  for (const auto& c : cases) EXPECT_EQ(builtin_picker_matches(c.path), c.matches) << c.path;
  Open(kPickOpenFile, "", {"*.cue", ""});
  EXPECT_TRUE(builtin_picker_matches("/x/anything")) << "an empty pattern takes every file";
}

// A start path that names a file opens its parent folder and selects the file by its full path.
// The second half removes the fallbacks one by one, so each step shows which source is next in
// line.
TEST_F(FileBrowser, WhereItOpens) {
  const std::string rom = dir.Path("tree/GAME.SFC");
  Open(kPickOpenFile, rom);
  EXPECT_STREQ(g_picker.folder, dir.Path("tree").c_str());
  EXPECT_STREQ(g_picker.selected, rom.c_str());
  EXPECT_STREQ(g_picker.title, "Select file");
  EXPECT_TRUE(g_picker.focus_name);
  Open(kPickSaveFile, rom);
  EXPECT_STREQ(g_picker.selected, rom.c_str());
  EXPECT_STREQ(g_picker.title, "Save file");
  Open(kPickFolder, rom);
  EXPECT_STREQ(g_picker.folder, dir.Path("tree").c_str());
  EXPECT_STREQ(g_picker.selected, "") << "folder mode selects no file";
  EXPECT_STREQ(g_picker.title, "Select folder");

  // Without a usable start: the current ROM, beside the application image,
  // HOME, the working folder.
  Init(&desc);
  launcher_model_set_rom(model.get(), dir.Path("tree/alpha.smc").c_str());
  // The parent of this missing file does exist, but it is not used: the picker goes to the current
  // ROM's folder instead.
  Open(kPickOpenFile, dir.Path("missing.sfc"));
  EXPECT_STREQ(g_picker.folder, dir.Path("tree").c_str());
  EXPECT_STREQ(g_picker.selected, dir.Path("tree/alpha.smc").c_str());
  launcher_model_set_rom(model.get(), "");
  // HOME is set as well, so the result shows which of the two wins. Only the folder part of the
  // path matters; no Game.AppImage is ever created there.
  setenv("RECOMP_APPIMAGE_PATH", dir.Path("tree/A_folder/Game.AppImage").c_str(), 1);
  setenv("HOME", dir.Path("tree/b_folder").c_str(), 1);
  Open(kPickOpenFile, "");
  EXPECT_STREQ(g_picker.folder, dir.Path("tree/A_folder").c_str());
  unsetenv("RECOMP_APPIMAGE_PATH");
  Open(kPickOpenFile, "");
  EXPECT_STREQ(g_picker.folder, dir.Path("tree/b_folder").c_str());
  unsetenv("HOME");
  Open(kPickOpenFile, "");
  EXPECT_EQ(fs::path(g_picker.folder), fs::current_path());
}

TEST_F(FileBrowser, FolderFieldUpAndHome) {
  Open(kPickOpenFile, dir.Path("tree/b_folder"));
  // Writes into the buffer the way the text field does; builtin_picker_folder_entered then acts on
  // what it holds.
  snprintf(g_picker.folder, sizeof g_picker.folder, "%s", dir.Path("tree/missing").c_str());
  builtin_picker_folder_entered();
  EXPECT_STREQ(g_picker.status, "That folder does not exist or cannot be opened.");
  // Listing the missing folder fails too, but it must keep the message already shown rather than
  // put its own over it.
  EXPECT_TRUE(Names().empty());
  EXPECT_STREQ(g_picker.status, "That folder does not exist or cannot be opened.") << "no second message";
  // The trailing slash matters for the Up that follows: the parent of "b_folder/" as a path is
  // "b_folder", so without trimming, Up would stay in the same folder.
  snprintf(g_picker.folder, sizeof g_picker.folder, "%s/", dir.Path("tree/b_folder").c_str());
  builtin_picker_folder_entered();
  EXPECT_STREQ(g_picker.status, "");
  builtin_picker_up();
  EXPECT_STREQ(g_picker.folder, dir.Path("tree").c_str());
  snprintf(g_picker.folder, sizeof g_picker.folder, "/");
  builtin_picker_up();
  EXPECT_STREQ(g_picker.folder, "/") << "a root's parent is itself";
  // A leftover selection, there to show that moving to another folder clears it.
  snprintf(g_picker.selected, sizeof g_picker.selected, "x");
  setenv("HOME", dir.Path("tree/A_folder").c_str(), 1);
  builtin_picker_home();
  EXPECT_STREQ(g_picker.folder, dir.Path("tree/A_folder").c_str());
  EXPECT_STREQ(g_picker.selected, "");
  unsetenv("HOME");
  builtin_picker_home();
  EXPECT_STREQ(g_picker.folder, dir.Path("tree/A_folder").c_str()) << "without HOME nothing happens";
  snprintf(g_picker.folder, sizeof g_picker.folder, "%s", dir.Path("tree/missing").c_str());
  // With the status emptied first, the listing is free to report its own failure, which is worded
  // differently from the folder field's.
  g_picker.status[0] = 0;
  EXPECT_TRUE(Names().empty());
  EXPECT_STREQ(g_picker.status, "Unable to open this folder.");
}

// builtin_picker_confirm returns the accepted path, or an empty string with the reason in
// g_picker.status. Each kind applies its own checks before it gives a path back.
TEST_F(FileBrowser, ConfirmRulesOfTheThreeKinds) {
  // Open: an existing file of the right type, the path taken as typed.
  Open(kPickOpenFile, dir.Path("tree"), {"*.sfc"}, "SNES ROM");
  EXPECT_STREQ(builtin_picker_confirm_label(), "Use selected file");
  snprintf(g_picker.selected, sizeof g_picker.selected, "%s", "a.sfc");
  EXPECT_EQ(builtin_picker_confirm(), "") << "a bare name is not joined under the folder";
  EXPECT_STREQ(g_picker.status, "Select an existing file matching: SNES ROM");
  // This file exists but does not match *.sfc, so a click alone does not get it past the type
  // check.
  builtin_picker_click({dir.Path("tree/alpha.smc"), false});
  EXPECT_EQ(builtin_picker_confirm(), "");
  builtin_picker_click({dir.Path("tree/a.sfc"), false});
  EXPECT_STREQ(g_picker.status, "");
  EXPECT_EQ(builtin_picker_confirm(), dir.Path("tree/a.sfc"));
  // With no description to name the type, the refusal falls back to a general sentence.
  Open(kPickOpenFile, dir.Path("tree"));
  EXPECT_EQ(builtin_picker_confirm(), "");
  EXPECT_STREQ(g_picker.status, "Select an existing file of the right type.");

  // Folder: the listed folder, once it exists.
  Open(kPickFolder, dir.Path("tree"));
  EXPECT_STREQ(builtin_picker_confirm_label(), "Use this folder");
  // Clicking a folder entry enters it, so confirming answers with A_folder and not with tree.
  builtin_picker_click({dir.Path("tree/A_folder"), true});
  EXPECT_EQ(builtin_picker_confirm(), dir.Path("tree/A_folder"));
  // The folder is changed behind the picker's back, so confirm has to check for itself that it
  // exists.
  snprintf(g_picker.folder, sizeof g_picker.folder, "%s", dir.Path("gone").c_str());
  EXPECT_EQ(builtin_picker_confirm(), "");
  EXPECT_STREQ(g_picker.status, "Open an existing folder first.");

  // Save: a bare name lands in the listed folder; an existing file asks first.
  Open(kPickSaveFile, dir.Path("tree"));
  // "sub/" ends in a slash and so holds no file name. "missing/new.srm" has one, but its folder
  // under tree does not exist.
  const struct {
    const char* typed;
    const char* status;
  } refused[] = {{"", "Type a file name to save as."},
                 {"sub/", "Type a file name to save as."},
                 {"missing/new.srm", "That folder does not exist."}};
  for (const auto& c : refused) {
    snprintf(g_picker.selected, sizeof g_picker.selected, "%s", c.typed);
    EXPECT_EQ(builtin_picker_confirm(), "") << c.typed;
    EXPECT_STREQ(g_picker.status, c.status) << c.typed;
  }
  snprintf(g_picker.selected, sizeof g_picker.selected, "new.srm");
  EXPECT_EQ(builtin_picker_confirm(), dir.Path("tree/new.srm"));
  snprintf(g_picker.selected, sizeof g_picker.selected, "%s", dir.Path("tree/A_folder/abs.srm").c_str());
  EXPECT_EQ(builtin_picker_confirm(), dir.Path("tree/A_folder/abs.srm"));
  // Saving over a file takes two confirms: the first arms the overwrite and changes the button's
  // label, the second returns the path.
  snprintf(g_picker.selected, sizeof g_picker.selected, "notes.txt");
  EXPECT_STREQ(builtin_picker_confirm_label(), "Save here");
  EXPECT_EQ(builtin_picker_confirm(), "");
  EXPECT_STREQ(g_picker.status, "That file already exists. Press Overwrite to replace it.");
  EXPECT_STREQ(builtin_picker_confirm_label(), "Overwrite");
  EXPECT_EQ(builtin_picker_confirm(), dir.Path("tree/notes.txt"));
}

// Runs the same rules through real clicks on the drawn widgets, up to the callback's answer.
TEST_F(FileBrowser, TheModalFromClickToAnswer) {
  UiHarness ui;
  auto draw = [this] { draw_builtin_picker_modal(model.get(), &g_th); };
  Open(kPickSaveFile, dir.Path("tree"), {"*.txt"}, "Notes");
  ui.Frames(2, draw);
  ASSERT_NE(ui.FindKind("##builtin_picker_modal", "popup"), nullptr);
  EXPECT_TRUE(ui.HasText("Built-in browser (no desktop file-picker service required)"));
  EXPECT_TRUE(ui.HasText("Showing: Notes"));
  EXPECT_TRUE(ui.HasText("Save as"));
  EXPECT_EQ(ui.Find("GAME.SFC"), nullptr) << "filtered out";
  ASSERT_TRUE(ui.Click("[Folder] A_folder", draw));
  EXPECT_STREQ(g_picker.folder, dir.Path("tree/A_folder").c_str());
  // Entering A_folder left the listing without notes.txt, so the test goes back up before it can
  // click it.
  ASSERT_TRUE(ui.Click("Up", draw));
  ASSERT_TRUE(ui.Click("notes.txt", draw));
  EXPECT_STREQ(g_picker.selected, dir.Path("tree/notes.txt").c_str());
  ASSERT_TRUE(ui.Click("Save here", draw));
  // The click changes the state during one frame; another is drawn so that the new label and
  // message can be found.
  ui.Frame(draw);
  EXPECT_NE(ui.Find("Overwrite"), nullptr);
  EXPECT_TRUE(ui.HasText("That file already exists. Press Overwrite to replace it."));
  // Typing in the name field disarms the overwrite.
  ui.Click(*ui.Find("##builtin_picker_selected"), draw);
  ImGui::GetIO().AddInputCharacter('x');
  ui.Frame(draw);
  EXPECT_FALSE(g_picker.overwrite_armed);
  EXPECT_NE(ui.Find("Save here"), nullptr);
  EXPECT_TRUE(answers.empty());
  ASSERT_TRUE(ui.Click("Cancel", draw));
  EXPECT_EQ(answers, (std::vector<std::string>{"(none)"}));
  EXPECT_FALSE(g_picker.open);
  ui.Frame(draw);
  EXPECT_EQ(ui.FindKind("##builtin_picker_modal", "popup"), nullptr);
}

// The picker is reset before done runs, so a callback may open the next picker at once. If the
// reset came afterwards, it would wipe out the "Second" request that the callback has just made.
TEST_F(FileBrowser, FinishingResetsBeforeAnswering) {
  bool reopened_clean = false;
  PickRequest r;
  r.title = "First";
  r.done = [&](const char*) {
    reopened_clean = !g_picker.open && g_picker.done == nullptr && strcmp(g_picker.title, "Select file") == 0;
    PickRequest next;
    next.title = "Second";
    open_builtin_picker(model.get(), std::move(next));
  };
  open_builtin_picker(model.get(), std::move(r));
  snprintf(g_picker.status, sizeof g_picker.status, "old");
  builtin_picker_finish("/x");
  EXPECT_TRUE(reopened_clean);
  EXPECT_TRUE(g_picker.open);
  EXPECT_STREQ(g_picker.title, "Second");
  EXPECT_STREQ(g_picker.status, "");
}

}  // namespace
