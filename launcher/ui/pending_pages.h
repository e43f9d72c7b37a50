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

// The game's save row (save RAM and password) until the game panel exists:
// nothing.
void placeholder_save_row(LauncherModel* m, const LauncherTheme* theme);

// File and folder choices until the pickers exist: every request is
// answered as cancelled (done gets null), unless a test answers it through
// g_placeholder_pick_answer. The patterns are passed on one by one as they
// are, never joined into a command.
void placeholder_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns,
                           const char* description, std::function<void(const char*)> done);
void placeholder_pick_save_file(LauncherModel* m, const char* title, std::vector<std::string> patterns,
                                const char* description, std::function<void(const char*)> done);
void placeholder_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> done);
// kind: 0 an existing file, 1 a file to create, 2 a folder.
extern std::function<void(int kind, const std::string& title, const std::vector<std::string>& patterns,
                          const std::string& description, const std::function<void(const char*)>& done)>
    g_placeholder_pick_answer;
void placeholder_request_bios_picker(LauncherModel* m, const char* title, bool in_setup);

// Until the panels' drawing routines have it: the text when it fits `width`
// pixels, else "…" followed by the longest tail that fits ("…" alone when
// none does); returns out.
const char* placeholder_elide_left(const char* text, float width, char* out, size_t size);

// A page of the body (the netplay pages, the lobby) by title.
void placeholder_page_draw(const char* title);
