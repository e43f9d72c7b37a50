// Cx4 interface: the 65816's register window, starts, DMA, catch-up to the
// master clock, the save block and the data-ROM file check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/machine/cx4/cx4.h"
#include "runtime/machine/cx4/hg51b.h"

namespace fs = std::filesystem;

namespace {

// Owns the memory behind a chip record. The chip gets plain pointers into both vectors and
// program() patches the ROM after creation, so neither vector may be resized and a Board must not
// be copied.
struct Board {
  std::vector<u8> rom = std::vector<u8>(0x20000);
  std::vector<u8> ram = std::vector<u8>(0x2000);
  Cx4* cx4;
  Board() {
    // Mixing in the high byte makes equal offsets in neighbouring 256-byte pages differ: 0x0010
    // holds 0x10 and 0x0110 holds 0x11. A copy from the wrong page therefore shows up.
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (u8)(i ^ (i >> 8));
    cx4 = cx4_create(rom.data(), (u32)rom.size(), ram.data(), (u32)ram.size());
    cx4_synthesize_data_rom(cx4);
  }
  // The body runs before the vectors are destroyed, so the chip's pointers are still valid here.
  ~Board() { cx4_destroy(cx4); }
  u8 rd(u32 a) { return cx4_read(cx4, a); }
  void wr(u32 a, u8 v) { cx4_write(cx4, a, v); }
  // Puts HG51B words at ROM $01:8000 (offset 0x8000) and points the cache there.
  void program(const std::vector<u16>& words) {
    // Words are stored low byte first: 0xFC00 becomes 00 FC. Nothing runs yet; a test still has to
    // write $7F4F to start the chip.
    for (size_t k = 0; k < words.size(); k++) {
      rom[0x8000 + 2 * k] = (u8)words[k];
      rom[0x8001 + 2 * k] = (u8)(words[k] >> 8);
    }
    wr(0x7F49, 0x00);
    wr(0x7F4A, 0x80);
    wr(0x7F4B, 0x01);
  }
};

TEST(Cx4, CreateAndNullRecord) {
  Board b;
  EXPECT_EQ(b.rd(0x7F52), 1) << "one-ROM flag";
  EXPECT_EQ(b.rd(0x7F50), 0x33) << "both wait states 3";
  EXPECT_EQ(b.rd(0x7F53), 0x00) << "halted, idle";
  EXPECT_FALSE(cx4_owns_bus(b.cx4));

  // Every entry point must accept a null record: reads and counters give 0, pointers give null,
  // and writes do nothing.
  EXPECT_EQ(cx4_read(nullptr, 0x7F52), 0);
  cx4_write(nullptr, 0x7F4F, 0);
  cx4_sync(nullptr, 100);
  cx4_reset(nullptr);
  cx4_irq_acknowledge(nullptr);
  EXPECT_EQ(cx4_ram_ptr(nullptr, 0x6000), nullptr);
  EXPECT_FALSE(cx4_owns_bus(nullptr));
  EXPECT_EQ(cx4_read_vector_override(nullptr, 0xFFEA), 0);
  EXPECT_EQ(cx4_irq_pending(nullptr) | cx4_firmware_loaded(nullptr) | cx4_locked(nullptr), 0);
  EXPECT_EQ(cx4_load_firmware(nullptr, nullptr), 0);
  EXPECT_EQ(cx4_run_ring_count(nullptr) + cx4_rdrom_hits(nullptr) + cx4_rdrom_distinct(nullptr), 0u);
  EXPECT_EQ(cx4_instructions_executed(nullptr), 0u);
  Cx4RunEntry e[2];
  EXPECT_EQ(cx4_run_ring_copy(nullptr, e, 2), 0u);
  EXPECT_EQ(cx4_run_ring_copy(b.cx4, e, 0), 0u);
  // Both start at 5 so that the check proves the call stored zeros and did not just leave them
  // alone.
  i32 lo = 5, hi = 5;
  cx4_rdrom_index_range(nullptr, &lo, &hi);
  EXPECT_EQ(lo | hi, 0);
}

TEST(Cx4, RegisterWindowReadsBackWhatWasWritten) {
  // Where the value read differs from the one written, the register is narrower than a byte. For
  // example $7F4C keeps two bits (0xFF reads 0x03) and $7F50 keeps three bits per nibble (0xFF
  // reads 0x77).
  struct Case {
    u32 address;
    u8 write, read;
  } cases[] = {
      {0x7F40, 0x12, 0x12}, {0x7F42, 0xC0, 0xC0}, {0x7F44, 0x34, 0x34}, {0x7F46, 0x56, 0x56},
      {0x7F49, 0x9A, 0x9A}, {0x7F4B, 0xBC, 0xBC}, {0x7F4C, 0x02, 0x02}, {0x7F4C, 0xFF, 0x03},
      {0x7F4D, 0xDE, 0xDE}, {0x7F4E, 0xFF, 0x7F}, {0x7F50, 0xFF, 0x77}, {0x7F50, 0x21, 0x21},
      {0x7F51, 0xFF, 0x01}, {0x7F52, 0xFE, 0x00}, {0x7F58, 0xFF, 0x00}, {0x7F60, 0x11, 0x11},
      {0x7F7F, 0x22, 0x22}, {0x7F80, 0x33, 0x33}, {0x7FAF, 0x44, 0x44}, {0x7FC5, 0x55, 0x55},
      {0x7FB0, 0x66, 0x00}, {0x7FF0, 0x66, 0x00}, {0x7F20, 0x66, 0x00},
      // Bits 12 and 16-23 of the address do not matter.
      {0x6F4C, 0x01, 0x01}, {0x806F60, 0x77, 0x77}, {0xBF7F81, 0x88, 0x88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // A new board for each case, since several cases write the same register and must not see each
    // other's values.
    Board b;
    b.wr(c.address, c.write);
    EXPECT_EQ(b.rd(c.address), c.read);
    EXPECT_EQ(b.rd(c.address), c.read) << "reading changes nothing";
  }
  Board b;
  b.wr(0x7F80, 0x01);
  b.wr(0x7F81, 0x02);
  b.wr(0x7F82, 0x03);
  // Each GPR takes three bytes, low byte first, so offset 3 is the low byte of GPR 1. Writing
  // through the mirror and reading $7F83 back shows both windows reach one register.
  b.wr(0x7FC3, 0x04);
  EXPECT_EQ(b.cx4->r.gpr[0], 0x030201u);
  EXPECT_EQ(b.cx4->r.gpr[1], 0x000004u);
  EXPECT_EQ(b.rd(0x7F83), 0x04) << "$7FC0-$7FEF mirror the GPRs";
}

TEST(Cx4, DataRamWindowAndPointer) {
  Board b;
  b.wr(0x6000, 0x11);
  // With bit 12 dropped $7BFF becomes $6BFF, the last byte of the 3 KB data RAM at offset 0xBFF.
  // $6C00 is one past the end and has no pointer.
  b.wr(0x7BFF, 0x22);
  b.wr(0x806800, 0x33);
  EXPECT_EQ(b.cx4->dataRam[0x000], 0x11);
  EXPECT_EQ(b.cx4->dataRam[0xBFF], 0x22);
  EXPECT_EQ(b.rd(0x6BFF), 0x22) << "bit 12 ignored";
  EXPECT_EQ(b.rd(0x7800), 0x33);
  EXPECT_EQ(cx4_ram_ptr(b.cx4, 0x7800), &b.cx4->dataRam[0x800]);
  EXPECT_EQ(cx4_ram_ptr(b.cx4, 0x6C00), nullptr);
  EXPECT_EQ(cx4_ram_ptr(b.cx4, 0x8000), nullptr);
  EXPECT_EQ(b.rd(0x5FFF), 0) << "outside the window";
}

TEST(Cx4, StatusAndStarts) {
  Board b;
  b.program({0x0800});  // JMP 0: runs forever
  b.wr(0x7F4D, 0x00);
  b.wr(0x7F4E, 0x00);
  b.wr(0x7F4F, 0x00);
  EXPECT_EQ(b.rd(0x7F53), 0x40) << "running";
  b.wr(0x7F4D, 0x07);
  // The new page and cache PC are stored, but the running program's pb and pc stay as they were,
  // and the start is not added to the run ring.
  b.wr(0x7F4F, 0x09);  // while running: only the cache PC
  EXPECT_EQ(b.rd(0x7F4F), 0x09);
  EXPECT_EQ(b.cx4->r.pc, 0x00);
  EXPECT_EQ(b.cx4->r.pb, 0);
  EXPECT_EQ(cx4_run_ring_count(b.cx4), 1u);
  cx4_sync(b.cx4, 2000);
  EXPECT_GT(cx4_instructions_executed(b.cx4), 100u);
  EXPECT_EQ(b.cx4->r.pb, 0);
  b.wr(0x7F55, 0);  // suspend until $7F5D
  // Bit 0 is the suspend and bit 6 the still running program. $7F5F reads the same status as
  // $7F53.
  EXPECT_EQ(b.rd(0x7F5F), 0x41);
  b.wr(0x7F5E, 0);
  b.wr(0x7F5D, 0);
  b.wr(0x7F53, 0);  // stop
  EXPECT_EQ(b.rd(0x7F53), 0x00);
  // Now that the chip is stopped the same write is a real start. It takes the page 7 stored
  // earlier and PC 5, and becomes the ring's second entry.
  b.wr(0x7F4F, 0x05);
  EXPECT_EQ(b.cx4->r.pb, 7);
  EXPECT_EQ(b.cx4->r.pc, 5);
  Cx4RunEntry ring[4];
  ASSERT_EQ(cx4_run_ring_copy(b.cx4, ring, 4), 2u);
  EXPECT_EQ(ring[0].start, 0u);
  EXPECT_EQ(ring[1].start, 1u);
  EXPECT_EQ(ring[1].pb, 7);
  EXPECT_EQ(ring[1].pc, 5);
  EXPECT_EQ(ring[1].cacheBase, 0x018000u);
  // A pending cache load shows in bits 6-7 and hands the 65816 the vectors.
  b.wr(0x7F53, 0);
  // The chip answers vector reads from its own registers: $FFEA returns what was stored in $7F6A,
  // and $FFCC returns $7F4C.
  b.wr(0x7F6A, 0x34);
  b.wr(0x7F4C, 0x02);
  // Nothing calls cx4_sync after this, so the load stays pending and the chip goes on owning the
  // bus through the checks below.
  b.wr(0x7F48, 0x01);
  EXPECT_TRUE(cx4_owns_bus(b.cx4));
  EXPECT_EQ(b.rd(0x7F53), 0xC0);
  EXPECT_EQ(cx4_read_vector_override(b.cx4, 0x00FFEA), 0x34);
  EXPECT_EQ(cx4_read_vector_override(b.cx4, 0x80FFCC), 0x02) << "$7F4C: page 1 lock << 1";
}

TEST(Cx4, RunRingKeepsTheLatestStartsOldestFirst) {
  Board b;
  for (u32 k = 0; k < kCx4RunRingSize + 3; k++) {
    b.wr(0x7F4F, (u8)k);
    // The stop is needed because a start made while the chip runs is not recorded.
    b.wr(0x7F53, 0);
  }
  std::vector<Cx4RunEntry> out(kCx4RunRingSize + 10);
  ASSERT_EQ(cx4_run_ring_copy(b.cx4, out.data(), (u32)out.size()), kCx4RunRingSize);
  // Three more starts than the ring holds push out numbers 0, 1 and 2, so the oldest one left is
  // 3.
  EXPECT_EQ(out[0].start, 3u);
  EXPECT_EQ(out[kCx4RunRingSize - 1].start, kCx4RunRingSize + 2);
  EXPECT_EQ(out[kCx4RunRingSize - 1].pc, (u8)(kCx4RunRingSize + 2));
  // When the caller's buffer is smaller than the ring, the newest entries are returned, still
  // oldest first.
  ASSERT_EQ(cx4_run_ring_copy(b.cx4, out.data(), 2), 2u);
  EXPECT_EQ(out[1].start, kCx4RunRingSize + 2);
}

TEST(Cx4, HaltIrqIsAcknowledgedOrDisabled) {
  Board b;
  b.program({0xFC00});
  b.wr(0x7F4F, 0);
  // 2,000 master clocks are about 1,862 chip cycles, enough for the first page load of 1,024
  // cycles and the halt.
  cx4_sync(b.cx4, 2000);
  EXPECT_EQ(cx4_irq_pending(b.cx4), 1);
  EXPECT_EQ(b.rd(0x7F53), 0x02) << "I set, halted";
  cx4_irq_acknowledge(b.cx4);
  EXPECT_EQ(cx4_irq_pending(b.cx4), 0);
  b.wr(0x7F4F, 0);
  cx4_sync(b.cx4, 4000);
  EXPECT_EQ(cx4_irq_pending(b.cx4), 1);
  b.wr(0x7F51, 1);
  EXPECT_EQ(cx4_irq_pending(b.cx4), 0);
  EXPECT_EQ(b.cx4->r.i, 0);
  b.wr(0x7F4F, 0);
  cx4_sync(b.cx4, 6000);
  EXPECT_EQ(b.cx4->io.halt, 1);
  EXPECT_EQ(cx4_irq_pending(b.cx4), 0) << "IRQ disabled";
}

TEST(Cx4, DmaCopiesOverTheBus) {
  struct Case {
    const char* name;
    u32 source, target;
    u16 length;
    bool locks;
  } cases[] = {
      {"ROM to data RAM", 0x008010, 0x006100, 16, false},
      {"data RAM to cartridge RAM", 0x006100, 0x700200, 8, false},
      {"ROM to cartridge RAM", 0xC00020, 0x710000, 4, false},
      {"length 0", 0x008010, 0x006100, 0, false},
      {"ROM to ROM locks", 0x008000, 0x018000, 4, true},
      {"RAM to RAM locks", 0x700000, 0x710000, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.ram[0x200] = 0;
    for (int k = 0; k < 16; k++) b.cx4->dataRam[0x100 + k] = (u8)(0xA0 + k);
    // Source goes to $7F40-$7F42 and target to $7F45-$7F47, low byte first. The copy itself waits
    // for cx4_sync, so the length can be written last.
    for (u32 k = 0; k < 3; k++) {
      b.wr(0x7F40 + k, (u8)(c.source >> (8 * k)));
      b.wr(0x7F45 + k, (u8)(c.target >> (8 * k)));
    }
    b.wr(0x7F43, (u8)c.length);
    b.wr(0x7F44, (u8)(c.length >> 8));
    EXPECT_TRUE(cx4_owns_bus(b.cx4));
    // 300 master clocks give about 279 cycles; the longest transfer here needs 80.
    cx4_sync(b.cx4, 300);
    if (c.locks) {
      EXPECT_EQ(cx4_locked(b.cx4), 1);
      EXPECT_TRUE(cx4_owns_bus(b.cx4)) << "the DMA flag stays set";
      b.wr(0x7F53, 0);
      EXPECT_EQ(cx4_locked(b.cx4), 0);
      // A locked transfer has no finished copy to compare.
      continue;
    }
    EXPECT_FALSE(cx4_owns_bus(b.cx4));
    // Both sides are read through the chip's bus, so ROM, data RAM and cartridge RAM targets share
    // one check. No case overlaps its source, which therefore still holds the original bytes.
    for (u32 k = 0; k < c.length; k++) {
      u8 expect = cx4_bus_read(b.cx4, c.source + k);
      EXPECT_EQ(cx4_bus_read(b.cx4, c.target + k), expect) << k;
    }
  }
}

TEST(Cx4, DmaChargesEachAccessItsWait) {
  struct Case {
    u32 source, target;
    u16 length;
    i64 cycles;
  } cases[] = {
      {0x008010, 0x006100, 16, 16 * (4 + 1)},
      {0x006100, 0x700200, 8, 8 * (1 + 4)},
      {0xC00020, 0x710000, 4, 4 * (4 + 4)},
  };
  for (const Case& c : cases) {
    Board b;
    // The fields are set directly, going around the register window, so that the debt and clock
    // are known exactly when the DMA begins.
    Cx4Io& io = b.cx4->io;
    io.dmaSource = c.source;
    io.dmaTarget = c.target;
    io.dmaLength = c.length;
    io.dmaEnable = 1;
    b.cx4->owed = 1;  // one iteration of the catch-up loop runs the whole DMA
    b.cx4->lastMasterClock = 10;
    cx4_sync(b.cx4, 10 + 1);  // adds no whole cycle
    EXPECT_EQ(io.dmaEnable, 0);
    // The debt starts at 1 and the whole transfer is charged against it: for 80 cycles it ends at
    // -79, and 1 - (-79) is 80.
    EXPECT_EQ(1 - b.cx4->owed, c.cycles) << std::hex << c.source;
  }
}

// Runs JMP 0 forever: each instruction costs 3 cycles, so instructions x 3 plus
// what is still owed is every cycle the catch-up granted.
TEST(Cx4, TwentyMillionCyclesPerMasterSecondOverAnySplit) {
  Board b;
  b.program({0x0800});
  b.wr(0x7F4F, 0);
  b.cx4->io.cacheEnable = 0;
  // Load the page up front so every cycle afterwards is an instruction's.
  cx4_cache(b.cx4);
  // Drops the cost of the page load, which would otherwise break the sum of instructions and debt
  // at the end.
  b.cx4->owed = 0;
  std::mt19937 rng(31);
  u64 clock = 0;
  while (clock < 21477272) {
    u64 step = 1 + rng() % 40000;
    // About one step in eight is only 1 to 3 clocks long, often less than a whole chip cycle. Any
    // fraction lost between calls would add up over the run.
    if (rng() % 8 == 0) step = 1 + rng() % 3;
    // The clamp makes the last step end exactly on one second of the master clock, where the
    // remainder must be zero again.
    clock = std::min<u64>(clock + step, 21477272);
    cx4_sync(b.cx4, clock);
  }
  // The last instruction may run past the time granted and leave a negative debt, which this sum
  // corrects: 6,666,667 instructions are 20,000,001 cycles, and a debt of -1 brings that back to
  // 20,000,000.
  i64 granted = (i64)cx4_instructions_executed(b.cx4) * 3 + b.cx4->owed;
  EXPECT_EQ(granted, 20000000);
  EXPECT_EQ(b.cx4->clockRemainder, 0u);
}

TEST(Cx4, CatchUpClockRules) {
  Board b;
  // The whole cycles are thrown away because the chip is idle, but the fraction is kept so that
  // the clock ratio stays exact.
  cx4_sync(b.cx4, 1000000);
  EXPECT_NE(b.cx4->clockRemainder, 0u);
  EXPECT_EQ(b.cx4->owed, 0) << "an idle chip banks no time";
  EXPECT_EQ(b.cx4->lastMasterClock, 1000000u);
  // The target is lower than the last clock, as after a rewind. The difference must not be taken
  // as a huge unsigned step.
  cx4_sync(b.cx4, 500);
  EXPECT_EQ(b.cx4->lastMasterClock, 500u) << "a target behind the clock moves it back";
  EXPECT_EQ(b.cx4->owed, 0);

  // A halted chip with nothing to do starts an instruction stream with no debt.
  b.cx4->clockRemainder = 0;
  b.program({0x0000, 0x0000, 0xFC00});
  b.wr(0x7F4F, 0);
  cx4_sync(b.cx4, 501);  // 0.93 cycles: nothing runs
  EXPECT_EQ(b.cx4->io.halt, 0);
  EXPECT_EQ(cx4_instructions_executed(b.cx4), 0u);
  cx4_sync(b.cx4, 502);
  EXPECT_EQ(b.cx4->io.halt, 0) << "a whole cycle is owed, but the page load costs 1,024";
  EXPECT_LT(b.cx4->owed, 0);
  // After the load the debt is 1 - 1,024 = -1,023. These 1,200 clocks bring about 1,118 cycles,
  // which pay that off and leave enough for the three instructions.
  cx4_sync(b.cx4, 502 + 1200);
  EXPECT_EQ(b.cx4->io.halt, 1);
  EXPECT_EQ(cx4_instructions_executed(b.cx4), 3u);

  // Lock and suspend consume time one cycle at a time; a timed suspend at once.
  b.wr(0x7F4F, 0);
  b.wr(0x7F5C, 0);  // suspend 224 cycles
  // Resets the timing so that the two clocks below grant exactly one cycle. The suspend then
  // leaves the debt at -223.
  b.cx4->owed = 0;
  b.cx4->clockRemainder = 0;
  b.cx4->lastMasterClock = 10000;
  cx4_sync(b.cx4, 10000 + 2);  // one cycle owed: the whole suspend is charged
  EXPECT_EQ(b.cx4->io.suspendEnable, 0);
  EXPECT_EQ(b.cx4->owed, 1 - 224);
}

TEST(Cx4, ResetKeepsDataRomRingAndDebt) {
  Board b;
  b.wr(0x7F4F, 3);
  b.wr(0x6000, 9);
  b.wr(0x7F50, 0x00);
  // A value the reset would not produce by itself, so finding it again proves the debt was left
  // alone.
  b.cx4->owed = -7;
  b.cx4->irqPending = 1;
  b.cx4->lastMasterClock = 99;
  cx4_reset(b.cx4);
  EXPECT_EQ(b.rd(0x6000), 0);
  EXPECT_EQ(b.rd(0x7F50), 0x33);
  EXPECT_EQ(b.cx4->io.halt, 1);
  EXPECT_EQ(cx4_irq_pending(b.cx4), 0);
  EXPECT_EQ(b.cx4->lastMasterClock, 0u);
  EXPECT_EQ(b.cx4->owed, -7);
  EXPECT_EQ(cx4_run_ring_count(b.cx4), 1u);
  EXPECT_EQ(cx4_firmware_loaded(b.cx4), 1);
  // One known entry stands for the synthesized table: a reset must not clear it, or the chip would
  // need its data ROM made again.
  EXPECT_EQ(b.cx4->dataRom[1], 0x800000u);
}

// Saves and loads through a plain byte buffer.
struct BufStream {
  // Must stay the first member: buf_func receives a pointer to it and casts that back to the whole
  // BufStream.
  SaveLoadInfo head;
  std::vector<u8>* buf;
  size_t pos;
  bool saving;
};
// Saving appends to the buffer and loading copies from pos, which moves on in both directions.
// When loading, the buffer must hold all the bytes the chip asks for.
void buf_func(SaveLoadInfo* s, void* data, size_t len) {
  BufStream* b = reinterpret_cast<BufStream*>(s);
  if (b->saving) {
    b->buf->insert(b->buf->end(), (u8*)data, (u8*)data + len);
  } else {
    memcpy(data, b->buf->data() + b->pos, len);
  }
  b->pos += len;
}
// Only the loading streams install this. It reports that nothing can be looked at ahead of the
// read position.
bool buf_peek(SaveLoadInfo*, size_t, void*, size_t) { return false; }

TEST(Cx4, SaveBlockRoundTripsAndLoadsMasked) {
  Board b;
  b.program({0x6412, 0x0801});
  b.wr(0x7F4F, 0);
  cx4_sync(b.cx4, 3000);
  // Written after the sync so that the block also has to carry a data RAM byte stored by the
  // 65816.
  b.wr(0x6123, 0x45);
  std::vector<u8> block;
  BufStream save = {{buf_func, nullptr}, &block, 0, true};
  cx4_saveload(b.cx4, &save.head);
  ASSERT_EQ(block.size(), kCx4StateBlockSize);
  std::vector<u8> clock;
  BufStream saveClock = {{buf_func, nullptr}, &clock, 0, true};
  cx4_saveload_clock(b.cx4, &saveClock.head);
  // The clock is a separate 8-byte record and is not part of the fixed-size chip block checked
  // above.
  EXPECT_EQ(clock.size(), 8u);

  Board other;
  BufStream load = {{buf_func, buf_peek}, &block, 0, false};
  cx4_saveload(other.cx4, &load.head);
  EXPECT_EQ(memcmp(&other.cx4->r, &b.cx4->r, sizeof(Cx4Regs)), 0);
  EXPECT_EQ(memcmp(&other.cx4->io, &b.cx4->io, sizeof(Cx4Io)), 0);
  EXPECT_EQ(memcmp(other.cx4->cache, b.cx4->cache, sizeof(b.cx4->cache)), 0);
  EXPECT_EQ(other.rd(0x6123), 0x45);
  EXPECT_EQ(other.cx4->owed, b.cx4->owed);
  EXPECT_EQ(other.cx4->clockRemainder, b.cx4->clockRemainder);

  // A damaged block: every index and field is forced into its range.
  std::vector<u8> bad(kCx4StateBlockSize, 0xFF);
  BufStream loadBad = {{buf_func, buf_peek}, &bad, 0, false};
  cx4_saveload(other.cx4, &loadBad.head);
  Cx4* c = other.cx4;
  EXPECT_EQ(c->io.cachePage, 1);
  EXPECT_EQ(c->r.pb, 0x7FFF);
  EXPECT_EQ(c->r.p, 0x7FFFu);
  EXPECT_EQ(c->r.a, 0xFFFFFFu);
  EXPECT_EQ(c->r.mul, 0xFFFFFFFFFFFFull);
  EXPECT_EQ(c->r.n, 1);
  EXPECT_EQ(c->io.cachePb, 0x7FFF);
  EXPECT_EQ(c->io.romWait, 7);
  EXPECT_EQ(c->io.cacheBase, 0xFFFFFFu);
  EXPECT_EQ(c->stack[0], 0x7FFFFFu);
  // The remainder must stay below the master clock rate it is counted against, or the next
  // catch-up would start with more than one cycle's worth.
  EXPECT_LT(c->clockRemainder, 21477272u);
  EXPECT_EQ(cx4_irq_pending(c), 1);
  // The chip runs on from the damaged state without leaving its record.
  c->io.lock = 0;
  c->io.halt = 0;
  c->io.suspendEnable = 0;
  c->io.dmaEnable = 0;
  c->io.pageLock[0] = c->io.pageLock[1] = 0;
  c->owed = 0;
  c->lastMasterClock = 0;
  cx4_sync(c, 20000);
  EXPECT_GT(cx4_instructions_executed(c), 0u);
}

// Data-ROM files: a short one is skipped, an equal one confirms the
// synthesis, a different one replaces it.
TEST(Cx4, DataRomFileCheck) {
  // The process number keeps test processes running side by side out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("cx4_rom_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  Board b;
  // The file format is 1,024 entries of three bytes, low byte first, which makes the 3,072 bytes a
  // usable file must have.
  std::vector<u8> image(3072);
  for (u32 i = 0; i < 1024; i++)
    for (u32 k = 0; k < 3; k++) image[3 * i + k] = (u8)(b.cx4->dataRom[i] >> (8 * k));
  // The temporary stream is closed at the end of its statement, so the file is complete before its
  // path is returned.
  auto write = [&](const char* name, const std::vector<u8>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return (dir / name).string();
  };
  std::vector<u8> changed = image;
  // Changes bit 0 of entry 700 here and bit 20 of entry 701 below (0x10 in its third byte), giving
  // exactly two differing entries in different byte positions.
  changed[3 * 700] ^= 0x01;
  changed[3 * 701 + 2] ^= 0x10;
  std::vector<u8> longer = image;
  // Extra bytes after the first 3,072 are ignored, so this file still counts as equal.
  longer.resize(4000, 0xEE);
  struct Case {
    const char* name;
    std::string path;
    int usable;
    const char* message;
  } cases[] = {
      {"missing", (dir / "none.rom").string(), 0, nullptr},
      {"short", write("short.rom", std::vector<u8>(100)), 0, "is 100 bytes, expected 3072 — ignoring"},
      {"equal", write("equal.rom", image), 1, "data ROM synthesis VERIFIED bit-exact against"},
      {"longer", write("longer.rom", longer), 1, "VERIFIED bit-exact"},
      {"different", write("diff.rom", changed), 1, "2 of 1024 synthesized entries differ from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board each time, because a file that differs replaces the data ROM and would spoil the
    // next comparison.
    Board t;
    testing::internal::CaptureStderr();
    // The result tells whether the file was usable, not whether it matched: the differing file
    // also returns 1.
    EXPECT_EQ(cx4_verify_against_file(t.cx4, c.path.c_str()), c.usable);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.message) EXPECT_NE(err.find(c.message), std::string::npos) << err;
    else EXPECT_EQ(err, "");
  }
  {
    Board t;
    testing::internal::CaptureStderr();
    cx4_verify_against_file(t.cx4, (dir / "diff.rom").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("(first at 700:"), std::string::npos) << err;
    EXPECT_NE(err.find("synth=0x27c171 file=0x27c170). Trusting the FILE and continuing."), std::string::npos)
        << err;
    EXPECT_EQ(t.cx4->dataRom[700], b.cx4->dataRom[700] ^ 1) << "the file wins";
    EXPECT_EQ(t.cx4->dataRom[701], b.cx4->dataRom[701] ^ 0x100000);
  }
  // The search: the environment's file first, then the ROM's directory.
  struct Search {
    const char* env;  // null: unset
    std::string romPath;
    u32 entry700;
    const char* message;
  };
  const std::string diff = (dir / "diff.rom").string(), shortFile = (dir / "short.rom").string();
  // cx4.rom does not exist in the directory yet, so a search there finds nothing. The game file
  // need not exist either, since just its directory matters. Every search must return 1, because
  // the synthesized table is enough.
  const Search searches[] = {
      {nullptr, (dir / "game.sfc").string(), b.cx4->dataRom[700], "no cx4.rom present to cross-check against"},
      {"", (dir / "game.sfc").string(), b.cx4->dataRom[700], "none is required"},
      {diff.c_str(), (dir / "game.sfc").string(), b.cx4->dataRom[700] ^ 1, "SYNTHESIS MISMATCH"},
      {shortFile.c_str(), "", b.cx4->dataRom[700], "ignoring"},
  };
  for (const Search& s : searches) {
    SCOPED_TRACE(s.message);
    if (s.env) setenv("VELMORA_CX4_ROM", s.env, 1);
    else unsetenv("VELMORA_CX4_ROM");
    Board t;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_load_firmware(t.cx4, s.romPath.c_str()), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(s.message), std::string::npos) << err;
    EXPECT_EQ(t.cx4->dataRom[700], s.entry700);
  }
  // The variable is searched first, so it has to be gone before the ROM's directory is tested.
  unsetenv("VELMORA_CX4_ROM");
  fs::copy_file(dir / "diff.rom", dir / "cx4.rom");
  {
    Board t;
    testing::internal::CaptureStderr();
    cx4_load_firmware(t.cx4, (dir / "game.sfc").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find((dir / "cx4.rom").string()), std::string::npos) << "the ROM's directory: " << err;
    EXPECT_EQ(t.cx4->dataRom[700], b.cx4->dataRom[700] ^ 1);
  }
  fs::remove_all(dir);
}

TEST(Cx4, RdromBeforeTheDataRomWarnsOnce) {
  std::vector<u8> rom(0x8000);
  // Made without Board, whose constructor would synthesize the data ROM and so prevent the
  // warning.
  Cx4* cx4 = cx4_create(rom.data(), (u32)rom.size(), nullptr, 0);
  cx4->io.halt = 0;
  // The two instructions go straight into the cache and the halt flag is cleared by hand, so
  // cx4_execute needs no start and no page load.
  cx4->cache[0][0] = 0x7401;
  cx4->cache[0][1] = 0x7402;
  testing::internal::CaptureStderr();
  cx4_execute(cx4);
  cx4_execute(cx4);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cx4->r.rom, 0u);
  size_t at = err.find("[cx4] RDROM executed before the HG51B S169 data ROM was initialized —");
  ASSERT_NE(at, std::string::npos) << err;
  // The first match begins 6 characters into the message and is 14 long, so searching from 20 on
  // finds only a second warning.
  EXPECT_EQ(err.find("RDROM executed", at + 20), std::string::npos) << "once per record";
  // Reads without a data ROM return 0 but are still counted.
  EXPECT_EQ(cx4_rdrom_hits(cx4), 2u);
  cx4_destroy(cx4);
}

}  // namespace
