// What the lobby uses of the launcher's pickers and of the Mods page's
// feature routines, in one place: asking for the game's file, whether the
// built-in file browser is showing, asking for a mod feature's files and
// drawing a feature's option row.
#pragma once
#include <functional>

#include "mods/launcher_mod_provider.h"

struct LauncherModel;

// The game-file picker with these patterns (none: any file); the chosen file
// becomes the game.
void lobby_request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                              const char* description);
// The launcher's own file browser is open (a dialog then waits for it).
bool lobby_builtin_browser_open();

// The required files of a feature still without a path, one pick after
// another (after the feature was switched on).
void lobby_prompt_missing_resources(LauncherModel* m, const char* package_id, const char* feature_id);
// One pick for a resource; its path goes to the mods provider.
void lobby_pick_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                         const RecompLauncherCModResource& r);
// A feature option's row, as the Mods page draws it.
void lobby_draw_feature_option(LauncherModel* m, const RecompLauncherCModFeature* f, const RecompLauncherCModOption* o);
