// OAM while the picture is drawn: the PPU walks it for its sprites and the
// data port reaches the word the PPU reads at that moment, not OAMADD.
#include <gtest/gtest.h>

#include <cstring>

#include "base/runtime_globals.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"
#include "machine_ppu.h"

namespace {

// An 8x8 sprite at (x, y); x may be negative.
void put_sprite(Ppu* ppu, int index, int x, int y) {
  ppu->oam[index * 2] = (u16)((x & 0xFF) | (y & 0xFF) << 8);
  u8 shift = (u8)((index & 3) * 2);
  ppu->high_oam[index >> 2] = (u8)((ppu->high_oam[index >> 2] & ~(3 << shift)) | ((x < 0 ? 1 : 0) << shift));
}

struct OamDrawing : MachinePpuTest {
  void SetUp() override {
    MachinePpuTest::SetUp();
    // Every sprite 8x8 below the picture, at X 0.
    for (int i = 0; i < 128; i++) ppu->oam[i * 2] = 0xF000;
  }
  // A register write at dot `dot` of beam line `line`.
  void at(u16 line, int dot, u16 address, u8 value) {
    snes->vPos = line;
    snes->hPos = (u16)(dot * 4);
    ppu_write(ppu, (u8)(address - 0x2100), value);
  }
};

// Over the first 256 dots the PPU checks the sprites for the next line, two
// dots each from the first sprite; in H-blank, from dot 272, it fetches the
// slivers of those it found, the last found first, two dots a sliver.
TEST_F(OamDrawing, WordThePpuReadsAtEachDot) {
  put_sprite(ppu, 3, 16, 95);    // covers row 100, one sliver
  put_sprite(ppu, 9, 40, 100);   // covers row 100, one sliver
  put_sprite(ppu, 12, -100, 98);  // on the row but left of the screen: not found
  const struct {
    const char* name;
    u8 oamaddl, oamaddh;
    int line, dot;
    u8 word;
  } cases[] = {
      {"first sprite at dot 0", 0, 0, 100, 0, 0},
      {"sprite 20 at dot 40", 0, 0, 100, 40, 40},
      {"two dots a sprite", 0, 0, 100, 41, 40},
      {"the last one", 0, 0, 100, 255, 254},
      {"rotation starts at sprite 5", 10, 0x80, 100, 40, 50},
      {"rotation wraps", 10, 0x80, 100, 250, 4},
      {"after the check", 0, 0, 100, 260, 254},
      {"the last found is fetched first", 0, 0, 100, 272, 19},
      {"then the one before it", 0, 0, 100, 274, 7},
      {"the last fetch stays", 0, 0, 100, 330, 7},
      {"nothing found: the last checked", 0, 0, 30, 300, 254},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ppu->oamaddl = c.oamaddl;
    ppu->oamaddh = c.oamaddh;
    EXPECT_EQ(ppu_oamWordAt(ppu, c.line, c.dot), c.word);
  }
}

// A data-port write on a drawn line lands on that word (the port's own byte
// latch still pairs the bytes) and leaves the port there; HDMA writes in
// H-blank meet the sliver fetch. In vblank, in forced blank, without the beam
// tie and from replay the port uses OAMADD.
TEST_F(OamDrawing, PortReachesTheWordThePpuReads) {
  put_sprite(ppu, 9, 40, 100);
  const struct {
    const char* name;
    u16 line;
    int dot;
    u8 inidisp, source;
    bool follows;
    int word;  // where $1234 lands
    u8 adr;    // the port's word address after it
  } cases[] = {
      {"range check", 100, 40, 0x0F, kPpuWlogCpu, true, 40, 41},
      {"line 0", 0, 40, 0x0F, kPpuWlogCpu, true, 40, 41},
      {"sliver fetch from HDMA", 100, 272, 0x0F, kPpuWlogHdma, true, 19, 20},
      {"vblank", 230, 40, 0x0F, kPpuWlogCpu, true, 0x31, 0x32},
      {"forced blank", 100, 40, 0x8F, kPpuWlogCpu, true, 0x31, 0x32},
      {"beam not tied", 100, 40, 0x0F, kPpuWlogCpu, false, 0x31, 0x32},
      {"replay", 100, 40, 0x0F, kPpuWlogReplay, true, 0x31, 0x32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    u16 saved[256];
    memcpy(saved, ppu->oam, sizeof saved);
    ppu->inidisp = c.inidisp;
    at(230, 0, 0x2102, 0x31);
    at(230, 0, 0x2103, 0x00);
    g_ppu_beam_follows_clock = c.follows ? 1 : 0;
    g_ppu_wlog_src = c.source;
    at(c.line, c.dot, 0x2104, 0x34);
    at(c.line, c.dot + 1, 0x2104, 0x12);
    g_ppu_wlog_src = kPpuWlogCpu;
    g_ppu_beam_follows_clock = 0;
    EXPECT_EQ(ppu->oam[c.word], 0x1234);
    EXPECT_EQ(ppu->oam_adr, c.adr);
    EXPECT_EQ(ppu->oam_in_high, 0);
    saved[c.word] = 0x1234;
    EXPECT_EQ(memcmp(saved, ppu->oam, sizeof saved), 0) << "one word changed";
    memcpy(ppu->oam, saved, sizeof saved);
    put_sprite(ppu, 9, 40, 100);
  }
}

// The high table is out of reach while drawing, reads come from the PPU's
// word too, and forced blank set mid-picture leaves the port where the PPU
// was: later writes go on from there until OAMADD is written again.
TEST_F(OamDrawing, HighTableReadsAndForcedBlankMidPicture) {
  ppu->inidisp = 0x0F;
  ppu->oam[40] = 0xBEEF;
  at(230, 0, 0x2102, 0x00);
  at(230, 0, 0x2103, 0x01);  // the port on the high table
  g_ppu_beam_follows_clock = 1;
  at(100, 40, 0x2104, 0x55);
  at(100, 40, 0x2104, 0x66);
  EXPECT_EQ(ppu->oam[40], 0x6655);
  EXPECT_EQ(ppu->high_oam[0], 0);
  snes->vPos = 100;
  snes->hPos = 60 * 4;  // sprite 30
  ppu->oam[60] = 0xCAFE;
  EXPECT_EQ(ppu_read(ppu, 0x38, 0), 0xFE);
  EXPECT_EQ(ppu_read(ppu, 0x38, 0), 0xCA);

  at(120, 80, 0x2100, 0x8F);  // forced blank at sprite 40's check
  EXPECT_EQ(ppu->oam_adr, 80);
  at(150, 10, 0x2104, 0x78);
  at(150, 10, 0x2104, 0x56);
  EXPECT_EQ(ppu->oam[80], 0x5678);
  g_ppu_beam_follows_clock = 0;
}

}  // namespace
