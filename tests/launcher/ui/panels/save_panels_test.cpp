// The save, identity and Transfer Pak panels drawn headless: memory-card
// slots with their blocks and picks, a cartridge's save row whose import and
// clear keep the old save, the player's online name, and the
// Transfer Pak cards with their cartridges, removal and battery saves.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/model/media/launcher_model_media.h"
#include "launcher/ui/controllers/controller_config_view.h"
#include "launcher/ui/controllers/controller_panel.h"
#include "launcher/ui/panels/save_panels.h"
#include "tests/launcher/ui/front_end_fixture.h"
#include "tests/launcher/ui/pick_script.h"

namespace {

// Draws the save, identity and Transfer Pak panels in a headless window and works them as a player
// would, checking both what is shown and what reaches the settings and the disk. A test fills desc
// and settings, calls Start, and draws the panel before it clicks, because items are looked up in
// the frame drawn last. File choices come from a script that answers in order, an empty answer
// being a cancel. The two inspect functions stand in for a game's own reading of cards and
// cartridges, so the image files can be empty or absent.
class SavePanels : public FrontEndTest {
 protected:
  // One panel in a window of its own.
  std::function<void()> Panel(void (*draw)(LauncherModel*, const LauncherTheme*)) {
    // The draw function is captured by value and the model is looked up on each call, so the
    // returned drawer can be kept and run for as many frames as a test needs.
    return [this, draw] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 860));
      ImGui::Begin("panel");
      draw(m(), &g_th);
      ImGui::End();
    };
  }
  void ClickIn(const std::function<void()>& draw, const std::string& label, int nth = 0) {
    const std::vector<const UiItem*> all = ui.FindAll(label);
    // A failed assertion leaves only this helper: the test is marked as failed but goes on after
    // the call.
    ASSERT_GT(all.size(), (size_t)nth) << label;
    // The click draws new frames, which list their items anew, so the item is copied before its
    // pointer can go stale.
    const UiItem copy = *all[nth];
    ui.Click(copy, draw);
  }

  // Cards 0 and 14 in use.
  static int InspectCard(const char*, LauncherMemcardInfo* out) {
    out->usable = 1;
    // The first and last of the 15 blocks, so a count that misses either end does not come to 2.
    out->blocks[0] = 1;
    out->blocks[14] = 1;
    return 1;
  }
  // Cartridges named "red.gb" are known; others are not.
  static int InspectPak(const char* rom, const char*, LauncherTpakInfo* out) {
    // Returning 0 leaves the cartridge unknown, and the panel then falls back to the file's name.
    if (!strstr(rom, "red.gb")) return 0;
    snprintf(out->title, sizeof out->title, "POCKET MONSTERS RED");
    snprintf(out->detail, sizeof out->detail, "Battery save");
    snprintf(out->id, sizeof out->id, "APAE");
    out->color = 1;
    return 1;
  }
};

