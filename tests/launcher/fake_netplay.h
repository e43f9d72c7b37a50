// A stand-in netplay provider for launcher tests. Table() fills every slot of
// the launcher's netplay callback table (the unused words stay empty); each
// slot appends its name to `calls` and answers from the public fields below,
// setters keep what they were given, and a few slots move the state as a
// provider would (connecting, joining and leaving a lobby, acknowledging a
// launch record, clearing the last error). A test empties a slot of the
// returned table to stand for a provider without it.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "launcher/model/launcher_netplay_table.h"
#include "launcher/model/launcher_records.h"
#include "launcher/platform/netplay/launcher_udp.h"

// Backs a C-style callback table with plain public fields, so a test can script what a provider
// answers and afterwards read what it was told. Table() builds the table around a pointer to this
// object; a filled slot casts that pointer back through At(), which logs the slot's name, and then
// reads or writes the fields. Index lookups go through Get() and text answers through Text() or
// FillBuffer(), which share one rule: nothing to give means null or 0, with the output left
// untouched. Tests set fields before or between calls, and may build list entries with the static
// helpers. The object must stay at its address for as long as a table made from it is in use.
struct FakeNetplay {
  // Lobby server and connection.
  std::string lobby_server;
  // server_connect raises either this or `connecting` and leaves the other alone. No slot lowers
  // them again, so a test that completes a pending connection changes both itself.
  int connected = 0;
  int connecting = 0;
  bool connect_succeeds = true;  // server_connect connects at once, else stays connecting
  std::string player_name;
  std::vector<std::string> rejected_names;  // name_rejected answers 1
  int list_mode = 0;

  // Lobby list, hosting and joining.
  std::vector<RecompLauncherCNetplayLobby> lobbies;
  // The table has no count slot for these; a caller finds the end when host_address_get answers 0.
  std::vector<RecompLauncherCNetplayAddress> host_addresses;
  std::string primary_address;  // empty: host_address_primary answers 0
  std::string public_address;   // empty: public_address_get answers 0
  // Anything but 0 is a refusal: lobby_host returns it without entering the lobby, though `hosted`
  // has been filled in by then.
  int host_result = 0;
  int host_port_rewrite = 0;  // nonzero: lobby_host moves the endpoint to this port
  // Arguments of the latest lobby_host call, refused or not. The texts are copies, with null kept
  // as an empty string; `lan` at -1 shows that no call has set it.
  struct Hosted {
    std::string name, endpoint, password;
    // The caller's pointer, not a copy: it can be compared at any time, but may be read only while
    // the caller's settings still exist.
    const RecompLauncherCSettings* settings = nullptr;
    int lan = -1, room_size = 0;
  } hosted;
  int join_result = 0;  // 0 also enters the lobby
  RecompLauncherCNetplayLobby joined{};
  std::string join_password, join_bind;
  int in_lobby = 0;
  int is_host = 0;
  int link_lobby_available = 0;
  int lobby_kind = 0;
  int room_size = 0;
  // room_max_players picks index 1 for any nonzero `lan` and index 0 otherwise.
  int room_max_players[2] = {0, 0};  // online, LAN
  int rollback_default = -1;

  // Members and seats.
  std::vector<RecompLauncherCNetplayMember> members;
  // Only the answer: member_move records the pair in `moves` and leaves `members` as it is,
  // whatever this holds.
  int move_result = 0;
  std::vector<std::pair<int, int>> moves;
  std::vector<int> kicked;
  int seat_move_result = 0;
  int seat_swap_result = 0;
  // The two kinds share one list so that their order is kept. A move to seat 0 is stored as 0 and
  // a swap with seat 0 as -1, so the sign tells them apart even there.
  std::vector<int> seat_requests;  // seats asked for by move (>= 0) or swap (-seat - 1)
  std::string swap_request_name;   // empty: no incoming request
  int swap_request_seat = -1;
  std::vector<int> swap_answers;
  int swap_status = 0;
  int spectators_allowed = 0;
  int spectators_enabled = 0;
  int spectator_capacity = 0;
  int spectator_seat_base = 0;
  int host_spectate_allowed = 0;

