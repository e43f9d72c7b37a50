// Background layers of the optimized renderer. Each layer writes its pixels
// into a screen's line buffer with a depth word that encodes the BG mode's
// priority order, and a pixel lands only over a lower word, so layers can be
// drawn in any order without per-pixel priority resolution.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/ppu/ppu_draw_watch.h"
#include "runtime/ppu/ppu_render.h"

static const u16 kMode0Hi[4] = {0xC000, 0xB100, 0x3200, 0x3100};
static const u16 kMode0Lo[4] = {0x8000, 0x7100, 0x1200, 0x1100};

int ppu_mosaicLine(const Ppu* ppu, int line, int size) {
  int d = line - ppu->mosaic_start;
  int m = d % size;
  if (m < 0) m += size;
  return line - m;
}

static int mosaicSize(const Ppu* ppu) { return (ppu->mosaic >> 4) + 1; }

bool ppu_lineNeedsLegacy(const Ppu* ppu) {
  int mode = ppu->bgmode & 7;
  if (mode >= 4 && mode <= 6) return true;
  if ((mode == 2 || mode == 3) && (ppu->mosaic & 3) && (ppu->mosaic >> 4)) return true;
  if (mode == 2 && (ppu->bgmode & 0x30)) return true;
  if ((ppu->cgwsel & 1) && (mode == 3 || mode == 7)) return true;
  if (mode == 7 && (ppu->setini & 0x40)) return true;
  return false;
}

// Backdrop words still to be put in columns [a, b) of a screen line before
// anything is drawn there, unless the first layer stores every one itself.
struct LineClear {
  u16* dst;
  int a, b;
  bool pending;
};

static void clearNow(LineClear* c) {
  if (c && c->pending) {
    ppu_fillWords(c->dst, c->a, c->b, kPpuPixelEmpty);
    c->pending = false;
  }
}

// Everything one layer's line drawing needs, gathered once per layer.
struct BgLine {
  Ppu* ppu;
  u16* dst;
  int layer;
  u16 hi, lo;
  int bpp;        // 2, 4 or 8
  int tshift;     // 3 for 8x8 tiles, 4 for 16x16
  int hs, vs;     // scroll registers
  int line;       // line after vertical mosaic
  u32 charbase;   // word address of character 0
  bool shadow;    // margin tiles come through the tile shadow
  bool shadow_outside_only;
  bool restrict;  // line enhancer installed: store only inside the viewport
  bool store;     // the line holds backdrop words only (no layer or sprite drawn yet)
  u8 capture;     // 0 none, 1 record pixels (and palettes for BG1), 2 palettes only
  LineClear* clear;  // words the span [0, 256) stores over unless it leaves some to them
};

// Inlined into the caller, so that a lambda's captures stay in registers.
#if defined(__GNUC__)
#define PPU_INLINE __attribute__((always_inline))
#else
#define PPU_INLINE
#endif

// One decoded 8-pixel row of a tile (or of one half of a 16x16 tile).
struct TileRow {
  int key_x = INT_MIN, key_y = INT_MIN;
  u8 px[8];
  u8 pal, prio;
};

template <int BPP>
static inline void decodePlanes(const u16* vram, u32 a, bool hflip, u8* out) {
  u64 row = ppu_planePair(vram[a & 0x7FFF], 0);
  if (BPP >= 4) row |= ppu_planePair(vram[(a + 8) & 0x7FFF], 2);
  if (BPP == 8) row |= ppu_planePair(vram[(a + 16) & 0x7FFF], 4) | ppu_planePair(vram[(a + 24) & 0x7FFF], 6);
  if (hflip) row = ppu_flipRow(row);
  ppu_storeRow(out, row);
}

static void decodeRow(const BgLine& b, u16 entry, int sx, int sy, TileRow* t) {
  int tmask = (1 << b.tshift) - 1;
  int fx = sx & tmask, fy = sy & tmask;
  if (entry & 0x4000) fx = tmask - fx;
  if (entry & 0x8000) fy = tmask - fy;
  int ch = entry & 0x3FF;
  if (b.tshift == 4) ch = (ch + (fx >> 3) + ((fy >> 3) << 4)) & 0x3FF;
  u32 a = b.charbase + (u32)ch * (u32)(b.bpp * 4) + (u32)(fy & 7);
  bool hflip = entry & 0x4000;
  if (b.bpp == 2)
    decodePlanes<2>(b.ppu->vram, a, hflip, t->px);
  else if (b.bpp == 4)
    decodePlanes<4>(b.ppu->vram, a, hflip, t->px);
  else
    decodePlanes<8>(b.ppu->vram, a, hflip, t->px);
  t->pal = (u8)((entry >> 10) & 7);
  t->prio = (u8)((entry >> 13) & 1);
}

// Fetches the tilemap entry and decoded row for source position (sx, sy);
// x is the screen column being drawn (for the tile shadow). A margin tile of
// a world-addressed layer is decoded at its world column: sx then becomes
// that column, so callers index the row and find the tile's end with it.
static inline const TileRow& fetchRow(const BgLine& b, int& sx, int sy, int x, TileRow* t) {
  sx &= 0x3FF;
  sy &= 0x3FF;
  if (b.shadow && b.shadow_outside_only && (x < 0 || x > 255)) {
    int wsx = (WsShadowWorldX(b.layer) + x) & 0x3FF;
    u32 addr = ppu_mapAddress(b.ppu->bgsc[b.layer], sx >> b.tshift, sy >> b.tshift);
    int tx = x - (wsx & ((1 << b.tshift) - 1));
    u16 entry = WsShadowTile(b.layer, tx, sy, b.hs, addr, b.ppu->vram[addr]);
    int wsy = (WsShadowPresentWorldY(b.layer) + (sy - WsShadowScrollY(b.layer))) & 0x3FF;
    t->key_x = INT_MIN;  // world-addressed rows are not reused
    sx = wsx;
    decodeRow(b, entry, wsx, wsy, t);
    return *t;
  }
  int gx = sx >> 3;
  if (gx == t->key_x && sy == t->key_y) return *t;
  t->key_x = gx;
  t->key_y = sy;
  u32 addr = ppu_mapAddress(b.ppu->bgsc[b.layer], sx >> b.tshift, sy >> b.tshift);
  u16 entry = b.ppu->vram[addr];
  if (b.shadow && !b.shadow_outside_only) {
    int tx = x - (sx & ((1 << b.tshift) - 1));
    entry = WsShadowTile(b.layer, tx, sy, b.hs, addr, entry);
  }
  decodeRow(b, entry, sx, sy, t);
  return *t;
}

static inline bool viewportAllows(const BgLine& b, int x, int source_x) {
  const Ppu* p = b.ppu;
  int il = p->viewport_inset_left[b.layer], ir = p->viewport_inset_right[b.layer];
  if (il == 0 && ir == 0) return b.layer != 0 || (x >= 0 && x <= 255);
  return source_x >= il && source_x < 256 - ir;
}

static inline void storePixel(const BgLine& b, int x, const TileRow& t, int c) {
  u16 base = t.prio ? b.hi : b.lo;
  u16* d = &b.dst[x + kPpuLineOrigin];
  if (*d < base) *d = (u16)(base + (b.bpp == 8 ? 0 : t.pal * (b.bpp == 2 ? 4 : 16)) + c);
}

// Eight line words at q take colour word + c of each opaque pixel c of a row
// (byte i = pixel i) that lies above them; the rest keep their word.
static inline void blendRow8(u16* q, u64 pixels, u16 base, u16 word) {
#if defined(__SSE2__)
  __m128i zero = _mm_setzero_si128();
  __m128i c = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)pixels), zero);
  __m128i v = _mm_loadu_si128((const __m128i*)q);
  __m128i below = _mm_subs_epu16(_mm_set1_epi16((short)base), v);  // non-zero where v < base
  __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(c, zero), _mm_cmpeq_epi16(below, zero));
  __m128i put = _mm_add_epi16(c, _mm_set1_epi16((short)word));
  _mm_storeu_si128((__m128i*)q, _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, put)));
