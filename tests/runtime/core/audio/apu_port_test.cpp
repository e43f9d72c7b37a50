// The S-CPU side of the APU ports: port writes stamped on the guest timeline
// (observers, the mods filter, a full queue), port reads that first bring the
// APU up to the guest moment, the accounting of port touches into owed APU
// time, the pace check, and the direct upload of a sound program from a stream
// in ROM, on a machine built from a small synthetic LoROM image.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/audio_lock.h"
#include "base/env_switch.h"
#include "base/runtime_globals.h"
#include "base/runtime_hooks.h"
#include "runtime/core/audio/apu_port.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/machine.h"
#include "runtime/core/cpu/reg_routing.h"
#include "runtime/core/cpu/rom_ptr.h"
#include "runtime/core/state/runahead.h"
#include "runtime/machine/apu/apu.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/apu/dsp.h"
#include "runtime/machine/snes.h"
#include "runtime/machine/apu/spc.h"

namespace {

constexpr u64 kApuPerFrame = 17088;
constexpr u64 kMasterPerFrame = 357368;

// Smallest master-clock offset into a frame whose guest cycle is `guest`.
u64 master_for_guest(u64 guest) { return (guest * kMasterPerFrame + kApuPerFrame - 1) / kApuPerFrame; }

// Upload stream builder: (length, address, bytes) blocks and a terminator.
struct Stream {
  std::vector<u8> bytes;
  Stream& block(u16 address, std::vector<u8> data) {
    const u16 n = (u16)data.size();
    bytes.insert(bytes.end(), {(u8)n, (u8)(n >> 8), (u8)address, (u8)(address >> 8)});
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  Stream& end(u16 entry) {
    bytes.insert(bytes.end(), {0, 0, (u8)entry, (u8)(entry >> 8)});
    return *this;
  }
};

struct ApuPortTest : ::testing::Test {
  Snes* snes = nullptr;
  RuntimeHooks saved_hooks{};
  CpuState cpu{};

  void SetUp() override {
    memset(g_ram, 0, sizeof(g_ram));
    std::vector<u8> image(0x10000, 0);
    image[0x7FFC] = 0x00;  // reset vector $8000
    image[0x7FFD] = 0x80;
    std::string error;
    ASSERT_TRUE(rtl_machine_create(image.data(), image.size(), &error)) << error;
    snes = g_snes;
    snes_reset(snes, true);
    cpu_state_init(&cpu, g_ram);
    g_apu_frame_time_valid = 0;
    g_extended_frame_timing = 0;
    g_apu_frame_start_master = 0;
    memset(g_apu_frame_clock, 0, sizeof(g_apu_frame_clock));
    snes_frame_counter = 0;
    g_apu_pace_cycles_estimate = 0;
    g_apu_last_sync_cycles = 0;
    g_apu_last_sync_master = 0;
    g_interp_apu_driving = 0;
    saved_hooks = g_runtime_hooks;
  }

  void TearDown() override {
    g_runtime_hooks = saved_hooks;
    g_apu_frame_time_valid = 0;
    g_extended_frame_timing = 0;
    memset(g_apu_frame_clock, 0, sizeof(g_apu_frame_clock));
    snes_frame_counter = 0;
    g_interp_apu_driving = 0;
    rtl_machine_destroy();
  }

  Apu* apu() { return snes->apu; }
  Spc* spc() { return snes->apu->spc; }

  // Parks the SPC700 in BRA $0200, so it neither runs the boot ROM nor
  // touches its ports.
  void parkSpc() {
    apu()->audioRam[0x200] = 0x2F;
    apu()->audioRam[0x201] = 0xFE;
    spc()->pc = 0x200;
    apu()->spcWaitCycles = 0;
  }

  // Marks the output ring as being drained (a new read position), which keeps
  // the wall-clock supplement of the touch accounting out of the figures.
  void markConsuming() {
    static u32 mark = 0x80000000u;
    Dsp* dsp = apu()->dsp;
    mark += 16;
    dsp->ringRead = dsp->ringWrite = mark;
  }

  // Opens frame `frame` of the APU timeline at master clock `start`.
  void openFrame(u32 frame, u64 start) {
    snes_frame_counter = frame;
    g_apu_frame_start_master = start;
    g_apu_frame_clock[0] = start;
    g_apu_frame_time_valid = 1;
  }

  // Copies the stream into the ROM image at `offset` (as much as fits) and
  // points direct page $00-$02 (of direct page `d`) at it. Returns the
  // stream's 24-bit address.
  u32 placeStream(u32 offset, const std::vector<u8>& bytes, u16 d = 0) {
    const size_t room = snes->cart->romSize - offset;
    memcpy(snes->cart->rom + offset, bytes.data(), bytes.size() < room ? bytes.size() : room);
    const u32 addr = (offset >> 15) << 16 | 0x8000 | (offset & 0x7FFF);
    EXPECT_EQ(RomPtr(addr), snes->cart->rom + offset) << "LoROM mapping of the test image";
    cpu.D = d;
    g_ram[d] = (u8)addr;
    g_ram[(d + 1) & 0xFFFF] = (u8)(addr >> 8);
    g_ram[(d + 2) & 0xFFFF] = (u8)(addr >> 16);
    return addr;
  }