  // Match settings.
  int input_delay = 6;
  int input_prediction = 10;
  int rollback = 1;
  int multitap_analog = 0;
  int match_flag_a = 0;
  int match_flag_b = 0;
  int match_start_result = 0;
  // Borrowed from the match_start caller like hosted.settings, so it may be read only while those
  // settings live.
  const RecompLauncherCSettings* match_settings = nullptr;
  // Starting at -1 separates "not set yet" from an explicit 0; local_ready and memcard_allow_p2 do
  // the same.
  int mods_ready = -1;   // last mods_ready_set
  int local_ready = -1;  // last local_ready_set
  int memcard_share = 1;
  int memcard_allow_p2 = -1;
  std::vector<std::pair<int, int>> memcard_share_sets;  // (has card, offer)

  // Launch records.
  int launch_pending = 0;
  // Gate and answer at once: 0 makes launch_get leave its output alone, and any other value is
  // returned as it stands after `launch` is copied out.
  int launch_get_result = 1;
  RecompLauncherCNetplayLaunch launch{};
  int launch_record_result = 0;
  // Left empty, it leaves the caller's error buffer unwritten even when the record is refused.
  std::string launch_record_error;  // written into the error buffer on refusal
  std::string launch_record_text;   // the record last applied

  // Errors and relay.
  std::string last_error;
  int relay_in_use = 0;
  std::string relay_text;  // empty: relay_info_get answers 0

  // Lobby mods.
  std::vector<RecompLauncherCNetplayModPlanEntry> mod_plan;
  int mod_missing_count = 0;
  int mod_download_supported = 1;
  int mod_download_all_result = 0;
  int mod_download_start_result = 0;
  std::vector<int> mod_download_state;  // per plan row; missing rows answer -1 (idle)
  // mod_download_cancel puts this back to -1; no slot moves it forward, so a test steps the
  // progress by hand.
  int mod_download_progress = -1;
  std::string mod_transfer_error;  // empty: mod_transfer_error_get answers 0
  std::vector<unsigned> downloads_started;

  // Chat and players online.
  std::vector<RecompLauncherCNetplayChatMessage> lobby_chat;
  std::vector<RecompLauncherCNetplayChatMessage> server_chat;
  // Shared by lobby_chat_send and server_chat_send, so a refusal set here applies to both.
  int chat_send_result = 0;
  // Sent lines are kept apart from `lobby_chat` and `server_chat`: sending does not make a message
  // appear in the list that the get slots read.
  std::vector<std::string> lobby_chat_sent;
  std::vector<std::string> server_chat_sent;
  std::vector<RecompLauncherCNetplayOnlinePlayer> online;

  // Sign-in.
  int signin_supported = 0;
  int signin_start_result = 0;
  // signout sets this to 3, while signin_start leaves it alone; a test writes the other steps of a
  // sign-in itself.
  int signin_state = 0;
  std::string signin_display_name, signin_handle, signin_error;
  // At 0, display_name_set stores the new name in signin_display_name; any other value is returned
  // and the old name stays.
  int display_name_result = 0;

  // Moderation.
  int report_result = 0;
  // One report_send call, with its texts copied so they outlive the caller's arrays.
  struct Report {
    std::vector<std::string> message_ids;
    std::string reason, note;
  };
  std::vector<Report> reports;
  std::vector<std::string> blocklist_pushes;

  // Automatch.
  int automatch_available = 0;
  std::vector<RecompLauncherCNetplayAutomatchQueue> queues;
  int automatch_join_result = 0;
  std::string automatch_queue_joined;
  // A join answered with 0 sets this to 1 and automatch_leave sets it to 0. Answering a match does
  // not move it.
  int automatch_state = 0;
  int automatch_queue_seconds = 0;
  int automatch_waiting_count = 0;
  // Any nonzero value lets automatch_match_get copy `automatch_match` out; the slot then answers
  // 1, not this value.
  int automatch_match_result = 0;
  RecompLauncherCNetplayAutomatchMatch automatch_match{};
  std::vector<int> automatch_answers;
  std::string automatch_message;

