// Serial pad ports, multitaps and the auto-read registers.
#include "tests/runtime/machine/machine_fixture.h"

namespace {

// Pad word bits in serial order.
enum : u16 { B = 1 << 0, Y = 1 << 1, Sel = 1 << 2, Start = 1 << 3, Up = 1 << 4, Down = 1 << 5, Left = 1 << 6,
             Right = 1 << 7, A = 1 << 8, X = 1 << 9, L = 1 << 10, R = 1 << 11 };

// Plugged multitaps outlive a console reset, so TearDown unplugs both; otherwise the next test
// would start with a different seat layout.
struct JoypadTest : MachineTest {
  void SetUp() override {
    MachineTest::SetUp();
    snes_reset(snes, false);
  }
  void TearDown() override {
    joypad_set_multitap(0, false);
    joypad_set_multitap(1, false);
    MachineTest::TearDown();
  }
  // Raising the strobe makes the ports follow the pads, and lowering it latches the buttons and
  // starts again at bit 0.
  void strobe() {
    snes_write(snes, 0x4016, 1);
    snes_write(snes, 0x4016, 0);
  }
};

TEST_F(JoypadTest, SerialReadOrderThenOnes) {
  snes->input1 = B | Start | Left | X | R;
  strobe();
  // The set bits are 0, 3, 6, 9 and 11, the positions of B, Start, Left, X and R. The last four of
  // the 16 reads carry no button and give 0.
  const u8 expected[16] = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0};
  for (int i = 0; i < 16; i++) EXPECT_EQ(snes_read(snes, 0x4016) & 1, expected[i]) << "bit " << i;
  for (int i = 0; i < 4; i++) EXPECT_EQ(snes_read(snes, 0x4016), 1);
  // The index stops at 16 however often the port is read, and the latched word is left unshifted.
  EXPECT_EQ(snes->serialIndex1, 16);
  EXPECT_EQ(snes->serialShift1, B | Start | Left | X | R);

  snes->input2 = Y;
  strobe();
  EXPECT_EQ(snes_read(snes, 0x4017), 0);
  EXPECT_EQ(snes_read(snes, 0x4017), 1);
}

TEST_F(JoypadTest, HeldStrobeReturnsLiveB) {
  snes_write(snes, 0x4016, 1);
  snes->input1 = B;
  // While the strobe is high a read does not advance, so it keeps showing bit 0 of the current pad
  // word.
  EXPECT_EQ(snes_read(snes, 0x4016), 1);
  EXPECT_EQ(snes_read(snes, 0x4016), 1);
  snes->input1 = Y;
  EXPECT_EQ(snes_read(snes, 0x4016), 0);
}

TEST_F(JoypadTest, MultitapOnPortTwoSeatsFollowIoBit) {
  joypad_set_multitap(1, true);
  for (int seat = 0; seat < 8; seat++) joypad_set_pad(seat, (u16)(1 << seat));  // seat n presses bit n
  strobe();
  snes_writeReg(snes, 0x4201, 0x00);  // I/O bit 7 low: seats 3 and 4
  u8 first = snes_read(snes, 0x4017);
  EXPECT_EQ(first, 0) << "bit 0 of seats 3 and 4";
  u16 d0 = 0, d1 = 0;
  // The first read above has already used up bit 0 of both seats, so it is folded in here and the
  // loop starts at 1. Data bit 0 carries one seat of the pair and data bit 1 the other.
  d0 |= first & 1;
  d1 |= (first >> 1) & 1;
  for (int i = 1; i < 16; i++) {
    u8 v = snes_read(snes, 0x4017);
    d0 |= (u16)((v & 1) << i);
    d1 |= (u16)(((v >> 1) & 1) << i);
  }
  EXPECT_EQ(d0, 1 << 3);
  EXPECT_EQ(d1, 1 << 4);
  EXPECT_EQ(snes_read(snes, 0x4017), 3) << "then the connected flags";
  EXPECT_EQ(snes_read(snes, 0x4017), 3) << "then 1s";

  snes_writeReg(snes, 0x4201, 0x80);  // I/O bit 7 high: seats 1 and 2
  EXPECT_EQ(snes_readReg(snes, 0x4213), 0x80);
  // No new strobe is sent: the pair of seats 1 and 2 has its own read position and still starts at
  // bit 0, although the other pair has been read out.
  d0 = d1 = 0;
  for (int i = 0; i < 16; i++) {
    u8 v = snes_read(snes, 0x4017);
    d0 |= (u16)((v & 1) << i);
    d1 |= (u16)(((v >> 1) & 1) << i);
  }
  EXPECT_EQ(d0, 1 << 1);
  EXPECT_EQ(d1, 1 << 2);

  snes_write(snes, 0x4016, 1);
  EXPECT_EQ(snes_read(snes, 0x4017), 2) << "strobe held on a multitap";
}

