// ROM header scoring, board detection, SRAM sizing and ROM padding.
#include "base/runtime_hooks.h"
#include "runtime/machine/cx4/cx4.h"
#include "runtime/machine/dsp1/dsp1.h"
#include "runtime/machine/sa1/sa1.h"
#include "runtime/machine/sdd1/sdd1.h"
#include "runtime/machine/superfx/superfx.h"
#include "tests/runtime/machine/machine_fixture.h"

namespace {

// Builds cartridge images in memory, with headers written by put_header, and hands them either to
// readHeader, to look at the parsed fields and the score alone, or to snes_loadRom, to see which
// header candidate wins and what the Cart then holds. Board detection and SRAM sizes are driven by
// a table: build turns a row into an image and the row states the expected result. A plug-in's RAM
// size travels through s_synthetic_sram, which the installed hook returns. The refusal tests check
// that a failed load leaves the Cart as it was, empty or loaded.
int s_synthetic_sram;
int synthetic_sram() { return s_synthetic_sram; }

// One row of the board table: loads, kind and sram are the expected outcome, the other fields the
// input. When loads is false, kind and sram are not compared and an empty cartridge is expected
// instead.
struct HeaderCase {
  const char* name;
  int size;        // image size without copier header
  bool copier;     // 512-byte copier header in front
  bool hirom;      // header at $FFC0 (else $7FC0)
  const char* title;
  u8 map, chipset, ram_byte, maker, subtype;
  bool loads;
  u8 kind;
  u32 sram;
  u8 exram = 0;        // expansion-RAM exponent at base - 3 (extended header)
  int synthetic = 0;   // battery RAM a plug-in asked for
};

// Returns the image of one row. The size must reach past the header: 0x8000 is just enough for
// $7FC0, while a HiROM row needs at least 0x10000.
std::vector<u8> build(const HeaderCase& c) {
  std::vector<u8> rom(c.size, 0);
  int base = c.hirom ? 0xFFC0 : 0x7FC0;
  put_header(rom, base, c.title, c.map, c.chipset, c.ram_byte, c.maker);
  rom[base - 1] = c.subtype;
  rom[base - 3] = c.exram;
  // Inserted last, so that the offsets above count from the real start of the ROM. The filler $CC
  // would show up in cart->rom if these 512 bytes were not skipped.
  if (c.copier) rom.insert(rom.begin(), 512, 0xCC);
  return rom;
}

TEST(CartHeader, SyntheticHeadersChooseBoardAndSram) {
  // A RAM byte n stands for 1024 << n bytes: 3 gives 0x2000, 5 gives 0x8000. In GSU EXTENDED the
  // extended exponent 5 gives 0x8000 and beats header byte 6, which would give 0x10000. In GSU EXT
  // SMALL exponent 0 gives only 1 KB, so header byte 7 counts and gives 0x20000. The extended
  // fields need maker $33, which is why NOT SDD1 with maker 1 ends up as plain LoROM.
  const HeaderCase cases[] = {
      {"LoROM, no RAM", 0x8000, false, false, "PLAIN LOROM", 0x20, 0x00, 0x00, 1, 0, true, kCartLoRom, 0},
      {"LoROM + 8K battery RAM", 0x20000, false, false, "LOROM SRAM", 0x20, 0x02, 0x03, 1, 0, true, kCartLoRom, 0x2000},
      {"LoROM, chips 0 ignores RAM byte", 0x20000, false, false, "LOROM NOCHIP", 0x20, 0x00, 0x03, 1, 0, true,
       kCartLoRom, 0},
      {"RAM byte 0 means no RAM", 0x20000, false, false, "LOROM RAM0", 0x20, 0x02, 0x00, 1, 0, true, kCartLoRom, 0},
      {"huge RAM byte is capped", 0x20000, false, false, "LOROM RAMBIG", 0x20, 0x02, 0x1F, 1, 0, true, kCartLoRom,
       kCartMaxSramSize},
      {"LoROM behind copier header", 0x20000, true, false, "COPIER LOROM", 0x20, 0x02, 0x01, 1, 0, true, kCartLoRom,
       0x800},
      {"HiROM + 2K", 0x20000, false, true, "PLAIN HIROM", 0x21, 0x02, 0x01, 1, 0, true, kCartHiRom, 0x800},
      {"HiROM behind copier header", 0x40000, true, true, "COPIER HIROM", 0x21, 0x00, 0x00, 1, 0, true, kCartHiRom, 0},
      {"SuperFX, RAM byte 5", 0x20000, false, false, "GSU BOARD", 0x20, 0x15, 0x05, 1, 0, true, kCartSuperFx, 0x8000},
      {"SuperFX default RAM", 0x20000, false, false, "GSU NORAM", 0x20, 0x13, 0x00, 1, 0, true, kCartSuperFx, 0x10000},
      {"SA-1 with BW-RAM", 0x20000, false, false, "SA1 BOARD", 0x23, 0x35, 0x03, 1, 0, true, kCartSa1, 0x2000},
      {"SA-1 without RAM", 0x20000, false, false, "SA1 SMALL", 0x23, 0x35, 0x00, 1, 0, true, kCartSa1, 0},
      {"DSP-1 on LoROM", 0x20000, false, false, "DSP LOROM", 0x20, 0x03, 0x00, 1, 0, true, kCartDsp1LoRom, 0},
      {"DSP-1 on HiROM (that one title)", 0x20000, false, true, "SUPER MARIO KART", 0x31, 0x05, 0x01, 1, 0, true,
       kCartDsp1HiRom, 0x800},
      {"other NEC DSP board refused", 0x20000, false, true, "SOME DSP HIROM", 0x21, 0x03, 0x00, 1, 0, false, 0, 0},
      {"Cx4 by subtype", 0x20000, false, false, "CX4 BOARD", 0x20, 0xF3, 0x00, 0x33, 0x10, true, kCartCx4, 0},
      {"other custom chip warns, stays LoROM", 0x20000, false, false, "CUSTOM CHIP", 0x20, 0xF3, 0x00, 0x33, 0x02,
       true, kCartLoRom, 0},
      {"S-DD1 by title", 0x20000, false, false, "STAR OCEAN", 0x22, 0x45, 0x03, 1, 0, true, kCartSdd1, 0x2000},
      {"S-DD1 by chipset", 0x20000, false, false, "SOME SDD1 GAME", 0x22, 0x43, 0x00, 0x33, 0, true, kCartSdd1, 0},
      {"S-DD1 by title, ALPHA2", 0x20000, false, false, "STREET FIGHTER ALPHA2", 0x22, 0x02, 0x00, 1, 0, true,
       kCartSdd1, 0},
      {"S-DD1 by title, ZERO2", 0x20000, false, false, "STREET FIGHTER ZERO2", 0x22, 0x02, 0x00, 1, 0, true,
       kCartSdd1, 0},
      {"S-DD1 chipset needs the extended header", 0x20000, false, false, "NOT SDD1", 0x22, 0x43, 0x00, 1, 0, true,
       kCartLoRom, 0},
      {"SuperFX, extended header RAM size wins", 0x20000, false, false, "GSU EXTENDED", 0x20, 0x15, 0x06, 0x33, 0,
       true, kCartSuperFx, 0x8000, 0x05},
      {"SuperFX, extended RAM 1K falls back to header RAM", 0x20000, false, false, "GSU EXT SMALL", 0x20, 0x15, 0x07,
       0x33, 0, true, kCartSuperFx, 0x20000, 0x00},
      {"SuperFX, 2K header RAM", 0x20000, false, false, "GSU 2K", 0x20, 0x13, 0x01, 1, 0, true, kCartSuperFx, 0x800},
      {"LoROM without RAM takes the plug-in's size", 0x20000, false, false, "LOROM SYNTH", 0x20, 0x00, 0x00, 1, 0,
       true, kCartLoRom, 0x4000, 0, 0x4000},
      {"LoROM header RAM beats the plug-in's size", 0x20000, false, false, "LOROM BOTH", 0x20, 0x02, 0x03, 1, 0, true,
       kCartLoRom, 0x2000, 0, 0x4000},
      {"Cx4 takes only the plug-in's size", 0x20000, false, false, "CX4 SYNTH", 0x20, 0xF3, 0x03, 0x33, 0x10, true,
       kCartCx4, 0x800, 0, 0x800},
      {"SA-1 without header RAM takes the plug-in's size", 0x20000, false, false, "SA1 SYNTH", 0x23, 0x35, 0x00, 1, 0,
       true, kCartSa1, 0x8000, 0, 0x8000},
      {"SA-1 2K header RAM beats the plug-in's size", 0x20000, false, false, "SA1 BOTH", 0x23, 0x35, 0x01, 1, 0, true,
       kCartSa1, 0x800, 0, 0x8000},
      {"NEC DSP, chips 5 on LoROM refused", 0x20000, false, false, "DSP LOROM 5", 0x20, 0x05, 0x00, 1, 0, false, 0, 0},
      {"NEC DSP, fast LoROM refused", 0x20000, false, false, "DSP FAST", 0x30, 0x03, 0x00, 1, 0, false, 0, 0},
      {"NEC DSP, the HiROM title with chips 3 refused", 0x20000, false, true, "SUPER MARIO KART", 0x31, 0x03, 0x01, 1,
       0, false, 0, 0},
  };
  // The hooks are shared by the whole process, so this copy is put back after the loop. The loop
  // uses EXPECT, not ASSERT, which would return early and leave the test's hook installed.
  RuntimeHooks saved_hooks = g_runtime_hooks;
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    s_synthetic_sram = c.synthetic;
    g_runtime_hooks.mod_synthetic_sram_size = synthetic_sram;
    Snes* snes = snes_init(g_ram);
    std::vector<u8> image = build(c);
    // Offset 1 and not 0, because a reset vector of $8000 points at the first byte of this 32 KB
    // block, whose opcode counts in the score. In a LoROM image behind a copier header the byte
    // sits at 513 and must turn up at cart->rom[1].
    image[(c.copier ? 512 : 0) + (c.hirom ? 0x8000 : 0) + 1] = 0xAB;  // a byte to find again
    EXPECT_EQ(snes_loadRom(snes, image.data(), (int)image.size()), c.loads);
    Cart* cart = snes->cart;
    if (c.loads) {
      EXPECT_EQ(cart->kind, c.kind);
      EXPECT_EQ(cart->sramSize, c.sram);
      EXPECT_EQ(cart->sram != nullptr, c.sram != 0);
      EXPECT_EQ(cart->romSizeUnpadded, (u32)c.size);
      EXPECT_EQ(cart->romSize, (u32)c.size);
      EXPECT_EQ(cart->rom[(c.hirom ? 0x8000 : 0) + 1], 0xAB) << "copier header skipped";
      // The board's coprocessor record, and no other.
      EXPECT_EQ(cart->superfx != nullptr, c.kind == kCartSuperFx);
      EXPECT_EQ(cart->cx4 != nullptr, c.kind == kCartCx4);
      EXPECT_EQ(cart->dsp1 != nullptr, c.kind == kCartDsp1LoRom || c.kind == kCartDsp1HiRom);
      EXPECT_EQ(cart->sa1 != nullptr, c.kind == kCartSa1);
      EXPECT_EQ(cart->sdd1 != nullptr, c.kind == kCartSdd1);
    } else {
      EXPECT_EQ(cart->kind, 0) << "a refused image leaves the cartridge alone";
      EXPECT_EQ(cart->rom, nullptr);
    }
    snes_free(snes);
  }
  g_runtime_hooks = saved_hooks;
}