  // Connection types.
  struct ConnectionType {
    // What connection_type_set and connection_type_current deal in; it need not equal the entry's
    // index in the list.
    int id;
    std::string label;
  };
  std::vector<ConnectionType> connection_types;
  int connection_type = 0;

  // Values are appended, not overwritten, so repeated calls and their order can be checked.
  std::vector<int> init_toggle_a, init_toggle_b;

  // Every slot called, by name, in call order.
  std::vector<std::string> calls;

  // Counts exact, case-sensitive matches. Getters are logged as well, so a caller that polls
  // in_lobby three times gives Count("in_lobby") == 3. The log is not reset here; a test that
  // wants a fresh count clears `calls`.
  int Count(const std::string& slot) const { return (int)std::count(calls.begin(), calls.end(), slot); }
  bool Called(const std::string& slot) const { return Count(slot) > 0; }

  // The result is a separate copy, so emptying a slot in it does not affect other tables. Its
  // user_data still points here, so copying or moving this object leaves the table tied to the old
  // one.
  RecompLauncherCNetplayCallbacks Table();

  // N is deduced from the destination array, so this takes real char arrays, not pointers. Longer
  // text is cut to N - 1 characters and terminated: "lobby" put into a char[4] becomes "lob".
  template <size_t N>
  static void Put(char (&dst)[N], const std::string& text) {
    snprintf(dst, N, "%s", text.c_str());
  }
  // Fields not named here stay zero from the braces. latency_ms is the exception: a zeroed record
  // would otherwise read as a latency of 0 ms.
  static RecompLauncherCNetplayLobby Lobby(const char* address, const char* name, int players = 1,
                                           int max_players = 2, int locked = 0) {
    RecompLauncherCNetplayLobby l{};
    Put(l.address, address);
    Put(l.name, name);
    l.players = players;
    l.max_players = max_players;
    l.locked = locked;
    l.latency_ms = -1;
    return l;
  }
  static RecompLauncherCNetplayAddress Address(const char* address, const char* label = "") {
    RecompLauncherCNetplayAddress a{};
    Put(a.address, address);
    Put(a.label, label);
    return a;
  }
  // `seat` is stored as given and not checked against other members, so a test can build gaps or
  // duplicates. latency_ms starts at -1, as in Lobby().
  static RecompLauncherCNetplayMember Member(int seat, const char* name, const char* account_key = "") {
    RecompLauncherCNetplayMember m{};
    m.seat = seat;
    Put(m.name, name);
    Put(m.account_key, account_key);
    m.latency_ms = -1;
    return m;
  }
  // With the defaults, messages share sequence 0 and an empty id; a test that depends on either
  // passes distinct values.
  static RecompLauncherCNetplayChatMessage Chat(const char* sender, const char* text, const char* message_id = "",
                                                const char* sender_key = "", unsigned sequence = 0) {
    RecompLauncherCNetplayChatMessage c{};
    Put(c.sender, sender);
    Put(c.text, text);
    Put(c.message_id, message_id);
    Put(c.sender_key, sender_key);
    c.sequence = sequence;
    return c;
  }
  static RecompLauncherCNetplayOnlinePlayer Online(const char* name, const char* account_key = "") {
    RecompLauncherCNetplayOnlinePlayer p{};
    Put(p.name, name);
    Put(p.account_key, account_key);
    return p;
  }

 private:
  // The cast is valid because Table() stores a FakeNetplay pointer as user_data. Logging comes
  // before a slot looks at its arguments, so calls that are refused or pass null are counted too.
  // The reference returned lets a slot log and touch a field in one expression.
  static FakeNetplay& At(void* user_data, const char* slot) {
    FakeNetplay& f = *static_cast<FakeNetplay*>(user_data);
    f.calls.push_back(slot);
    return f;
  }
  // Provider texts: an empty text is answered as no text at all.
  static const char* Text(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }
  // Copies one entry out by index. With two entries, indexes 0 and 1 answer 1, and index 2 answers
  // 0.
  template <typename T>
  static int Get(const std::vector<T>& list, unsigned index, T* out) {
    // The unsigned index needs no check below zero: a negative number passed by a caller becomes a
    // huge one and fails here.
    if (!out || index >= list.size()) return 0;
    *out = list[index];
    return 1;
  }
  static int FillBuffer(const std::string& text, char* buffer, int size) {
    if (text.empty() || !buffer || size <= 0) return 0;
    // `size` is known to be positive here, so the cast cannot turn a negative number into a huge
    // length.
    snprintf(buffer, (size_t)size, "%s", text.c_str());
    return 1;
  }
};

