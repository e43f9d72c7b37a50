// Wiring of the code-generation host: the project-root search, what goes into
// the launcher's description and when, and the hand-off to an executable that
// was already rebuilt.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/env_switch.h"
#include "base/exe_paths.h"
#include "codegen/codegen_internal.h"

// Finds the project, connects the launcher to the host's callbacks, and hands over to a rebuilt
// executable when there is one. velmora_codegen_host_apply stores the configuration, searches for
// the root, resolves the tools, fills the description and last tries the hand-off. The order
// matters: the relative paths are read through g_cfg, the search starts from g_exe_dir, and the
// callbacks and the rebuild script later work from the paths left in these globals. An empty path
// stands for one not found or not formed, and g_ready becomes true only once the root and the
// generator script are known.
const CodegenHostConfig* g_cfg;
bool g_ready;
char g_project_root[1024];
bool g_relaunch_is_helper;
char g_display_name[128];
char g_cfg_dir[256];
char g_out_dir[256];
char g_coverage_dir[256];
char g_funcs_h[256];
bool g_pass_funcs_h;
char g_cmake_target[256];
bool g_cfg_roots;
char g_cli_path[1100];
char g_build_dir[1100];
char g_exe_path[1100];
char g_helper_path[1100];
char g_exe_dir[1100];
char g_toolchain_root[1100];
char g_python_path[512];
char g_cmake_path[512];

static const char* or_default(const char* text, const char* fallback) { return text && text[0] ? text : fallback; }

// The parent as the search walks up: trailing separators, the last component
// and the separators before it go. A relative path with nothing left (or no
// separator) has the working folder "." as parent; an absolute one has "/".
static void parent_of(const char* path, char* out, size_t size) {
  std::string p = path;
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  while (!p.empty() && is_sep(p.back())) p.pop_back();
  // The cut falls just after the last separator: "/a/b/" is first trimmed to "/a/b", cut to "/a/"
  // and then trimmed to "/a".
  size_t cut = p.size();
  while (cut > 0 && !is_sep(p[cut - 1])) cut--;
  p.resize(cut);
  while (!p.empty() && is_sep(p.back())) p.pop_back();
  if (p.empty()) p.assign(1, is_sep(path[0]) ? '/' : '.');
  codegen_copy_text(out, size, p.c_str());
  // A parent cut to fit would name some other folder, so it is given as empty text, which ends the
  // search.
  if (p.size() >= size) out[0] = 0;
}

static const char* cli_rel() { return or_default(g_cfg ? g_cfg->cli_path : nullptr, "velmora/velmora_cli.py"); }
static const char* marker_rel() { return or_default(g_cfg ? g_cfg->root_marker : nullptr, "recomp/bank00.cfg"); }

// Both files must exist, so neither alone marks a project. With the defaults, "/home/p" needs
// "/home/p/velmora/velmora_cli.py" and "/home/p/recomp/bank00.cfg". A path too long to join counts
// as no match.
static bool folder_qualifies(const char* folder) {
  char script[kHostPathSize], marker[kHostPathSize];
  return codegen_path_join(script, sizeof script, folder, cli_rel()) &&
         codegen_path_join(marker, sizeof marker, folder, marker_rel()) && codegen_path_is_file(script) &&
         codegen_path_is_file(marker);
}

// Climbs from the start folder until one qualifies and leaves that one in g_project_root. At most
// eight folders are tried, the start and seven ancestors; on failure g_project_root is not
// touched.
static bool search_from(const char* start) {
  char folder[1024];
  codegen_copy_text(folder, sizeof folder, start);
  if (strlen(start) >= sizeof folder) return false;
  for (int tried = 0; tried < 8; tried++) {
    if (folder_qualifies(folder)) {
      codegen_copy_text(g_project_root, sizeof g_project_root, folder);
      return true;
    }
    char parent[1024];
    parent_of(folder, parent, sizeof parent);
    // At the top the parent equals the folder: "/" gives "/" and "." gives ".". Without this stop
    // the same folder would be tested until the count runs out.
    if (!parent[0] || strcmp(parent, folder) == 0) return false;
    codegen_copy_text(folder, sizeof folder, parent);
  }
  return false;
}

// The environment's root when it qualifies; then the executable's own tree,
// then the working folder's, so that a setup build started from inside some
// other project never adopts (and runs) that project's executable.
static bool find_project_root() {
  g_project_root[0] = 0;
  const char* env_name = or_default(g_cfg->project_root_env, "VELMORA_PROJECT_ROOT");
  const char* from_env = env_switch_value_as("VELMORA_PROJECT_ROOT", env_name);
  // The named root must qualify by itself, with no climb to its parents. One that does not is
  // passed over, and the search goes on as if it were unset.
  if (from_env && from_env[0] && folder_qualifies(from_env)) {
    codegen_copy_text(g_project_root, sizeof g_project_root, from_env);
    return true;
  }
  if (g_exe_dir[0] && search_from(g_exe_dir)) return true;
  char cwd[1024];
  if (getcwd(cwd, sizeof cwd) && cwd[0] && search_from(cwd)) return true;
  return false;
}

