/*
 * Builds the launcher's model at start-up from the host's settings and game description, then
 * tracks the current view, answers questions about the ROM and hands the edited settings back. The
 * init function first cleans the description, so that later code can trust its counts and
 * pointers, then repairs the settings, picks a profile, finds the ROM to load and resets the page
 * state. Many later steps read what earlier ones stored, so their order matters. Commit copies the
 * settings out and may leave a sidecar naming the ROM, which the next start reads when no usable
 * ROM argument is given.
 */
#include "launcher/model/launcher_model.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/exe_paths.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/model/jobs/launcher_model_job.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/model/settings/launcher_model_settings.h"

namespace {

// Indexed directly by view number, so the order must follow the view values. launcher_view_name
// answers "?" for a number beyond these eight, although launcher_model_set_view may accept it.
const char* const kViewNames[8] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits",    "Lobby"};

// Player 1's keyboard labels before the binding stores fill them.
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};

// A list keeps its pointer only with a positive count and its count only with
// a pointer.
template <typename P, typename C>
void clean_list(P*& list, C& count) {
  // Both arguments are references into the model's own copy, so the host's description stays
  // untouched. Afterwards a non-null list has at least one entry, which is why later code may read
  // entry 0 or clamp to count - 1 after testing the pointer alone.
  if (!list || count <= 0) {
    list = nullptr;
    count = 0;
  }
}

