/*
 * Checks a player's context menu, the list of ignored and blocked players and the report dialog,
 * first through the plain functions that work out their state and then as drawn in a headless
 * ImGui harness. Menu choices write a level per account key into the moderation list, which the
 * list dialog reads back and the block push hands to the provider. Reports travel from the menu
 * through fields of the model to the fake provider, which records them. The drawn tests build on
 * the plain fixture, so both share one setup of folder, model and provider table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/platform/netplay/recomp_moderation.h"
#include "launcher/ui/shell/emoji_sprites.h"
#include "launcher/ui/netplay/netplay_moderation.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "netplay_fixture.h"
#include "tests/launcher/ui/ui_harness.h"

namespace {

class PlayerMenu : public NetplayTest {
 protected:
  void SetUp() override {
    NetplayTest::SetUp();
    // The recomp_moderation calls take no model, so their list belongs to the whole process.
    // Loading it from this folder replaces whatever an earlier test left in memory.
    recomp_moderation_load(dir.path.c_str());
    Start();
    // Mode 2 is the online list. In mode 1 the menu is not shown, and the state checked below
    // would not be offered.
    np().list_mode = 2;
  }
  // The default null message id stands for a name outside the chat, where there is no line to
  // report.
  NpPlayerMenu Menu(const char* key, const char* name = "Zed", const char* message_id = nullptr) {
    return np_player_menu_state(model.get(), key, name, message_id);
  }
};

}  // namespace

TEST_F(PlayerMenu, OffersFollowTheLevel) {
  NpPlayerMenu menu = Menu("acct-z");
  EXPECT_TRUE(menu.shown);
  EXPECT_TRUE(menu.has_key);
  EXPECT_STREQ(menu.name, "Zed");
  EXPECT_FALSE(menu.ignore_ticked);
  EXPECT_TRUE(menu.ignore_enabled);
  EXPECT_STREQ(menu.ignore_tooltip, "Hide their chat. They can still be in your lobby.");
  EXPECT_FALSE(menu.block_ticked);
  EXPECT_STREQ(menu.block_tooltip,
               "Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");

  // Both menu actions are toggles on the account key. This first call sets the ignore, and a
  // second one on an ignored player takes it away again.
  np_player_menu_ignore("acct-z", "Zed");
  menu = Menu("acct-z");
  EXPECT_TRUE(menu.ignore_ticked);
  EXPECT_TRUE(menu.ignore_enabled);
  EXPECT_FALSE(menu.block_ticked);

  np_player_menu_block("acct-z", "Zed");
  menu = Menu("acct-z");
  // A block includes an ignore, so the tick stays on while the item is disabled. The way out of a
  // block is to unblock.
  EXPECT_TRUE(menu.ignore_ticked);
  EXPECT_FALSE(menu.ignore_enabled);
  EXPECT_STREQ(menu.ignore_tooltip, "Already blocked, which includes this");
  EXPECT_TRUE(menu.block_ticked);

  // Ignoring a blocked player is not possible; unblocking leaves no entry.
  np_player_menu_ignore("acct-z", "Zed");
  EXPECT_EQ(recomp_moderation_level("acct-z"), kRecompModerationBlocked);
  np_player_menu_block("acct-z", "Zed");
  // Unblocking does not fall back to the earlier ignore: acct-z was ignored before it was blocked,
  // and still no entry is left.
  EXPECT_EQ(recomp_moderation_count(), 0);
  np_player_menu_ignore("acct-z", "Zed");
  np_player_menu_ignore("acct-z", "Zed");
  EXPECT_EQ(recomp_moderation_count(), 0);

  // The name is stored as the entry's label; the file holds the change at once.
  np_player_menu_block("acct-y", "Yara");
  // Reading the file again replaces the list in memory, so the label and level checked below come
  // from disk.
  recomp_moderation_load(dir.path.c_str());
  char label[64];
  int level = 0;
  // Null and 0 in place of the key buffer skip the key, since the label and level are all that is
  // compared.
  ASSERT_EQ(recomp_moderation_get(0, nullptr, 0, label, sizeof label, &level), 1);
  EXPECT_STREQ(label, "Yara");
  EXPECT_EQ(level, 2);
}

TEST_F(PlayerMenu, WhatIsShownWhere) {
  // Nothing in LAN mode.
  np().list_mode = 1;
  EXPECT_FALSE(Menu("acct-z").shown);
  np().list_mode = 2;

  // A signed-out player has no account to remember.
  NpPlayerMenu menu = Menu("", "");
  EXPECT_TRUE(menu.shown);
  EXPECT_FALSE(menu.has_key);
  EXPECT_STREQ(menu.name, "Player");
  EXPECT_STREQ(menu.signed_out[0], "Signed-out players cannot be ignored:");
  EXPECT_STREQ(menu.signed_out[1], "there is no account to remember.");
  // An empty key and a null key are both turned away. An entry under an empty key would stand for
  // all signed-out players at once.
  np_player_menu_ignore("", "Nobody");
  np_player_menu_block(nullptr, "Nobody");
  EXPECT_EQ(recomp_moderation_count(), 0);

  // Reporting needs a chat line, netplay and the provider's report slot.
  EXPECT_FALSE(Menu("acct-z", "Zed", nullptr).report_offered);
  // An empty id counts as no chat line, just like null.
  EXPECT_FALSE(Menu("acct-z", "Zed", "").report_offered);
  menu = Menu("acct-z", "Zed", "msg-9");
  EXPECT_TRUE(menu.report_offered);
  EXPECT_STREQ(menu.report_tooltip,
               "Send this line to the server's moderation queue. The server records what IT relayed, not text "
               "from here.");
  // The slot is looked up when the menu state is asked for, so clearing it withdraws the offer
  // without a new Start().
  table.report_send = nullptr;
  EXPECT_FALSE(Menu("acct-z", "Zed", "msg-9").report_offered);

  // This only raises the flag; the popup itself is opened by the drawing code when it next sees
  // it.
  np_player_menu_moderation_list(model.get());
  EXPECT_TRUE(np().moderation_modal);
}

TEST_F(PlayerMenu, ModerationListDialog) {
  NpModerationListText text = np_moderation_list_text();
  ASSERT_EQ(text.count, 2);
  EXPECT_STREQ(text.lines[0], "Nobody is ignored or blocked.");
  EXPECT_STREQ(text.lines[1], "Right-click a player's name to add one.");

  recomp_moderation_set("a", "Ann", 1);
  // The empty label makes this row read "(unknown)". Levels go in as numbers here: 1 shows as
  // Ignored and 2 as Blocked.
  recomp_moderation_set("b", "", 2);
  recomp_moderation_set("c", "Cy", 1);
  // The text is a snapshot returned by value, so it has to be asked for again once the list has
  // changed.
  text = np_moderation_list_text();
  ASSERT_EQ(text.count, 1);
  EXPECT_STREQ(text.lines[0], "Names are only labels -- the list follows the account, so renaming does not escape it.");

  NpModerationRow row;
  ASSERT_TRUE(np_moderation_row(1, &row));
  EXPECT_STREQ(row.key, "b");
  EXPECT_STREQ(row.label, "(unknown)");
  EXPECT_STREQ(row.state, "Blocked");
  EXPECT_TRUE(row.blocked);
  ASSERT_TRUE(np_moderation_row(0, &row));
  EXPECT_STREQ(row.label, "Ann");
  EXPECT_STREQ(row.state, "Ignored");
  EXPECT_FALSE(row.blocked);
  // Three entries give rows 0 to 2, so 3 is the first index past the end.
  EXPECT_FALSE(np_moderation_row(3, &row));

  // "Remove" takes effect at once: the last row moves into its place.
  np_moderation_remove(0);
  EXPECT_EQ(recomp_moderation_count(), 2);
  ASSERT_TRUE(np_moderation_row(0, &row));
  EXPECT_STREQ(row.key, "c");
  // Rows 0 and 1 are left, so index 5 matches nothing and the list stays as it is.
  np_moderation_remove(5);
  EXPECT_EQ(recomp_moderation_count(), 2);

  np().moderation_modal = true;
  np_moderation_list_close(model.get());
  EXPECT_FALSE(np().moderation_modal);
}

TEST_F(PlayerMenu, ReportMessageDialog) {
  // Leftovers of an earlier report. Opening the dialog has to clear them, or an old note and
  // reason would go out with a new message.
  np().report_reason = 4;
  snprintf(np().report_note, sizeof np().report_note, "old note");
  snprintf(np().report_error, sizeof np().report_error, "old error");
  np_player_menu_report(model.get(), "", "msg-9");
  EXPECT_TRUE(np().report_modal);
  EXPECT_STREQ(np().report_message_id, "msg-9");
  EXPECT_STREQ(np().report_sender, "Player");
  EXPECT_EQ(np().report_reason, 0);
  EXPECT_STREQ(np().report_note, "");
  EXPECT_STREQ(np().report_error, "");

  // The reasons in menu order; an index out of range reads as the first.
  const char* codes[] = {"harassment", "hate_speech", "threats", "sexual_content", "spam", "cheating_claim", "other"};
  const char* labels[] = {"Harassment", "Hate speech", "Threats", "Sexual content", "Spam", "Cheating claim",
                          "Something else"};
  // The model stores the reason as an index into kReasons, so the order matters as much as the
  // texts: the label is what the player sees and the code is what the provider gets.
  for (int i = 0; i < kReasonCount; i++) {
    EXPECT_STREQ(kReasons[i].code, codes[i]);
    EXPECT_STREQ(kReasons[i].label, labels[i]);
  }
  // The list above ends at index 6, so 7 is the first value past the end, and -2 lies below the
  // start. Both read as 0.
  np().report_reason = 7;
  EXPECT_EQ(np_report_reason(model.get()), 0);
  np().report_reason = -2;
  EXPECT_EQ(np_report_reason(model.get()), 0);
  // The field held -2 before this call, so finding 0 shows that a choice outside the list is
  // stored as the first reason and not merely skipped.
  np_report_choose_reason(model.get(), 9);
  EXPECT_EQ(np().report_reason, 0);
  // Index 5 is "cheating_claim", the code looked for in the sent report further down.
  np_report_choose_reason(model.get(), 5);

  // A refused report stays open with its error line.
  snprintf(np().report_note, sizeof np().report_note, "kept saying it");
  // A nonzero result is a refusal: 3 here, 1 in the drawn dialog. Success is 0.
  fake.report_result = 3;
  EXPECT_TRUE(np_report_can_send(model.get()));
  EXPECT_FALSE(np_report_send(model.get()));
  EXPECT_STREQ(np().report_error, "Could not send the report. Are you still connected?");
  EXPECT_TRUE(np().report_modal);

  fake.report_result = 0;
  EXPECT_TRUE(np_report_send(model.get()));
  EXPECT_FALSE(np().report_modal);
  EXPECT_STREQ(np().status, "Report sent to the moderation queue.");
  // The refused attempt reached the provider too and was recorded, so the accepted report is the
  // second one, at index 1.
  ASSERT_EQ(fake.reports.size(), 2u);
  EXPECT_EQ(fake.reports[1].message_ids, std::vector<std::string>{"msg-9"});
  EXPECT_EQ(fake.reports[1].reason, "cheating_claim");
  EXPECT_EQ(fake.reports[1].note, "kept saying it");

  // "Send Report" needs a message id and the provider's slot.
  np().report_message_id[0] = 0;
  EXPECT_FALSE(np_report_can_send(model.get()));
  // Sending makes the same check itself and does not rely on the button being disabled.
  EXPECT_FALSE(np_report_send(model.get()));
  snprintf(np().report_message_id, sizeof np().report_message_id, "msg-10");
  table.report_send = nullptr;
  EXPECT_FALSE(np_report_can_send(model.get()));
  EXPECT_EQ(fake.reports.size(), 2u);

  np().report_modal = true;
  np_report_cancel(model.get());
  EXPECT_FALSE(np().report_modal);
}

// The block list reaches the provider on every (re)connection and every
// change while connected, whole however long it grows.
TEST_F(PlayerMenu, BlockListPush) {
  // The push state carries what was seen on the previous call, so the same object must be passed
  // from frame to frame. A fresh one would take a standing connection for a new one.
  NpBlockPushState push;
  recomp_moderation_set("b1", "", 2);
  recomp_moderation_set("i1", "", 1);
  np_push_blocks(model.get(), &push);
  EXPECT_TRUE(fake.blocklist_pushes.empty());  // not connected

  fake.connected = 1;
  np_push_blocks(model.get(), &push);
  // The second call sees the same connection and an unchanged list, so it pushes nothing. The
  // ignored i1 is left out, as the provider is told about blocks alone.
  np_push_blocks(model.get(), &push);
  EXPECT_EQ(fake.blocklist_pushes, std::vector<std::string>{"b1"});

  np_player_menu_block("b2", "Bee");
  np_push_blocks(model.get(), &push);
  // A change sends the full list again, joined with semicolons, and not just the new entry.
  EXPECT_EQ(fake.blocklist_pushes.back(), "b1;b2");

  fake.connected = 0;
  // This call while disconnected is what makes the state forget the connection. Without it the
  // reconnect below would go unnoticed and the unchanged list would not be pushed.
  np_push_blocks(model.get(), &push);
  fake.connected = 1;
  np_push_blocks(model.get(), &push);
  EXPECT_EQ(fake.blocklist_pushes, (std::vector<std::string>{"b1", "b1;b2", "b1;b2"}));

  // A full list of long ids is handed over whole.
  std::string file = "[blocked]\n", want;
  for (int i = 0; i < kRecompModerationMaxEntries; i++) {
    // The leading number keeps the ids distinct and the 35 letters make them long: the first is 36
    // characters, and from entry 10 on they are 37 or more.
    std::string id = std::to_string(i) + std::string(35, 'k');
    file += id + " = n\n";
    want += (i ? ";" : "") + id;
  }
  dir.Write("moderation.ini", file);
  recomp_moderation_load(dir.path.c_str());
  // Guards the test itself: with a shorter list the comparison below would say little about long
  // ones.
  ASSERT_GT(want.size(), 10496u);
  np_push_blocks(model.get(), &push);
  EXPECT_EQ(fake.blocklist_pushes.back(), want);

  // Without the slot nothing is pushed, and the next connection pushes again.
  size_t pushes = fake.blocklist_pushes.size();
  table.blocklist_push = nullptr;
  np_push_blocks(model.get(), &push);
  // A missing slot is remembered as not connected, so the list goes out in full once the slot is
  // back, even if it has not changed.
  EXPECT_FALSE(push.was_connected);
  EXPECT_EQ(fake.blocklist_pushes.size(), pushes);
}

// --- The menu and the dialogs as drawn ----------------------------------------

namespace {

// The moderation list and the report keep these bytes as given; the change to the sprite's glyph
// happens on the way to the screen.
const std::string kGrin = "\xF0\x9F\x98\x80";
const std::string kGrinGlyph = "\xF3\xB0\x80\x80";  // U+F0000, the first sprite's code point

// A players list and a chat log as the netplay pages draw them (names as
// selectables in one ID scope, each followed by its menu), then the dialogs.
class PlayerMenuDrawn : public PlayerMenu {
 protected:
  void SetUp() override {
    PlayerMenu::SetUp();
    ui = std::make_unique<UiHarness>();
    // A ready sprite for the grinning face: names with it show its glyph.
    g_emoji_px = 18;
    // Four bytes for each of the 2 x 2 pixels make the 16 bytes. The lookup below points at index
    // 0, which is right only while the sprite list was empty before this push.
    g_emoji_sprites.push_back({kGrin, kEmojiSpriteBase, 2, 2, std::vector<uint8_t>(16, 255), true, -1});
    g_emoji_lookup.emplace(kGrin, 0);
    draw = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(500, 400));
      ImGui::Begin("players");
      // ImGui leaves the text from ## on out of what it draws but keeps it in the ID. The three
      // rows all read "Zed" and still have separate IDs, which lets each menu belong to its own
      // row.
      ImGui::Selectable("Zed##online");
      np_player_menu(model.get(), &g_th, "acct-z", "Zed", nullptr);
      ImGui::Selectable("Zed##line1");
      np_player_menu(model.get(), &g_th, "acct-z", "Zed", "msg-1");
      ImGui::Selectable("Zed##line2");
      np_player_menu(model.get(), &g_th, "acct-z", "Zed", "msg-2");
      ImGui::Selectable("Guest##online");
      np_player_menu(model.get(), &g_th, "", "", nullptr);
      ImGui::End();
      // Both dialogs are called in each frame, outside the players window; the flags in the model
      // decide whether they appear.
      draw_netplay_moderation_modal(model.get());
      draw_netplay_report_modal(model.get());
    };
  }
  void TearDown() override {
    ui.reset();
    // The sprites, the lookup and the pixel size are globals, so they are put back for the tests
    // that follow in the same process.
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_px = 0;
    PlayerMenu::TearDown();
  }
  // A right click on the name opens its menu.
  void RightClick(const std::string& label) {
    // Draws a frame first so that the item's rectangle is current. Press and release then get a
    // frame each, and the last frames let the popup open and take its place.
    ui->Frame(draw);
    const UiItem* item = ui->Find(label);
    // A failed ASSERT leaves this helper but not the test that called it, hence the label in the
    // message.
    ASSERT_NE(item, nullptr) << label;
    ui->MoveMouse(ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2), draw);
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, true);
    ui->Frame(draw);
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, false);
    ui->Frames(2, draw);
  }
  bool MenuOpen() const { return ui->FindKind("##player_menu", "popup") != nullptr; }
  void Hover(const std::string& label) {
    // Unlike RightClick this draws nothing beforehand, so the item must already be there from the
    // last frame.
    const UiItem* item = ui->Find(label);
    ASSERT_NE(item, nullptr) << label;
    ui->MoveMouse(ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2), draw);
    ui->Frame(draw);
  }

  std::unique_ptr<UiHarness> ui;
  std::function<void()> draw;
};

}  // namespace

TEST_F(PlayerMenuDrawn, RightClickOffersIgnoreBlockAndTheList) {
  ui->Frame(draw);
  EXPECT_FALSE(MenuOpen());
  RightClick("Zed##online");
  ASSERT_TRUE(MenuOpen());
  EXPECT_TRUE(ui->HasText("Zed"));
  const UiItem* ignore = ui->Find("Ignore Player");
  ASSERT_NE(ignore, nullptr);
  EXPECT_EQ(ignore->kind, "menu item");
  EXPECT_FALSE(ignore->disabled);
  EXPECT_NE(ui->Find("Block Player"), nullptr);
  EXPECT_NE(ui->Find("Moderation list..."), nullptr);
  EXPECT_EQ(ui->Find("Report Message..."), nullptr) << "no chat line, nothing to report";
  Hover("Ignore Player");
  EXPECT_TRUE(ui->HasText("Hide their chat. They can still be in your lobby."));

  ASSERT_TRUE(ui->Click("Block Player", draw));
  EXPECT_EQ(recomp_moderation_level("acct-z"), kRecompModerationBlocked);
  // The popup's state is read from the frame drawn last, so a closed menu shows up only after one
  // more frame.
  ui->Frame(draw);
  EXPECT_FALSE(MenuOpen()) << "choosing closes the menu";

  // Blocked: ignoring is shown ticked but cannot be chosen, and says why.
  RightClick("Zed##online");
  ignore = ui->Find("Ignore Player");
  ASSERT_NE(ignore, nullptr);
  EXPECT_EQ(ignore->kind, "menu item (ticked)");
  EXPECT_TRUE(ignore->disabled);
  EXPECT_EQ(ui->Find("Block Player")->kind, "menu item (ticked)");
  Hover("Ignore Player");
  EXPECT_TRUE(ui->HasText("Already blocked, which includes this"));
  // Click reports that the item was found and clicked, not that it did anything. The level on the
  // next line shows that the disabled item had no effect.
  ASSERT_TRUE(ui->Click("Ignore Player", draw));
  EXPECT_EQ(recomp_moderation_level("acct-z"), kRecompModerationBlocked);
  // Clicking the disabled item left the menu open, so no new right click is needed.
  ASSERT_TRUE(ui->Click("Block Player", draw));
  EXPECT_EQ(recomp_moderation_count(), 0) << "unblocking leaves no entry";

  // "Moderation list..." opens the list dialog on the next frame.
  RightClick("Zed##online");
  ASSERT_TRUE(ui->Click("Moderation list...", draw));
  ui->Frame(draw);
  EXPECT_TRUE(np().moderation_modal);
  EXPECT_NE(ui->FindKind("Ignored & Blocked", "popup"), nullptr);
}

TEST_F(PlayerMenuDrawn, WhereTheMenuIsAndIsNot) {
  // A signed-out player has only the two lines.
  RightClick("Guest##online");
  ASSERT_TRUE(MenuOpen());
  EXPECT_TRUE(ui->HasText("Player"));
  EXPECT_TRUE(ui->HasText("Signed-out players cannot be ignored:"));
  EXPECT_TRUE(ui->HasText("there is no account to remember."));
  EXPECT_EQ(ui->Find("Ignore Player"), nullptr);
  EXPECT_EQ(ui->Find("Moderation list..."), nullptr);
  // Closes the popup so that the next right click lands on the list and not on an open menu.
  ui->Key(ImGuiKey_Escape, draw);
  EXPECT_FALSE(MenuOpen());

  // Each chat line's menu reports its own line, though the sender is the same.
  RightClick("Zed##line2");
  ASSERT_TRUE(ui->Click("Report Message...", draw));
  EXPECT_STREQ(np().report_message_id, "msg-2");
  EXPECT_STREQ(np().report_sender, "Zed");
  EXPECT_TRUE(np().report_modal);

  // Nothing in LAN mode.
  np().report_modal = false;
  // Lets the report dialog close before the right click. A modal still open would block the list,
  // and the menu would stay shut for the wrong reason.
  ui->Frame(draw);
  np().list_mode = 1;
  RightClick("Zed##line1");
  EXPECT_FALSE(MenuOpen());
}

TEST_F(PlayerMenuDrawn, IgnoredAndBlockedDialog) {
  np().moderation_modal = true;
  // A popup that has just opened has its final place only from its second frame.
  ui->Frames(2, draw);
  ASSERT_NE(ui->FindKind("Ignored & Blocked", "popup"), nullptr);
  EXPECT_TRUE(ui->HasText("Nobody is ignored or blocked."));
  EXPECT_TRUE(ui->HasText("Right-click a player's name to add one."));
  EXPECT_EQ(ui->Find("Remove"), nullptr);

  recomp_moderation_set("a", ("Ann" + kGrin).c_str(), 1);
  recomp_moderation_set("b", "", 2);
  recomp_moderation_set("c", "Cy", 1);
  ui->Frame(draw);
  EXPECT_TRUE(ui->HasText("Names are only labels -- the list follows the account, so renaming does not escape it."));
  EXPECT_FALSE(ui->HasText("Nobody is ignored or blocked."));
  EXPECT_TRUE(ui->HasText("Ann" + kGrinGlyph)) << "labels show their emoji as glyphs";
  EXPECT_TRUE(ui->HasText("(unknown)"));
  EXPECT_TRUE(ui->HasText("Blocked"));
  EXPECT_TRUE(ui->HasText("Ignored"));
  // The buttons share one label, so they are told apart by drawing order: index 0 belongs to the
  // first row, Ann's.
  std::vector<const UiItem*> removes = ui->FindAll("Remove");
  ASSERT_EQ(removes.size(), 3u);

  // "Remove" on the first row: gone at once, the rest drawn again next frame.
  ui->Click(*removes[0], draw);
  EXPECT_EQ(recomp_moderation_count(), 2);
  EXPECT_EQ(recomp_moderation_level("a"), kRecompModerationNone);
  ui->Frame(draw);
  EXPECT_EQ(ui->FindAll("Remove").size(), 2u);
  EXPECT_FALSE(ui->HasText("Ann"));

  ASSERT_TRUE(ui->Click("Close", draw));
  EXPECT_FALSE(np().moderation_modal);
  // The click cleared the flag at once, but the popup is gone only from the frame drawn after it.
  ui->Frame(draw);
  EXPECT_EQ(ui->FindKind("Ignored & Blocked", "popup"), nullptr);
}

TEST_F(PlayerMenuDrawn, ReportMessageDialogSendsTheChosenReason) {
  np_player_menu_report(model.get(), ("Zed" + kGrin).c_str(), "msg-7");
  ui->Frames(2, draw);
  ASSERT_NE(ui->FindKind("Report Message", "popup"), nullptr);
  EXPECT_TRUE(ui->HasText("Reporting a message from"));
  EXPECT_TRUE(ui->HasText("Zed" + kGrinGlyph));
  EXPECT_NE(ui->FindKind("##report_reason", "combo"), nullptr);
  EXPECT_NE(ui->FindKind("##report_note", "input"), nullptr);
  EXPECT_TRUE(ui->HasText("What happened, in a sentence"));
  EXPECT_TRUE(ui->HasText("Nothing is sent from here except the reason and your note."));
  const UiItem* send = ui->Find("Send Report");
  ASSERT_NE(send, nullptr);
  // Nothing has been filled in yet. The first reason is a valid default and the note may be empty,
  // so the message id and the slot are enough.
  EXPECT_FALSE(send->disabled);

  // The reason from the combo's list.
  ASSERT_TRUE(ui->Click("##report_reason", draw));
  // The combo's list opens with the click, and its entries can be found once a frame with the list
  // has been drawn.
  ui->Frame(draw);
  ASSERT_TRUE(ui->Click("Spam", draw));
  EXPECT_EQ(np().report_reason, 4);
  // The note goes straight into the model's buffer, since typing is not what this test is about.
  snprintf(np().report_note, sizeof np().report_note, "flooding the chat");

  // Refused: the dialog stays with the error line.
  fake.report_result = 1;
  ASSERT_TRUE(ui->Click("Send Report", draw));
  ui->Frame(draw);
  EXPECT_TRUE(np().report_modal);
  EXPECT_TRUE(ui->HasText("Could not send the report. Are you still connected?"));

  fake.report_result = 0;
  ASSERT_TRUE(ui->Click("Send Report", draw));
  EXPECT_FALSE(np().report_modal);
  EXPECT_STREQ(np().status, "Report sent to the moderation queue.");
  ASSERT_EQ(fake.reports.size(), 2u);
  EXPECT_EQ(fake.reports[1].message_ids, std::vector<std::string>{"msg-7"});
  EXPECT_EQ(fake.reports[1].reason, "spam");
  EXPECT_EQ(fake.reports[1].note, "flooding the chat");
  ui->Frame(draw);
  EXPECT_EQ(ui->FindKind("Report Message", "popup"), nullptr);

  // Without the provider's slot "Send Report" cannot be pressed; Cancel closes.
  table.report_send = nullptr;
  np_player_menu_report(model.get(), "Zed", "msg-8");
  ui->Frames(2, draw);
  send = ui->Find("Send Report");
  ASSERT_NE(send, nullptr);
  // The message id is set this time, so the missing slot alone disables the button.
  EXPECT_TRUE(send->disabled);
  ASSERT_TRUE(ui->Click("Cancel", draw));
  EXPECT_FALSE(np().report_modal);
}
