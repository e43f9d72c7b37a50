// The way into netplay: the mode page's two cards and the note under them,
// the sign-in page, and the "Player Name" dialog, as a player meets them
// through the fake netplay provider.
#include <gtest/gtest.h>

#include <string>

#include "launcher/ui/netplay/netplay_browser.h"
#include "launcher/ui/netplay/netplay_mode_page.h"
#include "tests/launcher/ui/netplay/netplay_pages_fixture.h"

namespace {

class ModePage : public NetplayPagesTest {
 protected:
  void OfferSignIn(int state, const char* name = "", const char* error = "") {
    fake.signin_supported = 1;
    fake.signin_state = state;
    fake.signin_display_name = name;
    fake.signin_error = error;
  }
  // The online card (the second of the two).
  bool ClickOnlineCard() {
    auto cards = ui.FindAll("##card");
    if (cards.size() != 2) return false;
    const UiItem card = *cards[1];
    ui.Click(card, Drawer());
    return true;
  }
};

}  // namespace

TEST_F(ModePage, ASavedSignInCheckHoldsTheOnlineCardForFiveSeconds) {
  OfferSignIn(1);
  StartOn(kLauncherViewNetplayMode);
  NpModePage page = np_mode_page(m(), 100.0);
  EXPECT_FALSE(page.online_enabled);
  EXPECT_STREQ(page.online_text, "Checking your saved sign-in…");
  EXPECT_EQ(page.note_kind, kNpModeNoteChecking);
  EXPECT_STREQ(page.note, "Checking your saved sign-in…");
  EXPECT_FALSE(np_mode_page(m(), 105.0).online_enabled);

  page = np_mode_page(m(), 105.1);
  EXPECT_TRUE(page.online_enabled);
  EXPECT_STREQ(page.online_text,
               "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.");
  EXPECT_STREQ(page.note, "Still checking your saved sign-in — you can continue as a guest.");

  // The check ends and the timer with it: a later check is quiet again.
  fake.signin_state = 3;
  fake.signin_error = "Session expired";
  page = np_mode_page(m(), 106.0);
  EXPECT_EQ(page.note_kind, kNpModeNoteNotSignedIn);
  EXPECT_STREQ(page.note, "Not signed in — Session expired");
  fake.signin_state = 1;
  EXPECT_FALSE(np_mode_page(m(), 200.0).online_enabled);
}

TEST_F(ModePage, NotesAndTheOnlineCardFollowWhatTheServerOffers) {
  StartOn(kLauncherViewNetplayMode);
  NpModePage page = np_mode_page(m(), 1.0);  // no sign-in slots answering
  EXPECT_TRUE(page.online_enabled);
  EXPECT_STREQ(page.online_text,
               "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.");
  EXPECT_EQ(page.note_kind, kNpModeNoteNone);

  OfferSignIn(3);
  EXPECT_STREQ(np_mode_page(m(), 1.0).note, "Not signed in");
  OfferSignIn(2, "Wren");
  page = np_mode_page(m(), 1.0);
  EXPECT_EQ(page.note_kind, kNpModeNoteSignedIn);
  EXPECT_STREQ(page.note, "Wren");

  // A server that says it has no sign-in is played as a guest.
  OfferSignIn(2, "Wren");
  fake.signin_supported = 0;
  EXPECT_STREQ(np_mode_page(m(), 1.0).online_text,
               "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.");
  table.signin_start = nullptr;
  fake.signin_supported = 1;
  EXPECT_FALSE(np_signin(m()).offered);
}

TEST_F(ModePage, TheCardsOpenTheBrowserInTheirModeOrTheSignInPage) {
  StartOn(kLauncherViewNetplayMode);
  np().refresh_started = true;
  strcpy(np().status, "old");
  np_mode_choose_lan(m());
  EXPECT_EQ(m()->view, kLauncherViewNetplay);
  EXPECT_EQ(np().list_mode, 1);
  EXPECT_FALSE(np().refresh_started);
  EXPECT_STREQ(np().status, "");

  launcher_model_set_view(m(), kLauncherViewNetplayMode);
  np_mode_choose_online(m());  // no sign-in offered
  EXPECT_EQ(m()->view, kLauncherViewNetplay);
  EXPECT_EQ(np().list_mode, 2);
  EXPECT_STREQ(np().status, "Connecting to lobby server…");

  OfferSignIn(3);
  launcher_model_set_view(m(), kLauncherViewNetplayMode);
  np_mode_choose_online(m());
  EXPECT_EQ(m()->view, kLauncherViewSignIn);
  OfferSignIn(2, "Wren");
  launcher_model_set_view(m(), kLauncherViewNetplayMode);
  np_mode_choose_online(m());
  EXPECT_EQ(m()->view, kLauncherViewNetplay);
}

