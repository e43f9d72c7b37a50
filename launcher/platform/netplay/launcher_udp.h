// Local UDP ports for netplay: whether one is free (a socket is bound to it
// for a moment and closed again), the first free one from a start, the guest
// bind text of a join, and the port of an endpoint text "host:port".
#pragma once

// A UDP socket can be bound to the port on every interface; false for ports
// outside 1..65535 and when no socket can be made.
bool launcher_udp_port_available(int port);
// The first available port of `tries` ports from `first` (never past 65535),
// or -1. Tries of 0 or less mean 32; a first port outside 1..65535 means 7777.
int launcher_udp_find_free_port(int first, int tries);
// Writes "0.0.0.0:<port>" with the first free port of 7778..7809 and returns
// 0; -1 when none is free, the buffer is null or smaller than 16 bytes, or
// the text does not fit.
int launcher_udp_prepare_guest_bind(char* buffer, int size);

// The port after the last ':' (its leading digits), or 7777 when there is
// none or it lies outside 1..65535.
int launcher_endpoint_port(const char* endpoint);
// Rewrites the buffer as "<host>:<port>", keeping the host before the last
// ':' (or the whole text without one; "0.0.0.0" when empty). 0 on success; -1
// for a null buffer, a size below 4, a port outside 1..65535 or a text that
// does not fit.
int launcher_endpoint_set_port(char* buffer, int size, int port);

// Tests probe on one address (such as "127.0.0.1") instead of every
// interface; null goes back to every interface. False for a text that is not
// an IPv4 address.
bool launcher_udp_set_probe_address(const char* ipv4);
