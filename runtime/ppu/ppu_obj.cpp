// Sprites of a line: evaluation with the per-line limits, sliver fetch into the
// 800-column sprite line (with the widescreen placement rules and the sprite
// overlay diversion), host extra objects, and bringing the sprite line into a
// screen buffer for the optimized renderer.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "runtime/ppu/ppu_draw_watch.h"
#include "runtime/ppu/ppu_render.h"

static int ws_edge_clip_on = -1;

// Sprite rectangles by OBSEL bits 5-7: {small, large}, each {width, height}.
// Selections 6 and 7 are the hardware's non-square sizes.
static const u8 spriteSizes[8][2][2] = {
    {{8, 8}, {16, 16}},   {{8, 8}, {32, 32}},   {{8, 8}, {64, 64}},   {{16, 16}, {32, 32}},
    {{16, 16}, {64, 64}}, {{32, 32}, {64, 64}}, {{16, 32}, {32, 64}}, {{16, 32}, {32, 32}},
};

void ppu_spriteSize(u8 obsel, int large, int* width, int* height) {
  *width = spriteSizes[obsel >> 5][large ? 1 : 0][0];
  *height = spriteSizes[obsel >> 5][large ? 1 : 0][1];
}

static bool bitmapBit(const u8* bits, int index) { return (bits[index >> 3] >> (index & 7)) & 1; }

int ppu_spriteWideX(const Ppu* ppu, int index, int x9) {
  if (x9 >= 256 + ppu->extra_right) return x9 - 512;
  if (x9 >= 256 && ppu->oam_right_hints_on) return bitmapBit(ppu->oam_right_hints, index) ? x9 : x9 - 512;
  return x9;
}

static bool isHudSprite(const Ppu* ppu, int index, int y) {
  if (ppu->hud_oam_band_line == 0) return false;
  if (!(y >= 224 || y < ppu->hud_oam_band_line)) return false;
  int f1 = ppu->hud_oam_shift1_first, c1 = ppu->hud_oam_shift1_count;
  int f2 = ppu->hud_oam_shift2_first, c2 = ppu->hud_oam_shift2_count;
  return (index >= f1 && index < f1 + c1) || (index >= f2 && index < f2 + c2);
}

static int hudMove(const Ppu* ppu, int x) {
  bool always = ppu->hud_split & 0x80;
  int l = always ? ppu->extra_max : ppu->extra_left;
  int r = always ? ppu->extra_max : ppu->extra_right;
  if (x >= 0 && x < ppu->hud_band_x0) return x - l;
  if (x >= ppu->hud_band_x1 && x < 256) return x + r;
  return x;
}

// The sprite has moved recently enough to be trusted in the left margin.
static bool recentlyMoved(const Ppu* ppu, int index) {
  return ppu->oam_hist_gate && ppu->oam_edge_count[index] != 0;
}

struct SpriteInfo {
  int index, y, x, unmoved_x, width, height;
  bool hud;
};

static void readSprite(const Ppu* ppu, int index, SpriteInfo* s) {
  u16 w0 = ppu->oam[index * 2];
  int hi = ppu->high_oam[index >> 2] >> ((index & 3) * 2);
  int x9 = (w0 & 0xFF) | ((hi & 1) << 8);
  s->index = index;
  s->y = w0 >> 8;
  ppu_spriteSize(ppu->obsel, hi & 2, &s->width, &s->height);
  s->unmoved_x = ppu_spriteWideX(ppu, index, x9);
  s->hud = isHudSprite(ppu, index, s->y);
  s->x = s->hud ? hudMove(ppu, s->unmoved_x) : s->unmoved_x;
}

static int firstSprite(const Ppu* ppu) { return (ppu->oamaddh & 0x80) ? (ppu->oamaddl >> 1) : 0; }

static bool edgeClipEnabled() {
  if (ws_edge_clip_on < 0) {
    ws_edge_clip_on = env_switch_first("VELMORA_WS_OBJ_EDGE_CLIP") != '0' ? 1 : 0;
  }
  return ws_edge_clip_on != 0;
}

static bool composeExtraObjects(Ppu* ppu, int line, int first) {
  return PpuComposeExtraObjects(ppu->extra_objects, ppu->extra_object_count, line - 1, -kPpuLineOrigin,
                                kPpuLineWidth, (u32)first, ppu->obj_line, ppu->extra_obj_color, ppu->obj_depth) != 0;
}

