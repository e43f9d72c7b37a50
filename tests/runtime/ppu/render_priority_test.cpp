// Layer priority per BG mode: for every neighbouring pair of the hardware's
// front-to-back order, a column holding just those two shows the front one.
// Both renderers must agree with the hardware order.
#include <string>

#include "render_scene.h"

namespace {

// Item: a BG layer (0-3) at a tile priority, or sprites (layer 4) at a priority.
struct Item {
  int layer, prio;
};

struct ModeOrder {
  const char* name;
  u8 bgmode;
  std::vector<Item> order;  // front to back
};

const std::vector<ModeOrder> kOrders = {
    {"mode0", 0x00, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {3, 1}, {4, 0}, {2, 0}, {3, 0}}},
    {"mode1", 0x01, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {4, 0}, {2, 0}}},
    {"mode1_bg3_front", 0x09, {{2, 1}, {4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {4, 0}, {2, 0}}},
    {"mode2", 0x02, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {"mode3", 0x03, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
};

// Bits per pixel of each BG layer in modes 0-3.
int bppOf(int mode, int layer) {
  static const int k[4][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}};
  return k[mode][layer];
}

// CGRAM index a solid colour-1 tile of the layer shows with palette pal.
int bgIndex(int mode, int layer, int pal) {
  int bpp = bppOf(mode, layer);
  if (bpp == 2) return 1 + pal * 4 + (mode == 0 ? 32 * layer : 0);
  if (bpp == 4) return 1 + pal * 16;
  return 1;
}

const int kBgPal[4] = {1, 2, 5, 6};

class Priority : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(Priority, NeighbouringPairsShowTheFrontItem) {
  const ModeOrder& mo = kOrders[std::get<0>(GetParam())];
  Scene s;
  s.setOptimized(std::get<1>(GetParam()));
  Ppu* p = s.ppu;
  int mode = mo.bgmode & 7;
  p->bgmode = mo.bgmode;
  p->tm = 0x1F;
  p->bg_tile_adr = 0x5432;  // BG1 0x2000, BG2 0x3000, BG3 0x4000, BG4 0x5000
  for (int l = 0; l < 4; l++) {
    p->bgsc[l] = (u8)(l * 4);  // maps at 0x0000, 0x0400, 0x0800, 0x0C00
    if (bppOf(mode, l)) s.solidTile((u32)(0x2000 + 0x1000 * l), bppOf(mode, l), 1, 1);
  }
  p->obsel = 0x03;  // sprite names at 0x6000, 8x8 sprites
  s.solidTile(0x6000, 4, 1, 1);
  s.hideAllSprites();

  // Distinct colours: each BG layer and each sprite priority.
  auto colourOf = [&](const Item& it) -> u16 { return (u16)(0x0421 * (it.layer + 1) + 0x1000 * it.prio + 3); };
  for (int l = 0; l < 4; l++)
    for (int pr = 0; pr < 2; pr++)
      if (bppOf(mode, l)) p->cgram[bgIndex(mode, l, kBgPal[l])] = colourOf({l, 0});
  for (int pr = 0; pr < 4; pr++) p->cgram[128 + 16 * (4 + pr) + 1] = colourOf({4, pr});
  p->cgram[0] = 0x7C1F;

  int sprites = 0;
  auto place = [&](int col, const Item& it) {
    if (it.layer == 4) {
      s.sprite(sprites++, col * 8, 0, 1, ((4 + it.prio) << 1) | (it.prio << 4));
    } else {
      u16 e = (u16)(1 | (kBgPal[it.layer] << 10) | (it.prio << 13));
      for (int row = 0; row < 4; row++) s.mapEntry((u32)(it.layer * 0x400), col, row, e);
    }
  };
  std::vector<int> probes;
  for (size_t i = 0; i + 1 < mo.order.size(); i++) {
    if (mo.order[i].layer == 4 && mo.order[i + 1].layer == 4) continue;  // sprites sort by OAM order
    int col = (int)probes.size();
    place(col, mo.order[i]);
    place(col, mo.order[i + 1]);
    probes.push_back((int)i);
  }
  s.renderLine(1);
  for (size_t k = 0; k < probes.size(); k++) {
    const Item& front = mo.order[probes[k]];
    const Item& back = mo.order[probes[k] + 1];
    u16 c = front.layer == 4 ? colourOf(front) : colourOf({front.layer, 0});
    EXPECT_EQ(s.at(1, (int)k * 8 + 4), full(c))
        << mo.name << ": item (" << front.layer << "," << front.prio << ") should be in front of (" << back.layer
        << "," << back.prio << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Priority,
                         ::testing::Combine(::testing::Range(0, (int)kOrders.size()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(kOrders[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_optimized" : "_legacy");
                         });

// A line drawn again after BG3's priority bit changed takes the new order,
// with and without sprites on it: BG3's high tiles in front of a priority-3
// sprite and of BG1's low tiles with the bit, behind both without it.
TEST(RenderLayers, Bg3PriorityBitChangedBetweenDrawings) {
  for (bool opt : {true, false}) {
    Scene s;
    s.setOptimized(opt);
    Ppu* p = s.ppu;
    p->tm = 0x15;             // BG1, BG3, sprites
    p->bg_tile_adr = 0x0402;  // BG1 0x2000, BG3 0x4000
    p->bgsc[0] = 0x00;
    p->bgsc[2] = 0x08;
    s.solidTile(0x2000, 4, 1, 1);
    s.solidTile(0x4000, 2, 1, 1);
    p->obsel = 0x03;
    s.solidTile(0x6000, 4, 1, 1);
    s.hideAllSprites();
    s.sprite(0, 0, 0, 1, (4 << 1) | (3 << 4));  // priority 3 over columns 0-7
    s.mapEntry(0x800, 0, 0, 0x2001 | (1 << 10));  // BG3 high, palette 1
    s.mapEntry(0x800, 1, 0, 0x2001 | (1 << 10));
    s.mapEntry(0x000, 1, 0, 0x0001 | (2 << 10));  // BG1 low, palette 2, columns 8-15
    const u16 bg1 = 0x001F, bg3 = 0x03E0, obj = 0x7C00;
    p->cgram[1 + 4] = bg3;
    p->cgram[1 + 32] = bg1;
    p->cgram[128 + 64 + 1] = obj;
    for (u8 bgmode : {0x01, 0x09, 0x01}) {
      p->bgmode = bgmode;
      s.renderLine(1);
      bool front = bgmode & 8;
      EXPECT_EQ(s.at(1, 4), full(front ? bg3 : obj)) << opt << " bgmode " << (int)bgmode;
      EXPECT_EQ(s.at(1, 12), full(front ? bg3 : bg1)) << opt << " bgmode " << (int)bgmode;
    }
    // Without the sprite BG1 is the first layer on a line of backdrop words.
    s.hideAllSprites();
    for (u8 bgmode : {0x09, 0x01, 0x09}) {
      p->bgmode = bgmode;
      s.renderLine(1);
      EXPECT_EQ(s.at(1, 12), full(bgmode & 8 ? bg3 : bg1)) << opt << " bgmode " << (int)bgmode;
    }
  }
}

// Mode 0's BG4 pixels are BG4's for colour math (not BG2's, with which they share a sort key).
TEST(RenderLayers, Mode0Bg4TakesItsOwnColourMathBit) {
  for (bool opt : {true, false}) {
    Scene s;
    s.setOptimized(opt);
    Ppu* p = s.ppu;
    p->bgmode = 0;
    p->tm = 0x0A;  // BG2 and BG4
    p->bg_tile_adr = 0x5432;
    p->bgsc[1] = 0x04;
    p->bgsc[3] = 0x0C;
    s.solidTile(0x3000, 2, 1, 1);
    s.solidTile(0x5000, 2, 1, 1);
    s.mapEntry(0x400, 0, 0, 1);   // BG2 at column 0-7
    s.mapEntry(0xC00, 1, 0, 1);   // BG4 at column 8-15
    p->cgram[32 + 1] = 0x0010;
    p->cgram[96 + 1] = 0x0010;
    p->cgadsub = 0x08;           // add to BG4 only
    p->fixed_color = 0x0008;
    s.renderLine(1);
    EXPECT_EQ(s.at(1, 2), full(0x0010)) << opt;
    EXPECT_EQ(s.at(1, 10), full(0x0018)) << opt;
  }
}

// Mode 7: sprites of priority 1-3 are in front of BG1, priority 0 behind.
TEST(RenderLayers, Mode7SpritesAroundBg1) {
  for (bool opt : {true, false}) {
    Scene s;
    s.setOptimized(opt);
    Ppu* p = s.ppu;
    p->bgmode = 7;
    p->tm = 0x11;
    p->m7matrix[0] = p->m7matrix[3] = 0x0100;
    for (int i = 0; i < 0x4000; i++) p->vram[i] = 0x0100;  // tile 0 everywhere, colour 1 in every texel of tile 0
    p->cgram[1] = 0x001F;
    p->obsel = 0x03;
    s.solidTile(0x6000, 4, 1, 1);
    s.hideAllSprites();
    for (int pr = 0; pr < 4; pr++) {
      s.sprite(pr, pr * 16, 0, 1, (4 << 1) | (pr << 4));
      p->cgram[128 + 64 + 1] = 0x03E0;
    }
    s.renderLine(1);
    EXPECT_EQ(s.at(1, 4), full(0x001F)) << opt;
    for (int pr = 1; pr < 4; pr++) EXPECT_EQ(s.at(1, pr * 16 + 4), full(0x03E0)) << opt << " prio " << pr;
  }
}

}  // namespace
