// The frozen-game overlay pieces: the doubled frozen frame with a panel or a
// strip and the OSD over it, the PPM dump, the event pump's quit and keys,
// the choice-menu loop's automatic choice and quit handling, and the main
// loop's overlay step around the save-state menu.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/overlays/choice_menu.h"
#include "host/overlays/frozen_loops.h"
#include "host/input/input.h"
#include "host/loop/main_loop.h"
#include "host/overlays/osd.h"
#include "host/overlays/state_menu.h"
#include "runtime/core/state/rewind.h"
#include "tests/host/host_test_util.h"

namespace {

// Neither colour can be mistaken for the 0 of an empty picture, the 0xDEADBEEF padding or a pixel
// of the numbered test frame, so finding one in the target proves that the overlay was drawn
// there.
constexpr u32 kPanel = 0xFF102030u, kStrip = 0xFF405060u;

// A canvas twice the frame's size with three spare pixels at the end of each row. Code that steps
// rows by the width instead of the pitch lands in the wrong place and shows up.
struct Target {
  int w, h, pitch_px;
  std::vector<u32> px;
  Target(int frame_w, int frame_h) : w(2 * frame_w), h(2 * frame_h), pitch_px(2 * frame_w + 3) {
    // The fill covers the padding too, so both a pixel never written and a write past the row's
    // end can be seen.
    px.assign((size_t)(pitch_px * h), 0xDEADBEEFu);
  }
  // Steps by the pitch, so x may run up to pitch_px - 1 to look into the padding. There is no
  // bounds check.
  u32 at(int x, int y) const { return px[(size_t)(y * pitch_px + x)]; }
  // Rows [top, bottom) whose first pixel has the colour.
  std::pair<int, int> rows_of(u32 colour) const {
    // Samples only the middle column and keeps the first match and one past the last, so a gap
    // between them goes unnoticed. Without a match it gives {-1, -1}.
    int top = -1, bottom = -1;
    for (int y = 0; y < h; y++)
      if (at(w / 2, y) == colour) {
        if (top < 0) top = y;
        bottom = y + 1;
      }
    return {top, bottom};
  }
};

class FrozenTest : public ::testing::Test {
 protected:
  // The OSD state outlives a test, and a toast left over would be composed into pixels that are
  // compared exactly.
  void SetUp() override { snes_osd_clear_all(); }
  void TearDown() override { snes_osd_clear_all(); }
};

}  // namespace

TEST_F(FrozenTest, WithoutAFrozenFrameThePanelSitsOnBlack) {
  // The panel is as large as the doubled 256 x 224 target, so panel and target coordinates are the
  // same.
  std::vector<u32> panel(512 * 448, 0);
  for (int y = 100; y < 348; y++)
    for (int x = 100; x < 412; x++) panel[(size_t)(y * 512 + x)] = kPanel;
  Target t(256, 224);
  ComposeFrozenTarget(t.px.data(), t.pitch_px * 4, 256, 224, nullptr, 0, 0, {panel.data(), 512, 448, false});
  for (int y = 0; y < t.h; y++)
    for (int x = 0; x < t.pitch_px; x++) {
      // The padding is tested first: x from 512 to 514 must keep its fill, whatever the row holds.
      u32 want = x >= t.w ? 0xDEADBEEFu : (x >= 100 && x < 412 && y >= 100 && y < 348) ? kPanel : 0u;
      ASSERT_EQ(t.at(x, y), want) << x << "," << y;
    }
}

TEST_F(FrozenTest, FrozenFrameIsDoubledAndStripsSitAtTheBottom) {
  const int fw = 200, fh = 150;
  std::vector<u32> frame((size_t)(fw * fh));
  // Each pixel carries its own index, so a pixel fetched from the wrong place cannot pass as the
  // right one.
  for (int i = 0; i < fw * fh; i++) frame[(size_t)i] = 0xFF000000u | (u32)i;
  // The step lies between 150 rows, half of the 300, and 151: up to half, a strip keeps its
  // height, while both taller ones come out at a third, 100 rows.
  struct Case {
    int strip_h;
    int rows;  // expected strip height on the 400 x 300 target
  } cases[] = {{120, 120}, {150, 150}, {151, 100}, {600, 100}};
  for (const Case& c : cases) {
    std::vector<u32> strip((size_t)(512 * c.strip_h), kStrip);
    Target t(fw, fh);
    ComposeFrozenTarget(t.px.data(), t.pitch_px * 4, fw, fh, frame.data(), fw, fh, {strip.data(), 512, c.strip_h, true});
    EXPECT_EQ(t.rows_of(kStrip), std::make_pair(t.h - c.rows, t.h)) << c.strip_h;
    EXPECT_EQ(t.at(0, t.h - 1), kStrip);
    // With the bottom left corner above, this shows the 512-wide strip spanning all 400 target
    // pixels.
    EXPECT_EQ(t.at(t.w - 1, t.h - c.rows), kStrip);
    // The odd steps reach even and odd coordinates, so both copies of a doubled pixel are sampled.
    // Target (5, 7), for example, must equal frame pixel (2, 3), index 3 * 200 + 2 = 602.
    for (int y = 0; y < t.h - c.rows; y += 7)
      for (int x = 0; x < t.w; x += 5) ASSERT_EQ(t.at(x, y), frame[(size_t)((y / 2) * fw + x / 2)]) << x << "," << y;
    EXPECT_EQ(t.at(t.w, 0), 0xDEADBEEFu) << "the pitch padding stays";
  }
}

