// Sound unit: boot ROM and memory map, timers, the port-write schedule, state
// block, and the IPL upload handshake run through the scheduled ports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/machine/apu/apu.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/snes_core_hooks.h"
#include "runtime/machine/apu/spc.h"

namespace {

// A state stream over a byte vector: written first, then read back from the
// start once `loading` is set and `pos` put back to 0.
struct MemoryStream : SaveLoadInfo {
  std::vector<u8> bytes;
  size_t pos = 0;
  bool loading = false;
  MemoryStream() {
    func = [](SaveLoadInfo* self, void* data, size_t n) {
      MemoryStream* b = (MemoryStream*)self;
      if (b->loading) memcpy(data, &b->bytes[b->pos], n);
      else b->bytes.insert(b->bytes.end(), (u8*)data, (u8*)data + n);
      b->pos += n;
    };
    peek = nullptr;
  }
};

struct ApuFixture : ::testing::Test {
  Apu* apu = nullptr;
  void SetUp() override {
    apu = apu_init();
    apu_reset(apu);
  }
  void TearDown() override { apu_free(apu); }
};

TEST(ApuBootRom, MatchesTheDocumentedImage) {
  unsigned sum = 0;
  for (u8 b : bootRom) sum += b;
  EXPECT_EQ(sum, 0x2ABBu - 3);  // 0x2AB8
  EXPECT_EQ(bootRom[0], 0xCD);
  EXPECT_EQ(bootRom[62] | (bootRom[63] << 8), 0xFFC0);
}

TEST_F(ApuFixture, ResetStartsInTheBootRomAfterSevenIdleCycles) {
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  EXPECT_EQ(apu->spc->sp, 0);
  apu_cycle(apu);
  EXPECT_EQ(apu->dsp->ringWrite, 1u);  // cycle 0 runs an S-DSP frame
  EXPECT_EQ(apu->spc->pc, 0xFFC0);     // but no instruction
  for (int i = 0; i < 6; i++) apu_cycle(apu);
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  apu_cycle(apu);  // eighth cycle: MOV X,#$EF
  EXPECT_EQ(apu->spc->pc, 0xFFC2);
  EXPECT_EQ(apu->spc->x, 0xEF);
}

TEST_F(ApuFixture, BootRomOverlayHidesAndKeepsRam) {
  apu_cpuWrite(apu, 0xFFC0, 0x12);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), 0xCD);  // writes go under the ROM
  apu_cpuWrite(apu, 0xF1, 0x00);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), 0x12);
  apu_cpuWrite(apu, 0xF1, 0x80);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), 0xCD);
  EXPECT_EQ(apu->audioRam[0xFFC0], 0x12);
}

TEST_F(ApuFixture, IoRegistersReadAsDocumented) {
  struct Case {
    u16 address;
    u8 written;
    u8 readBack;
  } cases[] = {
      {0xF0, 0x0A, 0x00}, {0xF1, 0x80, 0x00}, {0xF2, 0x6C, 0x6C}, {0xF8, 0x55, 0x55},
      {0xF9, 0xAA, 0xAA}, {0xFA, 0x10, 0x00}, {0xFB, 0x10, 0x00}, {0xFC, 0x10, 0x00},
  };
  for (const Case& c : cases) {
    apu_cpuWrite(apu, c.address, c.written);
    EXPECT_EQ(apu_cpuRead(apu, c.address), c.readBack) << std::hex << c.address;
    EXPECT_EQ(apu->audioRam[c.address], c.written) << "RAM underneath is always written";
  }
  // $F3 reaches the S-DSP register at the latched address; $F4-$F7 cross over.
  apu_cpuWrite(apu, 0xF2, 0x0C);
  apu_cpuWrite(apu, 0xF3, 0x7F);
  EXPECT_EQ(apu->dsp->mainVolumeLeft, 0x7F);
  EXPECT_EQ(apu_cpuRead(apu, 0xF3), 0x7F);
  apu_cpuWrite(apu, 0xF2, 0x8C);
  apu_cpuWrite(apu, 0xF3, 0x11);  // read-only mirror: nothing but RAM
  EXPECT_EQ(apu->dsp->mainVolumeLeft, 0x7F);
  apu_cpuWrite(apu, 0xF5, 0x99);
  EXPECT_EQ(apu->apuToCpuPorts[1], 0x00) << "the S-CPU side sees the write once its cycle has run";
  apu->spc->stopped = true;
  apu_cycle(apu);
  EXPECT_EQ(apu->apuToCpuPorts[1], 0x99);
  apu_writePortNow(apu, 1, 0x42);
  EXPECT_EQ(apu_cpuRead(apu, 0xF5), 0x42);
  // Bits 4 and 5 of $F1 clear the input ports in pairs.
  for (int p = 0; p < 4; p++) apu_writePortNow(apu, p, 0x11 * (p + 1));
  apu_cpuWrite(apu, 0xF1, 0x10);
  EXPECT_EQ(apu->cpuToApuPorts[0] | apu->cpuToApuPorts[1], 0);
  EXPECT_EQ(apu->cpuToApuPorts[2], 0x33);
  apu_cpuWrite(apu, 0xF1, 0x20);
  EXPECT_EQ(apu->cpuToApuPorts[2] | apu->cpuToApuPorts[3], 0);
}

