// Developer aids that let the launcher run without a person at the keyboard:
// a script from LNG_SCRIPT played one command per frame (views, players,
// binding captures, window size, clicks, keys, text, waits, screenshots,
// quit), and PNG screenshots of the GL back buffer. The frame loop loads the
// script before its first frame and steps it after drawing, before presenting,
// so a screenshot shows the frame just drawn.
//
// Commands, separated by ";": "view:<name>", "player:<n>", "capbtn:<n>",
// "caphk:<n>", "size:<w>x<h>", "click:<x>,<y>", "key:<name>", "text:<text>",
// "wait:<frames>", "shot:<path>", "quit".
#pragma once

struct LauncherPlatform;
struct LauncherModel;

// Loads LNG_SCRIPT (up to 64 commands) and starts it from its first command.
void launcher_debug_init();
// A script with at least one command is loaded.
bool launcher_debug_active();
// Plays one step against the model; true when the script ends the launcher,
// which then also sets the model's action to quit. Nothing once an action is set.
bool launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
// One step while no model is drawn: only the window and input commands run,
// the others wait. True when the script ends the launcher.
bool launcher_debug_step_pending(LauncherPlatform* platform);
// Writes the back buffer's width x height pixels from (0,0) as an RGB PNG.
bool launcher_capture_png(const char* path, int width, int height);
