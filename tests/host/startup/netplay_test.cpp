/*
 * Checks the netplay settings and the answers the netplay calls give with no session running.
 * Settings are built in two steps, defaults first and then the environment on top, and the
 * table-driven test runs both steps afresh for each variable. The last test works on state kept
 * behind the calls instead of on a config record, so the order of its lines matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/startup/netplay.h"

namespace {

// Sets the variables for the life of the record.
struct ScopedEnv {
  std::vector<std::string> names;
  void Set(const char* name, const char* value) {
    setenv(name, value, 1);
    // Remembered so that the destructor can unset it; a name set twice is listed twice, which is
    // harmless because unsetting an absent variable does nothing.
    names.push_back(name);
  }
  ~ScopedEnv() {
    for (const auto& n : names) unsetenv(n.c_str());
  }
};

TEST(Netplay, Defaults) {
  SnesNetplayConfig c;
  // Filled with a non-zero pattern first, so a field the defaults fail to write shows up as 0x5A
  // bytes instead of passing as a lucky zero.
  memset(&c, 0x5A, sizeof c);
  snes_netplay_config_defaults(&c);
  EXPECT_EQ(c.enabled, 0);
  EXPECT_EQ(c.local_slot, 0);
  EXPECT_EQ(c.slot_count, 2);
  // The OR is zero only when both fields are zero.
  EXPECT_EQ(c.unused0 | c.unused1, 0);
  EXPECT_EQ(c.input_player, -1);
  EXPECT_EQ(c.input_delay, 2);
  EXPECT_EQ(c.rollback_prediction, 0);
  EXPECT_EQ(c.rollback_mode, 1);
  EXPECT_EQ(c.session_id, 1u);
  EXPECT_STREQ(c.bind_address, "0.0.0.0:7777");
  EXPECT_STREQ(c.peer_address, "127.0.0.1:7778");
  EXPECT_EQ(c.transport, 0);
  for (u8 b : c.reserved) EXPECT_EQ(b, 0);
  // Null must be accepted by both calls; the check is simply that they return.
  snes_netplay_config_defaults(nullptr);
  snes_netplay_apply_env(nullptr);
}

TEST(Netplay, Environment) {
  // Each row sets one variable and checks one outcome. The session id 4000000000 is above the
  // signed 32-bit maximum of 2147483647, so it must be read as unsigned. "Lan" leaves the
  // transport at 0 while "LAN" gives 2: mixed case is not matched.
  struct {
    const char* name;
    const char* value;
    void (*check)(const SnesNetplayConfig&);
  } cases[] = {
      {"SNES_NETPLAY", "0", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.enabled, 0); }},
      {"SNES_NETPLAY", "yes", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.enabled, 1); }},
      {"SNES_NETPLAY", "", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.enabled, 0); }},
      {"SNES_NET_SLOT", "1", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.local_slot, 1); }},
      {"SNES_NET_SLOTS", "4", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.slot_count, 4); }},
      {"SNES_NET_INPUT_PLAYER", "-1", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.input_player, -1); }},
      {"SNES_NET_DELAY", "5", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.input_delay, 5); }},
      {"SNES_NET_SESSION_ID", "4000000000", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.session_id, 4000000000u); }},
      {"SNES_RB_PREDICTION", "3", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.rollback_prediction, 3); }},
      {"SNES_NET_MODE", "lockstep", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.rollback_mode, 0); }},
      {"SNES_NET_MODE", "rb", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.rollback_mode, 1); }},
      {"SNES_NET_TRANSPORT", "Lan", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.transport, 0); }},
      {"SNES_NET_TRANSPORT", "LAN", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.transport, 2); }},
      {"SNES_NET_TRANSPORT", "ice", [](const SnesNetplayConfig& c) { EXPECT_EQ(c.transport, 1); }},
      {"SNES_NET_PEER", "10.0.0.2:9000", [](const SnesNetplayConfig& c) { EXPECT_STREQ(c.peer_address, "10.0.0.2:9000"); }},
      {"SNES_NET_BIND", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       [](const SnesNetplayConfig& c) {
         // The value is longer than the field takes: 63 characters are kept and a terminator
         // follows.
         EXPECT_EQ(strlen(c.bind_address), 63u);
         EXPECT_EQ(c.transport, 0);  // the neighbouring field is untouched
       }},
  };
  for (const auto& t : cases) {
    // Lives for one pass of the loop, so a row's variable is gone before the next row runs.
    ScopedEnv env;
    env.Set(t.name, t.value);
    SnesNetplayConfig c;
    snes_netplay_config_defaults(&c);
    snes_netplay_apply_env(&c);
    // Names the row in any failure message, and has to be in scope when the check runs.
    SCOPED_TRACE(std::string(t.name) + "=" + t.value);
    t.check(c);
  }
}

TEST(Netplay, OfflineAnswersAndLobbyRequest) {
  EXPECT_EQ(snes_netplay_active(), 0);
  EXPECT_EQ(snes_netplay_is_host(), 0);
  EXPECT_EQ(snes_netplay_menu_open(), 0);
  EXPECT_EQ(snes_netplay_menu_idle(), 0);
  // With no session there is no local slot, hence -1, unlike the config default of 0.
  EXPECT_EQ(snes_netplay_local_slot(), -1);
  EXPECT_EQ(snes_netplay_slot_count(), 2);
  EXPECT_EQ(snes_netplay_input_delay(), 2);
  EXPECT_EQ(snes_netplay_poll_admit(), 1);
  EXPECT_EQ(snes_netplay_start(nullptr), -1);
  EXPECT_STREQ(snes_netplay_transport_name(), "none");

  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
  snes_netplay_request_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
  // Asked a second time because reading the request must not consume it; only the clear call does.
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
  snes_netplay_clear_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
}

}  // namespace