  void setPorts(std::vector<u8> in, std::vector<u8> out) {
    memcpy(apu()->cpuToApuPorts, in.data(), 4);
    memcpy(apu()->apuToCpuPorts, out.data(), 4);
  }
};

// ---- port observers ----

std::vector<std::pair<int, u32>> g_calls;

template <int N>
int readWatch(u32 address, u8*) {
  g_calls.push_back({N, address});
  return 0;
}
template <int N>
int writeWatch(u32 a, u32) {
  g_calls.push_back({N, a});
  return 0;
}

template <int N>
int bumpRead(u32, u8* v) {
  *v += N;
  return 0;
}

std::vector<int> callOrder() {
  std::vector<int> order;
  for (auto& c : g_calls) order.push_back(c.first);
  g_calls.clear();
  return order;
}

// Both lists: eight entries at most, a listed observer re-added succeeds even
// when full, removal keeps the order of the rest and frees a slot.
TEST(ApuPortObserverLists, EightEntriesOrderedAndGapless) {
  ApuPortReadObserver reads[9] = {readWatch<0>, readWatch<1>, readWatch<2>, readWatch<3>, readWatch<4>,
                                  readWatch<5>, readWatch<6>, readWatch<7>, readWatch<8>};
  ApuPortWriteObserver writes[9] = {writeWatch<0>, writeWatch<1>, writeWatch<2>, writeWatch<3>, writeWatch<4>,
                                    writeWatch<5>, writeWatch<6>, writeWatch<7>, writeWatch<8>};
  g_calls.clear();
  for (int i = 0; i < 8; i++) {
    ASSERT_EQ(RtlAddApuPortReadObserver(reads[i]), 1) << i;
    ASSERT_EQ(RtlAddApuPortObserver(writes[i]), 1) << i;
  }
  EXPECT_EQ(RtlAddApuPortReadObserver(reads[8]), 0) << "ninth read observer";
  EXPECT_EQ(RtlAddApuPortObserver(writes[8]), 0) << "ninth write observer";
  EXPECT_EQ(RtlAddApuPortReadObserver(reads[3]), 1) << "already listed";
  EXPECT_EQ(RtlAddApuPortReadObserver(nullptr), 0);

  RtlRemoveApuPortReadObserver(reads[3]);
  RtlRemoveApuPortObserver(writes[3]);
  RtlRemoveApuPortReadObserver(reads[8]);  // not listed: no change
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 0x42), 0x42);
  EXPECT_EQ(callOrder(), (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2141, 1), 0);
  EXPECT_EQ(callOrder(), (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));

  EXPECT_EQ(RtlAddApuPortReadObserver(reads[8]), 1) << "the removal freed a slot";
  EXPECT_EQ(RtlAddApuPortObserver(writes[8]), 1);
  rtl_apu_port_observers_read(0x2140, 0);
  EXPECT_EQ(callOrder(), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8}));

  for (int i = 0; i < 9; i++) {
    RtlRemoveApuPortReadObserver(reads[i]);
    RtlRemoveApuPortObserver(writes[i]);
  }
  EXPECT_FALSE(rtl_apu_port_has_read_observers());
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2141, 1), 0);
  EXPECT_TRUE(g_calls.empty());

  // Each read observer sees the value as the ones before it left it.
  ASSERT_EQ(RtlAddApuPortReadObserver(bumpRead<1>), 1);
  ASSERT_EQ(RtlAddApuPortReadObserver(bumpRead<16>), 1);
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 0x40), 0x51);
  RtlRemoveApuPortReadObserver(bumpRead<1>);
  RtlRemoveApuPortReadObserver(bumpRead<16>);
}

int takeWrite(u32 a, u32 b) {
  g_calls.push_back({100, a << 8 | b});
  return 1;
}
int seeWrite(u32 a, u32 b) {
  g_calls.push_back({101, a << 8 | b});
  return 0;
}

TEST_F(ApuPortTest, WriteObserverTakesTheWriteButLaterObserversStillSeeIt) {
  parkSpc();
  g_calls.clear();
  ASSERT_EQ(RtlAddApuPortObserver(takeWrite), 1);
  ASSERT_EQ(RtlAddApuPortObserver(seeWrite), 1);
  RtlApuWrite(0x2141, 0x5A);
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, u32>>{{100, 0x21415A}, {101, 0x21415A}}));
  EXPECT_EQ(apu()->cpuToApuPorts[1], 0) << "a taken write must not reach the APU";
  RtlRemoveApuPortObserver(takeWrite);
  g_calls.clear();
  RtlApuWrite(0x2141, 0x5A);
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, u32>>{{101, 0x21415A}}));
  EXPECT_EQ(apu()->cpuToApuPorts[1], 0x5A);
  RtlRemoveApuPortObserver(seeWrite);
  g_calls.clear();
}

// ---- port writes ----

int g_mod_filter_calls;
u32 g_mod_filter_last;
int modSwallow(u16 address, u8 value) {
  g_mod_filter_calls++;
  g_mod_filter_last = (u32)address << 8 | value;
  return 1;
}
int modPass(u16 address, u8 value) {
  g_mod_filter_calls++;
  g_mod_filter_last = (u32)address << 8 | value;
  return 0;
}

// The register routing offers APU port writes (all mirrors) to the mods
// filter first; a write it swallows never reaches the port.
TEST_F(ApuPortTest, RegisterWritesPassTheModsFilter) {
  struct Case {
    int (*filter)(u16, u8);
    u16 addr;
    int port;
    bool reaches;
  } cases[] = {
      {nullptr, 0x2140, 0, true},    {modPass, 0x2141, 1, true},    {modSwallow, 0x2142, 2, false},
      {modPass, 0x217F, 3, true},    {modSwallow, 0x217C, 0, false}, {nullptr, 0x2176, 2, true},
  };
  parkSpc();
  u8 value = 0x10;
  for (const Case& c : cases) {
    value++;
    g_mod_filter_calls = 0;
    g_runtime_hooks.mod_filter_apu_write = c.filter;
    const u8 before = apu()->cpuToApuPorts[c.port];
    WriteReg(c.addr, value);
    EXPECT_EQ(apu()->cpuToApuPorts[c.port], c.reaches ? value : before) << std::hex << c.addr;
    if (c.filter) {
      EXPECT_EQ(g_mod_filter_calls, 1) << std::hex << c.addr;
      EXPECT_EQ(g_mod_filter_last, (u32)c.addr << 8 | value) << std::hex << c.addr;
    }
  }
}

