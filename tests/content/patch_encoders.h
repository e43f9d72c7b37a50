// IPS and BPS encoders for the patch tests: they make patches from a source
// and a target image so round trips can be checked on random images.
#pragma once
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/hash.h"
#include "base/types.h"

namespace patch_test {

using Bytes = std::vector<u8>;

inline Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Writes the lowest count bytes of value, highest first, and drops anything above them. 0x1234
// with a count of 3 gives 00 12 34.
inline void put_be(Bytes& out, u32 value, int count) {
  for (int i = count - 1; i >= 0; i--) out.push_back((u8)(value >> (8 * i)));
}

inline void put_le32(Bytes& out, u32 value) {
  for (int i = 0; i < 4; i++) out.push_back((u8)(value >> (8 * i)));
}

// BPS's variable-length number.
inline void put_number(Bytes& out, u64 value) {
  // Sends seven bits at a time, lowest first, and sets the top bit on the last byte. Taking one
  // off after each continued byte gives every number a single encoding: 127 is FF, and 128 is 00
  // 80 because the remaining 1 drops to 0.
  for (;;) {
    u8 low = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out.push_back(0x80 | low);
      return;
    }
    out.push_back(low);
    value--;
  }
}

// The sign goes in the lowest bit and the size above it, so 3 is sent as 6 and -3 as 7.
inline void put_step(Bytes& out, i64 step) {
  put_number(out, step < 0 ? ((u64)-step << 1) | 1 : (u64)step << 1);
}

// The kind takes the low two bits and length - 1 the rest, so length must be at least 1. Four
// bytes of kind 3 give 3 * 4 + 3 = 15.
inline void put_action(Bytes& out, int kind, u64 length) { put_number(out, ((length - 1) << 2) | (u64)kind); }

// "BPS1", the three sizes, the metadata, `actions`, then the footer with the
// given source and target CRC-32 and the patch CRC-32 computed.
inline Bytes bps_wrap(u64 source_size, u64 target_size, const Bytes& metadata, const Bytes& actions, u32 source_crc,
                      u32 target_crc) {
  Bytes out = bytes("BPS1");
  put_number(out, source_size);
  put_number(out, target_size);
  put_number(out, metadata.size());
  out.insert(out.end(), metadata.begin(), metadata.end());
  out.insert(out.end(), actions.begin(), actions.end());
  put_le32(out, source_crc);
  put_le32(out, target_crc);
  // The patch checksum covers everything written so far, including the other two checksums, so it
  // must come last.
  put_le32(out, crc32_compute(out.data(), out.size()));
  return out;
}

inline u32 crc(const Bytes& b) { return crc32_compute(b.data(), b.size()); }

// Recomputes the patch CRC-32 in the last four bytes of a BPS patch.
inline void bps_reseal(Bytes& patch) {
  // With fewer than four bytes there is no checksum to replace, and size - 4 would wrap.
  if (patch.size() < 4) return;
  u32 c = crc32_compute(patch.data(), patch.size() - 4);
  for (int i = 0; i < 4; i++) patch[patch.size() - 4 + i] = (u8)(c >> (8 * i));
}

// Counts the actions written, so a test can confirm that its images exercised each kind. make_bps
// adds to the counts and does not reset them.
struct BpsStats {
  int source_read = 0, target_read = 0, source_copy = 0, target_copy = 0, negative_steps = 0;
};

