// The runtime menu drawn into a 32-bit frame in memory: darkening, panel,
// rows, highlight, text, toast, and clipping at every frame size.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "launcher/platform/window/launcher_theme.h"
#include "launcher/platform/runtime_ui/runtime_ui_framebuffer.h"
#include "launcher/platform/runtime_ui/runtime_ui_internal.h"
#include "runtime_ui_host.h"

namespace {

using MenuPtr = std::unique_ptr<RecompRuntimeUi, decltype(&recomp_runtime_ui_destroy)>;

// Renders the runtime menu into pixel buffers in memory and compares single pixels and colour
// counts with positions worked out by hand. MenuFixture fills a fake host and a list of items,
// build() creates a menu from them, and a Picture hands its pixels to the renderer and is then
// probed. The expected colours come from argb(), blend() and dimmed(), which repeat the blending
// in integers so that the comparisons can be exact. The usual order is items, build(), open, any
// section or status change, then render(). Some tests also set or read menu fields such as `entry`
// and `status_frames` directly.
constexpr uint32_t kGame = 0xFF808080u;

uint32_t argb(const LauncherColor& c) {
  auto ch = [](float v) { return uint32_t(std::lround(v * 255.f)); };
  return 0xFF000000u | ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

// Blends each channel by itself with a division that rounds down, and sets the alpha to 255
// whatever the inputs hold. The exact comparisons depend on this rounding.
uint32_t blend(uint32_t under, uint32_t over, uint32_t a) {
  uint32_t out = 0xFF000000u;
  for (int shift : {16, 8, 0})
    out |= (((under >> shift & 0xFF) * (255 - a) + (over >> shift & 0xFF) * a) / 255) << shift;
  return out;
}

// The game's grey after the default dimming (130 of 255).
uint32_t dimmed(uint32_t c, uint32_t a = 130) {
  // With the grey 0x80 and a = 130, a channel becomes 128 * 125 / 255 = 62, so the dimmed game is
  // 0xFF3E3E3E.
  uint32_t out = 0xFF000000u;
  for (int shift : {16, 8, 0}) out |= ((c >> shift & 0xFF) * (255 - a) / 255) << shift;
  return out;
}

struct Picture {
  int width, height;
  std::vector<uint32_t> pixels;
  // The rows are packed without padding, which is why render() can pass width * 4 as the pitch.
  // The product is taken in size_t.
  Picture(int w, int h, uint32_t fill = kGame) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  void render(RecompRuntimeUi* ui) { recomp_runtime_ui_render_argb8888(ui, pixels.data(), width, height, width * 4); }
  // Pixels of a colour within a rectangle.
  int count(uint32_t colour, int x0, int y0, int x1, int y1) const {
    // The right and bottom edges are exclusive: rows 30 to 31 means row 30 alone.
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += at(x, y) == colour;
    return n;
  }
};

struct MenuFixture : ::testing::Test {
  FakeMenuHost host;
  std::vector<RecompRuntimeUiItem> items;
  // Declared after `host` and `items`, so it is destroyed before them and the menu never outlives
  // the callbacks' user data or the item array.
  MenuPtr ui{nullptr, recomp_runtime_ui_destroy};
  // build() names no theme, so these must be the colours a menu gets by default.
  LauncherTheme theme = launcher_theme_snes();

  // Takes the address and size of `items` as they are now, so fill the list first and build again
  // after changing it. A second call creates the new menu before the old one is destroyed. A
  // failed ASSERT_TRUE here returns from build() alone; the calling test carries on.
  void build(const char* title = "Settings", const char* subtitle = nullptr) {
    RecompRuntimeUiDesc d = host.desc(items.data(), items.size());
    d.title = title;
    d.subtitle = subtitle;
    ui.reset(recomp_runtime_ui_create(&d));
    ASSERT_TRUE(ui);
  }
  // The order matters: sections are numbered as Display, Audio, System, and "fullscreen" is entry
  // 0 of section 0 with "scale" below it.
  void standard_items() {
    items = {menu_item("fullscreen", "Display", kRuntimeUiToggle), menu_item("scale", "Display", kRuntimeUiRange, 1, 8),
             menu_item("volume", "Audio", kRuntimeUiRange, 0, 100, 5), menu_item("quit", "System", kRuntimeUiAction)};
    host.values = {{"fullscreen", 1}, {"scale", 3}, {"volume", 80}};
  }
};

TEST_F(MenuFixture, SnesFrameLayoutAtScaleOne) {
  standard_items();
  build();
  recomp_runtime_ui_open(ui.get());
  Picture p(256, 224);
  p.render(ui.get());

  // Darkened game around a 244-wide panel with a one-pixel link outline.
  const uint32_t game = dimmed(kGame), link = argb(theme.link);
  EXPECT_EQ(p.at(0, 0), game);
  EXPECT_EQ(p.at(5, 100), game);
  EXPECT_EQ(p.at(250, 100), game);
  EXPECT_EQ(p.at(6, 100), link);
  EXPECT_EQ(p.at(249, 100), link);
  EXPECT_EQ(p.at(100, 6), link);
  EXPECT_EQ(p.at(100, 217), link);
  EXPECT_EQ(p.at(100, 218), game);
  EXPECT_EQ(p.at(100, 5), game);
  // The panel is blended at 238 of 255 over the game already dimmed, not over the original grey.
  const uint32_t panel = blend(game, argb(theme.panel), 238);
  EXPECT_EQ(p.at(7, 100), panel);

  // Separators at 30 and 224 - 38, from x0 + 8 to the right limit.
  const uint32_t border = argb(theme.border);
  // Counting across the whole row fixes the length at 228 pixels, and the panel pixel at x = 13
  // fixes the start at x = 14.
  EXPECT_EQ(p.count(border, 0, 30, 256, 31), 244 - 16);
  EXPECT_EQ(p.at(13, 30), panel);
  EXPECT_EQ(p.count(border, 0, 224 - 38, 256, 224 - 37), 244 - 16);

  // The selected (first) section row: a bar 15 high from 3 above its text,
  // between x0 + 4 and x0 + W - 4; the second row has none.
  const uint32_t bar = argb(theme.control_hover);
  EXPECT_EQ(p.at(10, 32), bar);
  EXPECT_EQ(p.at(245, 46), bar);
  EXPECT_EQ(p.at(9, 40), panel);
  EXPECT_EQ(p.at(246, 40), panel);
  EXPECT_EQ(p.at(10, 31), panel);
  EXPECT_EQ(p.at(10, 47), panel);
  // Rows are 15 apart, so a bar for the second row would cover y = 47 to 61.
  EXPECT_EQ(p.count(bar, 0, 47, 256, 62), 0);
  // Row labels: the selected in `text`, the others in `text_dim`, at 35 and 50.
  const uint32_t text = argb(theme.text), dim = argb(theme.text_dim);
  // Text is checked by colour counts above a threshold, so small changes in the glyph shapes need
  // not break the test.
  EXPECT_GT(p.count(text, 14, 35, 120, 42), 10);
  EXPECT_EQ(p.count(text, 14, 50, 120, 57), 0);
  EXPECT_GT(p.count(dim, 14, 50, 120, 57), 10);
  // ">" of the selected section row in `link` at R - 5.
  EXPECT_GT(p.count(link, 256 - 14 - 5, 35, 256 - 14, 42), 0);
}

TEST_F(MenuFixture, PageRowsShowValuesAndHint) {
  standard_items();
  items[0].help = "Choose windowed or fullscreen output.";
  build();
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_enter_section(ui.get(), 0);
  Picture p(256, 224);
  p.render(ui.get());
  // The right text limit: panel left 6, plus width 244, minus a margin of 8, gives 242.
  const int R = 6 + 244 - 8;
  // "On" (12 wide) right-aligned at R in `link` on the selected row; "3" dim below.
  const uint32_t link = argb(theme.link), dim = argb(theme.text_dim);
  EXPECT_GT(p.count(link, R - 12, 35, R, 42), 5);
  // The label to the left of the value must not use the value's colour.
  EXPECT_EQ(p.count(link, 14, 35, R - 12, 42), 0);
  EXPECT_GT(p.count(dim, R - 6, 50, R, 57), 3);
  // The hint line shows the selected item's help.
  Picture help_only(256, 224);
  // Same menu and page with another help text, so pixels that differ in the hint rows can come
  // from the hint alone, whatever its colour.
  items[0].help = "";
  build();
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_enter_section(ui.get(), 0);
  help_only.render(ui.get());
  int differ = 0;
  for (int x = 0; x < 256; x++)
    for (int y = 224 - 31; y < 224 - 24; y++) differ += p.at(x, y) != help_only.at(x, y);
  EXPECT_GT(differ, 50);
}

TEST_F(MenuFixture, LargeFrameScalesByWholePixels) {
  standard_items();
  build();
  recomp_runtime_ui_open(ui.get());
  Picture p(1920, 1080);
  p.render(ui.get());
  // S = 4: the panel is 976 wide from x = 472, its outline four pixels thick.
  const uint32_t link = argb(theme.link), game = dimmed(kGame);
  // 976 is 244 * 4, and centring it gives (1920 - 976) / 2 = 472, so x = 471 is the last game
  // pixel.
  EXPECT_EQ(p.at(471, 500), game);
  for (int x = 472; x < 476; x++) EXPECT_EQ(p.at(x, 500), link) << x;
  EXPECT_NE(p.at(476, 500), link);
  EXPECT_EQ(p.at(472 + 976 - 1, 500), link);
  EXPECT_EQ(p.at(472 + 976, 500), game);
  EXPECT_EQ(p.at(1000, 24), link);
  EXPECT_EQ(p.at(1000, 23), game);
  // The first row's bar starts 12 above its text at 140, 60 high.
  const uint32_t bar = argb(theme.control_hover);
  EXPECT_EQ(p.at(472 + 16, 128), bar);
  EXPECT_EQ(p.at(472 + 16, 187), bar);
  EXPECT_NE(p.at(472 + 16, 188), bar);
  EXPECT_NE(p.at(472 + 16, 127), bar);
}

TEST_F(MenuFixture, SelectionScrollsIntoView) {
  for (int i = 0; i < 30; i++) items.push_back(menu_item("row", "List", kRuntimeUiAction));
  build();
  recomp_runtime_ui_enter_section(ui.get(), 0);
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_enter_section(ui.get(), 0);
  // Set directly, without stepping through the list, so that the render itself has to bring the
  // entry into view.
  ui->entry = 25;
  Picture p(256, 224);
  p.render(ui.get());
  // Ten rows fit at S = 1; entry 25 is the last of them (row 9, text at 170).
  const uint32_t bar = argb(theme.control_hover);
  // 35 + 9 * 15 - 3 = 167 is the top of the bar in row 9, which makes entry 16 the first one
  // shown. The count below it proves no earlier row is highlighted.
  EXPECT_EQ(p.at(10, 35 + 9 * 15 - 3), bar);
  EXPECT_EQ(p.count(bar, 10, 30, 11, 35 + 9 * 15 - 3), 0);
}

TEST_F(MenuFixture, LongLabelStopsBeforeTheValue) {
  items = {menu_item("t", "A", kRuntimeUiToggle)};
  items[0].label = "A VERY LONG LABEL THAT WOULD RUN STRAIGHT INTO THE VALUE COLUMN";
  host.values["t"] = 1;
  build();
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_enter_section(ui.get(), 0);
  Picture p(256, 224);
  p.render(ui.get());
  // "On" takes 12 pixels, so the value starts at 230.
  const int R = 6 + 244 - 8, value_x = R - 12;
  const uint32_t text = argb(theme.text);
  EXPECT_GT(p.count(text, 14, 35, 120, 42), 20);
  // The label must end 8 pixels before the value, at x = 222. The value itself is in `link` and
  // does not disturb the count of `text`.
  EXPECT_EQ(p.count(text, value_x - 8, 35, 256, 42), 0);
}

TEST_F(MenuFixture, TextIsDrawnInCapitalsAndSkipsHighBytes) {
  items = {menu_item("t", "A", kRuntimeUiToggle)};
  // Builds a fresh menu for each title and returns the whole frame, so two titles compare equal
  // only if every pixel matches.
  auto draw_title = [&](const char* title) {
    build(title);
    recomp_runtime_ui_open(ui.get());
    Picture p(256, 224);
    p.render(ui.get());
    return p.pixels;
  };
  const auto upper = draw_title("MENU?");
  EXPECT_EQ(draw_title("menu?"), upper);
  // The two UTF-8 bytes of the accented letter leave no gap and no substitute glyph, as the frame
  // equals that of "mnu?".
  EXPECT_EQ(draw_title("m\xC3\xA9nu?"), draw_title("mnu?"));
  EXPECT_NE(draw_title("MENU!"), upper);

  EXPECT_EQ(runtime_ui_glyph('A'), runtime_ui_glyph('a'));
  // "A": .###. #...# #...# ##### #...# #...# #...#
  const uint64_t rows_a[7] = {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
  // "A" is symmetric and would pass with its bits mirrored; row 2 here, 0x02, fixes the bit order.
  const uint64_t rows_q[7] = {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04};
  for (int r = 0; r < 7; r++) {
    EXPECT_EQ(runtime_ui_glyph('A') >> (5 * r) & 0x1F, rows_a[r]) << r;
    EXPECT_EQ(runtime_ui_glyph('?') >> (5 * r) & 0x1F, rows_q[r]) << r;
  }
  // Codes without a glyph of their own fall back to the question mark.
  for (int ch : {int('{'), int('~'), 127, 10}) EXPECT_EQ(runtime_ui_glyph(ch), runtime_ui_glyph('?')) << ch;
}

TEST_F(MenuFixture, LongSubtitleMovesTheListDown) {
  standard_items();
  // 42 characters at 6 pixels make 252, more than the 228 between the margins, so the subtitle
  // gets a line of its own and the separator and list move down by 10.
  build("Settings", "A SUBTITLE FAR TOO LONG FOR THE TITLE LINE");
  recomp_runtime_ui_open(ui.get());
  Picture p(256, 224);
  p.render(ui.get());
  const uint32_t border = argb(theme.border), bar = argb(theme.control_hover);
  EXPECT_EQ(p.count(border, 0, 30, 256, 31), 0);
  EXPECT_EQ(p.count(border, 0, 40, 256, 41), 244 - 16);
  EXPECT_EQ(p.at(10, 42), bar);
  EXPECT_GT(p.count(argb(theme.text_dim), 14, 24, 242, 31), 20);

  build("Settings", "SHORT");
  recomp_runtime_ui_open(ui.get());
  Picture q(256, 224);
  q.render(ui.get());
  EXPECT_EQ(q.count(border, 0, 30, 256, 31), 244 - 16);
}

TEST_F(MenuFixture, StatusCountsDownPerRender) {
  standard_items();
  build();
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_set_status(ui.get(), "SAVED TO SLOT 1");
  Picture p(256, 224);
  p.render(ui.get());
  // A status starts at 180 frames and each render uses up one.
  EXPECT_EQ(ui->status_frames, 179);
  EXPECT_GT(p.count(argb(theme.link), 100, 224 - 18, 242, 224 - 11), 20);
  // Skips the remaining renders; the next one must neither draw the status nor count below zero.
  ui->status_frames = 0;
  Picture q(256, 224);
  q.render(ui.get());
  EXPECT_EQ(ui->status_frames, 0);
  EXPECT_EQ(q.count(argb(theme.link), 100, 224 - 18, 242, 224 - 11), 0);
}

TEST_F(MenuFixture, BackdropAndOpacity) {
  standard_items();
  build();
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_set_backdrop(ui.get(), 1.f, 0.f);
  Picture p(256, 224);
  p.render(ui.get());
  // Full dimming stops at 221 of 255, so the game stays faintly visible: 128 * 34 / 255 = 17.
  EXPECT_EQ(p.at(0, 0), dimmed(kGame, 221));
  EXPECT_EQ(p.at(7, 100), dimmed(kGame, 221));  // an invisible panel
  recomp_runtime_ui_set_backdrop(ui.get(), 0.f, 1.f);
  Picture q(256, 224);
  q.render(ui.get());
  EXPECT_EQ(q.at(0, 0), kGame);
}

TEST_F(MenuFixture, ClosedMenuDrawsOnlyTheToast) {
  standard_items();
  build();
  Picture untouched(256, 224);
  untouched.render(ui.get());
  EXPECT_EQ(untouched.count(kGame, 0, 0, 256, 224), 256 * 224);

  // The newline at the end must not add a fourth line.
  recomp_runtime_ui_set_toast(ui.get(), "SAVED", "SLOT 2\nTHUMBNAIL KEPT\n");
  Picture p(256, 224);
  p.render(ui.get());
  // Three lines: 6 + 27 high from y = 4; as wide as the longest line + 8.
  const int w = 14 * 6 + 8, x = (256 - w) / 2;
  const uint32_t link = argb(theme.link);
  EXPECT_EQ(p.at(x, 4), link);
  EXPECT_EQ(p.at(x + w - 1, 4 + 33 - 1), link);
  EXPECT_EQ(p.at(x - 1, 10), kGame);
  EXPECT_EQ(p.at(x, 4 + 33), kGame);
  EXPECT_EQ(p.at(0, 100), kGame);  // no darkening
  EXPECT_GT(p.count(link, x + 4, 8, x + 40, 15), 10);  // the title in `link`
  EXPECT_GT(p.count(argb(theme.text), x + 4, 17, x + 40, 24), 10);
}

TEST_F(MenuFixture, ThemeIdPicksTheColours) {
  standard_items();
  // Built by hand because build() has no way to pass a theme id.
  RecompRuntimeUiDesc d = host.desc(items.data(), items.size());
  d.theme_id = "n64";
  ui.reset(recomp_runtime_ui_create(&d));
  recomp_runtime_ui_open(ui.get());
  Picture p(256, 224);
  p.render(ui.get());
  EXPECT_EQ(p.at(6, 100), argb(launcher_theme_n64().link));
}

TEST_F(MenuFixture, BadFramesAreLeftAlone) {
  standard_items();
  build();
  recomp_runtime_ui_open(ui.get());
  Picture p(64, 64);
  // One byte short of a full row of 256.
  recomp_runtime_ui_render_argb8888(ui.get(), p.pixels.data(), 64, 64, 64 * 4 - 1);
  // The pitch of 0 is enough for a width of 0, so the width itself has to be refused.
  recomp_runtime_ui_render_argb8888(ui.get(), p.pixels.data(), 0, 64, 0);
  recomp_runtime_ui_render_argb8888(ui.get(), p.pixels.data(), 64, 0, 64 * 4);
  recomp_runtime_ui_render_argb8888(ui.get(), p.pixels.data(), -5, 64, 64 * 4);
  recomp_runtime_ui_render_argb8888(ui.get(), nullptr, 64, 64, 64 * 4);
  recomp_runtime_ui_render_argb8888(nullptr, p.pixels.data(), 64, 64, 64 * 4);
  EXPECT_EQ(p.count(kGame, 0, 0, 64, 64), 64 * 64);
}

// Every size down to 1x1 stays inside its rows: a guard band around the
// frame (beyond the pitch and above and below it) must keep its pattern.
TEST_F(MenuFixture, NoWriteOutsideTheFrame) {
  standard_items();
  items.push_back(menu_item("label", "System/Advanced/Deep", kRuntimeUiText));
  items.back().label = "A LABEL LONGER THAN ANY SMALL FRAME COULD EVER HOLD";
  build("A TITLE LONGER THAN THE FRAME", "AND A LONG SUBTITLE");
  recomp_runtime_ui_set_toast(ui.get(), "TOAST TITLE THAT IS QUITE LONG", "LINE\nLINE\nLINE\nLINE\nLINE\nLINE\nLINE\nX");
  recomp_runtime_ui_set_status(ui.get(), "STATUS");
  // The top byte is 0x12 while the menu's pixels are opaque with 0xFF, so a stray write cannot
  // look like the guard.
  constexpr uint32_t kGuard = 0x12345678u;
  constexpr int kPad = 8, kRowsAround = 2;
  // 17 sizes each way, closed and open, make 578 renders, including sizes on both sides of 224.
  const int sizes[] = {1, 2, 3, 5, 7, 12, 13, 24, 31, 57, 100, 223, 224, 225, 300, 449, 700};
  for (int w : sizes) {
    for (int h : sizes) {
      for (int open = 0; open < 2; open++) {
        if (open)
          recomp_runtime_ui_open(ui.get());
        else
          recomp_runtime_ui_close(ui.get());
        // Sends about a third of the sizes into a folder page, 1x2 for example, while the others
        // keep the page they have.
        if (open && (w + h) % 3 == 0) {
          recomp_runtime_ui_enter_section(ui.get(), 2);
          recomp_runtime_ui_enter_folder(ui.get(), 1);
        }
        const int pitch_px = w + kPad;
        std::vector<uint32_t> buffer(size_t(pitch_px) * (h + 2 * kRowsAround), kGuard);
        // Starts two rows into the buffer, so rows -2 and -1 are valid memory to inspect.
        uint32_t* frame = buffer.data() + size_t(pitch_px) * kRowsAround;
        for (int y = 0; y < h; y++)
          for (int x = 0; x < w; x++) frame[size_t(y) * pitch_px + x] = kGame;
        recomp_runtime_ui_render_argb8888(ui.get(), frame, w, h, pitch_px * 4);
        int spoiled = 0;
        // y begins at -2, hence the signed index below; in size_t the offset would wrap around.
        for (int y = -kRowsAround; y < h + kRowsAround; y++)
          for (int x = 0; x < pitch_px; x++)
            if ((y < 0 || y >= h || x >= w) && frame[ptrdiff_t(y) * pitch_px + x] != kGuard) spoiled++;
        ASSERT_EQ(spoiled, 0) << w << "x" << h << (open ? " open" : " closed");
        // Topped up after each render, as the 180 frames of a status would run out long before the
        // 578 renders are done.
        ui->status_frames = 100;
      }
    }
  }
}

}  // namespace
