// A launcher model whose game offers netplay through the fake provider, run
// in a temporary working folder; UDP probes stay on the loopback address.
#pragma once
#include "launcher/ui/netplay/netplay_routines.h"
#include "tests/launcher/fake_netplay.h"
#include "tests/launcher/model/model_fixture.h"

class NetplayTest : public ModelTest, protected PluggedNetplay {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    Plug(desc);
  }
  void TearDown() override {
    Unplug();
    ModelTest::TearDown();
  }
  // Builds the model and forgets the provider calls start-up made.
  void Start(const char* rom = nullptr) {
    Init(&desc, rom);
    fake.calls.clear();
  }
  LauncherNetplayPage& np() { return model->np; }
};
