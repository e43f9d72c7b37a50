/*
 * Drives np_ingest_last_error against the fake provider and checks where each reported code ends
 * up. A test places a code in fake.last_error, calls the ingest on the model with the provider
 * table, then reads the netplay page state and the fake's recorded calls. Most codes turn into
 * status text, while the two name rejections go to a dialog's error field instead. Start or Init
 * has to run first, because np() reaches through the model they build.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/model/launcher_model_netplay.h"
#include "netplay_fixture.h"

// Each error code the provider reports becomes its message on the status
// line and is then cleared at the provider.
TEST_F(NetplayTest, ErrorCodesBecomeStatusLines) {
  // One row is one ingest. Codes are matched with case: need_players has its own text, but
  // Need_Players falls through to the generic "Lobby error: " line with the code appended.
  struct Case {
    const char* code;
    // Picks between the two relay_unavailable texts: 1 says a guest has no connection yet, 0
    // points at port forwarding and UPnP.
    int relay_in_use;
    // Provider text that cooldown shows after "Matchmaking: "; when it is empty, the fixed
    // "Cooldown For Declining" is shown.
    const char* message;
    const char* status;
  } cases[] = {
      {"password_invalid", 0, "",
       "That password can't be used. Use a shorter one without control characters."},
      {"need_players", 0, "", "Need two players before starting."},
      {"missing_endpoints", 0, "", "Peer connection info missing — have guests rejoin, then retry Play."},
      {"ice_not_connected", 0, "",
       "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
       "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the host."},
      {"host_relay_unproven", 0, "",
       "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
       "connected, then press Play again."},
      {"host_relay_spectators", 1, "",
       "A match carried by the host can't include spectators. Remove them and press Play again."},
      {"relay_unavailable", 1, "",
       "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show "
       "connected and remove any spectators."},
      {"relay_unavailable", 0, "",
       "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check "
       "port forwarding/UPnP and remove any spectators."},
      {"host_slot_fixed", 0, "", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", 0, "", "Only the host can start the match."},
      {"not_all_ready", 0, "", "Lobby server is outdated (ready gate). Retry Play, or redeploy fennoch main."},
      {"connect_timeout_ice", 0, "",
       "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan", 0, "",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", 0, "", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", 0, "",
       "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", 0, "", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", 0, "",
       "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", 0, "", "Game version does not match the lobby."},
      {"game_mismatch", 0, "", "This lobby is for a different game."},
      {"peer_needs_mods", 0, "",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"peer_not_ready", 0, "", "Cannot start yet: a player has not selected their copy of the game."},
      {"local_not_ready", 0, "", "Cannot start yet: select your copy of the game first."},
      {"peer_needs_files", 0, "",
       "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
      {"need_mods", 0, "",
       "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", 0, "",
       "Too many mods installed to announce to the lobby. Remove some and try again."},
      {"cooldown", 0, "", "Matchmaking: Cooldown For Declining"},
      {"cooldown", 0, "Wait 2:00 before queueing again.", "Matchmaking: Wait 2:00 before queueing again."},
      {"weird_code", 0, "", "Lobby error: weird_code"},
      {"Need_Players", 0, "", "Lobby error: Need_Players"},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Calls pile up across rows, so without this the count of one clear below would fail from the
    // second row on.
    fake.calls.clear();
    fake.last_error = c.code;
    fake.relay_in_use = c.relay_in_use;
    fake.automatch_message = c.message;
    // Emptied so that a row can't pass on text left by the row before it.
    np().status[0] = 0;
    np_ingest_last_error(model.get(), &table);
    EXPECT_STREQ(np().status, c.status);
    EXPECT_EQ(fake.last_error, "");
    EXPECT_EQ(fake.Count("last_error_clear"), 1);
    // Codes outside the two name rejections must not open or mark a dialog.
    EXPECT_STREQ(np().name_error, "");
    EXPECT_FALSE(np().name_modal);
    EXPECT_FALSE(np().host_modal);
  }
  // The relay owns only its four codes.
  for (const char* code : {"", "need_players", "cooldown", "weird_code"})
    EXPECT_EQ(launcher_model_relay_error_text(code, 1), nullptr) << code;
  // A null code is accepted and treated like one the relay doesn't own.
  EXPECT_EQ(launcher_model_relay_error_text(nullptr, 0), nullptr);
}

// Both codes bypass the status line: each writes its own error field and raises the modal where
// that name is edited.
TEST_F(NetplayTest, RejectedNamesReopenTheirDialogs) {
  snprintf(settings.netplay_name, sizeof settings.netplay_name, "Rude Name");
  // Init is called directly because Start doesn't pass settings on, and the name must be in them
  // before the model is built.
  Init(&desc, nullptr, &settings);
  fake.last_error = "name_rejected";
  np_ingest_last_error(model.get(), &table);
  EXPECT_STREQ(np().name_error, "That name can't be used. Please pick another one.");
  // The refused name is also dropped from the model's settings, so it doesn't stay as the saved
  // name.
  EXPECT_STREQ(model->settings.netplay_name, "");
  EXPECT_TRUE(np().name_modal);
  EXPECT_TRUE(np().name_prompt_done);
  EXPECT_STREQ(np().status, "");

  fake.last_error = "lobby_name_rejected";
  np_ingest_last_error(model.get(), &table);
  EXPECT_STREQ(np().lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
  EXPECT_TRUE(np().host_modal);
  // Calls are not reset between the two ingests, so this is one clear for each.
  EXPECT_EQ(fake.Count("last_error_clear"), 2);
}

TEST_F(NetplayTest, NoCodeNoChange) {
  Start();
  snprintf(np().status, sizeof np().status, "kept");
  np_ingest_last_error(model.get(), &table);
  EXPECT_STREQ(np().status, "kept");
  // Comparing the whole list proves that an empty code is read once and never cleared.
  EXPECT_EQ(fake.calls, std::vector<std::string>{"last_error_get"});
  // A null model must simply return; getting past this call is the check.
  np_ingest_last_error(nullptr, &table);

  // A long code is cut to the status line; a provider without the clear slot
  // keeps its code.
  table.last_error_clear = nullptr;
  // Longer than the status buffer can show after the prefix, so the cut is really exercised.
  fake.last_error = std::string(300, 'x');
  np_ingest_last_error(model.get(), &table);
  // 13 is the length of "Lobby error: " and 1 the terminator; a 256-byte buffer, for example,
  // would keep 242 of the 300 characters.
  EXPECT_EQ(std::string(np().status), "Lobby error: " + std::string(sizeof np().status - 1 - 13, 'x'));
  EXPECT_EQ(fake.last_error.size(), 300u);
}
