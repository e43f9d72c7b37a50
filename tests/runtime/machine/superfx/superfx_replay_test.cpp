// Jobs re-run on private copies: the widescreen side render, the replay of
// the current job and the presentation replay.
#include <algorithm>

#include "runtime/core/state/state_stream.h"
#include "runtime/machine/snes_core_hooks.h"
#include "tests/runtime/machine/superfx/gsu_asm.h"

namespace {

using namespace gsu;

constexpr u16 kLeft = 0x0100, kRight = 0x0102;

// Plots row 2 from the left bound to the right bound (RAM words) in the
// current colour; `at` is the code's offset from $8000.
Code bounded_row(size_t at) {
  Code head = lm(1, kLeft) + lm(3, kRight) + from(3) + to(12) + op(0x61) +  // R12 = right - left
              inc(12) + iwt(2, 2);
  return head + iwt(13, (int)(0x8000 + at + head.size() + 3)) + plot() + loop() + nop() + stop();
}

Code colour1_row() { return iwt(0, 1) + color() + bounded_row(4); }

// The GSU's part of a state: the cartridge RAM, the block and the jobs held.
std::vector<u8> save_gsu(SuperFx* g, std::vector<u8>& ram) {
  std::vector<u8> image(1 << 20);
  SaveLoadMem m;
  state_stream_mem_init(&m, image.data(), image.size(), 0, true);
  saveload_bytes(&m.head, ram.data(), ram.size());
  superfx_saveload(g, &m.head);
  superfx_saveload_jobs(g, &m.head);
  EXPECT_FALSE(m.failed);
  image.resize(m.position);
  return image;
}

void load_gsu(SuperFx* g, std::vector<u8>& ram, std::vector<u8>& image) {
  SaveLoadMem m;
  state_stream_mem_init(&m, image.data(), image.size(), 0, false);
  saveload_bytes(&m.head, ram.data(), ram.size());
  superfx_saveload(g, &m.head);
  superfx_saveload_jobs(g, &m.head);
  EXPECT_FALSE(m.failed);
  EXPECT_EQ(m.position, image.size());
}

// Runs a record from `clock` in slices until it stops.
bool run_from(SuperFx* g, u64 clock) {
  for (int n = 0; n < 2000 && superfx_is_running(g); n++) superfx_sync(g, clock += 1000);
  return !superfx_is_running(g);
}

struct WidescreenTest : GsuTest {
  void SetUp() override {
    GsuTest::SetUp();
    put(0, colour1_row());
    superfx_set_enhancement_mode(g, 1);
  }
  void bounds(u16 left, u16 right) {
    ram[kLeft] = (u8)left;
    ram[kLeft + 1] = (u8)(left >> 8);
    ram[kRight] = (u8)right;
    ram[kRight + 1] = (u8)(right >> 8);
  }
};

TEST_F(WidescreenTest, SideRenderRerunsTheJobWithWidenedBounds) {
  superfx_set_widescreen(g, 32, 0x00, 0x8000, kLeft, kRight, 8);
  ASSERT_NE(g->sideColor, nullptr);
  bounds(0, 255);
  ram[1 * 2] = 0x80 >> 5;  // a pixel already drawn at (5, 1), plane 0
  start(0x00, 0x8000);
  EXPECT_TRUE(g->snapshotTaken);
  EXPECT_EQ(g->sideStride, 320);
  ASSERT_TRUE(run());
  EXPECT_TRUE(g->replaySucceeded);
  EXPECT_EQ(ram[kRight], 255) << "the live RAM keeps its bounds";
  EXPECT_EQ(ram[2 * 2], 0xFF) << "the live job drew its row";

  const u8* color = nullptr;
  const u8* mask = nullptr;
  int stride = 0, rows = 0;
  EXPECT_EQ(superfx_get_widescreen_frame(g, &color, &mask, &stride, &rows), 0) << "not latched yet";
  superfx_latch_widescreen_frame(g);
  ASSERT_EQ(superfx_get_widescreen_frame(g, &color, &mask, &stride, &rows), 1);
  EXPECT_EQ(stride, 320);
  EXPECT_EQ(rows, 8);
  EXPECT_EQ(color[5 + 32 + 1 * 320], 1) << "seeded from the bitplanes";
  EXPECT_EQ(mask[5 + 32 + 1 * 320], 0) << "seeding leaves the mask";
  for (int x : {0, 31}) EXPECT_EQ(color[x + 2 * 320], 0) << x;
  for (int x : {32, 100, 319}) {
    EXPECT_EQ(color[x + 2 * 320], 1) << x;
    EXPECT_EQ(mask[x + 2 * 320], 1) << x;
  }
  EXPECT_EQ(std::count(mask, mask + 320 * 8, 1), 288);
  EXPECT_FALSE(g->replaySucceeded) << "latching consumes the replay";
}

// A state saved in the middle of a job the side render holds, loaded into a
// record set up the same way but that never saw the job start (a freshly
// booted machine's), renders the side picture the saved run renders.
TEST_F(WidescreenTest, ALoadedJobGetsTheSideRenderOfTheSavedOne) {
  superfx_set_widescreen(g, 32, 0x00, 0x8000, kLeft, kRight, 8);
  bounds(10, 200);
  start(0x00, 0x8000);
  superfx_sync(g, 400);
  ASSERT_TRUE(superfx_is_running(g)) << "saved mid-job";
  std::vector<u8> image = save_gsu(g, ram);
  ASSERT_TRUE(run_from(g, 400));
  superfx_latch_widescreen_frame(g);
  const u8 *color = nullptr, *mask = nullptr;
  int stride = 0, rows = 0;
  ASSERT_EQ(superfx_get_widescreen_frame(g, &color, &mask, &stride, &rows), 1);
  std::vector<u8> want(color, color + stride * rows), wantMask(mask, mask + stride * rows);

  std::vector<u8> ram2(ram.size(), 0);
  SuperFx* f = superfx_create(rom.data(), (u32)rom.size(), ram2.data(), (u32)ram2.size());
  superfx_set_enhancement_mode(f, 1);
  superfx_set_widescreen(f, 32, 0x00, 0x8000, kLeft, kRight, 8);
  load_gsu(f, ram2, image);
  EXPECT_TRUE(f->snapshotTaken);
  ASSERT_TRUE(run_from(f, 400));
  EXPECT_TRUE(f->replaySucceeded);
  superfx_latch_widescreen_frame(f);
  int stride2 = 0, rows2 = 0;
  ASSERT_EQ(superfx_get_widescreen_frame(f, &color, &mask, &stride2, &rows2), 1);
  EXPECT_EQ(stride2, stride);
  EXPECT_EQ(rows2, rows);
  EXPECT_EQ(std::vector<u8>(color, color + stride * rows), want);
  EXPECT_EQ(std::vector<u8>(mask, mask + stride * rows), wantMask);
  EXPECT_EQ(ram2, ram);
  superfx_destroy(f);

  // A record that holds a job of its own drops it for a loaded state without one.
  start(0x00, 0x8000);
  ASSERT_TRUE(g->snapshotTaken);
  superfx_sync(g, 1000000);
  std::vector<u8> idle(ram.size(), 0);
  SuperFx* h = superfx_create(rom.data(), (u32)rom.size(), idle.data(), (u32)idle.size());
  std::vector<u8> none = save_gsu(h, idle);
  superfx_destroy(h);
  start(0x00, 0x8000);
  load_gsu(g, ram, none);
  EXPECT_FALSE(g->snapshotTaken);
}

int g_refused_streams;

// Where the jobs header starts in an image of save_gsu.
size_t jobs_header_at(SuperFx* g, std::vector<u8>& ram) {
  SaveLoadMem m;
  state_stream_mem_init(&m, nullptr, 0, 0, true);
  saveload_bytes(&m.head, ram.data(), ram.size());
  superfx_saveload(g, &m.head);
  return (size_t)m.position;
}

// A loaded job whose side stride is not right + 2 x margin + 1 (the rule its
// taking keeps) is refused before it changes the record: the seeding of its
// replay would write past the side buffers (with stride 800, margin 288 and
// right bound 799, by 288 bytes; the sanitizer build catches it).
TEST_F(WidescreenTest, ALoadedJobWhoseStrideBreaksTheRuleIsRefused) {
  superfx_set_widescreen(g, 32, 0x00, 0x8000, kLeft, kRight, 192);
  bounds(10, 200);
  start(0x00, 0x8000);
  superfx_sync(g, 400);
  ASSERT_TRUE(superfx_is_running(g) && g->snapshotTaken);
  const std::vector<u8> image = save_gsu(g, ram);
  const size_t at = jobs_header_at(g, ram);
  ASSERT_EQ(image[at] & 1, 1) << "the job is held";

  auto kept = g_snes_core_hooks.state_stream_fail;
  g_snes_core_hooks.state_stream_fail = [](SaveLoadInfo*) { g_refused_streams++; };
  struct Case {
    const char* name;
    u16 left, right, stride, extra;
    bool loads;
  } cases[] = {
      {"as saved", 10, 200, 265, 32, true},
      {"the widest: 800 columns", 0, 223, 800, 288, true},
      {"stride 800, margin 288, right 799", 0, 799, 800, 288, false},
      {"stride short of the rule", 10, 200, 264, 32, false},
      {"stride past the rule", 10, 200, 266, 32, false},
      {"801 columns", 0, 736, 801, 32, false},
      {"left above right", 201, 200, 265, 32, false},
      {"margin 289", 0, 221, 800, 289, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> bad = image;
    const u16 fields[] = {c.left, c.right, c.stride, c.extra};
    for (int i = 0; i < 4; i++) {
      bad[at + 4 + 2 * i] = (u8)fields[i];
      bad[at + 5 + 2 * i] = (u8)(fields[i] >> 8);
    }
    std::vector<u8> ram2(ram.size(), 0);
    SuperFx* f = superfx_create(rom.data(), (u32)rom.size(), ram2.data(), (u32)ram2.size());
    superfx_set_enhancement_mode(f, 1);
    superfx_set_widescreen(f, 288, 0x00, 0x8000, kLeft, kRight, 192);
    g_refused_streams = 0;
    SaveLoadMem m;
    state_stream_mem_init(&m, bad.data(), bad.size(), 0, false);
    saveload_bytes(&m.head, ram2.data(), ram2.size());
    superfx_saveload(f, &m.head);
    superfx_saveload_jobs(f, &m.head);
    EXPECT_EQ(g_refused_streams, c.loads ? 0 : 1);
    EXPECT_EQ(f->snapshotTaken, c.loads ? 1 : 0);
    EXPECT_EQ(f->sideStride, c.loads ? c.stride : 0);
    EXPECT_EQ(f->rightBound, c.loads ? c.right : 0);
    // The job runs to its stop; a held one is replayed inside the buffers.
    EXPECT_TRUE(run_from(f, 400));
    EXPECT_EQ(f->replaySucceeded, c.loads ? 1 : 0);
    superfx_destroy(f);
  }
  g_snes_core_hooks.state_stream_fail = kept;

  // A job started under another mode is dropped, so no state holds a
  // snapshot whose stride the mode change cleared.
  superfx_set_enhancement_mode(g, 0);
  superfx_set_enhancement_mode(g, 1);
  EXPECT_FALSE(g->snapshotTaken);
  EXPECT_EQ(save_gsu(g, ram)[at] & 1, 0);
  ASSERT_TRUE(run_from(g, 400));
  EXPECT_FALSE(g->replaySucceeded);
}

// A state that holds no job still carries the machine's side stride and
// bounds, and loading it puts them back: the undo point of a load refused
// after it took a job is such a state, and the refusal must leave them as
// they were.
TEST_F(WidescreenTest, AStateWithoutAJobPutsBackTheStrideAndBounds) {
  superfx_set_widescreen(g, 32, 0x00, 0x8000, kLeft, kRight, 8);
  bounds(0, 255);
  start(0x00, 0x8000);
  ASSERT_TRUE(run());
  ASSERT_TRUE(g->replaySucceeded && !g->snapshotTaken);
  std::vector<u8> before = save_gsu(g, ram);
  const size_t at = jobs_header_at(g, ram);
  ASSERT_EQ(before[at] & 1, 0) << "no job held";

  // Another run's state, saved while it held a job of other bounds.
  std::vector<u8> ram2(ram.size(), 0);
  SuperFx* f = superfx_create(rom.data(), (u32)rom.size(), ram2.data(), (u32)ram2.size());
  superfx_set_enhancement_mode(f, 1);
  superfx_set_widescreen(f, 32, 0x00, 0x8000, kLeft, kRight, 8);
  ram2[kLeft] = 10;
  ram2[kRight] = 200;
  superfx_cpu_write_io(f, 0x3034, 0);
  superfx_cpu_write_io(f, 0x301E, 0x00);
  superfx_cpu_write_io(f, 0x301F, 0x80);
  ASSERT_TRUE(f->snapshotTaken);
  std::vector<u8> held = save_gsu(f, ram2);
  superfx_destroy(f);

  load_gsu(g, ram, held);
  ASSERT_EQ(g->sideStride, 265);
  load_gsu(g, ram, before);
  EXPECT_EQ(g->sideStride, 320);
  EXPECT_EQ(g->leftBound, 0);
  EXPECT_EQ(g->rightBound, 255);
  EXPECT_EQ(save_gsu(g, ram), before);

  // Without a job only the width of the side buffers binds the stride.
  auto kept = g_snes_core_hooks.state_stream_fail;
  g_snes_core_hooks.state_stream_fail = [](SaveLoadInfo*) { g_refused_streams++; };
  for (u16 stride : {800, 801}) {
    SCOPED_TRACE(stride);
    std::vector<u8> image = before;
    image[at + 8] = (u8)stride;
    image[at + 9] = (u8)(stride >> 8);
    load_gsu(g, ram, held);
    g_refused_streams = 0;
    SaveLoadMem m;
    state_stream_mem_init(&m, image.data(), image.size(), 0, false);
    saveload_bytes(&m.head, ram.data(), ram.size());
    superfx_saveload(g, &m.head);
    superfx_saveload_jobs(g, &m.head);
    EXPECT_EQ(g_refused_streams, stride <= 800 ? 0 : 1);
    EXPECT_EQ(g->sideStride, stride <= 800 ? stride : 265);
  }
  g_snes_core_hooks.state_stream_fail = kept;
}

// A second start of the job while one is held, with bounds that fail the
// rule, takes no snapshot and leaves the held job's bounds and stride: its
// seeding at STOP writes columns up to the right bound in rows of that
// stride (a right bound of 65535 in rows of 800 would write about 64 KB past
// the side buffer; the sanitizer build catches it).
TEST_F(WidescreenTest, ASecondStartWithBadBoundsLeavesTheHeldJob) {
  struct Case {
    const char* name;
    u16 left, right;
  } cases[] = {
      {"801 columns", 0, 224},
      {"left above right", 224, 223},
      {"right bound 65535", 0, 0xFFFF},
  };
  superfx_set_widescreen(g, 288, 0x00, 0x8000, kLeft, kRight, 192);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bounds(0, 223);
    start(0x00, 0x8000);
    ASSERT_TRUE(g->snapshotTaken);
    ASSERT_EQ(g->sideStride, 800);
    bounds(c.left, c.right);
    go(0x8000);
    EXPECT_TRUE(g->snapshotTaken) << "the first start's job is still held";
    ASSERT_EQ(g->sideStride, 800);
    ASSERT_EQ(g->leftBound, 0);
    ASSERT_EQ(g->rightBound, 223);
    // The live job draws within the first bounds again; the held one is
    // replayed over columns 288 to 799.
    bounds(0, 223);
    ASSERT_TRUE(run());
    ASSERT_TRUE(g->replaySucceeded);
    EXPECT_EQ(std::count(g->sideMask, g->sideMask + 800 * 192, 1), 512);
    superfx_latch_widescreen_frame(g);
  }
}

TEST_F(WidescreenTest, ZeroWordsAreClearedInTheCopy) {
  superfx_set_widescreen(g, 32, 0x00, 0x8000, kLeft, kRight, 8);
  bounds(0, 255);
  const u16 zero[] = {0x0200, 0xFFFF};  // the second lies outside the RAM
  superfx_set_widescreen_replay_zero_words(g, zero, 2);
  EXPECT_EQ(g->zeroWordCount, 2);
  // The colour comes from RAM word $0200: 1 live, 0 (transparent) in the copy.
  put(0, lm(0, 0x0200) + color() + bounded_row(5));
  ram[0x200] = 1;
  start(0x00, 0x8000);
  ASSERT_TRUE(run());
  ASSERT_TRUE(g->replaySucceeded);
  EXPECT_EQ(std::count(g->sideMask, g->sideMask + 320 * 8, 1), 0);
  EXPECT_EQ(ram[0x200], 1);
}

TEST_F(WidescreenTest, BoundsDecideWhetherASnapshotIsTaken) {
  struct Case {
    const char* name;
    u16 left, right;
    u16 leftOffset;
    bool taken;
  } cases[] = {
      {"exactly 800 columns", 0, 735, kLeft, true},
      {"801 columns", 0, 736, kLeft, false},
      {"left above right", 20, 10, kLeft, false},
      {"bound word outside the RAM", 0, 100, 0xFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    superfx_reset(g);
    superfx_set_widescreen(g, 32, 0x00, 0x8000, c.leftOffset, kRight, 8);
    bounds(c.left, c.right);
    start(0x00, 0x8000);
    EXPECT_EQ(g->snapshotTaken, c.taken);
    if (c.taken) {
      EXPECT_EQ(g->sideStride, 800);
    }
    superfx_cpu_write_io(g, 0x3030, 0);  // abort
  }
  // Another entry point takes no snapshot.
  superfx_reset(g);
  superfx_set_widescreen(g, 32, 0x00, 0x9000, kLeft, kRight, 8);
  bounds(0, 100);
  start(0x00, 0x8000);
  EXPECT_FALSE(g->snapshotTaken);
}

// The widest job the side buffer holds (800 columns of 192 rows, one extra
// column a side), with the margin widened to the most while it runs: the job
// is not replayed under a width it did not start with, and nothing is written
// past the buffer (the sanitizer build catches a stray write).
TEST_F(WidescreenTest, AMarginWidenedDuringAJobIsNotAppliedToIt) {
  superfx_set_widescreen(g, 1, 0x00, 0x8000, kLeft, kRight, 192);
  bounds(0, 797);
  start(0x00, 0x8000);
  ASSERT_TRUE(g->snapshotTaken);
  EXPECT_EQ(g->sideStride, 800);
  superfx_set_widescreen(g, 288, 0x00, 0x8000, kLeft, kRight, 192);
  EXPECT_FALSE(g->snapshotTaken) << "the job's snapshot belongs to the old width";
  ASSERT_TRUE(run());
  EXPECT_FALSE(g->replaySucceeded);
  superfx_latch_widescreen_frame(g);
  EXPECT_EQ(superfx_get_widescreen_frame(g, nullptr, nullptr, nullptr, nullptr), 0);

  // The next job starts under the new width and is replayed with it.
  bounds(0, 223);
  start(0x00, 0x8000);
  ASSERT_TRUE(g->snapshotTaken);
  EXPECT_EQ(g->sideStride, 800);
  ASSERT_TRUE(run());
  EXPECT_TRUE(g->replaySucceeded);
}

TEST_F(WidescreenTest, ConfigurationRules) {
  superfx_set_enhancement_mode(g, 3);
  EXPECT_EQ(superfx_get_enhancement_mode(g), 0) << "3 or more selects mode 0";
  superfx_set_widescreen(g, 32, 0, 0x8000, kLeft, kRight, 8);
  EXPECT_EQ(g->extraColumns, 0) << "outside mode 1";
  EXPECT_EQ(g->sideColor, nullptr);
  superfx_set_widescreen_replay_zero_words(g, nullptr, 3);
  EXPECT_EQ(g->zeroWordCount, 0);

  superfx_set_enhancement_mode(g, 1);
  superfx_set_widescreen(g, 1000, 0, 0x8000, kLeft, kRight, 500);
  EXPECT_EQ(g->extraColumns, 288);
  EXPECT_EQ(g->sideRows, 192);
  const u16 many[10] = {};
  superfx_set_widescreen_replay_zero_words(g, many, 10);
  EXPECT_EQ(g->zeroWordCount, 8);
  g->frameAvailable = 1;
  superfx_set_widescreen(g, 64, 0, 0x8000, kLeft, kRight, 8);
  EXPECT_EQ(g->frameAvailable, 0) << "a changed width drops the frame";
  u8* buffer = g->sideColor;
  superfx_reset(g);
  EXPECT_EQ(g->sideColor, buffer) << "buffers survive a reset";
  EXPECT_EQ(g->extraColumns, 64);
  EXPECT_EQ(g->entryPc, 0) << "the entry point does not";
  superfx_set_enhancement_mode(g, 2);
  EXPECT_EQ(g->zeroWordCount, 0);
  EXPECT_EQ(g->sideStride, 0);
}

struct ReplayTest : GsuTest {
  std::vector<u8> copyRam = std::vector<u8>(0x10000, 0);
  SuperFx out{};
  void SetUp() override {
    GsuTest::SetUp();
    // R5 = 1 + 2 + 3, stored at $0010.
    put(0, iwt(5, 0) + iwt(12, 3) + iwt(13, 0x8009) + with(5) + op(0x5C) + loop() + nop() + sm(5, 0x0010) + stop());
    superfx_set_enhancement_mode(g, 2);
  }
};

int g_hook_calls;
void count_hook(SuperFx*, u32, void*) { g_hook_calls++; }

TEST_F(ReplayTest, CurrentJobRunsOnACopy) {
  start(0x00, 0x8000);
  for (int i = 0; i < 4; i++) gsu_run_one(g);
  ASSERT_TRUE(superfx_replay_snapshot(g, copyRam.data(), &out));
  EXPECT_FALSE(superfx_is_running(&out));
  EXPECT_EQ(out.s.r[5].value, 6);
  EXPECT_EQ(copyRam[0x10], 6);
  EXPECT_EQ(ram[0x10], 0) << "live RAM untouched";
  EXPECT_TRUE(superfx_is_running(g)) << "live job untouched";

  g_hook_calls = 0;
  SuperFxHook hooks[] = {{0xFF008009, 0, count_hook, nullptr}};
  ASSERT_TRUE(superfx_replay_snapshot_with_hooks(g, copyRam.data(), &out, hooks, 1));
  EXPECT_EQ(g_hook_calls, 3) << "the loop body runs three times";
  EXPECT_EQ(out.hookCount, 0);
  hooks[0].callback = nullptr;
  EXPECT_FALSE(superfx_replay_snapshot_with_hooks(g, copyRam.data(), &out, hooks, 1)) << "null callback";

  EXPECT_FALSE(superfx_replay_snapshot(g, ram.data(), &out)) << "the live RAM";
  EXPECT_FALSE(superfx_replay_snapshot(g, copyRam.data(), g)) << "the live record";
  superfx_set_enhancement_mode(g, 0);
  EXPECT_FALSE(superfx_replay_snapshot(g, copyRam.data(), &out)) << "outside mode 2";
}

struct Presentation {
  int starts = 0;
  int finishes = 0;
  SuperFx* copy = nullptr;
  u16 r5 = 0;
  int arm = 1;
};

int on_start(void* user, SuperFx* live, u8* ramCopy) {
  Presentation* p = static_cast<Presentation*>(user);
  p->starts++;
  EXPECT_TRUE(superfx_is_running(live));
  EXPECT_NE(ramCopy, live->ram);
  return p->arm;
}

void on_finish(void* user, SuperFx* copy) {
  Presentation* p = static_cast<Presentation*>(user);
  p->finishes++;
  p->copy = copy;
  if (copy) p->r5 = copy->s.r[5].value;
}

TEST_F(ReplayTest, PresentationReplayRunsAfterTheArmedJobStops) {
  Presentation p;
  ASSERT_EQ(superfx_set_presentation_replay(g, 0x00, 0x8000, on_start, on_finish, &p), 1);
  start(0x00, 0x8000);
  EXPECT_EQ(p.starts, 1);
  EXPECT_TRUE(g->presentation->armed);
  ASSERT_TRUE(run());
  EXPECT_EQ(p.finishes, 1);
  ASSERT_NE(p.copy, nullptr);
  EXPECT_EQ(p.r5, 6);
  EXPECT_EQ(g->presentation->ram[0x10], 6) << "the copy stored into the RAM copy";
  EXPECT_FALSE(g->presentation->armed);

  // Not armed: the start callback runs, no replay follows.
  p = Presentation{};
  p.arm = 0;
  start(0x00, 0x8000);
  ASSERT_TRUE(run());
  EXPECT_EQ(p.starts, 1);
  EXPECT_EQ(p.finishes, 0);

  // Another entry point: no callback at all.
  p = Presentation{};
  put(0x100, stop());
  start(0x00, 0x8100);
  ASSERT_TRUE(run());
  EXPECT_EQ(p.starts, 0);

  superfx_set_enhancement_mode(g, 1);
  EXPECT_EQ(superfx_set_presentation_replay(g, 0x00, 0x8000, on_start, on_finish, &p), 0) << "outside mode 2";
}

// An armed presentation replay saved mid-job is armed again in a record that
// loads the state, and its copy finishes the job as the saved one would.
TEST_F(ReplayTest, ALoadedArmedJobIsReplayedOnceItStops) {
  Presentation p;
  ASSERT_EQ(superfx_set_presentation_replay(g, 0x00, 0x8000, on_start, on_finish, &p), 1);
  start(0x00, 0x8000);
  superfx_sync(g, 30);
  ASSERT_TRUE(superfx_is_running(g));
  std::vector<u8> image = save_gsu(g, ram);

  std::vector<u8> ram2(ram.size(), 0);
  SuperFx* f = superfx_create(rom.data(), (u32)rom.size(), ram2.data(), (u32)ram2.size());
  superfx_set_enhancement_mode(f, 2);
  Presentation q;
  ASSERT_EQ(superfx_set_presentation_replay(f, 0x00, 0x8000, on_start, on_finish, &q), 1);
  load_gsu(f, ram2, image);
  ASSERT_TRUE(run_from(f, 30));
  EXPECT_EQ(q.starts, 0) << "the job started before the save";
  EXPECT_EQ(q.finishes, 1);
  EXPECT_NE(q.copy, nullptr);
  EXPECT_EQ(q.r5, 6);
  EXPECT_EQ(f->presentation->ram[0x10], 6);
  superfx_destroy(f);
}

}  // namespace
