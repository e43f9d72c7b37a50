// The save row with the game's own description from the desktop host: it
// shows, imports into and clears the battery save that the game loads for the
// chosen ROM (saves/<ROM name>/save.srm), and follows another ROM chosen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "game/desktop_game_host.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/startup/launcher_bridge.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/ui/panels/save_panels.h"
#include "runtime/core/state/save_files.h"
#include "tests/launcher/ui/front_end_fixture.h"
#include "tests/launcher/ui/pick_script.h"

namespace {

namespace fs = std::filesystem;

class SaveRowFlow : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    ConfigReset();
    g_game = &kGameHost;
  }
  void TearDown() override {
    g_game = nullptr;
    RtlSetSaveRoot(nullptr);
    ConfigReset();
    FrontEndTest::TearDown();
  }
  // The save panel in a window of its own.
  std::function<void()> Panel() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 860));
      ImGui::Begin("panel");
      panel_save_draw(m(), &g_th);
      ImGui::End();
    };
  }
  void Press(const std::function<void()>& draw, const std::string& label) {
    ui.Frame(draw);
    const UiItem* item = ui.Find(label);
    ASSERT_NE(item, nullptr) << label;
    const UiItem copy = *item;
    ui.Click(copy, draw);
    ui.Frame(draw);
  }
  // The 8 KiB-battery test ROM copied in as game.sfc, its save folder made;
  // gives where the game reads its battery save.
  std::string CopyInTheHiRomGame() {
    const std::string rom = dir.Path("game.sfc");
    fs::copy_file(std::string(VELMORA_TEST_ROM_DIR) + "/smoke_hirom.sfc", rom);
    fs::create_directories(dir.Path("saves/game"));
    return GamesSave(rom);
  }
  // Where the game reads its battery save once this ROM has loaded.
  static std::string GamesSave(const std::string& rom) {
    char root[96], path[256];
    EXPECT_TRUE(RtlSaveRootForRom(rom.c_str(), root, sizeof root));
    RtlSetSaveRoot(root);
    RtlSramFilePath(path, sizeof path);
    return path;
  }
};

TEST_F(SaveRowFlow, TheRowActsOnTheSaveTheGameLoadsForTheChosenRom) {
  const std::string rom = WriteImage("Brazenwing (USA).sfc", 0x8000, 3);
  const std::string save = GamesSave(rom);
  ASSERT_EQ(save, "saves/Brazenwing (USA)/save.srm");
  fs::create_directories(dir.Path("saves/Brazenwing (USA)"));
  const std::string battery(8192, '\x5a');
  dir.Write("saves/Brazenwing (USA)/save.srm", battery);

  LauncherSeed(&settings, &desc, "config.ini", false);
  Start(rom.c_str());
  const auto draw = Panel();
  ui.Frame(draw);
  EXPECT_FALSE(ui.HasText("no save yet")) << "the game's 8 KiB save is there";
  EXPECT_TRUE(ui.HasText("save.srm"));

  PickScript picks;
  const std::string other = dir.Write("friend.srm", std::string(8192, '\x11'));
  picks.Answer({other});
  Press(draw, "Import");
  EXPECT_EQ(dir.Read(save), std::string(8192, '\x11')) << "imported where the game reads it";
  EXPECT_EQ(dir.Read(save + ".bak"), battery);
  EXPECT_FALSE(fs::exists(dir.Path("saves/save.srm")));

  Press(draw, "Clear");
  EXPECT_FALSE(fs::exists(dir.Path(save)));
  EXPECT_TRUE(ui.HasText("no save yet"));

  // Another ROM, never played: its own save, whose folder an import makes.
  const std::string second = WriteImage("second.sfc", 0x8000, 5);
  launcher_model_set_rom(m(), second.c_str());
  EXPECT_EQ(std::string(launcher_model_sram_path(m())), GamesSave(second));
  picks.Answer({other});
  Press(draw, "Import");
  EXPECT_EQ(dir.Read("saves/second/save.srm"), std::string(8192, '\x11'));
  EXPECT_EQ(dir.Read(save + ".cleared"), std::string(8192, '\x11')) << "the first ROM's kept saves are left alone";
  EXPECT_EQ(dir.Read(save + ".bak.cleared"), battery);
}