// With the timeline open, a write is stamped with the guest cycle of the CPU's
// master clock: within the frame by the fraction of the frame elapsed, at the
// frame's last cycle when the clock is before the frame start or past its end,
// and from the base of the extended timeline when that is on.
TEST_F(ApuPortTest, WritesAreStampedWithTheGuestCycle) {
  struct Case {
    bool extended;
    u32 frame;
    u64 start;  // frame start (or extended start)
    u64 base;   // extended base guest cycle
    u64 master;
    u64 guest;
  } cases[] = {
      {false, 0, 0, 0, 0, 0},
      {false, 3, 1000, 0, 1000 + kMasterPerFrame / 2, 3 * kApuPerFrame + kApuPerFrame / 2},
      {false, 2, 5000, 0, 5000 + 20915, 2 * kApuPerFrame + 1000},
      {false, 2, 5000, 0, 4999, 2 * kApuPerFrame + 17087},
      {false, 2, 5000, 0, 5000 + kMasterPerFrame - 1, 2 * kApuPerFrame + 17087},
      {false, 2, 5000, 0, 5000 + 10 * kMasterPerFrame, 2 * kApuPerFrame + 17087},
      {true, 9, 10000, 777, 9999, 777},
      {true, 9, 10000, 777, 10000 + 20915, 777 + 1000},
      {true, 9, 10000, 777, 10000 + 2 * kMasterPerFrame, 777 + 2 * kApuPerFrame},
  };
  parkSpc();
  for (const Case& c : cases) {
    openFrame(c.frame, c.start);
    g_extended_frame_timing = c.extended;
    g_apu_frame_clock[1] = c.base;
    g_cpu.master = c.master;
    EXPECT_EQ(rtl_apu_guest_cycle(c.master), c.guest) << c.master;
    const u32 depth = apu_portQueueDepth(apu());
    RtlApuWrite(0x2142, 0x33);
    EXPECT_EQ(apu()->lastGuestCycle, c.guest) << c.master;
    EXPECT_EQ(apu_portQueueDepth(apu()), depth + 1) << "queued, not applied";
  }
}

// A full queue (1,024 writes) runs the APU until a slot frees: no write is lost.
TEST_F(ApuPortTest, FullPortQueueRunsTheApuInsteadOfDroppingAWrite) {
  parkSpc();
  openFrame(0, 0);
  RtlApuWrite(0x2140, 0x01);  // anchors the mapping: due at the present APU cycle
  g_cpu.master = master_for_guest(5000);
  for (int i = 1; i < kApuPortQueueSize; i++) RtlApuWrite(0x2141, (u8)i);
  ASSERT_EQ(apu_portQueueDepth(apu()), (u32)kApuPortQueueSize);
  const u64 cycle = apu()->apuCycle;
  RtlApuWrite(0x2143, 0xEE);
  EXPECT_EQ(apu()->apuCycle, cycle + 1) << "one APU cycle applies the first write and frees its slot";
  EXPECT_EQ(apu()->cpuToApuPorts[0], 0x01);
  EXPECT_EQ(apu_portQueueDepth(apu()), (u32)kApuPortQueueSize);
  ASSERT_TRUE(apu_runUntilPortQueueEmpty(apu(), 1 << 20));
  EXPECT_EQ(apu()->cpuToApuPorts[1], (u8)(kApuPortQueueSize - 1));
  EXPECT_EQ(apu()->cpuToApuPorts[3], 0xEE);
}

// Without a timeline the write first pays the APU time owed for port touches,
// then lands at once.
TEST_F(ApuPortTest, WriteWithoutTimelineRunsOwedTimeThenAppliesAtOnce) {
  if (env_switch_set("VELMORA_APU_TOUCH_CYCLES")) GTEST_SKIP() << "VELMORA_APU_TOUCH_CYCLES set in the environment";
  parkSpc();
  markConsuming();
  g_apu_pace_cycles_estimate = 7 * 256;  // seven touches: 512 APU cycles
  const u64 cycle = apu()->apuCycle;
  RtlApuWrite(0x2140, 0x12);
  EXPECT_EQ(apu()->apuCycle - cycle, 512u);
  EXPECT_EQ(apu()->cpuToApuPorts[0], 0x12);
  EXPECT_EQ(apu_portQueueDepth(apu()), 0u);
  EXPECT_EQ(g_apu_last_sync_cycles, g_apu_pace_cycles_estimate);
}

// ---- port reads ----

TEST_F(ApuPortTest, WordAndByteReadsPairConsecutivePorts) {
  struct Case {
    u16 addr;
    u16 word;
  } cases[] = {
      {0x2140, 0x2110}, {0x2141, 0x3221}, {0x2142, 0x4332}, {0x2143, 0x1043},
      {0x2144, 0x2110}, {0x217F, 0x1043}, {0x217D, 0x3221},
  };
  parkSpc();
  markConsuming();
  setPorts({0, 0, 0, 0}, {0x10, 0x21, 0x32, 0x43});
  for (const Case& c : cases) {
    g_cpu.open_bus = 0;
    EXPECT_EQ(rtl_apu_read_port_word(c.addr), c.word) << std::hex << c.addr;
    EXPECT_EQ(g_cpu.open_bus, c.word >> 8) << std::hex << c.addr;
    g_cpu.open_bus = 0;
    EXPECT_EQ(ReadRegWord(c.addr), c.word) << std::hex << c.addr;
    EXPECT_EQ(g_cpu.open_bus, c.word >> 8) << std::hex << c.addr;
    EXPECT_EQ(rtl_apu_read_port(c.addr), c.word & 0xFF) << std::hex << c.addr;
    EXPECT_EQ(ReadReg(c.addr), c.word & 0xFF) << std::hex << c.addr;
  }
  EXPECT_EQ(rtl_apu_lock_depth(), 0);
}

int replaceHigh(u32 address, u8* v) {
  g_calls.push_back({200, address});
  if (address != 0x2141) return 0;
  *v = 0x99;
  return 1;
}
int seeRead(u32 address, u8* v) {
  g_calls.push_back({201, address << 8 | *v});
  return 0;
}

