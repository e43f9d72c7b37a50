// Hand-built ZIP archives for the archive readers' tests: every header field
// of an entry can be falsified, so hostile archives are easy to write.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/hash.h"

namespace zip_builder {

inline std::string raw_deflate(const std::string& data) {
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = (Bytef*)data.data();
  zs.avail_in = (uInt)data.size();
  zs.next_out = (Bytef*)out.data();
  zs.avail_out = (uInt)out.size();
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// One entry of a hand-built archive; every header field can be falsified.
struct Item {
  std::string name;
  std::string data;
  u16 method = 0;
  u16 flags = 0;
  std::string payload;  // the stored bytes; empty: data, deflated when method is 8
  long crc = -1, compressed = -1, uncompressed = -1, local_offset = -1;
  u32 external = 0;
  u16 made_by = 20;
};

inline Item entry(std::string name, std::string data) {
  Item it;
  it.name = std::move(name);
  it.data = std::move(data);
  return it;
}

inline void put16(std::string& s, u32 v) {
  s += (char)(v & 0xFF);
  s += (char)((v >> 8) & 0xFF);
}
inline void put32(std::string& s, u32 v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

inline std::string build_zip(const std::vector<Item>& items, const std::string& comment = "", long count = -1) {
  std::string out, directory;
  for (const Item& it : items) {
    std::string payload = !it.payload.empty() ? it.payload : it.method == 8 ? raw_deflate(it.data) : it.data;
    u32 crc = it.crc >= 0 ? (u32)it.crc : crc32_compute(it.data.data(), it.data.size());
    u32 csize = it.compressed >= 0 ? (u32)it.compressed : (u32)payload.size();
    u32 usize = it.uncompressed >= 0 ? (u32)it.uncompressed : (u32)it.data.size();
    u32 offset = it.local_offset >= 0 ? (u32)it.local_offset : (u32)out.size();
    put32(out, 0x04034B50);
    put16(out, 20);
    put16(out, it.flags);
    put16(out, it.method);
    put32(out, 0);
    put32(out, crc);
    put32(out, csize);
    put32(out, usize);
    put16(out, (u32)it.name.size());
    put16(out, 0);
    out += it.name + payload;
    put32(directory, 0x02014B50);
    put16(directory, it.made_by);
    put16(directory, 20);
    put16(directory, it.flags);
    put16(directory, it.method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, csize);
    put32(directory, usize);
    put16(directory, (u32)it.name.size());
    put32(directory, 0);
    put32(directory, 0);
    put32(directory, it.external);
    put32(directory, offset);
    directory += it.name;
  }
  u32 directory_offset = (u32)out.size();
  out += directory;
  put32(out, 0x06054B50);
  put32(out, 0);
  u32 n = count >= 0 ? (u32)count : (u32)items.size();
  put16(out, n);
  put16(out, n);
  put32(out, (u32)directory.size());
  put32(out, directory_offset);
  put16(out, (u32)comment.size());
  return out + comment;
}

// A raw DEFLATE stream of `size` zero bytes and their CRC-32, made without
// ever holding the bytes: how a small archive carries a huge file.
struct Zeros {
  std::string payload;
  u32 crc;
};
inline Zeros deflated_zeros(unsigned long long size) {
  static const std::string block(1 << 20, '\0');
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  deflateInit2(&zs, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Zeros z{"", (u32)crc32(0L, Z_NULL, 0)};
  std::vector<char> out(1 << 16);
  for (unsigned long long left = size;;) {
    const uInt n = (uInt)std::min<unsigned long long>(left, block.size());
    z.crc = (u32)crc32(z.crc, (const Bytef*)block.data(), n);
    left -= n;
    zs.next_in = (Bytef*)block.data();
    zs.avail_in = n;
    const int flush = left ? Z_NO_FLUSH : Z_FINISH;
    int rc;
    do {
      zs.next_out = (Bytef*)out.data();
      zs.avail_out = (uInt)out.size();
      rc = deflate(&zs, flush);
      z.payload.append(out.data(), out.size() - zs.avail_out);
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (!left) break;
  }
  deflateEnd(&zs);
  return z;
}

// How far this process's resident memory rose above where it stood while `fn`
// ran, in KiB; -1 where the system cannot tell (no /proc peak reset).
inline long peak_memory_growth_kib(const std::function<void()>& fn) {
  auto status_kib = [](const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) return std::stol(line.substr(strlen(key)));
    return -1L;
  };
  FILE* reset = fopen("/proc/self/clear_refs", "w");
  if (!reset) return -1;
  const bool cleared = fputs("5", reset) >= 0;
  if (fclose(reset) != 0 || !cleared) return -1;
  const long before = status_kib("VmRSS:");
  fn();
  const long peak = status_kib("VmHWM:");
  return before < 0 || peak < 0 ? -1 : peak - before;
}

}  // namespace zip_builder