TEST_F(SavePanels, MemoryCardSlotsShowTheirBlocksAndTakeCards) {
  desc.system_label = "PLAYSTATION";
  desc.memcard_inspect = InspectCard;
  // The file is empty: its blocks come from InspectCard. The second slot is given no card, which
  // is why it reads "0 / 15".
  snprintf(settings.memcard_path[0], sizeof settings.memcard_path[0], "%s", dir.Write("saves.mcd", "").c_str());
  settings.memcard_enabled[0] = 1;
  Start();
  const auto draw = Panel(panel_save_draw);
  ui.Frames(3, draw);
  EXPECT_EQ(save_memcard_slots(m()), 2);
  EXPECT_TRUE(ui.HasText("saves.mcd"));
  EXPECT_TRUE(ui.HasText("2 / 15")) << "blocks 0 and 14";
  EXPECT_TRUE(ui.HasText("Memory Card 2"));
  EXPECT_TRUE(ui.HasText("0 / 15"));
  EXPECT_EQ(ui.FindAll("Browse").size(), 2u);

  // The state is read before the click, so the check holds whichever way the slot starts out.
  const int was_on = m()->settings.memcard_enabled[1];
  ClickIn(draw, "Enabled", 1);
  EXPECT_EQ(m()->settings.memcard_enabled[1], !was_on);

  PickScript picks;
  const std::string fresh = dir.Path("fresh.mcd");
  // The first answer serves New and the second, a cancel, serves Browse; the order of the clicks
  // below has to match.
  picks.Answer({fresh, ""});
  ClickIn(draw, "New", 1);
  ASSERT_EQ(picks.Asked().size(), 1u);
  EXPECT_EQ(picks.Asked()[0].kind, 1) << "a new card is a file to save";
  EXPECT_EQ(picks.Asked()[0].title, "Create new memory card");
  EXPECT_EQ(picks.Asked()[0].patterns, (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc"}));
  EXPECT_EQ(picks.Asked()[0].description, "PS1 memory card (.mcd)");
  // The script only returns a path, so the file can exist only because the panel created it.
  EXPECT_TRUE(std::filesystem::exists(fresh)) << "a blank card was formatted";
  EXPECT_STREQ(m()->settings.memcard_path[1], fresh.c_str());
  ClickIn(draw, "Browse", 1);  // cancelled
  EXPECT_EQ(picks.Asked()[1].title, "Select memory card image");
  EXPECT_EQ(picks.Asked()[1].description, "PS1 memory card (.mcd .mcr .mc)");
  EXPECT_STREQ(m()->settings.memcard_path[1], fresh.c_str());

  // A profile with one slot shows one; none or another count shows two.
  LauncherSystemProfile one = *m()->profile;
  one.save_slots = 1;
  m()->profile = &one;
  ui.Frame(draw);
  EXPECT_EQ(ui.FindAll("Browse").size(), 1u);
  one.save_slots = 0;
  EXPECT_EQ(save_memcard_slots(m()), 2);
  one.save_slots = 3;
  EXPECT_EQ(save_memcard_slots(m()), 2);
}

// A cartridge save: the panel carries the game's save row, and importing a
// save or clearing it keeps the one it replaces as "<save>.bak".
TEST_F(SavePanels, SaveRowImportAndClearKeepTheOldSave) {
  const std::string save = dir.Write("game.srm", "first run");
  desc.system_label = "SUPER NINTENDO";
  desc.sram_path = save.c_str();
  Start();
  const auto draw = Panel(panel_save_draw);
  ui.Frame(draw);
  EXPECT_TRUE(ui.HasText("SAVES"));
  EXPECT_TRUE(ui.HasText("game.srm"));
  EXPECT_EQ(ui.Find("Memory Card 1"), nullptr);

  PickScript picks;
  const std::string other = dir.Write("friend.sav", "friend's run");
  // The first Import gets the file; the second finds an empty answer and counts as cancelled.
  picks.Answer({other, ""});
  ClickIn(draw, "Import");
  ASSERT_EQ(picks.Asked().size(), 1u);
  EXPECT_EQ(picks.Asked()[0].title, "Import SRAM save");
  EXPECT_EQ(picks.Asked()[0].patterns, (std::vector<std::string>{"*.srm", "*.sav"}));
  EXPECT_EQ(TempDir::ReadFile(save), "friend's run");
  // The old save is kept before the new one takes its place, so after the import the backup holds
  // "first run".
  EXPECT_EQ(TempDir::ReadFile(save + ".bak"), "first run");
  EXPECT_EQ(TempDir::ReadFile(other), "friend's run") << "the chosen file stays where it was";

  ClickIn(draw, "Import");  // cancelled: nothing moves
  EXPECT_EQ(TempDir::ReadFile(save), "friend's run");
  EXPECT_EQ(TempDir::ReadFile(save + ".bak"), "first run");

  ui.Frame(draw);
  // At this point both the save and its backup exist, and both are moved aside, each under its own
  // name with ".cleared" added. That way neither overwrites the other.
  ClickIn(draw, "Clear");
  EXPECT_FALSE(std::filesystem::exists(save));
  EXPECT_FALSE(std::filesystem::exists(save + ".bak")) << "the game would load it in the save's place";
  EXPECT_EQ(TempDir::ReadFile(save + ".cleared"), "friend's run");
  EXPECT_EQ(TempDir::ReadFile(save + ".bak.cleared"), "first run");
  ui.Frame(draw);
  EXPECT_TRUE(ui.HasText("no save yet"));
  EXPECT_TRUE(ui.HasText("Cleared: the game starts without a save. The old save is kept as game.srm.cleared, its "
                         "backup as game.srm.bak.cleared."));
  ASSERT_NE(ui.FindKind("Clear", "button"), nullptr);
  EXPECT_TRUE(ui.FindKind("Clear", "button")->disabled) << "nothing left to clear";
}

// Two cards 300 wide with a gap of 8 need 608, so they fit in 700 and not in 500. At 2000 with a
// gap of 16 there is room for six, but only three cards to place. In the block mask, 0x4001 has
// bits 0 and 14 set, giving 2.
TEST(SavePanelLayout, CardsPerRowAndBlocks) {
  EXPECT_EQ(save_card_columns(700, 300, 8, 2), 2);
  EXPECT_EQ(save_card_columns(500, 300, 8, 2), 1);
  EXPECT_EQ(save_card_columns(200, 200, 8, 2), 1);
  EXPECT_EQ(save_card_columns(2000, 300, 16, 3), 3) << "never more columns than cards";
  EXPECT_EQ(save_memcard_blocks(0x4001), 2);
  EXPECT_EQ(save_memcard_blocks(0xFFFF), 15) << "the bit above 14 is no block";
}

TEST_F(SavePanels, IdentityEditsThePlayerName) {
  desc.identity_offered = 1;
  desc.identity_note = "Shown in lobbies and chat.";
  Start();
  const auto draw = Panel(panel_identity_draw);
  ui.Frame(draw);
  EXPECT_TRUE(ui.HasText("ONLINE"));
  EXPECT_TRUE(ui.HasText("Shown in lobbies and chat."));
  // The click gives the field the keyboard focus. The characters queued after it are taken in by
  // the next frame, so the order of click, input and frame matters.
  ClickIn(draw, "##identity_name");
  ImGui::GetIO().AddInputCharactersUTF8("Wren");
  ui.Frame(draw);
  // The name reaches the settings as it is typed, with no button to confirm it.
  EXPECT_STREQ(m()->settings.player_name, "Wren");
}

TEST_F(SavePanels, TransferPakCardsHoldCartridgesAndSaves) {
  desc.system_label = "NINTENDO 64";
  desc.player_count = 4;
  desc.tpak_offered = 1;
  desc.tpak_inspect = InspectPak;
  snprintf(settings.tpak_rom[0], sizeof settings.tpak_rom[0], "/carts/red.gb");
  snprintf(settings.tpak_rom[1], sizeof settings.tpak_rom[1], "/carts/blue.gbc");
  // The four ports cover one state each: a known cartridge, an unknown one, no pak, and a pak
  // without a cartridge. Ports 0, 1 and 3 are shown, so the third entry of the list is 3.
  settings.tpak_override[2] = -1;  // pulled out
  settings.tpak_override[3] = 1;   // empty pak
  Start();
  int ports[4];
  ASSERT_EQ(tpak_ports_shown(m(), ports), 3);
  EXPECT_EQ(ports[2], 3);

  char title[128], detail[96];
  tpak_cartridge_lines(m(), 0, title, sizeof title, detail, sizeof detail);
  EXPECT_STREQ(title, "POCKET MONSTERS RED");
  EXPECT_STREQ(detail, "Battery save  \xC2\xB7  ID APAE");

  // The cards settle their heights over the first frames.
  const auto draw = Panel(panel_tpak_draw);
  ui.Frames(3, draw);
  EXPECT_TRUE(ui.HasText("PLAYER 1 - TRANSFER PAK"));
  EXPECT_FALSE(ui.HasText("PLAYER 3"));
  bool cut = false;  // the title is cut from the left to fit the card
  for (const std::string& t : ui.Texts())
    cut |= t.rfind("\xE2\x80\xA6", 0) == 0 && t.size() > 6 && t.compare(t.size() - 4, 4, " RED") == 0;
  EXPECT_TRUE(cut);
  // The picture follows the colour value that InspectPak reported; the unknown cartridge in the
  // next port gets 0.
  EXPECT_EQ(tpak_cartridge_picture(m(), 0), 1);
  EXPECT_TRUE(ui.HasText("blue.gbc")) << "an unknown cartridge shows its file name";
  EXPECT_TRUE(ui.HasText("No save data"));
  EXPECT_EQ(tpak_cartridge_picture(m(), 1), 0);
  EXPECT_TRUE(ui.HasText("Empty"));
  EXPECT_TRUE(ui.HasText("No cartridge"));
  EXPECT_TRUE(ui.HasText("Default (runtime chooses)"));

  // Remove empties the pak and keeps it in its port.
  ClickIn(draw, "Remove", 1);
  EXPECT_STREQ(m()->settings.tpak_rom[1], "");
  EXPECT_TRUE(launcher_model_tpak_enabled(m(), 1));
  ui.Frame(draw);
  // One button is in the card just emptied and the other in the pak that had no cartridge from the
  // start.
  EXPECT_EQ(ui.FindAll("Insert cartridge...").size(), 2u);

  PickScript picks;
  picks.Answer({"/carts/red.gb", "/saves/red.srm"});
  // The first such button belongs to port 1, as port 0 still holds its cartridge; so this answer
  // lands in tpak_rom[1].
  ClickIn(draw, "Insert cartridge...");
  EXPECT_EQ(picks.Asked()[0].title, "Select Game Boy cartridge");
  EXPECT_EQ(picks.Asked()[0].patterns, (std::vector<std::string>{"*.gb", "*.gbc"}));
  EXPECT_STREQ(m()->settings.tpak_rom[1], "/carts/red.gb");
  ui.Frame(draw);
  // This one is the first card's, so the save goes to port 0.
  ClickIn(draw, "Browse save...");
  EXPECT_EQ(picks.Asked()[1].title, "Select battery save");
  EXPECT_EQ(picks.Asked()[1].patterns, std::vector<std::string>{"*.srm"});
  EXPECT_STREQ(m()->settings.tpak_save[0], "/saves/red.srm");
  ui.Frame(draw);
  EXPECT_TRUE(ui.HasText("red.srm"));
  ClickIn(draw, "Use default");
  EXPECT_STREQ(m()->settings.tpak_save[0], "");

  char heading[64];
  settings.tpak_override[2] = -1;
  // Port 2 has no card in the panel, but its heading can still be asked for and says that no pak
  // is there.
  tpak_card_heading(m(), 2, heading, sizeof heading);
  EXPECT_STREQ(heading, "PLAYER 3 - NONE");
}

// A game that leaves the paks to the controller panel: the player's Transfer
// Pak card sits beside the player card, and its body in the configuration
// view's pak section, both taking cartridges.
TEST_F(SavePanels, TheControllerPagesCarryThePlayersTransferPak) {
  desc.system_label = "NINTENDO 64";
  desc.player_count = 2;
  desc.pak_ports = 2;
  desc.tpak_inspect = InspectPak;
  // Puts a pak in the first port without a cartridge, so the card offers to insert one.
  settings.tpak_override[0] = 1;
  Start();
  // The chosen player tab is a global, so it is set here in case an earlier test left another one
  // selected.
  s_player_tab = 0;
  const auto panel = Panel(panel_controller_draw);
  ui.Frames(3, panel);
  EXPECT_TRUE(ui.HasText("PLAYER 1 - TRANSFER PAK"));
  const UiItem* insert = ui.Find("Insert cartridge...");
  const UiItem* configure = ui.Find("Configure");
  ASSERT_NE(insert, nullptr);
  ASSERT_NE(configure, nullptr);
  // The whole insert button must lie to the right of the configure button, so cards stacked one
  // above the other would fail.
  EXPECT_GT(insert->min.x, configure->max.x) << "beside the player card in a wide panel";

  PickScript picks;
  picks.Answer({"/carts/red.gb", "/carts/blue.gbc"});
  ClickIn(panel, "Insert cartridge...");
  EXPECT_STREQ(m()->settings.tpak_rom[0], "/carts/red.gb");
  ui.Frames(2, panel);
  EXPECT_NE(ui.Find("Change cartridge..."), nullptr);

  // A different view on the same model: it must already show the cartridge inserted through the
  // panel, and its button must change that same setting.
  const auto view = Panel(draw_controller_config_view);
  ui.Frames(3, view);
  EXPECT_TRUE(ui.HasText("CONTROLLER PAK"));
  ClickIn(view, "Change cartridge...");
  EXPECT_STREQ(m()->settings.tpak_rom[0], "/carts/blue.gbc");
  ASSERT_EQ(picks.Asked().size(), 2u);
  EXPECT_EQ(picks.Asked()[1].title, "Select Game Boy cartridge");
}

}  // namespace
