// Translation tables written for a test: in the test's temporary folder under
// a name of this process (so parallel runs of other build folders stay
// apart), and removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

inline std::string write_table(const std::string& name, const std::string& text) {
  static struct Written {
    std::vector<std::string> paths;
    ~Written() {
      for (const std::string& p : paths) std::remove(p.c_str());
    }
  } written;
  std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << text;
  written.paths.push_back(path);
  return path;
}
