// The on-screen display with an injected clock: toast and indicator expiry
// and the one extra presentation after it, the frame-rate and turbo status
// line, the volume bar, caption line breaks and anchors, and where the
// composition puts each element.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/overlay_draw.h"
#include "host/overlays/osd.h"
#include "tests/host/overlays/osd_text.h"

using osd_text::box_row_text;

namespace {

u32 g_now;
u64 g_counter;
u64 g_freq;

class OsdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 100000;
    g_counter = 0;
    g_freq = 60000;
    static const OsdClock clock = {[] { return g_now; }, [] { return g_counter; }, [] { return g_freq; }};
    snes_osd_set_clock(&clock);
    snes_osd_clear_all();
  }
  void TearDown() override {
    snes_osd_clear_all();
    snes_osd_set_clock(nullptr);
  }
};

// The caption pages shown one after the other, read through the layout,
// each looked at when it shows and again at the end of its time `ms`.
struct Page {
  int page, pages;
  std::vector<std::string> lines;
};
std::vector<Page> shown_pages(u32* now, int ms) {
  std::vector<Page> shown;
  for (int i = 0; i < 20; i++) {
    const char* lines[4];
    Page p;
    const int n = snes_osd_caption_page(lines, 4, &p.page, &p.pages);
    if (n == 0) break;
    EXPECT_LE(n, 3);
    p.lines.assign(lines, lines + n);
    *now += (u32)ms - 1;
    const char* still[4];
    snes_osd_caption_page(still, 4, nullptr, nullptr);
    EXPECT_EQ(std::string(still[0]), p.lines[0]) << "page " << p.page << " shows its whole time";
    *now += 1;
    shown.push_back(p);
  }
  return shown;
}

}  // namespace

TEST_F(OsdTest, ToastDefaultsCutsAndExpiresWithOneMorePresentation) {
  EXPECT_EQ(snes_osd_needs_present(), 0);
  snes_osd_push("", 500);
  snes_osd_push(nullptr, 500);
  EXPECT_EQ(snes_osd_needs_present(), 0);

  // A text without a space breaks at 31 characters, whole.
  snes_osd_push(std::string(80, 'x').c_str(), 0);
  const u32* px;
  int w, h;
  ASSERT_EQ(snes_osd_image(&px, &w, &h), 1);
  EXPECT_EQ(w, 16 * 31 + 8);
  EXPECT_EQ(h, 18 * 3 + 6);
  EXPECT_EQ(box_row_text(px, w, h, 2), std::string(31, 'x'));
  EXPECT_EQ(box_row_text(px, w, h, 11), std::string(31, 'x'));
  EXPECT_EQ(box_row_text(px, w, h, 20), std::string(18, 'x'));
  EXPECT_EQ(px[0], 0xFF202020u);

  g_now += 1999;
  EXPECT_EQ(snes_osd_needs_present(), 1);
  EXPECT_EQ(snes_osd_image(&px, &w, &h), 1);
  g_now += 1;
  EXPECT_EQ(snes_osd_image(&px, &w, &h), 0);
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 0);
  // Exactly one more presentation erases it.
  EXPECT_EQ(snes_osd_needs_present(), 1);
  std::vector<u32> frame(64 * 64);
  ComposeOsd(frame.data(), 64 * 4, 64, 64, 1);
  EXPECT_EQ(snes_osd_needs_present(), 0);

  snes_osd_push_slot_saved(3);
  ASSERT_EQ(snes_osd_image(&px, &w, &h), 1);
  EXPECT_EQ(box_row_text(px, w, h, 2), "Slot 3 saved");
  g_now += 2000;
  EXPECT_EQ(snes_osd_image(&px, &w, &h), 0);
}

