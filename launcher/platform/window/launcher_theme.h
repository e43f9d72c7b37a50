// The launcher's look in one plain record: colours, spacing, radii, the body
// font size and whether CRT scanlines are drawn. Each console family has its
// own palette; sizes are shared. The launcher window builds one per run from
// the game description's theme id; the runtime menu renderers build one from
// the menu's theme id.
#pragma once
#include <cstdint>

struct RecompLauncherCGameDesc;

// RGBA, each channel 0..1.
struct LauncherColor {
  float r, g, b, a;
};

struct LauncherTheme {
  LauncherColor bg;              // window background and the GL clear colour
  LauncherColor bg_raised;       // second background tone
  LauncherColor panel;           // child regions, popups, scrollbar tracks
  LauncherColor panel_raised;    // raised panel tone
  LauncherColor control;         // input frames and buttons
  LauncherColor control_hover;   // hovered/active frames and buttons, selectable headers
  LauncherColor border;          // borders, scrollbar grab, separators
  LauncherColor accent;          // check marks, pressed buttons, active headers, highlights
  LauncherColor accent_pressed;  // darker accent tone
  LauncherColor on_accent;       // text on accent surfaces
  LauncherColor link;            // text links
  LauncherColor text;            // body text
  LauncherColor text_dim;        // secondary text
  LauncherColor ok;              // success
  LauncherColor warn;            // warning
  LauncherColor focus;           // keyboard and gamepad navigation cursor
  LauncherColor shadow;          // translucent black for shadows and scanlines
  // Sizes in logical UI units, before the window's UI scale.
  float space_xs;
  float space_s;    // vertical frame padding and item spacing
  float space_m;    // horizontal frame padding and item spacing
  float space_l;    // window padding
  float radius_s;   // frames and grabs
  float radius_l;   // windows and child regions
  float row_height; // one list row
  float font_size;  // body font
  float outline_width;
  int32_t crt_scanlines;  // nonzero: scanlines in `shadow` over the background
};

// One builder per console family.
LauncherTheme launcher_theme_snes();
LauncherTheme launcher_theme_psx();
LauncherTheme launcher_theme_gba();
LauncherTheme launcher_theme_gbc();
LauncherTheme launcher_theme_gb();
LauncherTheme launcher_theme_genesis();
LauncherTheme launcher_theme_nds();
LauncherTheme launcher_theme_n64();
LauncherTheme launcher_theme_nes();

// The theme of a system id such as "snes", "psx", "gba" or "n64": only its
// first two or three characters count, letters in any case. Null, empty and
// unknown ids give the SNES theme.
LauncherTheme launcher_theme_by_name(const char* system_id);
// The theme of a game description's `theme_id`; SNES without a description.
LauncherTheme launcher_theme_for_desc(const RecompLauncherCGameDesc* desc);