// Read observers see the low port with addr and the high one with addr + 1;
// the first that answers non-zero ends the chain for that byte.
TEST_F(ApuPortTest, WordReadOffersEachByteToTheReadObservers) {
  parkSpc();
  markConsuming();
  setPorts({0, 0, 0, 0}, {0x10, 0x21, 0x32, 0x43});
  g_calls.clear();
  ASSERT_EQ(RtlAddApuPortReadObserver(replaceHigh), 1);
  ASSERT_EQ(RtlAddApuPortReadObserver(seeRead), 1);
  EXPECT_EQ(rtl_apu_read_port_word(0x2140), 0x9910);
  EXPECT_EQ(g_cpu.open_bus, 0x99);
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, u32>>{{200, 0x2140}, {201, 0x214010}, {200, 0x2141}}));
  g_calls.clear();
  EXPECT_EQ(rtl_apu_read_port(0x2141), 0x99) << "the byte read passes the observers too";
  RtlRemoveApuPortReadObserver(replaceHigh);
  RtlRemoveApuPortReadObserver(seeRead);
  g_calls.clear();
  EXPECT_EQ(rtl_apu_read_port_word(0x2140), 0x2110);
}

// The boot ROM clears its zero page (about 2,400 APU cycles) before it shows
// $AA/$BB. A read brings the APU exactly to the guest moment of the read, and
// never stops before the sound CPU has seen every write already issued, even
// one stamped later than the read.
TEST_F(ApuPortTest, ReadsRunTheApuToTheGuestMomentOnTheTimeline) {
  apu()->audioRam[0x200] = 0x2F;  // BRA $0200, where the boot ROM will jump
  apu()->audioRam[0x201] = 0xFE;
  openFrame(0, 0);
  g_cpu.master = 0;
  RtlApuWrite(0x2142, 0x00);  // jump target for the boot ROM: $0200
  RtlApuWrite(0x2143, 0x02);

  struct Step {
    u64 guest;
    u16 word;  // ports 0 and 1
    u64 apu_cycle;
  } steps[] = {
      {1000, 0x0000, 1000},
      {5000, 0xBBAA, 5000},
      {5500, 0xBBAA, 6000},  // after the $CC write stamped at 6000: run to its cycle
      {6100, 0xBBCC, 6100},  // the boot ROM has echoed it
      {3000, 0xBBCC, 6100},  // an earlier moment does not move the APU
  };
  for (const Step& s : steps) {
    if (s.guest == 5500) {
      g_cpu.master = master_for_guest(6000);
      RtlApuWrite(0x2140, 0xCC);
    }
    g_cpu.master = master_for_guest(s.guest);
    EXPECT_EQ(rtl_apu_read_port_word(0x2140), s.word) << s.guest;
    EXPECT_EQ(apu()->apuCycle, s.apu_cycle) << s.guest;
    if (s.guest == 5500) {
      EXPECT_EQ(apu_portQueueDepth(apu()), 1u) << "the sound CPU meets it as it runs that cycle";
    }
  }
  EXPECT_EQ(spc()->pc, 0x200) << "the boot ROM jumped to the address in ports 2/3";
}

TEST_F(ApuPortTest, GuestSyncGivesUpAfterItsBudget) {
  parkSpc();
  openFrame(0, 0);
  RtlApuWrite(0x2140, 0x01);  // anchor at guest 0
  openFrame(100, 0);          // 1,708,800 guest cycles later: beyond one sync's budget
  g_cpu.master = 0;
  apu()->apuToCpuPorts[2] = 0x77;
  testing::internal::CaptureStderr();
  const u8 v = rtl_apu_read_port(0x2142);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(v, 0x77) << "the read continues";
  EXPECT_EQ(apu()->apuCycle, 1048576u);
  EXPECT_NE(err.find("[apu] CPU-port guest-clock sync timed out\n"), std::string::npos) << err;
  EXPECT_EQ(rtl_apu_lock_depth(), 0);
}

// ---- deferred catch-ups ----

// What the APU and the owed time look like after a catch-up sequence.
struct ApuImage {
  u64 apu_cycle, last_target;
  u32 cycle_count;
  double owed;
  u16 pc;
  u8 a, x, y, sp;
  u8 wait;
  u32 ring_fill;  // samples written since the sequence started
  std::vector<u8> ram;
  u8 out_ports[4];
  bool operator==(const ApuImage&) const = default;
};

// The bridge's catch-ups, each run at once (under the lock) or deferred, on
// the booting sound CPU; a port read midway and a settle at the end. Both
// styles of the sequence must leave the same APU.
struct CatchUpCase {
  const char* name;
  bool timeline;  // the frame timeline is open and a port write has anchored it
};

class DeferredCatchUp : public ApuPortTest, public ::testing::WithParamInterface<CatchUpCase> {
 protected:
  ApuImage run_sequence(bool deferred) {
    g_interp_apu_driving = 1;
    markConsuming();
    if (GetParam().timeline) {
      openFrame(0, 0);
      g_cpu.master = 0;
      RtlApuWrite(0x2142, 0x00);
      EXPECT_TRUE(apu_runUntilPortQueueEmpty(apu(), 4096)) << "the write is taken before the catch-ups start";
    }
    // Owed APU cycles of each catch-up and the CPU clock it happens at.
    const double owed[] = {17.3, 0.61, 41.05, 3.9, 250.25, 0.07, 999.99, 12.5, 7.77, 64.0};
    u64 master = 2000;
    for (int i = 0; i < 10; i++) {
      master += 700 + 311 * (u64)i;
      g_cpu.master = master;
      if (deferred) {
        EXPECT_TRUE(rtl_apu_catch_up_deferred(owed[i])) << i;
      } else {
        RtlApuLock();
        g_snes->apuCatchupCycles += owed[i];
        snes_catchupApu(g_snes);
        rtl_sync_apu_to_cpu_locked();
        RtlApuUnlock();
      }
      if (i == 5) {
        EXPECT_NE(rtl_apu_read_port_word(0x2140), 0xFFFF);  // a look at the APU settles first
      }
    }
    rtl_apu_settle();
    EXPECT_EQ(g_apu_deferred_cycles, 0u);
    ApuImage img{apu()->apuCycle, apu()->lastTarget, apu()->cycleCount, snes->apuCatchupCycles, spc()->pc,
                 spc()->a, spc()->x, spc()->y, spc()->sp, apu()->spcWaitCycles, apu()->dsp->ringWrite - apu()->dsp->ringRead,
                 std::vector<u8>(apu()->audioRam, apu()->audioRam + 0x10000), {}};
    memcpy(img.out_ports, apu()->apuToCpuPorts, 4);
    return img;
  }
};

