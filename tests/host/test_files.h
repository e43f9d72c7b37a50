// A temporary folder for tests that read and write files, removed afterwards.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/velmora_host_XXXXXX";
    char* p = mkdtemp(tmpl);
    path = p ? p : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
  }
  std::string Path(const std::string& name) const { return path + "/" + name; }
  std::string Write(const std::string& name, const std::string& text) const {
    std::string p = Path(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string Read(const std::string& name) const { return ReadFile(Path(name)); }
  static std::string ReadFile(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// Makes a folder the working directory for the life of the record.
struct ScopedCwd {
  std::string old;
  explicit ScopedCwd(const std::string& dir) {
    old = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() {
    std::error_code ec;
    std::filesystem::current_path(old, ec);
  }
};

// Stands for a full disk: writes past `bytes` fail (EFBIG, SIGXFSZ ignored)
// for the life of the record.
#include <csignal>
#include <sys/resource.h>
struct ScopedFileSizeLimit {
  struct rlimit old_limit {};
  void (*old_handler)(int) = nullptr;
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_limit);
    old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
  }
};
