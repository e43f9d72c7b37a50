// The dashboard's game panel: the art's room, the browse buttons' labels and
// picks, the built-in browser's button, the disc verdict and its checklist,
// and the save row, drawn headless and through its decisions.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/model/media/rom_tools.h"
#include "launcher/ui/shell/file_browser.h"
#include "launcher/ui/panels/game_panel.h"
#include "launcher/ui/shell/main_view.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/pickers.h"
#include "tests/launcher/fake_dialog.h"
#include "tests/launcher/model/model_fixture.h"
#include "tests/launcher/ui/ui_harness.h"

namespace {

// Drives the dashboard's game panel two ways: by asking its decision functions directly, and by
// drawing it in headless ImGui frames and reading back the texts and items that came out. A test
// fills desc, calls Init to build the model from it, then draws; a later change to desc needs
// another Init, while changes to files on disk or to the live model show on the next frame. Part
// of the panel's state sits in globals, such as the edit, fill and picker flags, which set-up and
// tear-down put back so that one test does not colour the next.
class GamePanel : public ModelTest {
 protected:
  // The base set-up runs first, and Init is left to each test, so a test can still change desc
  // before the model is built from it. The globals are set here because they outlive a test, and a
  // failed assertion can leave one changed.
  void SetUp() override {
    ModelTest::SetUp();
    desc.title = "Brazenwing";
    desc.system_label = "SUPER NINTENDO";
    g_native_picker_failed = false;
    s_pw_editing = false;
    g_game_fill_h = false;
    g_game_visible_h = 700.f;
  }
  void TearDown() override {
    // Ends a browser that a test may have left open, with no file chosen, so that its global state
    // does not reach the next test.
    builtin_picker_finish(nullptr);
    g_native_picker_failed = false;
    ModelTest::TearDown();
  }
  // The decision at a width, inside a frame (it measures text).
  float Reserved(float width) {
    // The lambda writes r by reference while Frame runs it, so the height is known when Frame
    // returns.
    float r = 0;
    ui.Frame([&] { r = game_panel_reserved_height(model.get(), width); });
    return r;
  }
  // The panel in a 420-wide window, as the dashboard's left column.
  std::function<void()> Drawer() {
    // Captures the fixture, not the model, so model.get() is read on each draw and a drawer kept
    // across a second Init draws the new model.
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 860));
      ImGui::Begin("dash", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_game_panel(model.get(), &g_th);
      ImGui::End();
    };
  }
  UiHarness ui;
};

