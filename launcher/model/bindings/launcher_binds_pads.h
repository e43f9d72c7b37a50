// Pad helpers of the binding front shared by the consoles that keep their
// pads in an input.ini beside the keyboard file (PlayStation and N64).
// Players are indices 0-7.
#pragma once
#include <cstddef>

#include "launcher/model/bindings/launcher_pad_info.h"

struct LauncherModel;
struct LumPadSpec;

// True for an empty name and for "Gamepad", the name of a pad that reports
// none.
bool lb_placeholder_name(const char* name);
// "Controller " and the GUID for a GUID shorter than 8 characters,
// "Controller …" and its last 8 characters for a longer one, "Controller"
// without one.
void lb_fallback_pad_name(const char* guid, char* out, size_t size);
// The name a pad profile is saved under: the player's display name, or the
// fallback name of the player's GUID when the display name is a placeholder.
void lb_pad_profile_name(const LauncherModel* m, int index, char* out, size_t size);
// The player's pad GUID when the player is on a gamepad and has one, else null.
const char* lb_gamepad_guid(const LauncherModel* m, int index);
// Moves every gamepad player whose pad has `guid` to the keyboard.
void lb_release_pad(LauncherModel* m, const char* guid);
// The player's joystick id (0: none connected), kept in the settings as id + 1.
void lb_set_joystick(LauncherModel* m, int index, int joystick_id);
// The connected pad of the player: the one with the player's joystick id and
// GUID, else the first with the GUID; null when none has it.
const LauncherPadInfo* lb_connected_pad(const LauncherModel* m, int index, const LauncherPadInfo* pads, int count);

// The pad-file side of a gamepad player's profile, on the console's layout and
// pad file. Saving stores the profile name above, the file's custom flag and
// the player's deadzone (0-100), and the display name takes the name.
void lb_save_pad_profile(LauncherModel* m, int index, const LumPadSpec* layout, const char* pad_path);
// A non-empty name (control bytes dropped) becomes the pad's custom name and
// the display name; needs a GUID.
void lb_rename_pad(LauncherModel* m, int index, const LumPadSpec* layout, const char* pad_path, const char* name);
// Forgets the player's pad (any source), moves every player on it to the
// keyboard and refreshes every label.
void lb_forget_pad(LauncherModel* m, int index, const LumPadSpec* layout, const char* pad_path);
