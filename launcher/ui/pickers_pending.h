// Interim: the launcher's file and folder picks until the pickers land.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

using PickDone = std::function<void(const char* path)>;
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                  PickDone done);
void ui_pick_folder(LauncherModel* m, const char* title, PickDone done);

// Interim test hook: answers every pick.
extern std::function<void(int kind, const std::string& title, const std::vector<std::string>& patterns,
                          const std::string& description, const PickDone& done)>
    g_pick_answer;

// Interim: the panel drawing routines of the game panel's family.
#include <cstddef>
const char* elide_left(const char* text, float width, char* out, size_t size);
struct LauncherTheme;
void draw_save_row(LauncherModel* m, const LauncherTheme* theme);
void ui_pick_save_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                       PickDone done);