TEST_F(ApuFixture, TimerWithTargetZeroTicksEvery256StageTicks) {
  apu->spc->stopped = true;  // keep the boot program out of the registers
  apu_cpuWrite(apu, 0xFA, 0);
  apu_cpuWrite(apu, 0xF1, 0x01);
  for (int i = 0; i < 128 * 254 + 1; i++) apu_cycle(apu);  // 255 stage ticks
  EXPECT_EQ(apu->timers[0].counter, 0);
  for (int i = 0; i < 128; i++) apu_cycle(apu);
  EXPECT_EQ(apu->timers[0].counter, 1);
  EXPECT_EQ(apu_cpuRead(apu, 0xFD), 1);
  EXPECT_EQ(apu_cpuRead(apu, 0xFD), 0);
}

TEST_F(ApuFixture, TimerEnableOnlyResetsAStoppedTimer) {
  apu->spc->stopped = true;
  apu_cpuWrite(apu, 0xFC, 2);
  apu_cpuWrite(apu, 0xF1, 0x04);
  for (int i = 0; i < 16 * 6 + 1; i++) apu_cycle(apu);
  EXPECT_EQ(apu->timers[2].counter, 3);
  apu_cpuWrite(apu, 0xF1, 0x04);  // already enabled: keeps counting
  EXPECT_EQ(apu->timers[2].counter, 3);
  apu_cpuWrite(apu, 0xF1, 0x00);
  apu_cpuWrite(apu, 0xF1, 0x04);  // re-enabled: divider and counter restart
  EXPECT_EQ(apu->timers[2].counter, 0);
  EXPECT_EQ(apu->timers[2].divider, 0);
}

