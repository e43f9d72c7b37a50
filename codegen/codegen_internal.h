// State and helpers shared by the parts of the code-generation host: the
// project and tool paths found at start-up, the generator's log, the
// environment the found toolchain adds for child processes, and the seams the
// tests use.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "base/env_switch.h"
#include "codegen/codegen_host.h"
#include "platform/spawn.h"

// Written by velmora_codegen_host_apply and by the jobs (one at a time).
extern const CodegenHostConfig* g_cfg;
extern bool g_ready;
extern char g_project_root[1024];
extern bool g_relaunch_is_helper;
extern char g_display_name[128];
extern char g_cfg_dir[256];
extern char g_out_dir[256];
extern char g_coverage_dir[256];
extern char g_funcs_h[256];
extern bool g_pass_funcs_h;
extern char g_cmake_target[256];
extern bool g_cfg_roots;
extern char g_cli_path[1100];
extern char g_build_dir[1100];
extern char g_exe_path[1100];
extern char g_helper_path[1100];
extern char g_exe_dir[1100];
extern char g_toolchain_root[1100];
extern char g_python_path[512];
extern char g_cmake_path[512];

// The generator's log (velmora_rebuild.log in the build folder).
extern FILE* g_step_log;
extern char g_step_log_path[1400];
extern char g_step_errs[6][200];
extern int g_step_err_n;
extern char g_step_hint[256];

enum { kHostPathSize = 1100, kToolPathSize = 512 };

// Copies `text` (null: empty) into `out`, cut to its size.
void codegen_copy_text(char* out, size_t size, const char* text);
// Formats into `out`, cut to its size; does nothing without room.
void codegen_format_text(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The first part, "/" unless it is empty or ends in "/" or "\", then the
// second. False when the result does not fit.
bool codegen_path_join(char* out, size_t size, const char* first, const char* second);
bool codegen_path_is_file(const char* path);
bool codegen_path_is_folder(const char* path);

// Variables the active toolchain sets for every child process (PATH among
// them). Changed by the tool search; read when a child is started.
void codegen_env_clear();
void codegen_env_set(const char* name, const char* value);
// The value a child would see: the toolchain's, else the process's; empty when unset.
std::string codegen_env_get(EnvSwitchName name);
// The environment for a child: this process's with the toolchain's variables.
void codegen_child_env(PlatformEnvBlock* block);

// Runs argv (argv[0] a path) without a terminal of its own and waits. False
// when it could not be started; else true with its exit status (128 + signal
// after a signal).
bool run_cmdline_wait(const char* const* argv, int* status);

// The generate job: one line of the generator's output; the key lookup of its
// progress lines (compact JSON).
void handle_progress_line(const char* line, RecompLauncherProgressFn progress, void* context);
void step_log_line(const char* line);
int json_get_string(const char* json, const char* key, char* out, size_t size);
// The generator run itself: 1 on exit status 0.
int run_generate_win(const char* rom_path, RecompLauncherProgressFn progress, void* context, char* error,
                     size_t error_size);

// The tool search and the pack.
int resolve_tools(char* reason, size_t size);
void activate_toolchain();
int resolve_pack_under(const char* base, char* out, size_t size);
int collect_cache_bases(char bases[5][1400]);
int preferred_cache_root(char out[1400]);
// Unpacks a pack's zip in-process (entries streamed to disk a chunk at a
// time) and installs it as `destination`; 1 when a pack lies there after.
int extract_zip(const char* zip_path, const char* destination, char* error, size_t size);
// What a pack's zip may unpack to: in all, and in any one file.
constexpr unsigned long long kPackMaxExpanded = 3ull << 30;
constexpr unsigned long long kPackMaxEntry = 512ull << 20;
// True when `installed` is an older version than `latest` ("v" prefixes and
// dot-separated decimal numbers; text that is not a number ends the compare).
bool toolchain_version_older(const char* installed, const char* latest);

// Where the pack is downloaded from and what it must be. The defaults are
// build settings; tests point them at a server on the loopback address.
struct CodegenToolchainSource {
  std::string asset_url;      // the pinned pack (https only, except on 127.0.0.1)
  std::string release_query;  // answers with the latest release's "tag_name"
  std::string version;        // the release the pinned digest belongs to
  std::string sha256;         // lower-case hex of the pack; empty: no download
};
CodegenToolchainSource& codegen_toolchain_source();
// True for an https address, or an http one on 127.0.0.1.
bool toolchain_url_allowed(const std::string& url);
// Why this build cannot download the pack (no pinned digest, an address that
// is not https), for the setup wizard; null when it can.
const char* toolchain_download_note();

// Where the relaunch learns which executable to start (the launcher by
// default); tests give their own.
typedef int (*CodegenRelaunchSource)(char* buffer, size_t size);
void codegen_set_relaunch_source(CodegenRelaunchSource source);
// Whether the launcher was closed during the step that asked for the
// relaunch (the launcher by default): the rebuild then builds and starts
// nothing. Tests give their own.
typedef int (*CodegenRelaunchClosesSource)();
void codegen_set_relaunch_closes_source(CodegenRelaunchClosesSource source);
// The terminal the rebuild script runs in: the program (run as
// "<program> -e bash <script>"), or null when it runs detached.
bool rebuild_terminal(char* out, size_t size);
// The script's text for the current host state and a parent process id.
std::string rebuild_script_text(long parent_pid);
