// Interpreter behaviour the vector files do not reach: decimal arithmetic,
// block moves, WAI/STP, interrupt entry and return in both modes, the cycle
// model's charges, word write order and the save block.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/saveload.h"
#include "runtime/core/cpu/interp816.h"
#include "tests/runtime/core/cpu/interp_test_bus.h"

namespace {

// Single steps of a 65816 core on a flat in-memory bus are compared with worked-out registers,
// flags, memory bytes and returned cycle counts. A case usually picks mode and widths with
// native(), sets registers and flags, then lets code() place bytes and aim the core before
// interp816_runOpcode takes one step. native() replaces the stack pointer and the whole status
// byte, so it has to come before a test's own flag settings. Table tests clear the bus and rebuild
// the core for each row, so no row inherits state. The core holds a pointer to the bus, which is
// why the bus is declared first.
struct InterpTest : ::testing::Test {
  std::unique_ptr<FlatBus> bus = std::make_unique<FlatBus>();
  Interp816 c = flat_core(bus.get());

  // Places code at $00:8000 and points the core at it.
  void code(std::vector<u8> bytes, u32 at = 0x008000) {
    // Only memory, K and PC change here; a stopped or waiting core stays so, and leftover
    // interrupt requests remain pending.
    for (size_t i = 0; i < bytes.size(); i++) bus->set(at + (u32)i, bytes[i]);
    c.k = at >> 16;
    c.pc = at & 0xFFFF;
  }
  void native(bool m8, bool x8) {
    // Emulation mode forces 8-bit widths, so E has to be off before the M and X bits are applied.
    c.e = 0;
    c.sp = 0x1FF0;
    interp816_setFlags(&c, (m8 ? 0x20 : 0) | (x8 ? 0x10 : 0));
  }
  void vector(u16 at, u16 target) {
    // Vectors are little-endian words in bank 0: target $9000 at $FFEA stores $00 there and $90 at
    // $FFEB.
    bus->set(at, target & 0xFF);
    bus->set(at + 1, target >> 8);
  }
};

// For SBC the carry is an inverted borrow: $46 - $12 with carry_in 0 takes one more away and gives
// $33, and want_c 1 means no borrow came out. For ADC it is a plain carry: $58 + $46 + 1 is 105,
// so $05 with carry 1.
struct DecimalCase {
  bool sbc;
  bool m8;
  u16 a, m;
  u8 carry_in;
  u16 want;
  u8 want_c;
};

TEST_F(InterpTest, DecimalAdcSbcTable) {
  const DecimalCase cases[] = {
      {false, true, 0x99, 0x01, 0, 0x00, 1},      {false, true, 0x45, 0x38, 0, 0x83, 0},
      {false, true, 0x58, 0x46, 1, 0x05, 1},      {false, true, 0x09, 0x01, 0, 0x10, 0},
      {false, false, 0x1234, 0x8765, 1, 0x0000, 1}, {false, false, 0x0999, 0x0001, 0, 0x1000, 0},
      {false, false, 0x9999, 0x0001, 0, 0x0000, 1}, {true, true, 0x10, 0x01, 1, 0x09, 1},
      {true, true, 0x00, 0x01, 1, 0x99, 0},       {true, true, 0x20, 0x05, 1, 0x15, 1},
      {true, true, 0x46, 0x12, 0, 0x33, 1},       {true, false, 0x1000, 0x0001, 1, 0x0999, 1},
      {true, false, 0x0000, 0x0001, 1, 0x9999, 0}, {true, false, 0x5000, 0x2501, 1, 0x2499, 1},
  };
  for (const DecimalCase& t : cases) {
    bus->clear();
    c = flat_core(bus.get());
    native(t.m8, true);
    // Decimal mode and carry are set after native(), which has just cleared both.
    c.d = 1;
    c.c = t.carry_in;
    c.a = t.m8 ? (0xAB00 | t.a) : t.a;
    // The immediate operand is as wide as the accumulator, so the 16-bit rows need a third
    // instruction byte.
    if (t.m8) code({u8(t.sbc ? 0xE9 : 0x69), u8(t.m)});
    else code({u8(t.sbc ? 0xE9 : 0x69), u8(t.m & 0xFF), u8(t.m >> 8)});
    interp816_runOpcode(&c);
    SCOPED_TRACE(testing::Message() << (t.sbc ? "SBC " : "ADC ") << std::hex << t.a << " " << t.m);
    u16 got = t.m8 ? c.a & 0xFF : c.a;
    EXPECT_EQ(got, t.want);
    EXPECT_EQ(c.c, t.want_c);
    EXPECT_EQ(c.z, t.want == 0);
    if (t.m8) {
      EXPECT_EQ(c.a >> 8, 0xAB) << "8-bit decimal result keeps B";
    }
  }
}

TEST_F(InterpTest, MvnRepeatsUntilCountRunsOutAndMvpMovesDownward) {
  // MVN src=$7E dst=$7F: operand bytes are destination, then source.
  native(false, false);
  code({0x54, 0x7F, 0x7E});
  bus->set(0x7E1000, 0x11);
  bus->set(0x7E1001, 0x22);
  bus->set(0x7E1002, 0x33);
  c.a = 2;
  c.x = 0x1000;
  c.y = 0x2000;
  int runs = 0;
  // Each step moves one byte and leaves PC on the MVN until A wraps, so A runs 2, 1, 0, $FFFF over
  // three steps. The limit of ten ends the loop if PC never moves on.
  while (c.pc == 0x8000 && runs < 10) {
    EXPECT_EQ(interp816_runOpcode(&c), 7);
    runs++;
  }
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(c.a, 0xFFFF);
  EXPECT_EQ(c.x, 0x1003);
  EXPECT_EQ(c.y, 0x2003);
  // The move leaves the data bank at the destination, so later absolute accesses go to $7F.
  EXPECT_EQ(c.db, 0x7F);
  EXPECT_EQ(bus->get(0x7F2000), 0x11);
  EXPECT_EQ(bus->get(0x7F2002), 0x33);

  // A = 0 moves exactly one byte; MVP walks downward; 8-bit index keeps low bytes.
  bus->clear();
  c = flat_core(bus.get());
  native(true, true);
  code({0x44, 0x7F, 0x7E});
  bus->set(0x7E0000, 0x5A);
  c.a = 0;
  c.x = 0x00;
  c.y = 0x10;
  interp816_runOpcode(&c);
  EXPECT_EQ(c.pc, 0x8003);
  EXPECT_EQ(bus->get(0x7F0010), 0x5A);
  EXPECT_EQ(c.x, 0xFF);
  EXPECT_EQ(c.y, 0x0F);
}

TEST_F(InterpTest, WaiAndStpStepping) {
  native(true, true);
  code({0xCB, 0xEA});  // WAI; NOP
  EXPECT_EQ(interp816_runOpcode(&c), 3);
  EXPECT_EQ(c.waiting, 1);
  EXPECT_EQ(interp816_runOpcode(&c), 1) << "waits while no IRQ";
  EXPECT_EQ(c.pc, 0x8001);
  // I = 1 and the IRQ line up: resume after WAI without taking the interrupt.
  c.i = 1;
  c.irq_wanted = 1;
  // Waking and running the NOP happen in the same step: its 2 cycles are returned and PC is
  // already past it.
  EXPECT_EQ(interp816_runOpcode(&c), 2);
  EXPECT_EQ(c.waiting, 0);
  EXPECT_EQ(c.pc, 0x8002);
  EXPECT_EQ(c.irq_wanted, 1);

  // STP: nothing runs any more, not even an NMI.
  code({0xDB});
  interp816_runOpcode(&c);
  c.nmi_wanted = 1;
  u16 sp = c.sp;
  EXPECT_EQ(interp816_runOpcode(&c), 1);
  EXPECT_EQ(c.pc, 0x8001);
  EXPECT_EQ(c.sp, sp);
  EXPECT_EQ(c.nmi_wanted, 1);

  // WAI then NMI: the NMI wins and returns to the instruction after WAI.
  interp816_reset(&c);
  native(true, true);
  vector(0xFFEA, 0x9000);
  code({0xCB});
  interp816_runOpcode(&c);
  c.nmi_wanted = 1;
  c.irq_wanted = 1;
  c.i = 0;
  EXPECT_EQ(interp816_runOpcode(&c), 8);
  EXPECT_EQ(c.pc, 0x9000);
  EXPECT_EQ(c.waiting, 0);
  // From SP upward the native frame holds P at +1, PC low at +2, PC high at +3 and the program
  // bank at +4.
  EXPECT_EQ(bus->get(c.sp + 2), 0x01) << "pushed PC low = $8001";
}

// A native frame is four bytes, bank, PC high, PC low and status; emulation mode leaves out the
// bank, hence three.
struct InterruptCase {
  const char* what;
  bool emulation;
  bool nmi;     // else IRQ (for BRK/COP: opcode below)
  int opcode;   // -1: hardware interrupt
  u16 vector;
  int frame_bytes;
};

// Every interrupt entry pushes a frame RTI in the same mode unwinds exactly.
TEST_F(InterpTest, InterruptFramesRoundTripThroughRtiInBothModes) {
  const InterruptCase cases[] = {
      {"NMI native", false, true, -1, 0xFFEA, 4},  {"IRQ native", false, false, -1, 0xFFEE, 4},
      {"BRK native", false, false, 0x00, 0xFFE6, 4}, {"COP native", false, false, 0x02, 0xFFE4, 4},
      {"NMI emul", true, true, -1, 0xFFFA, 3},     {"IRQ emul", true, false, -1, 0xFFFE, 3},
      {"BRK emul", true, false, 0x00, 0xFFFE, 3},  {"COP emul", true, false, 0x02, 0xFFF4, 3},
  };
  for (const InterruptCase& t : cases) {
    SCOPED_TRACE(t.what);
    bus->clear();
    c = flat_core(bus.get());
    const u16 vectors[] = {0xFFE4, 0xFFE6, 0xFFEA, 0xFFEE, 0xFFF4, 0xFFFA, 0xFFFE};
    // The sum is cut to 16 bits, so vector $FFE4 leads to $6FE4 and $FFFE to $6FFE; the PC check
    // below applies the same cut.
    for (u16 v : vectors) vector(v, 0x7000 + v);  // distinct handler per vector
    if (t.emulation) {
      c.e = 1;
      c.sp = 0x01F0;
      interp816_setFlags(&c, 0x30 | 0x01);
    } else {
      native(false, true);
      c.c = 1;
    }
    c.i = 0;
    c.d = 1;
    // Emulation-mode frames carry no program bank, so that code runs in bank 0.
    code(t.opcode >= 0 ? std::vector<u8>{u8(t.opcode), 0xEE, 0xEA} : std::vector<u8>{0xEA},
         t.emulation ? 0x008000 : 0x058000);
    u16 sp0 = c.sp;
    u8 k0 = c.k;
    u8 p0 = interp816_getFlags(&c);
    if (t.opcode < 0) {
      if (t.nmi) c.nmi_wanted = 1;
      else c.irq_wanted = 1;
    }
    interp816_runOpcode(&c);
    EXPECT_EQ(c.pc, (u16)(0x7000 + t.vector));
    EXPECT_EQ(c.k, 0);
    EXPECT_EQ(c.i, 1);
    EXPECT_EQ(c.d, 0);
    EXPECT_EQ(sp0 - c.sp, t.frame_bytes);
    u8 pushed_p = bus->get(c.sp + 1);
    if (t.emulation) {
      // BRK and IRQ share $FFFE in emulation mode, so this bit is all a handler has to tell them
      // apart.
      EXPECT_EQ((pushed_p >> 4) & 1, t.opcode >= 0 ? 1 : 0) << "B flag in the pushed status";
    }
    // Return with RTI from the handler.
    bus->set(0x000000 | c.pc, 0x40);
    interp816_runOpcode(&c);
    EXPECT_EQ(c.sp, sp0);
    EXPECT_EQ(c.k, k0);
    // BRK and COP return past their signature byte, here $EE, while a hardware interrupt returns
    // to the instruction it held off.
    EXPECT_EQ(c.pc, t.opcode >= 0 ? 0x8002 : 0x8000);
    EXPECT_EQ(interp816_getFlags(&c), p0);
    EXPECT_EQ(c.e, t.emulation ? 1 : 0);
  }
}

TEST_F(InterpTest, EmulationInterruptWrapsStackInsidePageOne) {
  vector(0xFFFE, 0x9000);
  code({0xEA});
  // Three pushes start at $0101: PC high there, PC low at $0100, then the pointer wraps and status
  // lands at $01FF, leaving $01FE.
  c.sp = 0x0101;
  c.i = 0;
  c.irq_wanted = 1;
  EXPECT_EQ(interp816_runOpcode(&c), 8);
  EXPECT_EQ(c.sp, 0x01FE);
  EXPECT_EQ(bus->get(0x0101), 0x80);  // PC high
  EXPECT_EQ(bus->get(0x0100), 0x00);  // PC low
  EXPECT_EQ(bus->get(0x01FF), 0x20) << "status as before the interrupt, without B";
  EXPECT_EQ(bus->get(0x00FF), 0) << "nothing pushed below page 1";
}

TEST_F(InterpTest, TransfersToSInEmulationModeKeepPageOne) {
  c.a = 0x77FF;
  c.x = 0x0042;
  code({0x1B, 0x9A});  // TCS; TXS
  interp816_runOpcode(&c);
  EXPECT_EQ(c.sp, 0x01FF);
  interp816_runOpcode(&c);
  EXPECT_EQ(c.sp, 0x0142);
  // M is 8 bits wide here, yet TCS still copies all 16 bits of A once the core is in native mode.
  native(true, false);
  c.a = 0x2345;
  code({0x1B});
  interp816_runOpcode(&c);
  EXPECT_EQ(c.sp, 0x2345);
}

// REP and SEP change exactly the status bits their operand names; emulation
// mode keeps M and X set, and an index width set to 8 bits drops X and Y's
// high bytes.
TEST_F(InterpTest, RepAndSepChangeOnlyTheNamedStatusBits) {
  const u8 starts[] = {0x00, 0xFF, 0x30, 0xCF, 0x5A, 0xA5, 0x01, 0x80};
  for (int emulation = 0; emulation < 2; emulation++)
    for (u8 start : starts)
      for (int sep = 0; sep < 2; sep++)
        for (int operand = 0; operand < 256; operand++) {
          bus->clear();
          c.e = (u8)emulation;
          c.sp = 0x1F42;
          interp816_setFlags(&c, start);
          u8 before = interp816_getFlags(&c);
          // With an 8-bit index the high bytes of X and Y must stay zero, so the wide test values
          // go in only when X is clear.
          if (!c.xf) {
            c.x = 0x1234;
            c.y = 0xABCD;
          }
          u16 x = c.x, y = c.y;
          code({(u8)(sep ? 0xE2 : 0xC2), (u8)operand});
          interp816_runOpcode(&c);
          // From $FF, REP #$30 gives $CF in native mode; in emulation mode the next line puts both
          // bits back, giving $FF.
          u8 want = sep ? before | operand : before & ~operand;
          if (emulation) want |= 0x30;
          SCOPED_TRACE(testing::Message() << (sep ? "SEP #" : "REP #") << operand << " from " << (int)before
                                          << (emulation ? " (emulation)" : ""));
          EXPECT_EQ(interp816_getFlags(&c), want);
          EXPECT_EQ(c.x, (want & 0x10) ? (x & 0xFF) : x);
          EXPECT_EQ(c.y, (want & 0x10) ? (y & 0xFF) : y);
          EXPECT_EQ(c.e, emulation);
          EXPECT_EQ(c.sp, emulation ? 0x0142 : 0x1F42);
          EXPECT_EQ(c.pc, 0x8002);
        }
}

struct CycleCase {
  const char* what;
  std::vector<u8> bytes;
  u16 dp;
  u16 x;
  bool x8;
  bool m8;
  int want;
};

TEST_F(InterpTest, CycleModelCharges) {
  // Extra cycles come on top of a base: a direct page with a nonzero low byte adds one (4 + 1 for
  // $12,X), and so does a read crossing a page ($10FF + 1 = $1100). An indexed store always costs
  // 5, and a 16-bit INC adds two to 6.
  const CycleCase cases[] = {
      {"LDA $12,X dp=$0001", {0xB5, 0x12}, 0x0001, 0, true, true, 5},
      {"LDA $12 dp=$0100", {0xA5, 0x12}, 0x0100, 0, true, true, 3},
      {"LDA $10FF,X page crossed", {0xBD, 0xFF, 0x10}, 0, 1, true, true, 5},
      {"LDA $1000,X same page", {0xBD, 0x00, 0x10}, 0, 1, true, true, 4},
      {"LDA $1000,X 16-bit index", {0xBD, 0x00, 0x10}, 0, 1, false, true, 5},
      {"STA $10FF,X not charged", {0x9D, 0xFF, 0x10}, 0, 1, true, true, 5},
      {"LDA #imm 16-bit", {0xA9, 0x00, 0x00}, 0, 0, true, false, 3},
      {"INC abs 16-bit", {0xEE, 0x00, 0x10}, 0, 0, true, false, 8},
      {"LDX #imm 16-bit", {0xA2, 0x00, 0x00}, 0, 0, false, true, 3},
      {"BEQ taken", {0xF0, 0x10}, 0, 0, true, true, 3},
      {"BNE not taken", {0xD0, 0x10}, 0, 0, true, true, 2},
      {"BRA", {0x80, 0x10}, 0, 0, true, true, 3},
      {"COP", {0x02, 0x00}, 0, 0, true, true, 8},
      {"PEI dp=$0001", {0xD4, 0x10}, 0x0001, 0, true, true, 7},
  };
  for (const CycleCase& t : cases) {
    SCOPED_TRACE(t.what);
    bus->clear();
    c = flat_core(bus.get());
    native(t.m8, t.x8);
    c.dp = t.dp;
    c.x = t.x;
    // Z is set so that BEQ is taken and BNE is not.
    c.z = 1;
    code(t.bytes);
    EXPECT_EQ(interp816_runOpcode(&c), t.want);
  }
}

// Word writes: stores go low then high, read-modify-writes high then low.
TEST_F(InterpTest, WordWriteOrderWhenWrite16Declines) {
  native(false, true);
  // Returning false refuses the combined word write, so the core falls back to two byte writes
  // whose order the log can show.
  c.write16 = [](void*, u32, u32, u16, bool) { return false; };
  bus->set(0x001000, 0xFF);
  bus->set(0x001001, 0x00);
  code({0xEE, 0x00, 0x10, 0x8D, 0x00, 0x20});  // INC $1000; STA $2000
  bus->logging = true;
  interp816_runOpcode(&c);
  std::vector<u32> writes;
  // The log also holds reads, so only the writes are picked out. INC turns $00FF into $0100,
  // writing $01 at $1001 before $00 at $1000.
  for (auto& a : bus->log)
    if (a.write) writes.push_back(a.addr);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], 0x001001u);
  EXPECT_EQ(writes[1], 0x001000u);
  EXPECT_EQ(bus->get(0x001000), 0x00);
  EXPECT_EQ(bus->get(0x001001), 0x01);
  bus->log.clear();
  interp816_runOpcode(&c);
  writes.clear();
  for (auto& a : bus->log)
    if (a.write) writes.push_back(a.addr);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], 0x002000u);
  EXPECT_EQ(writes[1], 0x002001u);
}

