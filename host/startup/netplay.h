// The netplay interface. This build has no netplay transport: every query
// answers as an offline game would (not active, not host, nothing pending),
// so callers take their offline paths. Beside it, the netplay configuration
// record with its defaults and environment settings, and the return-to-lobby
// request.
#pragma once
#include <cstddef>

#include "base/types.h"

enum { kNetplayTransportNone = 0, kNetplayTransportIce = 1, kNetplayTransportLan = 2 };

struct SnesNetplayConfig {
  i32 enabled;
  i32 local_slot;
  i32 slot_count;
  i32 unused0, unused1;
  i32 input_player;
  i32 input_delay;
  i32 rollback_prediction;
  i32 rollback_mode;  // 1 rollback
  u32 session_id;
  char bind_address[64];
  char peer_address[64];
  u8 transport;
  u8 reserved[19];
};
static_assert(sizeof(SnesNetplayConfig) == 188);
static_assert(offsetof(SnesNetplayConfig, session_id) == 36);
static_assert(offsetof(SnesNetplayConfig, transport) == 168);

extern "C" {
void snes_netplay_config_defaults(SnesNetplayConfig* config);
// SNES_NETPLAY, SNES_NET_* and SNES_RB_PREDICTION, each when set and non-empty.
void snes_netplay_apply_env(SnesNetplayConfig* config);

void snes_netplay_request_return_to_lobby();
int snes_netplay_return_to_lobby_requested();
void snes_netplay_clear_return_to_lobby();

typedef u8 (*snes_netplay_sync_read_fn)(void* user);
typedef void (*snes_netplay_sync_write_fn)(void* user, u8 value);
void snes_netplay_set_sync_byte_hooks(snes_netplay_sync_read_fn read, snes_netplay_sync_write_fn write, void* user);
int snes_netplay_rollback_active();
int snes_netplay_quiesced();
int snes_netplay_draining();
int snes_netplay_active();
int snes_netplay_is_running();
const char* snes_netplay_transport_name();
int snes_netplay_ice_failed();
int snes_netplay_local_slot();
int snes_netplay_is_spectator();
int snes_netplay_slot_count();
int snes_netplay_input_player();
u32 snes_netplay_sim_tick();
u32 snes_netplay_frames_finished();
int snes_netplay_start(const SnesNetplayConfig* config);
void snes_netplay_shutdown();
void snes_netplay_connect_wait_reset();
int snes_netplay_connect_timed_out();
void snes_netplay_stage_local(u32 pads);
int snes_netplay_needs_local_sample();
int snes_netplay_input_desync();
int snes_netplay_peer_disconnected();
int snes_netplay_poll_admit();
void snes_netplay_pump();
void snes_netplay_apply_host_sync();
void snes_netplay_finish_frame();
int snes_netplay_remote_lead();
int snes_netplay_input_delay();
u32 snes_netplay_published_inputs();
u32 snes_netplay_active_mask();
int snes_netplay_refusal();
int snes_netplay_is_host();
int snes_netplay_menu_open();
int snes_netplay_menu_paused();
int snes_netplay_menu_ready();
int snes_netplay_menu_idle();
void snes_netplay_menu_cursor(int entry);
int snes_netplay_menu_save(int entry);
int snes_netplay_menu_load(int entry);
int snes_netplay_menu_close();
int snes_netplay_request_save(int slot);
int snes_netplay_request_load(int slot);
int snes_netplay_state_barrier();
void snes_netplay_diag_tick();
}