// For each of the 256 row values, the sprites whose rows cover it (bit i =
// sprite i). It depends on nothing but OAM, the size selection and
// interlacing, so one cache per thread serves every PPU and is rebuilt when
// any of them differs (usually once a frame, after the OAM upload).
struct SpriteRows {
  bool valid;
  u8 obsel;
  bool interlace;
  u16 oam[256];
  u8 high_oam[32];
  u64 mask[256][2];
  // While a frame is drawn: 1 + the OAM change count the rows hold under
  // (ppu_draw_watch.h); 0 when they were last checked outside.
  u64 trusted;
};
static thread_local SpriteRows t_sprite_rows;

static const SpriteRows& spriteRows(const Ppu* ppu, bool interlace) {
  SpriteRows& c = t_sprite_rows;
  u8 size = ppu->obsel >> 5;
  u64 trust = ppu_drawWatched(ppu) ? t_ppu_draw_watch.oam + 1 : 0;
  bool same = c.valid && c.obsel == size && c.interlace == interlace;
  if (same && trust != 0 && c.trusted == trust) return c;
  c.trusted = trust;
  if (same && memcmp(c.oam, ppu->oam, sizeof c.oam) == 0 && memcmp(c.high_oam, ppu->high_oam, sizeof c.high_oam) == 0)
    return c;
  c.valid = true;
  c.obsel = size;
  c.interlace = interlace;
  memcpy(c.oam, ppu->oam, sizeof c.oam);
  memcpy(c.high_oam, ppu->high_oam, sizeof c.high_oam);
  memset(c.mask, 0, sizeof c.mask);
  for (int i = 0; i < 128; i++) {
    int large = (ppu->high_oam[i >> 2] >> ((i & 3) * 2)) & 2;
    int h = spriteSizes[size][large ? 1 : 0][1];
    if (interlace) h >>= 1;
    int y = ppu->oam[i * 2] >> 8;
    for (int d = 0; d < h; d++) c.mask[(y + d) & 0xFF][i >> 6] |= 1ull << (i & 63);
  }
  return c;
}

// What one line's sprite drawing shares between its steps.
struct SpriteLine {
  int line, row;
  int first;  // the sprite of highest priority
  bool limits, interlace, always;
  bool stamp;        // extra objects on the line: record each pixel's sprite depth
  bool clip_on;      // edge clip of sprites that came in from the left margin
  bool divert_line;  // the overlay capture takes some sprites on this line
  const PpuOverlayCapture* cap;
  int slivers = 0;  // 8-pixel slivers fetched so far
  bool fetched = false;
};

// Range evaluation: the sprites that cover the line, in priority order from
// the first sprite, at most 32 when the limits hold. Returns their count.
static int collectSprites(Ppu* ppu, const SpriteLine& l, const SpriteRows& rows, SpriteInfo* list) {
  // Most sprites miss the line: walk only those whose rows cover it.
  // Sprites first..127, then 0..first-1: the upper part of first's word, the
  // other word, then the lower part of first's word.
  const u64* on = rows.mask[l.row & 0xFF];
  int a = l.first >> 6, f = l.first & 63;
  u64 upper = ~0ull << f;
  const u64 parts[3] = {on[a] & upper, on[1 - a], on[a] & ~upper};
  const int bases[3] = {64 * a, 64 * (1 - a), 64 * a};
  int count = 0;
  for (int w = 0; w < 3; w++) {
    for (u64 bits = parts[w]; bits != 0; bits &= bits - 1) {
      SpriteInfo s;
      readSprite(ppu, bases[w] + std::countr_zero(bits), &s);
      int m = (s.hud && l.always) ? ppu->extra_max : ppu->extra_left;
      if (s.unmoved_x < 0 && s.unmoved_x + s.width <= 0 && ppu->oam_left_hints_on &&
          !bitmapBit(ppu->oam_left_hints, s.index) && !recentlyMoved(ppu, s.index))
        continue;
      if (s.x + s.width <= -m) continue;
      if (count == 32 && l.limits) {
        ppu->range_over = 1;
        return count;
      }
      list[count++] = s;
    }
  }
  return count;
}

// One sliver's pixels one by one: left-edge clip, overlay capture and depth stamps.
static void placeSliverPixels(Ppu* ppu, const SpriteLine& l, int sx, u64 pixels, u16 base, bool clip_left,
                              bool divert, u64 key) {
  for (int px = 0; px < 8; px++) {
    int x = sx + px;
    if (x < -272 || x > 527) continue;
    if (clip_left && x < 0) continue;
    int col = (int)(pixels >> (8 * px)) & 15;
    if (col == 0) continue;
    u16 word = (u16)(base | col);
    int idx = x + kPpuLineOrigin;
    if (divert && x >= l.cap->x0 && x < l.cap->x1) {
      ppu->overlay_obj_line[idx] = word;
      if (l.cap->enable & 1) continue;
    }
    ppu->obj_line[idx] = word;
    if (l.stamp) ppu->obj_depth[idx] = key;
  }
}

