/*
 * Checks how the launcher model fills its netplay page state from a provider's callback table and
 * from saved settings. Both tests reset the one global provider, point the description at a table
 * built on it, run Init and read the model's netplay fields. The table keeps a pointer to that
 * provider, so changing its fields between two Init calls changes the next answers without
 * building a new table.
 */
#include <string>
#include <vector>

#include "model_fixture.h"

namespace {

// A netplay provider stand-in answering the start-up questions.
struct FakeProvider {
  const char* name = "Ada";
  const char* server = "wss://lobby.example";
  int room_cap = 4;
  int rollback_default = 0;
  int in_lobby = 1;
  int delay = 9;
  std::vector<int> activity;
};
// Global because netplay_activity receives only an int and no user pointer, so its captureless
// lambda can reach the provider only through a global.
FakeProvider fake;

RecompLauncherCNetplayCallbacks FakeTable() {
  RecompLauncherCNetplayCallbacks t{};
  t.user_data = &fake;
  t.player_name_get = [](void* u) { return static_cast<FakeProvider*>(u)->name; };
  t.lobby_server_get = [](void* u) { return static_cast<FakeProvider*>(u)->server; };
  t.room_max_players = [](void* u, int lan) { return lan ? 0 : static_cast<FakeProvider*>(u)->room_cap; };
  t.rollback_default = [](void* u, int) { return static_cast<FakeProvider*>(u)->rollback_default; };
  t.in_lobby = [](void* u) { return static_cast<FakeProvider*>(u)->in_lobby; };
  t.rollback_get = [](void*) { return 1; };
  t.input_delay_get = [](void* u) { return static_cast<FakeProvider*>(u)->delay; };
  return t;
}

}  // namespace

TEST_F(ModelTest, NetplayPageStateFromTheProvider) {
  fake = FakeProvider{};
  RecompLauncherCNetplayCallbacks table = FakeTable();
  desc.netplay_enabled = 1;
  desc.netplay = &table;
  desc.player_count = 2;
  desc.system_label = "PLAYSTATION";
  Init(&desc);
  EXPECT_STREQ(model->settings.netplay_name, "Ada");
  EXPECT_STREQ(model->np.player_name, "Ada");
  EXPECT_STREQ(model->np.lobby_name, "Ada's Lobby");
  EXPECT_STREQ(model->np.lobby_server, "wss://lobby.example");
  EXPECT_EQ(model->np.room_size, 4);
  EXPECT_FALSE(model->np.rollback);
  EXPECT_EQ(model->view, kLauncherViewDashboard);

  // A saved name wins over the provider's; a silly cap is ignored.
  snprintf(settings.netplay_name, sizeof settings.netplay_name, "Bo");
  // A cap of 1 is dropped in favour of player_count, which is 2. For rollback, 0 gave false above
  // while -1 leaves it on.
  fake.room_cap = 1;
  fake.rollback_default = -1;
  Init(&desc, nullptr, &settings);
  EXPECT_STREQ(model->np.lobby_name, "Bo's Lobby");
  EXPECT_EQ(model->np.room_size, 2);
  EXPECT_TRUE(model->np.rollback);

  // Switched off: no slot is asked.
  desc.netplay_enabled = 0;
  // The server field is still set and desc.netplay still points at the table, so the empty
  // lobby_server below shows that netplay_enabled alone decides.
  fake.name = nullptr;
  Init(&desc);
  EXPECT_STREQ(model->np.player_name, "");
  EXPECT_STREQ(model->np.lobby_server, "");
}

TEST_F(ModelTest, NetplayAutostartOpensTheNetplayView) {
  fake = FakeProvider{};
  RecompLauncherCNetplayCallbacks table = FakeTable();
  desc.netplay_enabled = 1;
  desc.netplay = &table;
  desc.netplay_autostart = 1;
  desc.netplay_join_target = "lobby-42";
  desc.netplay_activity = [](int active) { fake.activity.push_back(active); };
  Init(&desc);
  EXPECT_EQ(model->view, kLauncherViewNetplay);
  EXPECT_TRUE(model->np.open_page);
  EXPECT_STREQ(model->np.join_target, "lobby-42");
  EXPECT_TRUE(model->np.has_join_target);
  // rollback_default still answers 0, which gave false in the test above, so this true does not
  // come from it; rollback_get answers 1.
  EXPECT_TRUE(model->np.rollback);
  EXPECT_EQ(model->np.input_delay, 9);
  EXPECT_EQ(fake.activity, std::vector<int>({1}));

  // The activity is told once per stay; leaving the netplay view closes the page.
  launcher_model_set_view(model.get(), kLauncherViewLobby);
  EXPECT_EQ(fake.activity, std::vector<int>({1}));
  EXPECT_FALSE(model->np.open_page);
  launcher_model_set_view(model.get(), kLauncherViewSettings);
  launcher_model_set_view(model.get(), kLauncherViewDashboard);
  launcher_model_set_view(model.get(), kLauncherViewDashboard);
  // The three moves add a single 0, so repeating a view outside netplay reports nothing new.
  EXPECT_EQ(fake.activity, std::vector<int>({1, 0}));

  // Not in a lobby: no join target; a short delay falls back to 6.
  fake.in_lobby = 0;
  Init(&desc);
  EXPECT_FALSE(model->np.has_join_target);
  fake.in_lobby = 1;
  fake.delay = 1;
  Init(&desc);
  EXPECT_EQ(model->np.input_delay, 6);
}