TEST_F(JoypadTest, MultitapPlugMarksSeatsConnected) {
  joypad_set_connected(5, false);
  joypad_set_connected(6, true);
  for (int s = 0; s < 5; s++) joypad_set_connected(s, false);
  joypad_set_multitap(0, true);
  // A multitap on port 1 gives four seats there plus one on port 2. With both plugged there are
  // eight, and removing one leaves five.
  EXPECT_EQ(joypad_player_count(), 5);
  for (int s = 0; s < 5; s++) EXPECT_EQ(joypad_get_connected(s), 1) << s;
  EXPECT_EQ(joypad_get_connected(5), 0);
  EXPECT_EQ(joypad_get_connected(6), 1);
  joypad_set_multitap(1, true);
  EXPECT_EQ(joypad_player_count(), 8);
  joypad_set_multitap(0, false);
  EXPECT_EQ(joypad_player_count(), 5);
  EXPECT_EQ(joypad_get_multitap(1), 1);
  joypad_reset_state();
  EXPECT_EQ(joypad_get_multitap(1), 1) << "reset keeps the multitap configuration";
  EXPECT_EQ(joypad_get_connected(4), 1);
  EXPECT_EQ(joypad_get_connected(5), 0);
  // A seat number outside the eight is ignored, and a pad word is cut to the 12 button bits.
  joypad_set_pad(9, 1);
  EXPECT_EQ(joypad_get_pad(9), 0);
  joypad_set_pad(3, 0xFFFF);
  EXPECT_EQ(joypad_get_pad(3), 0xFFF);
}

TEST_F(JoypadTest, AutoReadRegistersFollowLiveInputWithoutMultitap) {
  // Without a multitap the registers show the current pads even though auto-read was never
  // enabled. Serial bit n lands in bit 15 - n of the register pair, so R, bit 11, becomes bit 4.
  snes->input1 = B;
  snes->input2 = R;
  EXPECT_EQ(snes_read(snes, 0x4219), 0x80) << "B is bit 7 of $4219";
  EXPECT_EQ(snes_read(snes, 0x4218), 0x00);
  EXPECT_EQ(snes_read(snes, 0x421A), 0x10) << "R is bit 4 of the low byte";
  EXPECT_EQ(snes_read(snes, 0x421C), 0);
  EXPECT_EQ(snes_read(snes, 0x421F), 0);
}

TEST_F(JoypadTest, AutoReadAtVblankWithTiming) {
  joypad_set_multitap(1, true);
  snes_writeReg(snes, 0x4201, 0xC0);
  snes->input1 = A;  // ignored with a multitap plugged: seats come from the pad words
  joypad_set_pad(0, Up);
  joypad_set_pad(1, L);
  joypad_set_pad(2, X);
  snes_writeReg(snes, 0x4200, 0x01);
  EXPECT_EQ(snes_read(snes, 0x4218) | snes_read(snes, 0x4219), 0) << "nothing before the first auto-read";

  snes_advance_master_cycles(snes, 225 * 1364);
  EXPECT_EQ(snes->vPos, 225);
  EXPECT_EQ(snes->autoJoypadBusy, 0) << "starts at dot 0 of line 225";
  snes_advance_master_cycles(snes, 100);
  EXPECT_EQ(snes->autoJoypadBusy, 4224 - 100);
  EXPECT_EQ(snes_readReg(snes, 0x4212) & 1, 1);
  // Only 4124 clocks were left, so this step is sure to pass the end of the auto-read.
  snes_advance_master_cycles(snes, 4224);
  EXPECT_EQ(snes->autoJoypadBusy, 0);

  EXPECT_EQ(snes_read(snes, 0x4218) | snes_read(snes, 0x4219) << 8, SwapInputBits(Up));
  EXPECT_EQ(snes_read(snes, 0x421A) | snes_read(snes, 0x421B) << 8, SwapInputBits(L)) << "port 2, seat 1";
  EXPECT_EQ(snes_read(snes, 0x421E) | snes_read(snes, 0x421F) << 8, SwapInputBits(X)) << "port 2, seat 2";
  EXPECT_EQ(snes_read(snes, 0x421C), 0);
  EXPECT_EQ(g_jp.autoValid, 1);
  // The serial ports have been read out: port 1 gives 1s, port 2's pair its connected flags.
  EXPECT_EQ(snes_read(snes, 0x4016), 1);
  EXPECT_EQ(snes_read(snes, 0x4017), 3);
}