// A greedy BPS encoder using all four actions.
inline Bytes make_bps(const Bytes& source, const Bytes& target, const Bytes& metadata = {}, BpsStats* stats = nullptr) {
  BpsStats local;
  BpsStats& st = stats ? *stats : local;
  auto key = [](const Bytes& b, size_t at) {
    return (u32)b[at] | (u32)b[at + 1] << 8 | (u32)b[at + 2] << 16 | (u32)b[at + 3] << 24;
  };
  std::unordered_map<u32, size_t> in_source, in_target;
  // emplace keeps the first place a four-byte key occurs in the source, while in_target below is
  // overwritten and keeps the latest.
  for (size_t i = 0; i + 4 <= source.size(); i++) in_source.emplace(key(source, i), i);

  Bytes actions;
  // Bytes from literal up to out have matched nothing yet and wait to be written as one action.
  size_t out = 0, literal = 0;
  // Each copy kind has its own position, left at the end of its last copy, and the next copy is
  // stored as a step from there.
  i64 source_rel = 0, target_rel = 0;
  auto flush = [&]() {
    if (out == literal) return;
    put_action(actions, 1, out - literal);
    actions.insert(actions.end(), target.begin() + literal, target.begin() + out);
    st.target_read++;
  };
  auto note_target = [&](size_t from, size_t to) {
    // A key may cover bytes beyond to. That is harmless, since a copy from there reads byte by
    // byte what it has just written.
    for (size_t p = from; p < to && p + 4 <= target.size(); p++) in_target[key(target, p)] = p;
  };
  while (out < target.size()) {
    int kind = -1;
    size_t best = 0, from = 0;
    size_t n = 0;
    while (out + n < target.size() && out + n < source.size() && source[out + n] == target[out + n]) n++;
    // Reading the source at the same offset needs no step, so it is the first choice, from four
    // bytes up.
    if (n >= 4) kind = 0, best = n;
    if (out + 4 <= target.size()) {
      auto s = in_source.find(key(target, out));
      if (s != in_source.end()) {
        size_t m = 0;
        while (out + m < target.size() && s->second + m < source.size() && source[s->second + m] == target[out + m]) m++;
        // A copy also has to store a step, so it must win by more than two bytes: against a plain
        // read of 6 it needs 9.
        if (m > best + 2) kind = 2, best = m, from = s->second;
      }
      auto t = in_target.find(key(target, out));
      if (t != in_target.end() && t->second < out) {
        size_t m = 0;
        while (out + m < target.size() && target[t->second + m] == target[out + m]) m++;
        if (m > best + 2) kind = 3, best = m, from = t->second;
      }
    }
    if (out > 0) {  // a run of the previous byte
      size_t m = 0;
      while (out + m < target.size() && target[out + m] == target[out - 1]) m++;
      // Copying from one byte back repeats that byte, because each byte written becomes the source
      // of the next.
      if (m >= 4 && m > best + 2) kind = 3, best = m, from = out - 1;
    }
    if (kind < 0) {
      note_target(out, out + 1);
      out++;
      continue;
    }
    // The waiting literal bytes come before this match in the target, so their action has to be
    // written first.
    flush();
    put_action(actions, kind, best);
    if (kind == 0) st.source_read++;
    if (kind == 2) {
      // After a copy of 20 bytes from 100 the position is 120, so a copy from 90 has a step of
      // -30.
      i64 step = (i64)from - source_rel;
      if (step < 0) st.negative_steps++;
      put_step(actions, step);
      source_rel = (i64)(from + best);
      st.source_copy++;
    }
    if (kind == 3) {
      i64 step = (i64)from - target_rel;
      if (step < 0) st.negative_steps++;
      put_step(actions, step);
      target_rel = (i64)(from + best);
      st.target_copy++;
    }
    note_target(out, out + best);
    out += best;
    literal = out;
  }
  // Writes the literal bytes left after the last match.
  flush();
  return bps_wrap(source.size(), target.size(), metadata, actions, crc(source), crc(target));
}

// IPS: one record per changed run, runs of eight or more equal bytes as run
// records, and a truncation size when the target is shorter than the source.
inline Bytes make_ips(const Bytes& source, const Bytes& target, int* run_records = nullptr) {
  Bytes out = bytes("PATCH");
  size_t i = 0;
  while (i < target.size()) {
    if (i < source.size() && source[i] == target[i]) {
      i++;
      continue;
    }
    // The length field has two bytes, so longer runs are split into several records.
    size_t run = 1;
    while (i + run < target.size() && run < 0xFFFF && target[i + run] == target[i]) run++;
    if (run >= 8) {
      put_be(out, (u32)i, 3);
      // A length of zero marks a run record: the run length and the repeated byte follow.
      put_be(out, 0, 2);
      put_be(out, (u32)run, 2);
      out.push_back(target[i]);
      if (run_records) (*run_records)++;
      i += run;
      continue;
    }
    size_t end = i;
    // Bytes past the end of the source count as changed, so growth of the target is always written
    // out.
    while (end < target.size() && end - i < 0xFFFF && (end >= source.size() || source[end] != target[end])) {
      size_t same = 1;
      while (end + same < target.size() && target[end + same] == target[end]) same++;
      // Stops before a run of eight or more, which the next pass of the outer loop writes as a run
      // record.
      if (same >= 8) break;
      end++;
    }
    if (end == i) end = i + 1;
    put_be(out, (u32)i, 3);
    put_be(out, (u32)(end - i), 2);
    out.insert(out.end(), target.begin() + i, target.begin() + end);
    i = end;
  }
  out.insert(out.end(), {'E', 'O', 'F'});
  if (target.size() < source.size()) put_be(out, (u32)target.size(), 3);
  return out;
}

// A target made from the source: kept stretches, moved blocks (forwards and
// backwards), runs, repeats of earlier target bytes and fresh bytes.
inline Bytes mutate(const Bytes& source, std::mt19937& rng, size_t target_size) {
  Bytes target;
  auto pick = [&](size_t n) { return n ? (size_t)(rng() % n) : 0; };
  while (target.size() < target_size) {
    size_t len = 1 + pick(64);
    // A case may add nothing, such as a kept stretch once the source is used up; the loop then
    // simply draws again.
    switch (rng() % 5) {
      case 0:
        for (size_t k = 0; k < len && target.size() < source.size(); k++) target.push_back(source[target.size()]);
        break;
      case 1:
        if (!source.empty()) {
          size_t from = pick(source.size());
          for (size_t k = 0; k < len && from + k < source.size(); k++) target.push_back(source[from + k]);
        }
        break;
      case 2: target.insert(target.end(), len, (u8)rng()); break;
      case 3:
        if (!target.empty()) {
          size_t from = pick(target.size());
          // from + k may run into bytes pushed by this same loop, which gives overlapping repeats.
          for (size_t k = 0; k < len; k++) target.push_back(target[from + k]);
        }
        break;
      default:
        for (size_t k = 0; k < len; k++) target.push_back((u8)rng());
    }
  }
  // The last piece can overshoot by up to 63 bytes.
  target.resize(target_size);
  return target;
}

}  // namespace patch_test
