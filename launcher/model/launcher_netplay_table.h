// The launcher's netplay interface: one table of a user-data word and 124
// operation slots that a netplay provider fills. Every slot may be empty and
// is tested before each call; unused words keep the later slots in place. The
// slots take the table's user data first; text results belong to the provider
// and are copied before the next call. Calls come from the launcher's UI
// thread only. The records the slots fill are declared here and defined with
// the netplay pages that read them.
#ifndef LAUNCHER_NETPLAY_TABLE_H
#define LAUNCHER_NETPLAY_TABLE_H
#include "launcher/model/launcher_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// The slots only take pointers to these records, so incomplete types are enough here. Repeating an
// identical typedef is legal in C++ and C11, which lets this header and the one that defines the
// records be included together in either order.
typedef struct RecompLauncherCNetplayLobby RecompLauncherCNetplayLobby;
typedef struct RecompLauncherCNetplayMember RecompLauncherCNetplayMember;
typedef struct RecompLauncherCNetplayAddress RecompLauncherCNetplayAddress;
typedef struct RecompLauncherCNetplayChatMessage RecompLauncherCNetplayChatMessage;
typedef struct RecompLauncherCNetplayOnlinePlayer RecompLauncherCNetplayOnlinePlayer;
typedef struct RecompLauncherCNetplayModPlanEntry RecompLauncherCNetplayModPlanEntry;
typedef struct RecompLauncherCNetplayAutomatchQueue RecompLauncherCNetplayAutomatchQueue;
typedef struct RecompLauncherCNetplayAutomatchMatch RecompLauncherCNetplayAutomatchMatch;

