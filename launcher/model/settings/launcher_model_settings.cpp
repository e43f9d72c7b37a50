/*
 * Implements the launcher's settings controls on the settings block inside LauncherModel. Set
 * functions check or clamp a value, cycle functions step to the next choice and wrap, toggles flip
 * a flag, and label functions turn the stored value into text. Many changes are ignored unless the
 * game description offers the option. Some label functions format into a static buffer of their
 * own, so their text lasts only until the same function is called again. Quality presets sit on
 * top: a preset is applied together with a copy of the settings, and later differences from that
 * copy turn the level into "Custom".
 */
#include "launcher/model/settings/launcher_model_settings.h"

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"

namespace {

// The order is the order of cycling: 32040, 32000, 44100, 48000, then back to 32040.
const int kFreqTable[] = {32040, 32000, 44100, 48000};
const int kWindowWidths[] = {960, 1280, 1600, 1920};
// Zero is a real entry, shown as "Display refresh".
const int kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};
const int kRewindDepths[] = {50, 100, 150, 200};
// 30 is offered by the cycler, so start-up keeps it too.
const int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
const char* const kAspectLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};
const char* const kFullscreenLabels[3] = {"Off", "Borderless", "Exclusive"};

// Returns the position of the first match, or -1. The table length is deduced from the array, so
// adding an entry needs no other change here.
template <size_t N>
int index_of(int v, const int (&table)[N]) {
  for (size_t i = 0; i < N; i++) {
    if (table[i] == v) return (int)i;
  }
  return -1;
}

// The next entry of a table, wrapping; `other` for a value not in it.
template <size_t N>
int next_in(int v, const int (&table)[N], int other) {
  // With the window widths, 1920 wraps to 960, while an unlisted 1000 gives `other`.
  int i = index_of(v, table);
  return i < 0 ? other : table[(i + 1) % N];
}

// Any non-zero value becomes 0, so the stored flag is 0 or 1 after one flip.
int flip(int32_t& v) {
  v = v == 0 ? 1 : 0;
  return v;
}

const RecompLauncherCGameDesc& desc(const LauncherModel* m) { return m->info.desc; }

// Flips a setting when the description offers it; returns the setting.
int flip_offered(LauncherModel* m, int32_t RecompLauncherCGameDesc::*offered,
                 int32_t RecompLauncherCSettings::*setting) {
  // The member pointers name one flag in the description and one in the settings, so one body
  // serves many toggles. When the option is not offered, the stored value is returned unchanged.
  if (!m) return 0;
  if (!(m->info.desc.*offered)) return m->settings.*setting;
  return flip(m->settings.*setting);
}

// The profile's list counts only if it has an entry. Count and names both depend on this test, so
// an index is never clamped for one list and used in the other.
bool profile_screen_kinds(const LauncherModel* m) {
  return m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0;
}

int screen_kind_count(const LauncherModel* m) { return profile_screen_kinds(m) ? m->profile->screen_kind_count : 4; }

// The entry at `index` clamped to the list; the empty text for a null entry.
const char* entry_at(const char* const* list, int count, int index) {
  // `count` must be at least 1, or the clamp has no valid index to give.
  const char* entry = list[lm_clamp(index, 0, count - 1)];
  return entry ? entry : "";
}

bool has_aspect_list(const LauncherModel* m) { return desc(m).aspect_options && desc(m).aspect_option_count > 0; }

// A stored adaptive flag has no effect on a game that does not offer the view.
bool adaptive_on(const LauncherModel* m) { return desc(m).adaptive_view_offered && m->settings.adaptive_view; }

// Blanks and tabs off both ends, cut to `size - 1` chars.
void copy_trimmed(char* out, size_t size, const char* text) {
  // A null text is treated as empty, so it clears the destination.
  if (!text) text = "";
  while (*text == ' ' || *text == '\t') text++;
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) n--;
  // Cut after trimming, so leading blanks do not use up room: with size 6, "  12345 " still fits
  // as "12345". `size` must be at least 1 for the terminator.
  if (n > size - 1) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

// Display.

void launcher_model_set_scale(LauncherModel* m, int v) {
  if (m) m->settings.window_scale = lm_clamp(v, 1, 6);
}

void launcher_model_cycle_scale(LauncherModel* m) {
  if (!m) return;
  int& v = m->settings.window_scale;
  // 6 wraps to 1, and a value of zero or below also starts again at 1.
  v = v <= 0 || v >= 6 ? 1 : v + 1;
}

const char* launcher_model_scale_label(const LauncherModel* m) {
  static char label[16];
  int v = m ? m->settings.window_scale : 1;
  snprintf(label, sizeof label, "%dx", v < 1 ? 1 : v);
  return label;
}

void launcher_model_set_fullscreen(LauncherModel* m, int v) {
  if (m) m->settings.fullscreen = lm_clamp(v, 0, 2);
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
  if (!m) return;
  int& v = m->settings.fullscreen;
  // Steps Off, Borderless, Exclusive and back to Off. A negative value counts as Off, so it moves
  // to Borderless.
  v = v < 0 ? 1 : v >= 2 ? 0 : v + 1;
}

