// Panels, pages and dialogs that are not built yet. Each panel shows only its
// title, so that the dashboard, the settings and controller screens and every
// page the navigation reaches are in place; the panel registry and the view
// router point here until the real panel or page takes the entry over.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

void placeholder_game_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_identity_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_save_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_tpak_panel_draw(LauncherModel* m, const LauncherTheme* theme);

// A port's Transfer Pak card (heading only) and the card's body (nothing)
// until the Transfer Pak panel exists.
void placeholder_pak_card(LauncherModel* m, int port, float width);
void placeholder_pak_body_transfer(LauncherModel* m, int port);

// File and folder choices until the pickers exist: every request is
// answered as cancelled (done gets null).
void placeholder_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns,
                           const char* description, std::function<void(const char*)> done);
void placeholder_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> done);
void placeholder_request_bios_picker(LauncherModel* m, const char* title, bool in_setup);

// Until the panels' drawing routines have it: the text when it fits `width`
// pixels, else "…" followed by the longest tail that fits ("…" alone when
// none does); returns out.
const char* placeholder_elide_left(const char* text, float width, char* out, size_t size);

// A page of the body (the Mods page) by title.
void placeholder_page_draw(const char* title);