#else
  for (int i = 0; i < 8; i++) {
    u16 c = (u16)((pixels >> (8 * i)) & 0xFF), v = q[i];
    q[i] = (c != 0 && v < base) ? (u16)(word + c) : v;
  }
#endif
}

#if defined(__SSE2__)
// The eight line words a row leaves on backdrop words: colour word + c for
// each opaque pixel c, the backdrop word for the others.
static inline __m128i storedRow8(u64 pixels, u16 word) {
  __m128i zero = _mm_setzero_si128();
  __m128i c = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)pixels), zero);
  __m128i clear = _mm_cmpeq_epi16(c, zero);
  __m128i put = _mm_add_epi16(c, _mm_set1_epi16((short)word));
  return _mm_or_si128(_mm_and_si128(clear, _mm_set1_epi16((short)kPpuPixelEmpty)), _mm_andnot_si128(clear, put));
}
#endif

// Columns [x, end) (within one tile row) from pixels (byte 0 = column x).
static inline void composeRow(const BgLine& b, int x, int end, int shift, u64 pixels, u16 base, u16 word) {
  u16* d = b.dst + kPpuLineOrigin;
  if (b.restrict) {
    for (; x < end; x++, pixels >>= 8) {
      int c = (int)(pixels & 0xFF);
      if (c == 0 || d[x] >= base) continue;
      if (!viewportAllows(b, x, x + shift)) continue;
      d[x] = (u16)(word + c);
    }
  } else if (x + 8 <= kPpuLineWidth - kPpuLineOrigin) {
    // Eight words at once, the columns from `end` on left as they are.
    if (end - x < 8) pixels &= ~0ull >> (8 * (8 - (end - x)));
    blendRow8(d + x, pixels, base, word);
  } else {
    for (; x < end; x++, pixels >>= 8) {
      u16 c = (u16)(pixels & 0xFF), v = d[x];
      d[x] = (c != 0 && v < base) ? (u16)(word + c) : v;
    }
  }
}

// The row of tile map entry `entry` at the line's tile row (its planes from
// rowOf, by vertical flip), in screen order.
template <int BPP>
static inline u64 tileRow(const u16* vram, const u32* rowOf, u16 entry) {
  u32 a = rowOf[entry >> 15] + (u32)(entry & 0x3FF) * (u32)(BPP * 4);
  u64 row = ppu_planePair(vram[a & 0x7FFF], 0);
  if (BPP >= 4) row |= ppu_planePair(vram[(a + 8) & 0x7FFF], 2);
  if (BPP == 8) row |= ppu_planePair(vram[(a + 16) & 0x7FFF], 4) | ppu_planePair(vram[(a + 24) & 0x7FFF], 6);
  if (entry & 0x4000) row = ppu_flipRow(row);
  return row;
}

// The colour word base of a tile map entry (palette and priority).
template <int BPP>
static inline u16 tileWord(const BgLine& b, u16 entry, u16* base) {
  *base = (entry & 0x2000) ? b.hi : b.lo;
  return (u16)(*base + (BPP == 8 ? 0 : ((entry >> 10) & 7) * (BPP == 2 ? 4 : 16)));
}

#if defined(__SSE2__)
// ---- Tile row memo.
// The eight line words a whole tile row leaves (its colour words, the backdrop
// word where it is transparent) follow from nothing but the row's bitplane
// words, the map entry's flip, priority and palette bits, the layer's two
// depth words and its bits per pixel. Backgrounds mostly keep their graphics
// from one frame to the next and a map position shows the same tile row at
// the same source row, so the words worked out at each position of a layer
// (source row, map column) are kept beside what they came from and taken
// again while all of it agrees: checked against the planes in VRAM now, or,
// while the frame driver draws, trusted as long as the entry is the same and
// no part of VRAM the layer's characters lie in has changed (ppu_draw_watch.h).
// Memory may change in any way between uses, and one memo per thread serves
// every PPU.
struct TileMemoEntry {
  // What the words came from: the row's plane pair words in lanes 0-3 (pair
  // k in lane k, zero beyond the layer's bits per pixel), the entry's bits
  // 10-14 in lane 4, the high and low depth words and the bits per pixel in
  // lanes 5-7.
  __m128i from;
};
// One source row of a layer on one screen, by map column modulo 64. The
// words lie in source column order, so that a line of trusted tiles over
// backdrop words is one copy from them at its scroll position.
struct TileMemoRow {
  alignas(16) u16 words[64 * 8];  // of map column c at 8c
  TileMemoEntry at[64];
  u64 trusted;   // bit c: at[c] holds the words of entry[c] under `count` and `key`
  u64 count;     // the changes counted in VRAM parts lo..hi, where the trusted rows' planes lie
  u64 all;       // the changes counted in all of VRAM when count was last found to hold
  u64 key;       // high word | low word << 16 | bits per pixel << 32 | character base << 40
  u8 lo, hi;     // lo > hi: no part
  u32 parts;     // parts lo..hi as bits
  u16 entry[64];
  // Map columns whose entry[] was found to be the map's, in the map rows at
  // map_at (left screen's word address | right screen's << 16) while the
  // changes counted in their VRAM parts were map_count.
  u64 map_same;
  u64 map_count;
  u32 map_at;
};

// n line words from src to dst, eight at a time (a line's worth is too short
// for a string move to pay).
static inline void copyWords(u16* dst, const u16* src, int n) {
  if (n < 8) {
    for (; n > 0; n--) *dst++ = *src++;
    return;
  }
  // The last eight first: what the loops leave over lies inside them.
  _mm_storeu_si128((__m128i*)(dst + n - 8), _mm_loadu_si128((const __m128i*)(src + n - 8)));
  for (; n >= 32; n -= 32, dst += 32, src += 32) {
    __m128i a = _mm_loadu_si128((const __m128i*)src), b = _mm_loadu_si128((const __m128i*)(src + 8));
    __m128i c = _mm_loadu_si128((const __m128i*)(src + 16)), e = _mm_loadu_si128((const __m128i*)(src + 24));
    _mm_storeu_si128((__m128i*)dst, a);
    _mm_storeu_si128((__m128i*)(dst + 8), b);
    _mm_storeu_si128((__m128i*)(dst + 16), c);
    _mm_storeu_si128((__m128i*)(dst + 24), e);
  }
  for (; n >= 8; n -= 8, dst += 8, src += 8) _mm_storeu_si128((__m128i*)dst, _mm_loadu_si128((const __m128i*)src));
}

// Source rows modulo 256: a frame's 224 lines never need two rows of one slot.
struct TileMemo {
  TileMemoRow row[256];
};
struct TileMemoFree {
  void operator()(TileMemo* m) const { free(m); }
};
static thread_local std::unique_ptr<TileMemo, TileMemoFree> t_tile_memo[2][4];
static thread_local bool t_tile_memo_refused;

// The memo of a layer on a screen; null when there is no memory for it (the
// lines are then worked out each time). Zero-filled entries match no row:
// what a row comes from always holds its bits per pixel.
static TileMemo* tileMemo(int screen, int layer) {
  auto& slot = t_tile_memo[screen][layer & 3];
  if (!slot && !t_tile_memo_refused) {
    slot.reset(static_cast<TileMemo*>(calloc(1, sizeof(TileMemo))));
    if (!slot) t_tile_memo_refused = true;
  }
  return slot.get();
}
#endif