// Fills the zeroed description in the model and brings it into a consistent state. The copy is
// shallow: texts, lists and callbacks still belong to the host and must stay valid while the model
// uses them.
void copy_game_info(LauncherModel* m, const RecompLauncherCGameDesc* src) {
  LauncherGameInfo& info = m->info;
  RecompLauncherCGameDesc& d = info.desc;
  // -1 means no chord shortcut; the zero left by the memset would name the first one.
  info.chord_shortcut = -1;
  if (!src) {
    // Without a description everything else stays zero, so no optional feature is offered, and
    // has_desc stays false, which makes init skip the netplay autostart and the setup wizard.
    d.title = "Unknown Game";
    d.subtitle = "";
    d.player_count = 2;
    d.media_label = "ROM";
    return;
  }
  d = *src;
  info.has_desc = true;
  if (!d.title) d.title = "Unknown Game";
  if (!d.subtitle) d.subtitle = "";
  if (!d.media_label) d.media_label = "ROM";
  // Zero means the host gave no count and becomes 2; other values are forced into range, so -3
  // gives 1 and 12 gives 8. Init lowers the count further when the profile allows fewer players.
  d.player_count = d.player_count == 0 ? 2 : lm_clamp(d.player_count, 1, 8);
  d.fixed_pad_mode = lm_clamp(d.fixed_pad_mode, 0, 2);
  d.pak_ports = lm_clamp(d.pak_ports, 0, 4);
  d.assist_shortcut_count = lm_clamp(d.assist_shortcut_count, 0, 8);
  // The maximum is raised to the minimum when it is lower, so the range passed to the speed clamp
  // in init is never reversed: 0 and 0 become 2 and 2.
  d.fast_forward_min = d.fast_forward_min > 0 ? d.fast_forward_min : 2;
  if (d.fast_forward_max < d.fast_forward_min) d.fast_forward_max = d.fast_forward_min;

  clean_list(d.expected_sha256, d.expected_sha256_count);
  clean_list(d.expected_sha1, d.expected_sha1_count);
  clean_list(d.languages, d.language_count);
  clean_list(d.aspect_options, d.aspect_option_count);
  clean_list(d.audio_devices, d.audio_device_count);
  clean_list(d.display_layouts, d.display_layout_count);
  clean_list(d.assist_shortcut_names, d.assist_shortcut_count);
  if (d.assist_chord_shortcut >= 1 && d.assist_chord_shortcut <= d.assist_shortcut_count)
    info.chord_shortcut = d.assist_chord_shortcut - 1;
  clean_list(d.rom_patterns, d.rom_pattern_count);
  clean_list(d.bios_patterns, d.bios_pattern_count);
  clean_list(d.internal_res_values, d.internal_res_count);
  // The labels belong to the values, so they go when the values do.
  if (!d.internal_res_values) d.internal_res_labels = nullptr;
  // Either labels or ids are enough to keep the renderer list; it is dropped only when both are
  // missing or the count is not positive.
  if (d.renderer_count <= 0 || (!d.renderer_labels && !d.renderer_ids)) {
    d.renderer_labels = nullptr;
    d.renderer_ids = nullptr;
    d.renderer_count = 0;
  }

  // The disc list: rows from the first while each has a default path.
  int discs = 0;
  // The limit is 0 for a null list, so the loop never reads it. The first row without a default
  // path ends the list: with four rows and the third one blank, the count is 2 and the fourth row
  // is ignored.
  int limit = d.discs ? lm_clamp(d.disc_count, 0, kLauncherMaxDiscs) : 0;
  while (discs < limit && !lm_empty(d.discs[discs].default_path)) discs++;
  if (discs == 0) d.discs = nullptr;
  d.disc_count = discs;
  m->disc.count = discs;

  // With setup off, its callbacks, texts and flags are all cleared here, so code further on can
  // test a single callback or flag without asking about setup_enabled again.
  if (!d.setup_enabled) {
    d.prepare_disc = nullptr;
    d.prepare_generate = nullptr;
    d.rebuild_game = nullptr;
    d.bios_prepare = nullptr;
    d.bios_prepare_title = d.bios_prepare_note = d.bios_prepare_button = nullptr;
    d.bios_prepare_progress_text = d.bios_prepare_done_text = nullptr;
    d.prepare_label = d.prepare_help = d.prepare_step_title = nullptr;
    d.prepare_progress_text = d.prepare_done_text = nullptr;
    d.rebuild_progress_text = d.rebuild_done_text = nullptr;
    d.prepare_uses_rom = d.rebuild_after_prepare = d.relaunch_after_rebuild = 0;
    d.setup_requires_prepare = d.toolchain_step = 0;
    d.toolchain_is_ready = nullptr;
    d.ensure_toolchain = nullptr;
    d.toolchain_update_available = nullptr;
    d.toolchain_download_note = nullptr;
  }
  if (lm_empty(d.toolchain_download_note)) d.toolchain_download_note = nullptr;

  // Netplay needs both the flag and the callback table. The table pointer itself is not cleared
  // when netplay is off, so code that calls through it must test netplay_on first.
  info.netplay_on = d.netplay_enabled && d.netplay;
  if (!info.netplay_on) {
    d.netplay_enabled = 0;
    d.netplay_views = nullptr;
    d.netplay_view_count = 0;
  }
  d.netplay_view_count = lm_clamp(d.netplay_view_count, 0, 16);
  clean_list(d.netplay_views, d.netplay_view_count);
  // A host callback for the save path takes precedence: the fixed path is then left blank even if
  // one was given, while has_sram is still true.
  info.has_sram = !lm_empty(d.sram_path) || d.sram_path_for;
  lm_copy(info.sram_path, d.sram_path_for || !d.sram_path ? "" : d.sram_path);
}

// Gives the netplay page its starting values. The rollback choice set here is provisional:
// netplay_room_size and netplay_autostart may replace it with the host's answer.
void netplay_start_page(LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  const RecompLauncherCNetplayCallbacks* t = d.netplay;
  RecompLauncherCSettings& s = m->settings;
  LauncherNetplayPage& np = m->np;
  if (m->info.netplay_on) {
    // A name already in the settings wins; the host is asked only when it is empty. If both are
    // empty, the lobby name below stays empty too.
    if (!s.netplay_name[0] && t->player_name_get) lm_copy(s.netplay_name, t->player_name_get(t->user_data));
    if (t->lobby_server_get) lm_copy(np.lobby_server, t->lobby_server_get(t->user_data));
  }
  lm_copy(np.player_name, s.netplay_name);
  if (np.player_name[0]) snprintf(np.lobby_name, sizeof np.lobby_name, "%s's Lobby", np.player_name);
  lm_copy(np.port, "7777");
  lm_copy(np.public_address, "Detecting...");
  lm_copy(np.join_host, "127.0.0.1");
  lm_copy(np.join_port, "7777");
  np.selected_lobby = -1;
  np.input_delay = 6;
  np.input_prediction = 10;
  np.input_delay_manual = false;
  np.input_prediction_manual = false;
  np.rollback = true;
}