// Time evaluation and drawing of one sprite, sliver by sliver; false once the
// line's sprite time is spent.
static bool drawSprite(Ppu* ppu, SpriteLine& l, const SpriteInfo& s) {
  int ml = (s.hud && l.always) ? ppu->extra_max : ppu->extra_left;
  int mr = (s.hud && l.always) ? ppu->extra_max : ppu->extra_right;
  u16 w1 = ppu->oam[s.index * 2 + 1];
  int tile = w1 & 0xFF, attr = w1 >> 8;
  int yy = (l.row - s.y) & 0xFF;
  if (l.interlace) yy = (((yy << 1) | ppu->even_frame) ^ 1) & 0xFF;
  if (attr & 0x80) yy = (s.height - 1 - yy) & 0xFF;
  int pal = (attr >> 1) & 7, prio = (attr >> 4) & 3;
  u16 base = (u16)((prio << 14) | 0x2000 | ((pal & 4) ? 0x400 : 0x600) | 0x80 | (pal << 4));
  int name = (ppu->obsel & 7) * 0x2000;
  if (attr & 1) name += 0x1000 + ((ppu->obsel >> 3) & 3) * 0x1000;
  bool hflip = attr & 0x40;
  bool clip_left = l.clip_on && ppu->oam_left_hints_on && !bitmapBit(ppu->oam_left_hints, s.index) &&
                   !recentlyMoved(ppu, s.index);
  bool divert = l.divert_line && s.index >= l.cap->oam_first && s.index < l.cap->oam_first + l.cap->oam_count;
  u64 key = (u64)((s.index - l.first) & 0x7F) << 32;
  // The tile row wraps inside the 16x16-character name table.
  int charRow = ((tile & 0xF0) + (yy >> 3) * 16) & 0xF0;
  for (int j = 0; j < s.width; j += 8) {
    int sx = s.x + j;
    if (sx <= -8 - ml || sx >= 256 + mr) continue;
    if (l.slivers == 34 && l.limits) {
      // The line's sprite time is spent: no further sprite pixels, but the
      // host's extra objects are not sprites and still join the line.
      ppu->time_over = 1;
      l.fetched = true;
      return false;
    }
    l.slivers++;
    l.fetched = true;
    int c = hflip ? (s.width - 1 - j) >> 3 : j >> 3;
    int character = charRow | ((tile + c) & 0x0F);
    int addr = (name + character * 16 + (yy & 7)) & 0x7FFF;
    u64 pixels = ppu_planePair(ppu->vram[addr], 0) | ppu_planePair(ppu->vram[(addr + 8) & 0x7FFF], 2);
    if (pixels == 0) continue;
    if (hflip) pixels = ppu_flipRow(pixels);
    if (!divert && !l.stamp && sx >= (clip_left ? 0 : -272) && sx <= 520) {
      // The whole sliver lands in the sprite line: opaque pixels replace
      // what earlier (lower priority) sprites left there.
      ppu_placeRow8(ppu->obj_line + (sx + kPpuLineOrigin), pixels, base);
      continue;
    }
    placeSliverPixels(ppu, l, sx, pixels, base, clip_left, divert, key);
  }
  return true;
}

bool ppu_evaluateSprites(Ppu* ppu, int line) {
  bool interlace = ppu->setini & 2;
  const SpriteRows& rows = spriteRows(ppu, interlace);
  bool extra = ppu->extra_object_count > 0 && ppu->extra_objects;
  // A line no sprite's rows cover has nothing to evaluate.
  const u64* on = rows.mask[(line - 1) & 0xFF];
  if ((on[0] | on[1]) == 0 && !extra) return false;
  const PpuOverlayCapture& cap = ppu->overlay_captures[4];
  SpriteLine l{};
  l.line = line;
  l.row = line - 1;
  l.first = firstSprite(ppu);
  l.limits = !(ppu->render_flags & kPpuRenderNoSpriteLimits);
  l.interlace = interlace;
  l.always = ppu->hud_split & 0x80;
  l.stamp = ppu->extra_object_count > 0;
  l.clip_on = edgeClipEnabled();
  l.divert_line = ppu_overlayCoversLine(ppu, 4, line) && cap.oam_count != 0;
  l.cap = &cap;

  SpriteInfo list[128];
  int count = collectSprites(ppu, l, rows, list);
  // Lowest priority first, so higher-priority pixels land on top.
  for (int k = count - 1; k >= 0; k--)
    if (!drawSprite(ppu, l, list[k])) break;
  if (extra && composeExtraObjects(ppu, line, l.first)) l.fetched = true;
  // Sprite words are stored only once a sliver is fetched or a host object placed.
  if (l.fetched) ppu->obj_line_empty_begin = ppu->obj_line_empty_end = 0;
  return l.fetched;
}