#if defined(__SSE2__)
// Whether the planes of a memo row's trusted rows are as when it trusted
// them: their parts compared in this drawing, and no change counted in them.
// Once they are compared, while no VRAM change is counted anywhere, that stands.
[[gnu::noinline]] static bool memoRowCounted(TileMemoRow* r) {
  if (ppu_drawWatchParts(r->lo, r->hi) != r->count) return false;
  r->all = t_ppu_draw_watch.vram_all;
  return true;
}
static inline bool memoRowHolds(TileMemoRow* r) {
  const PpuDrawWatch& w = t_ppu_draw_watch;
  return (!(w.unchecked & r->parts) && r->all == w.vram_all) || memoRowCounted(r);
}

// The memo of a layer's line drawing (null when the line words take none:
// depth words with colour bits set) and its row for source row sy, made
// ready for the line: its trusted rows given up where trust has lapsed.
template <int BPP>
PPU_INLINE static inline TileMemoRow* memoRowFor(const BgLine& b, int sy, bool trust, TileMemo** memoOut) {
  constexpr u16 kColourBits = BPP == 2 ? 31 : BPP == 4 ? 127 : 255;
  *memoOut = nullptr;
  if (!(b.lo >= kPpuPixelEmpty && b.hi >= kPpuPixelEmpty && !(b.lo & kColourBits) && !(b.hi & kColourBits)))
    return nullptr;
  TileMemo* memo = tileMemo(b.dst == b.ppu->bg_line[1] ? 1 : 0, b.layer);
  if (!memo) return nullptr;
  *memoOut = memo;
  TileMemoRow* memoRow = &memo->row[sy & 0xFF];
  u64 key = (u64)b.hi | (u64)b.lo << 16 | (u64)BPP << 32 | (u64)b.charbase << 40;
  if (!trust || memoRow->key != key ||
      (memoRow->trusted && !memoRowHolds(memoRow))) {
    memoRow->trusted = 0;
    memoRow->key = key;
    memoRow->lo = kPpuWatchParts;
    memoRow->hi = 0;
    memoRow->parts = 0;
  }
  return memoRow;
}

// drawTiles over backdrop words while the frame driver draws: every tile's
// words are stored whole there, so a span whose map columns all hold trusted
// words of the entries the map has now is those words from its scroll
// position on. True when the span was drawn so.
template <int BPP>
static bool keptLine(const BgLine& b, int x0, int x1, int shift) {
  if (!b.store || b.restrict || b.lo <= kPpuPixelEmpty || b.hi <= kPpuPixelEmpty || x1 - x0 > 256 || x0 >= x1 ||
      !ppu_drawWatched(b.ppu))
    return false;
  int sy = (b.line + b.vs) & 0x3FF;
  TileMemo* memo;
  TileMemoRow* memoRow = memoRowFor<BPP>(b, sy, true, &memo);
  if (!memoRow) return false;
  int sx = (x0 + b.hs + shift) & 0x3FF;
  {
    // The next line mostly draws the next source row at the same scroll:
    // its memo words start on their way from memory now.
    const TileMemoRow* next = &memo->row[(sy + 1) & 0xFF];
    int at = sx & 511 & ~31;
    const char* words = (const char*)(next->words + at);
    for (int i = 0; i < 576 && i < 1024 - 2 * at; i += 64) _mm_prefetch(words + i, _MM_HINT_T0);
    _mm_prefetch((const char*)&next->trusted, _MM_HINT_T0);
    _mm_prefetch((const char*)next->entry, _MM_HINT_T0);
    _mm_prefetch((const char*)next->entry + 64, _MM_HINT_T0);
  }
  int n = x1 - x0, col = sx >> 3, last = (sx + n - 1) >> 3;
  int count = last - col + 1, first = col & 63;  // at most 33 columns
  u64 run = (1ull << count) - 1;
  u64 needed = first == 0 ? run : run << first | run >> (64 - first);
  if ((needed & ~memoRow->trusted) != 0) return false;
  u8 sc = b.ppu->bgsc[b.layer];
  const u16* vram = b.ppu->vram;
  u32 mapRow[2] = {ppu_mapAddress(sc, 0, sy >> 3), ppu_mapAddress(sc, 32, sy >> 3)};
  // The map rows' entries, unless they were found to be the memo's while
  // their VRAM parts were as they are now.
  int partL = (int)(mapRow[0] >> kPpuWatchPartShift), partR = (int)(mapRow[1] >> kPpuWatchPartShift);
  u64 mapCount = ppu_drawWatchParts(partL, partL) + (partR != partL ? ppu_drawWatchParts(partR, partR) : 0);
  u32 mapAt = mapRow[0] | mapRow[1] << 16;
  bool known = memoRow->map_at == mapAt && memoRow->map_count == mapCount;
  if (!known || (needed & ~memoRow->map_same) != 0) {
    const __m128i zero = _mm_setzero_si128();
    u64 same = 0;
    for (int g = 0; g < 8; g++) {
      if (!((needed >> (8 * g)) & 0xFF)) continue;
      __m128i now = _mm_loadu_si128((const __m128i*)(vram + mapRow[g >> 2] + 8 * (g & 3)));
      __m128i kept = _mm_loadu_si128((const __m128i*)(memoRow->entry + 8 * g));
      same |= (u64)(u32)_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(now, kept), zero)) << (8 * g);
    }
    if ((needed & ~same) != 0) return false;
    memoRow->map_same = known ? memoRow->map_same | needed : needed;
    memoRow->map_count = mapCount;
    memoRow->map_at = mapAt;
  }
  u16* d = b.dst + kPpuLineOrigin + x0;
  int from = sx & 511, m = n < 512 - from ? n : 512 - from;
  copyWords(d, memoRow->words + from, m);
  if (m < n) copyWords(d + m, memoRow->words, n - m);
  return true;
}
#endif

