/*
 * Starts child programs and collects their exit status or output, finds the running executable's
 * path, asks the user for a file, holds a lock on one folder and lowers the calling thread's
 * priority. Both ways of starting a child go through spawn_with, and the capturing one ends in
 * platform_wait, which reaps it. The path override, the picker and the lock descriptor are
 * file-wide state that lasts from call to call.
 */
#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/file_dialog.h"

extern char** environ;

static std::string s_exe_override;
// Kept apart from the text: an override set to "" makes the path lookup fail, while a null one
// brings back the real lookup.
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
  // readlink adds no terminator and cuts a long path silently, so a full buffer counts as failure:
  // with size 16, a 15-character path fits and a longer one is refused.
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
  // A name with a slash is used as a path; a bare one is searched for in PATH.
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
  // Follows the shell's convention: a child killed by SIGKILL (9) gives 137, the same as one that
  // exits with 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int platform_run_capture(const char* const* argv, char* out, size_t size) {
  if (out && size) out[0] = 0;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made on descriptor 1 does not
  // carry the flag and stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  int pid = spawn_with(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before reading, or the loop below would never see end of file.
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
      // One byte stays reserved for the terminator: with size 8, at most 7 bytes are kept and the
      // rest is read and dropped.
      if (take > size - 1 - used) take = size - 1 - used;
      memcpy(out + used, chunk, take);
      used += take;
      out[used] = 0;
    }
  }
  close(fds[0]);
  return platform_wait(pid);
}

// The host's filters hold their patterns in one ';'-separated text.
static bool dialog_pick(const char* title, const PlatformFileFilter* filters, int filter_count, char* out,
                        size_t size) {
  std::vector<std::vector<std::string>> words(filter_count > 0 ? (size_t)filter_count : 0);
  std::vector<std::vector<const char*>> views(words.size());
  std::vector<PlatformDialogFilter> list;
  for (size_t i = 0; i < words.size(); i++) {
    const char* text = filters[i].patterns ? filters[i].patterns : "*";
    for (const char* p = text;; p++) {
      const char* end = strchr(p, ';');
      words[i].emplace_back(p, end ? (size_t)(end - p) : strlen(p));
      if (!end) break;
      // Stops on the ';' so that the loop's p++ steps past it: "*.a;*.b" gives "*.a" and "*.b".
      p = end;
    }
    // Pointers are taken only once words[i] is complete, as a growing vector may move its strings.
    // Both vectors must outlive the dialog call, which reads through them.
    for (const std::string& w : words[i]) views[i].push_back(w.c_str());
    list.push_back({filters[i].label, views[i].data(), (int)views[i].size()});
  }
  char picked[4096];
  int result = platform_dialog_choose(kPlatformDialogOpenFile, title, list.data(), (int)list.size(), picked,
                                      sizeof picked);
  if (result < 0) {
    fprintf(stderr, "[Launcher] Cannot show a file dialog (no zenity or kdialog could be started).\n");
    return false;
  }
  size_t n = strlen(picked);
  struct stat st;
  // A result of 0 fails without a message, and so does a name that does not fit or is no regular
  // file; `out` is not touched then.
  if (result == 0 || n >= size || stat(picked, &st) != 0 || !S_ISREG(st.st_mode)) return false;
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
                     : dialog_pick(title, filters, filter_count, out, size);
  // Clears whatever a failing picker may have left, so callers see an empty string on failure.
  if (!ok) out[0] = 0;
  return ok;
}

static int s_folder_lock_fd = -1;

// Returns 1 when the lock is taken, 0 when another holder has it and -1 on other errors, without
// waiting. The lock held before is dropped first, even if the new attempt then fails; otherwise
// locking the same folder again would conflict with our own descriptor.
int platform_folder_lock(const char* path) {
  platform_folder_unlock();
  // Not inherited: a program started from here takes its own.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    s_folder_lock_fd = fd;
    return 1;
  }
  // Saved because close may change errno.
  const int error = errno;
  close(fd);
  return error == EWOULDBLOCK ? 0 : -1;
}

void platform_folder_unlock() {
  if (s_folder_lock_fd < 0) return;
  // Closing the descriptor releases the flock, so no explicit unlock is needed.
  close(s_folder_lock_fd);
  s_folder_lock_fd = -1;
}

bool platform_lower_thread_priority() {
  // On Linux a nice value belongs to the thread its id names.
  const id_t thread = (id_t)syscall(SYS_gettid);
  // -1 is also a valid nice value, so only errno tells it from a failure.
  errno = 0;
  int current = getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return false;
  // 19 is the weakest priority: 0 becomes 10, and 12 becomes 19 rather than 22.
  int lowered = current + 10 > 19 ? 19 : current + 10;
  return setpriority(PRIO_PROCESS, thread, lowered) == 0;
}
