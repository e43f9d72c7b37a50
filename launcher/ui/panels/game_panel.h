// The dashboard's game panel: box art (or a drawn cartridge), the media
// verdict (the disc checklist on disc consoles), the loaded file, the browse
// buttons with the built-in browser's button when the desktop's picker is
// missing or failed, the BIOS notice, the MSU-1 patch offer and the save row
// (SRAM import and clear, the game password). Its decisions are the plain
// functions below; the draw functions lay them out.
#pragma once
#include <cstddef>

#include "launcher/platform/window/launcher_platform.h"
#include "launcher/platform/window/launcher_theme.h"

struct LauncherModel;

// Read by the save row, also drawn by the save panel.
extern bool s_pw_editing;
extern char s_pw_buf[128];

// Registry row "game".
void panel_game_draw(LauncherModel* m, const LauncherTheme* theme);
void draw_game_panel(LauncherModel* m, const LauncherTheme* theme);
// The disc verdict block of disc consoles at the given width.
void draw_verdict_block(LauncherModel* m, const LauncherTheme* theme, float width);
// The save row: password and SRAM parts, each where the game has one.
void draw_save_row(LauncherModel* m, const LauncherTheme* theme);

// --- Decisions -------------------------------------------------------------

// The file patterns both browse buttons use: the game's own list, else the
// console profile's, else none.
struct GamePanelPatterns {
  const char* const* list;
  int count;
  const char* description;
};
GamePanelPatterns game_panel_patterns(const LauncherModel* m);

// Height kept for everything below the art at the panel's width (the
// verdict's lines among it), without the status line.
float game_panel_reserved_height(const LauncherModel* m, float width);
// The art's height for the panel's visible height; 0 draws no art.
float game_panel_art_height(float visible_h, float window_margin_y, float reserved);

// The verdict line of cartridges: "ROM verified" (ok colour, a check mark),
// "ROM not recognized" when a digest the game expects did not match, "No ROM
// loaded" (warn colour, a cross), or, when the game expects no digest, "ROM
// loaded" in the text colour without a mark.
struct CartridgeVerdict {
  char text[192];
  LauncherColor colour;
  int mark;  // 1 check mark, 0 cross, -1 none
};
CartridgeVerdict game_panel_cartridge_verdict(const LauncherModel* m, const LauncherTheme* theme);
// "Browse For ROM", "Browse For Disc 2", with " / SBI" where SBI files resolve.
void game_panel_browse_label(const LauncherModel* m, char* out, size_t size);
// The picker's title for the browse button.
void game_panel_browse_title(const LauncherModel* m, char* out, size_t size);
// When the ROM the launcher was opened on is gone (moved or deleted) and a
// remembered one is shown instead: a note naming both, for under the
// verdict; false (and `out` empty) otherwise.
bool game_panel_missing_rom_note(const LauncherModel* m, char* out, size_t size);
// The note above the built-in browser's button, or null when the desktop's
// picker is there and has not failed.
const char* game_panel_picker_note(const LauncherModel* m);

// The disc verdict's headline.
struct VerdictHeadline {
  const char* text;
  LauncherColor colour;
  const LauncherTexture* icon;
};
VerdictHeadline game_panel_verdict_headline(const LauncherModel* m, const LauncherTheme* theme);
// The checklist rows under it (at most 5).
struct VerdictRow {
  const char* key;
  char value[40];
  bool mark;
  bool ok;
};
int game_panel_verdict_rows(const LauncherModel* m, VerdictRow rows[5]);

// The Region row's value: the description's region for the game's own dump,
// "unknown" for any other loaded file, null (no row) without a ROM.
const char* game_panel_region(const LauncherModel* m);

// The save row's password label, and whether the game loads a battery save
// (the save or its backup) that the row names.
const char* game_panel_password_label(const LauncherModel* m);
bool game_panel_sram_exists(const LauncherModel* m);
// The save file's name cut from the right to `width` ("%.*s\u2026").
const char* game_panel_short_name(const char* path, float width, char* out, size_t size);
