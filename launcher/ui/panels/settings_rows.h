// The row forms the settings and controller panels are built from: a dim
// label aligned with its control, a value column that ends at the content
// edge, cycler buttons, switches flush with the edge, delayed tooltips and
// coloured texts. Every label passes through the translation hook; colours
// and gaps come from the current theme g_th.
#pragma once
#include "launcher/platform/window/launcher_theme.h"

struct LauncherModel;

// The row's label: translated, in text_dim, aligned with the controls after it.
void row_label(const char* text);
// On the label's line: the cursor moves to `width` before the content edge,
// but at least space_m after what was drawn last.
void row_value_column(float width);
// A label, then in a `width` value column a 30-tall button showing the
// translated value under its own id; true when pressed.
bool row_cycler(const char* label, const char* id, const char* value, float width);
// A label and a checkbox flush with the content edge; true when clicked.
bool row_switch(const char* label, const char* id, bool on);
// A tooltip over the last item after ImGui's hover delay; with `disabled_too`
// also over a disabled item; wrapped at `wrap` pixels when above 0.
void row_tooltip(const char* text, bool disabled_too = false, float wrap = 0.f);

// On the current line: a folder elided from the left (the translated "(not
// set)" while `dir` is empty) in text_dim, then a Browse button flush with the
// content edge that asks the desktop for a folder titled `title` and hands the
// answer to `store`; a cancelled dialog stores nothing.
void row_folder_browse(LauncherModel* m, const char* dir, const char* title,
                       void (*store)(LauncherModel* m, const char* dir));

// A button's width: `width`, or more when its label and frame padding need it.
float button_width_for(const char* label, float width);

// Texts in a theme colour.
void text_in(const LauncherColor& colour, const char* text);
void text_wrapped_in(const LauncherColor& colour, const char* text);