// Switches between Off and Borderless. Exclusive turns to Off, and cannot be reached from here.
int launcher_model_toggle_fullscreen(LauncherModel* m) {
  if (!m) return 0;
  m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
  return m->settings.fullscreen;
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
  return kFullscreenLabels[m ? lm_clamp(m->settings.fullscreen, 0, 2) : 0];
}

void launcher_model_cycle_window_size(LauncherModel* m) {
  // An unlisted width moves to 1280, as if it had been 960, which is also what the label shows for
  // a width of zero or less.
  if (m) m->settings.window_width = next_in(m->settings.window_width, kWindowWidths, 1280);
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
  static char label[32];
  int width = m && m->settings.window_width > 0 ? m->settings.window_width : 960;
  int aspect = m ? lm_clamp(m->settings.display_aspect, 0, 2) : 0;
  // Multiplying before dividing keeps the integer result close: a width of 1280 at 21:9 gives
  // 11520 / 21 = 548, whereas dividing first would give 540. At 4:3 the same width gives 960, and
  // at 16:9 it gives 720.
  int height = aspect == 0 ? width * 3 / 4 : aspect == 1 ? width * 9 / 16 : width * 9 / 21;
  snprintf(label, sizeof label, "%d × %d", width, height);
  return label;
}

int launcher_model_toggle_filter(LauncherModel* m) {
  if (!m) return 0;
  RecompLauncherCSettings& s = m->settings;
  // Linear and sharp fractional exclude each other, so switching linear on drops the sharp flag.
  // Switching it off leaves that flag alone.
  if (flip(s.linear_filtering) && desc(m).sharp_scaling_offered) s.sharp_fractional = 0;
  return s.linear_filtering;
}

void launcher_model_cycle_scaling_filter(LauncherModel* m) {
  if (!m || !desc(m).sharp_scaling_offered) return;
  RecompLauncherCSettings& s = m->settings;
  // The sharp flag is tested first, here and in the label, so settings with both flags on are
  // shown as sharp and move on to Nearest.
  if (s.sharp_fractional) {  // Sharp fractional -> Nearest
    s.sharp_fractional = 0;
    s.linear_filtering = 0;
  } else if (s.linear_filtering) {  // Linear -> Sharp fractional
    s.linear_filtering = 0;
    s.sharp_fractional = 1;
  } else {  // Nearest -> Linear
    s.linear_filtering = 1;
  }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
  if (m && m->settings.sharp_fractional) return "Sharp fractional";
  return m && m->settings.linear_filtering ? "Linear" : "Nearest";
}

int launcher_model_toggle_widescreen(LauncherModel* m) {
  return flip_offered(m, &RecompLauncherCGameDesc::widescreen_offered, &RecompLauncherCSettings::widescreen);
}

int launcher_model_toggle_adaptive_view(LauncherModel* m) {
  return flip_offered(m, &RecompLauncherCGameDesc::adaptive_view_offered, &RecompLauncherCSettings::adaptive_view);
}

void launcher_model_ws_cells_delta(LauncherModel* m, int d) {
  if (!m || !m->profile || !m->profile->ws_cells_offered) return;
  // Zero stands for the default of 8. From there +1 stores 9 and -1 stores 7; the clamp to 1..16
  // means this function never stores zero again.
  int cells = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
  m->settings.ws_cells = lm_clamp(cells + d, 1, 16);
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
  static char label[16];
  int cells = !m || m->settings.ws_cells == 0 ? 8 : lm_clamp(m->settings.ws_cells, 1, 16);
  snprintf(label, sizeof label, "%d cells", cells);
  return label;
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
  if (!m || !desc(m).display_layouts || desc(m).display_layout_count <= 0) return;
  int& v = m->settings.display_layout;
  // A negative index counts as the first layout. With three layouts, 2 goes to 0; with one, it
  // stays at 0.
  v = ((v < 0 ? 0 : v) + 1) % desc(m).display_layout_count;
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
  if (!m || !desc(m).display_layouts || desc(m).display_layout_count <= 0) return "Default";
  return entry_at(desc(m).display_layouts, desc(m).display_layout_count, m->settings.display_layout);
}

int launcher_model_toggle_integer_scale(LauncherModel* m) {
  return flip_offered(m, &RecompLauncherCGameDesc::integer_scale_offered, &RecompLauncherCSettings::integer_scale);
}

// Aspect and view mode.

