#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

static std::string s_exe_override;
static bool s_exe_overridden;

void platform_exe_path_override(const char* path) {
  s_exe_overridden = path != nullptr;
  s_exe_override = path ? path : "";
}

bool platform_exe_path(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  buffer[0] = 0;
  if (s_exe_overridden) {
    if (s_exe_override.empty() || s_exe_override.size() >= size) return false;
    memcpy(buffer, s_exe_override.c_str(), s_exe_override.size() + 1);
    return true;
  }
  ssize_t n = readlink("/proc/self/exe", buffer, size);
  if (n <= 0 || (size_t)n >= size) {
    buffer[0] = 0;
    return false;
  }
  buffer[n] = 0;
  return true;
}

static int spawn_with(const char* const* argv, posix_spawn_file_actions_t* actions) {
  if (!argv || !argv[0] || !argv[0][0]) return -1;
  pid_t pid;
  char* const* args = const_cast<char* const*>(argv);
  int rc = strchr(argv[0], '/') ? posix_spawn(&pid, argv[0], actions, nullptr, args, environ)
                                 : posix_spawnp(&pid, argv[0], actions, nullptr, args, environ);
  return rc == 0 ? (int)pid : -1;
}

int platform_spawn(const char* const* argv) { return spawn_with(argv, nullptr); }

int platform_wait(int pid) {
  if (pid <= 0) return -1;
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int platform_run_capture(const char* const* argv, char* out, size_t size) {
  if (out && size) out[0] = 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  int pid = spawn_with(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  size_t used = 0;
  char chunk[512];
  for (;;) {
    ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Keep reading to the end so that the child never blocks on a full pipe.
    if (out && size) {
      size_t take = (size_t)n;
      if (take > size - 1 - used) take = size - 1 - used;
      memcpy(out + used, chunk, take);
      used += take;
      out[used] = 0;
    }
  }
  close(fds[0]);
  return platform_wait(pid);
}

// zenity's filter form is "Label | *.a *.b".
static std::string zenity_filter(const PlatformFileFilter& f) {
  std::string patterns = f.patterns ? f.patterns : "*";
  for (char& c : patterns) {
    if (c == ';') c = ' ';
  }
  if (patterns == "*.*") patterns = "*";
  return std::string("--file-filter=") + (f.label ? f.label : "") + " | " + patterns;
}

static bool zenity_pick(const char* title, const PlatformFileFilter* filters, int filter_count, char* out,
                        size_t size) {
  std::vector<std::string> args = {"zenity", "--file-selection", std::string("--title=") + (title ? title : "")};
  for (int i = 0; i < filter_count; i++) args.push_back(zenity_filter(filters[i]));
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  char picked[4096];
  int status = platform_run_capture(argv.data(), picked, sizeof picked);
  if (status < 0) {
    fprintf(stderr, "[Launcher] Cannot show a file dialog (zenity could not be started).\n");
    return false;
  }
  if (status != 0) return false;
  size_t n = strcspn(picked, "\r\n");
  picked[n] = 0;
  struct stat st;
  if (n == 0 || n >= size || stat(picked, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  memcpy(out, picked, n + 1);
  return true;
}

static PlatformFilePicker s_picker;

void platform_set_file_picker(PlatformFilePicker picker) { s_picker = picker; }

bool platform_pick_file(const char* title, const PlatformFileFilter* filters, int filter_count, char* out,
                        size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  bool ok = s_picker ? s_picker(title, filters, filter_count, out, size)
                     : zenity_pick(title, filters, filter_count, out, size);
  if (!ok) out[0] = 0;
  return ok;
}
