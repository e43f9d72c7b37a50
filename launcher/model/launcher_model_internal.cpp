/*
 * Null-tolerant text and file helpers, in which media opening backs the readability test.
 */
#include "launcher/model/launcher_model_internal.h"
#include "base/ini_text.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

void lm_copy(char* dst, size_t size, const char* src) {
  if (!dst || size == 0) return;
  // One byte is kept for the terminator: "abcdef" into a size of 4 gives "abc". A null source
  // gives an empty string.
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) memmove(dst, src, n);
  dst[n] = 0;
}

FILE* lm_open_media(const char* path) {
  if (lm_empty(path)) return nullptr;
  FILE* f = OpenRegularFile(path, "rb", nullptr, 0);
  if (!f) return nullptr;
  // A folder opens for reading on some systems and then reports a huge size;
  // only a regular file is media.
  struct stat st;
  // Asking the open handle, not the path, describes the very file that was opened.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

bool lm_file_readable(const char* path) {
  FILE* f = lm_open_media(path);
  if (!f) return false;
  fclose(f);
  return true;
}

bool lm_path_exists(const char* path) {
  struct stat st;
  return !lm_empty(path) && stat(path, &st) == 0;
}

const char* lm_file_name(const char* path) {
  if (!path) return "";
  const char* a = strrchr(path, '/');
  const char* b = strrchr(path, '\\');
  // The later separator wins, so "a/b\c" gives "c".
  const char* sep = a > b ? a : b;
  return sep ? sep + 1 : path;
}
