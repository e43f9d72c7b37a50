// Files that are not regular files, made in a test's own scratch folder for a
// save or a link to lead to: a device node that takes writes and keeps none
// (as the system's null device does), one that takes writes and reads as
// zeros, a block device node of a number no driver serves, a FIFO, a socket
// and a folder. Never the system's own /dev files: a writer at fault would
// replace them.
#pragma once
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace file_kinds {

enum Kind { kNullDevice, kZeroDevice, kBlockDevice, kOtherDevice, kFifo, kSocket, kFolder };

// Makes one at `path`. False, with errno, where the system refuses (device
// nodes need root: the tests that use them say so and skip).
inline bool Make(const std::string& path, Kind kind) {
  switch (kind) {
    case kNullDevice: return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case kZeroDevice: return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    // 240 is kept for local use: no driver answers it, so nothing can reach a disk.
    case kBlockDevice: return mknod(path.c_str(), S_IFBLK | 0600, makedev(240, 7)) == 0;
    // A character device of that local-use number: one that is not known to
    // keep nothing of what it is given.
    case kOtherDevice: return mknod(path.c_str(), S_IFCHR | 0600, makedev(240, 9)) == 0;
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
  return false;
}

// True when `path` is still the node `kind` made (the same type, and for a
// device the same number).
inline bool Intact(const std::string& path, Kind kind) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  switch (kind) {
    case kNullDevice: return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
    case kZeroDevice: return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 5);
    case kBlockDevice: return S_ISBLK(st.st_mode) && st.st_rdev == makedev(240, 7);
    case kOtherDevice: return S_ISCHR(st.st_mode) && st.st_rdev == makedev(240, 9);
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
    case kBlockDevice: return "a block device";
    case kOtherDevice: return "another character device";
    case kFifo: return "a FIFO";
    case kSocket: return "a socket";
    case kFolder: return "a folder";
  }
  return "?";
}

}  // namespace file_kinds
