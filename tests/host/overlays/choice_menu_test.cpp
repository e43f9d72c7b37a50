// The choice menu with injected time and pad words: opening rules, the
// priming poll, edges and auto-repeat, choosing and cancelling by pad, key
// and finish, and the picture's panel layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/overlay_draw.h"
#include "host/overlays/choice_menu.h"

namespace {

// Opens the choice menu, feeds it pad words, keys and finish calls, and checks the selected index,
// the callback's answer and the pixels drawn. The menu is one shared state without a handle, so a
// test must close it before the next can open its own. The first poll after opening just takes
// note of what is held; later polls act on changes from it, which is why tests poll with 0 before
// pressing.
constexpr u32 kB = 0x1, kY = 0x2, kStart = 0x8, kUp = 0x10, kDown = 0x20, kA = 0x100;

// A choice of 99 means the callback has not run.
struct Result {
  int calls = 0;
  int choice = 99;
};

void record(int choice, void* user) {
  Result* r = static_cast<Result*>(user);
  r->calls++;
  r->choice = choice;
}

const char* const kStages[] = {"FOREST", "CAVES", "RIVER", "TOWER", "CASTLE"};

class ChoiceMenuTest : public ::testing::Test {
 protected:
  // Finishes with 0 because -1 is ignored when cancelling is not allowed and would leave the menu
  // open. The callback runs once more here, while result still exists.
  void TearDown() override {
    if (snes_choice_menu_is_open()) snes_choice_menu_finish(0);
    ASSERT_EQ(snes_choice_menu_is_open(), 0);
  }
  bool Open(int count, int initial, bool cancel) {
    return snes_choice_menu_open("STAGE SELECT", kStages, count, initial, cancel ? 1 : 0, record, &result) == 1;
  }
  Result result;
};

}  // namespace

TEST_F(ChoiceMenuTest, OpenRefusesBadArgumentsAndASecondMenu) {
  EXPECT_EQ(snes_choice_menu_open("T", kStages, 5, 0, 1, nullptr, &result), 0);
  EXPECT_EQ(snes_choice_menu_open("T", kStages, 0, 0, 1, record, &result), 0);
  EXPECT_EQ(snes_choice_menu_open("T", nullptr, 5, 0, 1, record, &result), 0);
  EXPECT_EQ(snes_choice_menu_is_open(), 0);
  const u32* px = nullptr;
  // With no menu open the call answers 0, and the null width and height are accepted.
  EXPECT_EQ(snes_choice_menu_overlay_image(&px, nullptr, nullptr), 0);
  ASSERT_TRUE(Open(5, 3, true));
  EXPECT_EQ(snes_choice_menu_selected(), 3);
  Result other;
  // Refused while the first menu is open, and that menu's callback stays uncalled.
  EXPECT_EQ(snes_choice_menu_open("T", kStages, 2, 0, 1, record, &other), 0);
  EXPECT_EQ(result.calls, 0);
}

TEST_F(ChoiceMenuTest, InitialIndexOutsideTheItemsSelectsTheFirst) {
  std::vector<std::string> names;
  for (int i = 0; i < 20; i++) names.push_back("ITEM " + std::to_string(i));
  std::vector<const char*> items;
  for (auto& n : names) items.push_back(n.c_str());
  // 16 and 19 lie within the twenty names passed but past the sixteen the menu keeps, so they
  // count as outside, like -1.
  for (int initial : {16, -1, 19}) {
    ASSERT_EQ(snes_choice_menu_open(nullptr, items.data(), 20, initial, 1, record, &result), 1);
    EXPECT_EQ(snes_choice_menu_selected(), 0) << initial;
    // Only sixteen items: Up from the first wraps to the sixteenth.
    snes_choice_menu_poll_nav(0, 0);
    snes_choice_menu_poll_nav(kUp, 10);
    EXPECT_EQ(snes_choice_menu_selected(), 15);
    snes_choice_menu_finish(20);
    EXPECT_EQ(result.choice, -1) << "a choice past the items ends with -1";
  }
}

TEST_F(ChoiceMenuTest, HeldButtonsWhenOpeningNeitherChooseNorMove) {
  ASSERT_TRUE(Open(5, 1, true));
  snes_choice_menu_poll_nav(kA | kY, 1000);  // primes only
  // The same buttons still held are no new press. A must be seen released, at 1032, before
  // pressing it at 1048 chooses.
  snes_choice_menu_poll_nav(kA | kY, 1016);
  EXPECT_EQ(result.calls, 0);
  snes_choice_menu_poll_nav(0, 1032);
  snes_choice_menu_poll_nav(kA, 1048);
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.choice, 1);
  EXPECT_EQ(snes_choice_menu_is_open(), 0);
}

