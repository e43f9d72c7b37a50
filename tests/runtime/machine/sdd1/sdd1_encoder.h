// A compressor for the S-DD1 stream format, for tests and benchmarks only. It
// runs the same context model and probability states as the chip's decoder
// and writes, for each bit generator run, the codeword the decoder will read
// when that run starts.
#pragma once
#include <cstring>
#include <vector>

#include "base/types.h"

namespace sdd1enc {

struct State {
  u8 codeNumber, nextIfMps, nextIfLps;
};
inline const State kEvolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

class Encoder {
 public:
  // type: $00, $40, $80 or $C0; contextBits: $00, $10, $20 or $30.
  Encoder(u8 type, u8 contextBits) : type_(type), ctx_(contextBits) {
    static const u8 kFirstPlane[4] = {1, 7, 3, 0};
    plane_ = kFirstPlane[type >> 6];
    for (int k = 0; k < 8; k++) open_[k] = -1;
  }

  std::vector<u8> encode(const std::vector<u8>& data) {
    if (type_ == 0xC0) {
      for (u8 byte : data)
        for (int b = 0; b < 8; b++) bit(byte >> b & 1);
    } else {
      for (size_t i = 0; i < data.size(); i += 2) {
        u8 a = data[i], b = i + 1 < data.size() ? data[i + 1] : 0;
        for (int n = 7; n >= 0; n--) {
          bit(a >> n & 1);
          bit(b >> n & 1);
        }
      }
    }
    // Runs still open hold only more-probable symbols: a full run covers them.
    for (int k = 0; k < 8; k++)
      if (open_[k] >= 0) slots_[open_[k]] = {false, (u8)k, 0};
    return serialize();
  }

 private:
  struct Slot {
    bool lps;
    u8 k;
    u32 run;
  };

  void bit(int out) {
    switch (type_) {
      case 0x00: plane_ ^= 1; break;
      case 0x40:
        plane_ ^= 1;
        if (!(bitNumber_ & 0x7F)) plane_ = (plane_ + 2) & 7;
        break;
      case 0x80:
        plane_ ^= 1;
        if (!(bitNumber_ & 0x7F)) plane_ ^= 2;
        break;
      default: plane_ = bitNumber_ & 7; break;
    }
    u16& p = prev_[plane_];
    int c = (plane_ & 1) << 4;
    switch (ctx_) {
      case 0x00: c |= ((p & 0x1C0) >> 5) | (p & 1); break;
      case 0x10: c |= ((p & 0x180) >> 5) | (p & 1); break;
      case 0x20: c |= ((p & 0x0C0) >> 5) | (p & 1); break;
      default: c |= ((p & 0x180) >> 5) | (p & 3); break;
    }
    u8 s = status_[c];
    int k = kEvolution[s].codeNumber;
    int bg = out ^ mps_[c];
    if (open_[k] < 0) {
      open_[k] = (int)slots_.size();
      slots_.push_back({false, (u8)k, 0});
      zeros_[k] = 0;
    }
    bool end = false;
    if (bg) {
      slots_[open_[k]] = {true, (u8)k, zeros_[k]};
      end = true;
    } else if (++zeros_[k] == (1u << k)) {
      slots_[open_[k]] = {false, (u8)k, 0};
      end = true;
    }
    if (end) {
      open_[k] = -1;
      if (bg) {
        if (s < 2) mps_[c] ^= 1;
        status_[c] = kEvolution[s].nextIfLps;
      } else {
        status_[c] = kEvolution[s].nextIfMps;
      }
    }
    p = (u16)(p << 1 | out);
    bitNumber_++;
  }

  std::vector<u8> serialize() {
    std::vector<u8> out(1, (u8)(type_ | ctx_));
    int pos = 4;  // the header takes the first nibble
    auto put = [&](int b) {
      if (pos == 8) {
        out.push_back(0);
        pos = 0;
      }
      if (b) out.back() |= (u8)(0x80 >> pos);
      pos++;
    };
    for (const Slot& s : slots_) {
      if (!s.lps) {
        put(0);
        continue;
      }
      put(1);
      // The decoder reverses and inverts the k count bits.
      for (int i = 0; i < s.k; i++) put(!(s.run >> i & 1));
    }
    return out;
  }

  u8 type_, ctx_;
  u8 plane_;
  u16 bitNumber_ = 0;
  u16 prev_[8] = {};
  u8 status_[32] = {};
  u8 mps_[32] = {};
  int open_[8];
  u32 zeros_[8] = {};
  std::vector<Slot> slots_;
};

inline std::vector<u8> encode(const std::vector<u8>& data, u8 type, u8 contextBits) {
  return Encoder(type, contextBits).encode(data);
}

}  // namespace sdd1enc
