// The rewind ring over a running game: configuration, stepping, committing,
// the filmstrip, and resuming to the same state as a straight run.
#include "runtime/core/state/rewind.h"
#include "state_fixture.h"

namespace {

struct EnvCase {
  const char* depth;
  const char* interval;
  int want_depth;
  int want_interval;
};

void configure_with(const char* depth, const char* interval) {
  snes_rewind_shutdown();
  if (depth) setenv("VELMORA_REWIND_DEPTH", depth, 1);
  if (interval) setenv("VELMORA_REWIND_INTERVAL", interval, 1);
  snes_rewind_configure();
  unsetenv("VELMORA_REWIND_DEPTH");
  unsetenv("VELMORA_REWIND_INTERVAL");
}

// A game record of a size the test sets, behind the frame driver's: a
// snapshot grows when it does.
u32 g_record_size;
u32 g_loaded_record_size;

void save_sized_record(SaveLoadInfo* s) {
  snes_beam_frame_driver_state_save_extra(s);
  u32 n = g_record_size;
  saveload_bytes(s, &n, sizeof n);
  std::vector<u8> record(n, 0x5A);
  saveload_bytes(s, record.data(), n);
}

void load_sized_record(SaveLoadInfo* s, u32 version) {
  snes_beam_frame_driver_state_load_extra(s, version);
  u32 n = 0;
  saveload_bytes(s, &n, sizeof n);
  if (n > (8u << 20)) {
    RtlStateStreamFail(s);
    return;
  }
  std::vector<u8> record(n);
  saveload_bytes(s, record.data(), n);
  g_loaded_record_size = n;
}

}  // namespace

class RewindTest : public StateFixture {
 protected:
  void TearDown() override {
    snes_rewind_shutdown();
    snes_rewind_set_defaults(1, 60, 6);
    StateFixture::TearDown();
  }
  // One frame as the host runs it: emulate, present a picture, note the frame.
  void host_frame() {
    RtlRunFrame(state_test::scripted_pads(snes_frame_counter));
    static u32 picture[256 * 224];
    for (u32 i = 0; i < 256 * 224; i++) picture[i] = snes_frame_counter * 0x010203u + i;
    snes_rewind_note_framebuffer(picture, 256, 224);
    snes_rewind_note_frame();
  }
};

TEST_F(RewindTest, EnvironmentOverridesAreClamped) {
  const EnvCase cases[] = {{"2", nullptr, 4, 6}, {"1000", nullptr, 240, 6}, {nullptr, "0", 60, 1},
                           {nullptr, "99", 60, 60}, {"12", "3", 12, 3}};
  for (const EnvCase& c : cases) {
    configure_with(c.depth, c.interval);
    EXPECT_EQ(snes_rewind_depth(), c.want_depth);
    EXPECT_EQ(snes_rewind_interval(), c.want_interval);
    EXPECT_TRUE(snes_rewind_enabled());
  }
  for (const char* off : {"0", "0yes"}) {
    snes_rewind_shutdown();
    setenv("VELMORA_REWIND", off, 1);
    snes_rewind_configure();
    unsetenv("VELMORA_REWIND");
    EXPECT_FALSE(snes_rewind_enabled());
    for (int i = 0; i < 12; i++) host_frame();
    EXPECT_FALSE(snes_rewind_open());
  }
}

TEST_F(RewindTest, StepsCommitsAndOverwritesTheOldest) {
  snes_rewind_set_defaults(1, 5, 2);
  configure_with(nullptr, nullptr);
  for (int i = 0; i < 10; i++) host_frame();
  ASSERT_EQ(snes_rewind_count(), 5);
  ASSERT_TRUE(snes_rewind_open());
  for (int i = 0; i < 9; i++) snes_rewind_step(-1);
  EXPECT_EQ(snes_rewind_selection(), 4);
  EXPECT_FLOAT_EQ(snes_rewind_selected_seconds(), 2 * 4 / 60.0f);
  for (int i = 0; i < 9; i++) snes_rewind_step(1);
  EXPECT_EQ(snes_rewind_selection(), 0);
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_FALSE(snes_rewind_is_open());
  EXPECT_EQ(snes_rewind_count(), 3);
  EXPECT_EQ(snes_rewind_selection(), 0);
  EXPECT_EQ(snes_frame_counter, 6u);  // the snapshot taken after frame 6 is the newest now

  // The ring keeps growing to its depth and then replaces the oldest slot.
  for (int i = 0; i < 20; i++) host_frame();
  EXPECT_EQ(snes_rewind_count(), 5);
}

TEST_F(RewindTest, ResumingFromTheRingEqualsAStraightRun) {
  snes_rewind_set_defaults(1, 8, 4);
  configure_with(nullptr, nullptr);
  std::vector<std::vector<u8>> straight;
  for (int i = 0; i < 60; i++) {
    host_frame();
    straight.emplace_back(g_ram, g_ram + sizeof(g_ram));
  }
  ASSERT_TRUE(snes_rewind_open());
  for (int i = 0; i < 3; i++) snes_rewind_step(-1);
  snes_rewind_commit();
  u32 resumed_at = snes_frame_counter;
  ASSERT_EQ(resumed_at, 48u);
  EXPECT_EQ(std::vector<u8>(g_ram, g_ram + sizeof(g_ram)), straight[resumed_at - 1]);
  while (snes_frame_counter < 60) {
    host_frame();
    ASSERT_EQ(std::vector<u8>(g_ram, g_ram + sizeof(g_ram)), straight[snes_frame_counter - 1])
        << "frame " << snes_frame_counter;
  }
}

