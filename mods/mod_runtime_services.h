// The mods runtime's plain entry points: start-up and commit for the host,
// plugin and callback registration for the game's built-in mods, option and
// resource queries for plugins and variants, and the emulation hooks the
// runtime calls (connected through snes_mod_runtime_install_hooks).
// Results are 1 for success or yes, 0 for failure or no; texts are written
// into caller buffers, always NUL-terminated. Main thread only.
#pragma once
#include "base/types.h"

extern "C" {

typedef void (*snes_mod_activate_fn)();
typedef void (*snes_mod_reset_fn)();
typedef void (*snes_mod_frame_fn)();
typedef int (*snes_mod_apu_write_fn)(u16 address, u8 value);

// NULL folder means "mods"; NULL game id or digest mean empty.
int snes_mod_runtime_initialize_c(const char* mods_dir, const char* game_id, const char* rom_sha256);
// NULL or empty path skips the ROM check; 1 also while uninitialised.
int snes_mod_runtime_commit_c(const char* rom_path);
void snes_mod_runtime_activate_plugins_c();
// Never NULL; valid until the next call into the mods runtime.
const char* snes_mod_runtime_last_error_c();
// Why the last commit could not save the selection ("<file>: <reason>"), or
// the empty text when it was saved. Never NULL.
const char* snes_mod_runtime_state_notice_c();

int snes_mod_runtime_feature_enabled_c(const char* package_id, const char* feature_id);
int snes_mod_runtime_feature_option_value_c(const char* package_id, const char* feature_id, const char* option_id,
                                            char* buffer, size_t size);
int snes_mod_runtime_resource_path_c(const char* package_id, const char* feature_id, const char* resource_id,
                                     char* buffer, size_t size);

// -1 when not installed; else the name of its first version goes to `name` and
// the result tells whether `version` (any when NULL or empty) is installed.
int snes_mod_runtime_have_package_c(const char* package_id, const char* version, char* name, int name_size);
// Features of the selected version still missing a required file; their ids, comma-separated.
int snes_mod_runtime_missing_files_c(const char* package_id, char* buffer, unsigned buffer_size);
int snes_mod_runtime_package_root_c(const char* package_id, const char* version, char* buffer, int buffer_size);

void snes_mod_runtime_frame_tick_c();
// 1 when a callback swallowed the CPU's write to an APU port.
int snes_mod_runtime_filter_apu_write_c(u16 address, u8 value);
// A power of two 1024..131072, and no different size asked before.
int snes_mod_request_synthetic_sram_c(unsigned bytes);
unsigned snes_mod_runtime_synthetic_sram_size_c();

// A package the program writes into the mods folder at every start (the
// game's own): the launcher offers no Remove for it, since it would come
// back. Null forgets every one.
int snes_mod_register_builtin_package(const char* id);
int snes_mod_register_activation_plugin(const char* id, snes_mod_activate_fn activate);
int snes_mod_register_presentation_plugin(const char* id, snes_mod_activate_fn activate);
int snes_mod_register_reset_callback(snes_mod_reset_fn fn);
int snes_mod_register_frame_callback(snes_mod_frame_fn fn);
int snes_mod_register_apu_write_callback(snes_mod_apu_write_fn fn);

}  // extern "C"

// Connects the runtime's frame tick, APU-write filter and SRAM query to this library.
void snes_mod_runtime_install_hooks();
