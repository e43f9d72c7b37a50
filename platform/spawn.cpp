/*
 * Starts child programs through posix_spawn, builds the environment they receive and searches a
 * folder list for a program's path. To pass a changed environment, a caller fills a block from the
 * process, sets names in it and takes the pointer array last, because that array points into the
 * block's own strings. The path search is separate: the spawn takes argv[0] as a path, so a bare
 * name has to be resolved first.
 */
#include "platform/spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

int platform_spawn_spec(const PlatformSpawnSpec& spec, int* error) {
  if (error) *error = 0;
  if (!spec.argv || !spec.argv[0] || !spec.argv[0][0]) {
    if (error) *error = EINVAL;
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Streams first (dup2 clears close-on-exec on the copy), then everything
  // above them goes, so the child holds no pipe end or file of ours.
  const int wanted[3] = {spec.stdin_fd, spec.stdout_fd, spec.stderr_fd};
  for (int target = 0; target < 3; target++)
    if (wanted[target] >= 0) posix_spawn_file_actions_adddup2(&actions, wanted[target], target);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The change of folder happens in the child before the program is executed, so a relative
  // argv[0] is resolved against cwd, not the caller's folder.
  if (spec.cwd && spec.cwd[0]) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd);
  // The child starts with default signal dispositions and an empty mask,
  // whatever this process blocks or ignores.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  char* const* args = const_cast<char* const*>(spec.argv);
  char* const* env = spec.envp ? const_cast<char* const*>(spec.envp) : environ;
  int rc = posix_spawn(&pid, spec.argv[0], &actions, &attr, args, env);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly, so errno is not consulted.
  if (rc != 0) {
    if (error) *error = rc;
    return -1;
  }
  return (int)pid;
}

static size_t name_length(const std::string& entry) {
  size_t eq = entry.find('=');
  return eq == std::string::npos ? entry.size() : eq;
}

void platform_env_from_process(PlatformEnvBlock* block) {
  block->entries.clear();
  block->pointers.clear();
  for (char** e = environ; e && *e; e++) block->entries.emplace_back(*e);
}

void platform_env_set(PlatformEnvBlock* block, const char* name, const char* value) {
  if (!name || !name[0]) return;
  size_t n = strlen(name);
  std::string entry = std::string(name) + "=" + (value ? value : "");
  for (std::string& e : block->entries) {
    // The length test keeps PATH from matching an entry such as PATHEXT=x, which shares its first
    // four characters.
    if (name_length(e) == n && e.compare(0, n, name) == 0) {
      e = entry;
      return;
    }
  }
  block->entries.push_back(entry);
}

const char* platform_env_get(const PlatformEnvBlock* block, const char* name) {
  if (!name) return nullptr;
  size_t n = strlen(name);
  // For HOME=/root n is 4 and the result points at offset 5, inside the block's own string, so it
  // lasts only until that entry changes. An entry without '=' is passed over.
  for (const std::string& e : block->entries)
    if (name_length(e) == n && e.compare(0, n, name) == 0 && e.size() > n) return e.c_str() + n + 1;
  return nullptr;
}

const char* const* platform_env_pointers(PlatformEnvBlock* block) {
  block->pointers.clear();
  for (const std::string& e : block->entries) block->pointers.push_back(e.c_str());
  block->pointers.push_back(nullptr);
  return block->pointers.data();
}

static bool is_program(const char* path) {
  struct stat st;
  // Folders usually carry the execute bit too, hence the test for a regular file.
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

bool platform_find_program(const char* name, const char* path_list, char* out, size_t size) {
  if (!name || !name[0] || !out || size == 0) return false;
  out[0] = 0;
  if (strchr(name, '/')) {
    if (!is_program(name) || strlen(name) >= size) return false;
    snprintf(out, size, "%s", name);
    return true;
  }
  const char* p = path_list ? path_list : "";
  for (;;) {
    const char* end = strchr(p, ':');
    size_t n = end ? (size_t)(end - p) : strlen(p);
    std::string candidate = n ? std::string(p, n) + "/" + name : std::string("./") + name;
    // A candidate too long for `out` is skipped, not truncated, and the search goes on.
    if (candidate.size() < size && is_program(candidate.c_str())) {
      memcpy(out, candidate.c_str(), candidate.size() + 1);
      return true;
    }
    if (!end) return false;
    // After a trailing ':' p stands on an empty text, which gives one more pass that tries the
    // working folder.
    p = end + 1;
  }
}