// Loads a good image and then two that are refused for different reasons: one for its board (map
// $30 with chipset $03), one for its length of 0x7000, below 32 KB. Neither may release or
// overwrite what is already loaded.
TEST(CartHeader, RefusedImageLeavesTheLoadedCartridge) {
  Snes* snes = snes_init(g_ram);
  std::vector<u8> good(0x20000, 0);
  put_header(good, 0x7FC0, "GOOD LOROM", 0x20, 0x02, 0x03);
  ASSERT_TRUE(snes_loadRom(snes, good.data(), (int)good.size()));
  u8* rom = snes->cart->rom;
  std::vector<u8> dsp(0x20000, 0);
  put_header(dsp, 0x7FC0, "BAD DSP", 0x30, 0x03, 0x00);
  EXPECT_FALSE(snes_loadRom(snes, dsp.data(), (int)dsp.size()));
  std::vector<u8> small(0x7000, 0);
  EXPECT_FALSE(snes_loadRom(snes, small.data(), (int)small.size()));
  EXPECT_EQ(snes->cart->kind, kCartLoRom);
  // Compares the address, not the contents, so a reload of the same bytes into another buffer
  // would count as a change too.
  EXPECT_EQ(snes->cart->rom, rom);
  EXPECT_EQ(snes->cart->sramSize, 0x2000u);
  snes_free(snes);
}

