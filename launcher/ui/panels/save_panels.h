// Three dashboard panels: "save" (the game's save row, or memory-card slots
// for consoles that keep saves on cards), "identity" (the name other players
// see online) and "tpak" (one card per port holding a Transfer Pak). The
// Transfer Pak card is also drawn beside each player on the controller panel.
// Every choice goes straight to the model; a cancelled pick changes nothing.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

// Memory-card slots shown: the profile's count when it is 1 or 2, else 2.
int save_memcard_slots(const LauncherModel* m);
// Cards of `card_width` side by side in `width` with `gap` between them,
// clamped 1..count.
int save_card_columns(float width, float card_width, float gap, int count);
// Blocks in use: the set bits among the 15 low bits.
int save_memcard_blocks(uint16_t used);
// The slot's card file name, or "Memory Card <n>" when none is set.
void save_memcard_name(const LauncherModel* m, int slot, char* out, size_t size);

// Ports whose Transfer Pak is on, in order, at most 4; returns the count.
int tpak_ports_shown(const LauncherModel* m, int out[4]);
// The card's heading, e.g. "PLAYER 2 - TRANSFER PAK" or "PLAYER 1 - NONE".
void tpak_card_heading(const LauncherModel* m, int port, char* out, size_t size);
// The cartridge's two lines: its title (or file name, or "Empty") and its
// detail ("No cartridge", the detail and ID, or "No save data").
void tpak_cartridge_lines(const LauncherModel* m, int port, char* title, size_t title_size, char* detail,
                          size_t detail_size);
// The cartridge picture: the cartridge's colour 1..4 when known, else 0.
int tpak_cartridge_picture(const LauncherModel* m, int port);
// "Remove": empties the pak but keeps it in its port.
void tpak_remove_cartridge(LauncherModel* m, int port);

void panel_save_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_identity_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_tpak_draw(LauncherModel* m, const LauncherTheme* theme);
void draw_pak_card(LauncherModel* m, const LauncherTheme* theme, int port, float width);
void pak_body_transfer(LauncherModel* m, const LauncherTheme* theme, int port);
