// Small drawing routines every page and panel uses: theme colours in ImGui's
// forms, the section heading with its accent bar and letter tracking, and the
// glowing call-to-action button of the footers. They draw at the ImGui cursor
// and advance it, using the current theme g_th.
#pragma once
#include <imgui.h>

#include <cstddef>

#include "launcher/platform/window/launcher_theme.h"

// The theme in use, set when the front end starts.
extern LauncherTheme g_th;

inline ImVec4 ui_vec4(const LauncherColor& c, float alpha_scale = 1.f) {
  return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}
inline ImU32 ui_col(const LauncherColor& c, float alpha_scale = 1.f) {
  return ImGui::ColorConvertFloat4ToU32(ui_vec4(c, alpha_scale));
}

// A section heading: an accent bar, then the text with widened letter spacing.
void eyebrow_tracked(const char* text);
// A check mark (ok colour) or a cross (warn colour), one text line square.
void state_mark(bool ok, const LauncherTheme* theme);
// One row of a key/value table: the key (translated) dim, the value as it is,
// and in a third column a state_mark of `ok` when show_mark is set.
void kv_row(const char* key, const char* value, const LauncherTheme* theme, bool show_mark, bool ok);
// The text when it fits `width` in the current font, else its longest tail
// that fits behind "\u2026" (or "\u2026" alone), written into out; returns out.
const char* elide_left(const char* text, float width, char* out, size_t size);
// The glowing call-to-action button; true only when enabled and pressed. With
// `arrow` a right-pointing triangle stands before the label.
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow);
// A dialog open exactly while its model flag is set: opened when the flag is
// set, centred on the window when it appears, `width` wide (0: as wide as its
// content). True while it is drawn; end it with end_flag_modal, which closes
// it once the flag is cleared (by its buttons or by anyone else).
bool begin_flag_modal(const char* title, bool flag, float width = 0.f);
void end_flag_modal(bool flag);
// Text wrapped `width` units from the cursor, in a theme colour or the
// current text colour.
void wrapped_text(const char* text, float width, const LauncherColor* colour = nullptr);
