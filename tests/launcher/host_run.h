// What every scripted launcher host shares: its working folder (named on
// the command line, emptied and entered), reading a file back, and one
// "ok"/"FAIL" line per check with the run's status at the end.
#pragma once
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct HostRun {
  int failures = 0;

  void check(bool ok, const std::string& what) {
    printf("%s: %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) failures++;
  }
  // "PASSED" or "FAILED" and the process's exit status.
  int finish() const {
    printf("%s\n", failures ? "FAILED" : "PASSED");
    return failures ? 1 : 0;
  }
  static std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// The folder of `<program> <folder>`, emptied and made the working folder;
// empty (after the usage line) when the arguments are wrong.
inline std::string host_run_folder(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return "";
  }
  const std::string dir = std::filesystem::absolute(argv[1]).string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  return dir;
}

// The launcher's files of a scripted host's folder: a config.ini that shows
// the launcher and a 1100 x 880 window. Returns the config.ini path.
inline std::string host_run_launcher_files(const std::string& dir) {
  const std::string config = dir + "/config.ini";
  std::ofstream(config) << "; the game's settings\n[General]\nSkipLauncher = 0\n";
  std::ofstream(dir + "/launcher-window.ini") << "logical_width=1100\nlogical_height=880\n";
  return config;
}
