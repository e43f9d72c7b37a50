// The deferred rebuild: the rebuild job writes a bash script into the build
// folder; after the launcher has closed, the relaunch starts it (in a terminal
// when there is one, else detached with its output in the build log) and ends
// this process. The script waits for this process to be gone, configures the
// project when it has no CMake cache yet, builds the game's target, and starts
// the rebuilt executable with --launcher, unless the player closed the
// launcher during the step: then the build is finished and nothing starts.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/env_switch.h"
#include "base/ini_text.h"
#include "codegen/codegen_internal.h"
#include "codegen_settings.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "platform/fs.h"

// Takes a rebuild from a launcher callback to a running process in two stages. host_rebuild_game
// checks the tools, writes the text from rebuild_script_text to g_helper_path and sets
// g_relaunch_is_helper. velmora_codegen_host_relaunch_or_exit later reads that flag, asks the
// relaunch source for the path to start, and ends the process on every road. The script carries
// the paths as they were when it was written, while the starter's process id and the build-only
// wish reach it as arguments, when they are final.
static const char* const kScriptName = "recomp_deferred_rebuild.sh";

// The script's second argument when the launcher was closed during the step.
static const char* const kBuildOnly = "--build-only";

static CodegenRelaunchSource s_relaunch_source = recomp_launcher_relaunch_exe;
static CodegenRelaunchClosesSource s_relaunch_closes_source = recomp_launcher_relaunch_closes;

void codegen_set_relaunch_source(CodegenRelaunchSource source) {
  s_relaunch_source = source ? source : recomp_launcher_relaunch_exe;
}

void codegen_set_relaunch_closes_source(CodegenRelaunchClosesSource source) {
  s_relaunch_closes_source = source ? source : recomp_launcher_relaunch_closes;
}

// One shell word: the bytes between single quotes, each quote closed, escaped
// and reopened, so nothing in the value is ever read by the shell.
static std::string sh_quote(const char* value) {
  // For example, it's becomes 'it'\''s', and null becomes '', an empty word.
  std::string out = "'";
  for (const char* p = value ? value : ""; *p; p++) {
    if (*p == '\'')
      out += "'\\''";
    else
      out += *p;
  }
  return out + "'";
}