TEST_F(FrozenTest, OsdIsComposedAtTheTargetsScale) {
  // No clock is injected here, so the long duration keeps the toast up through both compositions.
  snes_osd_push("HI", 100000);
  for (int fw : {255, 256}) {
    Target t(fw, 224);
    ComposeFrozenTarget(t.px.data(), t.pitch_px * 4, fw, 224, nullptr, 0, 0, {});
    // Divisor 2 below 256 pixels: the 40 x 24 box at (2, 2), 20 x 12.
    const int d = fw < 256 ? 2 : 1;
    // Two opposite corners must be inside the box and the pixels just right and left of it
    // outside. At divisor 1 the box covers x 4 to 43 and y 4 to 27, at divisor 2 x 2 to 21 and y 2
    // to 13.
    EXPECT_EQ(t.at(4 / d, 4 / d), 0xFF202020u) << fw;
    EXPECT_EQ(t.at(4 / d + 40 / d - 1, 4 / d + 24 / d - 1), 0xFF202020u) << fw;
    EXPECT_EQ(t.at(4 / d + 40 / d, 4 / d), 0u) << fw;
    EXPECT_EQ(t.at(4 / d - 1, 4 / d), 0u) << fw;
  }
}

TEST(FrozenDump, PpmHeaderAndPixelsRowByRow) {
  host_test::TempDir dir;
  // The third value of each row is padding and must not reach the file. The alpha bytes differ to
  // show that they are dropped.
  const u32 px[2 * 3] = {0xFF010203u, 0x00A0B0C0u, 0x12345678u, 0, 0xFFFFFFFFu, 0x80112233u};
  // Two rows of two pixels with a pitch of three.
  ASSERT_TRUE(WriteOverlayPpm((dir / "dump.ppm").c_str(), px, 12, 2, 2));
  // The black pixel needs the explicit length 3, since a plain literal would end at its first zero
  // byte.
  const std::string want = std::string("P6\n2 2\n255\n") + "\x01\x02\x03\xA0\xB0\xC0" + std::string("\0\0\0", 3) +
                           "\xFF\xFF\xFF";
  EXPECT_EQ(host_test::ReadFile(dir / "dump.ppm"), want);
  EXPECT_FALSE(WriteOverlayPpm((dir / "missing/dump.ppm").c_str(), px, 12, 2, 2));
}

namespace {

struct Choice {
  // 99 is neither an item index nor the -1 of a cancelled menu, so it means that the callback
  // never ran.
  int calls = 0, value = 99;
};
void record(int choice, void* user) {
  static_cast<Choice*>(user)->calls++;
  static_cast<Choice*>(user)->value = choice;
}

class FrozenLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)); }
  void TearDown() override {
    // A test that stops at a failed assertion may leave the menu open or the variable set, and
    // both would carry over into the next test.
    if (snes_choice_menu_is_open()) snes_choice_menu_finish(0);
    unsetenv("VELMORA_CHOICE_MENU_AUTO");
    SDL_Quit();
  }
  void Push(SDL_EventType type, SDL_Keycode key = 0) {
    SDL_Event e = {};
    e.type = type;
    // A quit event has no key, so the key field is written only when one is given.
    if (key) e.key.key = key;
    ASSERT_TRUE(SDL_PushEvent(&e));
  }
};

const char* const kItems[] = {"ONE", "TWO", "THREE"};

}  // namespace

TEST_F(FrozenLoopTest, PumpHandsKeysToTheMenuAndQuitClearsRunning) {
  Choice c;
  ASSERT_EQ(snes_choice_menu_open("T", kItems, 3, 1, 0, record, &c), 1);
  bool running = true;
  Push(SDL_EVENT_KEY_DOWN, SDLK_RETURN);
  PumpOverlayEvents(&running, OverlayChoiceMenuKey);
  EXPECT_TRUE(running);
  EXPECT_EQ(c.calls, 1);
  // Return confirms item 1, the one the menu was opened on.
  EXPECT_EQ(c.value, 1);
  Push(SDL_EVENT_QUIT);
  PumpOverlayEvents(&running, OverlayChoiceMenuKey);
  EXPECT_FALSE(running);
}