TEST_F(OsdTest, FrameRateAndTurboShareTheStatusBoxWithTheToast) {
  snes_osd_toggle_fps();
  EXPECT_EQ(snes_osd_fps(), 0.0f);
  // The first frame after turning the meter on only records the counter.
  g_counter = 5000;
  snes_osd_note_frame();
  EXPECT_EQ(snes_osd_fps(), 0.0f);
  for (int i = 0; i < 100; i++) {
    g_counter += 1000;  // 60 frames per second at 60000 ticks
    snes_osd_note_frame();
  }
  EXPECT_NEAR(snes_osd_fps(), 60.0f, 0.01f);
  snes_osd_set_turbo(1);
  const u32* px;
  int w, h;
  ASSERT_EQ(snes_osd_image(&px, &w, &h), 1);
  EXPECT_EQ(box_row_text(px, w, h, 2), "60 FPS  TURBO");
  EXPECT_EQ(w, 16 * 13 + 8);
  EXPECT_EQ(h, 24);

  snes_osd_push("Quick state saved", 1000);
  ASSERT_EQ(snes_osd_image(&px, &w, &h), 1);
  EXPECT_EQ(h, 42);
  EXPECT_EQ(w, 16 * 17 + 8);
  EXPECT_EQ(box_row_text(px, w, h, 2), "60 FPS  TURBO");
  EXPECT_EQ(box_row_text(px, w, h, 11), "Quick state saved");

  // Halving the rate while the ring fills shows the running mean.
  snes_osd_set_fps_visible(0);
  snes_osd_set_turbo(0);
  g_now += 1000;
  EXPECT_EQ(snes_osd_image(&px, &w, &h), 0);
  EXPECT_EQ(snes_osd_needs_present(), 1);
  snes_osd_present_done();
  EXPECT_EQ(snes_osd_needs_present(), 0);
  snes_osd_set_fps_visible(1);
  snes_osd_note_frame();
  for (int i = 0; i < 4; i++) {
    g_counter += i < 2 ? 1000 : 2000;
    snes_osd_note_frame();
  }
  EXPECT_NEAR(snes_osd_fps(), 45.0f, 0.01f);
  ASSERT_EQ(snes_osd_image(&px, &w, &h), 1);
  EXPECT_EQ(box_row_text(px, w, h, 2), "45 FPS");
}

TEST_F(OsdTest, VolumeBarFillsSixtyFourthsOfTheTrack) {
  struct Case {
    int percent, shown, white_rows;
    const char* label;
  } cases[] = {{100, 100, 128, "100%"}, {1, 1, 2, "1%"}, {0, 0, 0, "0%"}, {150, 100, 128, "100%"},
               {-5, 0, 0, "0%"},       {50, 50, 64, "50%"}};
  for (const Case& c : cases) {
    snes_osd_note_volume(c.percent);
    const u32* px;
    int w, h;
    ASSERT_EQ(snes_osd_volume_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 60);
    ASSERT_EQ(h, 160);
    int white = 0;
    for (int y = 4; y < 132; y++) {
      u32 p = px[y * 60 + 30];
      EXPECT_TRUE(p == 0xFFFFFFFFu || p == 0xFF505050u) << c.percent << " row " << y;
      if (p == 0xFFFFFFFFu) {
        white++;
        EXPECT_GE(y, 132 - c.white_rows);
      }
    }
    EXPECT_EQ(white, c.white_rows) << c.percent;
    EXPECT_EQ(px[0], 0xC0202020u);
    EXPECT_EQ(px[3 * 60 + 30], 0xC0202020u);
    EXPECT_EQ(px[36 * 60 + 20], 0xFFC0C0C0u);
    EXPECT_EQ(px[101 * 60 + 39], 0xFFC0C0C0u);
    // The label: FONT8X8 at scale 2 from x = 30 - 8 * length.
    std::vector<u32> want(60 * 160, 0);
    const int len = (int)strlen(c.label);
    for (int i = 0; i < len; i++) {
      const u8* g = snes_ovl_font8x8_glyph(c.label[i]);
      for (int r = 0; r < 8; r++)
        for (int col = 0; col < 8; col++)
          if (g[r] >> col & 1) snes_ovl_fill_rect(want.data(), 60, 160, 30 - 8 * len + 16 * i + 2 * col, 138 + 2 * r, 2, 2, 1);
    }
    for (int y = 138; y < 154; y++)
      for (int x = 0; x < 60; x++)
        ASSERT_EQ(px[y * 60 + x] == 0xFFFFFFFFu, want[(size_t)(y * 60 + x)] == 1) << c.label << " " << x << "," << y;
  }
  g_now += 1499;
  EXPECT_EQ(snes_osd_volume_image(nullptr, nullptr, nullptr), 1);
  g_now += 1;
  const u32* px = reinterpret_cast<const u32*>(1);
  int w = 1, h = 1;
  EXPECT_EQ(snes_osd_volume_image(&px, &w, &h), 0);
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(snes_osd_needs_present(), 1);
}