// Reads the host's globals, so the tool and build paths must be settled before the call. They
// become quoted assignments at the top, and the commands after them use only the variables, so a
// path with spaces or quotes stays one word.
std::string rebuild_script_text(long parent_pid) {
  std::string s;
  auto line = [&](const std::string& text) { s += text + "\n"; };
  auto value = [&](const char* name, const char* v) { line(std::string(name) + "=" + sh_quote(v)); };
  line("#!/usr/bin/env bash");
  line("# Rebuilds the game once the program that wrote this file has ended, then starts it.");
  value("GAME_NAME", g_display_name);
  value("PARENT_PID", std::to_string(parent_pid).c_str());
  value("CMAKE", g_cmake_path);
  value("BUILD_DIR", g_build_dir);
  value("EXE", g_exe_path);
  value("ROOT", g_project_root);
  value("TARGET", g_cmake_target);
  value("PACK", g_toolchain_root);
  value("PREFIX_PATH", CODEGEN_DEPS_PREFIX_PATH);
  line("# The process that starts this script names itself; it ends before the build begins.");
  // An argument that is empty or holds a non-digit keeps the id written above: 4711 replaces it,
  // 12a does not.
  line("case ${1:-} in '' | *[!0-9]*) ;; *) PARENT_PID=$1 ;; esac");
  line("# The launcher was closed while this step ran: build, but start nothing.");
  // Built from kBuildOnly so that the script and the relaunch agree on the spelling.
  line(std::string("BUILD_ONLY=0; if [ \"${2:-}\" = ") + kBuildOnly + " ]; then BUILD_ONLY=1; fi");
  line("LOG=\"$BUILD_DIR/velmora_rebuild.log\"");
  line("pause() { if [ -t 0 ]; then read -r -p 'Press Enter to close this window. ' _ || true; fi; }");
  line("if [ -t 1 ]; then printf '\\033]0;%s - rebuilding\\007' \"$GAME_NAME\"; fi");
  line("echo \"Waiting for $GAME_NAME to exit...\"");
  // Signal 0 is not delivered and only tests whether the process can be signalled, so this polls
  // once a second until the parent has gone.
  line("while kill -0 \"$PARENT_PID\" 2>/dev/null; do sleep 1; done");
  line("if [ -n \"$PACK\" ]; then");
  line("  export PATH=\"$PACK/bin:$PATH\"");
  line("  if [ -d \"$PACK/python/bin\" ]; then export PATH=\"$PACK/python/bin:$PATH\"; fi");
  line("  export TARSEL_TOOLCHAIN_DIR=\"$PACK\"");
  line("  if [ -f \"$PACK/bin/clang\" ]; then export CC=\"$PACK/bin/clang\"; fi");
  line("  if [ -f \"$PACK/bin/clang++\" ]; then export CXX=\"$PACK/bin/clang++\"; fi");
  line("  if [ -d \"$PACK/deps/lib/cmake/SDL3\" ]; then export SDL3_DIR=\"$PACK/deps/lib/cmake/SDL3\"; fi");
  line("  if [ -f \"$PACK/deps/include/zlib.h\" ]; then export ZLIB_ROOT=\"$PACK/deps\"; fi");
  line("  export PYTHONNOUSERSITE=1");
  line("fi");
  line("cd \"$ROOT\" || { echo \"Cannot enter $ROOT\"; pause; exit 1; }");
  // A folder that already has a cache is not configured again here, so PREFIX_PATH and the options
  // below count only for the first configure.
  line("if [ ! -f \"$BUILD_DIR/CMakeCache.txt\" ]; then");
  line("  # Files dated in the future (unpacked in another time zone) would keep the build from ever finishing.");
  line("  find . -name build -prune -o -type f -newermt now -exec touch -c -- {} +");
  line("  echo Configuring...");
  line("  configure=(-S \"$ROOT\" -B \"$BUILD_DIR\" -G Ninja -DCMAKE_BUILD_TYPE=Release)");
  line("  if [ -n \"$PREFIX_PATH\" ]; then configure+=(\"-DCMAKE_PREFIX_PATH=$PREFIX_PATH\"); fi");
  line("  if ! \"$CMAKE\" \"${configure[@]}\"; then");
  line("    echo");
  line("    echo 'Configure failed. Fix the errors above, then retry.'");
  line("    pause");
  line("    exit 1");
  line("  fi");
  line("fi");
  line("echo Building...");
  // In the detached run standard output already is the log, and tee would write each line there
  // twice. -ef compares device and inode, so the name used does not matter.
  line("if [ /dev/stdout -ef \"$LOG\" ]; then");
  line("  \"$CMAKE\" --build \"$BUILD_DIR\" --parallel --target \"$TARGET\" 2>&1");
  line("  status=$?");
  line("else");
  line("  # The log keeps everything; the window is spared CMake's re-check notes.");
  line("  \"$CMAKE\" --build \"$BUILD_DIR\" --parallel --target \"$TARGET\" 2>&1 | tee -a \"$LOG\" |");
  line("    grep --line-buffered -v -e '^-- GLOB mismatch!'");
  // $? would give grep's result, not CMake's: with CMake 1, tee 0 and grep 0 it would read as
  // success. Grep also returns 1 when it passes no line, which must not count as a failed build.
  line("  status=${PIPESTATUS[0]}");
  line("fi");
  line("if [ \"$status\" -ne 0 ]; then");
  line("  echo");
  line("  echo 'Build failed. Fix the errors above, then rebuild manually.'");
  line("  pause");
  line("  exit 1");
  line("fi");
  line("if [ \"$BUILD_ONLY\" = 1 ]; then");
  line("  echo \"$GAME_NAME is built. The launcher was closed during setup, so it is not started: run $EXE to play.\"");
  line("  if [ -t 1 ]; then echo 'This window closes itself in 10 s.'; sleep 10; fi");
  line("  exit 0");
  line("fi");
  line("echo \"Starting $GAME_NAME...\"");
  line("if [ -t 1 ]; then");
  line("  # In a terminal the game runs on its own, in a session of its own, so that");
  line("  # closing the window does not end it; its messages go to the log, not here.");
  line("  # The hang-up is ignored from before the fork: a window closed at once must not catch the game");
  line("  # before setsid has run. The script itself then ends by its own timer.");
  line("  trap '' HUP");
  line("  setsid \"$EXE\" --launcher >>\"$LOG\" 2>&1 </dev/null &");
  line("  echo \"$GAME_NAME is running. This window can be closed (it closes itself in 10 s): the game keeps running.\"");
  line("  echo \"Its messages go to $LOG.\"");
  line("  sleep 10");
  line("  exit 0");
  line("fi");
  line("# The game outlives this window.");
  line("trap '' HUP");
  // exec puts the game in the script's own process, so it keeps the script's output; in the
  // detached run that is the build log, when it could be opened.
  line("exec \"$EXE\" --launcher");
  return s;
}