// TEST ($F0): bit 3 set and bit 0 clear let the timers run, bit 1 lets
// stores reach the RAM, bits 4-5 slow the SPC700's RAM (and idle) cycles and
// bits 6-7 its register and boot ROM cycles to 2, 5 or 10 APU cycles; the
// register takes writes only while the P flag is clear.
TEST_F(ApuFixture, TestRegisterGatesTimersAndRamWritesAndSlowsTheCpu) {
  apu->spc->stopped = true;
  apu_cpuWrite(apu, 0xFC, 1);
  apu_cpuWrite(apu, 0xF1, 0x04);
  struct Gate {
    u8 test;
    int ticks;  // timer 2 outputs in 4 stage ticks
  } gates[] = {{0x0A, 4}, {0x0B, 0}, {0x02, 0}, {0x08, 4}, {0x0A, 4}};
  for (const Gate& g : gates) {
    apu_cpuWrite(apu, 0xF0, g.test);
    apu_cpuRead(apu, 0xFF);
    apu_runCycles(apu, 16 * 4);
    EXPECT_EQ(apu_cpuRead(apu, 0xFF), g.ticks) << std::hex << (int)g.test;
  }
  apu_cpuWrite(apu, 0xF0, 0x08);
  apu_cpuWrite(apu, 0x0300, 0x55);
  EXPECT_EQ(apu_cpuRead(apu, 0x0300), 0x00) << "RAM writes disabled";
  apu_cpuWrite(apu, 0xF0, 0x0A);
  apu_cpuWrite(apu, 0x0300, 0x55);
  EXPECT_EQ(apu_cpuRead(apu, 0x0300), 0x55);
  apu->spc->p = true;
  apu_cpuWrite(apu, 0xF0, 0x0B);
  EXPECT_EQ(apu->test, 0x0A) << "ignored with P set";
  apu->spc->p = false;

  // Instructions started in 400 APU cycles per setting: a page of NOPs (2 RAM
  // cycles each), a page of MOV A,$F8 (2 RAM cycles and a register read).
  apu->spc->stopped = false;
  for (int i = 0; i < 0x400; i++) apu->audioRam[0x1000 + i] = 0x00;
  for (int i = 0; i < 0x400; i += 2) {
    apu->audioRam[0x2000 + i] = 0xE4;
    apu->audioRam[0x2001 + i] = 0xF8;
  }
  struct Speed {
    u8 test;
    int nops, register_reads;
  } speeds[] = {{0x0A, 200, 134}, {0x1A, 100, 80}, {0x2A, 40, 37}, {0x3A, 20, 20}, {0x4A, 200, 100}, {0xCA, 200, 34}};
  for (const Speed& sp : speeds) {
    apu_cpuWrite(apu, 0xF0, sp.test);
    apu->spc->pc = 0x1000;
    apu->spcWaitCycles = 0;
    apu_runCycles(apu, 400);
    EXPECT_EQ(apu->spc->pc - 0x1000, sp.nops) << std::hex << (int)sp.test;
    apu->spc->pc = 0x2000;
    apu->spcWaitCycles = 0;
    apu_runCycles(apu, 400);
    EXPECT_EQ((apu->spc->pc - 0x2000) / 2, sp.register_reads) << std::hex << (int)sp.test;
  }
}

TEST_F(ApuFixture, StoreToTimerOutputClearsItThroughTheDiscardedRead) {
  // MOV $FD,A at $0200: the dummy read clears timer 0's counter.
  apu_cpuWrite(apu, 0xF1, 0x00);
  apu->audioRam[0x200] = 0xC4;
  apu->audioRam[0x201] = 0xFD;
  apu->timers[0].counter = 5;
  apu->spc->pc = 0x200;
  apu->spc->a = 0x77;
  spc_runOpcode(apu->spc);
  EXPECT_EQ(apu->timers[0].counter, 0);
  EXPECT_EQ(apu->audioRam[0xFD], 0x77);
}

// MOV A,$F4 reads the port on its third cycle (offset 2), as the port stood
// when that cycle began: a main-CPU write stamped with an earlier cycle is
// seen, one stamped with the read's own cycle only by the next read.
TEST_F(ApuFixture, SoundCpuReadsAPortAsItStoodWhenItsReadCycleBegan) {
  struct Case {
    u64 target;
    u8 first, second;
  } cases[] = {{1, 0x77, 0x77}, {2, 0x00, 0x77}};
  for (const Case& c : cases) {
    apu_reset(apu);
    apu->spcWaitCycles = 0;
    const u8 code[] = {0xE4, 0xF4, 0xC4, 0x10, 0xE4, 0xF4, 0xC4, 0x11, 0x2F, 0xFE};
    memcpy(&apu->audioRam[0x200], code, sizeof code);  // MOV A,$F4 / MOV $10,A, twice / BRA *
    apu->spc->pc = 0x200;
    ASSERT_TRUE(apu_schedulePortWrite(apu, 3, 0x00, 1000));  // anchors guest 1000 at APU 0
    ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x77, 1000 + c.target));
    apu_runCycles(apu, 20);
    EXPECT_EQ(apu->audioRam[0x10], c.first) << "write at cycle " << c.target;
    EXPECT_EQ(apu->audioRam[0x11], c.second) << "write at cycle " << c.target;
  }
}

