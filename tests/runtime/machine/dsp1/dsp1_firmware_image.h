// Builds uPD77C25 program words and 8,192-byte DSP-1 firmware images for the
// DSP-1 tests, in either of the two byte orders images come in.
#pragma once
#include <unistd.h>
#include <filesystem>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/types.h"

namespace dsp1img {

// Jump: condition (9 bits) and an 11-bit target.
constexpr u32 jp(u32 cond, u32 target) { return 2u << 22 | cond << 13 | target << 2; }
// OP/RT fields: P-select, ALU, ASL, DPL, DPHM, RPDCR, source, destination.
struct Op {
  u32 psel = 0, alu = 0, asl = 0, dpl = 0, dphm = 0, rpdcr = 0, src = 0, dst = 0;
};
constexpr u32 op(Op o) {
  return o.psel << 20 | o.alu << 16 | o.asl << 15 | o.dpl << 13 | o.dphm << 9 | o.rpdcr << 8 | o.src << 4 | o.dst;
}
constexpr u32 rt(Op o) { return 1u << 22 | op(o); }
constexpr u32 ld(u32 imm, u32 dst) { return 3u << 22 | (imm & 0xFFFF) << 6 | dst; }

constexpr u32 kJpWhileRqm = 0x0BE;  // taken while RQM is 1
constexpr u32 kJpAlways = 0x100;
constexpr u32 kJpZeroClearA = 0x088;  // taken while Z of A is 0
enum Src : u32 { kSrcA = 1, kSrcB = 2, kSrcRom = 6, kSrcDrRequest = 8, kSrcDr = 9 };
enum Dst : u32 { kDstNone = 0, kDstA = 1, kDstB = 2, kDstDr = 6, kDstSr = 7, kDstK = 10, kDstL = 13 };

struct Firmware {
  std::vector<u32> program;
  std::vector<u16> data;
};

// Waits for a word from the host, adds data ROM[0] and hands the sum back.
inline Firmware adder(u16 constant) {
  return {{
              jp(kJpWhileRqm, 0),                              // wait until the host took the last result
              op({.src = kSrcDrRequest}),                      // ask for a word
              jp(kJpWhileRqm, 2),                              // wait for it
              op({.src = kSrcDr, .dst = kDstA}),               // A = DR
              op({.psel = 1, .alu = 5, .src = kSrcRom}),       // A += data ROM[RP]
              op({.src = kSrcA, .dst = kDstDr}),               // DR = A, RQM up
              jp(kJpAlways, 0),
          },
          {constant}};
}

// Speaks the DSP-1 protocol for command 0x00: an 8-bit command byte, two
// 16-bit parameters, one 16-bit result (K x L) >> 15. Other commands are
// taken and ignored.
inline Firmware multiplier() {
  return {{
              jp(kJpWhileRqm, 0),
              ld(0x0400, kDstSr),                               // 1: 8-bit transfers
              op({.src = kSrcDrRequest}),                       // ask for a command
              jp(kJpWhileRqm, 3),
              op({.src = kSrcDr, .dst = kDstA}),
              op({.psel = 1, .alu = 2, .src = kSrcRom}),        // A &= 0x00FF
              jp(kJpZeroClearA, 1),                             // not 0x00: next command
              ld(0x0000, kDstSr),                               // 16-bit transfers
              op({.src = kSrcDrRequest}),
              jp(kJpWhileRqm, 9),
              op({.src = kSrcDr, .dst = kDstK}),
              op({.src = kSrcDrRequest}),
              jp(kJpWhileRqm, 12),
              op({.src = kSrcDr, .dst = kDstL}),
              ld(0, kDstB),
              op({.psel = 2, .alu = 5, .asl = 1}),               // B += M
              op({.src = kSrcB, .dst = kDstDr}),
              jp(kJpWhileRqm, 17),                               // until the host read it
              jp(kJpAlways, 1),
          },
          {0x00FF}};
}

// The 8,192-byte image: 2,048 three-byte program words then 1,024 data words.
inline std::vector<u8> image(const Firmware& fw, bool reversed) {
  std::vector<u8> out(8192, 0);
  for (size_t i = 0; i < fw.program.size(); i++) {
    u32 w = fw.program[i];
    u8* p = &out[3 * i];
    if (reversed) {
      p[0] = (u8)(w >> 16), p[1] = (u8)(w >> 8), p[2] = (u8)w;
    } else {
      p[0] = (u8)w, p[1] = (u8)(w >> 8), p[2] = (u8)(w >> 16);
    }
  }
  for (size_t i = 0; i < fw.data.size(); i++) {
    u16 w = fw.data[i];
    u8* p = &out[6144 + 2 * i];
    if (reversed) {
      p[0] = (u8)(w >> 8), p[1] = (u8)w;
    } else {
      p[0] = (u8)w, p[1] = (u8)(w >> 8);
    }
  }
  return out;
}

// Writes bytes to a fresh file under the test temp folder; returns its path.
// The folder is per process, so that parallel runs do not share files.
inline std::string temp_folder() {
  std::string dir = ::testing::TempDir();
  dir += (dir.empty() || dir.back() == '/' ? "" : "/") + std::string("dsp1_") + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string write_file(const std::string& name, const std::vector<u8>& bytes) {
  std::string path = temp_folder() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

}  // namespace dsp1img
