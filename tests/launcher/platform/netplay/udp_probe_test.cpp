#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/platform/netplay/launcher_udp.h"

namespace {

// A UDP socket held on 127.0.0.1 for the life of the record; port 0 takes a
// free port from the system.
struct HeldPort {
  // -1 means nothing is held. Release() resets this but leaves port alone, so a test can still ask
  // about the number it gave up.
  int fd = -1;
  int port = 0;
  explicit HeldPort(int want) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)want);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // No address reuse option is set, so binding a port that is already taken fails. getsockname
    // then reads back the number the system chose when want was 0.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      Release();
      return;
    }
    port = ntohs(a.sin_port);
  }
  ~HeldPort() { Release(); }
  bool held() const { return fd >= 0; }
  void Release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// Holds `count` consecutive ports from a free one; empty when no such run
// could be found.
std::vector<std::unique_ptr<HeldPort>> HoldRun(int count) {
  for (int attempt = 0; attempt < 20; attempt++) {
    HeldPort first(0);
    // The last port, base + count - 1, must not pass 65535: for 32 ports the highest usable base
    // is 65504.
    if (!first.held() || first.port + count > 65536) continue;
    int base = first.port;
    // Freed so the loop can bind it again as part of the run. Another process may take it in
    // between; that run then fails and the next attempt starts from a new port.
    first.Release();
    // Held by pointer because a copied HeldPort would close the same descriptor twice.
    std::vector<std::unique_ptr<HeldPort>> run;
    for (int p = base; p < base + count; p++) {
      run.push_back(std::make_unique<HeldPort>(p));
      if (!run.back()->held()) break;
    }
    // A failed bind also leaves its entry in run, so a full size alone does not prove that the
    // last port is held.
    if ((int)run.size() == count && run.back()->held()) return run;
  }
  return {};
}

class UdpProbe : public ::testing::Test {
 protected:
  // Probes stay on the loopback address: nothing listens on the network.
  void SetUp() override { ASSERT_TRUE(launcher_udp_set_probe_address("127.0.0.1")); }
  void TearDown() override { launcher_udp_set_probe_address(nullptr); }
};

}  // namespace

TEST_F(UdpProbe, FreeAndTakenPorts) {
  HeldPort held(0);
  ASSERT_TRUE(held.held());
  EXPECT_FALSE(launcher_udp_port_available(held.port));
  EXPECT_EQ(launcher_udp_find_free_port(held.port, 1), -1);
  held.Release();
  EXPECT_TRUE(launcher_udp_port_available(held.port));
  EXPECT_EQ(launcher_udp_find_free_port(held.port, 1), held.port);
  // Probing does not keep the port.
  HeldPort again(held.port);
  EXPECT_TRUE(again.held());

  for (int port : {0, -1, 65536}) EXPECT_FALSE(launcher_udp_port_available(port)) << port;
  EXPECT_FALSE(launcher_udp_set_probe_address("localhost"));
}

TEST_F(UdpProbe, SearchSkipsTakenPortsWithinItsTries) {
  auto run = HoldRun(32);
  if (run.empty()) GTEST_SKIP() << "no run of 32 free loopback ports";
  int base = run.front()->port;
  // Tries of 0 or less mean 32: the whole held run is probed and refused.
  EXPECT_EQ(launcher_udp_find_free_port(base, -5), -1);
  EXPECT_EQ(launcher_udp_find_free_port(base, 0), -1);
  // 40 tries reach eight ports past the run. Their state is unknown, so -1 is accepted, but a port
  // inside the run is not.
  int next = launcher_udp_find_free_port(base, 40);
  if (next != -1) {
    EXPECT_GE(next, base + 32);
  }
  run.back()->Release();
  // base + 31 is the 32nd and last try, which pins the number of tries exactly.
  EXPECT_EQ(launcher_udp_find_free_port(base, 32), base + 31);
}