// Only prepares the rebuild: nothing is compiled here, because the script does that after this
// process ends. Returns 1 once the script is in place, otherwise 0 with a message in error.
int host_rebuild_game(const char* input_path, char* out, int out_size, char* error, int error_size,
                      RecompLauncherProgressFn progress, void* context) {
  (void)input_path;
  size_t err_size = error_size > 0 ? (size_t)error_size : 0;
  // Cleared first, so that a job that fails cannot leave the mark of an earlier one and make the
  // relaunch treat its path as a script.
  g_relaunch_is_helper = false;
  if (!g_ready || !g_build_dir[0]) {
    codegen_copy_text(error, err_size, "Project tree is not available.");
    return 0;
  }
  char reason[256];
  // Searched again because the tools may have changed since the host was applied. When the fetch
  // fails, its own message in error is left as it is.
  if (!resolve_tools(reason, sizeof reason)) {
    if (progress) progress(context, 0.02f, "Toolchain missing — fetching…");
    if (!host_ensure_toolchain_with_progress(1, nullptr, error, error_size, progress, context)) return 0;
  }
  // Checked apart from the search, since the script would otherwise be written with an empty CMake
  // command.
  if (!g_cmake_path[0]) {
    codegen_copy_text(error, err_size, "CMake build environment is not available.");
    return 0;
  }
  if (progress) progress(context, 0.4f, "Scheduling rebuild after exit…");
  if (!codegen_path_join(g_helper_path, sizeof g_helper_path, g_build_dir, kScriptName)) {
    g_helper_path[0] = 0;
    codegen_copy_text(error, err_size, "Failed to form helper path.");
    return 0;
  }
  platform_mkdirs(g_build_dir);
  std::string text = rebuild_script_text((long)getpid());
  // Made whole under a temporary name and put in place: a helper cut short
  // by a full disk is never run, and nothing at its name is written through.
  // A device at the name would take the text and leave nothing to run.
  PlatformAtomicFile helper;
  bool written = platform_atomic_open(&helper, g_helper_path);
  // The mode is set on the open file before it is put in place, so the new script does not appear
  // under its name without execute bits. A short write counts as failure, and each opened file
  // ends in either an abort or a commit.
  if (written && (helper.device || fchmod(fileno(helper.file), 0755) != 0 ||
                  fwrite(text.data(), 1, text.size(), helper.file) != text.size())) {
    platform_atomic_abort(&helper);
    written = false;
  } else if (written) {
    written = platform_atomic_commit(&helper);
  }
  if (!written) {
    codegen_format_text(error, err_size, "Failed to write rebuild helper: %s", g_helper_path);
    return 0;
  }
  g_relaunch_is_helper = true;
  codegen_copy_text(out, out_size > 0 ? (size_t)out_size : 0, g_helper_path);
  if (progress) progress(context, 1.0f, "Exiting so the rebuild can run safely…");
  return 1;
}

// Both "none" and a session without a display lead to the detached run, the latter even when a
// terminal was chosen. A chosen program is the only one looked for: if it is not found, the two
// default names are not tried.
bool rebuild_terminal(char* out, size_t size) {
  const char* choice = env_switch_value("VELMORA_REBUILD_TERMINAL");
  if (choice && strcmp(choice, "none") == 0) return false;
  if (!env_switch_text("DISPLAY") && !env_switch_text("WAYLAND_DISPLAY")) return false;
  std::string path = codegen_env_get("PATH");
  if (choice && choice[0]) return platform_find_program(choice, path.c_str(), out, size);
  return platform_find_program("x-terminal-emulator", path.c_str(), out, size) ||
         platform_find_program("xterm", path.c_str(), out, size);
}

[[noreturn]] static void relaunch_failed(int error) {
  fprintf(stderr, "velmora-codegen: posix_spawn failed (%s)\n", strerror(error));
  fflush(nullptr);
  _exit(1);
}