// The common case of drawSpan: 8x8 tiles, no mosaic, no tile shadow. Walks
// the tilemap row of the line directly: a first tile that may start inside
// the tile, whole tiles eight columns at a time, then the last one's start.
template <int BPP>
static void drawTiles(const BgLine& b, int x0, int x1, int shift) {
#if defined(__SSE2__)
  if (keptLine<BPP>(b, x0, x1, shift)) {
    if (b.clear) b.clear->pending = false;  // every word of the span copied
    return;
  }
#endif
  const u16* vram = b.ppu->vram;
  int sy = (b.line + b.vs) & 0x3FF;
  u8 sc = b.ppu->bgsc[b.layer];
  // Map rows of the left and right 32-tile screens (the 5 low bits of each
  // are zero, so adding a column never wraps differently from mapAddress).
  u32 mapRow[2] = {ppu_mapAddress(sc, 0, sy >> 3), ppu_mapAddress(sc, 32, sy >> 3)};
  u32 rowOf[2] = {b.charbase + (u32)(sy & 7), b.charbase + (u32)(7 - (sy & 7))};  // by vertical flip
  auto entryAt = [&](int col) { return vram[mapRow[(col >> 5) & 1] + (u32)(col & 31)]; };
  int x = x0;
  if (x >= x1) return;
  int sx = (x + b.hs + shift) & 0x3FF;
  int col = sx >> 3, k = sx & 7;
  u16* d = b.dst + kPpuLineOrigin;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const bool onBackdrop = b.store && b.lo > kPpuPixelEmpty && b.hi > kPpuPixelEmpty;
  // The colour bits of a pixel word: what lies above them is the tile's depth word.
  constexpr u16 kColourBits = BPP == 2 ? 31 : BPP == 4 ? 127 : 255;
  // While the frame driver draws, the row's words are trusted as long as
  // no VRAM part their planes lie in has changed.
  const bool watched = ppu_drawWatched(b.ppu);
  TileMemo* memo;
  TileMemoRow* memoRow = memoRowFor<BPP>(b, sy, watched, &memo);
  const bool trust = memoRow && watched;
  int partLo = memoRow ? memoRow->lo : 0, partHi = memoRow ? memoRow->hi : 0;
  u64 trusted = memoRow ? memoRow->trusted : 0;
  const __m128i lineFrom = _mm_set_epi16(BPP, (short)b.lo, (short)b.hi, 0, 0, 0, 0, 0);
  // The eight words of the row of `entry` at map column mc, from the memo.
  auto memoWords = [&](u16 entry, int mc) PPU_INLINE {
    mc &= 63;
    TileMemoEntry& m = memoRow->at[mc];
    u16* words = memoRow->words + 8 * mc;
    if (((trusted >> mc) & 1) && memoRow->entry[mc] == entry) return _mm_load_si128((const __m128i*)words);
    // A character's rows lie inside its own block of words, so the row's
    // planes never wrap apart.
    const u16* planes = vram + ((rowOf[entry >> 15] + (u32)(entry & 0x3FF) * (u32)(BPP * 4)) & 0x7FFF);
    __m128i from = _mm_insert_epi16(lineFrom, entry & 0x7C00, 4);
    from = _mm_insert_epi16(from, planes[0], 0);
    if (BPP >= 4) from = _mm_insert_epi16(from, planes[8], 1);
    if (BPP == 8) from = _mm_insert_epi16(_mm_insert_epi16(from, planes[16], 2), planes[24], 3);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(from, m.from)) != 0xFFFF) {
      u64 row = ppu_planePair(planes[0], 0);
      if (BPP >= 4) row |= ppu_planePair(planes[8], 2);
      if (BPP == 8) row |= ppu_planePair(planes[16], 4) | ppu_planePair(planes[24], 6);
      if (entry & 0x4000) row = ppu_flipRow(row);
      u16 base, word = tileWord<BPP>(b, entry, &base);
      m.from = from;
      _mm_store_si128((__m128i*)words, storedRow8(row, word));
    }
    if (trust) {
      memoRow->entry[mc] = entry;
      trusted |= 1ull << mc;
      int part = (int)((planes - vram) >> kPpuWatchPartShift);  // a character's words lie in one part
      if (part < partLo) partLo = part;
      if (part > partHi) partHi = part;
    }
    return _mm_load_si128((const __m128i*)words);
  };
  // Columns [x, end) of a tile cut by the span's ends, over backdrop words:
  // its memo words from column k on.
  auto cutTile = [&](int x, int end, int col, int k) PPU_INLINE {
    alignas(16) u16 words[8];
    _mm_store_si128((__m128i*)words, memoWords(entryAt(col), col));
    copyWords(d + x, words + k, end - x);
  };
  const bool cutFromMemo = memo && onBackdrop && !b.restrict;
#else
  constexpr bool cutFromMemo = false;
  auto cutTile = [](int, int, int, int) {};
#endif
  // Cut from the memo over backdrop words, every tile (the first and last
  // ones in part) stores all its words; otherwise transparent pixels keep
  // the words below, which must be backdrop words first.
  if (b.clear) {
    if (cutFromMemo)
      b.clear->pending = false;
    else
      clearNow(b.clear);
  }
  if (k != 0 || b.restrict) {
    // The first tile from inside it (or every tile, when a line enhancer
    // limits the stored columns).
    while (x < x1 && (k != 0 || b.restrict)) {
      int end = x + (8 - k) < x1 ? x + (8 - k) : x1;
      if (cutFromMemo) {
        cutTile(x, end, col, k);
      } else {
        u16 entry = entryAt(col);
        u64 row = tileRow<BPP>(vram, rowOf, entry);
        if (row != 0) {
          u16 base, word = tileWord<BPP>(b, entry, &base);
          composeRow(b, x, end, shift, row >> (8 * k), base, word);
        }
      }
      x = end;
      col = (col + 1) & 127;
      k = 0;
    }
  }
  // Whole tiles, in runs up to the end of each 32-tile screen; at most
  // `count` of them. `tile` takes the entry, the first of its eight line
  // words and its map column (0-63).
  auto wholeTiles = [&](int count, auto&& tile) PPU_INLINE {
    while (count > 0 && x + 8 <= x1) {
      const u16* map = vram + mapRow[(col >> 5) & 1];
      int c = col & 31, n = (x1 - x) >> 3;
      if (n > 32 - c) n = 32 - c;
      if (n > count) n = count;
      u16* q = d + x;
      int screen = col & 32;
      for (int i = c; i < c + n; i++, q += 8) tile(map[i], q, screen | i);
      x += 8 * n;
      col = (col + n) & 127;
      count -= n;
    }
  };
  auto plainTile = [&](u16 entry, u16* q, int) PPU_INLINE {
    u64 row = tileRow<BPP>(vram, rowOf, entry);
    if (row == 0) return;  // a transparent row leaves the line as it is
    u16 base, word = tileWord<BPP>(b, entry, &base);
    blendRow8(q, row, base, word);
  };
  if (x + 8 > x1) {
    // No whole tile.
#if defined(__SSE2__)
  } else if (memo) {
    u16* rowEntry = memoRow->entry;
    u16* memoWordsAt = memoRow->words;
    // Whether the eight entries at e are trusted at map columns mc.. (which
    // do not wrap).
    auto trustedGroup = [&](const u16* e, int mc) PPU_INLINE {
      return mc <= 56 && ((trusted >> mc) & 0xFF) == 0xFF &&
             _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)e),
                                               _mm_loadu_si128((const __m128i*)(rowEntry + mc)))) == 0xFFFF;
    };
    if (onBackdrop) {
      // Over backdrop words (the first layer on a line without sprites) every
      // opaque pixel lands, since every layer lies above the backdrop, and
      // the others leave the backdrop: a tile's eight words are stored whole.
      // Eight entries that repeat the eight before (a map row with a period
      // of 1, 2, 4 or 8 tiles) take the words stored there; of the first
      // eight, one with the entry one or four before it takes those words.
      u16 entries[kPpuLineWidth / 8 + 8];  // room for a last group of eight read whole
      int n = (x1 - x) >> 3, first = col;
      for (int t = 0; t < n;) {
        int c = col & 31, m = n - t < 32 - c ? n - t : 32 - c;
        memcpy(entries + t, vram + mapRow[(col >> 5) & 1] + c, (size_t)m * sizeof(u16));
        t += m;
        col = (col + m) & 127;
      }
      u16* q = d + x;
      for (int t = 0; t < n; t += 8, q += 64) {
        int m = n - t < 8 ? n - t : 8, mc = (first + t) & 63;
        if (m == 8 && trustedGroup(entries + t, mc)) {
          memcpy(q, memoWordsAt + 8 * mc, 64 * sizeof(u16));
          continue;
        }
        int lanes = (1 << (2 * m)) - 1;  // movemask bits of the m entries
        if (t >= 8 && (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(entries + t)),
                                                         _mm_loadu_si128((const __m128i*)(entries + t - 8)))) &
                       lanes) == lanes) {
          if (m == 8)
            memcpy(q, q - 64, 64 * sizeof(u16));
          else
            for (int j = 0; j < m; j++) memcpy(q + 8 * j, q + 8 * j - 64, 8 * sizeof(u16));
          if (trust && m == 8 && mc <= 56) {
            // The group goes to the memo too, to be taken whole next time: its
            // planes lie where those of the group before do, in the parts counted.
            for (int j = 0; j < 8; j++) {
              memoRow->at[mc + j].from = _mm_set1_epi16(-1);  // checked against planes, it matches none
              rowEntry[mc + j] = entries[t + j];
            }
            memcpy(memoWordsAt + 8 * mc, q, 64 * sizeof(u16));
            trusted |= 0xFFull << mc;
          }
          continue;
        }
        for (int j = 0; j < m; j++) {
          __m128i w;
          // (While trusted the first eight go to the memo too, to be taken whole next time.)
          if (!trust && t == 0 && j > 0 && entries[j] == entries[j - 1])
            w = _mm_loadu_si128((const __m128i*)(q + 8 * j - 8));
          else if (!trust && t == 0 && j >= 4 && entries[j] == entries[j - 4])
            w = _mm_loadu_si128((const __m128i*)(q + 8 * j - 32));
          else
            w = memoWords(entries[t + j], first + t + j);
          _mm_storeu_si128((__m128i*)(q + 8 * j), w);
        }
      }
      x += 8 * n;
    } else {
      // Over other words a pixel lands where it is opaque and above the word.
      const __m128i backdrop = _mm_set1_epi16((short)kPpuPixelEmpty);
      const __m128i depthBits = _mm_set1_epi16((short)(u16)~kColourBits);
      wholeTiles(INT_MAX, [&](u16 entry, u16* q, int mc) PPU_INLINE {
        __m128i put = memoWords(entry, mc);
        __m128i v = _mm_loadu_si128((const __m128i*)q);
        __m128i below = _mm_subs_epu16(_mm_and_si128(put, depthBits), v);  // non-zero where v < depth
        __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(put, backdrop), _mm_cmpeq_epi16(below, zero));
        _mm_storeu_si128((__m128i*)q, _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, put)));
      });
    }
  } else if (onBackdrop) {
    u16 entries[kPpuLineWidth / 8 + 8];
    int n = (x1 - x) >> 3;
    for (int t = 0; t < n;) {
      int c = col & 31, m = n - t < 32 - c ? n - t : 32 - c;
      memcpy(entries + t, vram + mapRow[(col >> 5) & 1] + c, (size_t)m * sizeof(u16));
      t += m;
      col = (col + m) & 127;
    }
    for (int t = 0; t < n; t++) {
      u64 row = tileRow<BPP>(vram, rowOf, entries[t]);
      u16 base, word = tileWord<BPP>(b, entries[t], &base);
      _mm_storeu_si128((__m128i*)(d + x + 8 * t), storedRow8(row, word));
    }
    x += 8 * n;
#endif
  } else {
    wholeTiles(INT_MAX, plainTile);
  }
  if (x < x1) {
    if (cutFromMemo) {
      cutTile(x, x1, col, 0);
    } else {
      u16 entry = entryAt(col);
      u64 row = tileRow<BPP>(vram, rowOf, entry);
      if (row != 0) {
        u16 base, word = tileWord<BPP>(b, entry, &base);
        composeRow(b, x, x1, shift, row, base, word);
      }
    }
  }