TEST_F(OsdTest, CaptionLineBreaks) {
  auto rep = [](const char* word, int n, const char* sep) {
    std::string out;
    for (int i = 0; i < n; i++) out += std::string(i ? sep : "") + word;
    return out;
  };
  struct Case {
    std::string text;
    int anchor, margin;
    std::vector<std::string> lines;  // empty: no caption
  } cases[] = {
      {"Track 01 - Opening", 0, 0, {"Track 01 - Opening"}},
      {"   leading spaces and trailing   ", 0, 0, {"leading spaces and trailing"}},
      // 'A' advances 5 pixels: 47 fit in 236 (47 * 5 - 1 = 234); the break
      // goes back to the last space.
      {std::string(42, 'A') + " " + std::string(17, 'A'), 0, 0, {std::string(42, 'A'), std::string(17, 'A')}},
      // No space at all: the break falls before the first letter that does not fit.
      {std::string(58, 'B'), 0, 0, {std::string(47, 'B'), std::string(11, 'B')}},
      // Anchored right with margin 18: 224 pixels, 45 letters.
      {std::string(50, 'C'), 1, 18, {std::string(45, 'C'), std::string(5, 'C')}},
      // A negative margin counts as 0: 242 pixels, 48 letters.
      {std::string(50, 'C'), 1, -7, {std::string(48, 'C'), std::string(2, 'C')}},
      // "word" is 20 pixels and " word" 24 more, so ten fit in 236: more than
      // two lines are laid out whole, each line as the first.
      {rep("word", 29, " "), 0, 0, {rep("word", 10, " "), rep("word", 10, " "), rep("word", 9, " ")}},
      {"     ", 0, 0, {}},
  };
  for (const Case& c : cases) {
    snes_osd_clear_all();
    snes_osd_caption(c.text.c_str(), 1000, c.anchor, c.margin);
    const char* lines[4];
    const int n = snes_osd_caption_page(lines, 4, nullptr, nullptr);
    EXPECT_EQ(std::vector<std::string>(lines, lines + n), c.lines) << c.text;
  }
}

