// Helpers of the code-generation host: texts cut to their buffers, path joins
// and tests, the toolchain's environment for child processes, and running a
// command to its end.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "base/env_switch.h"
#include "codegen/codegen_internal.h"
#include "platform/process.h"

void codegen_copy_text(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  snprintf(out, size, "%s", text ? text : "");
}

void codegen_format_text(char* out, size_t size, const char* format, ...) {
  if (!out || size == 0) return;
  va_list args;
  va_start(args, format);
  vsnprintf(out, size, format, args);
  va_end(args);
}

bool codegen_path_join(char* out, size_t size, const char* first, const char* second) {
  if (!out || size == 0) return false;
  const char* a = first ? first : "";
  const char* b = second ? second : "";
  size_t n = strlen(a);
  bool separator = n > 0 && a[n - 1] != '/' && a[n - 1] != '\\';
  int written = snprintf(out, size, "%s%s%s", a, separator ? "/" : "", b);
  return written >= 0 && (size_t)written < size;
}

bool codegen_path_is_file(const char* path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool codegen_path_is_folder(const char* path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The toolchain's variables, kept apart from the process environment: they
// are changed on the worker thread, where setenv would race with every
// getenv of the other threads, and reach children through their own block.
static std::mutex s_env_lock;
static std::map<std::string, std::string> s_env;

void codegen_env_clear() {
  std::lock_guard<std::mutex> hold(s_env_lock);
  s_env.clear();
}

void codegen_env_set(const char* name, const char* value) {
  std::lock_guard<std::mutex> hold(s_env_lock);
  s_env[name] = value ? value : "";
}

std::string codegen_env_get(EnvSwitchName name) {
  {
    std::lock_guard<std::mutex> hold(s_env_lock);
    auto it = s_env.find(name.text);
    if (it != s_env.end()) return it->second;
  }
  const char* v = env_switch_value(name);
  return v ? v : "";
}

void codegen_child_env(PlatformEnvBlock* block) {
  platform_env_from_process(block);
  std::lock_guard<std::mutex> hold(s_env_lock);
  for (const auto& [name, value] : s_env) platform_env_set(block, name.c_str(), value.c_str());
}

bool run_cmdline_wait(const char* const* argv, int* status) {
  PlatformEnvBlock env;
  codegen_child_env(&env);
  int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  PlatformSpawnSpec spec;
  spec.argv = argv;
  spec.envp = platform_env_pointers(&env);
  spec.stdin_fd = null_in;
  int pid = platform_spawn_spec(spec);
  if (null_in >= 0) close(null_in);
  if (pid < 0) return false;
  int rc = platform_wait(pid);
  if (status) *status = rc < 0 ? 1 : rc;
  return true;
}