// MOV $F4,Y writes on its fourth cycle, and the S-CPU side sees the byte once
// that cycle has run: cycle by cycle, in spans, and across a state saved and
// loaded in between (the write still pending in it).
TEST_F(ApuFixture, SoundCpuPortWriteReachesTheCpuSideAfterItsCycle) {
  for (int mode = 0; mode < 3; mode++) {
    apu_reset(apu);
    apu->spcWaitCycles = 0;
    const u8 code[] = {0xCB, 0xF4, 0x2F, 0xFE};  // MOV $F4,Y / BRA *
    memcpy(&apu->audioRam[0x200], code, sizeof code);
    apu->spc->pc = 0x200;
    apu->spc->y = 0x5A;
    for (int cycle = 1; cycle <= 6; cycle++) {
      if (mode == 0) apu_cycle(apu);
      else apu_runCycles(apu, 1);
      if (mode == 2 && cycle == 2) {
        MemoryStream stream;
        apu_saveload(apu, &stream);
        apu->outPending = 0;
        apu->outWrites[0] = {};
        stream.loading = true;
        stream.pos = 0;
        apu_saveload(apu, &stream);
      }
      EXPECT_EQ(apu->apuToCpuPorts[0], cycle >= 4 ? 0x5A : 0) << "mode " << mode << ", after cycle " << cycle;
    }
  }
}

// MOVW $F4,YA writes $F4 on its fourth cycle and $F5 on its fifth: the S-CPU
// side sees each byte once its own cycle has run, cycle by cycle, in spans,
// and across a state saved and loaded while both are still on their way.
TEST_F(ApuFixture, SoundCpuWordWriteReachesTheCpuSideByteByByte) {
  for (int mode = 0; mode < 3; mode++) {
    apu_reset(apu);
    apu->spcWaitCycles = 0;
    const u8 code[] = {0xDA, 0xF4, 0x2F, 0xFE};  // MOVW $F4,YA / BRA *
    memcpy(&apu->audioRam[0x200], code, sizeof code);
    apu->spc->pc = 0x200;
    apu->spc->y = 0x5A;
    apu->spc->a = 0xA5;
    std::string seen;
    for (int cycle = 1; cycle <= 7; cycle++) {
      if (mode == 0) apu_cycle(apu);
      else apu_runCycles(apu, 1);
      if (mode == 2 && cycle == 3) {
        MemoryStream stream;
        apu_saveload(apu, &stream);
        apu->outPending = 0;
        apu->outWrites[0] = apu->outWrites[1] = {};
        stream.loading = true;
        stream.pos = 0;
        apu_saveload(apu, &stream);
      }
      char text[16];
      snprintf(text, sizeof text, " %02X%02X", apu->apuToCpuPorts[1], apu->apuToCpuPorts[0]);
      seen += text;
    }
    EXPECT_EQ(seen, " 0000 0000 0000 00A5 5AA5 5AA5 5AA5") << "mode " << mode;
  }
}

TEST_F(ApuFixture, ScheduledWritesAreAppliedAtTheirCycleInOrder) {
  apu->spc->stopped = true;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x11, 1000));  // anchors guest 1000 at APU 0
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x22, 1010));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x33, 1010));  // same cycle: both applied, in order
  EXPECT_EQ(apu->portQueue[1].targetCycle, 10u);
  apu_cycle(apu);
  EXPECT_EQ(apu->cpuToApuPorts[0], 0x11);
  while (apu->apuCycle < 10) apu_cycle(apu);
  EXPECT_EQ(apu->cpuToApuPorts[0], 0x11);
  apu_cycle(apu);  // cycle 10: both due writes land before the SPC700 runs
  EXPECT_EQ(apu->cpuToApuPorts[0], 0x33);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);

  // A sync never stops before the writes already issued are seen: it runs to
  // the last one's cycle, which the sound CPU meets as it runs that cycle.
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 0x66, 1100));  // target 100
  EXPECT_TRUE(apu_runToGuestCycle(apu, 1020, 1000));
  EXPECT_EQ(apu->apuCycle, 100u);
  EXPECT_EQ(apu_portQueueDepth(apu), 1u);
  apu_cycle(apu);
  EXPECT_EQ(apu->cpuToApuPorts[1], 0x66);

  // A guest cycle behind the last one re-anchors but never goes below lastTarget.
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 0x44, 500));
  EXPECT_EQ(apu->guestAnchor, 500u);
  EXPECT_EQ(apu->portQueue[4].targetCycle, 101u);
  // The APU ran ahead of the mapping: the write lands on the next cycle.
  for (int i = 0; i < 50; i++) apu_cycle(apu);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 0x55, 502));
  EXPECT_EQ(apu->portQueue[5].targetCycle, apu->apuCycle);
  apu_cycle(apu);
  EXPECT_EQ(apu->cpuToApuPorts[1], 0x55);
}