// Covers both halves of the layout: the room kept for the parts below the art, and the art's
// height from what is left. The art gets the visible height less the reserved room and two gaps:
// 334 - 198 - 2 * 8 = 120. With 1000 visible, 786 would be left, and the cap gives 368; with 95
// left there is no art.
TEST_F(GamePanel, ArtRoomFollowsTheVisibleHeight) {
  Init(&desc);
  const float r = Reserved(352.f);
  EXPECT_EQ(r, 198.f);
  EXPECT_EQ(game_panel_art_height(1000.f, 8.f, r), 368.f) << "capped";
  EXPECT_EQ(game_panel_art_height(198.f + 16.f + 120.f, 8.f, r), 120.f);
  EXPECT_EQ(game_panel_art_height(198.f + 16.f + 95.f, 8.f, r), 0.f) << "under 96: no art";

  // Each part below the art keeps its room.
  static const LauncherDiscSlot discs[] = {{1, nullptr, "/d/disc1.cue"}, {2, nullptr, "/d/disc2.cue"}};
  // Turns on several optional parts at once, so the reserved height must add them all up. A part
  // that forgot its room would make the sum below too small, and the panel would run past its
  // column.
  desc.system_label = "PLAYSTATION";
  desc.discs = discs;
  desc.disc_count = 2;
  desc.sram_path = "save.srm";
  desc.password_text_path = "pw.txt";
  desc.bios_used = 1;
  desc.bios_name = "SCPH1001.BIN";
  settings = {};
  // The settings name a BIOS file that does not exist, which is what makes the panel keep room for
  // the missing BIOS; the assertion after Init checks that the model sees it that way.
  snprintf(settings.bios_path, sizeof settings.bios_path, "/missing/bios.bin");
  Init(&desc, nullptr, &settings);
  ASSERT_TRUE(launcher_model_bios_missing(model.get()));
  {
    // With no dialog program to be found, the panel also offers its built-in browser, which needs
    // room too. The braces end the fake before the ROM cases below.
    FakeDialogProgram none(nullptr);
    // The sum is 766, against 198 for the plain cartridge above. The terms are kept apart so that
    // a changed part shows as one changed number.
    EXPECT_EQ(Reserved(352.f), 318.f + 62.f + 96.f + 96.f + 110.f + 84.f);
  }

  // A verdict that wraps keeps a line of room for each line past its first;
  // where it fits in one line it keeps none.
  desc = RecompLauncherCGameDesc{};
  // Starts from an empty description, so that the discs, save, password and BIOS set above add
  // nothing to the heights below.
  desc.system_label = "SUPER NINTENDO";
  // The unary plus turns the captureless lambda into a plain function pointer. Returning 0 refuses
  // the ROM, and the text put in reason becomes part of the verdict the panel has to fit.
  desc.rom_check = +[](const char*, char* reason, int size) {
    snprintf(reason, (size_t)size, "%s", "its header names a memory map this game never uses");
    return 0;
  };
  Init(&desc, WriteImage("game.sfc", 0x8000).c_str());
  // Without a recorded problem the verdict would be a short line, and the wrapping checks below
  // would not test what they are meant to.
  ASSERT_TRUE(model->rom.problem[0]);
  float line = 0;
  // The line height depends on the current font, so it is read inside a frame.
  ui.Frame([&] { line = ImGui::GetTextLineHeight(); });
  EXPECT_EQ(Reserved(2000.f), 198.f);
  const float wrapped = Reserved(200.f);
  // Two extra lines mean that the verdict takes at least three at this width. The remainder check
  // then shows that the extra room is a whole number of lines: nothing else changed with the
  // width.
  EXPECT_GE(wrapped, 198.f + 2.f * line);
  EXPECT_EQ(std::fmod(wrapped - 198.f, line), 0.f) << wrapped;
}

TEST_F(GamePanel, BrowseButtonLabelsAndTitles) {
  Init(&desc);
  char label[48], title[96];
  game_panel_browse_label(model.get(), label, sizeof label);
  game_panel_browse_title(model.get(), title, sizeof title);
  EXPECT_STREQ(label, "Browse For ROM");
  EXPECT_STREQ(title, "Select ROM");

  static const LauncherDiscSlot one[] = {{1, nullptr, "/d/disc1.cue"}};
  static const LauncherDiscSlot three[] = {{1, nullptr, "/d/a.cue"}, {2, nullptr, "/d/b.cue"}, {3, nullptr, "/d/c.cue"}};
  desc.media_label = "Disc";
  desc.discs = one;
  desc.disc_count = 1;
  Init(&desc);
  game_panel_browse_label(model.get(), label, sizeof label);
  EXPECT_STREQ(label, "Browse For Disc") << "one slot: no number";
  desc.discs = three;
  desc.disc_count = 3;
  Init(&desc);
  // The index counts from 0 and the label from the slot's own number, so index 1 reads "Disc 2".
  launcher_model_select_disc(model.get(), 1);
  game_panel_browse_label(model.get(), label, sizeof label);
  game_panel_browse_title(model.get(), title, sizeof title);
  EXPECT_STREQ(label, "Browse For Disc 2");
  EXPECT_STREQ(title, "Select Disc 2");

  desc.discs = nullptr;
  desc.disc_count = 0;
  // Offering a resolver is enough to add " / SBI" to the wording; the function itself is not what
  // these checks are about.
  desc.sbi_resolve = [](const char*, const char*, char*, int, char*, int) { return 0; };
  desc.media_label = "Very long media label for a disc image";
  Init(&desc);
  game_panel_browse_label(model.get(), label, sizeof label);
  game_panel_browse_title(model.get(), title, sizeof title);
  // The 48-byte buffer holds 47 characters and the terminator. "Browse For " takes 11, so 36 of
  // the media label's 38 fit and the suffix is lost. The 96-byte title has room for all of its 51
  // characters.
  EXPECT_EQ(std::string(label), std::string("Browse For Very long media label for a disc ima"));
  EXPECT_STREQ(title, "Select Very long media label for a disc image / SBI");
  desc.media_label = "Disc";
  Init(&desc);
  game_panel_browse_label(model.get(), label, sizeof label);
  EXPECT_STREQ(label, "Browse For Disc / SBI");
}

