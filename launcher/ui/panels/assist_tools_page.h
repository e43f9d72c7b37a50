// The assist tools page (view 5): the switch for the game's assist tools or
// cheats, the fast-forward speed, and the table of assist (or host) shortcuts
// bound to a key and a controller button.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// The shortcut table's controller column: shown, except on the PlayStation
// where player 1 must use a gamepad that is connected.
bool assist_controller_column(const LauncherModel* m);
// A key code's label: SDL's scancode name, "(unbound)" for none.
const char* assist_key_label(int code);
// A pad code's label; on the PlayStation a single button is "select + ...".
void assist_pad_label(const LauncherModel* m, int code, char* out, size_t size);
// The line under the table, or null: why the controller column is hidden, or
// how single-button PlayStation shortcuts fire.
const char* assist_table_hint(const LauncherModel* m);

void draw_assist_tools_page(LauncherModel* m, const LauncherTheme* theme);
