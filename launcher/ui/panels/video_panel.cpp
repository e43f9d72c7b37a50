/*
 * Draws the video settings card, choosing its rows from what the game's description offers.
 * draw_display_controls puts the quality preset first, then either compact_rows or full_rows, as
 * video_compact_layout decides; the two share many row functions. Most rows read the model, draw a
 * control and call a model setter on a click, while direct_switch and the lowest-resolution combo
 * write the settings themselves. Values outside a row's choices are displayed but not rewritten
 * until the player picks something. panel_video_draw wraps it all in a card whose height is fixed
 * or follows its content.
 */
#include "launcher/ui/panels/video_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/model/launcher_model.h"
#include "launcher/model/settings/launcher_model_settings.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/ui/shell/main_view.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/panels/settings_rows.h"
#include "launcher/ui/panels/shader_presets.h"

const SettingsChoice kScaleChoices[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
const SettingsChoice kFullscreenChoices[3] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
const SettingsChoice kRunAheadChoices[5] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};

namespace {

constexpr float kValueW = 150.f;       // the value column of most rows
constexpr float kWideCyclerW = 180.f;  // screen layout, aspect, compact scaling filter
constexpr float kScreenModelW = 220.f;
constexpr float kPresetComboW = 90.f, kRedetectW = 92.f;
constexpr float kButtonH = 30.f, kFolderGap = 14.f;

const RecompLauncherCGameDesc& desc(const LauncherModel* m) { return m->info.desc; }

const char* tr(const char* text) { return launcher_i18n_text(text); }

const char* kRunAheadTip =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of depth\n"
    "costs one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during netplay,\nwhere a "
    "peer's input cannot be predicted.";
const char* kFrameBlendTip =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";

// A value row holding a checkbox that writes a setting directly.
void direct_switch(const char* label, const char* id, int32_t* field) {
  row_label(label);
  row_value_column(ImGui::GetFrameHeight());
  bool on = *field != 0;
  if (ImGui::Checkbox(id, &on)) *field = on ? 1 : 0;
}

// The preset combo, the button that detects again, and up to two dim lines: what was detected, and
// which preset a custom setup started from. Levels 1 to 4 are presets, 5 is Custom.
void quality_row(LauncherModel* m) {
  // Runs before quality_level is read, so a change it makes to the level shows in this same frame.
  launcher_model_quality_track(m);
  const RecompLauncherCGameDesc& d = desc(m);
  const int current = m->settings.quality_level;
  row_label("Graphics preset");
  // The combo and its button both end inside the card.
  row_value_column(std::max(kValueW, kPresetComboW + g_th.space_s + kRedetectW));
  ImGui::SetNextItemWidth(kPresetComboW);
  if (ImGui::BeginCombo("##quality_preset", video_quality_preview(m))) {
    for (int level = 1; level <= 4; level++) {
      // Bit level - 1 says whether a level is offered: a mask of 5 (binary 0101) lists levels 1
      // and 3 and skips 2 and 4.
      if (!(d.quality_levels & (1 << (level - 1)))) continue;
      char label[96];
      if (level == d.quality_detected)
        snprintf(label, sizeof label, "%s (%s)", tr(launcher_model_quality_label(level)), tr("detected"));
      else
        snprintf(label, sizeof label, "%s", tr(launcher_model_quality_label(level)));
      // The level serves as the ID scope, so two entries whose translated labels read the same
      // stay separate items.
      ImGui::PushID(level);
      if (ImGui::Selectable(label, level == current)) launcher_model_quality_select(m, level);
      ImGui::PopID();
    }
    // Custom is listed only while it is in force, and disabled: it results from changing an option
    // and cannot be picked.
    if (current == 5) {
      ImGui::BeginDisabled();
      ImGui::Selectable(tr("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  row_tooltip(
      "Sets every graphics option below for your hardware.\nChange any of them and the preset becomes Custom;\nyour "
      "choices are then kept until you pick a preset again.\nDynamic resolution still steps down if a frame runs "
      "late.");
  ImGui::SameLine(0, g_th.space_s);
  ImGui::BeginDisabled(!d.quality_detect);
  if (ImGui::Button(tr("Re-detect"), ImVec2(kRedetectW, 0))) launcher_model_quality_redetect(m);
  ImGui::EndDisabled();
  row_tooltip("Detect this computer again and apply the preset it suits.", true);
  char line[512];
  if (d.quality_note && d.quality_note[0]) {
    // Outside 1 to 4 there is no preset name to put before the note, so the note stands alone.
    if (d.quality_detected >= 1 && d.quality_detected <= 4)
      snprintf(line, sizeof line, "%s %s: %s", tr("Detected"), tr(launcher_model_quality_label(d.quality_detected)),
               d.quality_note);
    else
      snprintf(line, sizeof line, "%s", d.quality_note);
    text_wrapped_in(g_th.text_dim, line);
  }
  const int base = m->settings.quality_previous;
  // The previous level is named only when it is a real preset; a 0 or 5 there would make no sense
  // as a base.
  if (current == 5 && base >= 1 && base <= 4) {
    snprintf(line, sizeof line, "%s %s", tr("Custom, based on"), tr(launcher_model_quality_label(base)));
    text_wrapped_in(g_th.text_dim, line);
  }
}

// A value out of a row's choices (set by hand in config.ini) is shown as the
// game takes it, and stays as it is until the player picks a choice.
void scale_row(LauncherModel* m, const LauncherTheme* theme) {
  // Everything below 2 is treated as 1, so a stored 0 shows "1x", and picking "1x" then changes
  // nothing.
  const int stored = m->settings.window_scale < 2 ? 1 : m->settings.window_scale;
  char shown[16];
  snprintf(shown, sizeof shown, "%dx", stored > 10 ? 10 : stored);  // the game's largest scale is 10
  // The text is passed only above 6, where the list has no label. A stored 14 shows "10x" with no
  // entry marked.
  const int chosen = settings_combo_row("Window scale", theme, "##window_scale", kScaleChoices, 6, stored,
                                        stored > 6 ? shown : nullptr);
  // An untouched combo returns `stored`, so a 14 from the config file survives. Only a real pick
  // reaches the setter.
  if (chosen != stored) launcher_model_set_scale(m, chosen);
}

void fullscreen_row(LauncherModel* m, const LauncherTheme* theme) {
  const int stored = m->settings.fullscreen;
  // The game goes fullscreen for 1 and 2 only.
  const char* shown = stored == 1 || stored == 2 ? nullptr : kFullscreenChoices[0].label;
  const int chosen = settings_combo_row("Fullscreen", theme, "##fullscreen", kFullscreenChoices, 3, stored, shown);
  if (chosen != stored) launcher_model_set_fullscreen(m, chosen);
}

void screen_layout_row(LauncherModel* m) {
  if (desc(m).display_layout_count <= 0) return;
  if (row_cycler("Screen layout", "screen_layout", launcher_model_display_layout_label(m), kWideCyclerW))
    launcher_model_cycle_display_layout(m);
}

void integer_scale_row(LauncherModel* m) {
  // The offered flag is tested first, so when it is false the switch is not even drawn. The other
  // optional switches rely on the same order.
  if (desc(m).integer_scale_offered && row_switch("Integer scaling", "##intscale", m->settings.integer_scale != 0))
    launcher_model_toggle_integer_scale(m);
}

void linear_filter_row(LauncherModel* m) {
  if (row_switch("Linear filtering", "##filter", m->settings.linear_filtering != 0)) launcher_model_toggle_filter(m);
}

void affine_row(LauncherModel* m) {
  if (desc(m).affine_filter_offered &&
      row_switch("Affine background smoothing", "##affine_filter", m->settings.affine_filter != 0))
    launcher_model_toggle_affine_filter(m);
}

void frame_blend_row(LauncherModel* m) {
  if (!desc(m).frame_blend_offered) return;
  if (row_switch("Frame blending", "##frame_blend", m->settings.frame_blend != 0)) launcher_model_toggle_frame_blend(m);
  row_tooltip(kFrameBlendTip);
}

void run_ahead_row(LauncherModel* m, const LauncherTheme* theme) {
  if (!desc(m).run_ahead_offered) return;
  const int stored = m->settings.run_ahead;
  // The game runs at most 4 frames ahead.
  const char* shown = stored > 4 ? kRunAheadChoices[4].label : stored < 0 ? kRunAheadChoices[0].label : nullptr;
  const int chosen = settings_combo_row("Run-ahead", theme, "##run_ahead", kRunAheadChoices, 5, stored, shown);
  if (chosen != stored) launcher_model_set_run_ahead(m, chosen);
  row_tooltip(kRunAheadTip);
}

void render_pipeline_rows(LauncherModel* m) {
  if (!launcher_model_render_pipeline_offered(m)) return;
  RecompLauncherCSettings& s = m->settings;
  direct_switch("Render thread", "##render_thread", &s.render_thread);
  row_tooltip(
      "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter or "
      "glitches. Applies at next launch.");
  // Evaluated after the switch above has written render_thread, so a click there can already count
  // in this frame. The two dependent rows stay visible but greyed, and their stored values are
  // kept.
  ImGui::BeginDisabled(!launcher_model_render_pipeline_children_enabled(m));
  direct_switch("Present thread", "##present_thread", &s.present_thread);
  row_tooltip(
      "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render "
      "thread. Applies at next launch.",
      true);
  direct_switch("Smooth motion", "##frame_generation", &s.smooth_motion);
  row_tooltip(
      "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one frame "
      "of delay. Needs Render thread. Applies at next launch.",
      true);
  ImGui::EndDisabled();
}

void hdpack_compact_row(LauncherModel* m) {
  bool on = m->settings.hdpack_enabled != 0;
  // The checkbox flips a local copy that is then dropped; the click alone matters, as the model
  // does its own toggling.
  if (ImGui::Checkbox(tr("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
  row_folder_browse(m, m->settings.hdpack_dir, "Select HD pack folder (contains hires.txt)",
                    launcher_model_set_hdpack_dir);
}

void hdpack_full_row(LauncherModel* m) {
  bool on = m->settings.hdpack_enabled != 0;
  if (ImGui::Checkbox(tr("HD textures"), &on)) launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0, kFolderGap);
  const char* dir = m->settings.hdpack_dir;
  char shown[512];
  // Only the folder's name is shown, itself shortened from the left if too long; the full path is
  // left to the tooltip.
  elide_left(dir[0] ? video_hdpack_folder_name(dir) : tr("(none selected)"), ImGui::GetContentRegionAvail().x, shown,
             sizeof shown);
  ImGui::AlignTextToFramePadding();
  text_in(g_th.text_dim, shown);
  // Hover refers to the last item drawn, so nothing may come between the text and this test.
  if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

// The shorter list, for games that offer none of the options video_compact_layout tests. Scale,
// fullscreen and the filter row are always there; the others depend on the game.
void compact_rows(LauncherModel* m, const LauncherTheme* theme) {
  const RecompLauncherCGameDesc& d = desc(m);
  scale_row(m, theme);
  render_pipeline_rows(m);
  fullscreen_row(m, theme);
  screen_layout_row(m);
  draw_aspect_row(m, theme);
  integer_scale_row(m);
  if (d.sharp_scaling_offered) {
    if (row_cycler("Scaling filter", "scaling_filter", launcher_model_scaling_filter_label(m), kWideCyclerW))
      launcher_model_cycle_scaling_filter(m);
  } else {
    linear_filter_row(m);
  }
  affine_row(m);
  frame_blend_row(m);
  run_ahead_row(m, theme);
  if (d.vsync_offered) {
    // Only 2 means off here. A stored 3, which the full layout calls Adaptive, shows as on.
    if (row_switch("VSync", "##vsync", m->settings.vsync != 2)) launcher_model_toggle_vsync(m);
    row_tooltip(
        "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
        "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does "
        "not run the game fast.");
  }
  draw_shader_row(m, theme);
  if (d.hdpack_offered) hdpack_compact_row(m);
}

// Internal resolution takes precedence: a game that offers both it and supersampling gets only the
// first. The dynamic resolution rows below are decided separately and can follow either.
void resolution_rows(LauncherModel* m) {
  const RecompLauncherCGameDesc& d = desc(m);
  RecompLauncherCSettings& s = m->settings;
  if (launcher_model_internal_resolution_offered(m)) {
    row_label("Internal resolution");
    row_value_column(kValueW);
    ImGui::SetNextItemWidth(kValueW);
    if (ImGui::BeginCombo("##internal_resolution", launcher_model_internal_resolution_label(m))) {
      const int current = launcher_model_internal_resolution_index(m);
      for (int i = 0; i < launcher_model_internal_resolution_count(m); i++) {
        const char* label = launcher_model_internal_resolution_label_at(m, i);
        // Entries with an empty label are left out, but `i` stays the model's own index, so the
        // setter gets the right one despite the gaps.
        if (!label[0]) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(label, i == current)) launcher_model_set_internal_resolution(m, i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    row_tooltip(
        "Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display "
        "uses your monitor's full resolution.\nApplies when the game starts.\nNetplay: your view only; other players "
        "are unaffected.");
    const char* note = launcher_model_internal_resolution_note(m);
    if (note && note[0]) text_wrapped_in(g_th.text_dim, note);
  } else if (d.supersampling_offered) {
    if (row_cycler("Supersampling", "supersampling", launcher_model_supersampling_label(m), kValueW))
      launcher_model_cycle_supersampling(m);
    row_tooltip(
        "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU "
        "FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
  }
  // Tested after the combo above, so picking another internal resolution can show or hide these
  // rows without waiting a frame.
  if (!video_dynamic_resolution_shown(m)) return;
  direct_switch("Dynamic resolution", "##dynamic_resolution", &s.dynamic_resolution);
  row_tooltip("Steps down when the game misses frame budgets, then returns to full resolution when there is room.");
  // Reads the field the switch has just written, so the lowest-resolution row appears or goes at
  // once.
  if (!s.dynamic_resolution) return;
  row_label("Lowest resolution");
  row_value_column(kValueW);
  ImGui::SetNextItemWidth(kValueW);
  // The preview has a fallback that the list lacks: a stored 0 reads "720p" here, yet no entry is
  // marked, because the list compares exact values.
  if (ImGui::BeginCombo("##dynamic_resolution_min", tr(video_dynamic_resolution_min_label(s.dynamic_resolution_min)))) {
    static const SettingsChoice kMins[] = {{1, "Native"}, {720, "720p"}, {1080, "1080p"}, {1440, "1440p"}};
    for (const SettingsChoice& c : kMins)
      if (ImGui::Selectable(tr(c.label), s.dynamic_resolution_min == c.value)) s.dynamic_resolution_min = c.value;
    ImGui::EndCombo();
  }
}

void renderer_row(LauncherModel* m) {
  if (!launcher_model_renderer_offered(m)) return;
  row_label("Renderer");
  row_value_column(kValueW);
  ImGui::SetNextItemWidth(kValueW);
  if (ImGui::BeginCombo("##renderer", launcher_model_renderer_label(m))) {
    for (int i = 0; i < launcher_model_renderer_count(m); i++) {
      const char* label = launcher_model_renderer_label_at(m, i);
      // As with the resolutions, an unlabelled renderer is skipped without renumbering those after
      // it.
      if (!label[0]) continue;
      ImGui::PushID(i);
      if (ImGui::Selectable(label, i == m->settings.renderer_index)) launcher_model_set_renderer(m, i);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  } else {
    // Only a closed combo gets the tooltip, which repeats the label in full. While the list is
    // open, the last item drawn is no longer the combo.
    row_tooltip(launcher_model_renderer_label(m));
  }
  const char* note = launcher_model_renderer_note(m);
  // Read without a null check, so the note must be a string, empty when there is nothing to say.
  if (note[0]) text_in(g_th.text_dim, note);
}

// One filter row at most, in a fixed order: sharp scaling, then texture filtering, then the plain
// linear switch for games that offer neither.
void filtering_row(LauncherModel* m) {
  const RecompLauncherCGameDesc& d = desc(m);
  if (d.sharp_scaling_offered) {
    if (row_cycler("Scaling filter", "scaling_filter", launcher_model_scaling_filter_label(m), kValueW))
      launcher_model_cycle_scaling_filter(m);
  } else if (d.texture_filter_offered) {
    if (row_cycler("Texture filtering", "texture_filter", launcher_model_texture_filter_label(m), kValueW))
      launcher_model_toggle_texture_filter(m);
  } else {
    linear_filter_row(m);
  }
}

void scanline_rows(LauncherModel* m) {
  row_label("Scanlines");
  ImGui::SameLine(0, g_th.space_m);
  bool on = m->settings.scanlines != 0;
  if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
  row_tooltip(
      "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; cleanest "
      "when the\nwindow is at least twice the console's line count tall.");
  // Reads the setting again instead of `on`, so the slider follows what the model made of the
  // click.
  if (!m->settings.scanlines) return;
  row_label("Scanline strength");
  ImGui::SameLine(0, g_th.space_m);
  ImGui::PushID("scanline_strength");
  // The slider works in whole percent from 1 to 100. Zero is left out, since the checkbox above is
  // what turns scanlines off.
  int strength = launcher_model_scanline_strength_pct(m);
  ImGui::SetNextItemWidth(kValueW);
  if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%"))
    launcher_model_set_scanline_strength_pct(m, strength);
  ImGui::PopID();
}

void vsync_combo_row(LauncherModel* m) {
  row_label("VSync");
  row_value_column(kValueW);
  ImGui::SetNextItemWidth(kValueW);
  if (ImGui::BeginCombo("##vsync_mode", tr(launcher_model_vsync_label(m)))) {
    // The values are not in the order of the list: 2 is off, 1 is on, 3 is adaptive. They are
    // stored as they stand, and the compact switch also takes 2 as off.
    static const SettingsChoice kModes[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
    for (const SettingsChoice& c : kModes)
      if (ImGui::Selectable(tr(c.label), m->settings.vsync == c.value)) launcher_model_set_vsync(m, c.value);
    ImGui::EndCombo();
  }
  row_tooltip(
      "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
      "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
      "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
      "fast.");
}

void rewind_rows(LauncherModel* m) {
  if (row_switch("Rewind", "##rewind_enabled", m->settings.rewind_enabled != 0)) launcher_model_toggle_rewind_enabled(m);
  // The host's keys and sizes: Rewind is F12 (the pad's Select+R3), on
  // unless config.ini turns it off, and a state is a few hundred KB.
  row_tooltip(
      "Rewind the last few seconds of play (F12, or Select+R3).\nOn by default. It keeps whole-machine snapshots in "
      "memory,\nwhich costs tens of MB and a capture every few frames.\nTurning it off frees that immediately.");
  // With rewind off, its buffer and interval stay visible but greyed. The setting is read after
  // the switch, so a click there can apply to them in the same frame.
  ImGui::BeginDisabled(!m->settings.rewind_enabled);
  if (row_cycler("Rewind buffer", "rewind_depth", launcher_model_rewind_depth_label(m), kValueW))
    launcher_model_cycle_rewind_depth(m);
  row_tooltip(
      "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few hundred KB of machine "
      "state.\nTakes effect on the next launch.");
  if (row_cycler("Rewind interval", "rewind_interval", launcher_model_rewind_interval_label(m), kValueW))
    launcher_model_cycle_rewind_interval(m);
  row_tooltip(
      "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
      "sparser.\nTakes effect on the next launch.");
  ImGui::EndDisabled();
}

// The longer list, used as soon as the game offers one option that the compact list has no row
// for. The order of the calls is the order on screen.
void full_rows(LauncherModel* m, const LauncherTheme* theme) {
  const RecompLauncherCGameDesc& d = desc(m);
  // A game with named window sizes gets a cycler for them in place of the whole-number scale; the
  // two are never shown together.
  if (d.window_size_offered) {
    if (row_cycler("Window size", "window_size", launcher_model_window_size_label(m), kValueW))
      launcher_model_cycle_window_size(m);
  } else {
    scale_row(m, theme);
  }
  integer_scale_row(m);
  renderer_row(m);
  resolution_rows(m);
  fullscreen_row(m, theme);
  screen_layout_row(m);
  draw_aspect_row(m, theme);
  filtering_row(m);
  frame_blend_row(m);
  if (d.anti_aliasing_offered && row_cycler("Antialiasing", "antialiasing", launcher_model_aa_label(m), kValueW))
    launcher_model_cycle_aa(m);
  if (d.fmv_filter_offered) {
    // While locked the row reads "Nearest" whatever is stored. The stored filter is left alone, so
    // it shows again once antialiasing is switched on.
    const bool locked = video_fmv_filter_locked(m);
    ImGui::BeginDisabled(locked);
    if (row_cycler("FMV filtering", "fmv_filter", locked ? "Nearest" : launcher_model_fmv_filter_label(m), kValueW) &&
        !locked)
      launcher_model_cycle_fmv_filter(m);
    ImGui::EndDisabled();
    if (locked) row_tooltip("Antialiasing is off, so video is presented with hard pixels.", true);
  }
  affine_row(m);
  draw_shader_row(m, theme);
  if (d.perspective_texturing_offered) {
    if (row_switch("Perspective textures", "##persptex", m->settings.perspective_texturing != 0))
      launcher_model_toggle_perspective_texturing(m);
    row_tooltip(
        "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
        "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are "
        "left alone.");
  }
  if (d.screen_kind_offered &&
      row_cycler("Screen model", "screen_kind", launcher_model_screen_kind_label(m), kScreenModelW))
    launcher_model_cycle_screen_kind(m);
  if (d.scanlines_offered) scanline_rows(m);
  // Renderer 0 gets no interpolation rows, even if the game offers them. The presentation target
  // appears only while interpolation is on.
  if (d.frame_interp_offered && m->settings.renderer_index != 0) {
    if (row_switch("Frame interpolation", "##fi", m->settings.frame_interp != 0)) launcher_model_toggle_frame_interp(m);
    if (m->settings.frame_interp &&
        row_cycler("Presentation target", "interp_fps", launcher_model_interp_fps_label(m), kValueW))
      launcher_model_cycle_interp_fps(m);
  }
  if (d.vsync_offered) vsync_combo_row(m);
  if (d.skip_fmv_offered && row_switch("Skip FMVs", "##skipfmv", m->settings.skip_fmv != 0))
    launcher_model_toggle_skip_fmv(m);
  if (d.rewind_offered) rewind_rows(m);
  run_ahead_row(m, theme);
  if (d.hdpack_offered) hdpack_full_row(m);
}

}  // namespace

// Tells whether the card may need more height than a fixed one gives: always with the full layout,
// otherwise when one of the listed optional rows is offered. A new optional row in compact_rows
// needs a term here too, or it can be cut off in a fixed card, which has no scrollbar.
bool video_card_grows(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  return !video_compact_layout(m) || (d.aspect_options && d.aspect_option_count > 0) || d.aspect_mask != 0 ||
         d.shader_offered || d.sharp_scaling_offered || d.affine_filter_offered || d.frame_blend_offered ||
         d.vsync_offered || d.run_ahead_offered || d.display_layout_count > 0 || d.integer_scale_offered ||
         d.hdpack_offered;
}

// One offered option from this list is enough for the full layout. An option that only full_rows
// can draw belongs in this test; otherwise a game offering it alone would get the compact list
// without it.
bool video_compact_layout(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  return !(d.window_size_offered || launcher_model_renderer_offered(m) || d.supersampling_offered ||
           d.anti_aliasing_offered || d.texture_filter_offered || d.screen_kind_offered || d.scanlines_offered ||
           d.fmv_filter_offered || d.frame_interp_offered || d.skip_fmv_offered || d.perspective_texturing_offered ||
           d.rewind_offered);
}

const char* settings_choice_label(const SettingsChoice* choices, int count, int value) {
  for (int i = 0; i < count; i++)
    if (choices[i].value == value) return choices[i].label;
  // An unlisted value gives an empty string, not null, so the result can go straight to a text
  // call.
  return "";
}

// All three must hold: the game offers it, renderer 1 is selected, and the internal resolution is
// not 1. The stored dynamic_resolution flag is not consulted, as the row has to show while it is
// off.
bool video_dynamic_resolution_shown(const LauncherModel* m) {
  return m->info.desc.dynamic_resolution_offered && m->settings.renderer_index == 1 &&
         m->settings.internal_resolution != 1;
}

const char* video_dynamic_resolution_min_label(int value) {
  switch (value) {
    case 1: return "Native";
    case 1080: return "1080p";
    case 1440: return "1440p";
    // 720 and each unlisted value, such as 0 or 900, read as "720p".
    default: return "720p";
  }
}

// Locked only when the game offers antialiasing and it is off. A game without that option keeps
// its video filter free.
bool video_fmv_filter_locked(const LauncherModel* m) {
  return m->info.desc.anti_aliasing_offered && m->settings.anti_aliasing == 0;
}

const char* video_quality_preview(const LauncherModel* m) {
  const int level = m->settings.quality_level;
  // Level 0 has no preset of its own to name and reads "Detected"; the other levels use the
  // model's label, then the translation.
  return launcher_i18n_text(level == 0 ? "Detected" : launcher_model_quality_label(level));
}

const char* video_hdpack_folder_name(const char* dir) {
  if (!dir) return "";
  const char* name = dir;
  for (const char* p = dir; *p; p++)
    if ((*p == '/' || *p == '\\') && p[1]) name = p + 1;
  return name;
}

// Draws a labelled combo and returns the picked value, or `current` when nothing was picked, even
// if that value is not among the choices. It changes no setting itself: callers compare the result
// with what they passed in and call their setter on a difference. A non-null `shown` replaces the
// preview text only.
int settings_combo_row(const char* label, const LauncherTheme*, const char* id, const SettingsChoice* choices,
                       int count, int current, const char* shown) {
  row_label(label);
  row_value_column(kValueW);
  ImGui::SetNextItemWidth(kValueW);
  int chosen = current;
  if (ImGui::BeginCombo(id, tr(shown ? shown : settings_choice_label(choices, count, current)))) {
    for (int i = 0; i < count; i++) {
      ImGui::PushID(i);
      // Picking the marked entry returns the same value, so the caller sees no change.
      if (ImGui::Selectable(tr(choices[i].label), choices[i].value == current)) chosen = choices[i].value;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return chosen;
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme*) {
  const RecompLauncherCGameDesc& d = desc(m);
  // The row needs a list of options or a nonzero mask; with neither there is nothing to cycle
  // through.
  if (!(d.aspect_options && d.aspect_option_count > 0) && d.aspect_mask == 0) return;
  const char* title = d.aspect_title && d.aspect_title[0] ? d.aspect_title : tr("Aspect ratio");
  ImGui::AlignTextToFramePadding();
  text_in(g_th.text_dim, title);
  const char* experimental = "EXPERIMENTAL";
  // The badge is measured into the column so that it ends inside the card: if it is 90 px wide and
  // the gap 8, the column is 180 + 90 + 8 = 278.
  const float column =
      kWideCyclerW + (d.aspect_experimental ? ImGui::CalcTextSize(experimental).x + g_th.space_s : 0.f);
  row_value_column(column);
  ImGui::PushID("aspect_ratio");
  if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(kWideCyclerW, kButtonH))) launcher_model_cycle_aspect(m);
  // Has to follow the button directly, before the badge is drawn, because a tooltip belongs to the
  // last item.
  if (d.aspect_help && d.aspect_help[0]) row_tooltip(d.aspect_help);
  if (d.aspect_experimental) {
    ImGui::SameLine(0, g_th.space_s);
    ImGui::AlignTextToFramePadding();
    text_in(g_th.warn, experimental);
  }
  ImGui::PopID();
}

void draw_display_controls(LauncherModel* m, const LauncherTheme* theme) {
  eyebrow_tracked(tr("DISPLAY"));
  // Drawn before the option rows, so the settings a newly picked preset changes can show in the
  // same frame.
  if (launcher_model_quality_offered(m)) quality_row(m);
  if (video_compact_layout(m))
    compact_rows(m, theme);
  else
    full_rows(m, theme);
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* theme) {
  // The height is fixed only in the two-column view, and only when no listed option asks for more
  // room.
  const bool fixed = !video_card_grows(m) && g_settings_two_col;
  // A zero height means the rest of the available space for the fixed card, while the other one is
  // resized to its rows. The fixed card also ignores the mouse wheel. EndChild is due whatever
  // BeginChild returns.
  ImGui::BeginChild("disp", ImVec2(0, 0), ImGuiChildFlags_Borders | (fixed ? 0 : ImGuiChildFlags_AutoResizeY),
                    fixed ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : 0);
  draw_display_controls(m, theme);
  ImGui::EndChild();
}