// A different configuration drops g_ready, because the root found for the old one need not hold
// the new one's files. Configurations are told apart by address, not by content.
static void make_current(const CodegenHostConfig* config) {
  if (g_cfg == config) return;
  g_cfg = config;
  g_ready = false;
}

static void set_setup_required(RecompLauncherCGameDesc* desc) {
  desc->setup_required = 1;
  desc->setup_requires_prepare = 1;
}

// Starts the rebuilt executable in place of this setup build. Returns only
// when the hand-off is skipped or fails.
static void handoff_check() {
  // The second switch is set below for the child, so an executable started by a hand-off does not
  // start another in turn.
  if (env_switch_on("VELMORA_NO_HANDOFF") || env_switch_on("VELMORA_SETUP_HANDOFF")) return;
  struct stat rebuilt;
  if (stat(g_exe_path, &rebuilt) != 0 || S_ISDIR(rebuilt.st_mode)) return;
  char running_path[1024];
  struct stat running;
  if (velmora_exe_path(running_path, sizeof running_path) && stat(running_path, &running) == 0) {
    // The same file under any name: this is the rebuilt executable itself.
    if (running.st_dev == rebuilt.st_dev && running.st_ino == rebuilt.st_ino) return;
    // Seconds decide first and nanoseconds break a tie: 100 s 7 ns is newer than 100 s 3 ns. Equal
    // times count as not newer, so the hand-off goes on.
    bool newer = running.st_mtim.tv_sec > rebuilt.st_mtim.tv_sec || (running.st_mtim.tv_sec == rebuilt.st_mtim.tv_sec &&
                                                                     running.st_mtim.tv_nsec > rebuilt.st_mtim.tv_nsec);
    if (newer) {
      fprintf(stderr,
              "velmora-codegen: %s is newer than the rebuilt game in build/ — rebuild before playing, or the update "
              "does nothing\n",
              running_path);
      return;
    }
  }
  fprintf(stderr, "velmora-codegen: this is the setup build; the rebuilt game is %s — starting it instead\n",
          g_exe_path);
  PlatformEnvBlock env;
  codegen_child_env(&env);
  platform_env_set(&env, "VELMORA_SETUP_HANDOFF", "1");
  const char* argv[] = {g_exe_path, "--launcher", nullptr};
  PlatformSpawnSpec spec;
  spec.argv = argv;
  spec.envp = platform_env_pointers(&env);
  spec.cwd = g_project_root;
  int error = 0;
  // _exit runs no exit handlers and flushes no stdio buffers, hence the fflush before it.
  if (platform_spawn_spec(spec, &error) > 0) {
    fflush(nullptr);
    _exit(0);
  }
  fprintf(stderr, "velmora-codegen: could not start it (%d: %s) — staying in the setup host\n", error, strerror(error));
}

