// The netplay interface's agreed layout: every slot of the callback table
// with its word, and every record field with its byte offset. Shared by the
// C++ layout test and the C translation unit that checks the same layout.
#pragma once

// Each entry is X(word, slot), where word counts pointer-sized places from the start of the table:
// room_max_players at 116 must sit at byte 928 with 8-byte pointers, or 464 with 4-byte ones. Word
// 0 is user_data, which is checked by itself. Skipped numbers, such as 21 and 22, are places that
// must remain, since closing a gap would shift each later slot. The 113 entries, user_data and 11
// unused words make 125. A new slot also changes the 113 in the C++ test, and its unused set if
// the slot takes a gap.
#define NETPLAY_SLOTS(X) \
  X(1, lobby_server_get) X(2, lobby_server_set) X(3, server_connect) X(4, server_connected) X(5, server_poll) \
  X(6, player_name_set) X(7, player_name_get) X(8, lobby_list_refresh) X(9, lobby_count) X(10, lobby_get) \
  X(11, host_address_primary) X(12, public_address_get) X(13, lobby_host) X(14, lobby_join) X(15, lobby_leave) \
  X(16, in_lobby) X(17, is_host) X(18, member_count) X(19, member_get) X(20, member_move) \
  X(23, mods_ready_set) X(24, match_start) X(25, launch_pending) X(26, launch_ack) X(27, launch_get) \
  X(28, host_address_get) X(29, member_kick) X(30, last_error_get) X(31, last_error_clear) \
  X(32, input_delay_get) X(33, input_delay_set) X(34, match_flag_a_get) X(36, room_size_get) \
  X(37, match_flag_b_get) X(39, rollback_get) X(40, rollback_set) X(41, input_prediction_get) \
  X(42, input_prediction_set) X(43, multitap_analog_get) X(44, multitap_analog_set) X(45, server_connecting) \
  X(50, mod_download_cancel) X(51, mod_download_progress) X(52, mod_transfer_error_get) \
  X(53, link_lobby_available) X(54, lobby_kind_get) X(55, lobby_kind_set) X(56, lobby_mods_changed) \
  X(57, mod_plan_count) X(58, mod_plan_get) X(59, mod_missing_count) X(60, mod_download_all) \
  X(61, mod_download_supported) X(62, mod_download_start) X(63, mod_download_state) X(64, seat_request_move) \
  X(65, seat_request_swap) X(66, swap_request_get) X(67, swap_request_answer) X(68, swap_status_get) \
  X(69, swap_status_clear) X(70, spectators_allowed_get) X(71, spectators_allowed_set) \
  X(72, spectators_enabled) X(73, spectator_capacity) X(76, spectator_seat_base) X(77, memcard_share_set) \
  X(78, memcard_share_get) X(79, memcard_allow_p2_set) X(80, lobby_chat_send) X(81, lobby_chat_count) \
  X(82, lobby_chat_get) X(83, host_spectate_allowed) X(84, online_count) X(85, online_get) \
  X(86, server_chat_send) X(87, server_chat_count) X(88, server_chat_get) X(89, name_rejected) \
  X(90, signin_supported) X(91, signin_start) X(92, signin_state) X(93, signin_display_name) \
  X(94, signin_handle) X(95, signin_error) X(96, signout) X(97, display_name_set) X(98, report_send) \
  X(99, blocklist_push) X(100, list_mode_set) X(101, automatch_available) X(102, automatch_queue_count) \
  X(103, automatch_queue_get) X(104, automatch_join) X(105, automatch_leave) X(106, automatch_state) \
  X(107, automatch_queue_seconds) X(108, automatch_waiting_count) X(109, automatch_match_get) \
  X(110, automatch_answer) X(111, automatch_message) X(112, connection_type_count) \
  X(113, connection_type_get) X(114, connection_type_current) X(115, connection_type_set) \
  X(116, room_max_players) X(117, rollback_default) X(118, launch_record_apply) X(120, init_toggle_a) \
  X(121, relay_info_get) X(122, local_ready_set) X(123, relay_in_use) X(124, init_toggle_b)

// Each entry is X(record, size in bytes). The size catches what the offsets below cannot: a field
// added after the last listed one moves no offset but makes the record longer. In the launch
// record, for example, match_number starts at 140 while the record ends at 248. The numbers are
// plain bytes, not multiples of the pointer size, so they must hold for 4-byte and 8-byte pointers
// alike. Sizes such as 412 and 684 do not divide by 8, which rules out a member with 8-byte
// alignment in those records. A mismatch stops the C build through _Static_assert and fails a test
// in C++.
#define NETPLAY_RECORD_SIZES(X) \
  X(RecompLauncherCNetplayLobby, 240) X(RecompLauncherCNetplayMember, 424) \
  X(RecompLauncherCNetplayAddress, 128) X(RecompLauncherCNetplayChatMessage, 412) \
  X(RecompLauncherCNetplayOnlinePlayer, 184) X(RecompLauncherCNetplayModPlanEntry, 684) \
  X(RecompLauncherCNetplayAutomatchQueue, 292) X(RecompLauncherCNetplayAutomatchMatch, 204) \
  X(RecompLauncherCNetplayLaunch, 248)