// The ring's slots are sized at its first snapshot; a later snapshot larger
// than that is kept all the same, in the newest slot and in every one after.
TEST_F(RewindTest, SnapshotLargerThanItsSlotIsKept) {
  g_record_size = 16;
  game.state_save_extra = save_sized_record;
  game.state_load_extra = load_sized_record;
  snes_rewind_set_defaults(1, 6, 1);
  configure_with(nullptr, nullptr);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; i++) host_frame();
  const size_t first = RtlSaveSnapshotToMemory(nullptr, 0);
  g_record_size = (u32)first;  // well past the slot's headroom
  for (int i = 0; i < 3; i++) host_frame();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(snes_rewind_count(), 5);
  EXPECT_NE(said.find("[snes_rewind] snapshot grew to"), std::string::npos) << said;

  // The grown snapshots load, the newest and older ones alike, also from
  // slots that held smaller snapshots before the ring wrapped.
  for (int selection : {0, 1, 3}) {
    SCOPED_TRACE("selection " + std::to_string(selection));
    for (int i = 0; i < 2; i++) host_frame();
    const u32 frame = snes_frame_counter;
    ASSERT_TRUE(snes_rewind_open());
    for (int i = 0; i < selection; i++) snes_rewind_step(-1);
    g_loaded_record_size = 0;
    snes_rewind_commit();
    EXPECT_EQ(snes_frame_counter, frame - (u32)selection);
    EXPECT_EQ(g_loaded_record_size, (u32)first);
  }
}

TEST_F(RewindTest, RefusedSnapshotKeepsTheGame) {
  snes_rewind_set_defaults(1, 4, 1);
  configure_with(nullptr, nullptr);
  for (int i = 0; i < 4; i++) host_frame();
  game.save_allowed = [] { return false; };  // every load refused from here on
  std::vector<u8> ram(g_ram, g_ram + sizeof(g_ram));
  u32 counter = snes_frame_counter;
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_EQ(snes_frame_counter, counter);
  EXPECT_EQ(std::vector<u8>(g_ram, g_ram + sizeof(g_ram)), ram);
  EXPECT_EQ(snes_rewind_count(), 4);
}

TEST_F(RewindTest, FilmstripShowsTheNewestSelectedOnTheRight) {
  snes_rewind_set_defaults(1, 10, 1);
  configure_with(nullptr, nullptr);
  u32* px = nullptr;
  int w = -1, h = -1;
  EXPECT_FALSE(snes_rewind_overlay_image(&px, &w, &h));
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 0);
  for (int i = 0; i < 8; i++) host_frame();
  ASSERT_TRUE(snes_rewind_open());
  ASSERT_TRUE(snes_rewind_overlay_image(&px, &w, &h));
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 176);
  auto at = [&](int x, int y) { return px[y * 512 + x]; };
  EXPECT_EQ(at(300, 120), 0xE0101014u);  // background
  EXPECT_EQ(at(12, 31), 0xFFE0E0E0u);   // timeline fully lit at selection 0
  EXPECT_EQ(at(499, 33), 0xFFE0E0E0u);
  EXPECT_EQ(at(5, 150), 0xFF171B25u);   // footer
  // Frame 5 (rightmost) is the newest and selected: white, two pixels thick.
  int x5 = 12 + 78 * 5;
  EXPECT_EQ(at(x5 - 1, 41), 0xFFFFFFFFu);
  EXPECT_EQ(at(x5, 42), 0xFFFFFFFFu);
  EXPECT_EQ(at(x5 + 72, 105), 0xFFFFFFFFu);
  // Frame 4 is not selected: grey one-pixel frame around its picture.
  int x4 = 12 + 78 * 4;
  EXPECT_EQ(at(x4 - 1, 41), 0xFF404048u);
  EXPECT_NE(at(x4, 42), 0xFFFFFFFFu);
  EXPECT_EQ(at(x4 + 10, 60) >> 24, 0xFFu);  // picture pixels are opaque
  // The title, the age, and the footer's badges and labels are drawn.
  auto count_in = [&](int x0, int y0, int x1, int y1, u32 colour) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += at(x, y) == colour;
    return n;
  };
  EXPECT_GT(count_in(12, 10, 12 + 6 * 16, 26, 0xFFFFD24Du), 0);    // "REWIND"
  EXPECT_GT(count_in(500 - 5 * 16, 10, 500, 26, 0xFFE2E5EBu), 0);  // "-0.0S"
  EXPECT_EQ(count_in(0, 0, 500 - 5 * 16, 30, 0xFFE2E5EBu), 0);
  EXPECT_GT(count_in(12, 145, 31, 164, 0xFF6BE06Bu), 0);           // A badge
  EXPECT_GT(count_in(120, 145, 139, 164, 0xFFFF6B6Bu), 0);         // B badge
  EXPECT_GT(count_in(36, 150, 36 + 6 * 8, 158, 0xFFE2E5EBu), 0);   // "SELECT"
  EXPECT_GT(count_in(144, 150, 144 + 4 * 8, 158, 0xFFE2E5EBu), 0); // "BACK"

  snes_rewind_step(-1);
  snes_rewind_step(-1);
  ASSERT_TRUE(snes_rewind_overlay_image(&px, &w, &h));
  int x3 = 12 + 78 * 3;
  EXPECT_EQ(at(x3 - 1, 41), 0xFFFFFFFFu);
  EXPECT_EQ(at(x5 - 1, 41), 0xFF404048u);
  int lit = 488 - 2 * 488 / 7;
  EXPECT_EQ(at(12 + lit - 1, 31), 0xFFE0E0E0u);
  EXPECT_EQ(at(12 + lit, 31), 0xFF303030u);
  snes_rewind_close();
  EXPECT_FALSE(snes_rewind_is_open());
}
