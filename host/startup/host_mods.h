// The host's mods runtime: started with the mods folder beside the executable
// for the identity in force, the game's expected ROM where the build names
// its digest, else the ROM the player is about to play; and the provider the
// launcher gets, whose catalog follows the ROM chosen there.
#pragma once

struct RecompLauncherCModProvider;

// Chooses the mods folder ("mods/preloaded" beside the executable, or in the
// working folder with --config) and, where the build names the ROM's digest,
// starts the runtime for it. Nothing without a game id.
void HostModsConfigure(bool have_config_arg);
// Without a digest in the build: starts the runtime for this ROM's identity,
// or moves it there from another ROM's (the selection saved first, so nothing
// the player chose is lost). A file that does not load as a ROM changes
// nothing. Returns whether the runtime is ready.
bool HostModsFollowRom(const char* rom_path);
// The runtime's provider for the launcher (null while the runtime is not
// ready): its commit first follows the ROM it is given.
const RecompLauncherCModProvider* HostModsLauncherProvider();