void netplay_room_size(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* t = m->info.desc.netplay;
  m->np.room_size = launcher_model_netplay_room_max_players(m, 0);
  if (m->info.netplay_on && t->rollback_default) {
    // The host's default may depend on the room size, so the size is stored first. A negative
    // answer means no opinion and leaves the current choice; 0 turns rollback off and a positive
    // value turns it on.
    int r = t->rollback_default(t->user_data, m->np.room_size);
    if (r >= 0) m->np.rollback = r != 0;
  }
}

void netplay_autostart(LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  const RecompLauncherCNetplayCallbacks* t = d.netplay;
  if (!d.netplay_autostart || !m->info.netplay_on) return;
  bool in_lobby = t->in_lobby && t->in_lobby(t->user_data) != 0;
  launcher_model_set_view(m, kLauncherViewNetplay);
  m->np.open_page = true;
  // Outside a lobby the page still opens, but with no join target, so a target in the description
  // is used only when the host reports being in a lobby.
  if (!in_lobby) {
    m->np.join_target[0] = 0;
    m->np.has_join_target = false;
    return;
  }
  lm_copy(m->np.join_target, d.netplay_join_target);
  m->np.has_join_target = m->np.join_target[0] != 0;
  if (t->rollback_get) m->np.rollback = t->rollback_get(t->user_data) != 0;
  if (t->input_delay_get) {
    int delay = t->input_delay_get(t->user_data);
    // A delay below 2 falls back to the page's default: 1 gives 6, while 3 stays 3.
    m->np.input_delay = delay >= 2 ? delay : 6;
  }
}