TEST_F(GamePanel, BrowsePicksWithThePatternsAndLoadsTheAnswer) {
  FakeDialogProgram dialog;
  const std::string rom = WriteImage("game.sfc", 0x8000);
  // The answer must be in place before the click, because the pick runs and is loaded within it.
  dialog.Answer(rom);
  Init(&desc);
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("No ROM loaded"));
  EXPECT_FALSE(ui.HasText("No desktop file picker (zenity/kdialog) found."));
  ASSERT_TRUE(ui.Click("Browse For ROM", Drawer()));
  EXPECT_STREQ(launcher_model_rom_path(model.get()), rom.c_str());
  ui.Frame(Drawer());
  // Texts are compared whole, so "No ROM loaded" would not count here. The panel is drawn again
  // first, since the verdict follows the newly loaded file.
  EXPECT_EQ(std::count(ui.Texts().begin(), ui.Texts().end(), std::string("ROM loaded")), 1) << "no expected digests";
  EXPECT_TRUE(ui.HasText("game.sfc"));
  const auto calls = dialog.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Checks the full argument list, program name included, so a lost title or a pattern in the
  // wrong place shows. The single filter carries both the readable description and the patterns,
  // split by a bar.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"zenity", "--file-selection", "--title=Select ROM",
                                                "--file-filter=SNES ROM (.sfc .smc .fig .swc) | *.sfc *.smc *.fig "
                                                "*.swc"}));
}