TEST_F(ApuFixture, QueueRefusesThe1025thWriteUntilOneIsApplied) {
  apu->spc->stopped = true;
  for (int i = 0; i < 1024; i++) ASSERT_TRUE(apu_schedulePortWrite(apu, i & 3, i, 100 + i));
  EXPECT_FALSE(apu_schedulePortWrite(apu, 0, 0xEE, 5000));
  EXPECT_EQ(apu_portQueueDepth(apu), 1024u);
  apu_cycle(apu);  // the first write falls due at once
  EXPECT_TRUE(apu_schedulePortWrite(apu, 0, 0xEE, 5000));
  EXPECT_FALSE(apu_runUntilPortQueueEmpty(apu, 0));
  EXPECT_TRUE(apu_runUntilPortQueueEmpty(apu, 10000));
}

TEST_F(ApuFixture, RunToGuestCycleBudgetAndMapping) {
  EXPECT_TRUE(apu_runToGuestCycle(apu, 12345, 0));  // no mapping: nothing to do
  EXPECT_EQ(apu->apuCycle, 0u);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 1, 100));
  EXPECT_FALSE(apu_runToGuestCycle(apu, 200, 0));  // due write, no budget
  EXPECT_FALSE(apu_runToGuestCycle(apu, 200, 50));
  EXPECT_TRUE(apu_runToGuestCycle(apu, 200, 100000));
  EXPECT_EQ(apu->apuCycle, 100u);
  EXPECT_TRUE(apu_runToGuestCycle(apu, 150, 0));
}

TEST_F(ApuFixture, PortScheduleSurvivesSaveRestoreAndStateLoadLeavesItAlone) {
  ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 0x5A, 300));
  ApuPortSchedule saved;
  apu_port_sched_save(apu, &saved);
  apu_port_sched_save(apu, nullptr);
  apu_clearPortQueue(apu);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
  apu_port_sched_restore(apu, &saved);
  EXPECT_EQ(apu_portQueueDepth(apu), 1u);
  EXPECT_TRUE(apu->mappingValid);

  // A state load restores the APU block but not the queue.
  MemoryStream stream;
  apu->audioRam[0x1234] = 0x56;
  apu->timers[1].target = 9;
  apu_saveload(apu, &stream);
  EXPECT_EQ(stream.bytes.size(), 65584u + 33664u + 15u);
  apu->audioRam[0x1234] = 0;
  apu->timers[1].target = 0;
  apu_clearPortQueue(apu);
  stream.loading = true;
  stream.pos = 0;
  apu_saveload(apu, &stream);
  EXPECT_EQ(apu->audioRam[0x1234], 0x56);
  EXPECT_EQ(apu->timers[1].target, 9);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
}

TEST_F(ApuFixture, TimerPrescalersRunWhileDisabledAndCountTimer0Outputs) {
  apu->spc->stopped = true;
  for (int i = 0; i < 5; i++) apu_cycle(apu);
  EXPECT_EQ(apu->timers[0].prescaler, 123);  // reloaded to 127 on the first cycle
  EXPECT_EQ(apu->timers[2].prescaler, 11);
  EXPECT_EQ(apu->timers[0].divider, 0);
  apu_cpuWrite(apu, 0xFA, 1);
  apu_cpuWrite(apu, 0xF1, 0x01);
  EXPECT_EQ(apu->timers[0].prescaler, 123) << "enabling keeps the prescaler";
  const u64 total = g_apu_timer0_total_ticks;
  for (int i = 0; i < 123; i++) apu_cycle(apu);
  EXPECT_EQ(apu->timers[0].counter, 0);
  apu_cycle(apu);  // the stage tick: divider 1 meets target 1
  EXPECT_EQ(apu->timers[0].counter, 1);
  EXPECT_EQ(g_apu_timer0_total_ticks, total + 1);
  for (int i = 0; i < 128 * 16; i++) apu_cycle(apu);
  EXPECT_EQ(apu->timers[0].counter, 1) << "the 4-bit counter wraps";
  EXPECT_EQ(g_apu_timer0_total_ticks, total + 17);
}

