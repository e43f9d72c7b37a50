// A failing drive for a program a test starts, put in front of it with
// LD_PRELOAD: reads of one file stop after a number of bytes, with an error
// or as if the file ended there (a file cut while it is read). Works for any
// user, root included.
//   READ_FAULT_FILE   the file, as its absolute path with no links
//   READ_FAULT_AFTER  the bytes read before the fault
//   READ_FAULT_ERRNO  the error of the reads past them; 0 ends the file there
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*ReadFn)(int, void*, size_t);

static int faulty(int fd) {
  const char* file = getenv("READ_FAULT_FILE");
  if (!file || !file[0]) return 0;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = 0;
  return strcmp(target, file) == 0;
}

ssize_t read(int fd, void* buf, size_t count) {
  static ReadFn real;
  if (!real) real = (ReadFn)dlsym(RTLD_NEXT, "read");
  const int saved = errno;
  if (!faulty(fd)) {
    errno = saved;
    return real(fd, buf, count);
  }
  const char* after_text = getenv("READ_FAULT_AFTER");
  const char* errno_text = getenv("READ_FAULT_ERRNO");
  const off_t after = after_text ? (off_t)strtoll(after_text, NULL, 10) : 0;
  const int error = errno_text ? atoi(errno_text) : 0;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at >= after) {
    if (!error) return 0;
    errno = error;
    return -1;
  }
  if ((off_t)count > after - at) count = (size_t)(after - at);
  errno = saved;
  return real(fd, buf, count);
}
