/*
 * Fills a netplay configuration in two passes and answers the rest of the interface with
 * constants. The defaults must come first, since snes_netplay_config_defaults clears the whole
 * record; snes_netplay_apply_env then overwrites just the fields whose switches have text. The
 * return-to-lobby flag is the one piece of state kept here, and it changes only through its
 * request and clear calls. The session functions use none of their arguments and touch neither the
 * record nor the flag.
 */
#include "host/startup/netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"

static u8 s_return_to_lobby;

void snes_netplay_config_defaults(SnesNetplayConfig* c) {
  if (!c) return;
  memset(c, 0, sizeof *c);
  c->slot_count = 2;
  c->input_player = -1;
  c->input_delay = 2;
  c->rollback_mode = 1;
  c->session_id = 1;
  snprintf(c->bind_address, sizeof c->bind_address, "0.0.0.0:7777");
  snprintf(c->peer_address, sizeof c->peer_address, "127.0.0.1:7778");
  c->transport = kNetplayTransportNone;
}

// Text that does not begin with a number stores 0, and "3x" stores 3. An absent switch leaves the
// field as it was.
static void EnvInt(EnvSwitchName name, i32* out) {
  if (const char* v = env_switch_text(name)) *out = (i32)strtol(v, nullptr, 10);
}

static void EnvText(EnvSwitchName name, char* out, size_t size) {
  if (const char* v = env_switch_text(name)) snprintf(out, size, "%s", v);
}

void snes_netplay_apply_env(SnesNetplayConfig* c) {
  if (!c) return;
  // Only the first character counts: "1" and "yes" both enable netplay, while "0" leaves the field
  // alone instead of clearing it.
  if (const char* v = env_switch_text("SNES_NETPLAY"))
    if (v[0] != '0') c->enabled = 1;
  EnvInt("SNES_NET_SLOT", &c->local_slot);
  EnvInt("SNES_NET_SLOTS", &c->slot_count);
  EnvInt("SNES_NET_INPUT_PLAYER", &c->input_player);
  EnvInt("SNES_NET_DELAY", &c->input_delay);
  // Parsed as unsigned so that an id above 2147483647 keeps its value in the u32 field.
  if (const char* v = env_switch_text("SNES_NET_SESSION_ID")) c->session_id = (u32)strtoul(v, nullptr, 10);
  EnvText("SNES_NET_BIND", c->bind_address, sizeof c->bind_address);
  EnvText("SNES_NET_PEER", c->peer_address, sizeof c->peer_address);
  EnvInt("SNES_RB_PREDICTION", &c->rollback_prediction);
  // Once set, this switch decides the mode either way: "rb" gives 1, any text but the two names
  // gives 0.
  if (const char* v = env_switch_text("SNES_NET_MODE"))
    c->rollback_mode = strcmp(v, "rollback") == 0 || strcmp(v, "rb") == 0;
  // Text that matches neither name leaves the transport chosen before.
  if (const char* v = env_switch_text("SNES_NET_TRANSPORT")) {
    if (strcmp(v, "ice") == 0 || strcmp(v, "ICE") == 0) c->transport = kNetplayTransportIce;
    if (strcmp(v, "lan") == 0 || strcmp(v, "LAN") == 0) c->transport = kNetplayTransportLan;
  }
}

void snes_netplay_request_return_to_lobby() { s_return_to_lobby = 1; }
int snes_netplay_return_to_lobby_requested() { return s_return_to_lobby; }
void snes_netplay_clear_return_to_lobby() { s_return_to_lobby = 0; }

void snes_netplay_set_sync_byte_hooks(snes_netplay_sync_read_fn, snes_netplay_sync_write_fn, void*) {}
int snes_netplay_rollback_active() { return 0; }
int snes_netplay_quiesced() { return 0; }
int snes_netplay_draining() { return 0; }
int snes_netplay_active() { return 0; }
int snes_netplay_is_running() { return 0; }
const char* snes_netplay_transport_name() { return "none"; }
int snes_netplay_ice_failed() { return 0; }
// -1 lies outside the slots, although the record's own local_slot defaults to 0.
int snes_netplay_local_slot() { return -1; }
int snes_netplay_is_spectator() { return 0; }
int snes_netplay_slot_count() { return 2; }
int snes_netplay_input_player() { return 0; }
u32 snes_netplay_sim_tick() { return 0; }
u32 snes_netplay_frames_finished() { return 0; }
int snes_netplay_start(const SnesNetplayConfig*) { return -1; }
void snes_netplay_shutdown() {}
void snes_netplay_connect_wait_reset() {}
int snes_netplay_connect_timed_out() { return 0; }
void snes_netplay_stage_local(u32) {}
int snes_netplay_needs_local_sample() { return 0; }
int snes_netplay_input_desync() { return 0; }
int snes_netplay_peer_disconnected() { return 0; }
// Answers 1, unlike the status queries around it, so a caller that waits to be admitted goes
// straight on.
int snes_netplay_poll_admit() { return 1; }
void snes_netplay_pump() {}
void snes_netplay_apply_host_sync() {}
void snes_netplay_finish_frame() {}
int snes_netplay_remote_lead() { return 0; }
int snes_netplay_input_delay() { return 2; }
u32 snes_netplay_published_inputs() { return 0; }
u32 snes_netplay_active_mask() { return 0; }
int snes_netplay_refusal() { return 0; }
int snes_netplay_is_host() { return 0; }
int snes_netplay_menu_open() { return 0; }
int snes_netplay_menu_paused() { return 0; }
int snes_netplay_menu_ready() { return 0; }
int snes_netplay_menu_idle() { return 0; }
void snes_netplay_menu_cursor(int) {}
int snes_netplay_menu_save(int) { return 0; }
int snes_netplay_menu_load(int) { return 0; }
int snes_netplay_menu_close() { return 0; }
int snes_netplay_request_save(int) { return 0; }
int snes_netplay_request_load(int) { return 0; }
int snes_netplay_state_barrier() { return 0; }
void snes_netplay_diag_tick() {}