#if defined(__SSE2__)
  if (trust) {
    memoRow->trusted = trusted;
    memoRow->map_same = 0;  // its entries may have been taken anew
    if (partLo != memoRow->lo || partHi != memoRow->hi) {
      memoRow->lo = (u8)partLo;
      memoRow->hi = (u8)partHi;
      memoRow->parts = ppu_drawWatchPartBits(partLo, partHi);
      memoRow->count = ppu_drawWatchParts(partLo, partHi);
      memoRow->all = t_ppu_draw_watch.vram_all;
    }
  }
#endif
}

// Draws columns [x0, x1) with a source shift; mosaic > 1 samples each block's
// first column. Works a tile group (or a mosaic block) at a time.
static void drawSpan(const BgLine& b, int x0, int x1, int shift, int mosaic) {
  if (mosaic <= 1 && !b.shadow && b.tshift == 3) {
    if (b.bpp == 2)
      drawTiles<2>(b, x0, x1, shift);
    else if (b.bpp == 4)
      drawTiles<4>(b, x0, x1, shift);
    else
      drawTiles<8>(b, x0, x1, shift);
    return;
  }
  TileRow t;
  int sy = b.line + b.vs;
  int x = x0;
  while (x < x1) {
    if (mosaic > 1) {
      int xs = ppu_mosaicColumn(x, mosaic);
      int end = xs + mosaic < x1 ? xs + mosaic : x1;
      int sx = xs + b.hs + shift;
      const TileRow& r = fetchRow(b, sx, sy, xs, &t);
      int c = r.px[sx & 7];
      if (c != 0)
        for (; x < end; x++)
          if (!b.restrict || viewportAllows(b, x, x + shift)) storePixel(b, x, r, c);
      x = end;
      continue;
    }
    int sx = x + b.hs + shift;
    const TileRow& r = fetchRow(b, sx, sy, x, &t);
    int k = sx & 7;
    int end = x + (8 - k) < x1 ? x + (8 - k) : x1;
    if (b.shadow && b.shadow_outside_only) {
      // Margin rows are world-addressed and screen rows are not: neither runs
      // across the screen's edges.
      if (x < 0 && end > 0) end = 0;
      if (x >= 0 && x <= 255 && end > 256) end = 256;
    }
    u64 pixels = ppu_loadRow(r.px) >> (8 * k);
    if (pixels != 0) {  // a transparent row leaves the line as it is
      u16 base = r.prio ? b.hi : b.lo;
      u16 word = (u16)(base + (b.bpp == 8 ? 0 : r.pal * (b.bpp == 2 ? 4 : 16)));
      composeRow(b, x, end, shift, pixels, base, word);
    }
    x = end;
  }
}