void clamp_display(LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  RecompLauncherCSettings& s = m->settings;
  // With an option list the setting is an index into it. Otherwise the mask says which of the
  // values 1 and 2 are allowed, and 0 is always accepted as the fallback.
  if (d.aspect_options) {
    s.display_aspect = lm_clamp(s.display_aspect, 0, d.aspect_option_count - 1);
  } else if (d.aspect_mask != 0) {
    s.display_aspect = lm_clamp(s.display_aspect, 0, 2);
    bool wide = (d.aspect_mask >> 1) & 1;
    bool ultra = (d.aspect_mask >> 2) & 1;
    // Falls back step by step: with mask 3 a stored 2 becomes 1, with mask 1 it becomes 0, and
    // with mask 5 a stored 2 stays but a 1 becomes 0.
    if (s.display_aspect == 2 && !ultra) s.display_aspect = wide ? 1 : 0;
    if (s.display_aspect == 1 && !wide) s.display_aspect = 0;
  }
  s.display_layout = d.display_layouts ? lm_clamp(s.display_layout, 0, d.display_layout_count - 1) : 0;
  if (d.window_size_offered && !lm_window_width_valid(s.window_width)) s.window_width = 960;
  if (d.supersampling_offered) {
    // Zero counts as unset and becomes 1; 9 becomes 4.
    s.supersampling = lm_clamp(s.supersampling == 0 ? 1 : s.supersampling, 1, 4);
    if (d.internal_res_values) {
      bool listed = false;
      for (int i = 0; i < d.internal_res_count; i++) listed = listed || d.internal_res_values[i] == s.internal_resolution;
      // A resolution the host no longer lists is replaced by the first entry, which exists because
      // clean_list nulls an empty list.
      if (!listed) s.internal_resolution = d.internal_res_values[0];
    }
  }
  if (d.screen_kind_offered) {
    // The profile can supply its own screen kinds, so this function must run after the profile is
    // picked; without them there are 4.
    int kinds = m->profile && m->profile->screen_kinds ? m->profile->screen_kind_count : 4;
    s.screen_kind = lm_clamp(s.screen_kind, 0, kinds - 1);
  }
  if (d.texture_filter_offered) s.texture_filter = s.texture_filter ? 1 : 0;
  if (d.fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
}

void clamp_input(LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  RecompLauncherCSettings& s = m->settings;
  if (d.frame_interp_offered && !lm_interp_fps_valid(s.interp_fps)) s.interp_fps = 0;
  if (d.vsync_offered && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
  if (d.languages) s.language = lm_clamp(s.language, 0, d.language_count - 1);
  if (d.deadzone_cycler) {
    // Rounds down to a step of 5 and then limits: 23 gives 20, 57 gives 55 and then 50. Port 0's
    // value is used for both ports.
    int dz = lm_clamp(s.deadzone[0] - s.deadzone[0] % 5, 0, 50);
    s.deadzone[0] = s.deadzone[1] = dz;
  }
  if (d.mouse_offered) {
    // A sensitivity of zero or less marks mouse settings that were never filled in, so the whole
    // group gets defaults, including the source of player 1. The positive value stored here keeps
    // that from happening again on saved settings; those are only limited to 0.01 to 0.5.
    if (s.mouse_sensitivity <= 0.0f) {
      s.source[0] = 1;
      s.mouse_enabled = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_invert_y = 1;
      s.mouse_bind[0] = 0;
      s.mouse_bind[1] = 2;
      s.mouse_bind[2] = -1;
    } else {
      s.mouse_sensitivity = s.mouse_sensitivity < 0.01f ? 0.01f : s.mouse_sensitivity > 0.5f ? 0.5f : s.mouse_sensitivity;
    }
  }
  if (d.gyro_offered) {
    float g = s.gyro_sensitivity;
    // Zero or less means unset and gives 1.0, whereas a small positive value is raised to the
    // lower limit: 0.1 gives 0.25, and 9 gives 4.
    s.gyro_sensitivity = g <= 0.0f ? 1.0f : g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
  }
  if (m->profile && m->profile->ws_cells_offered) s.ws_cells = s.ws_cells == 0 ? 8 : lm_clamp(s.ws_cells, 1, 16);
}

// The path start-up loads: the ROM argument when it opens, else the ROM
// sidecar, else "rom.cfg", else "disc.cfg", else the argument unchanged.
const char* start_path(const LauncherModel* m, const char* rom, char* buffer, size_t size) {
  // A named file that is there but no ROM (a folder, an unreadable file) is
  // shown with the reason rather than swapped for the one remembered.
  if (!lm_empty(rom) && (lm_file_readable(rom) || lm_path_exists(rom))) return rom;
  const char* sidecar = lm_rom_sidecar_name(m);
  if (lm_try_cached_rom_name(sidecar, buffer, size)) return buffer;
  // Only the file name part is compared, ignoring case, so a fallback with the same name as the
  // sidecar is not tried again. With "saves/ROM.CFG" as the sidecar, the next name tried is
  // "disc.cfg".
  const char* used = lm_file_name(sidecar);
  if (strcasecmp(used, "rom.cfg") != 0 && lm_try_cached_rom_name("rom.cfg", buffer, size)) return buffer;
  if (strcasecmp(used, "disc.cfg") != 0 && lm_try_cached_rom_name("disc.cfg", buffer, size)) return buffer;
  return rom;
}

void default_labels(LauncherModel* m) {
  // The profile may have up to 24 buttons but only 12 default keys exist, so button 13 and later
  // start as unbound even for player 1.
  int inputs = m->profile ? lm_clamp(m->profile->button_count, 0, 24) : 12;
  LauncherBindLabels& l = m->labels;
  for (int i = 0; i < inputs; i++) {
    lm_copy(l.key[0][i], i < 12 ? kP1Defaults[i] : "(unbound)");
    lm_copy(l.key[1][i], "(unbound)");
    lm_copy(l.pad[0][i], "(unbound)");
    lm_copy(l.pad[1][i], "(unbound)");
  }
  for (auto& hotkey : l.hotkey) hotkey[0] = 0;
}

}  // namespace

void launcher_model_init(LauncherModel* m, const RecompLauncherCSettings* settings,
                         const RecompLauncherCGameDesc* desc, const char* rom) {
  if (!m) return;
  // Wipes the whole model, so neither settings nor desc may point into it, and anything a previous
  // run left is gone.
  memset(m, 0, sizeof *m);
  copy_game_info(m, desc);
  const RecompLauncherCGameDesc& d = m->info.desc;
  if (settings) m->settings = *settings;
  RecompLauncherCSettings& s = m->settings;

  if (s.netplay_view < 0 || s.netplay_view >= d.netplay_view_count) s.netplay_view = 0;
  // The setting counts discs from 1, with 0 for no choice, while the model counts from 0. With
  // three discs, 0 gives index 0, 2 gives 1, and 9 gives the last one, 2. Without a disc list the
  // index is -1.
  if (m->disc.count > 0)
    m->disc.selected = s.selected_disc <= 0 ? 0 : (s.selected_disc < m->disc.count ? s.selected_disc : m->disc.count) - 1;
  else
    m->disc.selected = -1;
  if (!lm_rewind_depth_valid(s.rewind_depth)) s.rewind_depth = 50;
  if (!lm_rewind_interval_valid(s.rewind_interval)) s.rewind_interval = 15;
  if (d.rom_patch_offered) {
    s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0] ? 1 : 0;
  } else {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = 0;
  }
  if (s.fast_forward_speed <= 0) s.fast_forward_speed = d.fast_forward_min;
  s.fast_forward_speed = lm_clamp(s.fast_forward_speed, d.fast_forward_min, d.fast_forward_max);
  s.patched_rom_source[0] = 0;
  s.patched_rom_sha1[0] = 0;
  s.patched_rom_crc32[0] = 0;

  // Both tables are needed. A shortcut stored as 0 takes the host's default; without the tables,
  // the player's current bindings serve as the defaults instead.
  if (d.assist_default_keys && d.assist_default_pads) {
    memcpy(m->assist_default_keys, d.assist_default_keys, sizeof m->assist_default_keys);
    memcpy(m->assist_default_pads, d.assist_default_pads, sizeof m->assist_default_pads);
    for (int i = 0; i < d.assist_shortcut_count; i++) {
      if (s.assist_keys[i] == 0) s.assist_keys[i] = m->assist_default_keys[i];
      if (s.assist_pads[i] == 0) s.assist_pads[i] = m->assist_default_pads[i];
    }
  } else {
    memcpy(m->assist_default_keys, s.assist_keys, sizeof m->assist_default_keys);
    memcpy(m->assist_default_pads, s.assist_pads, sizeof m->assist_default_pads);
  }

  if (d.sharp_scaling_offered) {
    s.linear_filtering = s.linear_filtering ? 1 : 0;
    // Linear filtering and fractional sharp scaling exclude each other, and linear filtering wins.
    if (s.linear_filtering) s.sharp_fractional = 0;
  }
  if (d.frame_blend_offered) s.frame_blend = s.frame_blend ? 1 : 0;
  if (d.run_ahead_offered) s.run_ahead = lm_clamp(s.run_ahead, 0, 4);
  memset(&s.netplay_launch, 0, sizeof s.netplay_launch);
  netplay_start_page(m);
  if (d.default_settings) {
    // The defaults are kept exactly as the host gave them, without the repairs made to the
    // settings above, so launcher_model_restore_defaults has to check values again.
    m->defaults = *d.default_settings;
    m->has_defaults = true;
  }
  s.adaptive_view = d.adaptive_view_offered && s.adaptive_view ? 1 : 0;
  // Only a negative value switches a card off; 0 counts as on, so zeroed settings start with the
  // cards enabled.
  for (int& enabled : s.memcard_enabled) enabled = enabled >= 0 ? 1 : 0;
  if (d.binds_in_model) {
    m->info.zapper_mouse = s.zapper_mouse > 0;
    m->info.zapper_crosshair = s.zapper_crosshair > 0;
  }

  // Picked from the host's description rather than the cleaned copy. The display and input clamps
  // and the default labels below read the profile, so it must be set before them.
  m->profile = launcher_profile_pick(desc);
  if (m->profile->max_players > 0)
    m->info.desc.player_count = lm_clamp(d.player_count, 1, m->profile->max_players);
  netplay_room_size(m);
  if (d.pad_modes_offered) launcher_model_validate_pad_modes(m);
  for (int port = 0; port < launcher_model_pak_ports(m); port++) lm_read_tpak(m, port);
  clamp_display(m);
  launcher_model_apply_renderer_settings(m);
  clamp_input(m);

  char cached[1024];
  // The result may point into the local buffer, which lives only until this function returns.
  const char* start = start_path(m, rom, cached, sizeof cached);
  launcher_model_set_rom(m, start);
  // The player chose that file: the dashboard says it is gone.
  if (!lm_empty(rom) && start != rom && strcmp(start, rom) != 0 && !lm_path_exists(rom)) lm_copy(m->rom.missing, rom);
  launcher_model_password_reload(m);
  lm_inspect_memcard(m, 0);
  lm_inspect_memcard(m, 1);

  // The view is set directly, so the host gets no netplay report for it. This reset must come
  // before the autostart and the wizard below, or it would undo the page they open; it also clears
  // status and error text left by the steps above.
  m->view = kLauncherViewDashboard;
  m->action = kLauncherActionNone;
  m->player = 0;
  m->prompt = LauncherPrompts{};
  // Automatic download is the default wherever the host can download.
  m->setup.auto_download = !launcher_model_toolchain_download_note(m);
  m->job = LauncherJobView{};
  m->job.progress = -1.0f;
  m->status[0] = 0;
  m->error[0] = 0;
  m->info.build_done = false;

  // A host can enable setup without the toolchain step, a case copy_game_info leaves alone, so the
  // callbacks are removed here.
  if (!d.toolchain_step) {
    m->info.desc.toolchain_is_ready = nullptr;
    m->info.desc.ensure_toolchain = nullptr;
    m->info.desc.toolchain_update_available = nullptr;
    m->info.desc.toolchain_download_note = nullptr;
  }
  launcher_model_refresh_bios_status(m);
  if (m->info.has_desc) {
    netplay_autostart(m);
    lm_setup_wizard_at_start(m);
  }
  default_labels(m);
}

