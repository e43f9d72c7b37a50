// The game's built-in mod package "brazenwingvesk.gameplay": one feature per
// built-in mod (each naming its plugin), the stage-select and custom-music
// options and the music folder. It ships inside the program and is written
// into the mods folder at start-up, targeting the identity in force.
#pragma once
#include <string>

extern const char kVeskBuiltinPackageId[];
extern const char kVeskBuiltinPackageVersion[];

// The manifest text for a target of game id and lower-case SHA-256.
std::string VeskBuiltinPackageManifest(const char* game_id, const char* rom_sha256);
// Writes the manifest to packages/<id>/<version>/manifest.toml under the mods
// folder unless that file already holds it. False when it could not be written.
bool VeskPublishBuiltinPackage(const char* mods_dir, const char* game_id, const char* rom_sha256);