static bool enabledOn(const Ppu* ppu, bool sub, int layer) {
  return ((sub ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask) & (1 << layer);
}

static void layerWindows(const Ppu* ppu, bool sub, int layer, int line, PpuWindows* win, i16* shifts) {
  if ((sub ? ppu->tsw : ppu->tmw) & (1 << layer))
    PpuWindows_CalcWithExtra(win, ppu, (u8)layer, line, ppu->extra_left, ppu->extra_right);
  else
    PpuWindows_Clear(win, ppu, (u8)layer, line);
  for (int i = 0; i < 6; i++) shifts[i] = 0;
}

// Five spans that pin source columns [0, x0) to the left edge and [x1, 256) to
// the right edge, leaving gaps of l and r columns beside the centre.
static void splitFive(PpuWindows* win, i16* shifts, int x0, int x1, int l, int r) {
  int e[6] = {-l, x0 - l, x0, x1, x1 + r, 256 + r};
  for (int i = 0; i < 6; i++) win->edges[i] = (i16)e[i];
  win->count = 5;
  win->bits = 0x0A;  // the two gaps
  shifts[0] = (i16)l;
  shifts[1] = shifts[2] = shifts[3] = 0;
  shifts[4] = (i16)-r;
}

static bool plainSpan(const PpuWindows* win) { return win->count == 1 && win->bits == 0; }

static bool anchorSplit(const Ppu* ppu, int layer, int line, PpuWindows* win, i16* shifts) {
  if (ppu->extra_max == 0 && ppu->extra_left == 0 && ppu->extra_right == 0) return false;  // no margins to split into
  if (!plainSpan(win) || PpuWidescreenLayerElasticBandAt(ppu, (u8)layer, line) >= 0) return false;
  int slot = -1;
  for (int s = 0; s < 2 && slot < 0; s++)
    if (line >= ppu->anchor_band_y0[s][layer] && line < ppu->anchor_band_y1[s][layer]) slot = s;
  if (slot < 0) return false;
  int x0 = ppu->anchor_band_x0[slot][layer], x1 = ppu->anchor_band_x1[slot][layer];
  if (!(x0 > 0 && x0 < x1)) return false;
  int l, r;
  if ((ppu->hud_split & 0x80) && ppu->extra_max != 0) {
    l = r = ppu->extra_max;
  } else {
    l = ppu->extra_left;
    r = ppu->extra_right;
  }
  if (l == 0 && r == 0) return false;
  splitFive(win, shifts, x0, x1, l, r);
  return true;
}

static void fillBgLine(BgLine* b, Ppu* ppu, u16* dst, u32 line, int layer, u16 hi, u16 lo, int bpp, bool big,
                       bool mosaic_v) {
  b->ppu = ppu;
  b->dst = dst;
  b->layer = layer;
  b->hi = hi;
  b->lo = lo;
  b->bpp = bpp;
  b->tshift = big ? 4 : 3;
  b->hs = ppu->hscroll[layer] & 0x3FF;
  b->vs = ppu->vscroll[layer] & 0x3FF;
  b->line = mosaic_v ? ppu_mosaicLine(ppu, (int)line, mosaicSize(ppu)) : (int)line;
  b->charbase = (u32)((ppu->bg_tile_adr >> (4 * layer)) & 0xF) << 12;
  b->shadow = false;
  b->shadow_outside_only = false;
  b->restrict = false;
  b->store = false;
  b->capture = 0;
  b->clear = nullptr;
}

static void drawSpans(const BgLine& b, const PpuWindows& win, const i16* shifts, int mosaic) {
  for (int i = 0; i < win.count; i++) {
    if (win.bits & (1 << i)) continue;
    drawSpan(b, win.edges[i], win.edges[i + 1], shifts[i], mosaic);
  }
}

enum class Adjust { None, HudOrGap, AnchorOrGap };

// How one kind of background line is drawn: tile depth and size, mosaic, the
// widescreen span adjustment, and which enhancements may touch it.
struct BgVariant {
  int bpp = 2;
  bool big = false;                  // 16x16 tiles
  bool mosaic = false;
  Adjust adjust = Adjust::None;
  bool shadow = false;               // the widescreen shadow tilemap may fill the margins
  bool shadow_outside_only = false;  // ... only outside the 256 centre columns
  bool restrict = false;             // a line enhancer, when set, limits the drawn columns
};

static void drawVariant(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low, const BgVariant& v) {
  if (!enabledOn(ppu, sub, layer)) return;
  PpuWindows win;
  i16 shifts[6];
  layerWindows(ppu, sub, layer, (int)line, &win, shifts);
  if (v.adjust == Adjust::HudOrGap) {
    int k = ppu->hud_split & 0x7F, m = ppu->extra_max;
    bool screen_line = dst == ppu->bg_line[0] || dst == ppu->bg_line[1];
    if (screen_line && layer == 2 && (int)line < k && m != 0 && ((ppu->hud_split & 0x80) || plainSpan(&win)))
      splitFive(&win, shifts, ppu->hud_band_x0, ppu->hud_band_x1, m, m);
    else
      PpuApplyMarginGap(ppu, layer, &win, shifts);
  } else if (v.adjust == Adjust::AnchorOrGap) {
    if (!anchorSplit(ppu, layer, (int)line, &win, shifts)) PpuApplyMarginGap(ppu, layer, &win, shifts);
  }
  BgLine b;
  fillBgLine(&b, ppu, dst, line, layer, high, low, v.bpp, v.big, v.mosaic);
  b.shadow = v.shadow && WsShadowLayerActive(layer);
  b.shadow_outside_only = v.shadow_outside_only;
  b.restrict = v.restrict && ppu->line_enhancer != nullptr;
  drawSpans(b, win, shifts, v.mosaic ? mosaicSize(ppu) : 1);
}

void PpuDrawBackground_2bpp(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low) {
  drawVariant(ppu, dst, line, sub, layer, high, low, {.bpp = 2, .adjust = Adjust::HudOrGap});
}

void PpuDrawBackground_2bpp_mosaic(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low) {
  drawVariant(ppu, dst, line, sub, layer, high, low, {.bpp = 2, .mosaic = true});
}

void PpuDrawBackground_4bpp(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low) {
  drawVariant(ppu, dst, line, sub, layer, high, low, {.bpp = 4, .adjust = Adjust::AnchorOrGap, .shadow = true, .restrict = true});
}

void PpuDrawBackground_4bpp_mosaic(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low) {
  drawVariant(ppu, dst, line, sub, layer, high, low, {.bpp = 4, .mosaic = true, .shadow = true, .restrict = true});
}

void PpuDrawBackgroundBig(Ppu* ppu, u16* dst, u32 line, bool sub, u8 layer, u16 high, u16 low, int bpp,
                          bool mosaic) {
  drawVariant(ppu, dst, line, sub, layer, high, low, {.bpp = bpp, .big = true, .mosaic = mosaic, .shadow = true, .shadow_outside_only = true});
}

// Mode 2: 4-bit layers with offset-per-tile from BG3's tilemap, and the
// optional capture of the line's colour indexes for the host.
void PpuDrawBackground_4bpp_opt(Ppu* ppu, u32 line, bool sub, u8 layer, u16 high, u16 low) {
  if (!enabledOn(ppu, sub, layer)) return;
  PpuWindows win;
  i16 shifts[6];
  layerWindows(ppu, sub, layer, (int)line, &win, shifts);
  anchorSplit(ppu, layer, (int)line, &win, shifts);

  BgLine b;
  fillBgLine(&b, ppu, ppu->bg_line[sub ? 1 : 0], line, layer, high, low, 4, false, false);
  b.restrict = ppu->line_enhancer != nullptr;

  u8* cap_px = nullptr;
  u8* cap_pal = nullptr;
  if (!sub && line >= 1 && line <= 224 && ppu->mode2_capture_layer != 0) {
    if (ppu->mode2_capture_layer == layer + 1) {
      cap_px = ppu->mode2_capture_pixels[line - 1];
      memset(cap_px, 0, 256);
    }
    if (layer == 0) {
      cap_pal = ppu->mode2_capture_palettes[line - 1];
      memset(cap_pal, 0, 256);
    }
  }

  bool bg3big = ppu->bgmode & 0x40;
  int s = bg3big ? 4 : 3, m = bg3big ? 1023 : 511;
  int hs2 = ppu->hscroll[2] & 0x3FF, vs2 = ppu->vscroll[2] & 0x3FF;
  u16 valid = (u16)(0x2000 << layer);
  int fine = b.hs & 7;
  TileRow t;
  for (int i = 0; i < win.count; i++) {
    if (win.bits & (1 << i)) continue;
    int shift = shifts[i];
    int cur_col = INT_MIN, hs = b.hs, vs = b.vs;
    for (int x = win.edges[i]; x < win.edges[i + 1]; x++) {
      int col = (x + shift + fine) >> 3;  // screen tile column (floor)
      if (col != cur_col) {
        cur_col = col;
        hs = b.hs;
        vs = b.vs;
        int xt = col * 8 - fine;  // first screen column of this tile
        if (xt >= 8 - fine) {
          int c = ((xt + (hs2 & 0x3F8) + (b.hs | 0x3F8)) & m) >> s;
          u8 sc = ppu->bgsc[2];
          u16 eh = ppu->vram[ppu_mapAddress(sc, c, (vs2 & m) >> s)];
          u16 ev = ppu->vram[ppu_mapAddress(sc, c, ((vs2 + 8) & m) >> s)];
          if (eh & valid) hs = ((eh & ~7) + fine) & 0x3FF;
          if (ev & valid) vs = ev & 0x3FF;
        }
      }
      int sx = x + hs + shift, sy = b.line + vs;
      const TileRow& r = fetchRow(b, sx, sy, x, &t);
      int c = r.px[sx & 7];
      if (x >= 0 && x <= 255) {
        if (cap_px && c) cap_px[x] = (u8)((r.pal << 4) | c);
        if (cap_pal) cap_pal[x] = (u8)(r.pal << 4);
      }
      if (c == 0) continue;
      if (b.restrict && !viewportAllows(b, x, x + shift)) continue;
      storePixel(b, x, r, c);
    }
  }
}

// Mode 1: records BG1's or BG2's colour indexes (and BG1's palettes) of the
// main screen for the host, fetched as the 4-bit renderer fetches them.
void PpuCaptureBackground_4bpp(Ppu* ppu, u32 line, bool sub, u8 layer) {
  if (sub || line < 1 || line > 224 || layer > 1) return;
  u8* px = nullptr;
  u8* pal = nullptr;
  if (ppu->mode2_capture_layer == layer + 1) {
    px = ppu->mode2_capture_pixels[line - 1];
    memset(px, 0, 256);
  }
  if (layer == 0) {
    pal = ppu->mode2_capture_palettes[line - 1];
    memset(pal, 0, 256);
  }
  if (!px && !pal) return;
  if (!enabledOn(ppu, false, layer)) return;
  PpuWindows win;
  i16 shifts[6];
  layerWindows(ppu, false, layer, (int)line, &win, shifts);
  BgLine b;
  fillBgLine(&b, ppu, ppu->bg_line[0], line, layer, 0, 0, 4, ppu->bgmode & (0x10 << layer), false);
  TileRow t{};  // fetchRow fills it before any read; the compiler cannot see that
  int sy = b.line + b.vs;
  for (int i = 0; i < win.count; i++) {
    if (win.bits & (1 << i)) continue;
    int x0 = win.edges[i] > 0 ? win.edges[i] : 0, x1 = win.edges[i + 1] < 256 ? win.edges[i + 1] : 256;
    for (int x = x0; x < x1; x++) {
      int sx = x + b.hs;
      const TileRow& r = fetchRow(b, sx, sy, x, &t);
      int c = r.px[sx & 7];
      if (px && c) px[x] = (u8)((r.pal << 4) | c);
      if (pal) pal[x] = (u8)(r.pal << 4);
    }
  }
}

// Mode 3 BG1: 8 bits per pixel; windows only, no widescreen adjustment.
// `cleared`: the screen line holds backdrop words only, so without margins
// its tiles are stored whole.
static void drawBg8bpp(Ppu* ppu, u32 line, bool sub, u16 high, u16 low, bool cleared) {
  if (!enabledOn(ppu, sub, 0)) return;
  PpuWindows win;
  i16 shifts[6];
  layerWindows(ppu, sub, 0, (int)line, &win, shifts);
  BgLine b;
  fillBgLine(&b, ppu, ppu->bg_line[sub ? 1 : 0], line, 0, high, low, 8, ppu->bgmode & 0x10, false);
  b.store = cleared && ppu->extra_max == 0 && ppu->extra_left == 0 && ppu->extra_right == 0;
  drawSpans(b, win, shifts, 1);
}

// 8.8 source position of column 0 and the per-column steps of a mode-7 line.
struct Mode7Line {
  i32 x, y;
  i32 dx, dy;
};

static Mode7Line mode7Start(const Ppu* ppu, int y) {
  int a = (i16)ppu->m7matrix[0], b = (i16)ppu->m7matrix[1];
  int c = (i16)ppu->m7matrix[2], d = (i16)ppu->m7matrix[3];
  int cx = ppu_sext13(ppu->m7matrix[4]), cy = ppu_sext13(ppu->m7matrix[5]);
  int h = ppu_clip10(ppu_sext13(ppu->m7matrix[6]) - cx), v = ppu_clip10(ppu_sext13(ppu->m7matrix[7]) - cy);
  Mode7Line m;
  m.x = (cx << 8) + ((a * h) & ~63) + ((b * v) & ~63) + ((b * y) & ~63);
  m.y = (cy << 8) + ((c * h) & ~63) + ((d * v) & ~63) + ((d * y) & ~63);
  m.dx = a;
  m.dy = c;
  return m;
}

static inline u8 mode7Texel(const Ppu* ppu, i32 x, i32 y) { return ppu_mode7Texel(ppu, x >> 8, y >> 8); }

static void drawMode7(Ppu* ppu, u16* dst, u32 line, bool sub) {
  if (!enabledOn(ppu, sub, 0)) return;
  PpuWindows win;
  i16 shifts[6];
  layerWindows(ppu, sub, 0, (int)line, &win, shifts);
  bool mos = ppu->mosaic & 1;
  int size = mosaicSize(ppu);
  int n = mos ? ppu_mosaicLine(ppu, (int)line, size) : (int)line;
  int y = (ppu->m7sel & 2) ? 255 - n : n;
  Mode7Line m = mode7Start(ppu, y);
  bool flip = ppu->m7sel & 1;
  for (int i = 0; i < win.count; i++) {
    if (win.bits & (1 << i)) continue;
    int x0 = win.edges[i], x1 = win.edges[i + 1];
    if (mos && size > 1) {
      for (int x = x0; x < x1; x++) {
        int xs = ppu_mosaicColumn(x, size);
        int xx = flip ? 255 - xs : xs;
        u8 col = mode7Texel(ppu, m.x + m.dx * xx, m.y + m.dy * xx);
        if (col) dst[x + kPpuLineOrigin] = (u16)(0x5000 + col);
      }
    } else {
      int xx = flip ? 255 - x0 : x0;
      int dx = flip ? -m.dx : m.dx, dy = flip ? -m.dy : m.dy;
      i32 px = m.x + m.dx * xx, py = m.y + m.dy * xx;
      for (int x = x0; x < x1; x++, px += dx, py += dy) {
        u8 col = mode7Texel(ppu, px, py);
        if (col) dst[x + kPpuLineOrigin] = (u16)(0x5000 + col);
      }
    }
  }
}

// Overlay surface n takes this layer on this line instead of the screen line.
static bool overlayDiverts(const Ppu* ppu, int layer, u32 line) {
  return ppu_overlayCoversLine(ppu, layer, (int)line);
}

static void mergeOverlay(Ppu* ppu, int layer, u32 line, bool sub) {
  u16* src = ppu->overlay_layer_line[layer];
  u16* dst = ppu->bg_line[sub ? 1 : 0];
  if (!sub) PpuWriteOverlayRenderLine(ppu, layer, line);
  const PpuOverlayCapture& c = ppu->overlay_captures[layer];
  bool remove = c.enable & 1;
  int a, b;
  ppu_columnsInUse(ppu, &a, &b);
  for (int i = a; i < b; i++) {
    int x = i - kPpuLineOrigin;
    if (remove && x >= c.x0 && x < c.x1) continue;
    if (src[i] > dst[i]) dst[i] = src[i];
  }
}

// Mode 0: a pixel of layer 1 (BG2's number, which BG4 borrows to sort below BG3)
// at a depth of 3 or less is BG4's; it becomes layer 3. Layer in bits 8-11,
// depth in bits 12-15.
static void relabelBg4(u16* dst, int a, int b) {
  int i = a;
#if defined(__SSE2__)
  const __m128i keyMask = _mm_set1_epi16((short)0xCF00), key = _mm_set1_epi16(0x0100);
  const __m128i layerBit = _mm_set1_epi16(0x0200);
  for (; i + 8 <= b; i += 8) {
    __m128i v = _mm_loadu_si128((const __m128i*)(dst + i));
    __m128i hit = _mm_cmpeq_epi16(_mm_and_si128(v, keyMask), key);
    _mm_storeu_si128((__m128i*)(dst + i), _mm_or_si128(v, _mm_and_si128(hit, layerBit)));
  }
#endif
  for (; i < b; i++) {
    u16 p = dst[i];
    if ((p & 0xCF00) == 0x0100) dst[i] = (u16)(p | 0x0200);
  }
}

typedef void (*PolicyFn)(Ppu*, u16*, u32, bool, u8, u16, u16, bool);

// Returns whether the layer may have changed the screen line.
static bool drawRouted(Ppu* ppu, u32 line, bool sub, int layer, u16 hi, u16 lo, PolicyFn fn) {
  bool mosaic = ppu->mosaic >= 16 && (ppu->mosaic & (1 << layer));
  if (overlayDiverts(ppu, layer, line)) {
    memset(ppu->overlay_layer_line[layer], 0, sizeof(ppu->overlay_layer_line[layer]));
    fn(ppu, ppu->overlay_layer_line[layer], line, sub, (u8)layer, hi, lo, mosaic);
    mergeOverlay(ppu, layer, line, sub);
    return true;
  }
  if (!enabledOn(ppu, sub, layer)) return false;
  // A layer off on this screen draws nothing, and what its margin policies
  // merge back (empty words) is never above a screen line's words.
  fn(ppu, ppu->bg_line[sub ? 1 : 0], line, sub, (u8)layer, hi, lo, mosaic);
  return true;
}

static bool inBand(int line, u8 y0, u8 y1) { return y0 < y1 && line >= y0 && line < y1; }

// Whether a mode 0 or 1 layer draws as the ordinary renderer does with none
// of the widescreen machinery taking part: no margins (so no anchor, gap, HUD,
// world or elastic spans), no repeat, mirror or stretch policy, no overlay
// diversion, no tile shadow, no mosaic and 8x8 tiles. Its line then goes
// straight to the span renderer.
static bool plainLayer(const Ppu* ppu, int layer, u32 line, int bpp, bool mosaic) {
  if (mosaic || (ppu->bgmode & (0x10 << layer))) return false;
  if (ppu->extra_max != 0 || ppu->extra_left != 0 || ppu->extra_right != 0) return false;
  if ((ppu->layer_repeat_mask | ppu->layer_mirror_mask) & (1 << layer)) return false;
  if (inBand((int)line, ppu->repeat_band_y0[layer], ppu->repeat_band_y1[layer]) ||
      inBand((int)line, ppu->stretch_band_y0[layer], ppu->stretch_band_y1[layer]))
    return false;
  if (overlayDiverts(ppu, layer, line)) return false;
  return bpp != 4 || !WsShadowLayerActive(layer);  // only the 4-bit layers take the shadow
}

// drawVariant's work for a plain layer (its span adjustments do nothing
// without margins, and its spans go to drawTiles). `store`: the screen line
// holds backdrop words only, or will once `clear` is done.
template <int BPP>
static void drawPlainLayer(Ppu* ppu, u16* dst, u32 line, bool sub, int layer, u16 hi, u16 lo, bool store,
                           LineClear* clear) {
  PpuWindows win;
  if ((sub ? ppu->tsw : ppu->tmw) & (1 << layer)) {
    PpuWindows_CalcWithExtra(&win, ppu, (u8)layer, (i32)line, 0, 0);
  } else {
    win.edges[0] = 0;
    win.edges[1] = 256;
    win.count = 1;
    win.bits = 0;
  }
  BgLine b;
  fillBgLine(&b, ppu, dst, line, layer, hi, lo, BPP, false, false);
  b.restrict = BPP == 4 && ppu->line_enhancer != nullptr;
  b.store = store && !b.restrict;
  if (clear && clear->pending) {
    // One span over the whole screen may store every word of the line itself.
    bool whole = win.count == 1 && !(win.bits & 1) && win.edges[0] == 0 && win.edges[1] == 256;
    if (whole && b.store && clear->a == (int)kPpuLineOrigin && clear->b == (int)kPpuLineOrigin + 256)
      b.clear = clear;
    else
      clearNow(clear);
  }
  for (int i = 0; i < win.count; i++)
    if (!(win.bits & (1 << i))) drawTiles<BPP>(b, win.edges[i], win.edges[i + 1], 0);
}

static void drawBackgrounds(Ppu* ppu, u32 line, bool sub, bool cleared, LineClear* clear) {
  int mode = ppu->bgmode & 7;
  u16* dst = ppu->bg_line[sub ? 1 : 0];
  if (mode != 1) clearNow(clear);
  if (mode <= 3 && ppu->line_has_objects) {
    clearNow(clear);
    if (PpuDrawSprites(ppu, line, sub, true)) cleared = false;
  }
  // A layer of mode 0 or 1: plain ones straight to the span renderer, the
  // first of them on a line still clear storing whole tiles.
  u8 enabled = (sub ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask;
  auto layer = [&](int l, u16 hi, u16 lo, int bpp, PolicyFn fn) {
    // A layer off on this screen with no overlay surface to divert to draws nothing.
    if (!(enabled & (1 << l)) && !ppu->overlay_pixels[l]) return;
    bool mosaic = ppu->mosaic >= 16 && (ppu->mosaic & (1 << l));
    if ((enabled & (1 << l)) && plainLayer(ppu, l, line, bpp, mosaic)) {
      if (bpp == 4)
        drawPlainLayer<4>(ppu, dst, line, sub, l, hi, lo, cleared, clear);
      else
        drawPlainLayer<2>(ppu, dst, line, sub, l, hi, lo, cleared, clear);
      cleared = false;
    } else {
      clearNow(clear);
      if (drawRouted(ppu, line, sub, l, hi, lo, fn)) cleared = false;
    }
  };
  switch (mode) {
    case 0: {
      for (int l = 0; l < 4; l++)
        layer(l, (u16)(kMode0Hi[l] + 32 * l), (u16)(kMode0Lo[l] + 32 * l), 2, PpuDrawBackground_2bpp_policy);
      // BG4 shares BG2's layer number only to sort below BG3; give its pixels
      // their own layer now that the depth order has been applied (with BG4
      // off on this screen there are none).
      if (enabledOn(ppu, sub, 3)) {
        int a, b;
        ppu_columnsInUse(ppu, &a, &b);
        relabelBg4(dst, a, b);
      }
      break;
    }
    case 1:
      if (ppu->mode2_capture_layer != 0) {
        clearNow(clear);
        PpuCaptureBackground_4bpp(ppu, line, sub, 0);
        PpuCaptureBackground_4bpp(ppu, line, sub, 1);
      }
      layer(0, 0xC000, 0x8000, 4, PpuDrawBackground_4bpp_policy);
      layer(1, 0xB100, 0x7100, 4, PpuDrawBackground_4bpp_policy);
      layer(2, (ppu->bgmode & 8) ? 0xF200 : 0x3200, 0x1200, 2, PpuDrawBackground_2bpp_policy);
      break;
    case 2:
      PpuDrawBackground_4bpp_opt(ppu, line, sub, 0, 0xC000, 0x5000);
      PpuDrawBackground_4bpp_opt(ppu, line, sub, 1, 0x9100, 0x1100);
      break;
    case 3:
      // Mode 3 sorts like mode 2: BG1 high, BG2 high and BG1 low interleave with the sprites.
      drawBg8bpp(ppu, line, sub, 0xC000, 0x5000, cleared);
      if (ppu->bgmode & 0x20)
        PpuDrawBackgroundBig(ppu, dst, line, sub, 1, 0x9100, 0x1100, 4, false);
      else
        PpuDrawBackground_4bpp(ppu, dst, line, sub, 1, 0x9100, 0x1100);
      break;
    default:
      if (overlayDiverts(ppu, 0, line)) {
        memset(ppu->overlay_layer_line[0], 0, sizeof(ppu->overlay_layer_line[0]));
        drawMode7(ppu, ppu->overlay_layer_line[0], line, sub);
        mergeOverlay(ppu, 0, line, sub);
      } else {
        drawMode7(ppu, dst, line, sub);
      }
      if (ppu->line_has_objects) PpuDrawSprites(ppu, line, sub, false);
      break;
  }
  clearNow(clear);
}

void PpuDrawBackgrounds(Ppu* ppu, u32 line, bool sub, bool cleared) { drawBackgrounds(ppu, line, sub, cleared, nullptr); }

void PpuClearAndDrawBackgrounds(Ppu* ppu, u32 line, bool sub, int a, int b) {
  LineClear clear = {ppu->bg_line[sub ? 1 : 0], a, b, true};
  drawBackgrounds(ppu, line, sub, true, &clear);
}