// A word in bank 0 at $FFFF takes its high byte from $0000; absolute indexed
// addresses carry into the next bank.
TEST_F(InterpTest, WordOperandsWrapAsTheAddressModeSays) {
  native(false, true);
  // $FF00 + $FF is $FFFF, and the high byte comes from $00:0000 rather than $01:0000.
  c.dp = 0xFF00;
  bus->set(0x00FFFF, 0x34);
  bus->set(0x000000, 0x12);
  code({0xA5, 0xFF});  // LDA $FF (dp) -> $00:FFFF, $00:0000
  interp816_runOpcode(&c);
  EXPECT_EQ(c.a, 0x1234);
  c.db = 0x7E;
  // $7E:FFFF plus 1 carries into the bank, unlike the direct-page read above.
  c.x = 0x0001;
  bus->set(0x7F0000, 0xCD);
  bus->set(0x7F0001, 0xAB);
  code({0xBD, 0xFF, 0xFF});  // LDA $FFFF,X -> $7F:0000
  interp816_runOpcode(&c);
  EXPECT_EQ(c.a, 0xABCD);
}

// The head must stay the first member, because the callback gets a SaveLoadInfo pointer and casts
// it back to the whole stream. Saving appends to data; loading reads from pos, so it must ask for
// the same sizes in the same order.
struct VecStream {
  SaveLoadInfo head;
  std::vector<u8> data;
  bool loading = false;
  size_t pos = 0;
};

