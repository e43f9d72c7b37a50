// The code-generation host: finds the project tree (the generator script and
// the game's configuration) and the build tools, writes the generate, rebuild
// and toolchain callbacks into the launcher's description, hands off to an
// executable that was already rebuilt, and after a rebuild starts the deferred
// rebuild script or the rebuilt executable.
#pragma once
#include <cstdint>

#include "launcher/model/launcher_records.h"

// What velmora_codegen_host_apply works from. Texts are borrowed for the
// process lifetime; null or empty selects the default named beside each.
struct CodegenHostConfig {
  const char* display_name;      // "Game"
  const char* project_root_env;  // "VELMORA_PROJECT_ROOT"
  const char* build_dir_env;     // "VELMORA_BUILD_DIR"
  const char* force_setup_env;   // "VELMORA_FORCE_SETUP"
  const char* cli_path;          // "velmora/velmora_cli.py", relative to the root
  const char* root_marker;       // "recomp/bank00.cfg"
  const char* cfg_dir;           // "recomp"
  const char* out_dir;           // "src/gen"
  const char* funcs_h;           // null: "recomp/funcs.h"; empty: none passed
  const char* sources_marker;    // "src/gen/dispatch_v2.c"
  const char* coverage_dir;      // "recomp/coverage"
  const char* build_dir_name;    // "build"
  const char* cmake_target;      // required
  const char* exe_name;          // required
  const char* expected_crc32;    // passed to the generator when not empty
  const char* expected_sha256;   // passed to the generator when not empty
  int32_t cfg_roots;             // nonzero passes --cfg-roots
  const char* rebuild_help;      // replaces the rebuild mode's help line
  const char* manual_help;       // replaces the manual mode's help line
};

// Fills the description's code-generation block with the running executable's
// base name as target and executable; may hand off to a rebuilt executable.
void velmora_codegen_host_autowire(RecompLauncherCGameDesc* desc, const char* display_name);
// Finds the project and the tools and writes the code-generation block; may
// end the process (hand-off). Does nothing for a null argument or a config
// without cmake_target or exe_name.
void velmora_codegen_host_apply(RecompLauncherCGameDesc* desc, const CodegenHostConfig* config);
// 1 when a project was found and its generated sources are missing.
int velmora_codegen_host_sources_missing(const CodegenHostConfig* config);
// After a launcher rebuild: writes rom.cfg, starts the deferred rebuild script
// (or the executable to relaunch) and ends the process with status 0; on
// failure prints a message and ends it with status 1.
[[noreturn]] void velmora_codegen_host_relaunch_or_exit(const char* rom_path);

// The callbacks written into the description (run on the launcher's worker
// thread, except the readiness and update checks).
int host_toolchain_is_ready(void);
int host_ensure_toolchain_with_progress(int mode, const char* zip_path, char* error, int error_size,
                                        RecompLauncherProgressFn progress, void* context);
int host_toolchain_update_available(char* installed, int installed_size, char* latest, int latest_size);
int host_prepare_generate(const char* rom_path, char* out, int out_size, char* error, int error_size,
                          RecompLauncherProgressFn progress, void* context);
int host_rebuild_game(const char* input_path, char* out, int out_size, char* error, int error_size,
                      RecompLauncherProgressFn progress, void* context);