TEST_F(ChoiceMenuTest, HoldingADirectionRepeatsAfterTheDelay) {
  struct Step {
    u32 pad, now;
    int selected;
  } steps[] = {
      {0, 0, 0},         {kDown, 100, 1},  {kDown, 300, 1},        {kDown, 449, 1},        {kDown, 450, 2},
      {kDown, 500, 2},   {kDown, 540, 3},  {kDown, 629, 3},        {kDown, 630, 4},        {kDown, 720, 0},
      // Down newly pressed on top of Up moves once; both held never repeat.
      {0, 730, 0},       {kUp, 740, 4},    {kUp | kDown, 750, 0},  {kUp | kDown, 2000, 0}, {kUp, 2010, 0},
      {kUp, 2359, 0},    {kUp, 2360, 4},
  };
  ASSERT_TRUE(Open(5, 0, true));
  // Down pressed at 100 moves at once, repeats 350 later at 450, then each 90: 540, 630 and 720,
  // the last wrapping from item 4 to 0. When Down is let go at 2010 with Up still held, the delay
  // starts again, so Up moves at 2010 + 350 = 2360.
  for (const Step& s : steps) {
    snes_choice_menu_poll_nav(s.pad, s.now);
    EXPECT_EQ(snes_choice_menu_selected(), s.selected) << "at " << s.now;
  }
  EXPECT_EQ(result.calls, 0);
}

TEST_F(ChoiceMenuTest, ChooseAndCancelPaths) {
  struct Case {
    const char* name;
    bool cancel_allowed;
    u32 pad;     // pressed after priming; 0 for none
    int key;     // sent after the pad; 0 for none
    int finish;  // finish call after both; 1000 for none
    int calls, choice;
  } cases[] = {
      {"A", true, kA, 0, 1000, 1, 2},
      {"B", false, kB, 0, 1000, 1, 2},
      {"Start", false, kStart, 0, 1000, 1, 2},
      {"A beats Y", true, kA | kY, 0, 1000, 1, 2},
      {"Y cancels", true, kY, 0, 1000, 1, -1},
      {"Y without cancel", false, kY, 0, 1000, 0, 99},
      {"Return", false, 0, 13, 1000, 1, 2},
      {"Space", false, 0, 32, 1000, 1, 2},
      {"keypad Enter", false, 0, 0x40000058, 1000, 1, 2},
      {"Escape cancels", true, 0, 27, 1000, 1, -1},
      {"Escape without cancel", false, 0, 27, 1000, 0, 99},
      {"other key", true, 0, 'x', 1000, 0, 99},
      {"finish 4", false, 0, 0, 4, 1, 4},
      {"finish 5 of 5 items", false, 0, 0, 5, 1, -1},
      {"finish -3", true, 0, 0, -3, 1, -3},
      {"finish -1 without cancel", false, 0, 0, -1, 0, 99},
  };
  // Without cancel, Y, Escape and finish -1 leave the menu open and the choice at 99. An index
  // past the items still ends it with -1, and with cancel allowed -3 reaches the callback
  // unchanged.
  for (const Case& c : cases) {
    result = Result{};
    ASSERT_TRUE(Open(5, 2, c.cancel_allowed)) << c.name;
    snes_choice_menu_poll_nav(0, 0);
    if (c.pad) snes_choice_menu_poll_nav(c.pad, 16);
    if (c.key) snes_choice_menu_handle_key(c.key, 0);
    if (c.finish != 1000) snes_choice_menu_finish(c.finish);
    EXPECT_EQ(result.calls, c.calls) << c.name;
    EXPECT_EQ(result.choice, c.choice) << c.name;
    EXPECT_EQ(snes_choice_menu_is_open(), c.calls == 0 ? 1 : 0) << c.name;
    // A menu that ignored its input must be closed, or the next case's Open is refused. This calls
    // record again, hence the fresh result at the top of the loop.
    if (snes_choice_menu_is_open()) snes_choice_menu_finish(0);
  }
  // A repeated key is ignored.
  result = Result{};
  ASSERT_TRUE(Open(5, 2, true));
  snes_choice_menu_handle_key(13, 1);
  EXPECT_EQ(result.calls, 0);
}

namespace {

int g_reopen_count;
void reopen(int choice, void* user) {
  record(choice, user);
  static const char* const items[] = {"YES", "NO"};
  // Opens a second menu on the first call alone, so that the finish in TearDown, which comes back
  // here, does not open a third.
  if (g_reopen_count++ == 0) {
    // The menu is already closed when its callback runs; otherwise the open below would be
    // refused.
    EXPECT_EQ(snes_choice_menu_is_open(), 0);
    EXPECT_EQ(snes_choice_menu_open("AGAIN", items, 2, 1, 1, reopen, user), 1);
  }
}

}  // namespace

TEST_F(ChoiceMenuTest, TheCallbackMayOpenTheNextMenu) {
  static const char* const items[] = {"ONE", "TWO"};
  g_reopen_count = 0;
  ASSERT_EQ(snes_choice_menu_open("FIRST", items, 2, 0, 1, reopen, &result), 1);
  snes_choice_menu_handle_key(13, 0);
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.choice, 0);
  EXPECT_EQ(snes_choice_menu_is_open(), 1);
  // Item 1 is the second menu's initial index; the first menu stood at 0.
  EXPECT_EQ(snes_choice_menu_selected(), 1);
}

