// A small GSU encoder and a SuperFX fixture for the GSU tests: programs are
// lists of encoded instructions joined with `+`.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/machine/superfx/gsu_core.h"
#include "runtime/machine/superfx/superfx.h"

namespace gsu {

struct Code {
  std::vector<u8> bytes;
  Code() = default;
  Code(std::initializer_list<int> b) {
    for (int v : b) bytes.push_back((u8)v);
  }
  Code operator+(const Code& o) const {
    Code c = *this;
    c.bytes.insert(c.bytes.end(), o.bytes.begin(), o.bytes.end());
    return c;
  }
  size_t size() const { return bytes.size(); }
};

inline Code op(int b) { return Code{b}; }
inline Code alt1() { return {0x3D}; }
inline Code alt2() { return {0x3E}; }
inline Code alt3() { return {0x3F}; }
inline Code to(int r) { return {0x10 | r}; }
inline Code from(int r) { return {0xB0 | r}; }
inline Code with(int r) { return {0x20 | r}; }
inline Code stop() { return {0x00, 0x01}; }  // STOP and the byte it prefetches
inline Code nop() { return {0x01}; }
inline Code cache() { return {0x02}; }
inline Code iwt(int r, int v) { return {0xF0 | r, v & 0xFF, (v >> 8) & 0xFF}; }
inline Code ibt(int r, int v) { return {0xA0 | r, v & 0xFF}; }
inline Code lm(int r, int a) { return alt1() + iwt(r, a); }
inline Code sm(int r, int a) { return alt2() + iwt(r, a); }
inline Code lms(int r, int a) { return alt1() + Code{0xA0 | r, (a >> 1) & 0xFF}; }
inline Code sms(int r, int a) { return alt2() + Code{0xA0 | r, (a >> 1) & 0xFF}; }
inline Code ldw(int r) { return {0x40 | r}; }
inline Code ldb(int r) { return alt1() + ldw(r); }
inline Code stw(int r) { return {0x30 | r}; }
inline Code stb(int r) { return alt1() + stw(r); }
inline Code sbk() { return {0x90}; }
inline Code inc(int r) { return {0xD0 | r}; }
inline Code dec(int r) { return {0xE0 | r}; }
inline Code link(int n) { return {0x90 | n}; }
inline Code jmp(int r) { return {0x90 | r}; }
inline Code ljmp(int r) { return alt1() + jmp(r); }
inline Code loop() { return {0x3C}; }
inline Code branch(int opcode, int e) { return {opcode, e & 0xFF}; }
inline Code bra(int e) { return branch(0x05, e); }
inline Code plot() { return {0x4C}; }
inline Code rpix() { return alt1() + plot(); }
inline Code color() { return {0x4E}; }
inline Code cmode() { return alt1() + color(); }
inline Code getb() { return {0xEF}; }
inline Code getbh() { return alt1() + getb(); }
inline Code getbl() { return alt2() + getb(); }
inline Code getbs() { return alt3() + getb(); }
inline Code getc() { return {0xDF}; }
inline Code ramb() { return alt2() + getc(); }
inline Code romb() { return alt3() + getc(); }

}  // namespace gsu

// A SuperFX record over a 64 KiB ROM (GSU code at $00:8000 = ROM offset 0)
// and 64 KiB of RAM.
struct GsuTest : ::testing::Test {
  std::vector<u8> rom = std::vector<u8>(0x20000, 0x01);
  std::vector<u8> ram = std::vector<u8>(0x10000, 0);
  SuperFx* g = nullptr;
  u64 clock = 0;

  void SetUp() override {
    g = superfx_create(rom.data(), (u32)rom.size(), ram.data(), (u32)ram.size());
    ASSERT_NE(g, nullptr);
  }
  void TearDown() override { superfx_destroy(g); }

  void io(u16 address, u8 value) { superfx_cpu_write_io(g, address, value); }
  u8 io(u16 address) { return superfx_cpu_read_io(g, address); }
  void put(u32 offset, const gsu::Code& code) { memcpy(&rom[offset], code.bytes.data(), code.size()); }
  void set(int r, u16 v) {
    io((u16)(0x3000 + r * 2), (u8)v);
    if (r != 15) io((u16)(0x3001 + r * 2), (u8)(v >> 8));
  }
  // Starts the GSU at bank:pc through the register window.
  void start(u8 bank, u16 pc) {
    io(0x3034, bank);
    go(pc);
  }
  // Starts at pc in the current bank, keeping the cache.
  void go(u16 pc) {
    io(0x301E, (u8)pc);
    io(0x301F, (u8)(pc >> 8));
  }
  // Catches up in slices until the GSU stops; false when it still runs.
  bool run(u64 limit = 2000000) {
    for (u64 n = 0; n < limit && superfx_is_running(g); n += 1000) {
      clock += 1000;
      superfx_sync(g, clock);
    }
    return !superfx_is_running(g);
  }
  // Runs `code` from $00:8000 to its STOP.
  void run_program(const gsu::Code& code) {
    put(0, code + gsu::stop());
    start(0x00, 0x8000);
    ASSERT_TRUE(run());
  }
  // Cycles one step of the core charges.
  i64 step() {
    i64 before = g->s.owed;
    gsu_run_one(g);
    return before - g->s.owed;
  }
  // Writes code through the 65816's cache window at CBR 0 (whole lines, so
  // they become valid); it then runs from the cache at $0000.
  void inject(const gsu::Code& code) {
    std::vector<u8> b = code.bytes;
    b.resize((b.size() + 15) & ~size_t(15), 0x01);
    for (size_t i = 0; i < b.size(); i++) io((u16)(0x3100 + i), b[i]);
  }
  u16 r(int n) { return superfx_reg(g, n); }
  u16 sfr() { return g->s.sfr; }
};