void launcher_model_commit(LauncherModel* m, RecompLauncherCSettings* out) {
  if (!m) return;
  // Copied before any of the early returns, which therefore only decide whether a sidecar is
  // written.
  if (out) *out = m->settings;
  const RecompLauncherCGameDesc& d = m->info.desc;
  // A host that keeps the media itself gets no sidecar file from the launcher.
  if (d.sidecars_disabled) return;
  if (d.setup_enabled || m->disc.count >= 2 || (m->profile && m->profile->disc_based)) return;
  // start_path trusts the sidecar on a later start, so only a ROM that opens, has no noted problem
  // and passes the expected checksums is remembered.
  if (!m->rom.set || !lm_file_readable(m->rom.path) || m->rom.problem[0]) return;
  if (launcher_model_rom_checksum_expected(m) && !launcher_model_rom_verified(m)) return;
  char full[1024];
  // The absolute path keeps the sidecar valid when the next start uses another working folder.
  if (!velmora_abspath(m->rom.path, full, sizeof full)) return;
  // A name with a folder part is one place; a bare name is kept both in the
  // working folder and beside the executable.
  const char* name = lm_rom_sidecar_name(m);
  lm_write_sidecar_in_dir(nullptr, name, full);
  char folder[1024];
  // This compares pointers, not text: they are equal only when the name has no folder part, as in
  // "rom.cfg" but not "saves/rom.cfg".
  if (lm_file_name(name) == name && velmora_exe_dir_path("", folder, sizeof folder))
    lm_write_sidecar_in_dir(folder, name, full);
}

