#include "runtime/core/state/state_file_problem.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// What a file of this type is, after "is": null for a regular file.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe (FIFO)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISREG(mode)) return nullptr;
  return "not a file";
}

const char* system_reason(int error) { return error ? strerror(error) : "the system gave no reason"; }

// A regular file that did not open as one to read.
void regular_problem(const char* lead, const FileReadOutcome& how, StateFileProblem* out) {
  if (how.error == EFBIG) {
    snprintf(out->said, sizeof out->said, "%sit is far too large to be a state", lead);
    snprintf(out->brief, sizeof out->brief, "it is far too large to be a state");
    return;
  }
  snprintf(out->said, sizeof out->said, "%sit cannot be read (%s)", lead, system_reason(how.error));
  snprintf(out->brief, sizeof out->brief, "it cannot be read (%s)", system_reason(how.error));
}

}  // namespace

void state_file_problem(const char* path, const FileReadOutcome& how, StateFileProblem* out) {
  *out = StateFileProblem{};
  struct stat here;
  if (!path || lstat(path, &here) != 0) {
    const int err = path ? errno : EINVAL;
    if (err == ENOENT) {
      out->missing = true;
      return;
    }
    snprintf(out->said, sizeof out->said, "it cannot be reached (%s)", system_reason(err));
    snprintf(out->brief, sizeof out->brief, "it cannot be reached (%s)", system_reason(err));
    return;
  }
  if (!S_ISLNK(here.st_mode)) {
    if (const char* kind = kind_of(here.st_mode)) {
      snprintf(out->said, sizeof out->said, "it is %s, not a state file", kind);
      snprintf(out->brief, sizeof out->brief, "it is %s", kind);
      return;
    }
    regular_problem("", how, out);
    return;
  }
  // A link: what it leads to decides, named as a write would reach it.
  char target[kPlatformPathMax];
  if (!platform_write_target(path, target, sizeof target)) snprintf(target, sizeof target, "?");
  struct stat there;
  if (stat(path, &there) != 0) {
    const int err = errno;
    if (err == ELOOP) {
      snprintf(out->said, sizeof out->said, "it is a link in a loop of links, which leads to no file");
      snprintf(out->brief, sizeof out->brief, "it is a link in a loop");
    } else if (err == ENOENT) {
      snprintf(out->said, sizeof out->said, "it is a link to %s, where there is no file", target);
      snprintf(out->brief, sizeof out->brief, "it is a broken link");
    } else {
      snprintf(out->said, sizeof out->said, "it is a link to %s, which cannot be reached (%s)", target,
               system_reason(err));
      snprintf(out->brief, sizeof out->brief, "it is a link that cannot be followed");
    }
    return;
  }
  if (const char* kind = kind_of(there.st_mode)) {
    snprintf(out->said, sizeof out->said, "it leads to %s, which is %s, not a state file", target, kind);
    snprintf(out->brief, sizeof out->brief, "it leads to %s", kind);
    return;
  }
  char lead[kPlatformPathMax + 32];
  snprintf(lead, sizeof lead, "it leads to %s, and ", target);
  regular_problem(lead, how, out);
}

void state_file_read_problem(int error, StateFileProblem* out) {
  *out = StateFileProblem{};
  snprintf(out->said, sizeof out->said, "it cannot be read (%s)", system_reason(error));
  snprintf(out->brief, sizeof out->brief, "it cannot be read (%s)", system_reason(error));
}