TEST_F(InterpTest, SaveBlockIs28BytesAndRestoresTheCore) {
  VecStream s;
  s.head.func = [](SaveLoadInfo* self, void* data, size_t len) {
    VecStream* vs = reinterpret_cast<VecStream*>(self);
    u8* d = static_cast<u8*>(data);
    if (vs->loading) {
      memcpy(d, vs->data.data() + vs->pos, len);
      vs->pos += len;
    } else {
      vs->data.insert(vs->data.end(), d, d + len);
    }
  };
  s.head.peek = nullptr;
  native(false, false);
  c.a = 0x1234;
  c.y = 0xBEEF;
  c.pc = 0x4321;
  c.k = 0x12;
  c.waiting = 1;
  c.brk_hook_enabled = 1;
  interp816_saveload(&c, &s.head);
  ASSERT_EQ(s.data.size(), 28u);
  EXPECT_EQ(s.data[0], 0x34);
  EXPECT_EQ(s.data[4], 0xEF);
  EXPECT_EQ(s.data[12], 0x12);
  EXPECT_EQ(s.data[25], 1);
  // A fresh core starts in emulation mode, so E reading 0 afterwards shows that the block restored
  // it.
  Interp816 d = flat_core(bus.get());
  s.loading = true;
  interp816_saveload(&d, &s.head);
  EXPECT_EQ(d.a, 0x1234);
  EXPECT_EQ(d.y, 0xBEEF);
  EXPECT_EQ(d.pc, 0x4321);
  EXPECT_EQ(d.k, 0x12);
  EXPECT_EQ(d.e, 0);
  EXPECT_EQ(d.waiting, 1);
  EXPECT_EQ(d.brk_hook_enabled, 1);
}