TEST_P(DeferredCatchUp, SettlesToTheStateOfCatchUpsRunAtOnce) {
  ApuImage eager = run_sequence(false);
  TearDown();
  SetUp();
  ApuImage deferred = run_sequence(true);
  EXPECT_GT(eager.apu_cycle, 1000u) << "the sound CPU ran";
  EXPECT_EQ(eager.owed, deferred.owed) << "the owed fraction, bit for bit";
  EXPECT_EQ(eager.apu_cycle, deferred.apu_cycle);
  EXPECT_EQ(eager.pc, deferred.pc);
  EXPECT_EQ(eager.ring_fill, deferred.ring_fill);
  EXPECT_TRUE(eager == deferred);
}

INSTANTIATE_TEST_SUITE_P(ApuPortTest, DeferredCatchUp,
                         ::testing::Values(CatchUpCase{"OwedTimeOnly", false}, CatchUpCase{"GuestTimeline", true}),
                         [](const ::testing::TestParamInfo<CatchUpCase>& info) { return info.param.name; });

// The bridge's catch-ups on the guest timeline, each a sync run at once or
// only noted, on the booting sound CPU: a noted one leaves the APU where it
// was until something looks at it (a port read midway, a port write, the
// settle at the end), and both ways leave the same APU.
class NotedTimelineCatchUp : public ApuPortTest {
 protected:
  ApuImage run_sequence(bool noted) {
    markConsuming();
    openFrame(0, 0);
    g_cpu.master = 0;
    RtlApuWrite(0x2142, 0x00);
    EXPECT_TRUE(apu_runUntilPortQueueEmpty(apu(), 4096)) << "the write is taken before the catch-ups start";
    u64 master = 2000;
    for (int i = 0; i < 12; i++) {
      master += 900 + 2311 * (u64)i;
      g_cpu.master = master;
      const u64 at = apu()->apuCycle;
      if (noted && rtl_apu_defer_to_guest()) {
        EXPECT_EQ(apu()->apuCycle, at) << "noted, not run: " << i;
      } else {
        // As the bridge does when the catch-up cannot be noted: only while
        // the write below waits for its cycle.
        EXPECT_TRUE(!noted || i == 9) << i;
        RtlApuLock();
        rtl_sync_apu_to_cpu_locked();
        RtlApuUnlock();
      }
      if (i == 4) EXPECT_NE(rtl_apu_read_port_word(0x2140), 0xFFFF);
      if (i == 8) {
        RtlApuWrite(0x2141, 0x5A);  // and the sync after it, as the bridge's port write
        RtlApuLock();
        rtl_sync_apu_to_cpu_locked();
        RtlApuUnlock();
      }
    }
    rtl_apu_settle();
    EXPECT_FALSE(g_apu_deferral_timeline);
    ApuImage img{apu()->apuCycle,
                 apu()->lastTarget,
                 apu()->cycleCount,
                 snes->apuCatchupCycles,
                 spc()->pc,
                 spc()->a,
                 spc()->x,
                 spc()->y,
                 spc()->sp,
                 apu()->spcWaitCycles,
                 apu()->dsp->ringWrite - apu()->dsp->ringRead,
                 std::vector<u8>(apu()->audioRam, apu()->audioRam + 0x10000),
                 {}};
    memcpy(img.out_ports, apu()->apuToCpuPorts, 4);
    return img;
  }
};

TEST_F(NotedTimelineCatchUp, SettlesToTheStateOfSyncsRunAtOnce) {
  ApuImage eager = run_sequence(false);
  TearDown();
  SetUp();
  ApuImage noted = run_sequence(true);
  const double last_master = 2000 + 12 * 900 + 2311 * 66;
  EXPECT_NEAR((double)eager.apu_cycle, last_master * kApuPerFrame / kMasterPerFrame, 16)
      << "the sound CPU followed the guest clock";
  EXPECT_EQ(eager.apu_cycle, noted.apu_cycle);
  EXPECT_EQ(eager.pc, noted.pc);
  EXPECT_EQ(eager.ring_fill, noted.ring_fill);
  EXPECT_TRUE(eager == noted);
}

// A port write waiting to be seen keeps the catch-up from being noted.
TEST_F(ApuPortTest, TimelineCatchUpIsNotNotedWhileAPortWriteWaits) {
  openFrame(0, 0);
  g_cpu.master = master_for_guest(500);
  RtlApuWrite(0x2140, 0x12);
  EXPECT_FALSE(rtl_apu_defer_to_guest());
  EXPECT_FALSE(g_apu_deferral_timeline);
  apu_runUntilPortQueueEmpty(apu(), 4096);
  EXPECT_TRUE(rtl_apu_defer_to_guest());
  rtl_apu_settle();
  g_apu_frame_time_valid = 0;  // off the timeline: never noted
  EXPECT_FALSE(rtl_apu_defer_to_guest());
}

TEST_F(ApuPortTest, CatchUpIsNotDeferredWhileAPortWriteWaits) {
  g_interp_apu_driving = 1;
  openFrame(0, 0);
  g_cpu.master = master_for_guest(500);
  RtlApuWrite(0x2140, 0x12);  // queued for guest cycle 500; the APU is still at 0
  snes->apuCatchupCycles = 0.25;
  EXPECT_FALSE(rtl_apu_catch_up_deferred(40.0));
  EXPECT_EQ(snes->apuCatchupCycles, 0.25) << "nothing taken";
  EXPECT_EQ(g_apu_deferred_cycles, 0u);

  // Outside the bridge the catch-up runs the pace accounting: never deferred.
  g_apu_frame_time_valid = 0;
  g_interp_apu_driving = 0;
  apu_runUntilPortQueueEmpty(apu(), 4096);
  EXPECT_FALSE(rtl_apu_catch_up_deferred(40.0));
}

