#include <string>

#include "launcher/model/launcher_model_netplay.h"
#include "model_fixture.h"
#include "tests/launcher/fake_netplay.h"

TEST_F(ModelTest, NetplayRoomCaps) {
  FakeNetplay fake;
  RecompLauncherCNetplayCallbacks table = fake.Table();
  struct Case {
    int players, enabled, online_cap, lan_cap;
    int online, lan;
  } cases[] = {
      {0, 1, 0, 0, 2, 2},   // no player count: 2
      {3, 1, 0, 0, 3, 3},   // the provider has no opinion
      {2, 1, 6, 4, 6, 4},   // the provider's caps per kind
      {4, 1, 1, 12, 4, 8},  // a cap below 2 is ignored; at most 8
      {5, 0, 6, 6, 5, 5},   // netplay off: the game's player count
  };
  desc.system_label = "PLAYSTATION";  // up to 8 players
  for (const Case& c : cases) {
    SCOPED_TRACE(c.players * 100 + c.online_cap * 10 + c.lan_cap);
    desc.player_count = c.players;
    desc.netplay_enabled = c.enabled;
    desc.netplay = &table;
    fake.room_max_players[0] = c.online_cap;
    fake.room_max_players[1] = c.lan_cap;
    Init(&desc);
    EXPECT_EQ(launcher_model_netplay_room_max_players(model.get(), 0), c.online);
    EXPECT_EQ(launcher_model_netplay_room_max_players(model.get(), 1), c.lan);
  }
  EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, 1), 2);
  // The console's own limit comes first: a SNES game of 3 players seats 2.
  desc.system_label = "SUPER NINTENDO";
  desc.player_count = 3;
  fake.room_max_players[0] = 0;
  Init(&desc);
  EXPECT_EQ(launcher_model_netplay_room_max_players(model.get(), 0), 2);
}

// PLAY (and a netplay launch) needs a game that opened and checks out, no
// missing patch, a usable BIOS where one is used, and no running job.
TEST_F(ModelTest, CanLaunchGate) {
  std::string rom = WriteImage("game.sfc", 4096);
  Init(&desc);
  EXPECT_FALSE(launcher_model_can_launch(model.get()));
  Init(&desc, "missing.sfc");
  EXPECT_FALSE(launcher_model_can_launch(model.get()));  // set, but it did not open
  Init(&desc, rom.c_str());
  EXPECT_TRUE(launcher_model_can_launch(model.get()));   // nothing expected: any ROM

  model->job.running = true;
  EXPECT_FALSE(launcher_model_can_launch(model.get()));
  model->job.running = false;

  desc.rom_patch_offered = 1;
  settings.rom_patch_enabled = 1;
  Init(&desc, rom.c_str(), &settings);
  EXPECT_TRUE(model->settings.rom_patch_enabled == 0);  // no patch chosen: patching is off at start
  model->settings.rom_patch_enabled = 1;
  EXPECT_FALSE(launcher_model_can_launch(model.get()));
  snprintf(model->settings.rom_patch_path, sizeof model->settings.rom_patch_path, "fix.ips");
  EXPECT_TRUE(launcher_model_can_launch(model.get()));

  desc = RecompLauncherCGameDesc{};
  desc.has_expected_crc32 = 1;
  desc.expected_crc32 = 0x12345678;
  Init(&desc, rom.c_str());
  EXPECT_FALSE(launcher_model_can_launch(model.get()));
  model->rom.crc32_matched = true;
  EXPECT_TRUE(launcher_model_can_launch(model.get()));

  desc = RecompLauncherCGameDesc{};
  desc.bios_used = 1;
  Init(&desc, rom.c_str());
  model->bios.usable = false;
  EXPECT_FALSE(launcher_model_can_launch(model.get()));
  model->bios.usable = true;
  EXPECT_TRUE(launcher_model_can_launch(model.get()));

  // A disc console asks for the disc's verdict, not checksums.
  desc = RecompLauncherCGameDesc{};
  desc.system_label = "PLAYSTATION";
  desc.has_expected_crc32 = 1;
  Init(&desc, rom.c_str());
  for (int verdict : {0, 1, 2, 3}) {
    model->disc.info.verdict = verdict;
    EXPECT_EQ(launcher_model_can_launch(model.get()), verdict == 1 || verdict == 2) << verdict;
  }
  EXPECT_FALSE(launcher_model_can_launch(nullptr));
}