bool PpuDrawSprites(Ppu* ppu, u32 line, bool sub, bool copy) {
  if (!(((sub ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask) & 0x10)) return false;
  PpuWindows win;
  if ((sub ? ppu->tsw : ppu->tmw) & 0x10) {
    PpuWindows_CalcWithExtra(&win, ppu, 4, (i32)line, ppu->extra_left, ppu->extra_right);
  } else {
    win.edges[0] = (i16)-ppu->extra_left;
    win.edges[1] = (i16)(256 + ppu->extra_right);
    win.count = 1;
    win.bits = 0;
  }
  bool hudBand = (ppu->hud_split & 0x80) && ppu->hud_oam_band_line != 0 &&
                 ((int)line >= 224 || (int)line < ppu->hud_oam_band_line) &&
                 (ppu->hud_oam_shift1_count || ppu->hud_oam_shift2_count);
  if (hudBand && win.count == 1 && win.bits == 0 && ppu->extra_max != 0) {
    win.edges[0] = (i16)-ppu->extra_max;
    win.edges[1] = (i16)(256 + ppu->extra_max);
  }
  u16* dst = ppu->bg_line[sub ? 1 : 0];
  for (int i = 0; i < win.count; i++) {
    if (win.bits & (1 << i)) continue;
    int a = win.edges[i] + kPpuLineOrigin, b = win.edges[i + 1] + kPpuLineOrigin;
    if (copy) {
      memcpy(dst + a, ppu->obj_line + a, (size_t)(b - a) * sizeof(u16));
    } else {
      for (int c = a; c < b; c++)
        if (ppu->obj_line[c] > dst[c]) dst[c] = ppu->obj_line[c];
    }
  }
  return true;
}

// While the picture is drawn the PPU owns the OAM address. Over the first 256
// dots of a line it checks the 128 sprites for the next line, two dots each,
// starting from the first sprite, reading each one's position word; in
// H-blank it fetches the slivers of the sprites it found (up to 34, two dots
// each, from the last found back to the first), reading each one's tile and
// attribute word.
enum { kOamRangeEndDot = 256, kOamFetchDot = 272, kOamMaxListed = 32, kOamMaxSlivers = 34 };

// A sprite's screen X (-256..255) and size as the hardware sees them.
static void hardwareSprite(const Ppu* ppu, int index, int* x, int* width, int* height) {
  int hi = ppu->high_oam[index >> 2] >> ((index & 3) * 2);
  ppu_spriteSize(ppu->obsel, hi & 2, width, height);
  *x = (ppu->oam[index * 2] & 0xFF) | ((hi & 1) << 8);
  if (*x >= 256) *x -= 512;
}

u8 ppu_oamWordAt(const Ppu* ppu, int line, int dot) {
  int first = firstSprite(ppu);
  if (dot < kOamRangeEndDot) return (u8)(((first + (dot >> 1)) & 127) * 2);
  u8 word = (u8)(((first + 127) & 127) * 2);  // the last sprite the range check read
  if (dot < kOamFetchDot) return word;
  int listed[kOamMaxListed], count = 0;
  for (int k = 0; k < 128 && count < kOamMaxListed; k++) {
    int i = (first + k) & 127, x, width, height;
    hardwareSprite(ppu, i, &x, &width, &height);
    if (ppu->setini & 2) height >>= 1;
    if (((line - (ppu->oam[i * 2] >> 8)) & 0xFF) < height && x + width > 0) listed[count++] = i;
  }
  int sliver = (dot - kOamFetchDot) >> 1, fetched = 0;
  for (int k = count - 1; k >= 0; k--) {
    int i = listed[k], x, width, height;
    hardwareSprite(ppu, i, &x, &width, &height);
    for (int j = 0; j < width; j += 8) {
      if (x + j <= -8 || x + j >= 256) continue;
      if (fetched == kOamMaxSlivers) return word;
      word = (u8)(i * 2 + 1);
      if (fetched++ == sliver) return word;
    }
  }
  return word;
}