Apu* g_traceApu;
std::vector<int> g_portTrace;

TEST_F(ApuFixture, PortTrafficIsReportedToTheAudioTrace) {
  SnesCoreHooks saved = g_snes_core_hooks;
  g_traceApu = apu;
  g_portTrace.clear();
  // Each entry: kind * 0x10000 + port * 0x100 + value; a write also records
  // the port's value when reported (it is reported before the store).
  g_snes_core_hooks.audio_trace_on_spc_port_write = [](u32 port, u8 value) {
    g_portTrace.push_back(0x10000 + port * 0x100 + value);
    g_portTrace.push_back(0x40000 + g_traceApu->apuToCpuPorts[port]);
  };
  g_snes_core_hooks.audio_trace_on_spc_port_read = [](u32 port, u8 value) {
    g_portTrace.push_back(0x20000 + port * 0x100 + value);
  };
  g_snes_core_hooks.audio_trace_on_cpu_port_apply = [](u32 port, u8 value) {
    g_portTrace.push_back(0x30000 + port * 0x100 + value);
  };
  apu->spc->stopped = true;
  apu_cpuWrite(apu, 0xF6, 0x12);
  apu_cpuRead(apu, 0xF6);
  apu_writePortNow(apu, 7, 0x34);  // port & 3
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 0x56, 0));
  apu_cycle(apu);
  EXPECT_EQ(g_portTrace, (std::vector<int>{0x10212, 0x40000, 0x20200, 0x30334, 0x30156}));
  g_snes_core_hooks = saved;
}

TEST_F(ApuFixture, RunToAGuestCycleBeforeTheAnchorDoesNothing) {
  apu->spc->stopped = true;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 1, 1000));
  EXPECT_TRUE(apu_runToGuestCycle(apu, 999, 0));
  EXPECT_EQ(apu->apuCycle, 0u);
  EXPECT_EQ(apu_portQueueDepth(apu), 1u);
}

// The APU block is a fixed little-endian byte image, followed by the S-DSP
// block and the 15-byte SPC700 block.
TEST_F(ApuFixture, StateBlockLayout) {
  MemoryStream stream;
  apu->audioRam[0xFFFF] = 0x99;
  apu->iplVisible = true;
  apu->dspAddress = 0x4C;
  apu->cycleCount = 0x12345678;
  for (int i = 0; i < 4; i++) apu->cpuToApuPorts[i] = 0x10 + i;
  apu->scratch[0] = 0x20;
  apu->scratch[1] = 0x21;
  for (int i = 0; i < 4; i++) apu->apuToCpuPorts[i] = 0x30 + i;
  for (int n = 0; n < 3; n++) apu->timers[n] = ApuTimer{(u8)(0x40 + n), (u8)(0x50 + n), (u8)(0x60 + n), (u8)n, true};
  apu->spcWaitCycles = 5;
  apu->outPending = 2;
  apu->outWrites[0] = {0x12345678 + 3, 2, 0x77};
  apu->outWrites[1] = {0x12345678 + 4, 3, 0x88};
  apu->dsp->registers[0x5D] = 0xAB;
  apu->spc->pc = 0xBEEF;
  apu_saveload(apu, &stream);
  const std::vector<u8>& b = stream.bytes;
  ASSERT_EQ(b.size(), 65584u + 33664u + 15u);
  EXPECT_EQ(b[65535], 0x99);
  const std::vector<u8> tail(b.begin() + 65536, b.begin() + 65584);
  const std::vector<u8> want = {
      1,    0x4C, 0,    0,    0x78, 0x56, 0x34, 0x12, 0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x30, 0x31,
      0x32, 0x33, 0x40, 0x50, 0x60, 0,    1,    0x41, 0x51, 0x61, 1,    1,    0x42, 0x52, 0x62, 2,
      1,    5,    0,    0,    0,    0x82, 0x77, 3,    0x83, 0x88, 4,    0,    0,    0,    0,    0,
  };
  EXPECT_EQ(tail, want);
  EXPECT_EQ(b[65584 + 0x5D], 0xAB) << "the S-DSP block follows";
  EXPECT_EQ(b[65584 + 33664 + 4] | b[65584 + 33664 + 5] << 8, 0xBEEF) << "then the SPC700 block";
}