// The verdict line follows what the game expects of its ROM: with no digest
// to check, a loaded file is "ROM loaded" in the text colour with no mark; a
// digest the game names decides between verified and not recognized.
TEST_F(GamePanel, CartridgeVerdictFollowsTheDigestsTheGameExpects) {
  const std::string rom = WriteImage("game.sfc", 0x8000, 3);
  const std::string bytes = TempDir::ReadFile(rom);
  // The second digest has 1 in its first byte and zeros after it, so it stands for a digest of
  // some other file.
  uint8_t right[32], wrong[32] = {1};
  lumbra_sha256_compute(bytes.data(), bytes.size(), right);
  // The table uses crc + 1 as a checksum that cannot match: it differs from crc even where the
  // 32-bit addition wraps to 0.
  const uint32_t crc = lumbra_crc32_compute(bytes.data(), bytes.size());
  // The rows fix an order of precedence. A refusal by the loader beats even a matching digest; a
  // match on all expected digests beats a warning; a warning beats a mismatch; and with nothing to
  // compare, the file is just loaded. Mark is -1 for none, 0 for a warning and 1 for verified.
  struct Case {
    const char* name;
    bool loaded;
    const uint8_t* sha256;  // null: no SHA-256 expected
    int has_crc;
    uint32_t crc32;
    const char* text;
    LauncherColor colour;
    int mark;
    bool refused = false;  // by the game's own loader check
    bool warned = false;   // taken by it, with a warning
  } cases[] = {
      {"no digest, loaded", true, nullptr, 0, 0, "ROM loaded", g_th.text, -1},
      {"refused by the loader", true, nullptr, 0, 0, "Not a usable ROM: the file is empty", g_th.warn, 0, true},
      {"its SHA-256, refused by the loader", true, right, 0, 0, "Not a usable ROM: the file is empty", g_th.warn, 0,
       true},
      {"no digest, nothing loaded", false, nullptr, 0, 0, "No ROM loaded", g_th.warn, 0},
      {"cut short", true, nullptr, 0, 0, "ROM loaded, but the file is cut short", g_th.warn, 0, false, true},
      {"another SHA-256, cut short", true, wrong, 0, 0, "ROM loaded, but the file is cut short", g_th.warn, 0, false,
       true},
      {"its SHA-256, said to be cut short", true, right, 0, 0, "ROM verified", g_th.ok, 1, false, true},
      {"its SHA-256", true, right, 0, 0, "ROM verified", g_th.ok, 1},
      {"another SHA-256", true, wrong, 0, 0, "ROM not recognized", g_th.warn, 0},
      {"its SHA-256 and CRC-32", true, right, 1, crc, "ROM verified", g_th.ok, 1},
      {"its SHA-256, another CRC-32", true, right, 1, crc + 1, "ROM not recognized", g_th.warn, 0},
      {"another CRC-32 only", true, nullptr, 1, crc + 1, "ROM not recognized", g_th.warn, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desc.expected_sha256 = c.sha256;
    // The count must agree with the pointer: a null pointer goes with 0, so no digest is read from
    // it.
    desc.expected_sha256_count = c.sha256 ? 1 : 0;
    desc.has_expected_crc32 = c.has_crc;
    desc.expected_crc32 = c.crc32;
    // Each lambda has a type of its own, so the plus signs make them function pointers that the
    // conditional can choose between. Returning 0 refuses the file and 1 accepts it, in which case
    // a filled reason is a warning. The panel puts its own words before the reason: "the file is
    // empty" becomes "Not a usable ROM: the file is empty".
    desc.rom_check = c.refused ? +[](const char*, char* reason, int size) {
      snprintf(reason, (size_t)size, "the file is empty");
      return 0;
    } : c.warned ? +[](const char*, char* reason, int size) {
      snprintf(reason, (size_t)size, "the file is cut short");
      return 1;
    } : nullptr;
    Init(&desc, c.loaded ? rom.c_str() : nullptr);
    // The verdict is asked for directly first, because its colour and mark cannot be read from the
    // drawn texts.
    const CartridgeVerdict v = game_panel_cartridge_verdict(model.get(), &g_th);
    EXPECT_STREQ(v.text, c.text);
    EXPECT_EQ(v.mark, c.mark);
    EXPECT_TRUE(v.colour.r == c.colour.r && v.colour.g == c.colour.g && v.colour.b == c.colour.b &&
                v.colour.a == c.colour.a);
    ui.Frame(Drawer());
    EXPECT_EQ(std::count(ui.Texts().begin(), ui.Texts().end(), std::string(c.text)), 1) << "drawn as the whole line";
  }
}

// The Region row names the region of the game's own dump only for that
// dump; another ROM reads "unknown", and a text file named .sfc never reads
// as the game's region.
TEST_F(GamePanel, RegionIsTheGamesOnlyForItsOwnDump) {
  const std::string own = WriteImage("game.sfc", 0x8000, 3);
  const std::string other = WriteImage("homebrew.sfc", 0x8000, 5);
  const std::string text = dir.Write("notes.sfc", "these are not a ROM\n");
  const std::string bytes = TempDir::ReadFile(own);
  desc.subtitle = "(USA)";
  desc.has_expected_crc32 = 1;
  // Only the first image has this checksum, so the other image, though just as large, must not be
  // shown with the game's region.
  desc.expected_crc32 = lumbra_crc32_compute(bytes.data(), bytes.size());
  // A null region is the looser case: for the text file, having no row and a row reading "unknown"
  // are both accepted.
  struct Case {
    const char* file;
    const char* region;  // null: no row, or "unknown"
  } cases[] = {{own.c_str(), "(USA)"}, {other.c_str(), "unknown"}, {text.c_str(), nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Init(&desc, c.file);
    const char* region = game_panel_region(model.get());
    if (c.region) {
      ASSERT_NE(region, nullptr);
      EXPECT_STREQ(region, c.region);
    } else if (region) {
      EXPECT_STREQ(region, "unknown");
    }
    ui.Frame(Drawer());
    // Compares pointers, not text. That works because the table holds the very pointer own.c_str()
    // gave and own is not changed in between.
    EXPECT_EQ(ui.HasText("(USA)"), c.file == own.c_str());
  }
  Init(&desc);
  EXPECT_EQ(game_panel_region(model.get()), nullptr) << "no ROM, no row";
}

TEST_F(GamePanel, BuiltInBrowserButtonWhenTheDesktopPickerIsMissingOrFailed) {
  // A null program name sets up a desktop with no file picker, which makes the panel explain
  // itself and offer the built-in browser.
  FakeDialogProgram none(nullptr);
  Init(&desc);
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("No desktop file picker (zenity/kdialog) found."));
  ASSERT_TRUE(ui.Click("Browse For ROM (built-in)", Drawer()));
  // The click opens the browser and does not load anything yet; the title, place and description
  // it was opened with are checked before a file is handed back.
  ASSERT_TRUE(g_picker.open);
  EXPECT_STREQ(g_picker.title, "Select ROM");
  EXPECT_FALSE(g_picker.in_setup);
  EXPECT_EQ(g_picker.description, "SNES ROM (.sfc .smc .fig .swc)");
  const std::string rom = WriteImage("picked.smc", 0x8000);
  // Stands for the player choosing a file in the built-in browser; the panel's pick must then load
  // it just as a desktop pick does.
  builtin_picker_finish(rom.c_str());
  EXPECT_STREQ(launcher_model_rom_path(model.get()), rom.c_str());

  // Now there is a picker to be found, so only the failure flag can keep the built-in button on
  // show. The message changes with the cause: "could not run" in place of "found".
  FakeDialogProgram dialog;
  g_native_picker_failed = true;
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("The desktop file picker could not run."));
  EXPECT_NE(ui.Find("Browse For ROM (built-in)"), nullptr);
}

