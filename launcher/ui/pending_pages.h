// Panels, pages and dialogs that are not built yet. Each panel shows only its
// title, so that the dashboard, the settings and controller screens and every
// page the navigation reaches are in place; the panel registry and the view
// router point here until the real panel or page takes the entry over.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void placeholder_identity_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_save_panel_draw(LauncherModel* m, const LauncherTheme* theme);
void placeholder_tpak_panel_draw(LauncherModel* m, const LauncherTheme* theme);

// A port's Transfer Pak card (heading only) and the card's body (nothing)
// until the Transfer Pak panel exists.
void placeholder_pak_card(LauncherModel* m, int port, float width);
void placeholder_pak_body_transfer(LauncherModel* m, int port);

// A page of the body (the Mods page) by title.
void placeholder_page_draw(const char* title);
