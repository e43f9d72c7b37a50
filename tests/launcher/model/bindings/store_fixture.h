// A binding store's file in a temporary working folder, and golden files of
// what the stores write (tests/launcher/model/golden; with
// VELMORA_UPDATE_GOLDEN set in the environment they are rewritten from what
// the writer produced).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "tests/host/test_files.h"

inline void ExpectGolden(const std::string& actual, const char* name) {
  std::string path = std::string(VELMORA_SOURCE_DIR) + "/tests/launcher/model/golden/" + name;
  if (getenv("VELMORA_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << actual;
  EXPECT_EQ(actual, TempDir::ReadFile(path)) << "golden file " << name;
}

// `Path` names the store's file and `Init` its loader.
template <const char* Path, void (*Init)(const char*)>
class StoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override { cwd = std::make_unique<ScopedCwd>(dir.path); }
  void TearDown() override { cwd.reset(); }
  // Writes the file and loads it.
  void Load(const std::string& text) {
    dir.Write(Path, text);
    Init(Path);
  }
  std::string Text() const { return dir.Read(Path); }
  TempDir dir;
  std::unique_ptr<ScopedCwd> cwd;
};