TEST_F(ModePage, TheSignInPageOffersARetryOnlyAfterTenSecondsOfWaiting) {
  OfferSignIn(1);
  StartOn(kLauncherViewSignIn);
  NpSignInPage page = np_signin_page(m(), 50.0);
  EXPECT_TRUE(page.waiting);
  EXPECT_FALSE(page.retry_offered);
  EXPECT_FALSE(np_signin_page(m(), 60.0).retry_offered);
  EXPECT_TRUE(np_signin_page(m(), 60.1).retry_offered);
  np_signin_page_retry(m(), 60.1);
  EXPECT_EQ(fake.Count("signin_start"), 1);
  EXPECT_FALSE(np_signin_page(m(), 65.0).retry_offered);

  fake.signin_state = 3;
  fake.signin_error = "Cancelled in the browser";
  page = np_signin_page(m(), 66.0);
  EXPECT_FALSE(page.waiting);
  EXPECT_STREQ(page.error, "Cancelled in the browser");
  EXPECT_EQ(m()->view, kLauncherViewSignIn);
}

// A player signs in with Discord on the way to online play.
TEST_F(ModePage, SigningInLeadsFromTheModePageToTheOnlineBrowser) {
  OfferSignIn(3, "", "Not authorised");
  StartOn(kLauncherViewNetplayMode);
  Step();
  EXPECT_TRUE(fake.Called("server_poll"));
  EXPECT_TRUE(ui.HasText("Not signed in — Not authorised"));
  ASSERT_TRUE(ClickOnlineCard());
  EXPECT_EQ(m()->view, kLauncherViewSignIn);

  Step();
  EXPECT_TRUE(ui.HasText("Not authorised"));
  fake.calls.clear();
  ASSERT_TRUE(Click("Sign in with Discord"));
  EXPECT_EQ(fake.Count("signin_start"), 1);

  fake.signin_state = 1;  // the browser opened
  Step();
  EXPECT_TRUE(ui.HasText("Waiting for Discord…"));
  EXPECT_EQ(ui.Find("Retry Discord Sign In"), nullptr);

  fake.signin_state = 2;  // done in the browser
  fake.signin_display_name = "Wren";
  Step();
  EXPECT_EQ(m()->view, kLauncherViewNetplay);
  EXPECT_EQ(np().list_mode, 2);
  // The browser takes over: connected and listing, no name prompt for a
  // signed-in player.
  fake.calls.clear();
  Step();
  EXPECT_TRUE(fake.Called("server_connect"));
  EXPECT_TRUE(fake.Called("lobby_list_refresh"));
  EXPECT_FALSE(np().name_modal);

  ASSERT_TRUE(Click("< Back"));
  EXPECT_EQ(m()->view, kLauncherViewNetplayMode);
  Step();
  EXPECT_TRUE(ui.HasText("Signed in as"));
}

// The first visit of the browser without a name asks for one; the name is
// held to 63 bytes of whole characters, and a name the server refuses keeps
// the dialog open.
TEST_F(ModePage, ThePlayerNameIsAskedForCheckedAndSaved) {
  EnterBrowser(2);
  Step();
  ASSERT_TRUE(DialogOpen("Player Name"));
  EXPECT_TRUE(np().name_prompt_done);
  const UiItem* save = Last("Save");
  ASSERT_NE(save, nullptr);
  EXPECT_TRUE(save->disabled);

  struct Case {
    std::string typed, kept;
  } cases[] = {
      {std::string(70, 'x'), std::string(63, 'x')},
      {std::string(62, 'a') + "é", std::string(62, 'a')},  // no half character at the end
      {"Wren 🐦", "Wren 🐦"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Type("##player_name", c.typed));
    EXPECT_EQ(std::string(np().player_name), c.kept) << c.typed;
  }

  fake.rejected_names = {"Admin"};
  ASSERT_TRUE(Type("##player_name", "Admin"));
  fake.calls.clear();
  ASSERT_TRUE(ClickLast("Save"));
  Step();
  EXPECT_TRUE(DialogOpen("Player Name"));
  EXPECT_TRUE(ui.HasText("That name can't be used. Please pick another one."));
  EXPECT_TRUE(fake.Called("name_rejected"));
  EXPECT_FALSE(fake.Called("player_name_set"));
  EXPECT_STREQ(m()->settings.netplay_name, "");

  ASSERT_TRUE(Type("##player_name", "Wren"));
  EXPECT_STREQ(np().name_error, "");  // editing clears the refusal
  fake.calls.clear();
  PressEnter();
  Step();
  EXPECT_FALSE(DialogOpen("Player Name"));
  EXPECT_STREQ(m()->settings.netplay_name, "Wren");
  EXPECT_EQ(fake.player_name, "Wren");
  EXPECT_EQ(fake.Count("player_name_set"), 1);
  EXPECT_STREQ(np().lobby_name, "Wren's Lobby");
}

