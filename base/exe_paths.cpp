/*
 * Builds absolute paths and paths relative to the running executable, working on the text alone
 * without checking that the result exists. The executable's path comes from platform_exe_path, and
 * last_separator splits it into folder and file name.
 */
#include "base/exe_paths.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "platform/process.h"

int velmora_abspath(const char* path, char* dest, size_t size) {
  if (!path || !path[0] || !dest || size == 0) return 0;
  char full[1024];
  if (path[0] == '/') {
    // 1023 characters and the terminator fill the buffer exactly.
    if (strlen(path) > 1023) return 0;
    snprintf(full, sizeof full, "%s", path);
  } else {
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    if (snprintf(full, sizeof full, "%s/%s", cwd, path) >= (int)sizeof full) return 0;
  }
  size_t n = strlen(full);
  if (n >= size) return 0;
  memcpy(dest, full, n + 1);
  return 1;
}

int velmora_exe_path(char* buffer, size_t size) { return platform_exe_path(buffer, size) ? 1 : 0; }

// The last '/' or '\' of a path, or null.
static const char* last_separator(const char* path) {
  const char* a = strrchr(path, '/');
  const char* b = strrchr(path, '\\');
  // The later of the two wins, so paths mixing both separators split correctly.
  return a > b ? a : b;
}

int velmora_exe_basename(char* dest, size_t size) {
  if (!dest || size == 0) return 0;
  dest[0] = 0;
  char path[1024];
  if (!platform_exe_path(path, sizeof path)) return 0;
  const char* sep = last_separator(path);
  const char* name = sep ? sep + 1 : path;
  size_t n = strlen(name);
  // "Game.EXE" becomes "Game", while a file named just ".exe" keeps its name.
  if (n > 4 && strcasecmp(name + n - 4, ".exe") == 0) n -= 4;
  if (n == 0 || n >= size) return 0;
  memcpy(dest, name, n);
  dest[n] = 0;
  return 1;
}

int velmora_exe_dir_path(const char* relative, char* buffer, size_t size) {
  if (!relative || !buffer || size == 0) return 0;
  char dir[1024];
  if (!platform_exe_path(dir, sizeof dir)) return 0;
  const char* sep = last_separator(dir);
  if (!sep) return 0;
  // Cuts the file name but keeps the separator: "/opt/game/run" becomes "/opt/game/".
  dir[sep - dir + 1] = 0;
  if (dir[0] == '.' && (dir[1] == 0 || dir[1] == '/' || dir[1] == '\\')) return 0;
  // snprintf returns the length it needed, so a result of size or more means the text was cut.
  return snprintf(buffer, size, "%s%s", dir, relative) < (int)size ? 1 : 0;
}
