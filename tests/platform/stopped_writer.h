// A writer of a file in a process of its own that stops part way and waits
// for a word before it goes on, for the tests of writes that meet another
// program's write in progress.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "tests/child_limit.h"

namespace test_writer {

// Writes `text` to `file` through platform_atomic_open and commit in a child
// process that stops mid-write (its temporary open and half written) or
// between the two renames of its commit, until Finish.
class StoppedWriter {
 public:
  enum Where { kMidWrite, kBetweenRenames };

  StoppedWriter(const std::string& file, Where where, const std::string& text) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, line_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) {
      close(line_[1]);
      char c;
      started_ = pid_ > 0 && recv(line_[0], &c, 1, 0) == 1;
      return;
    }
    close(line_[0]);
    s_line = line_[1];
    PlatformAtomicFile af;
    if (!platform_atomic_open(&af, file.c_str())) _exit(2);
    const size_t half = text.size() / 2;
    if (fwrite(text.data(), 1, half, af.file) != half || fflush(af.file) != 0) _exit(2);
    if (where == kMidWrite) Pause();
    if (fwrite(text.data() + half, 1, text.size() - half, af.file) != text.size() - half) _exit(2);
    if (where == kBetweenRenames) platform_fs_set_fault_hook(PauseAtPublish);
    _exit(platform_atomic_commit(&af) ? 0 : 1);
  }
  ~StoppedWriter() {
    if (pid_ > 0 && !finished_) Finish();
    if (line_[0] >= 0) close(line_[0]);
  }
  // The writer has stopped where it was asked to.
  bool started() const { return started_; }
  // Lets it go on; true when its write reported success.
  bool Finish() {
    finished_ = true;
    if (pid_ <= 0) return false;
    send(line_[0], "g", 1, MSG_NOSIGNAL);
    int status = 0;
    test_child::WaitWithLimit(pid_, &status, 60);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  static void Pause() {
    char c;
    if (send(s_line, "r", 1, MSG_NOSIGNAL) != 1 || recv(s_line, &c, 1, 0) != 1) _exit(4);
  }
  static bool PauseAtPublish(const char* op, const char*) {
    if (strcmp(op, "publish") == 0) Pause();
    return false;
  }
  static inline int s_line = -1;
  int line_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool started_ = false, finished_ = false;
};

}  // namespace test_writer