TEST_F(ModePage, CancellingTheFirstNamePromptLeavesNetplay) {
  EnterBrowser(1);
  Step();
  ASSERT_TRUE(DialogOpen("Player Name"));
  ASSERT_TRUE(ClickLast("Cancel"));
  Step();
  EXPECT_EQ(m()->view, kLauncherViewDashboard);
  EXPECT_FALSE(np().name_modal);
  EXPECT_FALSE(np().name_prompt_done);  // asked again next time
  EXPECT_FALSE(DialogOpen("Player Name"));
}

TEST_F(ModePage, RenamingAGuestRenamesOnlyADefaultLobbyName) {
  strcpy(settings.netplay_name, "Ash");
  StartOn(kLauncherViewNetplay);
  ASSERT_STREQ(np().lobby_name, "Ash's Lobby");
  strcpy(np().player_name, "Birch");
  ASSERT_TRUE(np_name_save(m()));
  EXPECT_STREQ(np().lobby_name, "Birch's Lobby");

  strcpy(np().lobby_name, "Friday Night");
  strcpy(np().player_name, "Cedar");
  ASSERT_TRUE(np_name_save(m()));
  EXPECT_STREQ(m()->settings.netplay_name, "Cedar");
  EXPECT_STREQ(np().lobby_name, "Friday Night");
  EXPECT_EQ(fake.player_name, "Cedar");
}

// After signing out the provider may still report the old display name; a
// default lobby name is then made from the saved player name, both when a
// guest renames and when hosting starts with no lobby name.
TEST_F(ModePage, ADisplayNameLeftAfterSignOutNamesNoLobby) {
  strcpy(settings.netplay_name, "Ash");
  StartOn(kLauncherViewNetplay);
  ASSERT_STREQ(np().lobby_name, "Ash's Lobby");
  for (int state : {3, 1}) {
    SCOPED_TRACE(state);
    OfferSignIn(state, "Wren");
    strcpy(np().player_name, "Birch");
    ASSERT_TRUE(np_name_save(m()));
    EXPECT_STREQ(np().lobby_name, "Birch's Lobby");
    strcpy(np().player_name, "Ash");
    ASSERT_TRUE(np_name_save(m()));
    EXPECT_STREQ(np().lobby_name, "Ash's Lobby");

    np().lobby_name[0] = 0;
    np_host_action(m());
    EXPECT_TRUE(np().host_modal);
    EXPECT_STREQ(np().lobby_name, "Ash's Lobby");
    np().host_modal = false;
  }
  // Signed in with that name, it is the lobby's.
  OfferSignIn(2, "Wren");
  np().lobby_name[0] = 0;
  np_host_action(m());
  EXPECT_STREQ(np().lobby_name, "Wren's Lobby");
}

TEST_F(ModePage, ASignedInPlayerChangesTheDisplayNameAtTheServer) {
  OfferSignIn(2, "Wren");
  strcpy(settings.netplay_name, "Guest");
  StartOn(kLauncherViewNetplay);
  strcpy(np().player_name, "Wren the Bold");
  fake.display_name_result = 1;
  EXPECT_FALSE(np_name_save(m()));
  EXPECT_STREQ(np().name_error, "That name can't be used. Please pick another one.");
  EXPECT_FALSE(fake.Called("player_name_set"));

  fake.display_name_result = 0;
  np().name_modal = true;
  EXPECT_TRUE(np_name_save(m()));
  EXPECT_EQ(fake.signin_display_name, "Wren the Bold");
  EXPECT_EQ(fake.player_name, "Wren the Bold");
  EXPECT_STREQ(m()->settings.netplay_name, "Guest");  // the guest name stays for signed-out play
  EXPECT_FALSE(np().name_modal);

  // Cancelling shows the signed-in name again.
  strcpy(np().player_name, "typo");
  np_name_cancel(m());
  EXPECT_STREQ(np().player_name, "Wren the Bold");
  EXPECT_EQ(m()->view, kLauncherViewNetplay);

  // Signing in from the dialog: a refused start says why.
  fake.signin_state = 3;
  fake.signin_start_result = 1;
  fake.signin_error = "";
  np_name_signin_start(m());
  EXPECT_STREQ(np().name_error, "Could not start the sign-in.");
  fake.signin_error = "Browser not found";
  np_name_signin_start(m());
  EXPECT_STREQ(np().name_error, "Browser not found");
  fake.signin_start_result = 0;
  np_name_signin_start(m());
  EXPECT_STREQ(np().name_error, "");
}
