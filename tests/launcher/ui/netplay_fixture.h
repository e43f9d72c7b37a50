// A launcher model whose game offers netplay through the fake provider, run
// in a temporary working folder; UDP probes stay on the loopback address.
#pragma once
#include "launcher/platform/launcher_udp.h"
#include "launcher/ui/netplay_routines.h"
#include "tests/launcher/fake_netplay.h"
#include "tests/launcher/model/model_fixture.h"

class NetplayTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    launcher_udp_set_probe_address("127.0.0.1");
    table = fake.Table();
    desc.netplay_enabled = 1;
    desc.netplay = &table;
  }
  void TearDown() override {
    launcher_udp_set_probe_address(nullptr);
    ModelTest::TearDown();
  }
  // Builds the model and forgets the provider calls start-up made.
  void Start(const char* rom = nullptr) {
    Init(&desc, rom);
    fake.calls.clear();
  }
  LauncherNetplayPage& np() { return model->np; }

  FakeNetplay fake;
  RecompLauncherCNetplayCallbacks table{};
};
