// Files that are not regular files, made in a test's own scratch folder for a
// save or a link to lead to: a device node that takes writes and keeps none
// (as the system's null device does), one that takes writes and reads as
// zeros, one that refuses every write as a full disk does, a block device
// node of a number no driver serves, a random-number device, a FIFO, a
// socket and a folder. Never the system's own /dev files: a writer at fault would
// replace them.
//
// Device nodes cannot be had everywhere: a process that is not root, or root
// without the right to make them (as in many containers), may not make
// them, and on a file system mounted without devices they are made but do
// not open. A test then skips its device cases and says why (NODE_OR_SKIP,
// or MakeOrNote and a skip at its end); any other failure to make one fails
// the test.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace file_kinds {

enum Kind { kNullDevice, kZeroDevice, kFullDevice, kBlockDevice, kOtherDevice, kRandomDevice, kFifo, kSocket, kFolder };

// Makes one at `path`. False, with errno, where the system refuses. A device
// node that is made but does not open (a file system mounted without
// devices) is taken away again, with EACCES.
inline bool Make(const std::string& path, Kind kind) {
  bool made = false;
  switch (kind) {
    case kNullDevice: made = mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; break;
    case kZeroDevice: made = mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; break;
    // Every write fails with ENOSPC.
    case kFullDevice: made = mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; break;
    // 240 is kept for local use: no driver answers it, so nothing can reach a disk.
    case kBlockDevice: made = mknod(path.c_str(), S_IFBLK | 0600, makedev(240, 7)) == 0; break;
    // A character device of that local-use number: one that is not known to
    // keep nothing of what it is given.
    case kOtherDevice: made = mknod(path.c_str(), S_IFCHR | 0600, makedev(240, 9)) == 0; break;
    // A random-number device: one a driver serves, that opens and reads, and
    // that is not among those known to keep nothing.
    case kRandomDevice: made = mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 8)) == 0; break;
    case kFifo: return mkfifo(path.c_str(), 0600) == 0;
    case kSocket: {
      sockaddr_un addr = {};
      addr.sun_family = AF_UNIX;
      if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
      }
      memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return false;
      const bool bound = bind(fd, (sockaddr*)&addr, sizeof addr) == 0;
      close(fd);
      return bound;
    }
    case kFolder: return mkdir(path.c_str(), 0755) == 0;
  }
  if (!made) return false;
  // Where devices open, the nodes of numbers no driver serves give ENXIO.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) close(fd);
  if (fd >= 0 || (errno != EACCES && errno != EPERM)) return true;
  const int err = errno;
  unlink(path.c_str());
  errno = err;
  return false;
}

// Why device nodes cannot serve a test in this process, from the errno of a
// Make of one that failed; null for a failure of any other kind.
inline const char* NodesUnavailable(int err) {
  if (err == EPERM) return "this process may not make device nodes (it is not root, or root without the right to)";
  if (err == EACCES) return "device nodes made here do not open (the file system is mounted without devices)";
  return nullptr;
}

// Makes one at `path`, for a test that checks what it can without it:
// where device nodes cannot be had here, false with the reason in
// *unavailable (the test then skips at its end, saying so); a failure of
// another kind fails the test.
inline bool MakeOrNote(const std::string& path, Kind kind, std::string* unavailable) {
  if (Make(path, kind)) return true;
  const int err = errno;
  if (const char* why = NodesUnavailable(err))
    *unavailable = why;
  else
    ADD_FAILURE() << "cannot make " << path << ": " << strerror(err);
  return false;
}

inline bool Intact(const std::string& path, Kind kind) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  switch (kind) {
    case kNullDevice: return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
    case kZeroDevice: return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 5);
    case kFullDevice: return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 7);
    case kBlockDevice: return S_ISBLK(st.st_mode) && st.st_rdev == makedev(240, 7);
    case kOtherDevice: return S_ISCHR(st.st_mode) && st.st_rdev == makedev(240, 9);
    case kRandomDevice: return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 8);
    case kFifo: return S_ISFIFO(st.st_mode);
    case kSocket: return S_ISSOCK(st.st_mode);
    case kFolder: return S_ISDIR(st.st_mode);
  }
  return false;
}

inline const char* Name(Kind kind) {
  switch (kind) {
    case kNullDevice: return "a null device";
    case kZeroDevice: return "a zero device";
    case kFullDevice: return "a full device";
    case kBlockDevice: return "a block device";
    case kOtherDevice: return "another character device";
    case kRandomDevice: return "a random-number device";
    case kFifo: return "a FIFO";
    case kSocket: return "a socket";
    case kFolder: return "a folder";
  }
  return "?";
}

}  // namespace file_kinds

// Makes a node at `path` in a test, or ends the test: skipped, with the
// reason, where device nodes cannot be had here; failed otherwise. A test
// that loops over kinds puts the device nodes last.
#define NODE_OR_SKIP(path, kind)                                                           \
  do {                                                                                     \
    if (!file_kinds::Make((path), (kind))) {                                               \
      const int node_errno = errno;                                                        \
      if (const char* node_why = file_kinds::NodesUnavailable(node_errno))                 \
        GTEST_SKIP() << file_kinds::Name(kind) << " is not checked here: " << node_why;    \
      FAIL() << "cannot make " << file_kinds::Name(kind) << ": " << strerror(node_errno);  \
    }                                                                                      \
  } while (0)
