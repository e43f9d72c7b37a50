// Overlay surfaces, the high-resolution mode-7 surface, the colour index
// capture of modes 1 and 2, and host extra objects.
#include <random>
#include <vector>

#include "render_scene.h"

namespace {

// The cases bracket each limit. A pitch of 1020 is below one 256-pixel row, 3204 is above 800
// pixels and 1026 is no multiple of 4. The buffer must hold 224 full rows, so 223 * 1024 + 1020
// bytes, four short of 224 * 1024, is refused. Index 4 is the last surface.
TEST(WidescreenOverlay, SurfaceBindingChecksPitchAndSize) {
  // Sized for the largest accepted binding, 224 rows at a pitch of 3200 bytes.
  std::vector<u32> buf(224 * 800);
  size_t big = buf.size() * 4;
  struct Case {
    u32 index, pitch;
    size_t bytes;
    int want;
  } cases[] = {
      {0, 1020, big, 0},        {0, 3204, big, 0},         {0, 1026, big, 0},
      {0, 1024, 224 * 1024, 1}, {4, 3200, 224 * 3200, 1},  {0, 1024, 223 * 1024 + 1020, 0},
      {5, 1024, big, 0},
  };
  for (const Case& c : cases) {
    Scene s;
    EXPECT_EQ(PpuBindOverlaySurface(s.ppu, c.index, buf.data(), c.pitch, c.bytes), c.want)
        << "index " << c.index << " pitch " << c.pitch << " bytes " << c.bytes;
    // Index 5 is past the last surface, so there is no pitch entry to read for it.
    if (c.index < 5) {
      EXPECT_EQ(s.ppu->overlay_pitch[c.index], c.want ? c.pitch : 0u);
    }
  }
  // Unbinding always works and forgets the capture.
  Scene s;
  ASSERT_EQ(PpuBindOverlaySurface(s.ppu, 2, buf.data(), 1024, big), 1);
  ASSERT_EQ(PpuSetOverlayCapture(s.ppu, 2, 0, 0, 10, 10, 1), 1);
  // The pitch of 7 and size of 0 would be refused with a real pointer; a null pointer has to skip
  // those checks.
  EXPECT_EQ(PpuBindOverlaySurface(s.ppu, 2, nullptr, 7, 0), 1);
  EXPECT_EQ(s.ppu->overlay_pixels[2], nullptr);
  EXPECT_EQ(s.ppu->overlay_captures[2].x1, 0);
}

// A rectangle is clipped to columns -272 to 528 and rows 0 to 240, with exclusive ends. For
// example x = -300, w = 100 is stored as -272 to -200, and y = -5, h = 10 as 0 to 5. If nothing is
// left, the call returns 0 and the record stays all zero. In the last case x + w does not fit in
// 32 bits and must still be refused.
TEST(WidescreenOverlay, CaptureRectangles) {
  struct Case {
    u32 index;
    i32 x, y, w, h;
    int want;
    i16 x0, x1, y0, y1;
    u8 oam_count;
  } cases[] = {
      {0, -300, 0, 100, 10, 1, -272, -200, 0, 10, 0},
      {1, 0, 230, 10, 20, 1, 0, 10, 230, 240, 0},
      {4, 500, -5, 100, 10, 1, 500, 528, 0, 5, 128},
      {0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0},
      {0, 528, 0, 10, 10, 0, 0, 0, 0, 0, 0},
      {0, 0, 240, 10, 10, 0, 0, 0, 0, 0, 0},
      {5, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0},
      {0, 0x7FFFFFF0, 0, 0x7FFFFFF0, 10, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Scene s;
    EXPECT_EQ(PpuSetOverlayCapture(s.ppu, c.index, c.x, c.y, c.w, c.h, 3), c.want) << c.x << "," << c.y;
    if (c.index >= 5) continue;
    const PpuOverlayCapture& r = s.ppu->overlay_captures[c.index];
    EXPECT_EQ(r.x0, c.x0);
    EXPECT_EQ(r.x1, c.x1);
    EXPECT_EQ(r.y0, c.y0);
    EXPECT_EQ(r.y1, c.y1);
    // A new capture on surface 4 starts with all 128 sprites selected; the others have no sprite
    // range.
    EXPECT_EQ(r.oam_count, c.oam_count);
    EXPECT_EQ(r.enable, c.want ? 1 : 0);
  }
  Scene s;
  EXPECT_EQ(PpuSetOverlayOamRange(s.ppu, 0, 4), 0);  // no valid capture 4
  // The enable argument is 0 here, yet the capture is valid and accepts a sprite range below.
  ASSERT_EQ(PpuSetOverlayCapture(s.ppu, 4, 0, 0, 16, 16, 0), 1);
  EXPECT_EQ(PpuSetOverlayOamRange(s.ppu, 128, 1), 0);
  EXPECT_EQ(PpuSetOverlayOamRange(s.ppu, 10, 0), 0);
  // The range must end within the 128 sprites: 120 + 9 = 129 is refused, 120 + 8 = 128 just fits.
  EXPECT_EQ(PpuSetOverlayOamRange(s.ppu, 120, 9), 0);
  EXPECT_EQ(PpuSetOverlayOamRange(s.ppu, 120, 8), 1);
  EXPECT_EQ(s.ppu->overlay_captures[4].oam_first, 120);
  EXPECT_EQ(s.ppu->overlay_captures[4].oam_count, 8);
  PpuClearOverlayCaptures(s.ppu);
  EXPECT_EQ(s.ppu->overlay_captures[4].x1, 0);
}

// BG1 drawn into surface 0 inside the capture; with the enable bit the
// captured columns leave the picture, without it they stay.
TEST(WidescreenOverlay, LayerDiversion) {
  for (int margin : {0, 64}) {
    for (u32 enable : {0u, 1u}) {
      Scene s(margin);
      Ppu* p = s.ppu;
      p->bgmode = 1;
      p->bgsc[0] = 0x10;
      p->tm = 0x01;
      p->cgram[0] = 0x0010;
      p->cgram[3] = 0x7C1F;
      // One solid tile fills the whole map, so margin columns, which wrap around the 256-pixel
      // map, show the same colour as the rest.
      s.solidTile(0, 4, 1, 3);
      for (int row = 0; row < 32; row++)
        for (int col = 0; col < 32; col++) s.mapEntry(0x1000, col, row, 1);
      s.hideAllSprites();
      s.setOptimized(true);
      PpuSetExtraSpace(p, (u32)margin);
      int w = 256 + 2 * margin;
      // The filler value makes untouched pixels visible: the zeros expected outside the rectangle
      // show that the row is cleared before the layer is written.
      std::vector<u32> surface((size_t)224 * w, 0x12345678);
      ASSERT_EQ(PpuBindOverlaySurface(p, 0, surface.data(), (u32)w * 4, surface.size() * 4), 1);
      // With margins the rectangle covers columns -40 to -1, entirely in the left margin; without
      // them it covers 10 to 49.
      int cx = margin ? -40 : 10;
      ASSERT_EQ(PpuSetOverlayCapture(p, 0, cx, 0, 40, 224, enable), 1);
      s.renderLine(9);
      u32 layer = full(0x7C1F), backdrop = full(0x0010);
      for (int x = -margin; x < 256 + margin; x++) {
        bool inside = x >= cx && x < cx + 40;
        EXPECT_EQ(s.at(9, x), inside && enable ? backdrop : layer) << "x " << x << " enable " << enable;
        EXPECT_EQ(surface[(size_t)8 * w + (size_t)(x + margin)], inside ? 0xFF000000u | layer : 0u)
            << "surface x " << x << " margin " << margin;
      }
    }
  }
}

TEST(WidescreenOverlay, SpriteDiversionFollowsTheOamRange) {
  Scene s;
  Ppu* p = s.ppu;
  p->tm = 0x10;
  // Sprite palettes start at colour 0x80, so 0x81 is colour 1 of the first one, the index the
  // solid tile uses.
  p->cgram[0x81] = 0x001F;
  s.solidTile(0, 4, 0, 1);
  s.hideAllSprites();
  s.sprite(2, 20, 0, 0, 0x30);
  s.sprite(5, 40, 0, 0, 0x30);
  s.sprite(7, 100, 0, 0, 0x30);
  s.setOptimized(true);
  std::vector<u32> surface(224 * 256);
  ASSERT_EQ(PpuBindOverlaySurface(p, 4, surface.data(), 1024, surface.size() * 4), 1);
  ASSERT_EQ(PpuSetOverlayCapture(p, 4, 0, 0, 64, 16, 1), 1);
  ASSERT_EQ(PpuSetOverlayOamRange(p, 2, 4), 1);  // sprites 2-5; 7 lies outside the rectangle anyway
  s.renderLine(3);
  u32 red = full(0x001F);
  struct Probe {
    int x;
    bool picture, surface;
  } probes[] = {{20, false, true}, {27, false, true}, {40, false, true}, {100, true, false}, {60, false, false}};
  // Columns 20 and 27 are the two edges of sprite 2, and 40 is the first column of sprite 5.
  // Column 60 is inside the rectangle but has no sprite, so its surface pixel must be 0.
  for (const Probe& pr : probes) {
    EXPECT_EQ(s.at(3, pr.x) == red, pr.picture) << "x " << pr.x;
    EXPECT_EQ(surface[2 * 256 + pr.x], pr.surface ? (0xFF000000u | red) : 0u) << "x " << pr.x;
  }
  // Capture 4 without an OAM range diverts every sprite.
  ASSERT_EQ(PpuSetOverlayCapture(p, 4, 0, 0, 256, 16, 0), 1);
  // Setting the capture again replaced both the rectangle and the range 2-5, so sprite 7 at column
  // 100 now reaches the surface.
  s.renderLine(3);
  EXPECT_EQ(surface[2 * 256 + 100], 0xFF000000u | red);
  EXPECT_EQ(s.at(3, 100), red);  // enable clear: the picture keeps it
  PpuClearOverlayBindings(p);
  EXPECT_EQ(p->overlay_pixels[4], nullptr);
}

TEST(WidescreenMode7Hd, BindingValidation) {
  // Exactly enough for 800 columns and 240 rows at scale 4, plus one pixel.
  std::vector<u32> buf(800 * 4 * 240 * 4 + 1);
  u64 bytes = buf.size() * 4;
  struct Case {
    const char* name;
    u32* pixels;
    u64 bytes, pitch;
    u32 width, rows, scale;
    int want;
  } cases[] = {
      {"800 wide, scale 4", buf.data(), bytes, 800 * 16, 800, 240, 4, 1},
      {"256 wide", buf.data(), bytes, 1024, 256, 224, 1, 1},
      {"801 wide", buf.data(), bytes, 801 * 4, 801, 224, 1, 0},
      {"802 wide", buf.data(), bytes, 802 * 4, 802, 224, 1, 0},
      {"254 wide", buf.data(), bytes, 1024, 254, 224, 1, 0},
      {"no rows", buf.data(), bytes, 1024, 256, 0, 1, 0},
      {"241 rows", buf.data(), bytes, 1024, 256, 241, 1, 0},
      {"scale 5", buf.data(), bytes, 1024 * 5, 256, 10, 5, 0},
      {"pitch below a row", buf.data(), bytes, 1024 * 2 - 4, 256, 10, 2, 0},
      {"pitch not a multiple of 4", buf.data(), bytes, 1026, 256, 10, 1, 0},
      {"misaligned pixels", (u32*)((u8*)buf.data() + 2), bytes, 1024, 256, 10, 1, 0},
      {"buffer too small", buf.data(), 1024 * 10 - 1, 1024, 256, 10, 1, 0},
      {"overflowing size", buf.data(), ~0ull, ~0ull & ~3ull, 256, 10, 2, 0},
  };
  // A row needs width * scale * 4 bytes and the buffer pitch * rows * scale. In the overflowing
  // case the pitch is 2^64 - 4 and there are 20 surface rows; the product wraps to 2^64 - 80,
  // which is below the given size, so a plain 64-bit comparison would accept it.
  for (const Case& c : cases) {
    Scene s;
    EXPECT_EQ(PpuBindMode7HdSurface(s.ppu, c.pixels, c.bytes, c.pitch, c.width, c.rows, c.scale), c.want) << c.name;
    // Every case has a new Scene, so a null pointer here means that a refused binding stored
    // nothing.
    EXPECT_EQ(s.ppu->mode7hd.pixels, c.want ? c.pixels : nullptr) << c.name;
  }
  EXPECT_EQ(PpuBindMode7HdSurface(nullptr, buf.data(), bytes, 1024, 256, 10, 1), 0);
  Scene s;
  ASSERT_EQ(PpuBindMode7HdSurface(s.ppu, buf.data(), bytes, 1024, 256, 10, 1), 1);
  // Null pixels unbind, so the zero width, rows and scale are not checked.
  EXPECT_EQ(PpuBindMode7HdSurface(s.ppu, nullptr, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(s.ppu->mode7hd.width, 0u);
}

// With the identity matrix every sub-sample of a column hits the column's own
// texel, so the doubled surface equals the ordinary row enlarged; a surface
// that does not fit the frame width gets its rows cleared.
TEST(WidescreenMode7Hd, IdentityMatrixMatchesTheOrdinaryRow) {
  for (int margin : {0, 32}) {
    Scene s(margin);
    Ppu* p = s.ppu;
    std::mt19937 g(7);
    for (auto& w : p->vram) w = (u16)g();
    for (auto& c : p->cgram) c = (u16)(g() & 0x7FFF);
    p->bgmode = 7;
    p->tm = 0x01;
    // Matrix entries are signed 8.8 fixed point: 0x0100 is 1.0.
    p->m7matrix[0] = p->m7matrix[3] = 0x0100;
    p->m7matrix[6] = 40;
    p->m7matrix[7] = 300;
    s.hideAllSprites();
    s.setOptimized(true);
    int w = 256 + 2 * margin;
    std::vector<u32> hd((size_t)w * 2 * 2 * 224, 0xABCDABCD);
    ASSERT_EQ(PpuBindMode7HdSurface(p, hd.data(), hd.size() * 4, (u64)w * 8, (u32)w, 224, 2), 1);
    s.renderFrame();
    for (int line : {1, 100, 224})
      for (int j = 0; j < 2; j++)
        for (int x = -margin; x < 256 + margin; x++)
          for (int k = 0; k < 2; k++)
            ASSERT_EQ(hd[(size_t)(2 * (line - 1) + j) * w * 2 + (size_t)(x + margin) * 2 + k], s.at(line, x))
                << "line " << line << " row " << j << " x " << x << " k " << k;
    // A binding of another width is cleared line by line.
    ASSERT_EQ(PpuBindMode7HdSurface(p, hd.data(), hd.size() * 4, (u64)(w + 2) * 8, (u32)w + 2, 100, 2), 1);
    s.renderLine(50);
    EXPECT_EQ(hd[(size_t)2 * 49 * (w + 2) * 2], 0u);
  }
}

// A quarter turn with the plane shrunk four times (B = 4, C = -4) on a surface
// of scale 4: each surface pixel moves the sample by one texel, so the k-th
// sub-sample of a column and the j-th sub-row each show their own texel: at
// (x, k) of row j of line n the texel (4 (V + n) + j, -4 H - 4 x - k).
TEST(WidescreenMode7Hd, RotatedAndScaledPlaneSamplesEverySubPixel) {
  for (int margin : {0, 32}) {
    Scene s(margin);
    Ppu* p = s.ppu;
    std::mt19937 g(11);
    for (auto& w : p->vram) w = (u16)g();
    for (auto& c : p->cgram) c = (u16)(g() & 0x7FFF);
    p->bgmode = 7;
    p->tm = 0x01;
    p->m7matrix[0] = 0;
    // 0x0400 is 4.0 and 0xFC00, read as signed, is -4.0.
    p->m7matrix[1] = 0x0400;
    p->m7matrix[2] = 0xFC00;
    p->m7matrix[3] = 0;
    const int H = 40, V = 300;
    p->m7matrix[6] = H;
    p->m7matrix[7] = V;
    s.hideAllSprites();
    s.setOptimized(true);
    auto texel_rgb = [&](int ix, int iy) {
      u8 tile = (u8)p->vram[((ix >> 3) & 0x7F) | ((iy & 0x3F8) << 4)];
      u8 colour = (u8)(p->vram[(ix & 7) + (iy & 7) * 8 + tile * 64] >> 8);
      u16 c = p->cgram[colour];
      const u8* bf = p->bright_full;
      return (u32)bf[c & 31] << 16 | (u32)bf[(c >> 5) & 31] << 8 | bf[(c >> 10) & 31];
    };
    int w = 256 + 2 * margin;
    const int S = 4;
    std::vector<u32> hd((size_t)w * S * S * 224, 0xABCDABCD);
    ASSERT_EQ(PpuBindMode7HdSurface(p, hd.data(), hd.size() * 4, (u64)w * S * 4, (u32)w, 224, S), 1);
    s.renderFrame();
    int differing = 0;
    for (int line : {1, 100, 224})
      for (int j = 0; j < S; j++)
        for (int x = -margin; x < 256 + margin; x++)
          for (int k = 0; k < S; k++) {
            u32 got = hd[(size_t)(S * (line - 1) + j) * w * S + (size_t)(x + margin) * S + k];
            // The counter moves only on a mismatch, so the first three are reported in detail and
            // the rest are just counted.
            if (got != texel_rgb(S * (V + line) + j, -S * H - S * x - k) && differing++ < 3)
              ADD_FAILURE() << "margin " << margin << " line " << line << " row " << j << " x " << x << " k " << k;
          }
    EXPECT_EQ(differing, 0) << "margin " << margin;
  }
}

// Colour index capture: BG1 or BG2 (0 = off), taken from the fetched tiles of
// the line exactly as drawn. Mode 1 goes through the capture entry before
// drawing, mode 2 records while drawing.
TEST(WidescreenCapture, RecordsTheDrawnColourIndexes) {
  struct Case {
    int mode, layer;
    u8 bgmode_extra;
    bool windowed;
  } cases[] = {{1, 0, 0, false}, {1, 1, 0, false}, {1, 0, 0x10, false}, {1, 1, 0, true},
               {2, 0, 0, false},  {2, 1, 0, true}};
  for (const Case& c : cases) {
    Scene s;
    Ppu* p = s.ppu;
    std::mt19937 g(11 + c.mode * 3 + c.layer);
    // Combining two random numbers sets each bit only one time in four. A 4-bit pixel is then
    // transparent about 32% of the time instead of 6%, so the layer has many gaps to check.
    for (auto& w : p->vram) w = (u16)(g() & g());
    p->bgmode = (u8)(c.mode | c.bgmode_extra);
    p->bgsc[0] = 0x40;
    p->bgsc[1] = 0x48;
    p->bgsc[2] = 0x50;
    // BG1 tiles start at word $1000 and BG2 tiles at $2000. In mode 2 the BG3 map supplies
    // per-column scroll offsets, here random ones.
    p->bg_tile_adr = 0x0021;
    p->hscroll[0] = 13;
    p->vscroll[0] = 7;
    p->hscroll[1] = 301;
    p->vscroll[1] = 90;
    p->tm = (u8)(1 << c.layer);
    if (c.windowed) {
      p->window[0] = 100;
      p->window[1] = 150;
      // Each layer has four bits in windowsel, and the value 2 enables window 1 for it. Setting
      // tmw as well makes the window hide columns 100 to 150 of the layer.
      p->windowsel = 0x02u << (4 * c.layer);
      p->tmw = p->tm;
    }
    s.hideAllSprites();
    s.setOptimized(true);
    // The result is the layer number plus one, which keeps layer 0 distinct from the 0 of a
    // refusal.
    EXPECT_EQ(PpuSetMode2LayerCapture(p, (u32)c.layer), c.layer + 1);
    s.renderFrame();
    const u8* px = PpuGetMode2LayerCapture(p);
    const u8* pal = PpuGetMode2Bg1Palette(p);
    ASSERT_NE(px, nullptr);
    // Draw the same line again without capture: the line buffer holds the layer alone.
    for (int line : {1, 77, 224}) {
      s.renderLine((u32)line);
      for (int x = 0; x < 256; x++) {
        // Bits 8-11 of a line word name the layer and the low byte is the colour index. Where
        // another layer or the backdrop won, the capture must hold 0.
        u16 w = p->bg_line[0][x + kPpuLineOrigin];
        bool drawn = ((w >> 8) & 15) == c.layer;
        ASSERT_EQ(px[(line - 1) * 256 + x], drawn ? (w & 0xFF) : 0)
            << "mode " << c.mode << " layer " << c.layer << " line " << line << " x " << x;
        if (c.layer == 0 && drawn) {
          // Only the palette part of the index is kept: 0x35 gives 0x30.
          ASSERT_EQ(pal[(line - 1) * 256 + x], w & 0xF0);
        }
        if (c.windowed && x >= 100 && x <= 150 && c.layer == 0) {
          ASSERT_EQ(pal[(line - 1) * 256 + x], 0);
        }
      }
    }
  }
  Scene s;
  // Only BG1 and BG2 can be captured. After the refusal there is no index buffer, but the palette
  // buffer can still be fetched.
  EXPECT_EQ(PpuSetMode2LayerCapture(s.ppu, 2), 0);
  EXPECT_EQ(PpuGetMode2LayerCapture(s.ppu), nullptr);
  EXPECT_NE(PpuGetMode2Bg1Palette(s.ppu), nullptr);
}

// ---- Extra objects.

struct ObjLine {
  std::vector<u16> obj = std::vector<u16>(16, kPpuPixelEmpty);
  std::vector<u16> colour = std::vector<u16>(16, 0);
  std::vector<u64> depth = std::vector<u64>(16, ~0ull);
  // The result tells whether anything was placed, not how many objects were: two visible objects
  // also give 1.
  int compose(const std::vector<PpuExtraObject>& objs, u32 base = 0) {
    return PpuComposeExtraObjects(objs.data(), objs.size(), 0, 0, 16, base, obj.data(), colour.data(), depth.data());
  }
};

TEST(WidescreenExtraObjects, SkipRules) {
  // Bit 15 marks a pixel as opaque. Only 16 of the 24 entries are listed; the language sets the
  // last eight to 0, and the transparent case points at those.
  static const u16 pix[24] = {0x801F, 0x801F, 0x801F, 0x801F, 0x801F, 0x801F, 0x801F, 0x801F,
                              0x801F, 0x801F, 0x801F, 0x801F, 0x801F, 0x801F, 0x801F, 0x801F};
  // Starts from an object that is drawn and lets each case change one field, so a result of 0 has
  // a single cause.
  auto obj = [&](auto edit) {
    PpuExtraObject o{0, 0, 4, 1, 4, 1, 0, 3, 7, pix};
    edit(o);
    return o;
  };
  struct Case {
    const char* name;
    PpuExtraObject o;
    int placed;
  } cases[] = {
      {"plain", obj([](PpuExtraObject&) {}), 1},
      {"stride below width", obj([](PpuExtraObject& o) { o.stride = 3; }), 0},
      {"negative depth", obj([](PpuExtraObject& o) { o.depth = -1; }), 0},
      {"priority 4", obj([](PpuExtraObject& o) { o.priority = 4; }), 0},
      {"order key 0", obj([](PpuExtraObject& o) { o.order_key = 0; }), 0},
      {"no pixels", obj([](PpuExtraObject& o) { o.pixels = nullptr; }), 0},
      {"row above", obj([](PpuExtraObject& o) { o.y = 1; }), 0},
      {"row below", obj([](PpuExtraObject& o) { o.y = -1; }), 0},
      {"right of the line", obj([](PpuExtraObject& o) { o.x = 16; }), 0},
      {"transparent", obj([](PpuExtraObject& o) { o.pixels = pix + 16; }), 0},
  };
  for (const Case& c : cases) {
    ObjLine l;
    EXPECT_EQ(l.compose({c.o}), c.placed) << c.name;
  }
}

TEST(WidescreenExtraObjects, DepthOrderAndWords) {
  static const u16 red[8] = {0x801F, 0x801F, 0x801F, 0x801F, 0x801F, 0x801F, 0x801F, 0x801F};
  static const u16 blue[8] = {0xFC00, 0x7C00, 0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xFC00, 0xFC00};
  ObjLine l;
  // Equal priority: the smaller depth key wins wherever both cover a column.
  std::vector<PpuExtraObject> objs = {{0, 0, 8, 1, 8, 2, 1, 9, 5, red}, {4, 0, 8, 1, 8, 2, 0, 3, 5, blue}};
  // Red covers columns 0-7 with depth 9 and blue 4-11 with depth 3. Blue wins the overlap except
  // at column 5, where its second pixel lacks bit 15.
  ASSERT_EQ(l.compose(objs), 1);
  EXPECT_EQ(l.colour[2], 0x801F);
  EXPECT_EQ(l.colour[4], 0xFC00);
  EXPECT_EQ(l.colour[5], 0x801F);  // blue's transparent pixel
  EXPECT_EQ(l.colour[9], 0xFC00);
  EXPECT_EQ(l.colour[12], 0);
  EXPECT_EQ(l.obj[12], kPpuPixelEmpty);
  // The priority is in the top two bits. The words come to 0xA4C0 and 0xA680, whose bits 8-11 are
  // 4 and 6.
  EXPECT_EQ(l.obj[2], (u16)(2 << 14 | 0x2480 | 0x40));   // colour math: layer 4
  EXPECT_EQ(l.obj[4], (u16)(2 << 14 | 0x2480 | 0x200));  // none: layer 6
  // The key holds the depth in its upper half and the order key below it, so the order key decides
  // only between equal depths.
  EXPECT_EQ(l.depth[4], (u64)3 << 32 | 5);
  // Equal keys: the first in the array stays.
  ObjLine e;
  objs[1].depth = 9;
  e.compose(objs);
  EXPECT_EQ(e.colour[4], 0x801F);
  // Depths count from the rotation base: past 3 the blue one wraps to the back.
  objs[1].depth = 3;
  ObjLine r;
  // Depths are taken modulo 128 after subtracting the base.
  r.compose(objs, 4);  // 3 - 4 wraps to 127, 9 - 4 = 5
  EXPECT_EQ(r.colour[4], 0x801F);
  ObjLine q;
  q.compose(objs, 10);  // 3 - 10 wraps to 121, 9 - 10 to 127
  EXPECT_EQ(q.colour[4], 0xFC00);
}

// An extra object shows its own colour in front of the backdrop and behind
// a sprite of smaller OAM rank, on both renderers.
TEST(WidescreenExtraObjects, DrawnIntoTheLine) {
  // 0x83E0 is the opaque bit plus pure green. The object holds a plain pointer to these pixels, so
  // they must outlive the drawing.
  static const std::vector<u16> green(16 * 4, 0x83E0);
  for (bool opt : {true, false}) {
    Scene s;
    Ppu* p = s.ppu;
    p->tm = 0x10;
    p->cgram[0x81] = 0x001F;
    s.solidTile(0, 4, 0, 1);
    s.hideAllSprites();
    s.sprite(1, 100, 0, 0, 0x30);
    s.setOptimized(opt);
    // Covers columns 96-111 on lines with the sprite at 100-107 in the middle, so 97 and 110 test
    // the object alone and 101 the overlap.
    PpuExtraObject o{96, 0, 16, 4, 16, 3, 0, 5, 1, green.data()};
    PpuSetExtraObjects(p, &o, 1);
    s.renderLine(2);
    EXPECT_EQ(s.at(2, 97), full(0x03E0)) << opt;
    EXPECT_EQ(s.at(2, 101), full(0x001F)) << opt;  // sprite 1 ranks before depth 5
    EXPECT_EQ(s.at(2, 110), full(0x03E0)) << opt;
    // A null array counts as empty, even with a count of 3.
    PpuSetExtraObjects(p, nullptr, 3);
    EXPECT_EQ(p->extra_object_count, 0u);
  }
}

}  // namespace