TEST_F(GamePanel, DiscVerdictHeadlineAndChecklist) {
  desc.system_label = "PLAYSTATION";
  Init(&desc);
  // Room for the four usual rows and the optional Tracks row. The filling function is not told the
  // array's length, so it must not be made shorter.
  VerdictRow rows[5];
  EXPECT_STREQ(game_panel_verdict_headline(model.get(), &g_th).text, "No disc selected");
  ASSERT_EQ(game_panel_verdict_rows(model.get(), rows), 4);
  for (int i = 0; i < 4; i++) {
    // With no disc, each value is a dash and has no mark, so an unchecked item does not look like
    // a failed one.
    EXPECT_STREQ(rows[i].value, "\u2014");
    EXPECT_FALSE(rows[i].mark);
  }
  // The fallback disc information of a loaded disc: verified, serial known.
  const std::string disc = WriteImage("game.cue", 64);
  launcher_model_set_rom(model.get(), disc.c_str());
  ASSERT_EQ(game_panel_verdict_rows(model.get(), rows), 4);
  EXPECT_STREQ(rows[0].value, "SCUS-71806");
  EXPECT_TRUE(rows[0].mark && rows[0].ok);
  EXPECT_STREQ(rows[2].value, "OK");
  EXPECT_STREQ(rows[3].value, "N/A");
  EXPECT_FALSE(rows[3].mark) << "no SBI state, no mark";

  // The verdict is written into the model between calls, so the headline has to be worked out
  // afresh each time. With a disc loaded, 0 reads "Disc not recognized"; the same state without a
  // disc read "No disc selected" above.
  const struct {
    int verdict;
    const char* text;
  } heads[] = {{1, "Disc verified"}, {2, "Disc verified (warnings)"}, {3, "Disc verification failed"}, {0, "Disc not recognized"}};
  for (const auto& h : heads) {
    model->disc.info.verdict = h.verdict;
    EXPECT_STREQ(game_panel_verdict_headline(model.get(), &g_th).text, h.text);
  }
  // The loop above ends on verdict 0, so the failed verdict is set again before its colour is
  // read.
  model->disc.info.verdict = 3;
  const LauncherColor red = game_panel_verdict_headline(model.get(), &g_th).colour;
  EXPECT_FLOAT_EQ(red.r, 0.945f);
  EXPECT_FLOAT_EQ(red.g, 0.322f) << "a fixed red, not the theme's";

  // Tracks only with netplay on; a detail alone shows a dash.
  static const RecompLauncherCNetplayCallbacks table{};
  // Netplay is switched on in the model that is already built, which keeps the loaded disc;
  // another Init would build a new one.
  model->info.netplay_on = true;
  model->info.desc.netplay = &table;
  model->disc.info.sbi_state = 1;
  // Netplay alone does not add the row: with neither a detail nor a track count there is nothing
  // to say about tracks, so the count stays at 4. Setting the detail then makes it 5.
  EXPECT_EQ(game_panel_verdict_rows(model.get(), rows), 4);
  snprintf(model->disc.info.detail, sizeof model->disc.info.detail, "Track 2 is missing");
  ASSERT_EQ(game_panel_verdict_rows(model.get(), rows), 5);
  EXPECT_STREQ(rows[3].value, "Missing");
  // A known state gets a mark, here a failing one, unlike the unmarked "N/A" above.
  EXPECT_TRUE(rows[3].mark && !rows[3].ok);
  EXPECT_STREQ(rows[4].key, "Tracks");
  EXPECT_STREQ(rows[4].value, "\u2014");
  model->disc.info.track_count = 3;
  game_panel_verdict_rows(model.get(), rows);
  EXPECT_STREQ(rows[4].value, "3");
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("Track 2 is missing")) << "the detail under the checklist while tracks are not ok";
}