// The fields the APU and S-DSP blocks keep in what their layout first left
// as padding, each at its offset. A block an earlier build wrote has zeros
// there, and those load as a machine that never had the fields; a stream
// before version 11 also ends the APU block before the second pending port
// write, which then loads as none.
TEST_F(ApuFixture, EarlierBlocksLoadTheirZeroPaddingAsNoneOfTheNewerFields) {
  struct VersionBack {
    u32 was = snes_saveload_get_version();
    ~VersionBack() { snes_saveload_set_version(was); }
  } version_back;
  Dsp* dsp = apu->dsp;
  auto set_fields = [&] {
    apu->test = 0x4A;
    apu->waitTimers = true;
    apu->dspFramesAhead = 3;
    apu->outPending = 2;
    apu->outWrites[0] = {apu->cycleCount + 1, 1, 0x11};
    apu->outWrites[1] = {apu->cycleCount + 2, 2, 0x22};
    dsp->voices[2].keyOnDelay = 4;
    dsp->voices[5].bentSlow = true;
    dsp->lateKeys = 3;
    dsp->rateCounter = 0x1234;
    dsp->lateKeyOn = 0x81;
    dsp->lateKeyOff = 0x42;
  };
  set_fields();
  dsp->registers[0x5D] = 0xAB;
  MemoryStream stream;
  apu_saveload(apu, &stream);
  const std::vector<u8> saved = stream.bytes;
  constexpr size_t kTail = 0x10000, kDsp = 65584;
  struct Field {
    size_t offset;
    u8 value;
    const char* what;
  } fields[] = {
      {kTail + 34, 0x40, "TEST, as its difference from $0A"},
      {kTail + 35, 1, "wait cycles' timer steps counted"},
      {kTail + 36, 3, "S-DSP frames run ahead"},
      {kTail + 37, 0x81, "first pending port write: bit 7 and port"},
      {kTail + 38, 0x11, "first pending port write: value"},
      {kTail + 39, 1, "first pending port write: cycles to go"},
      {kTail + 40, 0x82, "second pending port write: bit 7 and port"},
      {kTail + 41, 0x22, "second pending port write: value"},
      {kTail + 42, 2, "second pending port write: cycles to go"},
      {kDsp + 128 + 2 * 86 + 5, 4, "voice 2 key-on delay"},
      {kDsp + 128 + 5 * 86 + 45, 1, "voice 5 bent line's slow steps"},
      {kDsp + 823, 3, "key writes late for this frame"},
      {kDsp + 33660, 0x34, "rate counter, low byte"},
      {kDsp + 33661, 0x12, "rate counter, high byte"},
      {kDsp + 33662, 0x81, "late KON"},
      {kDsp + 33663, 0x42, "late KOF"},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(stream.bytes[f.offset], f.value) << f.what;
    stream.bytes[f.offset] = 0;
  }
  auto expect_none = [&](const char* layout) {
    EXPECT_EQ(apu->test, 0x0A) << layout;
    EXPECT_FALSE(apu->waitTimers) << layout;
    EXPECT_EQ(apu->dspFramesAhead, 0) << layout;
    EXPECT_EQ(dsp->voices[2].keyOnDelay, 0) << layout;
    EXPECT_FALSE(dsp->voices[5].bentSlow) << layout;
    EXPECT_EQ(dsp->lateKeys, 0) << layout;
    EXPECT_EQ(dsp->rateCounter, 0) << layout;
    EXPECT_EQ(dsp->lateKeyOn, 0) << layout;
    EXPECT_EQ(dsp->lateKeyOff, 0) << layout;
    EXPECT_EQ(dsp->registers[0x5D], 0xAB) << layout << ": the S-DSP block where it was";
  };
  stream.loading = true;
  stream.pos = 0;
  apu_saveload(apu, &stream);
  expect_none("version 11");
  EXPECT_EQ(apu->outPending, 0);

  // Version 10: the same block without bytes 40-47, the first pending write
  // kept in it.
  stream.bytes = saved;
  for (const Field& f : fields)
    if (f.offset < kTail + 37 || f.offset > kTail + 42) stream.bytes[f.offset] = 0;
  stream.bytes.erase(stream.bytes.begin() + kTail + 40, stream.bytes.begin() + kTail + 48);
  stream.pos = 0;
  stream.peek = [](SaveLoadInfo*, size_t, void*, size_t) { return false; };  // a loading stream
  set_fields();
  snes_saveload_set_version(10);
  apu_saveload(apu, &stream);
  EXPECT_EQ(stream.pos, stream.bytes.size());
  expect_none("version 10");
  ASSERT_EQ(apu->outPending, 1);
  EXPECT_EQ(apu->outWrites[0].port, 1);
  EXPECT_EQ(apu->outWrites[0].value, 0x11);
  EXPECT_EQ(apu->outWrites[0].visibleAt, apu->cycleCount + 1);
}