// ---- touch accounting and pacing ----

TEST_F(ApuPortTest, PortTouchesBecomeOwedApuCycles) {
  if (env_switch_set("VELMORA_APU_TOUCH_CYCLES")) GTEST_SKIP() << "VELMORA_APU_TOUCH_CYCLES set in the environment";
  struct Case {
    u64 touches;
    double owed;
  } cases[] = {{0, 0.0}, {1, 256.0 * 2 / 7}, {7, 512.0}, {70, 5120.0}};
  for (const Case& c : cases) {
    markConsuming();
    snes->apuCatchupCycles = 0;
    g_apu_pace_cycles_estimate += c.touches * 256;
    g_cpu.master += 1000;
    rtl_accumulate_apu_catchup();
    EXPECT_DOUBLE_EQ(snes->apuCatchupCycles, c.owed) << c.touches;
    EXPECT_EQ(g_apu_last_sync_cycles, g_apu_pace_cycles_estimate);
    EXPECT_EQ(g_apu_last_sync_master, g_cpu.master);
  }

  // While the interpreter drives the APU nothing is accounted.
  g_interp_apu_driving = 1;
  g_apu_pace_cycles_estimate += 256;
  const u64 sync_master = g_apu_last_sync_master;
  g_cpu.master += 1000;
  snes->apuCatchupCycles = 0;
  rtl_accumulate_apu_catchup();
  EXPECT_EQ(snes->apuCatchupCycles, 0.0);
  EXPECT_EQ(g_apu_last_sync_cycles, g_apu_pace_cycles_estimate - 256);
  EXPECT_EQ(g_apu_last_sync_master, sync_master);
}

// The guest bus counts every access to $2140-$217F (and nothing else) as a
// touch of 256 units.
TEST_F(ApuPortTest, BusCountsApuPortTouches) {
  if (env_switch_set("VELMORA_APU_TOUCH_CYCLES")) GTEST_SKIP() << "VELMORA_APU_TOUCH_CYCLES set in the environment";
  parkSpc();
  g_interp_apu_driving = 1;  // keep the reads from settling the account themselves
  cpu_read8(&g_cpu, 0x00, 0x2140);
  cpu_read8(&g_cpu, 0x80, 0x217F);
  cpu_read16(&g_cpu, 0x00, 0x2142);
  cpu_write8(&g_cpu, 0x00, 0x2141, 1);
  cpu_read8(&g_cpu, 0x00, 0x2180);  // WRAM port: not an APU touch
  cpu_read8(&g_cpu, 0x00, 0x213F);
  EXPECT_EQ(g_apu_pace_cycles_estimate, 4u * 256);
  g_interp_apu_driving = 0;
  markConsuming();
  snes->apuCatchupCycles = 0;
  rtl_accumulate_apu_catchup();
  EXPECT_DOUBLE_EQ(snes->apuCatchupCycles, 1024.0 * 2 / 7);
}

// The scale comes from VELMORA_APU_TOUCH_CYCLES once per process, so each
// value is measured in a fresh process.
TEST_F(ApuPortTest, TouchScaleFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* env;  // null: unset
    u64 touches;
    const char* owed;
  } cases[] = {
      {nullptr, 7, "512.0000"}, {"", 7, "512.0000"},    {"512", 7, "1024.0000"}, {"128", 7, "256.0000"},
      {"0", 7, "512.0000"},     {"-512", 7, "512.0000"}, {"100", 1, "28.5714"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (c.env) setenv("VELMORA_APU_TOUCH_CYCLES", c.env, 1);
          else unsetenv("VELMORA_APU_TOUCH_CYCLES");
          markConsuming();
          snes->apuCatchupCycles = 0;
          g_apu_pace_cycles_estimate += c.touches * 256;
          rtl_accumulate_apu_catchup();
          fprintf(stderr, "owed=%.4f\n", snes->apuCatchupCycles);
          fflush(stderr);
          _exit(0);
        },
        testing::ExitedWithCode(0), std::string("owed=") + c.owed)
        << (c.env ? c.env : "(unset)");
  }
}

// While no audio device drains the ring the APU is also owed wall time:
// 1,024 cycles per millisecond, at most 32 ms per call; nothing while the
// ring is being drained or run-ahead is on.
TEST_F(ApuPortTest, WallTimeIsOwedOnlyWhileNothingDrainsTheRing) {
  using std::chrono::milliseconds;
  auto owed_after_pause = [&](int ms) {
    std::this_thread::sleep_for(milliseconds(ms));
    snes->apuCatchupCycles = 0;
    rtl_accumulate_apu_catchup();
    return snes->apuCatchupCycles;
  };
  rtl_accumulate_apu_catchup();
  snes_runahead_set_frames(1);
  EXPECT_EQ(owed_after_pause(300), 0.0) << "run-ahead on";
  snes_runahead_set_frames(0);
  EXPECT_EQ(owed_after_pause(300), 32.0 * 1024) << "idle ring, capped at 32 ms";
  markConsuming();
  EXPECT_EQ(owed_after_pause(40), 0.0) << "ring drained just now";
}

TEST_F(ApuPortTest, PaceCheckSyncsAfter1024MasterClocks) {
  struct Case {
    u32 frame;
    u64 since_sync;
    bool syncs;
  } cases[] = {{0, 50000, false}, {1, 0, false}, {1, 1023, false}, {1, 1024, true}, {2, 200000, true}};
  const u64 start = 1000000;
  for (const Case& c : cases) {
    apu_reset(apu());
    parkSpc();
    openFrame(c.frame, start);
    g_cpu.master = start;
    RtlApuWrite(0x2140, 0);  // anchors the APU at the frame start
    g_apu_last_sync_master = start;
    g_cpu.master = start + c.since_sync;
    rtl_apu_pace_check();
    EXPECT_EQ(g_apu_last_sync_master, c.syncs ? g_cpu.master : start) << c.since_sync;
    const u64 ran = c.syncs ? rtl_apu_guest_cycle(g_cpu.master) - rtl_apu_guest_cycle(start) : 0;
    EXPECT_EQ(apu()->apuCycle, ran) << c.since_sync;
  }
}