// Leaves the description untouched unless a project is found. The paths are cleared first, so a
// second call does not keep the root, tools or build folder of the one before.
void velmora_codegen_host_apply(RecompLauncherCGameDesc* desc, const CodegenHostConfig* config) {
  if (!desc || !config || !config->cmake_target || !config->exe_name) return;
  g_cfg = config;
  g_ready = false;
  g_relaunch_is_helper = false;
  g_project_root[0] = g_cli_path[0] = g_python_path[0] = g_cmake_path[0] = 0;
  g_build_dir[0] = g_exe_path[0] = g_helper_path[0] = 0;

  codegen_copy_text(g_display_name, sizeof g_display_name, or_default(config->display_name, "Game"));
  codegen_copy_text(g_cfg_dir, sizeof g_cfg_dir, or_default(config->cfg_dir, "recomp"));
  codegen_copy_text(g_out_dir, sizeof g_out_dir, or_default(config->out_dir, "src/gen"));
  codegen_copy_text(g_coverage_dir, sizeof g_coverage_dir, or_default(config->coverage_dir, "recomp/coverage"));
  codegen_copy_text(g_cmake_target, sizeof g_cmake_target, config->cmake_target);
  g_cfg_roots = config->cfg_roots != 0;
  // Null and empty differ here, so or_default cannot serve: null passes the default path, while an
  // empty text turns the argument off.
  g_pass_funcs_h = !config->funcs_h || config->funcs_h[0];
  codegen_copy_text(g_funcs_h, sizeof g_funcs_h, config->funcs_h ? config->funcs_h : "recomp/funcs.h");

  if (!velmora_exe_dir_path(".", g_exe_dir, sizeof g_exe_dir)) g_exe_dir[0] = 0;

  if (!find_project_root()) return;
  if (!codegen_path_join(g_cli_path, sizeof g_cli_path, g_project_root, cli_rel()) ||
      !codegen_path_is_file(g_cli_path)) {
    g_cli_path[0] = 0;
    return;
  }
  char reason[256];
  // The result is not tested: missing tools do not stop the setup, since the callbacks written
  // below can fetch them later.
  resolve_tools(reason, sizeof reason);
  g_ready = true;

  desc->setup_enabled = 1;
  desc->toolchain_step = 1;
  desc->toolchain_is_ready = host_toolchain_is_ready;
  desc->ensure_toolchain = host_ensure_toolchain_with_progress;
  desc->toolchain_update_available = host_toolchain_update_available;
  desc->toolchain_download_note = toolchain_download_note();
  desc->prepare_generate = host_prepare_generate;
  desc->prepare_uses_rom = 1;
  desc->prepare_step_title = "Generate C sources & rebuild";
  desc->prepare_progress_text = "Generating sources…";
  desc->prepare_done_text = "Sources ready — building…";

  // Stays true as long as the build folder and executable paths can be formed; whether either
  // exists is not asked. False selects the manual mode, where no rebuild callback is written.
  bool rebuild_mode = true;
  const char* build_env =
      env_switch_value_as("VELMORA_BUILD_DIR", or_default(config->build_dir_env, "VELMORA_BUILD_DIR"));
  if (build_env && build_env[0]) {
    codegen_copy_text(g_build_dir, sizeof g_build_dir, build_env);
  } else if (!codegen_path_join(g_build_dir, sizeof g_build_dir, g_project_root,
                                or_default(config->build_dir_name, "build"))) {
    g_build_dir[0] = 0;
    rebuild_mode = false;
  }
  if (rebuild_mode) {
    char file_name[300];
    codegen_copy_text(file_name, sizeof file_name, config->exe_name);
    rebuild_mode = codegen_path_join(g_exe_path, sizeof g_exe_path, g_build_dir, file_name);
    if (!rebuild_mode) g_exe_path[0] = 0;
  }
  if (rebuild_mode) {
    desc->prepare_label = "Generate & rebuild…";
    desc->prepare_help = config->rebuild_help
                             ? config->rebuild_help
                             : "Regenerates sources with the local velmora SDK, then quits and rebuilds via a helper "
                               "so the running executable is never replaced while it runs. You must legally own "
                               "this ROM.";
    desc->rebuild_progress_text = "Scheduling rebuild…";
    desc->rebuild_done_text = "Exiting for the rebuild — a terminal will finish the build…";
    desc->rebuild_game = host_rebuild_game;
    desc->rebuild_after_prepare = 1;
    desc->relaunch_after_rebuild = 1;
  } else {
    desc->prepare_label = "Generate sources…";
    desc->prepare_help = config->manual_help
                             ? config->manual_help
                             : "Regenerates sources with the local velmora SDK. CMake/build dir not found — rebuild "
                               "manually with cmake --build, then relaunch.";
    // Replaces the text set earlier, which announces a build that does not follow in this mode.
    desc->prepare_done_text = "Sources generated. Rebuild manually, then relaunch.";
  }

  // The setup build cannot play: it always needs the generate-and-rebuild
  // road (missing sources and the force switch say the same).
  set_setup_required(desc);
  // Comes last because it may end the process; when it returns, the description is already
  // complete.
  if (rebuild_mode) handoff_check();
}

// Can run before velmora_codegen_host_apply, so it finds the executable's folder and the root
// itself. Without a project the answer is 0, while a marker path too long to form counts as
// missing sources.
int velmora_codegen_host_sources_missing(const CodegenHostConfig* config) {
  if (!config || !config->cmake_target || !config->exe_name) return 0;
  make_current(config);
  if (!g_exe_dir[0] && !velmora_exe_dir_path(".", g_exe_dir, sizeof g_exe_dir)) g_exe_dir[0] = 0;
  if (!g_ready && !find_project_root()) return 0;
  if (!g_project_root[0]) return 0;
  char marker[kHostPathSize];
  const char* rel = or_default(config->sources_marker, "src/gen/dispatch_v2.c");
  if (!codegen_path_join(marker, sizeof marker, g_project_root, rel)) return 1;
  return codegen_path_is_file(marker) ? 0 : 1;
}

void velmora_codegen_host_autowire(RecompLauncherCGameDesc* desc, const char* display_name) {
  if (!desc) return;
  // Static because g_cfg and the configuration's own fields keep these addresses after the return.
  static char s_base_name[256];
  if (!velmora_exe_basename(s_base_name, sizeof s_base_name)) return;
  static CodegenHostConfig s_config;
  s_config = CodegenHostConfig{};
  s_config.display_name = display_name;
  s_config.cmake_target = s_base_name;
  s_config.exe_name = s_base_name;
  s_config.cfg_roots = 1;
  velmora_codegen_host_apply(desc, &s_config);
}