// Each scoring rule on its own: an all-passing LoROM header scores 47 and one
// changed byte moves it by that rule's pass/fail difference.
TEST(CartHeader, ScoreOfEachRule) {
  // The distance to 47 gives the value of a failed rule: the map nibble loses 7, so +5 turns into
  // -2; the map top bits lose 9, so -4; the checksum loses 14, so +8 turns into -6. Chipset is
  // judged twice, by range and by low nibble, so $DF loses 7 two times and lands on 33. The first
  // opcode gives +6 for SEI or CLC, +3 for JMP, JML or STZ, 0 for $EA and -6 for BRK, $FF or STP.
  struct Case {
    const char* name;
    int offset;  // from the header base; 1000 + n = image offset n
    u8 value;
    int score;
  } cases[] = {
      {"all pass", 21, 0x20, 47},
      {"map nibble 5 passes", 21, 0x25, 47},
      {"map nibble 4 fails", 21, 0x24, 40},
      {"map top bits fail", 21, 0x40, 38},
      {"chipset $5F: range passes, chips 15 fail", 22, 0x5F, 40},
      {"chipset $60 fails the range", 22, 0x60, 40},
      {"chipset $E0 passes", 22, 0xE0, 47},
      {"chipset $DF fails both", 22, 0xDF, 33},
      {"chips 6 pass", 22, 0x06, 47},
      {"chips 7 fail", 22, 0x07, 40},
      {"chips 9 pass", 22, 0x09, 47},
      {"chips 10 pass", 22, 0x0A, 47},
      {"chips 11 fail", 22, 0x0B, 40},
      {"region $14 passes", 25, 0x14, 47},
      {"region $15 fails", 25, 0x15, 40},
      {"checksum mismatch", 30, 0x01, 33},
      {"reset vector below $8000", 61, 0x7F, 19},
      {"CLC", 1000, 0x18, 47},
      {"JMP", 1000, 0x4C, 44},
      {"JML", 1000, 0x5C, 44},
      {"STZ", 1000, 0x9C, 44},
      {"neutral opcode", 1000, 0xEA, 41},
      {"BRK", 1000, 0x00, 35},
      {"opcode $FF", 1000, 0xFF, 35},
      {"STP", 1000, 0xDB, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> rom(0x10000, 0);
    put_header(rom, 0x7FC0, "SCORE", 0x20, 0x00, 0x00);
    if (c.offset >= 1000) rom[c.offset - 1000] = c.value;
    else rom[0x7FC0 + c.offset] = c.value;
    // Byte 61 is the vector's high byte, so $7F makes the vector $7F00. The SEI there keeps the
    // opcode's +6, and the whole drop of 28 belongs to the vector rule: +8 turns into -20.
    if (c.offset == 61) rom[0x7FFF & (c.value << 8)] = 0x78;  // SEI at the vector's image offset too
    CartHeader h;
    readHeader(rom.data(), (int)rom.size(), 0x7FC0, &h);
    EXPECT_EQ(h.score, c.score);
  }
  // A vector whose image offset lies past the end: -14, and the opcode counts as $FF (-6).
  std::vector<u8> rom(0x10000, 0);
  put_header(rom, 0x7FC0, "SCORE", 0x20, 0x00, 0x00);
  // Vector $FFFF maps to image offset 0x7FFF. The length 0x7FFE passed below still covers the
  // vector at 0x7FFC and 0x7FFD but not its target, so the SEI stored there must not count. The
  // sum is 25 + 16 - 14 - 6 = 21.
  rom[0x7FC0 + 60] = 0xFF;
  rom[0x7FC0 + 61] = 0xFF;
  rom[0x7FFF] = 0x78;  // beyond the length given below
  CartHeader h;
  readHeader(rom.data(), 0x7FFE, 0x7FC0, &h);
  EXPECT_EQ(h.score, 5 + 5 + 5 + 5 + 5 + 8 + 8 - 14 - 6);
}

TEST(CartHeader, ReadHeaderFields) {
  std::vector<u8> rom(0x10000, 0);
  put_header(rom, 0xFFC0, "EXTENDED HEADER", 0x35, 0x55, 0x05, 0x33);
  memcpy(&rom[0xFFB0], "ZZ", 2);
  memcpy(&rom[0xFFB2], "ABCD", 4);
  rom[0xFFBC] = 0x02;  // flash exponent
  rom[0xFFBD] = 0x04;  // expansion RAM exponent
  rom[0xFFBE] = 0x07;
  rom[0xFFBF] = 0x10;
  rom[0xFFC0 + 2] = 0x01;  // unprintable title byte
  CartHeader h;
  readHeader(rom.data(), (int)rom.size(), 0xFFC0, &h);
  EXPECT_EQ(h.headerVersion, 3);
  EXPECT_STREQ(h.name, "EX.ENDED HEADER      ");
  // Map $35 splits into speed 3 and mode 5, chipset $55 into coprocessor 5 and chips 5.
  EXPECT_EQ(h.speed, 3);
  EXPECT_EQ(h.mapMode, 5);
  EXPECT_EQ(h.coprocessor, 5);
  EXPECT_EQ(h.chips, 5);
  EXPECT_EQ(h.romSize, 1024u << 8);
  EXPECT_EQ(h.ramSize, 1024u << 5);
  EXPECT_STREQ(h.makerCode, "ZZ");
  EXPECT_STREQ(h.gameCode, "ABCD");
  EXPECT_EQ(h.flashSize, 4096u);
  EXPECT_EQ(h.exRamSize, 16384u);
  EXPECT_EQ(h.specialVersion, 7);
  EXPECT_EQ(h.chipSubtype, 0x10);
  EXPECT_EQ(h.cartType, 2);
  EXPECT_FALSE(h.pal);
  // map $35: nibble 5 +5, &$E0 = $20 +5; chipset $55 +5, chips 5 +5; region +5;
  // checksum +8; vector +8; SEI +6.
  EXPECT_EQ(h.score, 47);

  rom[0xFFC0 + 26] = 0x01;  // not extended
  rom[0xFFC0 + 20] = 0x00;  // last title byte 0: version 2
  rom[0xFFC0 + 25] = 17;    // PAL region
  readHeader(rom.data(), (int)rom.size(), 0xFFC0, &h);
  EXPECT_EQ(h.headerVersion, 2);
  // Version 2 still takes the subtype from base - 1, while the maker code comes back empty. The
  // same CartHeader is used again, so the ZZ of the first pass must have been cleared.
  EXPECT_EQ(h.chipSubtype, 0x10);
  EXPECT_STREQ(h.makerCode, "");
  EXPECT_TRUE(h.pal);

  // A candidate that runs off the image reads zeros, never past the end.
  readHeader(rom.data(), 0xFFD0, 0xFFC0, &h);
  // The length 0xFFD0 ends 16 bytes into the header and the checksum starts 30 bytes in. The
  // buffer really goes on to 0x10000, so only the length passed can stop the read.
  EXPECT_EQ(h.checksum, 0);
}

TEST(CartHeader, CandidateChoice) {
  // 32 KB: only $7FC0 is judged.
  {
    std::vector<u8> rom(0x8000, 0);
    put_header(rom, 0x7FC0, "SMALL", 0x20, 0, 0);
    Snes* snes = snes_init(g_ram);
    ASSERT_TRUE(snes_loadRom(snes, rom.data(), (int)rom.size()));
    EXPECT_EQ(snes->cart->kind, kCartLoRom);
    snes_free(snes);
  }
  // Equal scores: the LoROM candidate wins.
  {
    std::vector<u8> rom(0x10000, 0);
    put_header(rom, 0x7FC0, "TIE", 0x20, 0, 0);
    put_header(rom, 0xFFC0, "TIE", 0x20, 0, 0);
    CartHeader lo, hi;
    readHeader(rom.data(), (int)rom.size(), 0x7FC0, &lo);
    readHeader(rom.data(), (int)rom.size(), 0xFFC0, &hi);
    // The tie has to be proved first; with unequal scores the kind below would say nothing about
    // who wins a tie.
    ASSERT_EQ(lo.score, hi.score);
    Snes* snes = snes_init(g_ram);
    ASSERT_TRUE(snes_loadRom(snes, rom.data(), (int)rom.size()));
    EXPECT_EQ(snes->cart->kind, kCartLoRom);
    snes_free(snes);
  }
  // A negative score at $7FC0 still beats a candidate scoring exactly 0, and
  // an image whose best header scores 0 or less is no ROM image at all.
  {
    std::vector<u8> rom(0x10000, 0);
    // Map $2F fails the nibble rule for -2; top bits, chipset range, chips and region add 5 each,
    // the checksum 8; the vector below $8000 takes 20 and BRK 6, which makes exactly 0.
    put_header(rom, 0xFFC0, "ZERO", 0x2F, 0, 0);
    rom[0xFFC0 + 60] = 0;  // reset vector $0000
    rom[0xFFC0 + 61] = 0;
    rom[0x8000] = 0x00;    // BRK there
    CartHeader lo, hi;
    readHeader(rom.data(), (int)rom.size(), 0x7FC0, &lo);
    readHeader(rom.data(), (int)rom.size(), 0xFFC0, &hi);
    ASSERT_LT(lo.score, 0);
    ASSERT_EQ(hi.score, 0);
    Snes* snes = snes_init(g_ram);
    EXPECT_FALSE(snes_loadRom(snes, rom.data(), (int)rom.size()));
    EXPECT_EQ(snes->cart->rom, nullptr);
    snes_free(snes);
  }
  // The header of an image above 4 MB at $40FFC0 counts like the others.
  {
    std::vector<u8> rom(0x600000, 0);
    put_header(rom, 0x40FFC0, "LARGE IMAGE", 0x25, 0, 0);
    CartHeader large;
    readHeader(rom.data(), (int)rom.size(), 0x40FFC0, &large);
    ASSERT_GT(large.score, 0);
    Snes* snes = snes_init(g_ram);
    ASSERT_TRUE(snes_loadRom(snes, rom.data(), (int)rom.size()));
    EXPECT_EQ(snes->cart->kind, kCartHiRom);
    // 6 MB is padded to the next power of two, 8 MB.
    EXPECT_EQ(snes->cart->romSize, 0x800000u);
    snes_free(snes);
  }
}

// Loads images whose length is not a power of two. The repeated piece is as long as the lowest set
// bit of the length: 3 MB is 2 + 1, so the last 1 MB is copied to offset 3 MB. A length of 0x8003
// ends in a single odd byte, so offset 0x8003 holds a copy of 0x8002, not of 0x8000.
TEST(CartHeader, PaddingMirrorsTheTail) {
  struct Case {
    int length;
    u32 padded;
    int mirror_from, mirror_to, mirror_len;
  } cases[] = {
      {3 << 20, 4u << 20, 2 << 20, 3 << 20, 1 << 20},
      {0x180000, 0x200000, 0x100000, 0x180000, 0x80000},
      {0x8000 + 3, 0x10000, 0x8002, 0x8003, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<u8> rom = patterned_rom(c.length);
    // An image of 0x8003 bytes has no room for a header at $FFC0, so that row is a LoROM.
    bool hirom = c.length > 0x10000;
    if (hirom) put_header(rom, 0xFFC0, "PADDED HIROM", 0x21, 0, 0);
    else put_header(rom, 0x7FC0, "PADDED LOROM", 0x20, 0, 0);
    Snes* snes = snes_init(g_ram);
    ASSERT_TRUE(snes_loadRom(snes, rom.data(), (int)rom.size()));
    Cart* cart = snes->cart;
    if (hirom) {
      EXPECT_EQ(cart->kind, kCartHiRom);
    }
    EXPECT_EQ(cart->romSize, c.padded);
    EXPECT_EQ(cart->romSizeUnpadded, (u32)c.length);
    EXPECT_EQ(memcmp(cart->rom, rom.data(), c.length), 0);
    EXPECT_EQ(memcmp(cart->rom + c.mirror_to, rom.data() + c.mirror_from, c.mirror_len), 0);
    snes_free(snes);
  }
}

TEST(CartHeader, RefusedImages) {
  Snes* snes = snes_init(g_ram);
  // Images with no plausible header anywhere, the reason on stderr.
  std::vector<u8> zeros(0x8000, 0);
  std::string text;
  while (text.size() < 0x20000) text += "This is a text file, not a cartridge image. 0123456789\n";
  std::vector<u8> texts(text.begin(), text.end());
  // The all-$FF image has the reset vector $FFFF, which passes the vector rule; the other rules
  // must outweigh that.
  std::vector<u8> ones(0x10000, 0xFF);
  for (const std::vector<u8>* image : {&zeros, &texts, &ones}) {
    SCOPED_TRACE(image->size());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(snes_loadRom(snes, image->data(), (int)image->size()));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no plausible ROM header"), std::string::npos) << err;
    EXPECT_EQ(snes->cart->rom, nullptr);
  }
  // One byte short of 32 KB, the size that CandidateChoice loads successfully.
  std::vector<u8> rom(0x7FFF, 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_loadRom(snes, rom.data(), (int)rom.size()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("rom to small"), std::string::npos);
  EXPECT_FALSE(snes_loadRom(snes, rom.data(), (int)rom.size()));
  // Bad arguments: a null image with a plausible length, a negative length and, further down, a
  // null Snes. Each has to return false.
  EXPECT_FALSE(snes_loadRom(snes, nullptr, 0x10000));
  EXPECT_FALSE(snes_loadRom(snes, rom.data(), -5));
  EXPECT_EQ(snes->cart->rom, nullptr);
  EXPECT_FALSE(snes_loadRom(nullptr, rom.data(), (int)rom.size()));
  snes_free(snes);
}

}  // namespace