TEST_F(GamePanel, SaveRowPasswordAndSram) {
  desc.password_text_path = "password.txt";
  // This text becomes the password's label in the row.
  desc.password_aux_a = "Code";
  Init(&desc);
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("Code"));
  EXPECT_TRUE(ui.HasText("(Not set)"));
  EXPECT_EQ(ui.Find("Import"), nullptr) << "no SRAM: the password part only";
  ASSERT_TRUE(ui.Click("Edit", Drawer()));
  // The click only switches to editing; the text field is drawn from the next frame on, so it
  // cannot be found before this one.
  ui.Frame(Drawer());
  ASSERT_NE(ui.Find("##pwedit"), nullptr);
  // Fills the edit buffer directly in place of typing. Save takes the password from there, puts it
  // in the model and writes it to the file with a line end added.
  snprintf(s_pw_buf, sizeof s_pw_buf, "1234-5678-1234");
  ASSERT_TRUE(ui.Click("Save", Drawer()));
  EXPECT_FALSE(s_pw_editing);
  EXPECT_STREQ(model->info.password, "1234-5678-1234");
  EXPECT_EQ(dir.Read("password.txt"), "1234-5678-1234\n");

  const std::string sram = "a save file with a rather long name for the row.srm";
  // The password path is taken away so that this half sees the row with an SRAM save alone.
  desc.password_text_path = nullptr;
  desc.sram_path = sram.c_str();
  Init(&desc);
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("no save yet"));
  EXPECT_TRUE(ui.Find("Clear")->disabled);
  dir.Write(sram, "save");
  // The model is not rebuilt after the file is written: drawing looks at the disk again, which is
  // what enables Clear.
  ui.Frame(Drawer());
  EXPECT_FALSE(ui.Find("Clear")->disabled);
  char shortened[256];
  // Unlike a path cut from the left, this drops the folder and keeps the start of the name. The
  // ellipsis is three bytes in UTF-8, hence the last three characters of the string.
  game_panel_short_name(("/saves/" + sram).c_str(), 120.f, shortened, sizeof shortened);
  const std::string cut = shortened;
  EXPECT_EQ(cut.substr(0, 6), "a save");
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  EXPECT_LE(ImGui::CalcTextSize(shortened).x, 120.f);
  ASSERT_TRUE(ui.Click("Clear", Drawer()));
  EXPECT_FALSE(game_panel_sram_exists(model.get()));
  // Clearing moves the save aside instead of deleting it, and it must not leave a ".bak" copy
  // behind either.
  EXPECT_EQ(dir.Read(sram + ".cleared"), "save");
  EXPECT_FALSE(std::filesystem::exists(dir.Path(sram + ".bak")));
}