void launcher_model_set_view(LauncherModel* m, int view) {
  if (!m || view < 0 || view > kLauncherViewSignIn) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  bool netplay_view = view == kLauncherViewNetplay || view == kLauncherViewLobby ||
                      view == kLauncherViewNetplayMode || view == kLauncherViewSignIn;
  // The flag makes the host hear of netplay once per visit: moving from the netplay page to the
  // lobby reports nothing, and visiting the settings does not end the visit. Only returning to the
  // dashboard reports the end.
  if (m->info.netplay_on && netplay_view && !m->info.netplay_activity_reported) {
    if (d.netplay_activity) d.netplay_activity(1);
    m->info.netplay_activity_reported = true;
  } else if (view == kLauncherViewDashboard && m->info.netplay_activity_reported) {
    if (d.netplay_activity) d.netplay_activity(0);
    m->info.netplay_activity_reported = false;
  }
  // Any move off the netplay page clears this, including one to the lobby.
  if (m->view == kLauncherViewNetplay && view != kLauncherViewNetplay) m->np.open_page = false;
  m->view = (LauncherView)view;
}

void launcher_model_open_config(LauncherModel* m, int player) {
  if (!m) return;
  m->player = lm_clamp(player, 0, 7);
  launcher_model_set_view(m, kLauncherViewController);
}

