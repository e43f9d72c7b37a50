// The code-generation host's entry points around the start-up launcher.
#pragma once

struct RecompLauncherCGameDesc;

// Fills the launcher description's code-generation callbacks and texts when
// the executable's base name is known; may hand off to a rebuilt executable.
void velmora_codegen_host_autowire(RecompLauncherCGameDesc* desc, const char* display_name);

// After a launcher rebuild: starts the rebuilt executable and ends the process
// with status 0; on failure prints a message and ends it with status 1.
[[noreturn]] void velmora_codegen_host_relaunch_or_exit(const char* rom_path);