// ---- direct sound-program upload ----

TEST_F(ApuPortTest, UploadIntoTheBootedApuStartsTheProgram) {
  struct Case {
    int (*upload)(CpuState*);
    bool sets_results;
    u8 sp_before, sp_after;
  } cases[] = {
      {RtlUploadSpcImageFromDp, false, 0x00, 0xEF},
      {RtlUploadSpcImageFromDpLive, false, 0x80, 0x80},  // the boot ROM takes it: same as not live
      {RtlHandleSpcUpload, true, 0x00, 0xEF},
  };
  const std::vector<u8> stream =
      Stream().block(0x0300, {0xAA, 0xBB, 0xCC}).block(0xFFFF, {0x11, 0x22}).end(0x0300).bytes;
  for (const Case& c : cases) {
    apu_reset(apu());
    snes->apuCatchupCycles = 5.5;
    apu()->spcWaitCycles = 3;
    spc()->a = spc()->x = spc()->y = 9;
    spc()->sp = c.sp_before;
    setPorts({1, 2, 3, 4}, {5, 6, 7, 8});
    g_apu_pace_cycles_estimate = 2560;
    g_cpu.master = 12345;
    placeStream(0x1000, stream, 0x0120);
    cpu.A = 0x12FF;
    cpu.X = 5;
    cpu.Y = 6;
    cpu.z = 0;
    cpu.n = 1;
    cpu.P = 0xFF;

    ASSERT_EQ(c.upload(&cpu), 1);
    const u8* ram = apu()->audioRam;
    EXPECT_EQ(ram[0x300], 0xAA);
    EXPECT_EQ(ram[0x302], 0xCC);
    EXPECT_EQ(ram[0xFFFF], 0x11);
    EXPECT_EQ(ram[0x0000], 0x22) << "block addresses wrap in audio RAM";
    for (int i = 0; i < 4; i++) EXPECT_EQ(apu()->cpuToApuPorts[i] | apu()->apuToCpuPorts[i], 0) << i;
    EXPECT_FALSE(apu()->iplVisible);
    EXPECT_EQ(spc()->pc, 0x0300);
    EXPECT_EQ(spc()->a | spc()->x | spc()->y, 0);
    EXPECT_EQ(spc()->sp, c.sp_after);
    EXPECT_EQ(snes->apuCatchupCycles, 0.0);
    EXPECT_EQ(apu()->spcWaitCycles, 0);
    EXPECT_EQ(g_apu_last_sync_cycles, 2560u);
    EXPECT_EQ(g_apu_last_sync_master, 12345u);
    if (c.sets_results) {
      EXPECT_EQ(cpu.A, 0x1200);
      EXPECT_EQ(cpu.X | cpu.Y, 0);
      EXPECT_EQ(cpu.z, 1);
      EXPECT_EQ(cpu.n, 0);
      EXPECT_EQ(cpu.P, 0x7F);
    } else {
      EXPECT_EQ(cpu.A, 0x12FF);
      EXPECT_EQ(cpu.X, 5);
      EXPECT_EQ(cpu.P, 0xFF);
    }
    EXPECT_EQ(rtl_apu_lock_depth(), 0);
  }
}

TEST_F(ApuPortTest, EmptyStreamWithEntryZeroHidesTheBootRomOnly) {
  setPorts({1, 2, 3, 4}, {5, 6, 7, 8});
  const u16 pc = spc()->pc;
  const u8 sp = spc()->sp;
  placeStream(0x2000, Stream().end(0x0000).bytes);
  ASSERT_EQ(RtlUploadSpcImageFromDp(&cpu), 1);
  EXPECT_FALSE(apu()->iplVisible);
  for (int i = 0; i < 4; i++) EXPECT_EQ(apu()->cpuToApuPorts[i] | apu()->apuToCpuPorts[i], 0) << i;
  EXPECT_EQ(spc()->pc, pc);
  EXPECT_EQ(spc()->sp, sp);
}

// A sound driver is already running (boot ROM hidden) and nobody asks it:
// the data is copied, the ports cleared and the SPC700 left alone. The stream
// pointer is read with each direct-page offset wrapped to 16 bits.
TEST_F(ApuPortTest, UploadUnderARunningDriverWithoutHandshake) {
  parkSpc();
  apu()->iplVisible = false;
  setPorts({1, 2, 3, 4}, {5, 6, 7, 8});
  placeStream(0x9000, Stream().block(0x4000, {1, 2, 3, 4, 5}).end(0x4000).bytes, 0xFFFF);
  ASSERT_EQ(g_ram[0xFFFF], 0x00);
  ASSERT_EQ(g_ram[0x0000], 0x90);
  ASSERT_EQ(g_ram[0x0001], 0x01);
  ASSERT_EQ(RtlUploadSpcImageFromDp(&cpu), 1);
  EXPECT_EQ(apu()->audioRam[0x4004], 5);
  for (int i = 0; i < 4; i++) EXPECT_EQ(apu()->cpuToApuPorts[i] | apu()->apuToCpuPorts[i], 0) << i;
  EXPECT_EQ(spc()->pc, 0x200);
  EXPECT_FALSE(apu()->iplVisible);
}