bool launcher_model_aspect_offered(const LauncherModel* m, int aspect) {
  if (aspect == 0) return true;
  // The mask has one bit per aspect, at 1 << aspect. A mask of 4 therefore offers 21:9 but not
  // 16:9, while 4:3 needs no bit and is offered even without a model.
  int mask = m ? desc(m).aspect_mask : 0;
  if (aspect == 1) return (mask & 2) != 0;
  if (aspect == 2) return (mask & 4) != 0;
  return false;
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
  if (!m) return kAspectLabels[0];
  // With the game's own list, `display_aspect` is an index into that list; otherwise it selects
  // one of the three built-in aspects.
  if (has_aspect_list(m))
    return entry_at(desc(m).aspect_options, desc(m).aspect_option_count, m->settings.display_aspect);
  return kAspectLabels[lm_clamp(m->settings.display_aspect, 0, 2)];
}

// Returns 1 when the cycle arrives back at the first aspect and 0 in other cases, including when
// nothing was changed.
int launcher_model_cycle_aspect(LauncherModel* m) {
  if (!m) return 0;
  // In fullscreen the adaptive view takes the place of a fixed aspect, so the stored aspect is not
  // changed.
  if (adaptive_on(m) && m->settings.fullscreen != 0) return 0;
  int& v = m->settings.display_aspect;
  if (has_aspect_list(m)) {
    int next = (lm_clamp(v, 0, desc(m).aspect_option_count - 1) + 1) % desc(m).aspect_option_count;
    v = next;
    return next == 0 ? 1 : 0;
  }
  if (desc(m).aspect_mask == 0) return 0;
  int current = lm_clamp(v, 0, 2);
  // Tries the aspects after the current one and skips those not offered. With a mask of 4, 4:3
  // goes past 16:9 to 21:9, and the next call returns to 4:3. Since 4:3 is always offered, three
  // steps are sure to find it.
  for (int step = 1; step <= 3; step++) {
    int candidate = (current + step) % 3;
    if (launcher_model_aspect_offered(m, candidate)) {
      v = candidate;
      return candidate == 0 ? 1 : 0;
    }
  }
  return 0;
}

// Cycles through the fixed modes with Adaptive as an extra stop at the end. The fixed mode lives
// in one of two places: `display_aspect` when the game has an aspect list or mask, and
// `widescreen` when it has neither.
void launcher_model_cycle_view_mode(LauncherModel* m) {
  if (!m) return;
  const RecompLauncherCGameDesc& d = desc(m);
  RecompLauncherCSettings& s = m->settings;
  bool list = has_aspect_list(m);
  bool mask = d.aspect_mask != 0;
  // Adaptive is the last stop, so leaving it also resets the fixed mode, which kept its last value
  // while Adaptive was on.
  if (adaptive_on(m)) {
    s.adaptive_view = 0;
    if (list || mask)
      s.display_aspect = 0;
    else
      s.widescreen = 0;
    return;
  }
  // After the last fixed mode: Adaptive when offered, else the first mode.
  if (list) {
    // With three entries and Adaptive offered, the order is 0, 1, 2, Adaptive, 0.
    int current = lm_clamp(s.display_aspect, 0, d.aspect_option_count - 1);
    if (current + 1 < d.aspect_option_count)
      s.display_aspect = current + 1;
    else if (d.adaptive_view_offered)
      s.adaptive_view = 1;
    else
      s.display_aspect = 0;
    return;
  }
  if (mask) {
    int current = lm_clamp(s.display_aspect, 0, 2);
    // Looks only upward and does not wrap, because reaching the end has to lead to Adaptive when
    // that is offered.
    for (int candidate = current + 1; candidate <= 2; candidate++) {
      if (launcher_model_aspect_offered(m, candidate)) {
        s.display_aspect = candidate;
        return;
      }
    }
    if (d.adaptive_view_offered)
      s.adaptive_view = 1;
    else
      s.display_aspect = 0;
    return;
  }
  // The order here is Native, 16:9, Adaptive, Native. If widescreen is not offered, Native goes
  // straight to Adaptive.
  if (!s.widescreen && d.widescreen_offered) {
    s.widescreen = 1;
  } else if (d.adaptive_view_offered) {
    s.adaptive_view = 1;
  } else {
    s.widescreen = 0;
  }
}

const char* launcher_model_view_mode_label(const LauncherModel* m) {
  if (!m) return "Native";
  // Tested first because the fixed mode is still stored while Adaptive is on.
  if (adaptive_on(m)) return "Adaptive";
  if (has_aspect_list(m) || desc(m).aspect_mask != 0) return launcher_model_aspect_label(m);
  return m->settings.widescreen ? "16:9 fixed" : "Native";
}

// Renderer.

bool launcher_model_renderer_offered(const LauncherModel* m) {
  if (!m || !desc(m).renderer_offered) return false;
  // An id list must have entries. Without ids the count does not matter, since the built-in pair
  // can stand in.
  return !desc(m).renderer_ids || desc(m).renderer_count > 0;
}

int launcher_model_renderer_count(const LauncherModel* m) {
  if (!m) return 2;
  const RecompLauncherCGameDesc& d = desc(m);
  // An id list takes precedence over labels. It may yield zero, so callers must test the count
  // before taking a remainder by it. Without either list the answer is 2, for the Software and
  // OpenGL pair.
  if (d.renderer_ids) return d.renderer_count > 0 ? d.renderer_count : 0;
  if (d.renderer_labels && d.renderer_count > 0) return d.renderer_count;
  return 2;
}

