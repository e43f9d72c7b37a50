// Shared pieces of the fuzz targets: a scratch folder of the process, files
// written into it, and the check that stops a run with a report.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

// An invariant that must hold for every input: a failure names itself on
// stderr and aborts, which libFuzzer reports and keeps as a crash input.
#define FUZZ_CHECK(cond)                                                           \
  do {                                                                             \
    if (!(cond)) {                                                                 \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

// The process's own scratch folder (in memory where the system offers it),
// removed when the process ends.
inline const std::filesystem::path& scratch() {
  static std::filesystem::path s_dir = [] {
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/velmora_fuzz_XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (!made) std::abort();
    std::filesystem::path dir = made;
    static std::filesystem::path s_removed;
    s_removed = dir;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(s_removed, ignored);
    });
    return dir;
  }();
  return s_dir;
}

inline std::string write_file(const std::filesystem::path& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path.string();
}

inline std::string read_file(const std::filesystem::path& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Empties a folder of the scratch space (making it when missing).
inline void clear_folder(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir, ignored);
}

}  // namespace fuzz
