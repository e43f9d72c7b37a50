// The credits page (view 6): the game's credits text.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The credits text, or the line that says there is none.
const char* credits_page_text(const LauncherModel* m);

void draw_credits_page(LauncherModel* m, const LauncherTheme* theme);