namespace {

// Writes the index and the id together so that they name the same renderer. Games without an id
// list get an empty id.
void select_renderer(LauncherModel* m, int i) {
  const RecompLauncherCGameDesc& d = desc(m);
  RecompLauncherCSettings& s = m->settings;
  int count = launcher_model_renderer_count(m);
  s.renderer_index = count > 0 ? lm_clamp(i, 0, count - 1) : 0;
  if (d.renderer_ids && count > 0)
    lm_copy(s.renderer_id, d.renderer_ids[s.renderer_index]);
  else
    s.renderer_id[0] = 0;
}

}  // namespace

void launcher_model_set_renderer(LauncherModel* m, int i) {
  if (launcher_model_renderer_offered(m)) select_renderer(m, i);
}

void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
  if (!launcher_model_renderer_offered(m) || !desc(m).renderer_ids || !id) return;
  // Entries that are null are skipped, and an id that is not listed leaves the current choice as
  // it is.
  for (int i = 0; i < desc(m).renderer_count; i++) {
    if (desc(m).renderer_ids[i] && strcmp(desc(m).renderer_ids[i], id) == 0) {
      select_renderer(m, i);
      return;
    }
  }
}

const char* launcher_model_renderer_id(const LauncherModel* m) { return m ? m->settings.renderer_id : ""; }

void launcher_model_toggle_renderer(LauncherModel* m) {
  if (!m) return;
  const RecompLauncherCGameDesc& d = desc(m);
  // With neither list there are just two renderers, so the index flips between 0 and 1 and the id
  // is left alone.
  if (!d.renderer_ids && !d.renderer_labels) {
    m->settings.renderer_index = m->settings.renderer_index ? 0 : 1;
    return;
  }
  int count = launcher_model_renderer_count(m);
  if (count <= 0) return;
  select_renderer(m, (lm_clamp(m->settings.renderer_index, 0, count - 1) + 1) % count);
}

// Looks for a name in order: the game's label, then its id, then empty text. The profile's labels
// and the built-in names are used only when the game gives neither list.
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i) {
  if (!m) return i == 0 ? "Software" : "OpenGL";
  const RecompLauncherCGameDesc& d = desc(m);
  if (d.renderer_ids || d.renderer_labels) {
    if (i < 0 || i >= d.renderer_count) return "";
    const char* label = d.renderer_labels ? d.renderer_labels[i] : nullptr;
    if (!lm_empty(label)) return label;
    const char* id = d.renderer_ids ? d.renderer_ids[i] : nullptr;
    return id ? id : "";
  }
  if (m->profile && m->profile->renderer_labels) {
    // The profile supplies a pair, so any index other than 0 reads the second label.
    const char* label = m->profile->renderer_labels[i == 0 ? 0 : 1];
    return label ? label : "";
  }
  return i == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
  if (!m) return launcher_model_renderer_label_at(m, 0);
  int count = launcher_model_renderer_count(m);
  if (count <= 0) return "";
  return launcher_model_renderer_label_at(m, lm_clamp(m->settings.renderer_index, 0, count - 1));
}

const char* launcher_model_renderer_note(const LauncherModel* m) {
  return m && desc(m).renderer_note ? desc(m).renderer_note : "";
}

// Brings the stored renderer into line with what this game offers. Which field is believed depends
// on the lists: the id when there are ids, otherwise the index.
void launcher_model_apply_renderer_settings(LauncherModel* m) {
  if (!m || !m->info.desc.renderer_offered) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  RecompLauncherCSettings& s = m->settings;
  if (d.renderer_ids) {
    int index = 0;
    // The stored index is ignored and worked out again from the id, so a renderer keeps its
    // selection if its place in the list moves. An empty or unlisted id ends at index 0.
    for (int i = 0; s.renderer_id[0] && i < d.renderer_count; i++) {
      if (d.renderer_ids[i] && strcmp(d.renderer_ids[i], s.renderer_id) == 0) {
        index = i;
        break;
      }
    }
    s.renderer_index = index;
    lm_copy(s.renderer_id, d.renderer_ids[index]);
  } else if (d.renderer_labels) {
    // An index within the labels is kept. One outside them selects the first label containing
    // "OpenGL", or the first entry if no label does.
    if (s.renderer_index < 0 || s.renderer_index >= d.renderer_count) {
      s.renderer_index = 0;
      for (int i = 0; i < d.renderer_count; i++) {
        if (d.renderer_labels[i] && strstr(d.renderer_labels[i], "OpenGL")) {
          s.renderer_index = i;
          break;
        }
      }
    }
  } else {
    // Reduces any non-zero index to 1, for the built-in pair.
    s.renderer_index = s.renderer_index ? 1 : 0;
  }
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
  if (!m || !desc(m).shader_offered) return;
  RecompLauncherCSettings& s = m->settings;
  lm_copy(s.shader_path, path);
  // An empty path only clears the shader; the output method and renderer are changed only for a
  // real one.
  if (!s.shader_path[0]) return;
  // A shader needs the OpenGL back end: the second renderer entry.
  s.output_method = 2;
  s.renderer_index = 1;
  const RecompLauncherCGameDesc& d = desc(m);
  lm_copy(s.renderer_id, d.renderer_ids && d.renderer_count >= 2 ? d.renderer_ids[1] : "");
}