TEST_F(UdpProbe, SearchStopsAtTheLastPort) {
  std::vector<std::unique_ptr<HeldPort>> held;
  for (int p = 65530; p <= 65535; p++) held.push_back(std::make_unique<HeldPort>(p));
  for (auto& h : held) {
    if (!h->held()) GTEST_SKIP() << "a port from 65530 up is in use elsewhere";
  }
  // 32 tries from 65530 would run to 65561; the search must end at 65535 without wrapping to low
  // ports.
  EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
  held[3]->Release();
  EXPECT_EQ(launcher_udp_find_free_port(65530, 32), 65533);
}

TEST_F(UdpProbe, GuestBindText) {
  char buffer[32];
  int rc = launcher_udp_prepare_guest_bind(buffer, sizeof buffer);
  if (rc != 0) GTEST_SKIP() << "ports 7778..7809 all in use";
  int port = 0;
  ASSERT_EQ(sscanf(buffer, "0.0.0.0:%d", &port), 1) << buffer;
  EXPECT_GE(port, 7778);
  EXPECT_LE(port, 7809);
  // sscanf ignores text after the number, so the whole string is compared as well.
  EXPECT_EQ(buffer, "0.0.0.0:" + std::to_string(port));
  {
    // The port it took is passed over while someone holds it.
    HeldPort held(port);
    if (held.held()) {
      ASSERT_EQ(launcher_udp_prepare_guest_bind(buffer, sizeof buffer), 0);
      EXPECT_NE(buffer, "0.0.0.0:" + std::to_string(port));
    }
  }
  EXPECT_EQ(launcher_udp_prepare_guest_bind(buffer, 15), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(buffer, 16), 0);
}

TEST(EndpointText, PortOfAnEndpoint) {
  struct Case {
    const char* endpoint;
    int port;
  } cases[] = {
      {nullptr, 7777},          {"", 7777},
      {"192.168.1.5:7000", 7000}, {"lan:192.168.1.5:7000", 7000},
      {"host:", 7777},          {"host", 7777},
      {"host:7790abc", 7790},   {"host:abc", 7777},
      {"host:0", 7777},         {"host:65535", 65535},
      {"host:65536", 7777},     {"host:99999999999999999999", 7777},
      {"host:-5", 7777},        {"[::1]:7001", 7001},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher_endpoint_port(c.endpoint), c.port) << (c.endpoint ? c.endpoint : "null");
}

TEST(EndpointText, SettingThePort) {
  struct Case {
    const char* before;
    int size;
    int port;
    int rc;
    // Null where the text left after the failure is not checked.
    const char* after;
  } cases[] = {
      {"192.168.1.5:7777", 96, 7790, 0, "192.168.1.5:7790"},
      {"", 96, 7790, 0, "0.0.0.0:7790"},
      {":7777", 96, 7790, 0, "0.0.0.0:7790"},
      {"myhost", 96, 7790, 0, "myhost:7790"},
      {"lan:10.0.0.2:7777", 96, 7001, 0, "lan:10.0.0.2:7001"},
      {"10.0.0.2:7777", 96, 0, -1, "10.0.0.2:7777"},
      {"10.0.0.2:7777", 96, 65536, -1, "10.0.0.2:7777"},
      {"10.0.0.2:7777", 3, 7001, -1, "10.0.0.2:7777"},
      {"10.0.0.2:7777", 12, 7001, -1, nullptr},  // did not fit
      {"10.0.0.2:7777", 14, 7001, 0, "10.0.0.2:7001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    char buffer[96];
    snprintf(buffer, sizeof buffer, "%s", c.before);
    EXPECT_EQ(launcher_endpoint_set_port(buffer, c.size, c.port), c.rc);
    if (c.after) {
      EXPECT_STREQ(buffer, c.after);
    }
  }
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 96, 7001), -1);
  // The host part is kept to 63 characters.
  char buffer[128];
  std::string host(80, 'h');
  snprintf(buffer, sizeof buffer, "%s:1", host.c_str());
  EXPECT_EQ(launcher_endpoint_set_port(buffer, sizeof buffer, 2), 0);
  EXPECT_EQ(std::string(buffer), std::string(63, 'h') + ":2");
}
