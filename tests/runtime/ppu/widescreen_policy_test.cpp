// Widescreen layer policies on a "column-coded" layer: BG1 is drawn twice,
// once with tiles whose pixel column gives the low three bits of the source
// column and once with tiles whose colour and palette give the tile column,
// so every drawn column of the line tells which source column it shows.
#include <functional>
#include <string>

#include "render_scene.h"

namespace {

constexpr u32 kMap = 0x1000;  // 64 x 32 tilemap: second screen at +$400
constexpr int kLine = 5;

void codedTiles(Scene& s) {
  s.patternTile4(0, 0, [](int x, int) { return x + 1; });
  for (int k = 0; k < 8; k++) s.solidTile(0, 4, 1 + k, k + 1);
}

// Pass 0 draws the pixel-column tiles, pass 1 the tile-column tiles.
void codedMap(Scene& s, int pass) {
  for (int row = 0; row < 32; row++)
    for (int t = 0; t < 64; t++) {
      u16 e = pass == 0 ? 0 : (u16)((1 + (t >> 3)) | ((t & 7) << 10));
      s.mapEntry(kMap + (t >= 32 ? 0x400 : 0), t & 31, row, e);
    }
}

// Source column (0-511) shown at each screen column -272..527; -1 where BG1 drew nothing.
std::vector<int> shownColumns(int margin, const std::function<void(Ppu*)>& policy, int hscroll = 0) {
  std::vector<u16> words[2];
  for (int pass = 0; pass < 2; pass++) {
    Scene s(margin);
    Ppu* p = s.ppu;
    codedTiles(s);
    codedMap(s, pass);
    p->bgmode = 1;
    p->bgsc[0] = 0x11;  // map at $1000, 64 columns wide
    p->hscroll[0] = (u16)hscroll;
    p->tm = 0x01;
    s.hideAllSprites();
    s.setOptimized(true);
    PpuSetExtraSpace(p, (u32)margin);
    if (policy) policy(p);
    s.renderLine(kLine);
    words[pass].assign(p->bg_line[0], p->bg_line[0] + kPpuLineWidth);
  }
  std::vector<int> out(kPpuLineWidth, -1);
  for (int i = 0; i < kPpuLineWidth; i++) {
    u16 a = words[0][i], b = words[1][i];
    if (((a >> 8) & 15) != 0 || ((b >> 8) & 15) != 0) continue;
    int t = ((b & 15) - 1) * 8 + ((b >> 4) & 7);
    out[i] = t * 8 + (a & 15) - 1;
  }
  return out;
}

int mirrored(int x) {
  int t = ((x % 510) + 510) % 510;
  return t <= 255 ? t : 510 - t;
}

struct PolicyCase {
  const char* name;
  std::function<void(Ppu*)> setup;
  std::function<int(int x, int e)> expect;  // source column at x with margins e on both sides
};

const PolicyCase kCases[] = {
    {"no policy: the wrapped tilemap", nullptr, [](int x, int) { return x & 511; }},
    {"clamp mask", [](Ppu* p) { PpuSetWidescreenLayerClamp(p, 1); },
     [](int x, int) { return x >= 0 && x < 256 ? x : -1; }},
    {"clamp band", [](Ppu* p) { PpuSetWidescreenLayerClampBand(p, 0, 1, 20); },
     [](int x, int) { return x >= 0 && x < 256 ? x : -1; }},
    {"layer mask without BG1", [](Ppu* p) { PpuSetWidescreenLayerMask(p, 0x02); },
     [](int x, int) { return x >= 0 && x < 256 ? x : -1; }},
    {"repeat mask", [](Ppu* p) { PpuSetWidescreenLayerRepeat(p, 1); }, [](int x, int) { return x & 255; }},
    {"repeat band", [](Ppu* p) { PpuSetWidescreenLayerRepeatBand(p, 0, 0, 20); }, [](int x, int) { return x & 255; }},
    {"mirror mask", [](Ppu* p) { PpuSetWidescreenLayerMirror(p, 1); }, [](int x, int) { return mirrored(x); }},
    {"stretch band", [](Ppu* p) { PpuSetWidescreenLayerStretchBand(p, 0, 0, 20); },
     [](int x, int e) {
       int u = 256 * (x + e) / (256 + 2 * e);
       return u < 255 ? u : 255;
     }},
    {"world mirror at world columns 40 and 200",
     [](Ppu* p) { PpuSetWidescreenLayerWorldMirrorBand(p, 0, 0, 20, 40, 200); },
     [](int x, int e) {
       if (e == 0) return x;
       int u = x < 40 ? 79 - x : (x >= 200 ? 399 - x : x);
       return u >= 40 && u < 200 ? u : -1;
     }},
    {"elastic split 0/64/192/256",
     [](Ppu* p) { EXPECT_EQ(PpuSetWidescreenLayerElasticSplitBandSlot(p, 0, 0, 0, 20, 0, 64, 192, 256), 1); },
     [](int x, int e) {
       auto sample = [](int x, int s0, int s1, int d0, int d1) {
         return s0 + (2 * (x - d0) + 1) * (s1 - s0) / (2 * (d1 - d0));
       };
       if (x < 64) return sample(x, 0, 64, -e, 64);
       if (x < 192) return x;
       return sample(x, 192, 256, 192, 256 + e);
     }},
    {"margin gap 16/24", [](Ppu* p) { PpuSetWidescreenLayerMarginGap(p, 0, 16, 24); },
     [](int x, int) { return x < 0 ? (x - 16) & 511 : (x >= 256 ? (x + 24) & 511 : x); }},
    {"anchor band 64..192",
     [](Ppu* p) { PpuSetWidescreenLayerAnchorBand(p, 0, 0, 20, 64, 192); },
     [](int x, int e) {
       if (e == 0) return x;
       if (x < 64 - e) return x + e;
       if (x < 64) return -1;
       if (x < 192) return x;
       if (x < 192 + e) return -1;
       return x - e;
     }},
};

TEST(WidescreenPolicy, ColumnMapsAtSeveralWidths) {
  for (int margin : {0, 72, 128, 272}) {
    for (const PolicyCase& c : kCases) {
      std::vector<int> shown = shownColumns(margin, c.setup);
      int bad = 0;
      for (int x = -margin; x < 256 + margin && bad < 3; x++) {
        int want = c.expect(x, margin);
        if (shown[x + kPpuLineOrigin] != want) {
          ADD_FAILURE() << c.name << ", margin " << margin << ", x " << x << ": shows " << shown[x + kPpuLineOrigin]
                        << ", expected " << want;
          bad++;
        }
      }
    }
  }
}

// Margins end at 272 per side: a request for an 801-pixel target gets 800.
TEST(WidescreenPolicy, MarginsStopAt800Pixels) {
  Scene s(0);
  PpuSetExtraSpace(s.ppu, 273);
  EXPECT_EQ(s.ppu->extra_max, 272);
  EXPECT_EQ(s.ppu->extra_left, 272);
  PpuSetExtraSpaceCentered(s.ppu, 0x10000 + 300);  // low 16 bits count
  EXPECT_EQ(s.ppu->extra_max, 272);
  EXPECT_EQ(s.ppu->extra_left, 0);
  EXPECT_EQ(s.ppu->extra_right, 0);
}

// The world mirror follows the scroll: with x0 = 100, x1 = 400 and scroll 90
// screen column 9 shows column 10 and column 311 shows column 308.
TEST(WidescreenPolicy, WorldMirrorFollowsTheScroll) {
  std::vector<int> shown =
      shownColumns(72, [](Ppu* p) { PpuSetWidescreenLayerWorldMirrorBand(p, 0, 0, 20, 100, 400); }, 90);
  auto at = [&](int x) { return shown[x + kPpuLineOrigin]; };
  EXPECT_EQ(at(9), at(10));
  EXPECT_EQ(at(0), at(19));
  EXPECT_EQ(at(310), at(309));
  EXPECT_EQ(at(311), at(308));
  EXPECT_EQ(at(50), (50 + 90) & 511);
}

// Policies set before PpuSetExtraSpace do not survive it; the layer mask and
// the BG3 widening line do.
TEST(WidescreenPolicy, ExtraSpaceClearsThePoliciesButNotTheLayerMask) {
  Scene s(64);
  Ppu* p = s.ppu;
  PpuSetWidescreenLayerMask(p, 0xF3);
  PpuSetWidescreenBg3Widen(p, 40);
  PpuSetWidescreenLayerMirror(p, 1);
  PpuSetWidescreenLayerMarginGap(p, 2, 5, 6);
  PpuSetWidescreenWindowExpansion(p, 0xFF, 0xFF);
  PpuSetExtraSpace(p, 64);
  EXPECT_EQ(p->ws_layer_mask, 0x03);
  EXPECT_EQ(p->bg3_widen_line, 40);
  EXPECT_EQ(p->layer_mirror_mask, 0);
  EXPECT_EQ(p->margin_gap_a[2], 0);
  EXPECT_EQ(p->window_expansion_mask, 0);
}

TEST(WidescreenPolicy, SettersRefuseBadLayersSlotsAndBands) {
  Scene s(48);
  Ppu* p = s.ppu;
  PpuSetWidescreenLayerClampBand(p, 4, 1, 2);
  PpuSetWidescreenLayerAnchorBandSlot(p, 2, 0, 1, 2, 3, 4);
  PpuSetWidescreenLayerWorldMirrorBandSlot(p, 2, 0, 1, 2, 3, 4);
  Ppu zero{};
  EXPECT_EQ(memcmp(p->clamp_band_y0, zero.clamp_band_y0, 4), 0);
  // Invalid bands are stored as all zeros and never match.
  PpuSetWidescreenLayerAnchorBand(p, 1, 10, 20, 0, 100);  // x0 = 0
  EXPECT_EQ(p->anchor_band_y1[0][1], 0);
  PpuSetWidescreenLayerWorldMirrorBand(p, 1, 10, 20, 300, 300);
  EXPECT_EQ(p->world_mirror_y1[0][1], 0);
  EXPECT_EQ(PpuWidescreenLayerWorldBandAt(p, 1, 15), -1);
  PpuSetWidescreenWindowExpansion(p, 0xFF, 0xFF);
  EXPECT_EQ(p->window_expansion_mask, 0x3F);
  EXPECT_EQ(p->window_expansion_sides, 3);
  PpuSetWidescreenLayerMask(p, 0xFF);
  EXPECT_EQ(p->ws_layer_mask, 0x0F);
}

TEST(WidescreenPolicy, ElasticBandValidation) {
  struct Case {
    const char* name;
    std::vector<PpuElasticSegment> segs;
    u8 y0, y1;
    bool stored;
  } cases[] = {
      {"one stretched half", {{0, 128, -64, 128}}, 1, 10, true},
      {"nine segments", std::vector<PpuElasticSegment>(9, PpuElasticSegment{0, 1, 0, 1}), 1, 10, false},
      {"second starts left of the first's end", {{0, 128, 0, 128}, {128, 256, 100, 300}}, 1, 10, false},
      {"source beyond 256", {{0, 257, 0, 256}}, 1, 10, false},
      {"negative source", {{-1, 10, 0, 10}}, 1, 10, false},
      {"empty destination", {{0, 10, 5, 5}}, 1, 10, false},
      {"empty band", {{0, 256, 0, 256}}, 10, 10, false},
  };
  for (const Case& c : cases) {
    Scene s(64);
    Ppu* p = s.ppu;
    PpuSetWidescreenLayerElasticBandSlot(p, 3, 1, 1, 9, std::vector<PpuElasticSegment>{{0, 256, 0, 256}}.data(), 1);
    PpuSetWidescreenLayerElasticBandSlot(p, 3, 1, c.y0, c.y1, c.segs.data(), (u32)c.segs.size());
    EXPECT_EQ(p->elastic_count[3][1], c.stored ? c.segs.size() : 0u) << c.name;
    EXPECT_EQ(p->elastic_y1[3][1], c.stored ? c.y1 : 0) << c.name;
    EXPECT_EQ(PpuWidescreenLayerElasticBandAt(p, 1, 5), c.stored ? 3 : -1) << c.name;
  }
  // A null segment pointer clears the slot too.
  Scene s(64);
  PpuSetWidescreenLayerElasticBand(s.ppu, 0, 1, 9, nullptr, 1);
  EXPECT_EQ(s.ppu->elastic_count[0][0], 0);
}

TEST(WidescreenPolicy, SplitBandBuilder) {
  struct Case {
    u16 la, lb, ra, rb;
    int result;
    std::vector<PpuElasticSegment> segs;
  } cases[] = {
      {0, 64, 192, 256, 1, {{0, 64, -48, 64}, {64, 192, 64, 192}, {192, 256, 192, 304}}},
      {16, 64, 64, 240, 1, {{0, 16, -48, -32}, {16, 64, -32, 64}, {64, 240, 64, 288}, {240, 256, 288, 304}}},
      {0, 0, 0, 0, 1, {{0, 256, 0, 256}}},
      {0, 64, 0, 0, 0, {}},        // only one pair ordered
      {0, 64, 32, 128, 0, {}},     // right part starts inside the left one
      {0, 64, 192, 300, 0, {}},    // beyond the screen
  };
  for (const Case& c : cases) {
    Scene s(48);
    int r = PpuSetWidescreenLayerElasticSplitBandSlot(s.ppu, 5, 2, 1, 100, c.la, c.lb, c.ra, c.rb);
    std::string what = std::to_string(c.la) + "/" + std::to_string(c.lb) + "/" + std::to_string(c.ra) + "/" +
                       std::to_string(c.rb);
    EXPECT_EQ(r, c.result) << what;
    ASSERT_EQ(s.ppu->elastic_count[5][2], c.segs.size()) << what;
    for (size_t i = 0; i < c.segs.size(); i++) {
      const PpuElasticSegment& g = s.ppu->elastic_segments[5][2][i];
      EXPECT_EQ(g.src_x0, c.segs[i].src_x0) << what << " segment " << i;
      EXPECT_EQ(g.src_x1, c.segs[i].src_x1) << what << " segment " << i;
      EXPECT_EQ(g.dst_x0, c.segs[i].dst_x0) << what << " segment " << i;
      EXPECT_EQ(g.dst_x1, c.segs[i].dst_x1) << what << " segment " << i;
    }
  }
  Scene s(48);
  EXPECT_EQ(PpuSetWidescreenLayerElasticSplitBandSlot(s.ppu, 6, 0, 1, 100, 0, 64, 192, 256), 0);
}

// Neither band lookup matches without side margins, nor for BG3 while it is
// not widened.
TEST(WidescreenPolicy, LookupsNeedALayerThatReceivesMargins) {
  Scene s(64);
  Ppu* p = s.ppu;
  PpuSetExtraSpace(p, 64);
  PpuSetWidescreenLayerWorldMirrorBand(p, 2, 0, 50, 10, 20);
  PpuSetWidescreenLayerElasticSplitBandSlot(p, 0, 2, 0, 50, 0, 0, 0, 0);
  EXPECT_EQ(PpuWidescreenLayerWorldBandAt(p, 2, 10), -1);
  EXPECT_EQ(PpuWidescreenLayerElasticBandAt(p, 2, 10), -1);
  PpuSetWidescreenBg3Widen(p, 5);
  EXPECT_EQ(PpuWidescreenLayerWorldBandAt(p, 2, 10), 0);
  EXPECT_EQ(PpuWidescreenLayerElasticBandAt(p, 2, 10), 0);
  EXPECT_EQ(PpuWidescreenLayerWorldBandAt(p, 2, 4), -1);  // above the widening line
  PpuSetExtraSideSpace(p, 0, 0, 0);
  EXPECT_EQ(PpuWidescreenLayerWorldBandAt(p, 2, 10), -1);
  EXPECT_EQ(PpuWidescreenLayerElasticBandAt(p, 2, 10), -1);
}

// Window 1 of a layer in the expansion mask grows by the side margins; a
// window touching a screen edge reaches the edge of the widened line.
TEST(WidescreenPolicy, WindowExpansionAndEdgeWindows) {
  struct Case {
    u8 left, right;
    bool expand;
    int inside0, inside1;  // expected masked span
  } cases[] = {
      {100, 150, false, 100, 151},
      {100, 150, true, 36, 215},
      {0, 150, false, -64, 151},
      {100, 255, false, 100, 320},
      {20, 240, true, -44, 305},
  };
  for (const Case& c : cases) {
    Scene s(64);
    Ppu* p = s.ppu;
    PpuSetExtraSpace(p, 64);
    p->window[0] = c.left;
    p->window[1] = c.right;
    p->windowsel = 0x02;  // BG1 window 1 enabled
    if (c.expand) PpuSetWidescreenWindowExpansion(p, 0x01, 0x01);
    PpuWindows w;
    PpuWindows_CalcWithExtra(&w, p, 0, 10, p->extra_left, p->extra_right);
    int lo = 1000, hi = -1000;
    for (int i = 0; i < w.count; i++)
      if (w.bits & (1 << i)) {
        lo = std::min<int>(lo, w.edges[i]);
        hi = std::max<int>(hi, w.edges[i + 1]);
      }
    EXPECT_EQ(lo, c.inside0) << (int)c.left << ".." << (int)c.right << (c.expand ? " expanded" : "");
    EXPECT_EQ(hi, c.inside1) << (int)c.left << ".." << (int)c.right << (c.expand ? " expanded" : "");
    EXPECT_EQ(w.edges[0], -64);
    EXPECT_EQ(w.edges[w.count], 320);
  }
}

// The margin gap splits spans at 0 and 256 and shifts the margin spans.
TEST(WidescreenPolicy, MarginGapSplitsAndShifts) {
  Scene s(64);
  Ppu* p = s.ppu;
  PpuSetExtraSpace(p, 64);
  PpuSetWidescreenLayerMarginGap(p, 1, 8, 12);
  PpuWindows w{{-64, 100, 320, 0, 0, 0}, 2, 0x02};
  i16 shifts[6] = {3, 0, 0, 0, 0, 0};
  PpuApplyMarginGap(p, 1, &w, shifts);
  ASSERT_EQ(w.count, 4);
  const i16 edges[5] = {-64, 0, 100, 256, 320};
  for (int i = 0; i <= 4; i++) EXPECT_EQ(w.edges[i], edges[i]) << i;
  EXPECT_EQ(w.bits, 0x0C);  // the split spans keep their window bits
  EXPECT_EQ(shifts[0], 3 - 8);
  EXPECT_EQ(shifts[1], 3);
  EXPECT_EQ(shifts[2], 0);
  EXPECT_EQ(shifts[3], 12);
}

}  // namespace

namespace {

// The reference renderer maps anchor bands the same way: a BG1-only scene
// with an anchor band gives identical rows, margins included, on both paths.
TEST(WidescreenPolicy, AnchorBandMatchesOnBothRenderers) {
  std::vector<u32> rows[2];
  for (int path = 0; path < 2; path++) {
    Scene s(48);
    Ppu* p = s.ppu;
    codedTiles(s);
    codedMap(s, 1);
    for (int i = 0; i < 256; i++) p->cgram[i] = (u16)(i * 129);
    p->bgmode = 1;
    p->bgsc[0] = 0x11;
    p->hscroll[0] = 21;
    p->tm = 0x01;
    s.hideAllSprites();
    s.setOptimized(path == 0);
    PpuSetExtraSpace(p, 48);
    PpuSetWidescreenLayerAnchorBand(p, 0, 0, 20, 40, 200);
    s.renderLine(kLine);
    for (int x = -48; x < 256 + 48; x++) rows[path].push_back(s.at(kLine, x));
  }
  for (int x = -48; x < 256 + 48; x++)
    ASSERT_EQ(rows[0][x + 48], rows[1][x + 48]) << "x " << x;
}

}  // namespace
