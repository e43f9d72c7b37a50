// A launcher model run in a temporary working folder, with the executable
// said to live in a folder of its own inside it: sidecars written "beside
// the executable" land there, never beside the test binary.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/bindings/launcher_pad_info.h"
#include "platform/process.h"
#include "tests/host/test_files.h"

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd = std::make_unique<ScopedCwd>(dir.path);
    std::filesystem::create_directory(dir.Path("bin"));
    platform_exe_path_override(dir.Path("bin/game").c_str());
    model = std::make_unique<LauncherModel>();
  }
  void TearDown() override {
    platform_exe_path_override(nullptr);
    cwd.reset();
  }
  // Writes a file of `size` bytes whose byte i is (i * 7 + seed).
  std::string WriteImage(const std::string& name, size_t size, int seed = 0) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i++) data[i] = (char)(i * 7 + seed);
    return dir.Write(name, data);
  }
  void Init(const RecompLauncherCGameDesc* desc, const char* rom = nullptr,
            const RecompLauncherCSettings* settings = nullptr) {
    launcher_model_init(model.get(), settings, desc, rom);
  }

  TempDir dir;
  std::unique_ptr<ScopedCwd> cwd;
  std::unique_ptr<LauncherModel> model;
  RecompLauncherCGameDesc desc{};
  RecompLauncherCSettings settings{};
};

// A connected pad as the launcher's pad polling lists it.
inline LauncherPadInfo TestPad(uint32_t id, const char* name, const char* guid) {
  LauncherPadInfo p{};
  p.joystick_id = id;
  snprintf(p.name, sizeof p.name, "%s", name);
  snprintf(p.guid, sizeof p.guid, "%s", guid);
  return p;
}