// A job that stops leaves its last word in the status; when the error line
// already says it, the panel says it once. Each line is drawn exactly once.
TEST_F(GamePanel, StatusAndErrorSayEachThingOnce) {
  Init(&desc);
  const std::string refusal = "this file is not a raw dump";
  // Covers a status equal to the error, one contained in it, two different lines that must both
  // appear, and each of the two alone.
  const std::pair<std::string, std::string> cases[] = {
      {refusal, refusal},
      {refusal, "Disc prepare failed: " + refusal},
      {"Preparing disc image", "Disc prepare failed."},
      {"Disc ready.", ""},
      {"", "Select a ROM before rebuilding."},
  };
  for (const auto& [status, error] : cases) {
    SCOPED_TRACE(status + " | " + error);
    snprintf(model->status, sizeof model->status, "%s", status.c_str());
    snprintf(model->error, sizeof model->error, "%s", error.c_str());
    ui.Frame(Drawer());
    std::string drawn;
    // The line ends keep neighbouring texts apart, so a match cannot run from the end of one into
    // the next.
    for (const std::string& t : ui.Texts()) drawn += t + "\n";
    for (const std::string& line : {status, error}) {
      // An empty string is found at every position, so it would always count as drawn twice.
      if (line.empty()) continue;
      const size_t at = drawn.find(line);
      ASSERT_NE(at, std::string::npos) << drawn;
      // Looking again from one character further finds a second copy. In the second case the
      // refusal occurs once, 21 characters into the error line, so a status line drawn as well
      // would be caught.
      EXPECT_EQ(drawn.find(line, at + 1), std::string::npos) << "drawn twice:\n" << drawn;
    }
  }
}

// A refused file's reason wraps the verdict over several lines. The art
// gives them its room, so the panel filling the dashboard's column still
// fits the height it is given, as it does with a verdict of one line.
TEST_F(GamePanel, AWrappedVerdictTakesItsRoomFromTheArt) {
  const std::string rom = WriteImage("game.sfc", 0x8000, 3);
  desc.sram_path = "save.srm";
  g_game_fill_h = true;
  const auto column = [this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400 + 2 * ImGui::GetStyle().WindowPadding.x, 600));  // the column is 400 wide
    ImGui::Begin("dash", nullptr, ImGuiWindowFlags_NoDecoration);
    // Measured inside the window and before the panel is drawn, because the panel works out the
    // art's height from this global.
    g_game_visible_h = ImGui::GetContentRegionAvail().y;
    draw_game_panel(model.get(), &g_th);
    ImGui::End();
  };
  struct Case {
    const char* name;
    bool refused;
  } cases[] = {{"one line", false}, {"a reason over several lines", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desc.rom_check = c.refused ? +[](const char*, char* reason, int size) {
      snprintf(reason, (size_t)size, "%s",
               "its header names a memory map this game never uses, its checksum and the checksum's complement "
               "disagree, and it is 1.5 MiB long where the game is 2 MiB long");
      return 0;
    } : nullptr;
    Init(&desc, rom.c_str());
    // ImGui sizes scrolling from the content measured a frame earlier, so the layout needs a few
    // frames before ScrollMax can be trusted.
    ui.Frames(3, column);
    const ImGuiWindow* panel = nullptr;
    // ImGui names a child window after its parent, followed by its own name and an id, so the
    // panel is found by the start of its name.
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (strstr(w->Name, "dash/game_") == w->Name) panel = w;
    ASSERT_NE(panel, nullptr);
    // Text more than twice as wide as the panel needs at least three lines, so the case really
    // tests wrapping.
    if (c.refused)
      ASSERT_GT(ImGui::CalcTextSize(game_panel_cartridge_verdict(model.get(), &g_th).text).x, 2.f * panel->Size.x)
          << "the verdict wraps";
    EXPECT_EQ(panel->ScrollMax.y, 0.f) << "the panel's content runs " << panel->ScrollMax.y << " px past its height";
    // Having no scroll range is not enough: the save row comes last, so its button must also end
    // above the panel's lower edge.
    EXPECT_TRUE(ui.Find("Import") && ui.Find("Import")->max.y <= panel->InnerRect.Max.y) << "the save row is seen";
  }
}

