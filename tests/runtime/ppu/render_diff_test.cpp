// Differential test: random scenes drawn by the optimized renderer and by the
// per-pixel reference renderer must give identical frames wherever both cover
// the features; lines the optimized path lacks must come out identical too,
// because it hands them to the reference renderer.
#include <cstdio>
#include <random>

#include "render_scene.h"

namespace {

struct Rng {
  std::mt19937 g;
  explicit Rng(u32 seed) : g(seed) {}
  u32 operator()(u32 n) { return g() % n; }
  u8 byte() { return (u8)g(); }
  u16 word() { return (u16)g(); }
  bool chance(int percent) { return (int)(g() % 100) < percent; }
};

// Fills memories and registers with random content. `mode` picks the BG mode;
// the remaining registers are random within what the scene is meant to test.
// With `pool` set, VRAM holds only that many different words (empty and full
// among them), so tile map entries and tile rows repeat along a line as in
// real maps, and rows of one colour are common.
void randomScene(Ppu* p, Rng& r, int mode, bool anyFeature, int pool = 0) {
  if (pool > 0) {
    // One word also with its flip, priority and palette bits changed.
    u16 w = r.word();
    u16 words[8] = {0x0000, 0xFFFF, w, (u16)(w ^ 0x4000), (u16)(w ^ 0x2000), (u16)(w ^ 0x8000), (u16)(w ^ 0x1400),
                    r.word()};
    for (auto& v : p->vram) v = words[r((u32)pool)];
  } else {
    for (auto& w : p->vram) w = r.word();
    // Sparser graphics so that transparency and priorities matter.
    for (int i = 0; i < 0x8000; i++)
      if (r.chance(40)) p->vram[i] &= r.word();
  }
  for (auto& c : p->cgram) c = r.word() & 0x7FFF;
  for (auto& w : p->oam) w = r.word();
  for (auto& b : p->high_oam) b = r.byte();
  // Keep sprites mostly on screen.
  for (int i = 0; i < 128; i++)
    if (r.chance(70)) p->high_oam[i >> 2] &= (u8)~(1 << ((i & 3) * 2));

  p->inidisp = (u8)(r.chance(5) ? 0x80 : r(16));
  p->obsel = r.byte();
  p->oamaddl = r.byte();
  p->oamaddh = r.chance(30) ? 0x80 : 0;
  u8 bgmode = (u8)mode;
  if (mode == 1 && r.chance(50)) bgmode |= 8;
  if (mode != 2 || anyFeature) bgmode |= (u8)(r.byte() & 0xF0);
  p->bgmode = bgmode;
  bool mosaicOk = anyFeature || (mode != 2 && mode != 3);
  p->mosaic = mosaicOk && r.chance(40) ? r.byte() : 0;
  for (int l = 0; l < 4; l++) {
    p->bgsc[l] = r.byte();
    p->hscroll[l] = r.word() & 0x3FF;
    p->vscroll[l] = r.word() & 0x3FF;
  }
  p->bg_tile_adr = r.word();
  p->m7sel = (u8)(r.byte() & 0xC3);
  p->setini = (u8)(r.chance(30) ? 2 : 0);
  if (anyFeature) p->setini = r.byte();
  for (int i = 0; i < 4; i++) p->m7matrix[i] = r.chance(30) ? (u16)(r(0x400) - 0x200) : r.word();
  for (int i = 4; i < 8; i++) p->m7matrix[i] = r.word() & 0x1FFF;
  p->fixed_color = r.word() & 0x7FFF;
  p->windowsel = (u32)r.word() | ((u32)r.byte() << 16);
  for (auto& w : p->window) w = r.byte();
  p->wbgobjlog = (u16)(r.word() & 0x0FFF);
  p->tm = (u8)(r.byte() & 0x1F);
  p->ts = (u8)(r.byte() & 0x1F);
  p->tmw = (u8)(r.byte() & 0x1F);
  p->tsw = (u8)(r.byte() & 0x1F);
  p->cgadsub = r.byte();
  p->cgwsel = (u8)(r.byte() & (anyFeature ? 0xF3 : 0xF2));
  p->even_frame = (u8)r(2);
}

void expectSameFrame(Scene& a, Scene& b, const char* what, int seed) {
  int bad = 0;
  for (int line = 1; line <= 224 && bad < 3; line++)
    for (int x = 0; x < 256; x++)
      if (a.at(line, x) != b.at(line, x)) {
        ADD_FAILURE() << what << " seed " << seed << " line " << line << " x " << x << ": optimized " << std::hex
                      << a.at(line, x) << " legacy " << b.at(line, x);
        if (++bad >= 3) break;
      }
}

// Every sprite at X -256, where none of its columns reaches the picture, so
// that lines hold no sprite pixels and the first layer drawn meets a clear line.
void spritesAway(Ppu* p) {
  for (int i = 0; i < 128; i++) {
    p->oam[i * 2] &= 0xFF00;
    p->high_oam[i >> 2] |= (u8)(1 << ((i & 3) * 2));
  }
}

// Tile map rows of every layer that repeat a few entries with a period of
// 1 to 8 tiles, now and then broken by one other entry, as fills and
// patterns in real maps do.
void periodicMaps(Ppu* p, Rng& r) {
  for (int l = 0; l < 4; l++) {
    u32 base = (u32)(p->bgsc[l] & 0xFC) << 8;
    for (u32 row = 0; row < 128; row++) {
      int period = 1 + (int)r(8);
      u16 pattern[8];
      for (auto& e : pattern) e = r.word();
      for (u32 c = 0; c < 32; c++) p->vram[(base + row * 32 + c) & 0x7FFF] = pattern[c % period];
      if (r.chance(20)) p->vram[(base + row * 32 + r(32)) & 0x7FFF] = r.word();
    }
  }
}

struct SceneKind {
  bool anyFeature = false;
  int margin = 0;
  int pool = 0;
  bool noSprites = false;
  bool periodic = false;
  PpuMathPath mathPath = kPpuMathWindows;  // the best the processor has at most
  bool mathOverLines = false;
};

// BG1 on the main screen, BG3 on the sub screen, colour math on BG1 and the
// backdrop (now and then BG2, halving or subtraction too) over whole lines,
// with no window in the way.
void mathOverLines(Ppu* p, Rng& r) {
  p->tm = 0x01;
  p->ts = 0x04;
  p->tmw = p->tsw = 0;
  p->windowsel = 0;
  p->cgwsel = 0x02;
  p->cgadsub = (u8)(0x21 | (r.byte() & 0xC2));
  if (r.chance(50)) p->inidisp = 0x0F;
}

void runScenes(int mode, int count, const SceneKind& kind = {}) {
  struct PathBack {
    ~PathBack() { ppu_mathPathSet(kPpuMathWindows); }
  } path_back;
  ppu_mathPathSet(kind.mathPath);
  for (int seed = 1; seed <= count; seed++) {
    Scene opt(kind.margin), leg(kind.margin);
    Rng r1((u32)(seed * 7919 + mode)), r2((u32)(seed * 7919 + mode));
    randomScene(opt.ppu, r1, mode, kind.anyFeature, kind.pool);
    randomScene(leg.ppu, r2, mode, kind.anyFeature, kind.pool);
    if (kind.periodic) {
      periodicMaps(opt.ppu, r1);
      periodicMaps(leg.ppu, r2);
    }
    if (kind.noSprites) {
      spritesAway(opt.ppu);
      spritesAway(leg.ppu);
    }
    if (kind.mathOverLines) {
      mathOverLines(opt.ppu, r1);
      mathOverLines(leg.ppu, r2);
    }
    opt.setOptimized(true);
    leg.setOptimized(false);
    opt.renderFrame();
    leg.renderFrame();
    expectSameFrame(opt, leg, kind.anyFeature ? "any-feature" : "common", seed);
    if (::testing::Test::HasFailure()) return;
  }
}

class Differential : public ::testing::TestWithParam<int> {};

TEST_P(Differential, RandomScenesRenderIdentically) { runScenes(GetParam(), 40); }

// Scenes with features only the reference renderer draws (hires, offset-per-tile
// in modes 4 and 6, mosaic in modes 2-3, 16x16 tiles in mode 2, direct colour,
// EXTBG): the optimized path hands those lines over, so frames still match.
TEST_P(Differential, LinesBeyondTheOptimizedPathMatchToo) { runScenes(GetParam(), 20, {.anyFeature = true}); }

// With widescreen margins open (and no layer policy) the 256 screen columns
// still come out identical.
TEST_P(Differential, ScreenColumnsMatchWithMargins) { runScenes(GetParam(), 10, {.margin = 64}); }

// Maps and graphics of a few repeated words: tile map entries that differ
// only in flips, palette or priority, rows drawn again along the line, and
// screens of one colour over many columns.
TEST_P(Differential, RepeatedTilesRenderIdentically) {
  for (int pool : {3, 6, 8}) runScenes(GetParam(), 12, {.pool = pool});
}

// Lines without sprite pixels, where the first layer drawn finds only the
// backdrop, with varied and with repeated graphics, and maps whose rows repeat
// a few entries.
TEST_P(Differential, LinesWithoutSpritesRenderIdentically) {
  for (int pool : {0, 3, 8}) runScenes(GetParam(), 12, {.pool = pool, .noSprites = true});
  for (bool noSprites : {false, true}) runScenes(GetParam(), 12, {.noSprites = noSprites, .periodic = true});
}

// Colour math with the sub screen over whole lines, on every vector path the
// processor has: lines whose pixels all have pair outputs, and lines where
// some do not.
TEST_P(Differential, ColourMathMatchesOnEitherVectorPath) {
  const struct {
    PpuMathPath path;
    const char* name;
  } paths[] = {
      {kPpuMathPlain, "plain"}, {kPpuMathGather, "gather"}, {kPpuMathWide, "wide"}, {kPpuMathWindows, "windows"}};
  for (const auto& p : paths) {
    SCOPED_TRACE(p.name);
    PpuMathPath taken = ppu_mathPathSet(p.path);
    ppu_mathPathSet(kPpuMathWindows);
    if (taken != p.path) {
      std::printf("note: this processor lacks the %s colour math path\n", p.name);
      continue;
    }
    runScenes(GetParam(), 12, {.noSprites = true, .mathPath = p.path, .mathOverLines = true});
  }
}

// Small changes to what a drawn frame came from: graphics words, map entries'
// flip, priority and palette bits, palette entries, the fixed colour and the
// BG3 priority bit. Both PPUs take the same changes.
void changeScene(Ppu* p, Rng& r) {
  for (int i = 0; i < 2000; i++) p->vram[r(0x8000)] ^= r.word();
  for (int l = 0; l < 4; l++) {
    u32 base = (u32)(p->bgsc[l] & 0xFC) << 8;
    for (int i = 0; i < 100; i++) p->vram[(base + r(0x800)) & 0x7FFF] ^= (u16)(r.word() & 0xFC00);
  }
  for (int i = 0; i < 10; i++) p->cgram[r(256)] = r.word() & 0x7FFF;
  if (r.chance(50)) p->fixed_color = r.word() & 0x7FFF;
  if (r.chance(30)) p->bgmode ^= 8;
}

// A frame drawn again after small changes comes out as the reference renderer
// draws the changed scene: nothing the optimized path keeps from drawing the
// first frame outlives a change to what it came from.
TEST_P(Differential, FramesDrawnAgainFollowEveryChange) {
  int mode = GetParam();
  for (int seed = 1; seed <= 12; seed++) {
    Scene opt, leg;
    Rng r1((u32)(seed * 104729 + mode)), r2((u32)(seed * 104729 + mode));
    int pool = seed % 3 == 0 ? 6 : 0;
    randomScene(opt.ppu, r1, mode, false, pool);
    randomScene(leg.ppu, r2, mode, false, pool);
    if (seed % 2) {
      periodicMaps(opt.ppu, r1);
      periodicMaps(leg.ppu, r2);
    }
    if (seed % 4 < 2) {
      spritesAway(opt.ppu);
      spritesAway(leg.ppu);
    }
    opt.setOptimized(true);
    leg.setOptimized(false);
    opt.renderFrame();
    leg.renderFrame();  // so that both are at the same frame (even_frame)
    changeScene(opt.ppu, r1);
    changeScene(leg.ppu, r2);
    opt.renderFrame();
    leg.renderFrame();
    expectSameFrame(opt, leg, "drawn again", seed);
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Differential, ::testing::Range(0, 8));

}  // namespace