// A caption or a notice is shown whole, however long: three lines at a time,
// each page for the whole time, the next notice after the last page. The
// picture of a full page is three lines high and stays inside the picture.
TEST_F(OsdTest, LongCaptionsAreShownWholePageByPage) {
  const std::string folder = "/home/player/games/" + std::string(40, 'a') + "_long_folder_name_for_the_saves";
  const std::string unsaved = "Not saved at the last exit: save.srm: it leads to " + folder + ", which is a pipe (FIFO)";
  const std::string cut =
      "game.sfc: the file is cut short: 100000 bytes, where its header gives 128 KB; it may still play, with faults";
  const std::string long_note = std::string(60, ' ') + "word " + std::string(400, 'w') + " end";
  struct Case {
    std::string text;
    int pages;
    const char* ends;
  } cases[] = {
      {unsaved, 2, "which is a pipe (FIFO)"},
      {cut, 1, "it may still play, with faults"},
      {long_note, 4, " end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    snes_osd_clear_all();
    snes_osd_caption_after(c.text.c_str(), 8000, 0, 0, kOsdNoticeWarning);
    snes_osd_caption_after("Next notice", 8000, 0, 0);
    // The full first page, drawn over the native picture.
    const u32* px;
    int w, h, anchor, margin;
    ASSERT_EQ(snes_osd_caption_image(&px, &w, &h, &anchor, &margin), 1);
    const char* first[3];
    EXPECT_EQ(h, 16 * snes_osd_caption_page(first, 3, nullptr, nullptr) + 2);
    EXPECT_LE(w, 492);
    std::vector<u32> frame(256 * 224, 0xFF000000u);
    ComposeOsd(frame.data(), 256 * 4, 256, 224, 2);
    const int top = 224 - 4 - h / 2;
    EXPECT_NE(frame[(size_t)(top * 256 + 128)], 0xFF000000u) << "the caption's top row";
    EXPECT_EQ(frame[(size_t)((top - 1) * 256 + 128)], 0xFF000000u);

    const std::vector<Page> pages = shown_pages(&g_now, 8000);
    ASSERT_EQ((int)pages.size(), c.pages + 1);
    EXPECT_EQ(pages.back().lines, std::vector<std::string>{"Next notice"});
    // Every letter of the text, in order, none cut off or added.
    std::string shown, want;
    for (int p = 0; p < c.pages; p++) {
      EXPECT_EQ(pages[(size_t)p].page, p);
      EXPECT_EQ(pages[(size_t)p].pages, c.pages);
      for (const std::string& line : pages[(size_t)p].lines) shown += line;
    }
    for (char ch : c.text)
      if (ch != ' ') want += ch;
    shown.erase(std::remove(shown.begin(), shown.end(), ' '), shown.end());
    EXPECT_EQ(shown, want);
    // Its end is read last, the words as written.
    std::string last;
    for (int p = 0; p < c.pages; p++)
      for (const std::string& line : pages[(size_t)p].lines) last += (last.empty() ? "" : " ") + line;
    const std::string ends = c.ends;
    ASSERT_GE(last.size(), ends.size());
    EXPECT_EQ(last.substr(last.size() - ends.size()), ends);
    EXPECT_EQ(snes_osd_needs_present(), 1) << "the last page is erased";
  }
}

// Notices shown after each other each get their whole time, from the moment
// they show.
TEST_F(OsdTest, CaptionsShownAfterEachOtherEachShowInTurn) {
  auto showing = [] {
    const char *l0, *l1;
    return snes_osd_caption_lines(&l0, &l1) > 0 ? std::string(l0) : std::string("(none)");
  };
  snes_osd_caption("No sound device found", 6000, 0, 0);
  snes_osd_caption_after("First notice", 8000, 0, 0);
  snes_osd_caption_after("Second notice", 8000, 0, 0);
  snes_osd_caption_after("", 8000, 0, 0);
  EXPECT_EQ(showing(), "No sound device found");
  g_now += 5999;
  EXPECT_EQ(showing(), "No sound device found");
  g_now += 1;
  EXPECT_EQ(showing(), "First notice");
  EXPECT_EQ(snes_osd_needs_present(), 1);
  g_now += 8000;
  EXPECT_EQ(showing(), "Second notice");
  g_now += 8000;
  EXPECT_EQ(showing(), "(none)");
  EXPECT_EQ(snes_osd_needs_present(), 1);
  snes_osd_present_done();
  EXPECT_EQ(snes_osd_needs_present(), 0);
  // With nothing showing the first one shows at once.
  snes_osd_caption_after("Alone", 0, 0, 0);
  EXPECT_EQ(showing(), "Alone");
  g_now += 2000;
  EXPECT_EQ(showing(), "(none)");
}

// Plain captions (a track's name, the sound going silent) against notices
// that must be read whole: each case is a run of calls at moments of the
// clock, and what the foot of the picture shows after each. A notice is
// drawn ('d') by handing out its picture, as a presented frame does.
TEST_F(OsdTest, PlainCaptionsWaitForNoticesAndWarningsComeFirst) {
  struct Step {
    int after_ms;       // clock advance before the call
    char call;          // 'c' plain caption, 'w' warning, 'n' note, 'd' draw, '?' only look
    const char* text;   // the caption's text, or what must show after the call
    int duration_ms;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a track named while a warning shows waits for its end, then has its whole time",
       {{0, 'w', "game.sfc: cut short", 8000}, {0, 'd', "game.sfc: cut short", 0},
        {1000, 'c', "Track 01", 4000}, {0, '?', "game.sfc: cut short", 0},
        {6999, '?', "game.sfc: cut short", 0}, {1, '?', "Track 01", 0}, {3999, '?', "Track 01", 0},
        {1, '?', "", 0}}},
      {"of the tracks named meanwhile only the last one is shown",
       {{0, 'n', "No sound device found", 6000}, {0, 'd', "No sound device found", 0},
        {100, 'c', "Track 01", 4000}, {100, 'c', "Track 02", 4000}, {5800, '?', "Track 02", 0},
        {3999, '?', "Track 02", 0}, {1, '?', "", 0}}},
      {"a plain caption waits for the notices still waiting too",
       {{0, 'n', "First", 8000}, {0, 'n', "Second", 8000}, {0, 'd', "First", 0}, {0, 'c', "Track 01", 4000},
        {8000, '?', "Second", 0}, {7999, '?', "Second", 0}, {1, '?', "Track 01", 0}}},
      {"warnings go before the notes none has seen yet, each in its order",
       {{0, 'n', "No sound device found", 6000}, {0, 'n', "Save not kept", 8000},
        {0, 'w', "game.sfc: cut short", 8000}, {0, 'w', "config.ini: line 1 skipped", 8000},
        {0, '?', "game.sfc: cut short", 0}, {8000, '?', "config.ini: line 1 skipped", 0},
        {8000, '?', "No sound device found", 0}, {6000, '?', "Save not kept", 0}, {8000, '?', "", 0}}},
      {"a note already drawn is shown whole before a warning",
       {{0, 'n', "No sound device found", 6000}, {0, 'd', "No sound device found", 0},
        {0, 'w', "game.sfc: cut short", 8000}, {5999, '?', "No sound device found", 0},
        {1, '?', "game.sfc: cut short", 0}}},
      {"a warning finds room behind a full queue of notes",
       {{0, 'n', "Note 0", 1000}, {0, 'd', "Note 0", 0}, {0, 'n', "Note 1", 1000}, {0, 'n', "Note 2", 1000},
        {0, 'n', "Note 3", 1000}, {0, 'n', "Note 4", 1000}, {0, 'n', "Note 5", 1000}, {0, 'n', "Note 6", 1000},
        {0, 'n', "Note 7", 1000}, {0, 'n', "Note 8", 1000}, {0, 'w', "game.sfc: cut short", 8000},
        {1000, '?', "game.sfc: cut short", 0}, {8000, '?', "Note 1", 0}, {1000, '?', "Note 2", 0},
        {1000, '?', "Note 3", 0}, {1000, '?', "Note 4", 0}, {1000, '?', "Note 5", 0}, {1000, '?', "Note 6", 0},
        {1000, '?', "Note 7", 0}, {1000, '?', "", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    snes_osd_clear_all();
    for (size_t i = 0; i < c.steps.size(); i++) {
      const Step& s = c.steps[i];
      g_now += (u32)s.after_ms;
      if (s.call == 'c') snes_osd_caption(s.text, s.duration_ms, 1, 18);
      if (s.call == 'w') snes_osd_caption_after(s.text, s.duration_ms, 0, 0, kOsdNoticeWarning);
      if (s.call == 'n') snes_osd_caption_after(s.text, s.duration_ms, 0, 0, kOsdNoticeNote);
      if (s.call == 'd') {
        const u32* px;
        int w, h, anchor, margin;
        EXPECT_EQ(snes_osd_caption_image(&px, &w, &h, &anchor, &margin), 1) << "step " << i;
      }
      if (s.call != 'd' && s.call != '?') continue;
      const char *l0, *l1;
      const std::string shown = snes_osd_caption_lines(&l0, &l1) > 0 ? l0 : "";
      EXPECT_EQ(shown, s.text) << "step " << i;
    }
  }
}

TEST_F(OsdTest, CaptionPictureAndAnchorsInTheComposition) {
  // "IT" is 3 + 1 + 3 = 7 font pixels wide: picture 22 x 18.
  snes_osd_caption("IT", 4000, 1, 18);
  const u32* px;
  int w, h, anchor, margin;
  ASSERT_EQ(snes_osd_caption_image(&px, &w, &h, &anchor, &margin), 1);
  EXPECT_EQ(w, 22);
  EXPECT_EQ(h, 18);
  EXPECT_EQ(anchor, 1);
  EXPECT_EQ(margin, 18);
  // The top rows of 'I' and 'T' are three pixels of ink each, from font
  // columns 2 and 6: picture x 4-9 and 12-17 on rows 2-3.
  for (int x = 0; x < 22; x++) {
    bool ink = (x >= 4 && x < 10) || (x >= 12 && x < 18);
    EXPECT_EQ(px[2 * 22 + x], ink ? 0xFFD8D8D8u : 0xB0080808u) << x;
    EXPECT_EQ(px[3 * 22 + x], px[2 * 22 + x]) << x;
    EXPECT_EQ(px[1 * 22 + x], 0xB0080808u) << x;
  }

  // Composed over a 512-wide frame with divisor 1: u = 2, right edge 20 * 2
  // pixels from the frame's right edge, bottom 4 * 2 above the bottom.
  const int W = 512, H = 448;
  std::vector<u32> frame((size_t)(W * H), 0xFF000000u);
  ComposeOsd(frame.data(), W * 4, W, H, 1);
  int min_x = W, max_x = -1, min_y = H, max_y = -1;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
      if (frame[(size_t)(y * W + x)] != 0xFF000000u) {
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
      }
  EXPECT_EQ(max_x, W - 1 - 20 * 2);
  EXPECT_EQ(min_x, W - 20 * 2 - 22);
  EXPECT_EQ(max_y, H - 1 - 8);
  EXPECT_EQ(min_y, H - 8 - 18);

  // Centred at the native size with divisor 2: half size, u = 1.
  snes_osd_caption("IT", 4000, 0, 0);
  std::vector<u32> small(256 * 224, 0xFF000000u);
  ComposeOsd(small.data(), 256 * 4, 256, 224, 2);
  min_x = 256, max_x = -1, min_y = 224, max_y = -1;
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++)
      if (small[(size_t)(y * 256 + x)] != 0xFF000000u) {
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
      }
  EXPECT_EQ(min_x, (256 - 11) / 2);
  EXPECT_EQ(max_x, (256 - 11) / 2 + 10);
  EXPECT_EQ(min_y, 224 - 9 - 4);
  EXPECT_EQ(max_y, 224 - 4 - 1);
}

TEST_F(OsdTest, CompositionPlacesTheBoxAndTheVolume) {
  snes_osd_push("HI", 1000);
  snes_osd_note_volume(40);
  const int W = 300, H = 200;
  for (int d : {1, 2}) {
    std::vector<u32> frame((size_t)(W * H), 0xFF000000u);
    ComposeOsd(frame.data(), W * 4, W, H, d);
    // Box 40 x 24 at (4 / d, 4 / d); volume 60 x 160 at the right edge, centred.
    EXPECT_EQ(frame[(size_t)((4 / d) * W + 4 / d)], 0xFF202020u) << d;
    EXPECT_EQ(frame[(size_t)((4 / d - 1 + (d == 2)) * W + 4 / d - 1 + (d == 2))], d == 2 ? 0xFF202020u : 0xFF000000u);
    EXPECT_EQ(frame[(size_t)((4 / d + 24 / d) * W + 4 / d)], 0xFF000000u) << d;
    const int vx = W - 4 / d - 60 / d, vy = (H - 160 / d) / 2;
    EXPECT_NE(frame[(size_t)(vy * W + vx)], 0xFF000000u) << d;
    EXPECT_EQ(frame[(size_t)(vy * W + vx - 1)], 0xFF000000u) << d;
    EXPECT_EQ(frame[(size_t)((vy - 1) * W + vx)], 0xFF000000u) << d;
    EXPECT_NE(frame[(size_t)((vy + 160 / d - 1) * W + W - 4 / d - 1)], 0xFF000000u) << d;
    EXPECT_EQ(frame[(size_t)((vy + 160 / d - 1) * W + W - 4 / d)], 0xFF000000u) << d;
  }
}

// A toast wider than the picture wraps at the width of a 256-pixel picture:
// over the native picture (half size) and the doubled frozen one its letters
// keep their full size, its lines stack, and the right margin stays clear.
TEST_F(OsdTest, ALongToastWrapsAtFullSize) {
  struct Case {
    const char* text;
    int width, height, divisor;
    std::vector<std::string> lines;
  } cases[] = {
      {"Slot 1 saved", 256, 224, 2, {"Slot 1 saved"}},
      {"Slot 1: saved by an older version, no longer loadable", 256, 224, 2,
       {"Slot 1: saved by an older", "version, no longer loadable"}},
      {"Slot 1: saved by an older version, no longer loadable", 512, 448, 1,
       {"Slot 1: saved by an older", "version, no longer loadable"}},
      {"SAVE FAILED: SLOT 1: No space left on device", 256, 224, 2, {"SAVE FAILED: SLOT 1: No space", "left on device"}},
      // On a picture wider than 256 pixels the wrap is the same.
      {"SAVE FAILED: SLOT 1: No space left on device", 800, 224, 2, {"SAVE FAILED: SLOT 1: No space", "left on device"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text << " at " << c.width);
    snes_osd_push(c.text, 1000);
    std::vector<u32> frame((size_t)(c.width * c.height), 0xFF000000u);
    ComposeOsd(frame.data(), c.width * 4, c.width, c.height, c.divisor);
    const int d = c.divisor, at = 4 / d;
    // The drawn box: the height of its lines, at most the picture's 256 wide.
    int box_h = 0, box_w = 0;
    while (frame[(size_t)((at + box_h) * c.width + at)] == 0xFF202020u) box_h++;
    while (frame[(size_t)(at * c.width + at + box_w)] == 0xFF202020u) box_w++;
    EXPECT_EQ(box_h, (18 * (int)c.lines.size() + 6) / d);
    EXPECT_LE(at + box_w, 256 * 2 / d - at);
    for (size_t l = 0; l < c.lines.size(); l++)
      EXPECT_EQ(box_row_text(frame.data(), c.width, c.height, 2 + 9 * (int)l, at, at, d), c.lines[l]) << "line " << l;
  }
}