// The size the row holds an import to is the battery RAM the game's loader
// gives the chosen ROM (8 KiB for this test ROM): a file of another size is
// refused on the row, with both sizes, and the save stays.
TEST_F(SaveRowFlow, AnImportOfAnotherSizeThanTheRomsBatteryIsRefusedOnTheRow) {
  const std::string rom = dir.Path("game.sfc");
  const std::string save = CopyInTheHiRomGame();
  const std::string battery(8192, '\x5a');
  dir.Write(save, battery);
  LauncherSeed(&settings, &desc, "config.ini", false);
  Start(rom.c_str());
  const auto draw = Panel();

  PickScript picks;
  picks.Answer({dir.Write("friend.srm", "TEN BYTES!")});
  Press(draw, "Import");
  EXPECT_EQ(dir.Read(save), battery);
  EXPECT_FALSE(fs::exists(dir.Path(save + ".bak")));
  EXPECT_TRUE(ui.HasText("friend.srm was not imported: it is 10 bytes, and this game's battery save is 8 KiB "
                         "(8192 bytes). The save is left as it is."));

  picks.Answer({dir.Write("friend.srm", std::string(8192, '\x11'))});
  Press(draw, "Import");
  EXPECT_EQ(dir.Read(save), std::string(8192, '\x11'));
  EXPECT_FALSE(ui.HasText("was not imported"));
}

// The row names the file the game loads at start, as the game's own reader
// finds it: the save, else its backup (when the save is missing, a folder
// or of another size than the ROM's 8 KiB battery), else none. With a lone
// backup the row names it and Clear takes it aside.
TEST_F(SaveRowFlow, TheRowNamesTheFileTheGamesReaderLoadsAndClearTakesALoneBackup) {
  const std::string rom = dir.Path("game.sfc");
  const std::string save = CopyInTheHiRomGame();
  const std::string bak = save + ".bak";
  LauncherSeed(&settings, &desc, "config.ini", false);
  Start(rom.c_str());
  const std::string battery(8192, '\x5a'), backup(8192, '\x3c');
  struct Case {
    const char* what;
    const char* save;  // "full", "short", "folder" or null
    bool bak;
    const char* loads;  // "save", "bak" or ""
  } cases[] = {
      {"both", "full", true, "save"},          {"a lone backup", nullptr, true, "bak"},
      {"a short save", "short", true, "bak"},  {"a folder for the save", "folder", true, "bak"},
      {"a short save alone", "short", false, ""},
  };
  std::vector<u8> sram(8192);
  u8* const old_sram = g_sram;
  const int old_size = g_sram_size;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(save);
    fs::remove(bak);
    if (c.save && std::string(c.save) == "folder") fs::create_directory(save);
    else if (c.save) dir.Write(save, std::string(c.save) == "full" ? battery : "SHORT");
    if (c.bak) dir.Write(bak, backup);
    const std::string expected = std::string(c.loads) == "save" ? save : std::string(c.loads) == "bak" ? bak : "";
    EXPECT_EQ(launcher_model_sram_loaded_file(m()), expected);
    g_sram = sram.data();
    g_sram_size = (int)sram.size();
    const SramReadStatus read = RtlReadSram();
    g_sram = old_sram;
    g_sram_size = old_size;
    EXPECT_EQ(read == kSramLoaded ? save : read == kSramFromBackup ? bak : "", expected) << "the game's reader";
  }

  fs::remove_all(save);
  dir.Write(bak, backup);
  const auto draw = Panel();
  ui.Frame(draw);
  EXPECT_TRUE(ui.HasText("save.srm.bak"));
  EXPECT_FALSE(ui.HasText("no save yet"));
  ASSERT_NE(ui.FindKind("Clear", "button"), nullptr);
  EXPECT_FALSE(ui.FindKind("Clear", "button")->disabled);
  Press(draw, "Clear");
  EXPECT_FALSE(fs::exists(bak));
  EXPECT_EQ(dir.Read(bak + ".cleared"), backup);
  EXPECT_TRUE(ui.HasText("no save yet"));
  EXPECT_TRUE(ui.HasText("Cleared: the game starts without a save. The backup it would have loaded is kept as "
                         "save.srm.bak.cleared."));
  EXPECT_TRUE(ui.FindKind("Clear", "button")->disabled);
}

// A pipe chosen for an import is refused on the row at once: it is opened
// without waiting for a writer and is no file. (The alarm ends a run that
// blocks on it.)
TEST_F(SaveRowFlow, AnImportOfAPipeIsRefusedOnTheRowWithoutWaiting) {
  const std::string rom = dir.Path("game.sfc");
  const std::string save = CopyInTheHiRomGame();
  const std::string battery(8192, '\x5a');
  dir.Write(save, battery);
  ASSERT_EQ(mkfifo(dir.Path("friend.srm").c_str(), 0600), 0);
  LauncherSeed(&settings, &desc, "config.ini", false);
  Start(rom.c_str());
  const auto draw = Panel();

  alarm(60);
  PickScript picks;
  picks.Answer({dir.Path("friend.srm")});
  Press(draw, "Import");
  alarm(0);
  EXPECT_EQ(dir.Read(save), battery);
  EXPECT_FALSE(fs::exists(save + ".bak"));
  EXPECT_TRUE(ui.HasText("friend.srm was not imported: it is a pipe, not a file. The save is left as it is."));
}

}  // namespace