TEST_F(ChoiceMenuTest, PictureLayout) {
  ASSERT_TRUE(Open(5, 1, true));
  const u32* px;
  int w, h;
  ASSERT_EQ(snes_choice_menu_overlay_image(&px, &w, &h), 1);
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 448);
  // L = 12 ("STAGE SELECT"), D = max(192, 248) = 248; panel at (116, 124),
  // 280 x 200.
  auto at = [&](int x, int y) { return px[y * 512 + x]; };
  // Edges are checked in pairs, one pixel outside (0, nothing drawn) and one on the border. The
  // panel is 248 + 32 = 280 wide and 5 * 24 + 80 = 200 high, so its last column is 116 + 279 = 395
  // and its last row 124 + 199 = 323.
  EXPECT_EQ(at(115, 200), 0u);
  EXPECT_EQ(at(116, 200), 0xFF6A7A90u);
  EXPECT_EQ(at(395, 200), 0xFF6A7A90u);
  EXPECT_EQ(at(396, 200), 0u);
  EXPECT_EQ(at(200, 124), 0xFF6A7A90u);
  EXPECT_EQ(at(200, 323), 0xFF6A7A90u);
  EXPECT_EQ(at(117, 125), 0xE0101820u);
  // The selected row (item 1) has its bar at (120, 188), 272 x 24.
  EXPECT_EQ(at(120, 188), 0xFF2C4A78u);
  // The bar's last pixel: 120 + 272 - 1 = 391 and 188 + 24 - 1 = 211.
  EXPECT_EQ(at(391, 211), 0xFF2C4A78u);
  EXPECT_EQ(at(120, 187), 0xE0101820u);
  // Its text "> CAVES" at (132, 192), scale 2: the '>' glyph in white.
  const u8* gt = snes_ovl_font8_glyph('>');
  // Bit 0 of a glyph row is its leftmost pixel. At scale 2 a font pixel covers two picture pixels
  // each way, so every second one is read.
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++)
      EXPECT_EQ(at(132 + 2 * c, 192 + 2 * r) == 0xFFFFFFFFu, (gt[r] >> c & 1) != 0) << c << "," << r;
  // The title, centred at x = 116 + (248 - 192 + 32) / 2 = 160, y 140, in gold.
  int gold = 0;
  for (int y = 140; y < 156; y++)
    for (int x = 0; x < 512; x++)
      if (at(x, y) == 0xFFFFD24Du) {
        gold++;
        EXPECT_GE(x, 160);
        EXPECT_LT(x, 160 + 192);
      }
  EXPECT_GT(gold, 0);
  // The footer at y = 124 + 40 + 120 + 4 + 12 = 300, x = 116.
  bool footer = false;
  for (int y = 300; y < 308; y++)
    for (int x = 116; x < 116 + 248; x++) footer |= at(x, y) == 0xFF9AA4B0u;
  EXPECT_TRUE(footer);
  // Moving the selection redraws the bar one row down.
  snes_choice_menu_poll_nav(0, 0);
  snes_choice_menu_poll_nav(kDown, 10);
  // The picture must be asked for again after a move. The lambda holds px by reference, so it
  // reads whatever pointer this call gives.
  ASSERT_EQ(snes_choice_menu_overlay_image(&px, &w, &h), 1);
  EXPECT_EQ(at(120, 188), 0xE0101820u);
  EXPECT_EQ(at(120, 212), 0xFF2C4A78u);
}

TEST_F(ChoiceMenuTest, SixteenItemsOverflowThePictureAndClip) {
  std::vector<const char*> items(16, "X");
  ASSERT_EQ(snes_choice_menu_open("T", items.data(), 16, 0, 0, record, &result), 1);
  const u32* px;
  int w, h;
  ASSERT_EQ(snes_choice_menu_overlay_image(&px, &w, &h), 1);
  // y0 = (368 - 384) / 2 = -8, height 464: the top and bottom edges are off
  // the picture, the fill covers rows 0 and 447.
  const int x0 = (480 - 120) / 2;
  EXPECT_EQ(px[0 * 512 + x0 + 5], 0xE0101820u);
  // The panel runs from row -8 to row 455, so its bottom border lies below the picture and row 447
  // shows fill.
  EXPECT_EQ(px[447 * 512 + x0 + 5], 0xE0101820u);
  EXPECT_EQ(px[100 * 512 + x0], 0xFF6A7A90u);
  EXPECT_EQ(px[100 * 512 + x0 - 1], 0u);
  // The first row's bar starts at y = -8 + 40 = 32.
  EXPECT_EQ(px[32 * 512 + x0 + 4], 0xFF2C4A78u);
  EXPECT_EQ(px[31 * 512 + x0 + 4], 0xE0101820u);
}
