// Builds RIFF/WAVE and MSU-1 track bytes for the decoding and playback tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vesk_test {

// Assembles audio files in memory, low byte first, so tests need no stored samples. A Wave is
// filled in field by field and bytes() wraps its parts in chunks; counting_wave does this for a
// ready-made signal, and write_file puts any result on disk.
inline void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// The fields are not checked against each other, and data is written as it stands, so a header can
// disagree with its samples.
struct Wave {
  uint16_t format = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  bool extensible = false;  // tag 0xFFFE with `format` as the sub-format
  std::vector<uint8_t> data;
  bool loop = false;
  uint32_t loop_start = 0, loop_end = 0;

  // Appends one chunk; odd payloads get their pad byte.
  static void chunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& payload,
                    uint32_t declared = 0xFFFFFFFF) {
    out.insert(out.end(), id, id + 4);
    // The default value of declared stands for the real size; another value writes a false one.
    // The pad byte is not counted: three payload bytes declare 3 and occupy 4.
    put32(out, declared == 0xFFFFFFFF ? (uint32_t)payload.size() : declared);
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() & 1) out.push_back(0);
  }
  std::vector<uint8_t> fmt() const {
    std::vector<uint8_t> f;
    put16(f, extensible ? 0xFFFE : format);
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * channels * (bits / 8));
    put16(f, (uint16_t)(channels * (bits / 8)));
    put16(f, bits);
    if (extensible) {
      // The 22 bytes that follow are 2 for the bits, 4 for the mask and 16 for the identifier.
      put16(f, 22);
      put16(f, bits);
      put32(f, 0);
      put16(f, format);  // first bytes of the sub-format identifier
      for (int i = 0; i < 14; i++) f.push_back(0);
    }
    return f;
  }
  std::vector<uint8_t> smpl() const {
    // The six 32-bit loop fields follow this 36-byte header, giving 60 bytes.
    std::vector<uint8_t> s(36, 0);
    s[28] = 1;  // one loop
    put32(s, 0);  // cue point id
    put32(s, 0);  // type
    put32(s, loop_start);
    put32(s, loop_end);
    put32(s, 0);
    put32(s, 0);
    return s;
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    chunk(out, "fmt ", fmt());
    if (loop) chunk(out, "smpl", smpl());
    chunk(out, "data", data);
    // The size can only be set once all chunks are in, and it leaves out the first eight bytes.
    uint32_t riff = (uint32_t)out.size() - 8;
    memcpy(out.data() + 4, &riff, 4);
    return out;
  }
};

// 16-bit samples, interleaved.
inline std::vector<uint8_t> pcm16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b;
  for (int16_t s : samples) put16(b, (uint16_t)s);
  return b;
}

// A 16-bit WAVE whose samples count the frames from 1 (left = n, right = -n).
inline std::vector<uint8_t> counting_wave(uint32_t frames, uint32_t rate, uint16_t channels = 2) {
  Wave w;
  w.rate = rate;
  w.channels = channels;
  std::vector<int16_t> s;
  for (uint32_t i = 0; i < frames; i++) {
    // The mask keeps values within 16 bits, so the count falls to 0 at frame 16384 and starts
    // again.
    s.push_back((int16_t)((i + 1) & 0x3FFF));
    if (channels == 2) s.push_back((int16_t)-(int)((i + 1) & 0x3FFF));
  }
  w.data = pcm16(s);
  return w.bytes();
}

inline bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failed close counts as failure because
  // buffered bytes may be lost there.
  return fclose(f) == 0 && ok;
}

inline std::vector<uint8_t> msu1(uint32_t loop, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b = {'M', 'S', 'U', '1'};
  put32(b, loop);
  std::vector<uint8_t> s = pcm16(samples);
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

}  // namespace vesk_test
