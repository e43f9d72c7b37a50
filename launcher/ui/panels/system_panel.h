// The system panel of the settings screen: the BIOS choice (a named BIOS the
// game needs, the Game Boy Advance BIOS, or a BIOS in place of the bundled
// OpenBIOS) and, for the PlayStation, the profile-guided FMV build.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The BIOS line's value: the chosen path, else for a named BIOS "Found
// automatically" (usable) or "Not selected"; otherwise "Retail GBA BIOS
// required" on the GBA, else "OpenBIOS".
const char* system_bios_value(const LauncherModel* m);
// A named BIOS's status line into `out`: the check's message, else the name
// with "OK" or "required". True when it reads as fine (usable, no warning).
bool system_bios_status(const LauncherModel* m, char* out, int size);
// Why "Optimize FMV Playback" cannot start, or null when it can: "A build job
// is already running." or "Select a disc image first.".
const char* system_pgo_blocker(const LauncherModel* m);

void panel_system_draw(LauncherModel* m, const LauncherTheme* theme);
