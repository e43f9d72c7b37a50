// The SNES family keeps its settings in the game's INI file (config.ini by
// default), shared with the runtime. Before the launcher builds its model the
// file's keys override the host's settings block, each key the host reads too
// read as the host reads it (with its includes and config.local.ini over it),
// so the block shows what the game will play by; when the launcher closes
// only the keys the user changed in this run are written back, in one
// replacement of the file, so comments, other sections and unknown keys survive. Other consoles keep
// their settings elsewhere: for them both operations do nothing.
#pragma once

struct RecompLauncherCSettings;
struct RecompLauncherCGameDesc;

// A description whose system label is "SUPER NINTENDO" (any letter case).
bool launcher_settings_supported(const RecompLauncherCGameDesc* desc);
// Reads the description's config file (or "config.ini"), then
// config.local.ini in the working directory, into the block.
void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCGameDesc* desc);
// Writes the keys whose values differ between `current` and `baseline`, all
// in one replacement of the file. False when the file could not be written
// (read-only by its mode included; it is then kept as it was).
bool launcher_settings_save(const RecompLauncherCSettings* current, const RecompLauncherCSettings* baseline,
                            const RecompLauncherCGameDesc* desc);
// Why the last save returned false: "<file>: <reason>".
const char* launcher_settings_save_problem();
// After a save that wrote the file, the changes that will not be there at the
// next start because a file read later sets the key too (config.local.ini;
// an included file, for a key the game's rewrite does not put after the
// include): "<key> is set in <file>, which overrides <config file>" (several
// joined by "; "), or "".
const char* launcher_settings_save_note();
// The fields of the file's keys that this run left as the model showed them
// get back the value read (`loaded`, before the model fitted it to its
// choices), so the host takes an untouched value as it was.
void launcher_settings_keep_untouched(RecompLauncherCSettings* current, const RecompLauncherCSettings* baseline,
                                      const RecompLauncherCSettings* loaded, const RecompLauncherCGameDesc* desc);