// The auto-read over every multitap layout and both I/O bit levels: seat n
// presses button bit n, so each register names the seat it shows.
TEST_F(JoypadTest, AutoReadSeatsOfEveryMultitapLayout) {
  // Seats are numbered through port 1 first, then port 2. Bit 6 of wrio picks the pair on port 1
  // and bit 7 the pair on port 2. With both plugged and 0x00, the second pairs answer: 2 and 3 on
  // port 1, 6 and 7 on port 2.
  struct Case {
    bool tap1, tap2;
    u8 wrio;
    int seats[4];  // seat shown in $4218, $421A, $421C, $421E; -1 = zero
  } cases[] = {
      {true, false, 0xC0, {0, 4, 1, -1}},  {true, false, 0x80, {2, 4, 3, -1}},
      {true, true, 0xC0, {0, 4, 1, 5}},    {true, true, 0x00, {2, 6, 3, 7}},
      {false, true, 0x40, {0, 3, -1, 4}},  {false, true, 0x80, {0, 1, -1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tap1 << c.tap2 << " wrio=" << std::hex << (int)c.wrio);
    joypad_set_multitap(0, c.tap1);
    joypad_set_multitap(1, c.tap2);
    snes_reset(snes, false);
    for (int seat = 0; seat < 8; seat++) joypad_set_pad(seat, (u16)(1 << seat));
    snes_writeReg(snes, 0x4201, c.wrio);
    // Called directly, so the layouts can be checked without running the console to vblank each
    // time.
    joypad_auto_read(snes);
    for (int r = 0; r < 4; r++) {
      u16 expected = c.seats[r] < 0 ? 0 : SwapInputBits((u16)(1 << c.seats[r]));
      u16 got = snes_readReg(snes, (u16)(0x4218 + 2 * r)) | snes_readReg(snes, (u16)(0x4219 + 2 * r)) << 8;
      EXPECT_EQ(got, expected) << "register $" << std::hex << 0x4218 + 2 * r;
    }
    // The ports are read out: a multitap pair gives its connected flags next, a plain port 1s.
    EXPECT_EQ(snes_read(snes, 0x4016), c.tap1 ? 3 : 1);
    EXPECT_EQ(snes_read(snes, 0x4017), c.tap2 ? 3 : 1);
  }
}

TEST_F(JoypadTest, HeldStrobeBesideAMultitapReadsTheSeatPad) {
  joypad_set_multitap(1, true);
  joypad_set_pad(0, B);
  snes->input1 = 0;  // the host word is not used while a multitap is plugged
  snes_write(snes, 0x4016, 1);
  EXPECT_EQ(snes_read(snes, 0x4016), 1);
  // With the strobe still high, the change shows at once. The pad word held when the strobe falls
  // is the one read out afterwards.
  joypad_set_pad(0, Y);
  EXPECT_EQ(snes_read(snes, 0x4016), 0);
  snes_write(snes, 0x4016, 0);
  EXPECT_EQ(snes_read(snes, 0x4016), 0) << "latched on the falling edge: B released";
  EXPECT_EQ(snes_read(snes, 0x4016), 1) << "Y";
}

TEST_F(JoypadTest, DisablingAutoReadClearsBusy) {
  snes_writeReg(snes, 0x4200, 0x01);
  snes_advance_master_cycles(snes, 225 * 1364 + 10);
  EXPECT_NE(snes->autoJoypadBusy, 0);
  snes_writeReg(snes, 0x4200, 0x00);
  EXPECT_EQ(snes->autoJoypadBusy, 0);
}

TEST_F(JoypadTest, StateBlobIsTheWholeRecord) {
  size_t size = 0;
  void* blob = joypad_state_blob(&size);
  EXPECT_EQ(blob, (void*)&g_jp);
  // The blob is the live record itself, so its size is part of what gets saved; adding or widening
  // a field fails here.
  EXPECT_EQ(size, 58u);
}

}  // namespace