void launcher_model_clear_shader_path(LauncherModel* m) {
  // The output method and renderer chosen when the shader was set are not put back.
  if (m && desc(m).shader_offered) m->settings.shader_path[0] = 0;
}

void launcher_model_set_vsync(LauncherModel* m, int v) {
  // The values are 1 for on, 2 for off and 3 for adaptive. Anything else is ignored and not
  // clamped.
  if (m && desc(m).vsync_offered && v >= 1 && v <= 3) m->settings.vsync = v;
}

void launcher_model_cycle_vsync(LauncherModel* m) {
  if (!m || !desc(m).vsync_offered) return;
  int& v = m->settings.vsync;
  // Goes 1, 2, 3, 1. A value outside that range is labelled "On", so it moves to 2 just as 1
  // would.
  v = v < 1 || v > 3 ? 2 : v % 3 + 1;
}

void launcher_model_toggle_vsync(LauncherModel* m) {
  // Off becomes on; every other value, adaptive included, becomes off.
  if (m && desc(m).vsync_offered) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
  int v = m ? m->settings.vsync : 1;
  return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

// Video detail.

void launcher_model_cycle_supersampling(LauncherModel* m) {
  if (!m) return;
  int& v = m->settings.supersampling;
  // Values below 1 count as 1x, so the next step is 2x. After 4x the cycle returns to 1x.
  int current = v < 1 ? 1 : v;
  v = current >= 4 ? 1 : current + 1;
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
  static char label[16];
  int v = m ? m->settings.supersampling : 1;
  if (v < 2) return "1x";
  // The text stops at 4x, the top of the cycle, even if a larger value is stored.
  snprintf(label, sizeof label, "%dx", v > 4 ? 4 : v);
  return label;
}

void launcher_model_cycle_aa(LauncherModel* m) {
  if (!m) return;
  int& v = m->settings.anti_aliasing;
  // Doubles from 2 to 8 and then returns to 0. A value outside the cycle, which the label shows as
  // "On", also goes to 0.
  v = v == 0 ? 2 : v == 2 ? 4 : v == 4 ? 8 : 0;
}

const char* launcher_model_aa_label(const LauncherModel* m) {
  int v = m ? m->settings.anti_aliasing : 0;
  switch (v) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
  }
}

int launcher_model_toggle_texture_filter(LauncherModel* m) { return m ? flip(m->settings.texture_filter) : 0; }

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
  return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
  if (!m || !desc(m).fmv_filter_offered) return;
  int& v = m->settings.fmv_filter;
  // 4 % 4 + 1 wraps the last filter to 1. A value out of range is shown as "Bicubic", the last
  // one, and so also moves to 1.
  v = v < 1 || v > 4 ? 1 : v % 4 + 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
  int v = m ? m->settings.fmv_filter : 4;
  return v == 1 ? "Nearest" : v == 2 ? "Bilinear" : v == 3 ? "Sharp" : "Bicubic";
}

int launcher_model_cycle_screen_kind(LauncherModel* m) {
  if (!m) return 0;
  int count = screen_kind_count(m);
  // The stored index is clamped first, so one left over from a longer list counts as the last
  // entry and wraps to 0. The return value is 1 on that wrap.
  int next = (lm_clamp(m->settings.screen_kind, 0, count - 1) + 1) % count;
  m->settings.screen_kind = next;
  return next == 0 ? 1 : 0;
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
  if (!m) return kScreenKindNames[0];
  const char* const* names = profile_screen_kinds(m) ? m->profile->screen_kinds : kScreenKindNames;
  return entry_at(names, screen_kind_count(m), m->settings.screen_kind);
}