// The lambdas capture nothing, which is what lets them convert to plain function pointers. They
// therefore reach the object only through `u`, and a new slot should begin with At() so that it is
// logged like the others.
inline RecompLauncherCNetplayCallbacks FakeNetplay::Table() {
  // The braces null the slots not assigned below, so a caller can test them for presence instead
  // of reading garbage.
  RecompLauncherCNetplayCallbacks t{};
  t.user_data = this;
  // The answer points into the fake's own string, so it may dangle once that string is set again.
  // The other slots that use Text() share this limit.
  t.lobby_server_get = [](void* u) { return Text(At(u, "lobby_server_get").lobby_server); };
  t.lobby_server_set = [](void* u, const char* url) { At(u, "lobby_server_set").lobby_server = url ? url : ""; };
  // The conditional selects one of the two fields and the 1 is assigned to it; the other keeps its
  // value.
  t.server_connect = [](void* u) {
    FakeNetplay& f = At(u, "server_connect");
    (f.connect_succeeds ? f.connected : f.connecting) = 1;
  };
  t.server_connected = [](void* u) { return At(u, "server_connected").connected; };
  // Polling is logged and nothing more, so a pending connection does not complete by itself.
  t.server_poll = [](void* u) { At(u, "server_poll"); };
  t.player_name_set = [](void* u, const char* name) { At(u, "player_name_set").player_name = name ? name : ""; };
  t.player_name_get = [](void* u) { return Text(At(u, "player_name_get").player_name); };
  t.lobby_list_refresh = [](void* u) { At(u, "lobby_list_refresh"); };
  t.lobby_count = [](void* u) { return (int)At(u, "lobby_count").lobbies.size(); };
  t.lobby_get = [](void* u, unsigned i, RecompLauncherCNetplayLobby* out) {
    return Get(At(u, "lobby_get").lobbies, i, out);
  };
  t.host_address_primary = [](void* u, char* buffer, int size) {
    return FillBuffer(At(u, "host_address_primary").primary_address, buffer, size);
  };
  t.public_address_get = [](void* u, char* buffer, int size) {
    return FillBuffer(At(u, "public_address_get").public_address, buffer, size);
  };
  // `endpoint` goes both ways: it is read as the requested address and may be rewritten with the
  // port actually used.
  t.lobby_host = [](void* u, const char* name, char* endpoint, const char* password,
                    const RecompLauncherCSettings* settings, int lan, int room) {
    FakeNetplay& f = At(u, "lobby_host");
    // Recorded before the refusal check and before the rewrite, so hosted.endpoint is the address
    // the caller asked for, not the changed one.
    f.hosted = Hosted{name ? name : "", endpoint ? endpoint : "", password ? password : "", settings, lan, room};
    if (f.host_result != 0) return f.host_result;
    if (f.host_port_rewrite && endpoint) {
      std::string e = endpoint;
      snprintf(endpoint, 96, "%s:%d", e.substr(0, e.rfind(':')).c_str(), f.host_port_rewrite);
    }
    f.in_lobby = 1;
    f.is_host = 1;
    return 0;
  };
  // Arguments are kept even when the join is refused; a null lobby is kept as a zeroed record.
  // is_host is not changed here.
  t.lobby_join = [](void* u, const RecompLauncherCNetplayLobby* lobby, const char* password, const char* bind) {
    FakeNetplay& f = At(u, "lobby_join");
    f.joined = lobby ? *lobby : RecompLauncherCNetplayLobby{};
    f.join_password = password ? password : "";
    f.join_bind = bind ? bind : "";
    if (f.join_result == 0) f.in_lobby = 1;
    return f.join_result;
  };
  // Ends only the membership state; `hosted`, `joined` and `members` stay readable afterwards.
  t.lobby_leave = [](void* u) {
    FakeNetplay& f = At(u, "lobby_leave");
    f.in_lobby = 0;
    f.is_host = 0;
  };
  t.in_lobby = [](void* u) { return At(u, "in_lobby").in_lobby; };
  t.is_host = [](void* u) { return At(u, "is_host").is_host; };
  t.member_count = [](void* u) { return (int)At(u, "member_count").members.size(); };
  t.member_get = [](void* u, unsigned i, RecompLauncherCNetplayMember* out) {
    return Get(At(u, "member_get").members, i, out);
  };
  t.member_move = [](void* u, int from, int to) {
    FakeNetplay& f = At(u, "member_move");
    f.moves.emplace_back(from, to);
    return f.move_result;
  };
  t.mods_ready_set = [](void* u, int ready) { At(u, "mods_ready_set").mods_ready = ready; };
  // Starting a match does not raise launch_pending; a test sets that itself to bring on the
  // launch.
  t.match_start = [](void* u, const RecompLauncherCSettings* settings) {
    FakeNetplay& f = At(u, "match_start");
    f.match_settings = settings;
    return f.match_start_result;
  };
  t.launch_pending = [](void* u) { return At(u, "launch_pending").launch_pending; };
  // Lowers the flag only. `launch` stays, and launch_get does not look at the flag, so the record
  // can still be fetched after this.
  t.launch_ack = [](void* u) { At(u, "launch_ack").launch_pending = 0; };
  t.launch_get = [](void* u, RecompLauncherCNetplayLaunch* out) {
    FakeNetplay& f = At(u, "launch_get");
    if (!f.launch_get_result || !out) return 0;
    *out = f.launch;
    return f.launch_get_result;
  };
  t.host_address_get = [](void* u, unsigned i, RecompLauncherCNetplayAddress* out) {
    return Get(At(u, "host_address_get").host_addresses, i, out);
  };
  // Records the seat but keeps the member; a test that expects the list to shrink removes the
  // entry itself.
  t.member_kick = [](void* u, int seat) { At(u, "member_kick").kicked.push_back(seat); };
  t.last_error_get = [](void* u) { return Text(At(u, "last_error_get").last_error); };
  t.last_error_clear = [](void* u) { At(u, "last_error_clear").last_error.clear(); };
  t.input_delay_get = [](void* u) { return At(u, "input_delay_get").input_delay; };
  t.input_delay_set = [](void* u, int frames) { At(u, "input_delay_set").input_delay = frames; };
  t.match_flag_a_get = [](void* u) { return At(u, "match_flag_a_get").match_flag_a; };
  t.room_size_get = [](void* u) { return At(u, "room_size_get").room_size; };
  t.match_flag_b_get = [](void* u) { return At(u, "match_flag_b_get").match_flag_b; };
  t.rollback_get = [](void* u) { return At(u, "rollback_get").rollback; };
  t.rollback_set = [](void* u, int on) { At(u, "rollback_set").rollback = on; };
  t.input_prediction_get = [](void* u) { return At(u, "input_prediction_get").input_prediction; };
  t.input_prediction_set = [](void* u, int frames) { At(u, "input_prediction_set").input_prediction = frames; };
  t.multitap_analog_get = [](void* u) { return At(u, "multitap_analog_get").multitap_analog; };
  t.multitap_analog_set = [](void* u, int on) { At(u, "multitap_analog_set").multitap_analog = on; };
  t.server_connecting = [](void* u) { return At(u, "server_connecting").connecting; };
  t.mod_download_cancel = [](void* u) { At(u, "mod_download_cancel").mod_download_progress = -1; };
  t.mod_download_progress = [](void* u) { return At(u, "mod_download_progress").mod_download_progress; };
  t.mod_transfer_error_get = [](void* u, char* buffer, int size) {
    return FillBuffer(At(u, "mod_transfer_error_get").mod_transfer_error, buffer, size);
  };
  t.link_lobby_available = [](void* u) { return At(u, "link_lobby_available").link_lobby_available; };
  t.lobby_kind_get = [](void* u) { return At(u, "lobby_kind_get").lobby_kind; };
  t.lobby_kind_set = [](void* u, int kind) { At(u, "lobby_kind_set").lobby_kind = kind; };
  t.lobby_mods_changed = [](void* u) { At(u, "lobby_mods_changed"); };
  t.mod_plan_count = [](void* u) { return (int)At(u, "mod_plan_count").mod_plan.size(); };
  t.mod_plan_get = [](void* u, unsigned i, RecompLauncherCNetplayModPlanEntry* out) {
    return Get(At(u, "mod_plan_get").mod_plan, i, out);
  };
  t.mod_missing_count = [](void* u) { return At(u, "mod_missing_count").mod_missing_count; };
  // Does not add to downloads_started, which holds only the rows asked for one by one.
  t.mod_download_all = [](void* u) { return At(u, "mod_download_all").mod_download_all_result; };
  t.mod_download_supported = [](void* u) { return At(u, "mod_download_supported").mod_download_supported; };
  t.mod_download_start = [](void* u, unsigned i) {
    FakeNetplay& f = At(u, "mod_download_start");
    f.downloads_started.push_back(i);
    return f.mod_download_start_result;
  };
  t.mod_download_state = [](void* u, unsigned i) {
    FakeNetplay& f = At(u, "mod_download_state");
    // The list may be shorter than the plan: with one state set, row 0 answers it and row 1
    // answers -1.
    return i < f.mod_download_state.size() ? f.mod_download_state[i] : -1;
  };
  t.seat_request_move = [](void* u, int seat) {
    FakeNetplay& f = At(u, "seat_request_move");
    f.seat_requests.push_back(seat);
    return f.seat_move_result;
  };
  t.seat_request_swap = [](void* u, int seat) {
    FakeNetplay& f = At(u, "seat_request_swap");
    // Seat 3 is stored as -4. Plain negation would make a swap with seat 0 look like a move to it.
    f.seat_requests.push_back(-seat - 1);
    return f.seat_swap_result;
  };
  t.swap_request_get = [](void* u, char* name, int size, int* seat) {
    FakeNetplay& f = At(u, "swap_request_get");
    // The name decides whether there is a request at all. Without one, or without a usable buffer,
    // `seat` is left unwritten.
    if (!FillBuffer(f.swap_request_name, name, size)) return 0;
    if (seat) *seat = f.swap_request_seat;
    return 1;
  };
  // Clearing the name withdraws the request, so the next swap_request_get answers 0. Accepting and
  // declining act alike here, and swap_status is left for the test to set.
  t.swap_request_answer = [](void* u, int accept) {
    FakeNetplay& f = At(u, "swap_request_answer");
    f.swap_answers.push_back(accept);
    f.swap_request_name.clear();
  };
  t.swap_status_get = [](void* u) { return At(u, "swap_status_get").swap_status; };
  t.swap_status_clear = [](void* u) { At(u, "swap_status_clear").swap_status = 0; };
  t.spectators_allowed_get = [](void* u) { return At(u, "spectators_allowed_get").spectators_allowed; };
  t.spectators_allowed_set = [](void* u, int on) { At(u, "spectators_allowed_set").spectators_allowed = on; };
  t.spectators_enabled = [](void* u) { return At(u, "spectators_enabled").spectators_enabled; };
  t.spectator_capacity = [](void* u) { return At(u, "spectator_capacity").spectator_capacity; };
  // The argument is ignored, so the same base is answered for any value.
  t.spectator_seat_base = [](void* u, int) { return At(u, "spectator_seat_base").spectator_seat_base; };
  t.memcard_share_set = [](void* u, int has_card, int offer) {
    At(u, "memcard_share_set").memcard_share_sets.emplace_back(has_card, offer);
  };
  t.memcard_share_get = [](void* u) { return At(u, "memcard_share_get").memcard_share; };
  t.memcard_allow_p2_set = [](void* u, int allow) { At(u, "memcard_allow_p2_set").memcard_allow_p2 = allow; };
  t.lobby_chat_send = [](void* u, const char* text) {
    FakeNetplay& f = At(u, "lobby_chat_send");
    f.lobby_chat_sent.push_back(text ? text : "");
    return f.chat_send_result;
  };
  t.lobby_chat_count = [](void* u) { return (int)At(u, "lobby_chat_count").lobby_chat.size(); };
  t.lobby_chat_get = [](void* u, unsigned i, RecompLauncherCNetplayChatMessage* out) {
    return Get(At(u, "lobby_chat_get").lobby_chat, i, out);
  };
  t.host_spectate_allowed = [](void* u) { return At(u, "host_spectate_allowed").host_spectate_allowed; };
  t.online_count = [](void* u) { return (int)At(u, "online_count").online.size(); };
  t.online_get = [](void* u, unsigned i, RecompLauncherCNetplayOnlinePlayer* out) {
    return Get(At(u, "online_get").online, i, out);
  };
  t.server_chat_send = [](void* u, const char* text) {
    FakeNetplay& f = At(u, "server_chat_send");
    f.server_chat_sent.push_back(text ? text : "");
    return f.chat_send_result;
  };
  t.server_chat_count = [](void* u) { return (int)At(u, "server_chat_count").server_chat.size(); };
  t.server_chat_get = [](void* u, unsigned i, RecompLauncherCNetplayChatMessage* out) {
    return Get(At(u, "server_chat_get").server_chat, i, out);
  };
  t.name_rejected = [](void* u, const char* name) {
    FakeNetplay& f = At(u, "name_rejected");
    std::string n = name ? name : "";
    // An exact, case-sensitive match over the whole name. A null name is looked up as an empty
    // one.
    return (int)(std::find(f.rejected_names.begin(), f.rejected_names.end(), n) != f.rejected_names.end());
  };
  t.signin_supported = [](void* u) { return At(u, "signin_supported").signin_supported; };
  t.signin_start = [](void* u) { return At(u, "signin_start").signin_start_result; };
  t.signin_state = [](void* u) { return At(u, "signin_state").signin_state; };
  t.signin_display_name = [](void* u) { return Text(At(u, "signin_display_name").signin_display_name); };
  t.signin_handle = [](void* u) { return Text(At(u, "signin_handle").signin_handle); };
  t.signin_error = [](void* u) { return Text(At(u, "signin_error").signin_error); };
  t.signout = [](void* u) { At(u, "signout").signin_state = 3; };
  t.display_name_set = [](void* u, const char* name) {
    FakeNetplay& f = At(u, "display_name_set");
    if (f.display_name_result == 0) f.signin_display_name = name ? name : "";
    return f.display_name_result;
  };
  t.report_send = [](void* u, const char* const* ids, int count, const char* reason, const char* note) {
    FakeNetplay& f = At(u, "report_send");
    Report r;
    // A null array gives no ids whatever `count` says, while a null entry becomes an empty string
    // so that later ids keep their positions.
    for (int i = 0; ids && i < count; i++) r.message_ids.push_back(ids[i] ? ids[i] : "");
    r.reason = reason ? reason : "";
    r.note = note ? note : "";
    f.reports.push_back(r);
    return f.report_result;
  };
  t.blocklist_push = [](void* u, const char* list) {
    At(u, "blocklist_push").blocklist_pushes.push_back(list ? list : "");
  };
  t.list_mode_set = [](void* u, int mode) { At(u, "list_mode_set").list_mode = mode; };
  t.automatch_available = [](void* u) { return At(u, "automatch_available").automatch_available; };
  t.automatch_queue_count = [](void* u) { return (int)At(u, "automatch_queue_count").queues.size(); };
  t.automatch_queue_get = [](void* u, unsigned i, RecompLauncherCNetplayAutomatchQueue* out) {
    return Get(At(u, "automatch_queue_get").queues, i, out);
  };
  t.automatch_join = [](void* u, const char* queue) {
    FakeNetplay& f = At(u, "automatch_join");
    // Kept even when the join is refused, and automatch_leave does not clear it, so it shows the
    // last queue asked for.
    f.automatch_queue_joined = queue ? queue : "";
    if (f.automatch_join_result == 0) f.automatch_state = 1;
    return f.automatch_join_result;
  };
  t.automatch_leave = [](void* u) { At(u, "automatch_leave").automatch_state = 0; };
  t.automatch_state = [](void* u) { return At(u, "automatch_state").automatch_state; };
  t.automatch_queue_seconds = [](void* u) { return At(u, "automatch_queue_seconds").automatch_queue_seconds; };
  t.automatch_waiting_count = [](void* u) { return At(u, "automatch_waiting_count").automatch_waiting_count; };
  t.automatch_match_get = [](void* u, RecompLauncherCNetplayAutomatchMatch* out) {
    FakeNetplay& f = At(u, "automatch_match_get");
    if (!f.automatch_match_result || !out) return 0;
    *out = f.automatch_match;
    return 1;
  };
  t.automatch_answer = [](void* u, int accept) { At(u, "automatch_answer").automatch_answers.push_back(accept); };
  t.automatch_message = [](void* u) { return Text(At(u, "automatch_message").automatch_message); };
  t.connection_type_count = [](void* u) { return (int)At(u, "connection_type_count").connection_types.size(); };
  // The return type is spelled out because nullptr and a const char* would not deduce to one type.
  // Null marks the end of the list; an empty label is still returned as a text, unlike in Text().
  t.connection_type_get = [](void* u, unsigned i, int* id) -> const char* {
    FakeNetplay& f = At(u, "connection_type_get");
    if (i >= f.connection_types.size()) return nullptr;
    if (id) *id = f.connection_types[i].id;
    return f.connection_types[i].label.c_str();
  };
  t.connection_type_current = [](void* u) { return At(u, "connection_type_current").connection_type; };
  t.connection_type_set = [](void* u, int id) { At(u, "connection_type_set").connection_type = id; };
  t.room_max_players = [](void* u, int lan) { return At(u, "room_max_players").room_max_players[lan ? 1 : 0]; };
  t.rollback_default = [](void* u, int) { return At(u, "rollback_default").rollback_default; };
  t.launch_record_apply = [](void* u, const char* record, char* error, int size) {
    FakeNetplay& f = At(u, "launch_record_apply");
    f.launch_record_text = record ? record : "";
    // On success the error buffer is untouched, so a caller must go by the returned number and not
    // by the buffer.
    if (f.launch_record_result != 0) FillBuffer(f.launch_record_error, error, size);
    return f.launch_record_result;
  };
  t.init_toggle_a = [](void* u, int one) { At(u, "init_toggle_a").init_toggle_a.push_back(one); };
  t.relay_info_get = [](void* u, char* buffer, int size) {
    return FillBuffer(At(u, "relay_info_get").relay_text, buffer, size);
  };
  t.local_ready_set = [](void* u, int ready) { At(u, "local_ready_set").local_ready = ready; };
  t.relay_in_use = [](void* u) { return At(u, "relay_in_use").relay_in_use; };
  t.init_toggle_b = [](void* u, int one) { At(u, "init_toggle_b").init_toggle_b.push_back(one); };
  return t;
}

// The fake plugged into a game's description, as the netplay test fixtures
// use it; while plugged, UDP probes stay on the loopback address.
struct PluggedNetplay {
  // `desc` receives a pointer to this record's own table, so the record must stay in place while
  // the description is in use.
  void Plug(RecompLauncherCGameDesc& desc) {
    launcher_udp_set_probe_address("127.0.0.1");
    // Rebuilds the table in full, so slots emptied before this call are filled again. Slots
    // emptied in `table` afterwards do take effect, since `desc` points at it.
    table = fake.Table();
    desc.netplay_enabled = 1;
    desc.netplay = &table;
  }
  // Withdraws the probe address only: `desc` still points at the table and stays enabled. There is
  // no destructor to do this, so a test has to call it.
  void Unplug() { launcher_udp_set_probe_address(nullptr); }

  // Fields may be set before or after Plug, because the table reads them through a pointer at call
  // time.
  FakeNetplay fake;
  RecompLauncherCNetplayCallbacks table{};
};
