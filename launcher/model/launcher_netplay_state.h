// The netplay pages' state inside the launcher model: what the browser,
// lobby and their dialogs edit and show between frames. Filled with its
// defaults by launcher_model_init; read and written by the netplay routines
// and pages on the UI thread only. Texts are NUL-terminated; sizes include
// the terminator. The player name itself is the settings' netplay_name.
#pragma once
#include <cstdint>

constexpr int kNpMaxHostAddresses = 8;

struct LauncherNetplayHostAddress {
  char address[64];
  char label[64];  // empty: none
};

// One chat panel's input line and scroll memory.
struct LauncherNetplayChatInput {
  char input[256];
  uint32_t last_seen;  // sequence of the last line the panel saw
  bool refocus;        // give the input the keyboard again next frame
};

struct LauncherNetplayPage {
  char player_name[64];    // edit buffer of the Player Name dialog
  char lobby_server[256];  // lobby-server URL being edited
  char lobby_name[96];     // name of the lobby to host: "%s's Lobby"
  char port[16];           // host port, "7777"
  char public_address[64];  // advertised address: "Detecting...", "Unavailable" or one address
  char guest_bind[64];     // last guest bind text handed to a join
  char join_host[64];      // Join Direct address, "127.0.0.1"
  char join_port[16];      // Join Direct port, "7777"
  char join_target[96];    // the LAN / Direct IP lobby's host:port
  bool has_join_target;    // the current lobby is a LAN / Direct IP lobby
  int room_size;           // of the current lobby, 2..8; 0 after leaving
  int input_delay;         // frames, 2..20
  bool input_delay_manual;
  int input_prediction;    // frames, 2..16
  bool input_prediction_manual;
  bool rollback;
  int selected_lobby;  // -1: none
  bool open_page;      // the netplay page was opened and not left yet

  int list_mode;      // 0 not chosen, 1 LAN / Direct IP, 2 online
  // The status or error line of the browser and lobby; room for the longest
  // message (the relay's run to 200 characters).
  char status[256];
  bool refresh_started;  // a list refresh or connection was asked for
  bool name_modal;       // Player Name dialog requested
  bool name_prompt_done;  // the automatic first prompt was shown
  char name_error[128];
  char lobby_name_error[128];
  char host_password[64];
  char preferred_ip[64];  // the address chosen last (network settings file)
  int host_address_count;
  LauncherNetplayHostAddress host_addresses[kNpMaxHostAddresses];
  bool host_on_lan;  // Host Lobby hosts a LAN / Direct IP lobby
  int host_room_size;
  char join_password[64];

  // Dialogs requested (each is open while its flag is set).
  bool host_modal;
  bool network_modal;
  bool join_modal;  // password of a locked lobby
  bool join_direct_modal;
  bool moderation_modal;  // "Ignored & Blocked"
  bool report_modal;
  bool queue_picker_modal;
  bool match_offer_shown;
  bool lobby_settings_modal;
  bool lobby_mods_modal;

  char public_ip[64];
  bool public_ip_fetched;
  char relay_text[200];
  bool multitap_analog;
  bool match_flag_a;
  bool match_flag_b;

  // The Report Message dialog.
  char report_message_id[40];
  char report_sender[64];
  int report_reason;  // index into the reasons, 0..6
  char report_note[512];
  char report_error[128];

  LauncherNetplayChatInput lobby_chat;
  LauncherNetplayChatInput server_chat;
};