// A slot's position is the interface. user_data is word 0, so the slots are words 1 to 124, and
// inserting, removing or reordering one makes a provider built against the old layout fill the
// wrong entries.
struct RecompLauncherCNetplayCallbacks {
  void* user_data;
  const char* (*lobby_server_get)(void* user_data);
  void (*lobby_server_set)(void* user_data, const char* url);
  void (*server_connect)(void* user_data);
  int (*server_connected)(void* user_data);
  void (*server_poll)(void* user_data);
  void (*player_name_set)(void* user_data, const char* name);
  const char* (*player_name_get)(void* user_data);
  void (*lobby_list_refresh)(void* user_data);
  int (*lobby_count)(void* user_data);
  // The record arrives zero-filled, and a zero latency_ms reads as a measured 0 ms. A provider
  // without a measurement therefore has to write a negative value itself.
  int (*lobby_get)(void* user_data, unsigned index, RecompLauncherCNetplayLobby* out);
  int (*host_address_primary)(void* user_data, char* buffer, int size);
  int (*public_address_get)(void* user_data, char* buffer, int size);
  // endpoint is the only text here without const, so the provider may write through it. No size
  // comes with it, so both sides must agree on the buffer's length.
  int (*lobby_host)(void* user_data, const char* name, char* endpoint, const char* password,
                    const RecompLauncherCSettings* settings, int lan, int room_size);
  // Takes the whole lobby record instead of a list index, so the join does not depend on the list
  // keeping its order after the row was read.
  int (*lobby_join)(void* user_data, const RecompLauncherCNetplayLobby* lobby, const char* password,
                    const char* guest_bind);
  void (*lobby_leave)(void* user_data);
  int (*in_lobby)(void* user_data);
  int (*is_host)(void* user_data);
  int (*member_count)(void* user_data);
  int (*member_get)(void* user_data, unsigned index, RecompLauncherCNetplayMember* out);
  // Both arguments are seats, not member_get indexes. The two can differ: members in seats 0 and 2
  // may be listed at indexes 0 and 1.
  int (*member_move)(void* user_data, int from_seat, int to_seat);
  // The number in an unused name is its word index. Words 21 and 22 are held here so that
  // mods_ready_set stays at word 23.
  void* unused_21;
  void* unused_22;
  void (*mods_ready_set)(void* user_data, int ready);
  int (*match_start)(void* user_data, const RecompLauncherCSettings* settings);
  int (*launch_pending)(void* user_data);
  void (*launch_ack)(void* user_data);
  int (*launch_get)(void* user_data, RecompLauncherCNetplayLaunch* out);
  int (*host_address_get)(void* user_data, unsigned index, RecompLauncherCNetplayAddress* out);
  void (*member_kick)(void* user_data, int seat);
  // The text stays the provider's, so it must be copied before last_error_clear or another slot is
  // called.
  const char* (*last_error_get)(void* user_data);
  void (*last_error_clear)(void* user_data);
  int (*input_delay_get)(void* user_data);
  void (*input_delay_set)(void* user_data, int frames);
  int (*match_flag_a_get)(void* user_data);
  void* unused_35;
  int (*room_size_get)(void* user_data);
  int (*match_flag_b_get)(void* user_data);
  void* unused_38;
  int (*rollback_get)(void* user_data);
  void (*rollback_set)(void* user_data, int on);
  int (*input_prediction_get)(void* user_data);
  void (*input_prediction_set)(void* user_data, int frames);
  int (*multitap_analog_get)(void* user_data);
  void (*multitap_analog_set)(void* user_data, int on);
  int (*server_connecting)(void* user_data);
  void* unused_46;
  void* unused_47;
  void* unused_48;
  void* unused_49;
  void (*mod_download_cancel)(void* user_data);
  int (*mod_download_progress)(void* user_data);
  // Unlike the slots that return a const char*, this one writes into the launcher's own buffer and
  // must stay within size bytes.
  int (*mod_transfer_error_get)(void* user_data, char* buffer, int size);
  int (*link_lobby_available)(void* user_data);
  int (*lobby_kind_get)(void* user_data);
  void (*lobby_kind_set)(void* user_data, int kind);
  void (*lobby_mods_changed)(void* user_data);
  int (*mod_plan_count)(void* user_data);
  int (*mod_plan_get)(void* user_data, unsigned index, RecompLauncherCNetplayModPlanEntry* out);
  int (*mod_missing_count)(void* user_data);
  int (*mod_download_all)(void* user_data);
  int (*mod_download_supported)(void* user_data);
  // plan_index is a row number as used by mod_plan_get, not a package id, so it only has meaning
  // for the plan as it stood when the row was read.
  int (*mod_download_start)(void* user_data, unsigned plan_index);
  int (*mod_download_state)(void* user_data, unsigned plan_index);
  // Names only the wanted seat, so the mover is implied; member_move names both ends.
  int (*seat_request_move)(void* user_data, int seat);
  int (*seat_request_swap)(void* user_data, int seat);
  // Returns the name through the buffer and the seat through the pointer. swap_request_answer
  // takes no identifier, so only one request can be open to an answer at a time.
  int (*swap_request_get)(void* user_data, char* name, int size, int* seat);
  void (*swap_request_answer)(void* user_data, int accept);
  int (*swap_status_get)(void* user_data);
  void (*swap_status_clear)(void* user_data);
  int (*spectators_allowed_get)(void* user_data);
  void (*spectators_allowed_set)(void* user_data, int allowed);
  int (*spectators_enabled)(void* user_data);
  int (*spectator_capacity)(void* user_data);
  void* unused_74;
  void* unused_75;
  int (*spectator_seat_base)(void* user_data, int zero);
  void (*memcard_share_set)(void* user_data, int has_card, int offer);
  int (*memcard_share_get)(void* user_data);
  void (*memcard_allow_p2_set)(void* user_data, int allow);
  int (*lobby_chat_send)(void* user_data, const char* text);
  int (*lobby_chat_count)(void* user_data);
  // The record's sequence is what a chat panel can compare with its last_seen, so a provider that
  // leaves it at zero gives no sign of new lines.
  int (*lobby_chat_get)(void* user_data, unsigned index, RecompLauncherCNetplayChatMessage* out);
  int (*host_spectate_allowed)(void* user_data);
  int (*online_count)(void* user_data);
  int (*online_get)(void* user_data, unsigned index, RecompLauncherCNetplayOnlinePlayer* out);
  int (*server_chat_send)(void* user_data, const char* text);
  int (*server_chat_count)(void* user_data);
  int (*server_chat_get)(void* user_data, unsigned index, RecompLauncherCNetplayChatMessage* out);
  int (*name_rejected)(void* user_data, const char* name);
  int (*signin_supported)(void* user_data);
  int (*signin_start)(void* user_data);
  int (*signin_state)(void* user_data);
  const char* (*signin_display_name)(void* user_data);
  const char* (*signin_handle)(void* user_data);
  const char* (*signin_error)(void* user_data);
  void (*signout)(void* user_data);
  int (*display_name_set)(void* user_data, const char* name);
  // message_ids points to count separate strings, the message_id texts of chat records.
  int (*report_send)(void* user_data, const char* const* message_ids, int count, const char* reason,
                     const char* note);
  void (*blocklist_push)(void* user_data, const char* list);
  void (*list_mode_set)(void* user_data, int mode);
  int (*automatch_available)(void* user_data);
  int (*automatch_queue_count)(void* user_data);
  int (*automatch_queue_get)(void* user_data, unsigned index, RecompLauncherCNetplayAutomatchQueue* out);
  // Wants the id text from the queue record, not the index given to automatch_queue_get.
  int (*automatch_join)(void* user_data, const char* queue_id);
  void (*automatch_leave)(void* user_data);
  int (*automatch_state)(void* user_data);
  int (*automatch_queue_seconds)(void* user_data);
  int (*automatch_waiting_count)(void* user_data);
  int (*automatch_match_get)(void* user_data, RecompLauncherCNetplayAutomatchMatch* out);
  void (*automatch_answer)(void* user_data, int accept);
  const char* (*automatch_message)(void* user_data);
  int (*connection_type_count)(void* user_data);
  // index walks the list, while the value written to id is the one connection_type_current and
  // connection_type_set work with. The two need not be equal.
  const char* (*connection_type_get)(void* user_data, unsigned index, int* id);
  int (*connection_type_current)(void* user_data);
  void (*connection_type_set)(void* user_data, int id);
  int (*room_max_players)(void* user_data, int lan);
  // The default depends on the room size, so an answer obtained for one size does not hold for
  // another.
  int (*rollback_default)(void* user_data, int room_size);
  int (*launch_record_apply)(void* user_data, const char* record, char* error, int error_size);
  void* unused_119;
  void (*init_toggle_a)(void* user_data, int one);
  int (*relay_info_get)(void* user_data, char* buffer, int size);
  void (*local_ready_set)(void* user_data, int ready);
  int (*relay_in_use)(void* user_data);
  void (*init_toggle_b)(void* user_data, int one);
};

#ifdef __cplusplus
}  // extern "C"

// One user-data word plus 124 slots gives 125. This catches an added or removed word, but not two
// slots that changed places.
static_assert(sizeof(RecompLauncherCNetplayCallbacks) == 125 * sizeof(void*));
// The pinned positions narrow down where a shift happened: an extra slot near the top already
// fails here. Swapping two slots between pinned positions passes every check, so the order still
// needs care.
static_assert(offsetof(RecompLauncherCNetplayCallbacks, launch_get) == 27 * sizeof(void*));
static_assert(offsetof(RecompLauncherCNetplayCallbacks, launch_record_apply) == 118 * sizeof(void*));
static_assert(offsetof(RecompLauncherCNetplayCallbacks, init_toggle_b) == 124 * sizeof(void*));
#endif

#endif  // LAUNCHER_NETPLAY_TABLE_H