// The live form hands the transfer to the running driver: here the boot ROM's
// code copied into audio RAM, which signals $AA/$BB, takes the terminator and
// jumps to the uploaded program, which answers $5A on port 1.
TEST_F(ApuPortTest, LiveUploadHandsOverToTheRunningDriver) {
  memcpy(apu()->audioRam + 0xFFC0, bootRom, 64);
  apu()->iplVisible = false;
  ASSERT_EQ(spc()->pc, 0xFFC0);
  const std::vector<u8> program = {0x8F, 0x5A, 0xF5, 0x2F, 0xFE};  // MOV $F5,#$5A; BRA *
  placeStream(0x3000, Stream().block(0x0400, program).end(0x0400).bytes);
  ASSERT_EQ(RtlUploadSpcImageFromDpLive(&cpu), 1);
  for (int i = 0; i < 4; i++) EXPECT_EQ(apu()->cpuToApuPorts[i], 0) << i;
  for (int i = 0; i < 200; i++) apu_cycle(apu());
  EXPECT_EQ(apu()->apuToCpuPorts[1], 0x5A) << "the uploaded program runs";
  EXPECT_EQ(spc()->pc, 0x0403);
}

TEST_F(ApuPortTest, LiveUploadFailsWhenTheDriverNeverAnswers) {
  struct Case {
    std::vector<u8> driver;  // at $0200
    const char* message;
    bool copied;
  } cases[] = {
      {{0x2F, 0xFE},
       "[apu] SPC transfer-ready timeout pc=0200 stopped=0 in=1234 out=5678 edge=9abc buf=def0\n",
       false},
      // Signals ready, then never echoes the terminator.
      {{0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x2F, 0xFE}, "[apu] SPC transfer terminator timed out\n", true},
  };
  for (const Case& c : cases) {
    apu_reset(apu());
    memcpy(apu()->audioRam + 0x200, c.driver.data(), c.driver.size());
    spc()->pc = 0x200;
    apu()->iplVisible = false;
    setPorts({0x12, 0x34, 0, 0}, {0x56, 0x78, 0, 0});
    apu()->audioRam[0] = 0x9A;
    apu()->audioRam[1] = 0xBC;
    apu()->audioRam[4] = 0xDE;
    apu()->audioRam[5] = 0xF0;
    placeStream(0x3000, Stream().block(0x0600, {0x42}).end(0x0600).bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RtlUploadSpcImageFromDpLive(&cpu), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(apu()->audioRam[0x600], c.copied ? 0x42 : 0x00);
    EXPECT_EQ(rtl_apu_lock_depth(), 0);
  }
}

TEST_F(ApuPortTest, UploadFailsWhenQueuedPortWritesCannotDrain) {
  parkSpc();
  openFrame(0, 0);
  RtlApuWrite(0x2140, 1);  // anchor at guest 0
  openFrame(300, 0);       // 5,126,400 guest cycles later: beyond the drain budget
  RtlApuWrite(0x2141, 2);
  placeStream(0x3000, Stream().block(0x0600, {0x42}).end(0x0600).bytes);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RtlUploadSpcImageFromDp(&cpu), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[apu] queued port events did not reach upload boundary\n"), std::string::npos) << err;
  EXPECT_EQ(apu()->audioRam[0x600], 0x00);
  EXPECT_TRUE(apu()->iplVisible);
  EXPECT_EQ(rtl_apu_lock_depth(), 0);
}

// The stream is walked in the cartridge's image, which is what RomPtr maps,
// also when no image is registered as g_rom.
TEST_F(ApuPortTest, UploadWalksTheCartridgeImage) {
  g_rom = nullptr;
  g_rom_size = 0;
  placeStream(0x3000, Stream().block(0x0500, {7, 8}).end(0x0500).bytes);
  EXPECT_EQ(RtlUploadSpcImageFromDp(&cpu), 1);
  EXPECT_EQ(apu()->audioRam[0x501], 8);
  apu_reset(apu());
  placeStream(0xFFF8, Stream().block(0x0500, {1, 2, 3, 4, 5}).bytes);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RtlUploadSpcImageFromDp(&cpu), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[apu] bad SPC upload stream at 01:FFF8\n"),
            std::string::npos);
}

// Streams that break the block rules fail with the stream's bank:address;
// blocks before the fault stay copied.
TEST_F(ApuPortTest, BadUploadStreamsFailCleanly) {
  auto blocks = [](int n) {
    Stream s;
    for (int i = 0; i < n; i++) s.block((u16)(0x1000 + i), {(u8)(i + 1)});
    return s.end(0x1000).bytes;
  };
  const u32 image_end = 0x10000;  // the 64 KB test image
  struct Case {
    const char* name;
    std::vector<u8> stream;
    u32 offset;
    int result;
    const char* message;
    u16 copied_at;  // audio RAM byte that must hold 1 afterwards (0: none)
  } cases[] = {
      {"header cut by the image end", {0x01, 0x00}, image_end - 2, 0, "[apu] bad SPC upload stream at 01:FFFE\n", 0},
      {"data past the image end", Stream().block(0x0800, std::vector<u8>(12, 1)).bytes, image_end - 12, 0,
       "[apu] bad SPC upload stream at 01:FFF4\n", 0},
      {"no terminator before the image end", Stream().block(0x0800, std::vector<u8>(12, 1)).bytes,
       image_end - 16, 0, "[apu] bad SPC upload stream at 01:FFF0\n", 0x0800},
      {"513 data blocks", blocks(513), 0x4000, 0, "[apu] bad SPC upload stream at 00:C000\n", 0x1000},
      {"512 data blocks", blocks(512), 0x4000, 1, "", 0x1000},
      {"terminator in the last four bytes", Stream().end(0x0000).bytes, image_end - 4, 1, "", 0},
  };
  for (const Case& c : cases) {
    apu_reset(apu());
    parkSpc();
    memset(snes->cart->rom + 0x4000, 0xFF, 0x4000);
    placeStream(c.offset, c.stream);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RtlUploadSpcImageFromDp(&cpu), c.result) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    if (*c.message) {
      EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    } else {
      EXPECT_EQ(err.find("[apu]"), std::string::npos) << c.name << ": " << err;
    }
    if (c.copied_at) {
      EXPECT_EQ(apu()->audioRam[c.copied_at], 1) << c.name;
    }
    EXPECT_EQ(apu()->iplVisible, c.result == 0) << c.name;
    EXPECT_EQ(rtl_apu_lock_depth(), 0) << c.name;
  }
}

}  // namespace