// Each entry is X(record, field, byte offset), grouped by record and in rising order within it.
// The distance to the next entry bounds the room a field has: account_key in the member record
// starts at 68 and ready at 108, so at most 40 bytes lie between. Putting a 4-byte field between
// locked and latency_ms in the lobby record would move latency_ms from 212 to 216 and shift the
// fields after it, so the checks would fail from there on. The names go into offsetof, so renaming
// a field in the record without renaming it here breaks the build. The macro supplies no
// separators; each X brings its own comma or semicolon.
#define NETPLAY_RECORD_FIELDS(X) \
  X(RecompLauncherCNetplayLobby, address, 0) X(RecompLauncherCNetplayLobby, name, 40) \
  X(RecompLauncherCNetplayLobby, players, 200) X(RecompLauncherCNetplayLobby, max_players, 204) \
  X(RecompLauncherCNetplayLobby, locked, 208) X(RecompLauncherCNetplayLobby, latency_ms, 212) \
  X(RecompLauncherCNetplayLobby, kind, 216) X(RecompLauncherCNetplayLobby, country, 220) \
  X(RecompLauncherCNetplayLobby, spectators_enabled, 224) X(RecompLauncherCNetplayLobby, spectator_max, 228) \
  X(RecompLauncherCNetplayLobby, spectator_count, 232) X(RecompLauncherCNetplayLobby, latency_estimated, 236) \
  X(RecompLauncherCNetplayMember, seat, 0) X(RecompLauncherCNetplayMember, name, 4) \
  X(RecompLauncherCNetplayMember, account_key, 68) X(RecompLauncherCNetplayMember, ready, 108) \
  X(RecompLauncherCNetplayMember, is_host, 112) X(RecompLauncherCNetplayMember, latency_ms, 116) \
  X(RecompLauncherCNetplayMember, is_local, 120) X(RecompLauncherCNetplayMember, bios_reported, 124) \
  X(RecompLauncherCNetplayMember, has_retail_bios, 128) X(RecompLauncherCNetplayMember, host_uses_openbios, 132) \
  X(RecompLauncherCNetplayMember, spectator, 136) X(RecompLauncherCNetplayMember, memcard_capable, 140) \
  X(RecompLauncherCNetplayMember, memcard_present, 144) X(RecompLauncherCNetplayMember, memcard_offered, 148) \
  X(RecompLauncherCNetplayMember, country, 152) X(RecompLauncherCNetplayMember, mods_reported, 156) \
  X(RecompLauncherCNetplayMember, missing_mods, 160) X(RecompLauncherCNetplayMember, missing_files, 164) \
  X(RecompLauncherCNetplayMember, needed_files, 168) \
  X(RecompLauncherCNetplayAddress, address, 0) X(RecompLauncherCNetplayAddress, label, 64) \
  X(RecompLauncherCNetplayChatMessage, sender, 0) X(RecompLauncherCNetplayChatMessage, message_id, 64) \
  X(RecompLauncherCNetplayChatMessage, sender_key, 104) X(RecompLauncherCNetplayChatMessage, text, 144) \
  X(RecompLauncherCNetplayChatMessage, own, 400) X(RecompLauncherCNetplayChatMessage, system, 404) \
  X(RecompLauncherCNetplayChatMessage, sequence, 408) \
  X(RecompLauncherCNetplayOnlinePlayer, name, 0) X(RecompLauncherCNetplayOnlinePlayer, account_key, 64) \
  X(RecompLauncherCNetplayOnlinePlayer, country, 104) X(RecompLauncherCNetplayOnlinePlayer, lobby, 108) \
  X(RecompLauncherCNetplayOnlinePlayer, in_lobby, 172) X(RecompLauncherCNetplayOnlinePlayer, hosting, 176) \
  X(RecompLauncherCNetplayOnlinePlayer, is_self, 180) \
  X(RecompLauncherCNetplayModPlanEntry, package_id, 0) X(RecompLauncherCNetplayModPlanEntry, version, 48) \
  X(RecompLauncherCNetplayModPlanEntry, name, 128) X(RecompLauncherCNetplayModPlanEntry, installed, 192) \
  X(RecompLauncherCNetplayModPlanEntry, status, 196) X(RecompLauncherCNetplayModPlanEntry, built_in, 292) \
  X(RecompLauncherCNetplayModPlanEntry, host_commands, 300) \
  X(RecompLauncherCNetplayModPlanEntry, feature_ids, 492) \
  X(RecompLauncherCNetplayAutomatchQueue, id, 0) X(RecompLauncherCNetplayAutomatchQueue, label, 48) \
  X(RecompLauncherCNetplayAutomatchQueue, description, 112) X(RecompLauncherCNetplayAutomatchQueue, release, 240) \
  X(RecompLauncherCNetplayAutomatchMatch, opponent, 0) X(RecompLauncherCNetplayAutomatchMatch, handle, 64) \
  X(RecompLauncherCNetplayAutomatchMatch, country, 128) X(RecompLauncherCNetplayAutomatchMatch, queue, 132) \
  X(RecompLauncherCNetplayAutomatchMatch, latency_ms, 196) \
  X(RecompLauncherCNetplayAutomatchMatch, seconds_left, 200) \
  X(RecompLauncherCNetplayLaunch, valid, 0) X(RecompLauncherCNetplayLaunch, local_seat, 4) \
  X(RecompLauncherCNetplayLaunch, match_number, 140)