// The launcher opened on a ROM that is gone, with another remembered: the
// panel names both under the verdict, within its room; a ROM the player then
// picks, or one opened in place, has no such note.
TEST_F(GamePanel, AMissingRomIsNamedWithTheOneShownInstead) {
  const std::string built = WriteImage("built.sfc", 0x8000, 1);
  // This file holds the remembered ROM, which start-up falls back to when the one it was given is
  // missing.
  dir.Write("rom.cfg", built + "\n");
  // The folder is never created; the note still has to name it and the file separately.
  const std::string gone = dir.Path("roms/chosen.sfc");
  g_game_fill_h = true;
  const auto column = [this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400 + 2 * ImGui::GetStyle().WindowPadding.x, 600));
    ImGui::Begin("dash", nullptr, ImGuiWindowFlags_NoDecoration);
    g_game_visible_h = ImGui::GetContentRegionAvail().y;
    draw_game_panel(model.get(), &g_th);
    ImGui::End();
  };
  Init(&desc, gone.c_str());
  EXPECT_STREQ(launcher_model_rom_path(model.get()), built.c_str());
  const std::string note = "The ROM chosen before, chosen.sfc, is missing from " + dir.Path("roms") +
                           " (moved or deleted). Shown instead: built.sfc.";
  char said[1200];
  ASSERT_TRUE(game_panel_missing_rom_note(model.get(), said, sizeof said));
  EXPECT_EQ(said, note);
  ui.Frames(3, column);
  std::string drawn;
  for (const std::string& t : ui.Texts()) drawn += t + "\n";
  EXPECT_NE(drawn.find(note), std::string::npos) << drawn;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (strstr(w->Name, "dash/game_") == w->Name) EXPECT_EQ(w->ScrollMax.y, 0.f) << "the note has its room";

  // A pick by the player settles the matter, so the note goes away without the model being
  // rebuilt.
  launcher_model_set_rom(model.get(), WriteImage("other.sfc", 0x8000, 2).c_str());
  EXPECT_FALSE(game_panel_missing_rom_note(model.get(), said, sizeof said));
  Init(&desc, built.c_str());
  EXPECT_FALSE(game_panel_missing_rom_note(model.get(), said, sizeof said));
  // A false answer also leaves the buffer empty, so a caller that draws it shows no old note.
  EXPECT_STREQ(said, "");
}

TEST_F(GamePanel, AFolderAtTheSavePathIsNoSave) {
  // The path exists, so a plain existence check would take it for a save and enable Clear, which
  // would then move a whole folder aside.
  std::filesystem::create_directory(dir.Path("save.srm"));
  desc.sram_path = "save.srm";
  Init(&desc);
  EXPECT_FALSE(game_panel_sram_exists(model.get()));
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("no save yet"));
  ASSERT_NE(ui.Find("Clear"), nullptr);
  EXPECT_TRUE(ui.Find("Clear")->disabled);
}

// Cuts from the left because the end of a path tells files apart. It runs inside a frame, since
// the fit is measured with the current font. When not even one character fits, as at a width of 1,
// the ellipsis alone is left.
TEST(PanelDrawing, ElideLeftKeepsTheTail) {
  UiHarness ui;
  ui.Frame([] {
    char out[128];
    EXPECT_STREQ(elide_left("short", 500.f, out, sizeof out), "short");
    const char* path = "/home/player/games/super long folder name/brazenwing.sfc";
    elide_left(path, 140.f, out, sizeof out);
    const std::string s = out;
    // Searching backwards from position 0 can only match there, so this tests how the string
    // starts.
    EXPECT_EQ(s.rfind("\u2026", 0), 0u);
    EXPECT_EQ(s.substr(s.size() - 14), "brazenwing.sfc");
    EXPECT_LE(ImGui::CalcTextSize(out).x, 140.f);
    EXPECT_STREQ(elide_left(path, 1.f, out, sizeof out), "\u2026");
  });
}

}  // namespace