void velmora_codegen_host_relaunch_or_exit(const char* rom_path) {
  char path[512] = "";
  if (!s_relaunch_source(path, sizeof path) || !path[0]) {
    fprintf(stderr, "velmora-codegen: relaunch requested but no path\n");
    fflush(nullptr);
    _exit(1);
  }
  // The name is relative, so the file goes to this process's working folder. It is written before
  // the closed state is looked at, so the ROM path is recorded even when nothing starts.
  if (rom_path && rom_path[0]) {
    std::string line = std::string(rom_path) + "\n";
    WriteWholeFileReplacing("rom.cfg", line.data(), line.size());
  }
  // The player closed the launcher during the step: its work is finished
  // (the rebuild built) but nothing opens for them.
  const bool closes = s_relaunch_closes_source() != 0;
  PlatformEnvBlock env;
  codegen_child_env(&env);
  PlatformSpawnSpec spec;
  spec.envp = platform_env_pointers(&env);
  spec.cwd = g_project_root[0] ? g_project_root : nullptr;
  int error = 0;
  if (g_relaunch_is_helper) {
    fprintf(stderr, "velmora-codegen: starting deferred rebuild helper%s\n",
            closes ? " (the launcher was closed: the rebuilt game will not be started)" : "");
    char bash[kToolPathSize], terminal[kToolPathSize];
    const std::string self = std::to_string((long)getpid());
    if (!platform_find_program("bash", codegen_env_get("PATH").c_str(), bash, sizeof bash))
      codegen_copy_text(bash, sizeof bash, "/bin/bash");
    spec.new_session = true;
    // A null here ends the argument list early, leaving the script with the id alone; otherwise
    // --build-only follows as its second argument.
    const char* mode = closes ? kBuildOnly : nullptr;
    if (rebuild_terminal(terminal, sizeof terminal)) {
      const char* argv[] = {terminal, "-e", bash, path, self.c_str(), mode, nullptr};
      spec.argv = argv;
      // A terminal that cannot be started is not fatal: control falls through to the detached run.
      // Success means only that the terminal was started, not that the build will succeed.
      if (platform_spawn_spec(spec, &error) > 0) {
        fflush(nullptr);
        _exit(0);
      }
      fprintf(stderr, "velmora-codegen: could not open %s (%s); rebuilding without a terminal\n", terminal,
              strerror(error));
    }
    // Detached: no terminal, output to the build log.
    char log[1400];
    int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int log_fd = -1;
    // Opened for appending, so what the generator wrote to the same log stays.
    if (codegen_path_join(log, sizeof log, g_build_dir, "velmora_rebuild.log"))
      log_fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The launcher is gone and nothing shows the build: the last words of
    // this process tell where it went and what comes next.
    const std::string next =
        closes ? std::string("run ") + g_exe_path + " to play once it is built" : "the game starts when it is built";
    if (log_fd >= 0)
      fprintf(stderr,
              "velmora-codegen: no terminal to show the rebuild in: it runs in the background, writing to %s; %s\n",
              log, next.c_str());
    else
      fprintf(stderr, "velmora-codegen: no terminal to show the rebuild in: it runs in the background; %s\n",
              next.c_str());
    if (log_fd < 0) log_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const char* argv[] = {bash, path, self.c_str(), mode, nullptr};
    spec.argv = argv;
    spec.stdin_fd = null_in;
    // One descriptor serves both streams, so output and errors share the log in the order written.
    // It also lets the script see that its output is the log.
    spec.stdout_fd = spec.stderr_fd = log_fd;
    int pid = platform_spawn_spec(spec, &error);
    if (pid < 0) relaunch_failed(error);
    fflush(nullptr);
    _exit(0);
  }
  // The script was dealt with above because it still has a build to finish; a plain executable has
  // nothing left to do once the launcher is closed.
  if (closes) {
    fprintf(stderr, "velmora-codegen: the launcher was closed, so %s is not started\n", path);
    fflush(nullptr);
    _exit(0);
  }
  fprintf(stderr, "velmora-codegen: relaunching %s\n", path);
  const char* argv[] = {path, "--launcher", nullptr};
  spec.argv = argv;
  if (platform_spawn_spec(spec, &error) < 0) relaunch_failed(error);
  fflush(nullptr);
  _exit(0);
}