TEST(Interp816Counters, PageCountersAndReset) {
  // A page is 256 bytes of the 24-bit address space, so valid indexes end at $FFFF; one past that
  // reads as 0.
  EXPECT_EQ(interp816_page_cycles(0x10000), 0u);
  EXPECT_EQ(interp816_page_count(), 65536u);
  auto bus = std::make_unique<FlatBus>();
  bus->set(0x00FFFC, 0x00);
  bus->set(0x00FFFD, 0x90);
  bus->set(0x009000, 0xEA);
  Interp816* core = interp816_init(bus.get(), FlatBus::read8, FlatBus::write8);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->brk_hook_enabled, 1);
  interp816_reset(core);
  EXPECT_EQ(core->pc, 0x9000);
  EXPECT_EQ(core->sp, 0x0100);
  EXPECT_EQ(core->e, 1);
  // The counters are shared by all cores in the process and may already be nonzero, so only the
  // differences are checked. Page $0090 is address $009000 shifted right by 8.
  u64 before = interp816_page_insns(0x0090);
  u64 cyc = interp816_page_cycles(0x0090);
  interp816_runOpcode(core);
  EXPECT_EQ(interp816_page_insns(0x0090), before + 1);
  EXPECT_EQ(interp816_page_cycles(0x0090), cyc + 2);
  EXPECT_EQ(g_interp816_cur_pc, 0x009000u);
  interp816_free(core);
}

}  // namespace