// The S-CPU side of the IPL protocol, with every port write stamped on a guest
// timeline and every wait running the APU up to the guest's present.
struct GuestCpu {
  Apu* apu;
  u64 guest = 0;
  void write(int port, u8 v) { ASSERT_TRUE(apu_schedulePortWrite(apu, port, v, guest)); }
  bool waitPort(int port, u8 v) {
    for (int i = 0; i < 20000; i++) {
      guest += 24;  // a polling loop iteration
      apu_runToGuestCycle(apu, guest, 1 << 20);
      if (apu->apuToCpuPorts[port] == v) return true;
    }
    return false;
  }
};

TEST_F(ApuFixture, IplHandshakeUploadsAndStartsAProgram) {
  // At $0300: MOV $F5,#$5A; loop: MOV A,$F6; INC A; MOV $F6,A; BRA loop
  const std::vector<u8> program = {0x8F, 0x5A, 0xF5, 0xE4, 0xF6, 0xBC, 0xC4, 0xF6, 0x2F, 0xF9};
  GuestCpu cpu{apu};
  cpu.write(0, 0x00);  // first port write anchors the guest-to-APU mapping
  ASSERT_TRUE(cpu.waitPort(0, 0xAA));
  ASSERT_TRUE(cpu.waitPort(1, 0xBB));
  cpu.write(2, 0x00);
  cpu.write(3, 0x03);
  cpu.write(1, 0x01);
  cpu.write(0, 0xCC);
  ASSERT_TRUE(cpu.waitPort(0, 0xCC));
  for (size_t i = 0; i < program.size(); i++) {
    cpu.write(1, program[i]);
    cpu.write(0, (u8)i);
    ASSERT_TRUE(cpu.waitPort(0, (u8)i)) << "byte " << i;
  }
  u8 kick = (u8)(((program.size() + 2) & 0xFF) | 1);
  cpu.write(2, 0x00);
  cpu.write(3, 0x03);
  cpu.write(1, 0x00);  // command 0: jump to the address
  cpu.write(0, kick);
  ASSERT_TRUE(cpu.waitPort(0, kick));
  EXPECT_EQ(0, memcmp(&apu->audioRam[0x300], program.data(), program.size()));
  ASSERT_TRUE(cpu.waitPort(1, 0x5A));  // the program runs
  cpu.write(2, 0x41);
  EXPECT_TRUE(cpu.waitPort(2, 0x42));  // and echoes port 2 plus one
}

TEST_F(ApuFixture, HleTransferHelpersTalkToTheBootRom) {
  EXPECT_FALSE(apu_waitForTransferReady(apu, 1, 0, 10));
  EXPECT_TRUE(apu_waitForTransferReady(apu, 1, 0, 100000));
  // Program at $0400: MOV $F7,#$77; STOP
  apu->audioRam[0x400] = 0x8F;
  apu->audioRam[0x401] = 0x77;
  apu->audioRam[0x402] = 0xF7;
  apu->audioRam[0x403] = 0xFF;
  // The boot ROM first needs the $CC kick that starts a transfer.
  EXPECT_TRUE(apu_finishHleTransfer(apu, 0x0400, 100000));
  EXPECT_EQ(apu->cpuToApuPorts[0] | apu->cpuToApuPorts[1] | apu->cpuToApuPorts[2] | apu->cpuToApuPorts[3], 0);
  for (int i = 0; i < 2000 && !apu->spc->stopped; i++) apu_cycle(apu);
  EXPECT_EQ(apu->apuToCpuPorts[3], 0x77);
}

}  // namespace