const char* launcher_view_name(int view) { return view >= 0 && view < 8 ? kViewNames[view] : "?"; }

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->rom.path : ""; }

// The model must not be null here. An empty label also gives "ROM", since copy_game_info replaces
// only a null one.
const char* launcher_model_media_label(const LauncherModel* m) {
  const char* label = m->info.desc.media_label;
  return label && label[0] ? label : "ROM";
}

const char* launcher_model_effective_rom_path(const LauncherModel* m) {
  if (!m) return "";
  return m->patch.effective_rom[0] ? m->patch.effective_rom : m->rom.path;
}

bool launcher_model_rom_checksum_expected(const LauncherModel* m) {
  if (!m) return false;
  const RecompLauncherCGameDesc& d = m->info.desc;
  return d.has_expected_crc32 || d.expected_sha256 || d.expected_sha1;
}

bool launcher_model_rom_verified(const LauncherModel* m) {
  if (!m || !m->rom.set) return false;
  const RecompLauncherCGameDesc& d = m->info.desc;
  // Each kind of checksum the host supplied must match, and kinds not supplied are skipped: with
  // CRC-32 and SHA-1 given, a SHA-1 match alone is not enough. With none supplied the answer is
  // false, so callers ask launcher_model_rom_checksum_expected first to tell "not checked" from
  // "wrong".
  bool crc = d.has_expected_crc32 != 0, sha256 = d.expected_sha256 != nullptr, sha1 = d.expected_sha1 != nullptr;
  if (!crc && !sha256 && !sha1) return false;
  return (!crc || m->rom.crc32_matched) && (!sha256 || m->rom.sha256_matched) && (!sha1 || m->rom.sha1_matched);
}

bool launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults; }

void launcher_model_request_restore_defaults(LauncherModel* m) {
  // Only raises the question; the settings change when launcher_model_restore_defaults is called.
  if (m && m->has_defaults) m->prompt.restore_defaults_confirm = true;
}

void launcher_model_restore_defaults(LauncherModel* m) {
  if (!m || !m->has_defaults) return;
  RecompLauncherCSettings& s = m->settings;
  // Replaces every setting at once, so the rewind values and run-ahead are brought back into range
  // afterwards.
  s = m->defaults;
  if (!lm_rewind_depth_valid(s.rewind_depth)) s.rewind_depth = 50;
  if (!lm_rewind_interval_valid(s.rewind_interval)) s.rewind_interval = 15;
  s.run_ahead = lm_clamp(s.run_ahead, 0, 4);
  m->prompt.restore_defaults_confirm = false;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
  if (m) m->prompt.restore_defaults_confirm = false;
}
