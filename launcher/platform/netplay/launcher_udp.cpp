/*
 * Probes local IPv4 UDP ports by binding a socket to them, and reads or replaces the port in an
 * endpoint text. The guest bind text comes from the port scan, which probes one candidate after
 * another on the shared g_probe_address. A probe holds no port once it returns, so a caller must
 * still handle its own bind failing.
 */
#include "launcher/platform/netplay/launcher_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kDefaultPort = 7777;
constexpr int kDefaultTries = 32;
constexpr int kGuestFirstPort = 7778;
constexpr int kHostPartMax = 63;

// Kept in network byte order, the form both inet_pton and sin_addr use.
in_addr_t g_probe_address = htonl(INADDR_ANY);

bool valid_port(int port) { return port >= 1 && port <= 65535; }

}  // namespace

bool launcher_udp_set_probe_address(const char* ipv4) {
  if (!ipv4) {
    g_probe_address = htonl(INADDR_ANY);
    return true;
  }
  in_addr a{};
  if (inet_pton(AF_INET, ipv4, &a) != 1) return false;
  g_probe_address = a.s_addr;
  return true;
}

bool launcher_udp_port_available(int port) {
  if (!valid_port(port)) return false;
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)port);
  addr.sin_addr.s_addr = g_probe_address;
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(s);
  return ok;
}

int launcher_udp_find_free_port(int first, int tries) {
  if (tries <= 0) tries = kDefaultTries;
  if (!valid_port(first)) first = kDefaultPort;
  // Both limits apply: from 65530 with 32 tries, only 65530..65535 are probed.
  for (int port = first; port <= 65535 && port - first < tries; port++) {
    if (launcher_udp_port_available(port)) return port;
  }
  return -1;
}

int launcher_udp_prepare_guest_bind(char* buffer, int size) {
  int port = launcher_udp_find_free_port(kGuestFirstPort, kDefaultTries);
  if (port < 0 || !buffer || size < 16) return -1;
  int n = snprintf(buffer, (size_t)size, "0.0.0.0:%d", port);
  return n >= 0 && n < size ? 0 : -1;
}

int launcher_endpoint_port(const char* endpoint) {
  if (!endpoint || !endpoint[0]) return kDefaultPort;
  const char* colon = strrchr(endpoint, ':');
  if (!colon || !colon[1]) return kDefaultPort;
  long value = 0;
  bool digits = false;
  for (const char* p = colon + 1; *p >= '0' && *p <= '9'; p++) {
    digits = true;
    value = value * 10 + (*p - '0');
    // Checked after each digit, so a long run of digits cannot overflow value: "70000" leaves at
    // its fifth digit.
    if (value > 65535) return kDefaultPort;
  }
  return digits && valid_port((int)value) ? (int)value : kDefaultPort;
}

int launcher_endpoint_set_port(char* buffer, int size, int port) {
  if (!buffer || size < 4 || !valid_port(port)) return -1;
  char host[kHostPartMax + 1];
  const char* colon = strrchr(buffer, ':');
  size_t len = colon ? (size_t)(colon - buffer) : strlen(buffer);
  if (len > kHostPartMax) len = kHostPartMax;
  // The host is copied out first because snprintf must not read from the buffer it is writing.
  memcpy(host, buffer, len);
  host[len] = 0;
  int n = snprintf(buffer, (size_t)size, "%s:%d", host[0] ? host : "0.0.0.0", port);
  return n >= 0 && n < size ? 0 : -1;
}