// BRK reports itself while its hook is on, at most eight times per process;
// the ninth and later BRKs vector silently. Run in a fresh process so that
// BRKs of other tests do not use up the reports.
TEST(Interp816Brk, ReportsOnlyTheFirstEightBrksOfTheProcess) {
  // This style starts the test binary anew for the child, so its BRK count begins at zero.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto bus = std::make_unique<FlatBus>();
        testing::internal::CaptureStderr();
        for (int n = 0; n < 9; n++) {
          Interp816 c = flat_core(bus.get());
          c.brk_hook_enabled = 1;
          // The stack pointer appears in the report, so it must match the $01F0 in the expected
          // line.
          c.sp = 0x01F0;
          bus->set(0x008000, 0x00);
          c.pc = 0x8000;
          interp816_runOpcode(&c);
          if (n == 0) {
            // This extra BRK also proves that a silent one uses up no report: if it did, only
            // seven lines would appear.
            c = flat_core(bus.get());  // the hook switched off: nothing printed
            bus->set(0x008000, 0x00);
            c.pc = 0x8000;
            interp816_runOpcode(&c);
          }
        }
        std::string err = testing::internal::GetCapturedStderr();
        const std::string line =
            "[brk] architectural BRK at $00:8000 (m=1 x=1 e=1 sp=$01F0) -- vectoring; a guest that reaches BRK is "
            "off the rails\n";
        std::string want;
        for (int n = 0; n < 8; n++) want += line;
        if (err != want) {
          // Capturing has ended by now, so the text reaches the real stderr, and exit code 1 fails
          // the parent's expectation.
          fprintf(stderr, "unexpected BRK reports:\n%s", err.c_str());
          exit(1);
        }
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