TEST_F(FrozenLoopTest, ChoiceLoopAutomaticChoiceAndQuit) {
  // A setting is read as a number, hexadecimal included, and 5 is outside the three items, so it
  // reports -1.
  struct Case {
    const char* setting;
    bool cancel;
    bool quit;
    int calls, value;
    bool open_after;
  } cases[] = {
      {"2", false, false, 1, 2, false},
      {"0x1", false, false, 1, 1, false},
      {"5", false, false, 1, -1, false},
      {nullptr, false, true, 0, 99, true},  // quit without cancel leaves the menu open
      {nullptr, true, true, 1, -1, false},
  };
  for (const Case& c : cases) {
    if (c.setting) {
      setenv("VELMORA_CHOICE_MENU_AUTO", c.setting, 1);
    } else {
      // Otherwise the "5" of the case before would still answer the menu ahead of the quit event.
      unsetenv("VELMORA_CHOICE_MENU_AUTO");
    }
    Choice result;
    ASSERT_EQ(snes_choice_menu_open("T", kItems, 3, 0, c.cancel ? 1 : 0, record, &result), 1);
    // The event must be queued before the loop starts, as nothing can push one while it runs.
    if (c.quit) Push(SDL_EVENT_QUIT);
    bool running = true;
    RunChoiceMenuLoop(&running);
    EXPECT_EQ(running, !c.quit);
    EXPECT_EQ(result.calls, c.calls) << (c.setting ? c.setting : "quit");
    EXPECT_EQ(result.value, c.value) << (c.setting ? c.setting : "quit");
    EXPECT_EQ(snes_choice_menu_is_open() != 0, c.open_after);
    if (snes_choice_menu_is_open()) snes_choice_menu_finish(0);
  }
}

TEST_F(FrozenLoopTest, OverlayStepOpensTheStateMenuByChordOrHotkeyAndHidesHeldButtons) {
  struct Case {
    const char* name;
    u32 guest;
    bool hotkey;
    SDL_EventType event;
    SDL_Keycode key;
    bool ran, running;
  } cases[] = {
      {"nothing open", 0, false, SDL_EVENT_KEY_DOWN, SDLK_ESCAPE, false, true},
      {"chord, Escape closes", 0x804, false, SDL_EVENT_KEY_DOWN, SDLK_ESCAPE, true, true},
      {"hotkey, Backspace closes", 0, true, SDL_EVENT_KEY_DOWN, SDLK_BACKSPACE, true, true},
      {"quit closes and ends", 0x804, false, SDL_EVENT_QUIT, 0, true, false},
  };
  for (const Case& c : cases) {
    // Feeds one poll without buttons, so each 0x804 case starts from a released chord.
    snes_savestate_menu_poll_open(0);
    g_overlay_release_mask = 0;
    g_input_state = 0x001;  // B held on the keyboard
    g_reset_clock = 0;
    // The first case opens no menu, so its Escape can still be queued and would reach the next
    // case's menu.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    Push(c.event, c.key);
    bool running = true;
    EXPECT_EQ(RunFrozenOverlays(c.guest, false, c.hotkey, &running), c.ran) << c.name;
    EXPECT_EQ(running, c.running) << c.name;
    EXPECT_EQ(snes_savestate_menu_is_open(), 0) << c.name;
    EXPECT_EQ(g_frozen_overlay_open, 0) << c.name;
    // After a loop: B stays hidden from the game and the frame clocks reset.
    EXPECT_EQ(g_overlay_release_mask, c.ran ? 0x001u : 0u) << c.name;
    EXPECT_EQ(g_reset_clock, c.ran ? 1 : 0) << c.name;
  }
  // These globals are shared with the other tests of the program, so they go back to zero.
  g_input_state = 0;
  g_overlay_release_mask = 0;
  g_reset_clock = 0;
  snes_savestate_menu_filter_guest_input(0);
}

// The rewind key with no strip to open says why on screen and in the
// terminal: rewind is off, or (right after a start, a load or a reset) it has
// not kept two snapshots yet (before, that said nothing at all).
TEST_F(FrozenLoopTest, TheRewindKeyThatOpensNothingSaysWhy) {
  const struct Case {
    const char* what;
    bool enabled;
    const char* toast;
    const char* said;
  } cases[] = {
      {"rewind off", false, "] toast: Rewind is off\n", "[rewind] rewind is off, so there is nothing to go back to"},
      {"nothing kept yet", true, "] toast: Nothing to rewind to yet\n",
       "[rewind] nothing to go back to yet: rewind keeps a snapshot every 6 frames and opens once it holds two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    snes_rewind_shutdown();
    // The last argument is the snapshot interval that the expected message quotes as "every 6
    // frames"; change both together.
    snes_rewind_set_defaults(c.enabled ? 1 : 0, 60, 6);
    // Capturing starts before the configure call, so its output may be in the text too. The checks
    // therefore search for a part instead of comparing the whole.
    testing::internal::CaptureStderr();
    snes_rewind_configure();
    bool running = true;
    EXPECT_FALSE(RunFrozenOverlays(0, true, false, &running));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(running);
    EXPECT_FALSE(snes_rewind_is_open());
    EXPECT_NE(err.find(c.toast), std::string::npos) << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
  }
  snes_rewind_shutdown();
  // Leaves rewind on by default again for later tests, since the last settings would otherwise
  // stay in force.
  snes_rewind_set_defaults(1, 60, 6);
}