int launcher_model_toggle_scanlines(LauncherModel* m) {
  if (!m) return 0;
  RecompLauncherCSettings& s = m->settings;
  if (!desc(m).scanlines_offered) return s.scanlines;
  // A strength of zero means none was chosen, so switching scanlines on fills in 50. A strength
  // already set is kept.
  if (flip(s.scanlines) && s.scanline_strength == 0) s.scanline_strength = 50;
  return s.scanlines;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* m, int v) {
  // The lowest value is 1, which keeps 0 free to mean unset.
  if (m && desc(m).scanlines_offered) m->settings.scanline_strength = lm_clamp(v, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel* m) {
  int v = m ? m->settings.scanline_strength : 0;
  // A strength out of range is reported as 50 without changing what is stored.
  return v >= 1 && v <= 100 ? v : 50;
}

int launcher_model_toggle_frame_interp(LauncherModel* m) { return m ? flip(m->settings.frame_interp) : 0; }

void launcher_model_cycle_interp_fps(LauncherModel* m) {
  if (!m) return;
  int& v = m->settings.interp_fps;
  v = next_in(v, kInterpFpsTable, 90);  // 240 wraps to display refresh (0)
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
  static char label[16];
  int v = m ? m->settings.interp_fps : 0;
  if (v == 0) return "Display refresh";
  snprintf(label, sizeof label, "%d fps", v);
  return label;
}

int launcher_model_toggle_affine_filter(LauncherModel* m) {
  return flip_offered(m, &RecompLauncherCGameDesc::affine_filter_offered, &RecompLauncherCSettings::affine_filter);
}

int launcher_model_toggle_frame_blend(LauncherModel* m) {
  return flip_offered(m, &RecompLauncherCGameDesc::frame_blend_offered, &RecompLauncherCSettings::frame_blend);
}

void launcher_model_set_run_ahead(LauncherModel* m, int v) {
  // Limited to 0..4, and ignored unless the game offers run-ahead.
  if (m && desc(m).run_ahead_offered) m->settings.run_ahead = lm_clamp(v, 0, 4);
}

int launcher_model_toggle_geometry_correction(LauncherModel* m) {
  return m ? flip(m->settings.geometry_correction) : 0;
}

// Reports a correction that is switched on while the picture is still rendered at 1x. Games with
// an internal resolution list are judged by that setting, the others by supersampling. It is false
// when the correction is off.
bool launcher_model_geometry_correction_inert(const LauncherModel* m) {
  if (!m || !m->settings.geometry_correction) return false;
  if (desc(m).internal_res_values && desc(m).internal_res_count > 0) return m->settings.internal_resolution == 1;
  return m->settings.supersampling < 2;
}

int launcher_model_toggle_perspective_texturing(LauncherModel* m) {
  return m ? flip(m->settings.perspective_texturing) : 0;
}

int launcher_model_toggle_skip_fmv(LauncherModel* m) { return m ? flip(m->settings.skip_fmv) : 0; }
int launcher_model_toggle_turbo_loads(LauncherModel* m) { return m ? flip(m->settings.turbo_loads) : 0; }
int launcher_model_toggle_spu_hq(LauncherModel* m) { return m ? flip(m->settings.spu_hq) : 0; }

int launcher_model_toggle_hdpack(LauncherModel* m) {
  return flip_offered(m, &RecompLauncherCGameDesc::hdpack_offered, &RecompLauncherCSettings::hdpack_enabled);
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir) {
  if (m) lm_copy(m->settings.hdpack_dir, dir);
}

// Internal resolution.

bool launcher_model_internal_resolution_offered(const LauncherModel* m) {
  if (!m) return false;
  const RecompLauncherCGameDesc& d = desc(m);
  // Labels and values are both required, because the same position is used to index each of them.
  return d.supersampling_offered && d.internal_res_labels && d.internal_res_values && d.internal_res_count > 0;
}

// Returns zero when the list is not offered or the model is null. The index, label and set
// functions below rely on this as their only guard before they touch the description.
int launcher_model_internal_resolution_count(const LauncherModel* m) {
  return launcher_model_internal_resolution_offered(m) ? desc(m).internal_res_count : 0;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i) {
  if (i < 0 || i >= launcher_model_internal_resolution_count(m)) return "";
  const char* label = desc(m).internal_res_labels[i];
  return label ? label : "";
}

// Maps the stored value back to its list position; -1 means the value is not listed, and the label
// then comes out empty.
int launcher_model_internal_resolution_index(const LauncherModel* m) {
  int count = launcher_model_internal_resolution_count(m);
  for (int i = 0; i < count; i++) {
    if (desc(m).internal_res_values[i] == m->settings.internal_resolution) return i;
  }
  return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* m) {
  return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

void launcher_model_set_internal_resolution(LauncherModel* m, int i) {
  // `i` is a position but the stored setting is the value found there: with values 1, 2, 4,
  // position 2 stores 4.
  if (i >= 0 && i < launcher_model_internal_resolution_count(m))
    m->settings.internal_resolution = desc(m).internal_res_values[i];
}

const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
  if (!launcher_model_internal_resolution_offered(m) || !desc(m).internal_res_note) return "";
  return desc(m).internal_res_note;
}

void launcher_model_apply_internal_resolution_settings(LauncherModel* m) {
  // A value this game does not list is replaced by its first entry; a listed one is kept.
  if (launcher_model_internal_resolution_offered(m) && launcher_model_internal_resolution_index(m) < 0)
    m->settings.internal_resolution = desc(m).internal_res_values[0];
}

bool launcher_model_render_pipeline_offered(const LauncherModel* m) {
  // Needs the second renderer entry to be selected, so switching the renderer can hide the option
  // without changing its stored settings.
  return m && desc(m).render_pipeline_offered && m->settings.renderer_index == 1;
}

bool launcher_model_render_pipeline_children_enabled(const LauncherModel* m) {
  return launcher_model_render_pipeline_offered(m) && m->settings.render_thread;
}

// Quality presets.

bool launcher_model_quality_offered(const LauncherModel* m) {
  // Bits 0 to 3 stand for levels 1 to 4. Without the apply callback a preset could not change
  // anything, so it is required too.
  return m && (desc(m).quality_levels & 0xF) != 0 && desc(m).quality_apply;
}

const char* launcher_model_quality_label(int level) {
  static const char* const kLabels[6] = {"", "Low", "Medium", "High", "Ultra", "Custom"};
  return level >= 0 && level <= 5 ? kLabels[level] : "";
}

void launcher_model_quality_select(LauncherModel* m, int level) {
  if (!launcher_model_quality_offered(m) || level < 1 || level > 4) return;
  // Level 3 needs bit 1 << 2, so a mask of 5 offers Low and High only.
  if (!(desc(m).quality_levels & (1 << (level - 1)))) return;
  // The callback edits the settings in place. The level fields are written after it, and the
  // baseline is copied last so that it holds the finished preset; an earlier copy could make
  // launcher_model_quality_track see a difference at once.
  desc(m).quality_apply(level, &m->settings);
  m->settings.quality_level = level;
  m->settings.quality_previous = level;
  m->quality_baseline = m->settings;
  m->quality_baseline_taken = true;
}

// Runs the game's detection and selects the result. An answer outside 1..4 changes nothing. A
// valid one is recorded in the description, even if the selection then refuses it because the
// level is not offered.
void launcher_model_quality_redetect(LauncherModel* m) {
  if (!launcher_model_quality_offered(m) || !desc(m).quality_detect) return;
  int level = desc(m).quality_detect();
  if (level < 1 || level > 4) return;
  m->info.desc.quality_detected = level;
  launcher_model_quality_select(m, level);
}

void launcher_model_quality_track(LauncherModel* m) {
  if (!launcher_model_quality_offered(m)) return;
  RecompLauncherCSettings& s = m->settings;
  // Only a preset is watched. Once the level is 5, putting a setting back by hand does not restore
  // the preset; it has to be selected again.
  if (s.quality_level < 1 || s.quality_level > 4) return;
  // The first call with a preset has nothing to compare against, so it takes the present settings
  // as the baseline.
  if (!m->quality_baseline_taken) {
    m->quality_baseline = s;
    m->quality_baseline_taken = true;
    return;
  }
  const RecompLauncherCSettings& b = m->quality_baseline;
  // Only the fields listed here count, so a change of volume or window size keeps the preset. A
  // new setting that presets control must be added to this comparison, or changing it will not
  // show as "Custom".
  bool same = s.internal_resolution == b.internal_resolution && s.supersampling == b.supersampling &&
              s.dynamic_resolution == b.dynamic_resolution &&
              s.dynamic_resolution_min == b.dynamic_resolution_min && s.render_thread == b.render_thread &&
              s.present_thread == b.present_thread && s.smooth_motion == b.smooth_motion &&
              s.anti_aliasing == b.anti_aliasing && s.texture_filter == b.texture_filter &&
              s.fmv_filter == b.fmv_filter && s.geometry_correction == b.geometry_correction &&
              s.perspective_texturing == b.perspective_texturing && s.frame_interp == b.frame_interp &&
              s.interp_fps == b.interp_fps;
  if (same) return;
  // Saved before the level is overwritten, so the preset that was left can still be found.
  s.quality_previous = s.quality_level;
  s.quality_level = 5;
}

// Audio and system.

void launcher_model_cycle_freq(LauncherModel* m) {
  if (m) m->settings.audio_freq = next_in(m->settings.audio_freq, kFreqTable, 32000);
}

const char* launcher_model_freq_label(const LauncherModel* m) {
  static char label[16];
  snprintf(label, sizeof label, "%d Hz", m ? m->settings.audio_freq : 0);
  return label;
}

void launcher_model_volume_delta(LauncherModel* m, int d) {
  // The result stays within 0..100, so 95 plus 10 gives 100.
  if (m) m->settings.volume = lm_clamp(m->settings.volume + d, 0, 100);
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
  if (m) lm_copy(m->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
  // An empty name stands for the system's default device.
  return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

int launcher_model_toggle_msu1(LauncherModel* m) {
  return flip_offered(m, &RecompLauncherCGameDesc::msu1_supported, &RecompLauncherCSettings::msu1_enabled);
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir) {
  if (m && dir) lm_copy(m->settings.msu1_dir, dir);
}

void launcher_model_cycle_language(LauncherModel* m) {
  if (!m || !desc(m).languages || desc(m).language_count <= 0) return;
  int& v = m->settings.language;
  // Clamping first makes an index beyond a shorter list count as its last language: with two
  // languages, a stored 7 counts as 1 and moves to 0.
  v = (lm_clamp(v, 0, desc(m).language_count - 1) + 1) % desc(m).language_count;
}

const char* launcher_model_language_label(const LauncherModel* m) {
  if (!m || !desc(m).languages || desc(m).language_count <= 0) return "";
  return entry_at(desc(m).languages, desc(m).language_count, m->settings.language);
}

int launcher_model_toggle_rewind_enabled(LauncherModel* m) {
  return flip_offered(m, &RecompLauncherCGameDesc::rewind_offered, &RecompLauncherCSettings::rewind_enabled);
}

// These checks read the same tables as the cycle functions, so a value reached by cycling is
// accepted. A new table entry needs no change here.
bool lm_window_width_valid(int width) { return index_of(width, kWindowWidths) >= 0; }
bool lm_interp_fps_valid(int fps) { return index_of(fps, kInterpFpsTable) >= 0; }
bool lm_rewind_depth_valid(int depth) { return index_of(depth, kRewindDepths) >= 0; }
bool lm_rewind_interval_valid(int interval) { return index_of(interval, kRewindIntervals) >= 0; }

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
  // An unlisted depth moves to 100, the step after the 50 that the label shows for it.
  if (m && desc(m).rewind_offered) m->settings.rewind_depth = next_in(m->settings.rewind_depth, kRewindDepths, 100);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
  static char label[16];
  int v = m && lm_rewind_depth_valid(m->settings.rewind_depth) ? m->settings.rewind_depth : 50;
  snprintf(label, sizeof label, "%d", v);
  return label;
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
  if (m && desc(m).rewind_offered)
    m->settings.rewind_interval = next_in(m->settings.rewind_interval, kRewindIntervals, 30);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
  static char label[16];
  // An unlisted interval is shown as 15 and cycles to 30, so the label and the next step agree.
  int v = m && lm_rewind_interval_valid(m->settings.rewind_interval) ? m->settings.rewind_interval : 15;
  snprintf(label, sizeof label, "%d", v);
  return label;
}

void launcher_model_request_skip_toggle(LauncherModel* m) {
  if (!m) return;
  // Switching the skip off takes effect at once. Switching it on only raises the prompt; the
  // setting changes when launcher_model_skip_confirm is called.
  if (m->settings.skip_launcher)
    m->settings.skip_launcher = 0;
  else
    m->prompt.skip_launcher_confirm = true;
}

void launcher_model_skip_confirm(LauncherModel* m) {
  if (!m) return;
  m->settings.skip_launcher = 1;
  m->prompt.skip_launcher_confirm = false;
}

void launcher_model_skip_cancel(LauncherModel* m) {
  if (m) m->prompt.skip_launcher_confirm = false;
}

// Solar sensor.

void launcher_model_set_solar_zip(LauncherModel* m, const char* zip) {
  // Ignored without a solar sensor. Otherwise the text is stored without outer blanks and cut to
  // the field's size, and null clears it.
  if (m && desc(m).solar_sensor) copy_trimmed(m->settings.solar_zip, sizeof m->settings.solar_zip, zip);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* country) {
  if (m && desc(m).solar_sensor) copy_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, country);
}

void launcher_model_set_solar_source(LauncherModel* m, int v) {
  if (m && desc(m).solar_sensor) m->settings.solar_source = v != 0 ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int v) {
  if (m && desc(m).solar_sensor) m->settings.solar_manual_step = lm_clamp(v, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int v) {
  // Values outside 300..1200 are moved to the nearer limit.
  if (m && desc(m).solar_sensor) m->settings.solar_full_sun = lm_clamp(v, 300, 1200);
}

// Dead zones.

void launcher_model_set_deadzone(LauncherModel* m, int player, int pct) {
  // The player index is clamped as well, so 9 changes the eighth player.
  if (m) m->settings.deadzone[lm_clamp(player, 0, 7)] = lm_clamp(pct, 0, 100);
}

void launcher_model_deadzone_delta(LauncherModel* m, int player, int d) {
  if (!m) return;
  int& v = m->settings.deadzone[lm_clamp(player, 0, 7)];
  v = lm_clamp(v + d, 0, 100);
}

void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
  if (!m) return;
  int v = lm_clamp(m->settings.deadzone[0], 0, 50);
  // Rounds down to a multiple of 5 before stepping: 13 becomes 10 and then 15. A stored 80 was
  // already clamped to 50, so it goes to 0.
  v -= v % 5;
  // Every step of 5 up to 50 (the largest the start-up keeps), then 0.
  int next = v >= 50 ? 0 : v + 5;
  // Both of the first two players receive the value, which is worked out from the first player's
  // alone.
  m->settings.deadzone[0] = m->settings.deadzone[1] = next;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
  static char label[16];
  // Shows the first player's dead zone, capped at 50 like the cycle, so a stored 80 reads "50%".
  snprintf(label, sizeof label, "%d%%", m ? lm_clamp(m->settings.deadzone[0], 0, 50) : 0);
  return label;
}
