// Golden files of the binding stores: the exact text a writer produces,
// kept in tests/launcher/model/golden. With VELMORA_UPDATE_GOLDEN set in the
// environment the files are rewritten from what the writer produced.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/host/test_files.h"

inline void ExpectGolden(const std::string& actual, const char* name) {
  std::string path = std::string(VELMORA_SOURCE_DIR) + "/tests/launcher/model/golden/" + name;
  if (getenv("VELMORA_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << actual;
  EXPECT_EQ(actual, TempDir::ReadFile(path)) << "golden file " << name;
}
