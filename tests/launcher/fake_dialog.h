// A stand-in for the desktop's dialog program: a small shell script called
// "zenity" (or "kdialog") in a folder that becomes the whole PATH for the
// record's life. Each run records its arguments (NUL-separated, one file per
// call), answers with the text of `answer` when that file exists and exits
// with the number in `status` (0 when absent); `answerN` and `statusN` stand
// in for them in run N. The script uses shell built-ins only, so no other
// program needs to be on PATH.
#pragma once
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/test_files.h"

class FakeDialogProgram {
 public:
  explicit FakeDialogProgram(const char* name = "zenity") {
    if (const char* p = getenv("PATH")) old_path_ = p, had_path_ = true;
    if (const char* d = getenv("XDG_CURRENT_DESKTOP")) old_desktop_ = d, had_desktop_ = true;
    unsetenv("XDG_CURRENT_DESKTOP");
    setenv("PATH", dir_.path.c_str(), 1);
    if (name) Install(name);
  }
  ~FakeDialogProgram() {
    if (had_path_) setenv("PATH", old_path_.c_str(), 1); else unsetenv("PATH");
    if (had_desktop_) setenv("XDG_CURRENT_DESKTOP", old_desktop_.c_str(), 1);
  }
  FakeDialogProgram(const FakeDialogProgram&) = delete;
  FakeDialogProgram& operator=(const FakeDialogProgram&) = delete;

  // Another program of the same kind in the folder.
  void Install(const char* name) {
    const std::string script = dir_.Write(
        name,
        "#!/bin/sh\n"
        "dir=${0%/*}\n"
        "n=0\n"
        "while [ -e \"$dir/call$n\" ]; do n=$((n+1)); done\n"
        "printf '%s\\0' \"${0##*/}\" > \"$dir/call$n\"\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$dir/call$n\"\n"
        "a=\"$dir/answer\"; [ -f \"$dir/answer$n\" ] && a=\"$dir/answer$n\"\n"
        "s=\"$dir/status\"; [ -f \"$dir/status$n\" ] && s=\"$dir/status$n\"\n"
        "status=0\n"
        "[ -f \"$s\" ] && read -r status < \"$s\"\n"
        "[ -f \"$a\" ] && { IFS= read -r answer < \"$a\"; printf '%s\\n' \"$answer\"; }\n"
        "exit $status\n");
    chmod(script.c_str(), 0755);
  }
  // The next runs answer `path` (empty: no output) and exit with `status`.
  void Answer(const std::string& path, int status = 0) {
    dir_.Write("answer", path + "\n");
    dir_.Write("status", std::to_string(status) + "\n");
  }
  // Run number `call` (counted from 0 over the record's life) answers `path`
  // and exits with `status`, whatever Answer says.
  void AnswerCall(int call, const std::string& path, int status = 0) {
    dir_.Write("answer" + std::to_string(call), path + "\n");
    dir_.Write("status" + std::to_string(call), std::to_string(status) + "\n");
  }
  // Every call so far: the program's name, then its arguments.
  std::vector<std::vector<std::string>> Calls() const {
    std::vector<std::vector<std::string>> calls;
    for (int n = 0;; n++) {
      const std::string path = dir_.Path("call" + std::to_string(n));
      struct stat st;
      if (stat(path.c_str(), &st) != 0) break;
      const std::string text = TempDir::ReadFile(path);
      std::vector<std::string> args;
      size_t start = 0;
      for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        args.push_back(text.substr(start, end - start));
      calls.push_back(args);
    }
    return calls;
  }
  const std::string& Folder() const { return dir_.path; }

 private:
  TempDir dir_;
  std::string old_path_, old_desktop_;
  bool had_path_ = false, had_desktop_ = false;
};
