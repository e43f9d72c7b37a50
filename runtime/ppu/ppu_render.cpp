// The scanline renderer: order of work of one line, and the pixel output of the
// optimized path (windows, clip to black, colour math, brightness) into the
// host's XRGB8888 render target.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "runtime/ppu/ppu_draw_watch.h"
#include "runtime/ppu/ppu_render.h"

void ppu_renderMode7Hd(Ppu* ppu, u32 line);

static const u8 kCwBitsMod[8] = {0, 255, 255, 0, 255, 0, 255, 0};

// How the line drawn last reached the render target (Ppu::output_path).
enum : u8 { kOutputNone = 0, kOutputMain = 1, kOutputMainAndSub = 2, kOutputLegacy = 3 };

static void rebuildBrightness(Ppu* ppu, int b) {
  for (int c = 0; c < 32; c++) {
    int c8 = (c << 3) | (c >> 2);
    ppu->bright_full[c] = (u8)(((c8 * b) * 4370) >> 16);
  }
  for (int c = 32; c < 63; c++) ppu->bright_full[c] = ppu->bright_full[31];
  for (int i = 0; i < 64; i++) ppu->bright_half[i] = ppu->bright_full[i >> 1];
}

static void useBrightness(Ppu* ppu, int bright) {
  if (bright != ppu->brightness_cache) {
    ppu->brightness_cache = (u8)bright;
    rebuildBrightness(ppu, bright);
  }
}

void ppu_fillWords(u16* p, int begin, int end, u16 value) {
  int i = begin;
#if defined(__SSE2__)
  __m128i eight = _mm_set1_epi16((short)value);
  for (; i + 32 <= end; i += 32) {
    _mm_storeu_si128((__m128i*)(p + i), eight);
    _mm_storeu_si128((__m128i*)(p + i + 8), eight);
    _mm_storeu_si128((__m128i*)(p + i + 16), eight);
    _mm_storeu_si128((__m128i*)(p + i + 24), eight);
  }
  for (; i + 8 <= end; i += 8) _mm_storeu_si128((__m128i*)(p + i), eight);
#endif
  u64 four = value * 0x0001000100010001ull;
  for (; i + 4 <= end; i += 4) memcpy(p + i, &four, sizeof four);
  for (; i < end; i++) p[i] = value;
}

// Copies a row of `bytes` (a multiple of 64) with vector moves: the string
// move a fixed-size memcpy becomes is slow on some processors.
static void copyRow(void* to, const void* from, size_t bytes) {
#if defined(__SSE2__)
  u8* d = static_cast<u8*>(to);
  const u8* f = static_cast<const u8*>(from);
  for (size_t i = 0; i < bytes; i += 64) {
    __m128i a = _mm_loadu_si128((const __m128i*)(f + i)), b = _mm_loadu_si128((const __m128i*)(f + i + 16));
    __m128i c = _mm_loadu_si128((const __m128i*)(f + i + 32)), e = _mm_loadu_si128((const __m128i*)(f + i + 48));
    _mm_storeu_si128((__m128i*)(d + i), a);
    _mm_storeu_si128((__m128i*)(d + i + 16), b);
    _mm_storeu_si128((__m128i*)(d + i + 32), c);
    _mm_storeu_si128((__m128i*)(d + i + 48), e);
  }
#else
  memcpy(to, from, bytes);
#endif
}

static u32* targetRow(const Ppu* ppu, u32 line) {
  return (u32*)((u8*)ppu->pixels + (size_t)(line - 1) * ppu->pitch);
}

static int targetWidth(const Ppu* ppu) { return 256 + 2 * ppu->extra_max; }

static inline u32 outFull(const Ppu* ppu, int r, int g, int b) {
  return (u32)ppu->bright_full[r] << 16 | (u32)ppu->bright_full[g] << 8 | ppu->bright_full[b];
}

// Output colours of the 256 CGRAM entries at the current brightness, and
// their components spread to the output's byte positions for colour math.
// They depend on nothing but CGRAM and the brightness table, so one cache per
// thread serves every PPU; entries are redone only where CGRAM changed.
struct OutputPalette {
  bool valid;
  u8 bright[32];
  u16 cgram[256];
  u32 out[256];
  // red << 16 | green << 8 | blue, the 5-bit components of the colour.
  u32 spread[256];
  // As spread, but entry 0 (a transparent sub screen pixel) stands for the
  // fixed colour; set by each line that looks it up.
  u32 sub[256];
  // While a frame is drawn: 1 + the CGRAM change count the entries hold
  // under (ppu_draw_watch.h); 0 when they were last checked outside.
  u64 trusted;
  // Counts the times `out` may have changed; never 0 once a line looked it up.
  u64 generation;
};
static thread_local OutputPalette t_palette;

static inline u32 spreadColor(u16 v) { return (u32)(v & 31) << 16 | (u32)((v >> 5) & 31) << 8 | ((v >> 10) & 31); }

// The tables brought up to date with the PPU's CGRAM and brightness.
static OutputPalette* outputTables(const Ppu* ppu) {
  OutputPalette& c = t_palette;
  bool all = !c.valid || memcmp(c.bright, ppu->bright_full, sizeof c.bright) != 0;
  u64 trust = ppu_drawWatched(ppu) ? t_ppu_draw_watch.cgram + 1 : 0;
  if (!all && trust != 0 && c.trusted == trust) return &c;
  c.trusted = trust;
  if (!all && memcmp(c.cgram, ppu->cgram, sizeof c.cgram) == 0) return &c;
  if (all) {
    memcpy(c.bright, ppu->bright_full, sizeof c.bright);
    c.valid = true;
  }
  c.generation++;
  // Eight entries at a time: only groups with a changed entry are redone.
  for (int g = 0; g < 256; g += 8) {
    if (!all && memcmp(&c.cgram[g], &ppu->cgram[g], 16) == 0) continue;
    for (int i = g; i < g + 8; i++) {
      u16 v = ppu->cgram[i];
      if (!all && v == c.cgram[i]) continue;
      c.cgram[i] = v;
      c.out[i] = outFull(ppu, v & 31, (v >> 5) & 31, (v >> 10) & 31);
      c.spread[i] = c.sub[i] = spreadColor(v);
    }
  }
  return &c;
}

static const u32* outputPalette(const Ppu* ppu) { return outputTables(ppu)->out; }

// The output row of each line drawn without colour math over all 256
// columns, beside the line words and the palette generation it came from: a
// background that holds still leaves the same words frame after frame, and
// the row is then copied in place of looking each column up again. A line
// that keeps changing is kept again only now and then.
enum { kRowMemoLines = 225 };
struct OutputRowMemo {
  u64 generation[kRowMemoLines];
  u8 misses[kRowMemoLines];  // the looks since the row last served, up to 255
  u16 words[kRowMemoLines][256];
  u32 out[kRowMemoLines][256];
};
struct OutputRowMemoFree {
  void operator()(OutputRowMemo* m) const { free(m); }
};
static thread_local std::unique_ptr<OutputRowMemo, OutputRowMemoFree> t_row_memo;
static thread_local bool t_row_memo_refused;

// Null when there is no memory for it (each column is then looked up).
static OutputRowMemo* outputRowMemo() {
  if (!t_row_memo && !t_row_memo_refused) {
    t_row_memo.reset(static_cast<OutputRowMemo*>(calloc(1, sizeof(OutputRowMemo))));
    if (!t_row_memo) t_row_memo_refused = true;
  }
  return t_row_memo.get();
}

// Colour math over columns [x0, x1) that surely show and hold no extra
// object; columns of layers outside the math set show their own colour.
template <bool kSubtract, bool kSubScreen>
static void mathColumns(const Ppu* ppu, u32* out, int x0, int x1, bool mainOn, const u32* palette, u32 black) {
  const u16* main = ppu->bg_line[0] + kPpuLineOrigin;
  const u16* sub = ppu->bg_line[1] + kPpuLineOrigin;
  const u16* cgram = ppu->cgram;
  unsigned layers = ppu->cgadsub & 0x3F;
  const u8* half = (ppu->cgadsub & 0x40) ? ppu->bright_half : ppu->bright_full;
  u16 fixed = ppu->fixed_color;
  for (int x = x0; x < x1; x++) {
    u16 p = main[x];
    if (!((layers >> ((p >> 8) & 15)) & 1)) {
      out[x] = mainOn ? palette[p & 0xFF] : black;
      continue;
    }
    u16 color = mainOn ? cgram[p & 0xFF] : 0;
    const u8* table = half;
    u16 addend = fixed;
    if (kSubScreen) {
      u16 sp = sub[x];
      if ((sp & 0xFF) != 0)
        addend = cgram[sp & 0xFF];
      else
        table = ppu->bright_full;  // a transparent sub screen is never halved
    }
    out[x] = ppu_colorMathOut(table, color, addend, kSubtract);
  }
}

#if defined(__SSE2__)
// bright_full[0..31] as rebuildBrightness makes them, by brightness.
struct BrightTables {
  u8 v[16][32];
  constexpr BrightTables() : v() {
    for (int b = 0; b < 16; b++)
      for (int c = 0; c < 32; c++) v[b][c] = (u8)(((((c << 3) | (c >> 2)) * b) * 4370) >> 16);
  }
};
inline constexpr BrightTables kBrightTables;

// True when the line's brightness tables are those of its brightness, so that
// the eight-column colour math may work them out instead of looking them up.
static bool brightnessIsFormula(const Ppu* ppu) {
  return memcmp(ppu->bright_full, kBrightTables.v[ppu->brightness_cache & 15], 32) == 0;
}

// Eight BGR555 colours with their addends through colour math and the
// brightness: each component is the sum (or the difference, at least 0),
// halved in the lanes of `halve` and otherwise at most 31, then expanded to
// eight bits at brightness `bright` as rebuildBrightness does (at 15 that is
// the plain expansion). Stored as eight XRGB8888 pixels.
// One component (bits kShift..kShift+4 of each lane) of mathOut8, 0..31.
// `scale` is 1 in halved lanes and 2 in the others: m * scale / 2 is the half
// of m there, and m itself (then clamped at 31; a difference never exceeds it)
// elsewhere.
template <bool kSubtract, int kShift>
static inline __m128i mathComponent8(__m128i color, __m128i addend, __m128i scale) {
  const __m128i k31 = _mm_set1_epi16(31);
  __m128i c = _mm_and_si128(_mm_srli_epi16(color, kShift), k31);
  __m128i a = _mm_and_si128(_mm_srli_epi16(addend, kShift), k31);
  __m128i m = kSubtract ? _mm_subs_epu16(c, a) : _mm_add_epi16(c, a);
  m = _mm_srli_epi16(_mm_mullo_epi16(m, scale), 1);
  return kSubtract ? m : _mm_min_epi16(m, k31);
}

// A component expanded to eight bits at brightness `bright`.
template <bool kFull>
static inline __m128i expand8(__m128i m, __m128i bright) {
  __m128i c8 = _mm_or_si128(_mm_slli_epi16(m, 3), _mm_srli_epi16(m, 2));
  return kFull ? c8 : _mm_mulhi_epu16(_mm_mullo_epi16(c8, bright), _mm_set1_epi16(4370));
}

template <bool kSubtract, bool kFull>
static inline void mathOut8(u32* out, __m128i color, __m128i addend, __m128i halve, __m128i bright) {
  __m128i scale = _mm_add_epi16(halve, _mm_set1_epi16(2));
  __m128i r = mathComponent8<kSubtract, 0>(color, addend, scale);
  __m128i g = mathComponent8<kSubtract, 5>(color, addend, scale);
  __m128i b = mathComponent8<kSubtract, 10>(color, addend, scale);
  __m128i gb;  // blue low byte, green high byte
  if (kFull) {
    // Both components expanded at once: (v << 3) | (v >> 2) in each byte.
    gb = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    gb = _mm_or_si128(_mm_slli_epi16(gb, 3), _mm_and_si128(_mm_srli_epi16(gb, 2), _mm_set1_epi16(0x0707)));
  } else {
    gb = _mm_or_si128(expand8<false>(b, bright), _mm_slli_epi16(expand8<false>(g, bright), 8));
  }
  r = expand8<kFull>(r, bright);
  _mm_storeu_si128((__m128i*)out, _mm_unpacklo_epi16(gb, r));
  _mm_storeu_si128((__m128i*)(out + 4), _mm_unpackhi_epi16(gb, r));
}

// Colour math of four pixels whose components are spread to the output's
// byte positions (spreadColor): `sum` holds the sums (or, subtracting, the
// differences clamped at 0), each component 0..62. Lanes of `halve` take half
// of it, the others at most 31; each component is then expanded to eight bits
// at brightness `bright` as rebuildBrightness does (at 15 that is the plain
// expansion), giving four XRGB8888 pixels.
// Without kHalve no lane is halved.
template <bool kSubtract, bool kFull, bool kHalve>
static inline __m128i mathOut4(__m128i sum, __m128i halve, __m128i bright) {
  const __m128i k31 = _mm_set1_epi8(31);
  __m128i m = kSubtract ? sum : _mm_min_epu8(sum, k31);
  if (kHalve) {
    // Halving: each byte shifted right by one, the bit shifted in from the
    // byte above masked off.
    __m128i half = _mm_and_si128(_mm_srli_epi32(sum, 1), k31);
    m = _mm_or_si128(_mm_and_si128(halve, half), _mm_andnot_si128(halve, m));
  }
  if (kFull) {
    // (m << 3) | (m >> 2) in each byte; m << 3 never leaves its byte.
    return _mm_or_si128(_mm_slli_epi32(m, 3), _mm_and_si128(_mm_srli_epi32(m, 2), _mm_set1_epi8(7)));
  }
  const __m128i zero = _mm_setzero_si128(), k4370 = _mm_set1_epi16(4370);
  __m128i lo = _mm_unpacklo_epi8(m, zero), hi = _mm_unpackhi_epi8(m, zero);
  lo = _mm_or_si128(_mm_slli_epi16(lo, 3), _mm_srli_epi16(lo, 2));
  hi = _mm_or_si128(_mm_slli_epi16(hi, 3), _mm_srli_epi16(hi, 2));
  lo = _mm_mulhi_epu16(_mm_mullo_epi16(lo, bright), k4370);
  hi = _mm_mulhi_epu16(_mm_mullo_epi16(hi, bright), k4370);
  return _mm_packus_epi16(lo, hi);
}

// Whether eight pixel words all hold the same CGRAM index.
static inline bool sameIndex8(const u16* p) {
  __m128i v = _mm_and_si128(_mm_loadu_si128((const __m128i*)p), _mm_set1_epi16(0xFF));
  __m128i first = _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0), 0);
  return _mm_movemask_epi8(_mm_cmpeq_epi16(v, first)) == 0xFFFF;
}

// Inlined into the caller, so that a lambda's captures stay in registers.
#if defined(__GNUC__)
#define PPU_MATH_INLINE __attribute__((always_inline))
#else
#define PPU_MATH_INLINE
#endif

// The CGRAM colours of eight pixel words.
static inline __m128i cgramColors8(const u16* cgram, const u16* p) {
  __m128i v = _mm_cvtsi32_si128(cgram[p[0] & 0xFF]);
  v = _mm_insert_epi16(v, cgram[p[1] & 0xFF], 1);
  v = _mm_insert_epi16(v, cgram[p[2] & 0xFF], 2);
  v = _mm_insert_epi16(v, cgram[p[3] & 0xFF], 3);
  v = _mm_insert_epi16(v, cgram[p[4] & 0xFF], 4);
  v = _mm_insert_epi16(v, cgram[p[5] & 0xFF], 5);
  v = _mm_insert_epi16(v, cgram[p[6] & 0xFF], 6);
  return _mm_insert_epi16(v, cgram[p[7] & 0xFF], 7);
}

// Eight columns of colour math worked out once on a span (see mathColumns8).
struct MathGroup {
  __m128i main, sub;  // layer and index fields of the main words; sub screen indexes
  __m128i lo, hi;     // the eight output pixels
  int x;              // the column the group was worked out at
};

// Outputs of colour math with the sub screen for the commonest pairs of
// pixels: a main pixel of CGRAM 0-127 (the backgrounds and the backdrop) that
// takes part in the math, over a sub screen pixel of CGRAM 0-31 (the 2-bit
// layers' palettes, or transparent). A pair's output depends on nothing but
// the two CGRAM entries, the fixed colour, the kind of math and the
// brightness, so one table per thread serves every PPU while all of those
// agree. A state that differs from the table's is built into it only once it
// has held for two lines running, so a palette that changes on every line
// costs no building.
struct MathPairs {
  bool valid;
  u8 kind;  // bit 0 subtract, bit 1 halve, bit 2 main screen clipped to black, bits 4-7 brightness
  u16 fixed;
  u16 cgram[128];
  alignas(16) u32 out[128 * 32];  // by main index << 5 | sub index
  bool seen;          // the last state found to differ, for the two-line rule
  u8 seen_kind;
  u16 seen_fixed;
  u16 seen_cgram[128];
  u64 trusted;  // as OutputPalette::trusted, for `cgram`
};
static thread_local MathPairs t_pairs;

static bool samePairState(const u16* cgram, u8 kind, u16 fixed, const u16* a, u8 akind, u16 afixed) {
  return kind == akind && fixed == afixed && memcmp(a, cgram, 128 * sizeof(u16)) == 0;
}

// The pair outputs for the line's state, built with `build` when the state
// has held for two lines; null while it may still change.
template <class Build>
static const u32* mathPairs(const Ppu* ppu, u8 kind, Build&& build) {
  MathPairs& t = t_pairs;
  u64 trust = ppu_drawWatched(ppu) ? t_ppu_draw_watch.cgram + 1 : 0;
  if (t.valid && trust != 0 && t.trusted == trust && t.kind == kind && t.fixed == ppu->fixed_color) return t.out;
  t.trusted = 0;
  if (t.valid && samePairState(ppu->cgram, kind, ppu->fixed_color, t.cgram, t.kind, t.fixed)) {
    t.trusted = trust;
    return t.out;
  }
  if (!(t.seen && samePairState(ppu->cgram, kind, ppu->fixed_color, t.seen_cgram, t.seen_kind, t.seen_fixed))) {
    t.seen = true;
    t.seen_kind = kind;
    t.seen_fixed = ppu->fixed_color;
    memcpy(t.seen_cgram, ppu->cgram, sizeof t.seen_cgram);
    return nullptr;
  }
  t.valid = true;
  t.kind = kind;
  t.fixed = ppu->fixed_color;
  memcpy(t.cgram, ppu->cgram, sizeof t.cgram);
  build(t.out);
  t.trusted = trust;
  return t.out;
}

// Spans of colour math that go on without the group table (see mathColumns8).
static thread_local u8 t_math_differ;

// The layers whose pixels take colour math, as layer fields of line words:
// `count` of them in `layer`, the first two always set (unused ones match no
// layer field).
struct MathSet {
  __m128i layer[6];
  int count;
};

// Of eight line words, the lanes whose layer takes colour math.
static inline __m128i mathSetTakes(const MathSet& set, __m128i words) {
  __m128i layer = _mm_and_si128(words, _mm_set1_epi16(0x0F00));
  __m128i takes = _mm_or_si128(_mm_cmpeq_epi16(layer, set.layer[0]), _mm_cmpeq_epi16(layer, set.layer[1]));
  if (set.count > 2) [[unlikely]]
    for (int i = 2; i < set.count; i++) takes = _mm_or_si128(takes, _mm_cmpeq_epi16(layer, set.layer[i]));
  return takes;
}

// The pair table's index of each column of eight, in `index`, and whether
// every one of them has an entry there: the main pixel of CGRAM 0-127 and in
// the math set, the sub screen one of CGRAM 0-31.
static inline bool pairIndexes8(const MathSet& set, const u16* main, const u16* sub, __m128i* index) {
  const __m128i mainOutside = _mm_set1_epi16(0x0080), subOutside = _mm_set1_epi16(0x00E0);
  const __m128i mainField = _mm_set1_epi16(0x007F), subField = _mm_set1_epi16(0x001F);
  __m128i mw = _mm_loadu_si128((const __m128i*)main), sw = _mm_loadu_si128((const __m128i*)sub);
  __m128i outside = _mm_or_si128(_mm_and_si128(mw, mainOutside), _mm_and_si128(sw, subOutside));
  __m128i fits = _mm_and_si128(_mm_cmpeq_epi16(outside, _mm_setzero_si128()), mathSetTakes(set, mw));
  *index = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(mw, mainField), 5), _mm_and_si128(sw, subField));
  return _mm_movemask_epi8(fits) == 0xFFFF;
}

// The pair outputs of the groups of eight columns from x on, up to x1, while
// every column of a group has its entry; returns where that ends.
static int pairGroupsSse2(const u32* pairs, const MathSet& set, const u16* main, const u16* sub, u32* out, int x,
                          int x1) {
  for (; x + 8 <= x1; x += 8) {
    __m128i index;
    if (!pairIndexes8(set, main + x, sub + x, &index)) break;
    u32* o = out + x;
    o[0] = pairs[_mm_extract_epi16(index, 0)];
    o[1] = pairs[_mm_extract_epi16(index, 1)];
    o[2] = pairs[_mm_extract_epi16(index, 2)];
    o[3] = pairs[_mm_extract_epi16(index, 3)];
    o[4] = pairs[_mm_extract_epi16(index, 4)];
    o[5] = pairs[_mm_extract_epi16(index, 5)];
    o[6] = pairs[_mm_extract_epi16(index, 6)];
    o[7] = pairs[_mm_extract_epi16(index, 7)];
  }
  return x;
}

typedef int (*PairGroupsFn)(const u32*, const MathSet&, const u16*, const u16*, u32*, int, int);

#if defined(__x86_64__) && defined(__GNUC__)
// The same with the eight outputs of a group gathered at once.
__attribute__((target("avx2"))) static int pairGroupsAvx2(const u32* pairs, const MathSet& set, const u16* main,
                                                          const u16* sub, u32* out, int x, int x1) {
  // Two groups at a time while both have their entries.
  const __m256i mainOutside = _mm256_set1_epi16(0x0080), subOutside = _mm256_set1_epi16(0x00E0);
  const __m256i mainField = _mm256_set1_epi16(0x007F), subField = _mm256_set1_epi16(0x001F);
  const __m256i layerField = _mm256_set1_epi16(0x0F00);
  const __m256i layer0 = _mm256_broadcastsi128_si256(set.layer[0]), layer1 = _mm256_broadcastsi128_si256(set.layer[1]);
  const int count = set.count;  // the stores to `out` leave it alone
  for (; x + 16 <= x1; x += 16) {
    __m256i mw = _mm256_loadu_si256((const __m256i*)(main + x)), sw = _mm256_loadu_si256((const __m256i*)(sub + x));
    __m256i layer = _mm256_and_si256(mw, layerField);
    __m256i takes = _mm256_or_si256(_mm256_cmpeq_epi16(layer, layer0), _mm256_cmpeq_epi16(layer, layer1));
    if (count > 2) [[unlikely]]
      for (int i = 2; i < count; i++)
        takes = _mm256_or_si256(takes, _mm256_cmpeq_epi16(layer, _mm256_broadcastsi128_si256(set.layer[i])));
    __m256i outside = _mm256_or_si256(_mm256_and_si256(mw, mainOutside), _mm256_and_si256(sw, subOutside));
    __m256i fits = _mm256_and_si256(_mm256_cmpeq_epi16(outside, _mm256_setzero_si256()), takes);
    if (_mm256_movemask_epi8(fits) != -1) break;
    __m256i index =
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(mw, mainField), 5), _mm256_and_si256(sw, subField));
    __m256i lo = _mm256_i32gather_epi32((const int*)pairs, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(index)), 4);
    __m256i hi = _mm256_i32gather_epi32((const int*)pairs, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(index, 1)), 4);
    _mm256_storeu_si256((__m256i*)(out + x), lo);
    _mm256_storeu_si256((__m256i*)(out + x + 8), hi);
  }
  for (; x + 8 <= x1; x += 8) {
    __m128i index;
    if (!pairIndexes8(set, main + x, sub + x, &index)) break;
    __m256i v = _mm256_i32gather_epi32((const int*)pairs, _mm256_cvtepu16_epi32(index), 4);
    _mm256_storeu_si256((__m256i*)(out + x), v);
  }
  return x;
}

static bool gatherForCpu() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
static bool wideMathForCpu();  // after cpu_init
static bool windowMathForCpu();
#endif

// The best vector path of colour math the processor has.
static PpuMathPath mathPathForCpu() {
#if defined(__x86_64__) && defined(__GNUC__)
  // Called from a static initializer: the feature bits may not be read yet.
  __builtin_cpu_init();
  if (windowMathForCpu()) return kPpuMathWindows;
  if (wideMathForCpu()) return kPpuMathWide;
  if (gatherForCpu()) return kPpuMathGather;
#endif
  return kPpuMathPlain;
}

// Which path the colour math takes, and with it which pair-output look-up.
static PpuMathPath s_math_path = kPpuMathPlain;
static PairGroupsFn s_pair_groups = pairGroupsSse2;

PpuMathPath ppu_mathPathSet(PpuMathPath path) {
  PpuMathPath best = mathPathForCpu();
  s_math_path = path < best ? path : best;
#if defined(__x86_64__) && defined(__GNUC__)
  s_pair_groups = s_math_path >= kPpuMathGather ? pairGroupsAvx2 : pairGroupsSse2;
#endif
  return s_math_path;
}
static const bool s_math_path_set = (ppu_mathPathSet(kPpuMathWindows), true);

#if defined(__x86_64__) && defined(__GNUC__)
// The 512-bit paths, each function marked for the instructions it needs (a
// target pragma is GCC's alone).
#define PPU_WIDE __attribute__((target("avx512f,avx512bw")))
#define PPU_WIDE_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// A register the compiler is to keep as it is: a constant passed through
// this is held in a register instead of made again at each use.
static inline PPU_MATH_INLINE PPU_WIDE __m512i wideKeep(__m512i v) {
  __asm__("" : "+v"(v));
  return v;
}

// What the columns of one line's colour math share: CGRAM, its first 64
// entries as two registers of 32, the math set, the fixed colour, the
// brightness, and the constants of the lanes' fields.
struct WideLine {
  const u16* main;
  const u16* sub;
  const u16* cgram;
  __m512i t0, t1;
  __m512i mathLayers;  // byte L of each 16-byte lane: 0xFF when layer L takes colour math
  __m512i fixed, bright;
  __m512i rbField, gField;        // red and blue, green of a colour
  __m512i layerField, highByte;   // of a line word
  __m512i above31, bit6, bit7;    // CGRAM index bits of a line word
  __m512i indexField;
};

// By the six layer bits of a math set: byte L is 0xFF when layer L is in it.
struct LayerBytes {
  u64 v[64];
  constexpr LayerBytes() : v() {
    for (int set = 0; set < 64; set++)
      for (int L = 0; L < 6; L++)
        if ((set >> L) & 1) v[set] |= 0xFFull << (8 * L);
  }
};
inline constexpr LayerBytes kLayerBytes;

static inline PPU_MATH_INLINE PPU_WIDE void wideLineInit(const Ppu *ppu,
                                                         WideLine *w) {
  w->main = ppu->bg_line[0] + kPpuLineOrigin;
  w->sub = ppu->bg_line[1] + kPpuLineOrigin;
  w->cgram = ppu->cgram;
  w->t0 = _mm512_loadu_si512((const void*)ppu->cgram);
  w->t1 = _mm512_loadu_si512((const void*)(ppu->cgram + 32));
  // Made in registers: a vector load of bytes just stored waits for the stores.
  w->mathLayers = _mm512_maskz_set1_epi64(0x55, (long long)kLayerBytes.v[ppu->cgadsub & 0x3F]);
  w->fixed = _mm512_set1_epi16((short)ppu->fixed_color);
  w->bright = _mm512_set1_epi16((short)(ppu->brightness_cache & 15));
  w->rbField = wideKeep(_mm512_set1_epi16(0x7C1F));
  w->gField = wideKeep(_mm512_set1_epi16(0x03E0));
  w->layerField = wideKeep(_mm512_set1_epi16(0x0F00));
  w->highByte = wideKeep(_mm512_set1_epi16((short)0xFF00));
  w->above31 = wideKeep(_mm512_set1_epi16(0xE0));
  w->bit6 = wideKeep(_mm512_set1_epi16(0x40));
  w->bit7 = wideKeep(_mm512_set1_epi16(0x80));
  w->indexField = wideKeep(_mm512_set1_epi16(0xFF));
}

// CGRAM entries [32 * i, 32 * i + 32) as a register.
static inline PPU_MATH_INLINE PPU_WIDE __m512i wideTable(const WideLine &w,
                                                         int i) {
  return _mm512_loadu_si512((const void*)(w.cgram + 32 * i));
}

// A line word's colour from CGRAM, 32 words at a time, 64 entries to a
// two-table permute. The backgrounds' pixels mostly take the first 32 or 128
// entries, so the permutes of the others are done only where some lane
// needs them.
static inline PPU_MATH_INLINE PPU_WIDE __m512i wideCgram(const WideLine &w,
                                                         __m512i words) {
  if (_mm512_test_epi16_mask(words, w.above31) == 0) return _mm512_permutexvar_epi16(words, w.t0);
  __m512i v = _mm512_permutex2var_epi16(w.t0, words, w.t1);
  __mmask32 b6 = _mm512_test_epi16_mask(words, w.bit6);
  __mmask32 b7 = _mm512_test_epi16_mask(words, w.bit7);
  __m512i lo = _mm512_mask_mov_epi16(v, b6, _mm512_permutex2var_epi16(wideTable(w, 2), words, wideTable(w, 3)));
  if (b7 == 0) return lo;
  __m512i hi = _mm512_mask_mov_epi16(_mm512_permutex2var_epi16(wideTable(w, 4), words, wideTable(w, 5)), b6,
                                     _mm512_permutex2var_epi16(wideTable(w, 6), words, wideTable(w, 7)));
  return _mm512_mask_mov_epi16(lo, b7, hi);
}

// `into` with the lanes of `lanes` replaced by the colours of `words`.
static inline PPU_MATH_INLINE PPU_WIDE __m512i wideCgramTo(const WideLine &w,
                                                           __m512i into,
                                                           __mmask32 lanes,
                                                           __m512i words) {
  if (_mm512_test_epi16_mask(words, w.above31) == 0) return _mm512_mask_permutexvar_epi16(into, lanes, words, w.t0);
  return _mm512_mask_mov_epi16(into, lanes, wideCgram(w, words));
}

// The colour math of 32 lanes, two parts at once: red and blue (bits 0-4 and
// 10-14, which lie in the two bytes of a lane, blue at bits 2-6 of the high
// one, so byte arithmetic keeps them apart) and green (bits 5-9, alone in its
// part). Each component is the sum (or the difference, at least 0) of colour
// and addend, halved in the lanes of `halve`, otherwise at most 31. Adding,
// only the lanes of `takes` take the addend; subtracting, the addend is 0 in
// the others.
template <bool kSubtract, bool kHalve>
static inline PPU_MATH_INLINE PPU_WIDE void
wideMath(const WideLine &w, __m512i color, __m512i addend, __mmask32 takes,
         __mmask32 halve, __m512i *redBlue, __m512i *green) {
  const __m512i rbField = w.rbField, gField = w.gField;
  __m512i crb = _mm512_and_si512(color, rbField), arb = _mm512_and_si512(addend, rbField);
  __m512i cg = _mm512_and_si512(color, gField), ag = _mm512_and_si512(addend, gField);
  __m512i rb, g;
  if (kSubtract) {
    rb = _mm512_subs_epu8(crb, arb);
    g = _mm512_subs_epu16(cg, ag);
  } else {
    rb = _mm512_mask_add_epi16(crb, takes, crb, arb);
    g = _mm512_mask_add_epi16(cg, takes, cg, ag);
  }
  if (kHalve) {
    // Halved lanes shift each sum right by one; the bit one component sheds
    // into the one below goes with the field mask.
    __m512i rbWhole = kSubtract ? rb : _mm512_min_epu8(rb, rbField);
    __m512i gWhole = kSubtract ? g : _mm512_min_epu16(g, gField);
    rb = _mm512_and_si512(_mm512_mask_srli_epi16(rbWhole, halve, rb, 1), rbField);
    g = _mm512_and_si512(_mm512_mask_srli_epi16(gWhole, halve, g, 1), gField);
  } else if (!kSubtract) {
    rb = _mm512_min_epu8(rb, rbField);
    g = _mm512_min_epu16(g, gField);
  }
  *redBlue = rb;
  *green = g;
}

// The words of `lanes` from p on (see wideStore).
static inline PPU_MATH_INLINE PPU_WIDE __m512i wideLoad(__mmask32 lanes,
                                                        const u16 *p) {
  if (__builtin_constant_p(lanes) && lanes == ~(__mmask32)0) return _mm512_loadu_si512((const void*)p);
  return _mm512_maskz_loadu_epi16(lanes, p);
}

// The lanes of a group of `count` columns from x on, 1 to 32.
static inline __mmask32 wideLanes(int count) {
  return count == 32 ? ~(__mmask32)0 : (((__mmask32)1 << count) - 1);
}

// Of the main screen's words `mw`, the lanes whose layer (bits 8-11) takes
// colour math: the layer field picks its byte of mathLayers into the high
// byte of the lane.
static inline PPU_MATH_INLINE PPU_WIDE __mmask32 wideTakes(const WideLine &w,
                                                           __m512i mw) {
  __m512i layer = _mm512_and_si512(mw, w.layerField);
  return _mm512_test_epi16_mask(_mm512_shuffle_epi8(w.mathLayers, layer), w.highByte);
}

// The colour math of the columns of `lanes` from x on, as wideMath leaves it:
// `mw` the main screen's words there, `takes` the lanes that take the math.
template <bool kSubtract, bool kSubScreen, bool kHalve>
static inline PPU_MATH_INLINE PPU_WIDE void
wideColumns(const WideLine &w, int x, __mmask32 lanes, __m512i mw,
            __mmask32 takes, bool mainOn, __m512i *rb, __m512i *g) {
  __m512i color = mainOn ? wideCgram(w, mw) : _mm512_setzero_si512();
  __m512i addend = kSubtract ? _mm512_maskz_mov_epi16(takes, w.fixed) : w.fixed;
  __mmask32 halve = kHalve ? takes : 0;
  if (kSubScreen) {
    __m512i sw = wideLoad(lanes, w.sub + x);
    // A transparent sub screen adds the fixed colour and is never halved.
    __mmask32 shown = _mm512_test_epi16_mask(sw, w.indexField) & takes;
    addend = wideCgramTo(w, addend, shown, sw);
    if (kHalve) halve = shown;
  }
  wideMath<kSubtract, kHalve>(w, color, addend, takes, halve, rb, g);
}

// The output pixels of 32 lanes of wideMath's result at the line's
// brightness: lanes 0-15 in `lo`, 16-31 in `hi`.
template <bool kFull>
static inline PPU_MATH_INLINE PPU_WIDE void
wideOut(const WideLine &w, __m512i rb, __m512i g, __m512i *lo, __m512i *hi) {
  const __m512i k4370 = _mm512_set1_epi16(4370);
  auto expand = [&](__m512i m) PPU_MATH_INLINE PPU_WIDE {
    __m512i c8 = _mm512_or_si512(_mm512_slli_epi16(m, 3), _mm512_srli_epi16(m, 2));
    return kFull ? c8 : _mm512_mulhi_epu16(_mm512_mullo_epi16(c8, w.bright), k4370);
  };
  __m512i r, gb;  // red; blue low byte, green high byte
  if (kFull) {
    // Both bytes of gb expanded at once: (v << 3) | (v >> 2) in each. Red
    // alone in the low byte expands the same way; the high byte's bits are
    // masked off.
    gb = _mm512_or_si512(_mm512_srli_epi16(rb, 10), _mm512_slli_epi16(g, 3));
    gb = _mm512_or_si512(_mm512_slli_epi16(gb, 3),
                         _mm512_and_si512(_mm512_srli_epi16(gb, 2), _mm512_set1_epi16(0x0707)));
    r = _mm512_and_si512(_mm512_or_si512(_mm512_slli_epi16(rb, 3), _mm512_srli_epi16(rb, 2)), _mm512_set1_epi16(0xFF));
  } else {
    r = expand(_mm512_and_si512(rb, _mm512_set1_epi16(31)));
    gb = _mm512_or_si512(expand(_mm512_srli_epi16(rb, 10)), _mm512_slli_epi16(expand(_mm512_srli_epi16(g, 5)), 8));
  }
  // Interleaves of the low and high 16 lanes of two registers, for the output words.
  alignas(64) static const u16 kInterleave[2][32] = {
      {0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39,
       8, 40, 9, 41, 10, 42, 11, 43, 12, 44, 13, 45, 14, 46, 15, 47},
      {16, 48, 17, 49, 18, 50, 19, 51, 20, 52, 21, 53, 22, 54, 23, 55,
       24, 56, 25, 57, 26, 58, 27, 59, 28, 60, 29, 61, 30, 62, 31, 63}};
  *lo = _mm512_permutex2var_epi16(gb, _mm512_load_si512((const void*)kInterleave[0]), r);
  *hi = _mm512_permutex2var_epi16(gb, _mm512_load_si512((const void*)kInterleave[1]), r);
}

// Whole groups (`lanes` all set, known as the loop is made) are stored
// without a mask, and so loaded, which lets the loads take the line words
// straight from the stores that just made them.
static inline PPU_MATH_INLINE PPU_WIDE void
wideStore(u32 *out, int x, __mmask32 lanes, __m512i lo, __m512i hi) {
  if (__builtin_constant_p(lanes) && lanes == ~(__mmask32)0) {
    _mm512_storeu_si512((void*)(out + x), lo);
    _mm512_storeu_si512((void*)(out + x + 16), hi);
    return;
  }
  _mm512_mask_storeu_epi32(out + x, (__mmask16)lanes, lo);
  _mm512_mask_storeu_epi32(out + x + 16, (__mmask16)(lanes >> 16), hi);
}

// mathColumns8 on 32 columns at a time, CGRAM looked up with permutes: every
// column is worked out, a short last group under a mask. Returns x1.
template <bool kSubtract, bool kSubScreen, bool kFull, bool kHalve>
PPU_WIDE static int mathWide(const Ppu *ppu, u32 *out, int x, int x1,
                             bool mainOn) {
  WideLine w;
  wideLineInit(ppu, &w);
  auto group = [&](int x, __mmask32 lanes) PPU_MATH_INLINE PPU_WIDE {
    __m512i rb, g, lo, hi;
    __m512i mw = wideLoad(lanes, w.main + x);
    wideColumns<kSubtract, kSubScreen, kHalve>(w, x, lanes, mw, wideTakes(w, mw), mainOn, &rb, &g);
    wideOut<kFull>(w, rb, g, &lo, &hi);
    wideStore(out, x, lanes, lo, hi);
  };
  for (; x + 32 <= x1; x += 32) group(x, ~(__mmask32)0);
  if (x < x1) group(x, wideLanes(x1 - x));
  return x1 > x ? x1 : x;
}

// wideOut<true> with the byte windows of vpmultishiftqb: each output byte is
// (v << 3) | (v >> 2) of its 5-bit component v, which is the window of the
// colour that puts v in its top five bits, with the byte's own top three bits
// copied into its low three. The colour's words go first to where their
// pixels lie in the output's qwords: qword q of the 32 lanes holds the pixels
// 2q, 2q+1 (of `lo`) and 16 + 2q, 17 + 2q (of `hi`).
struct WideWindows {
  __m512i pixelPairs;        // the dword permute to those places
  __m512i windowsLo, windowsHi;  // of the pixels of `lo`, of `hi`
  __m512i highField;         // the bits of each output byte its window gives
};

static inline PPU_MATH_INLINE PPU_WIDE_VBMI void
wideWindowsInit(WideWindows *ww) {
  alignas(64) static const u32 kPixelPairs[16] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
  // Windows of the output bytes blue, green, red (and one left 0) of the
  // pixel at bit o of a qword: from o + 7, o + 2, o - 3.
  auto windows = [](int o) {
    u64 w = 0;
    const int from[3] = {o + 7, o + 2, o - 3};
    for (int i = 0; i < 3; i++) w |= (u64)(u8)(from[i] & 63) << (8 * i);
    return w;
  };
  ww->pixelPairs = wideKeep(_mm512_load_si512((const void*)kPixelPairs));
  ww->windowsLo = wideKeep(_mm512_set1_epi64((long long)(windows(0) | windows(16) << 32)));
  ww->windowsHi = wideKeep(_mm512_set1_epi64((long long)(windows(32) | windows(48) << 32)));
  ww->highField = wideKeep(_mm512_set1_epi32((int)0xF8F8F8F8));
}

static inline PPU_MATH_INLINE PPU_WIDE_VBMI void
wideOutWindows(const WideWindows &ww, __m512i rb, __m512i g, __m512i *lo,
               __m512i *hi) {
  // (The zero-masked forms: the plain ones start from an undefined register,
  // which GCC 12 takes for uninitialized.)
  const __mmask64 colourBytes = 0x7777777777777777ull;
  __m512i v = _mm512_maskz_permutexvar_epi32((__mmask16)~0, ww.pixelPairs, _mm512_or_si512(rb, g));
  __m512i a = _mm512_maskz_multishift_epi64_epi8(colourBytes, ww.windowsLo, v);
  __m512i b = _mm512_maskz_multishift_epi64_epi8(colourBytes, ww.windowsHi, v);
  // highField ? the window : its top three bits (the unused byte's window is 0).
  *lo = _mm512_ternarylogic_epi32(a, _mm512_maskz_srli_epi64((__mmask8)~0, a, 5), ww.highField, 0xE4);
  *hi = _mm512_ternarylogic_epi32(b, _mm512_maskz_srli_epi64((__mmask8)~0, b, 5), ww.highField, 0xE4);
}

// mathWide with the output made by wideOutWindows and the layer test of
// wideTakes made with a byte permute.
template <bool kSubtract, bool kSubScreen, bool kFull, bool kHalve>
PPU_WIDE_VBMI static int mathWideWindows(const Ppu *ppu, u32 *out, int x,
                                         int x1, bool mainOn) {
  const __mmask64 all = ~(__mmask64)0;
  WideLine w;
  wideLineInit(ppu, &w);
  WideWindows ww;
  if (kFull) wideWindowsInit(&ww);
  auto group = [&](int x, __mmask32 lanes) PPU_MATH_INLINE PPU_WIDE_VBMI {
    __m512i rb, g, lo, hi;
    __m512i mw = wideLoad(lanes, w.main + x);
    // The byte permute's index takes the layer and the low two bits of the
    // depth, and each 16 bytes of mathLayers are the same.
    __mmask32 takes = _mm512_test_epi16_mask(_mm512_maskz_permutexvar_epi8(all, mw, w.mathLayers), w.highByte);
    wideColumns<kSubtract, kSubScreen, kHalve>(w, x, lanes, mw, takes, mainOn, &rb, &g);
    if (kFull)
      wideOutWindows(ww, rb, g, &lo, &hi);
    else
      wideOut<false>(w, rb, g, &lo, &hi);
    wideStore(out, x, lanes, lo, hi);
  };
  for (; x + 32 <= x1; x += 32) group(x, ~(__mmask32)0);
  if (x < x1) group(x, wideLanes(x1 - x));
  return x1 > x ? x1 : x;
}

static bool wideMathForCpu() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}
static bool windowMathForCpu() { return wideMathForCpu() && __builtin_cpu_supports("avx512vbmi"); }
#endif

template <bool kSubScreen>
static inline bool sameGroup(__m128i main, __m128i sub, __m128i mainKey, __m128i subKey) {
  __m128i same = _mm_cmpeq_epi16(main, mainKey);
  if (kSubScreen) same = _mm_and_si128(same, _mm_cmpeq_epi16(sub, subKey));
  return _mm_movemask_epi8(same) == 0xFFFF;
}

// mathColumns eight columns at a time: the colours and addends are gathered
// from CGRAM lane by lane, the rest is worked on all eight at once. Columns of
// layers outside the math set take the main colour with no addend, which
// gives their palette colour (or black, with the main screen clipped). Leaves
// the last columns of a span not a multiple of eight; returns where it stopped.
template <bool kSubtract, bool kSubScreen, bool kFull, bool kHalve>
static int mathColumns8(const Ppu* ppu, u32* out, int x0, int x1, bool mainOn) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (s_math_path >= kPpuMathWide) {
    if (s_math_path == kPpuMathWindows)
      return mathWideWindows<kSubtract, kSubScreen, kFull, kHalve>(ppu, out, x0, x1, mainOn);
    return mathWide<kSubtract, kSubScreen, kFull, kHalve>(ppu, out, x0, x1, mainOn);
  }
#endif
  const u16* main = ppu->bg_line[0] + kPpuLineOrigin;
  const u16* sub = ppu->bg_line[1] + kPpuLineOrigin;
  const u16* cgram = ppu->cgram;
  const __m128i bright = _mm_set1_epi16((short)(ppu->brightness_cache & 15));
  const __m128i halveAll = kHalve ? _mm_set1_epi16(-1) : _mm_setzero_si128();
  const __m128i fixed = _mm_set1_epi16((short)ppu->fixed_color);
  const __m128i mainMask = mainOn ? _mm_set1_epi16(-1) : _mm_setzero_si128();
  const __m128i layerField = _mm_set1_epi16(0x0F00), zero = _mm_setzero_si128();
  // The layer fields of the math set; unused entries match no layer field.
  MathSet set;
  __m128i* mathLayer = set.layer;
  int count = 0;
  for (int L = 0; L < 6; L++)
    if ((ppu->cgadsub >> L) & 1) mathLayer[count++] = _mm_set1_epi16((short)(L << 8));
  for (int i = count; i < 2; i++) mathLayer[i] = _mm_set1_epi16(-1);
  set.count = count;
  // Groups of eight columns repeat along a line as tiles repeat in the maps,
  // and a group's output depends on nothing but its layers and CGRAM indexes
  // on the two screens: a small table keyed by those keeps the groups worked
  // out on this span. A span whose first groups nearly all differ goes on
  // without it. Maps mostly repeat at one period, so the group as far back as
  // the last one found in the table is tried first, straight from the lines.
  MathGroup groups[32];
  u32 filled = 0;  // bit i: groups[i] holds a group
  const __m128i mainKeyField = _mm_set1_epi16(0x0FFF), indexField = _mm_set1_epi16(0xFF);
  auto takesMath = [&](int at) PPU_MATH_INLINE {
    __m128i layer = _mm_and_si128(_mm_loadu_si128((const __m128i*)(main + at)), layerField);
    __m128i takes = _mm_or_si128(_mm_cmpeq_epi16(layer, mathLayer[0]), _mm_cmpeq_epi16(layer, mathLayer[1]));
    for (int i = 2; i < count; i++) takes = _mm_or_si128(takes, _mm_cmpeq_epi16(layer, mathLayer[i]));
    return takes;
  };
  // One group worked out, its colours gathered from CGRAM.
  auto work = [&](int at) PPU_MATH_INLINE {
    __m128i takes = takesMath(at);
    __m128i color = _mm_and_si128(cgramColors8(cgram, main + at), mainMask);
    __m128i addend = fixed, halve = halveAll;
    if (kSubScreen) {
      __m128i sp = _mm_and_si128(_mm_loadu_si128((const __m128i*)(sub + at)), _mm_set1_epi16(0xFF));
      __m128i clear = _mm_cmpeq_epi16(sp, zero);  // a transparent sub screen
      // Sub screens often hold one colour over eight columns: one look-up then.
      __m128i first = _mm_shuffle_epi32(_mm_shufflelo_epi16(sp, 0), 0);
      __m128i subColor = _mm_movemask_epi8(_mm_cmpeq_epi16(sp, first)) == 0xFFFF
                             ? _mm_set1_epi16((short)cgram[sub[at] & 0xFF])
                             : cgramColors8(cgram, sub + at);
      addend = _mm_or_si128(_mm_and_si128(clear, fixed), _mm_andnot_si128(clear, subColor));
      halve = _mm_andnot_si128(clear, halve);  // ... is never halved
    }
    mathOut8<kSubtract, kFull>(out + at, color, _mm_and_si128(addend, takes), _mm_and_si128(halve, takes), bright);
  };
  // The same with the colours looked up already spread in the output tables
  // (the low byte of a line word is its CGRAM index), which saves taking the
  // components apart: worth it on a run of groups that the table misses.
  static const u32 kBlack[256] = {};
  const u32* mainColor = kBlack;
  const u32* subColor = kBlack;
  const __m128i fixed4 = _mm_set1_epi32((int)spreadColor(ppu->fixed_color));
  auto workSpread = [&](int at) PPU_MATH_INLINE {
    __m128i takes = takesMath(at);
    const u8* mainIndex = (const u8*)(main + at);
    const u8* subIndex = (const u8*)(sub + at);
    u32* o = out + at;
    __m128i halve = zero;
    if (kHalve) {
      halve = takes;
      if (kSubScreen) {
        // A transparent sub screen is never halved.
        __m128i sp = _mm_and_si128(_mm_loadu_si128((const __m128i*)(sub + at)), indexField);
        halve = _mm_andnot_si128(_mm_cmpeq_epi16(sp, zero), halve);
      }
    }
    __m128i lo, hi;
    if (kSubScreen && !kSubtract && _mm_movemask_epi8(takes) == 0xFFFF) {
      // Every column takes the addend: the sums never carry out of a byte.
      for (int i = 0; i < 8; i++) o[i] = mainColor[mainIndex[2 * i]] + subColor[subIndex[2 * i]];
      lo = _mm_loadu_si128((const __m128i*)o);
      hi = _mm_loadu_si128((const __m128i*)(o + 4));
    } else {
      alignas(16) u32 m[8], a[8];
      for (int i = 0; i < 8; i++) m[i] = mainColor[mainIndex[2 * i]];
      __m128i mlo = _mm_load_si128((const __m128i*)m), mhi = _mm_load_si128((const __m128i*)(m + 4));
      __m128i alo = fixed4, ahi = fixed4;
      if (kSubScreen) {
        for (int i = 0; i < 8; i++) a[i] = subColor[subIndex[2 * i]];
        alo = _mm_load_si128((const __m128i*)a);
        ahi = _mm_load_si128((const __m128i*)(a + 4));
      }
      // Columns of layers outside the math set take no addend.
      alo = _mm_and_si128(alo, _mm_unpacklo_epi16(takes, takes));
      ahi = _mm_and_si128(ahi, _mm_unpackhi_epi16(takes, takes));
      lo = kSubtract ? _mm_subs_epu8(mlo, alo) : _mm_add_epi32(mlo, alo);
      hi = kSubtract ? _mm_subs_epu8(mhi, ahi) : _mm_add_epi32(mhi, ahi);
    }
    _mm_storeu_si128((__m128i*)o, mathOut4<kSubtract, kFull, kHalve>(lo, _mm_unpacklo_epi16(halve, halve), bright));
    _mm_storeu_si128((__m128i*)(o + 4), mathOut4<kSubtract, kFull, kHalve>(hi, _mm_unpackhi_epi16(halve, halve), bright));
  };
  int looked = 0, misses = 0, back = 0;
  int x = x0;
  // Spans after one whose groups all differed mostly differ too: the next
  // seven go without the table, then one tries it again.
  bool tryTable = t_math_differ == 0;
  if (!tryTable) t_math_differ--;
  for (; tryTable && x + 8 <= x1; x += 8) {
    if (looked >= 8 && misses >= 7) {
      t_math_differ = 7;
      break;  // the table is given up, see below
    }
    if (back != 0) {
      // A run of groups with the same words as those as far back (a stricter
      // test than the same keys) takes their output.
      const u16 *mainBack = main - back, *subBack = sub - back;
      const u32* outBack = out - back;
      auto same8 = [&](int at) PPU_MATH_INLINE {
        __m128i same = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(main + at)),
                                       _mm_loadu_si128((const __m128i*)(mainBack + at)));
        if (kSubScreen)
          same = _mm_and_si128(same, _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(sub + at)),
                                                     _mm_loadu_si128((const __m128i*)(subBack + at))));
        return same;
      };
      auto copy8 = [&](int at) PPU_MATH_INLINE {
        _mm_storeu_si128((__m128i*)(out + at), _mm_loadu_si128((const __m128i*)(outBack + at)));
        _mm_storeu_si128((__m128i*)(out + at + 4), _mm_loadu_si128((const __m128i*)(outBack + at + 4)));
      };
      // Once a group repeats, four at a time while the line goes on repeating.
      while (x + 8 <= x1 && _mm_movemask_epi8(same8(x)) == 0xFFFF) {
        copy8(x);
        x += 8;
        while (x + 32 <= x1 &&
               _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(same8(x), same8(x + 8)),
                                               _mm_and_si128(same8(x + 16), same8(x + 24)))) == 0xFFFF) {
          copy8(x);
          copy8(x + 8);
          copy8(x + 16);
          copy8(x + 24);
          x += 32;
        }
      }
      if (x + 8 > x1) break;
      back = 0;  // the repeat has ended: the table finds the next one
    }
    __m128i mainWords = _mm_loadu_si128((const __m128i*)(main + x));
    __m128i subWords = kSubScreen ? _mm_loadu_si128((const __m128i*)(sub + x)) : zero;
    __m128i mainKey = _mm_and_si128(mainWords, mainKeyField);
    __m128i subKey = kSubScreen ? _mm_and_si128(subWords, indexField) : zero;
    {
      __m128i h = _mm_xor_si128(mainKey, _mm_slli_epi16(subKey, 4));
      h = _mm_add_epi16(h, _mm_srli_si128(h, 8));
      unsigned slot = (unsigned)(((u64)_mm_cvtsi128_si64(h) * 0x9E3779B97F4A7C15ull) >> 59);
      MathGroup* g = &groups[slot];
      looked++;
      if (((filled >> slot) & 1) && sameGroup<kSubScreen>(g->main, g->sub, mainKey, subKey)) {
        _mm_storeu_si128((__m128i*)(out + x), g->lo);
        _mm_storeu_si128((__m128i*)(out + x + 4), g->hi);
        back = x - g->x;
        continue;
      }
      misses++;
      filled |= 1u << slot;
      g->main = mainKey;
      g->sub = subKey;
      g->x = x;
      work(x);
      g->lo = _mm_loadu_si128((const __m128i*)(out + x));
      g->hi = _mm_loadu_si128((const __m128i*)(out + x + 4));
    }
  }
  // A span whose groups nearly all differ goes on without the table; with
  // eight groups or more left, the pair outputs (or else the spread colours)
  // are worth looking up.
  const u32* pairs = nullptr;
  if (kSubScreen && x1 - x >= 64) {
    u8 kind = (u8)((kSubtract ? 1 : 0) | (kHalve ? 2 : 0) | (mainOn ? 0 : 4) | (ppu->brightness_cache & 15) << 4);
    pairs = mathPairs(ppu, kind, [&](u32* table) {
      // Four sub screen indexes at a time; index 0 adds the fixed colour and is never halved.
      alignas(16) u32 subSpread[32];
      for (int i = 0; i < 32; i++) subSpread[i] = spreadColor(i == 0 ? ppu->fixed_color : cgram[i]);
      const __m128i halveFirst = kHalve ? _mm_set_epi32(-1, -1, -1, 0) : zero;
      const __m128i halveRest = kHalve ? _mm_set1_epi32(-1) : zero;
      for (int m = 0; m < 128; m++) {
        __m128i main4 = _mm_set1_epi32(mainOn ? (int)spreadColor(cgram[m]) : 0);
        for (int i = 0; i < 32; i += 4) {
          __m128i add = _mm_load_si128((const __m128i*)(subSpread + i));
          __m128i sum = kSubtract ? _mm_subs_epu8(main4, add) : _mm_add_epi32(main4, add);
          _mm_store_si128((__m128i*)(table + m * 32 + i),
                          mathOut4<kSubtract, kFull, kHalve>(sum, i == 0 ? halveFirst : halveRest, bright));
        }
      }
    });
  }
  if (pairs) {
    // Groups without an entry for every column are worked out.
    const PairGroupsFn groupsOf = s_pair_groups;
    while (x + 8 <= x1) {
      x = groupsOf(pairs, set, main, sub, out, x, x1);
      if (x + 8 > x1) break;
      work(x);
      x += 8;
    }
  }
  if (x1 - x >= 64) {
    OutputPalette* pal = outputTables(ppu);
    if (mainOn) mainColor = pal->spread;
    pal->sub[0] = spreadColor(ppu->fixed_color);  // a transparent sub screen pixel adds the fixed colour
    subColor = pal->sub;
    for (; x + 8 <= x1; x += 8) workSpread(x);
  }
  for (; x + 8 <= x1; x += 8) work(x);
  return x;
}

// The eight-column colour math for the line's kind of math.
typedef int (*MathColumns8Fn)(const Ppu*, u32*, int, int, bool);
template <bool kFull, bool kHalve>
static MathColumns8Fn mathColumns8For(bool subtract, bool subScreen) {
  return subtract ? (subScreen ? mathColumns8<true, true, kFull, kHalve> : mathColumns8<true, false, kFull, kHalve>)
                  : (subScreen ? mathColumns8<false, true, kFull, kHalve> : mathColumns8<false, false, kFull, kHalve>);
}
static MathColumns8Fn mathColumns8For(bool full, bool halve, bool subtract, bool subScreen) {
  if (full) return halve ? mathColumns8For<true, true>(subtract, subScreen) : mathColumns8For<true, false>(subtract, subScreen);
  return halve ? mathColumns8For<false, true>(subtract, subScreen) : mathColumns8For<false, false>(subtract, subScreen);
}
#else
PpuMathPath ppu_mathPathSet(PpuMathPath) { return kPpuMathPlain; }
#endif

// What the output of one line shares between its steps.
struct OutputLine {
  const Ppu* ppu;
  int n;
  bool hudBg3;      // the HUD's BG3 band shows in the margins
  bool hudObj;      // HUD sprites show in the margins
  int anchored;     // BG layer anchored on this line (shows in the margins), -1 for none
  int visLo, visHi; // every column of [visLo, visHi) shows; outside it only the above do
  u32* out;         // the target row at column 0
};

// The HUD and anchor bands that make layers show outside the line's drawn range.
static void marginShows(const Ppu* ppu, int n, OutputLine* o) {
  int s = ppu->hud_split, k = s & 0x7F, em = ppu->extra_max;
  o->hudBg3 = o->hudObj = false;
  o->anchored = -1;
  if (!(s & 0x80)) return;
  o->hudBg3 = k > 0 && n < k && em != 0;
  o->hudObj = em != 0 && ppu->hud_oam_band_line != 0 && !(n < 224 && n >= ppu->hud_oam_band_line) &&
              (ppu->hud_oam_shift1_count || ppu->hud_oam_shift2_count);
  if (em == 0) return;
  for (int L = 0; L < 4; L++)
    for (int slot = 0; slot < 2; slot++)
      if (n >= ppu->anchor_band_y0[slot][L] && n < ppu->anchor_band_y1[slot][L] && ppu->anchor_band_x0[slot][L] > 0 &&
          ppu->anchor_band_x0[slot][L] < ppu->anchor_band_x1[slot][L]) {
        o->anchored = L;
        return;
      }
}

// The colour window's spans for the line; true when they cover the whole
// wide picture (HUD, anchor, repeat or stretch bands) rather than the drawn range.
static bool colourWindow(const Ppu* ppu, const OutputLine& o, PpuWindows* win) {
  int n = o.n, k = ppu->hud_split & 0x7F, em = ppu->extra_max;
  PpuWindows_CalcWithExtra(win, ppu, 5, (i32)n, ppu->extra_left, (u32)ppu->extra_right);
  if (o.hudBg3 || o.hudObj || o.anchored >= 0) {
    PpuWindows_CalcWithExtra(win, ppu, 5, (i32)n, em, (u32)em);
    return true;
  }
  if (em == 0 || win->count != 1 || win->bits != 0) return false;
  bool band = k > 0 && n < k;
  for (int L = 0; L < 4 && !band; L++) {
    if (ppu->repeat_band_y0[L] < ppu->repeat_band_y1[L] && n >= ppu->repeat_band_y0[L] && n < ppu->repeat_band_y1[L])
      band = true;
    if (ppu->stretch_band_y0[L] < ppu->stretch_band_y1[L] && n >= ppu->stretch_band_y0[L] &&
        n < ppu->stretch_band_y1[L])
      band = true;
  }
  if (!band) return false;
  win->edges[0] = (i16)-em;
  win->edges[1] = (i16)(256 + em);
  return true;
}

// Colour math of one column whose layer takes part in it.
static u32 blendColumn(const Ppu* ppu, int idx, u16 p, bool mainOn) {
  u16 color = mainOn ? ppu_wordColor(ppu, p, idx) & 0x7FFF : 0;
  const u8* table = (ppu->cgadsub & 0x40) ? ppu->bright_half : ppu->bright_full;
  u16 addend = ppu->fixed_color;
  if (ppu->cgwsel & 2) {
    u16 sp = ppu->bg_line[1][idx];
    if ((sp & 0xFF) != 0)
      addend = ppu_wordColor(ppu, sp, idx);
    else
      table = ppu->bright_full;  // a transparent sub screen is never halved
  }
  return ppu_colorMathOut(table, color, addend, ppu->cgadsub & 0x80);
}

// One column the slow way: visibility outside the drawn range and extra
// object colours.
static void resolveColumn(const OutputLine& o, int x, bool mainOn, bool fast) {
  const Ppu* ppu = o.ppu;
  int idx = x + kPpuLineOrigin;
  u16 p = ppu->bg_line[0][idx];
  int layer = (p >> 8) & 15;
  u32* out = o.out + (x + ppu->extra_max);
  bool visible = (x >= o.visLo && x < o.visHi) || (o.hudBg3 && layer == 2) || layer == o.anchored ||
                 (o.hudObj && (layer == kPpuLayerObjMath || layer == kPpuLayerObjNoMath));
  if (!visible) {
    *out = 0;
    return;
  }
  bool takesMath = layer <= 5 && ((ppu->cgadsub >> layer) & 1);
  if (fast || !takesMath) {
    u16 color = mainOn ? ppu_wordColor(ppu, p, idx) & 0x7FFF : 0;
    *out = outFull(ppu, color & 31, (color >> 5) & 31, (color >> 10) & 31);
    return;
  }
  *out = blendColumn(ppu, idx, p, mainOn);
}

static void pixelOutput(Ppu* ppu, u32 n, bool subDrawn) {
  int em = ppu->extra_max, el = ppu->extra_left, er = ppu->extra_right;
  OutputLine o;
  o.ppu = ppu;
  o.n = (int)n;
  marginShows(ppu, (int)n, &o);
  PpuWindows win;
  bool full = colourWindow(ppu, o, &win);

  u32* row = targetRow(ppu, n);
  o.out = row;
  // Columns left and right of the drawn range are black, so no earlier frame shows there.
  int first = full ? 0 : em - el;
  int last = full ? targetWidth(ppu) : em + 256 + er;
  if (first > 0) memset(row, 0, (size_t)first * 4);
  if (last < targetWidth(ppu)) memset(row + last, 0, (size_t)(targetWidth(ppu) - last) * 4);

  bool extra = ppu->extra_object_count > 0;
  u8 cgadsub = ppu->cgadsub, cgwsel = ppu->cgwsel;
  int c6 = cgwsel >> 6, c4 = (cgwsel >> 4) & 3;
  const u16* main = ppu->bg_line[0];
  bool subSelected = cgwsel & 2;
  bool identity = !subDrawn && !(cgadsub & 0x40) && ppu->fixed_color == 0;
  // Looked up once a span needs it: colour math over whole groups of eight
  // columns does without.
  const u32* palette = nullptr;
  u32 black = outFull(ppu, 0, 0, 0);
#if defined(__SSE2__)
  int formula = -1;  // brightnessIsFormula, looked at when a span first needs math
#endif
  o.visLo = -el;
  o.visHi = 256 + er;
  u32* out = row + em;
  // Bit i: span i shows the main screen, takes colour math.
  unsigned mainSpans = (kCwBitsMod[c6] & win.bits) ^ kCwBitsMod[c6 + 4];
  unsigned mathSpans = (kCwBitsMod[c4] & win.bits) ^ kCwBitsMod[c4 + 4];
  for (int i = 0; i < win.count; i++) {
    bool mainOn = (mainSpans >> i) & 1;
    bool mathOn = (mathSpans >> i) & 1;
    bool fast = identity || !mathOn || (cgadsub & 0x3F) == 0;
    int x0 = win.edges[i], x1 = win.edges[i + 1];
    // Columns [c0, c1) surely show and have no extra object colour; the
    // others go through resolveColumn.
    int c0 = x0, c1 = x0;
    if (!extra) {
      c0 = x0 > o.visLo ? x0 : o.visLo;
      c1 = x1 < o.visHi ? x1 : o.visHi;
      if (c1 < c0) c1 = c0;
    }
    for (int x = x0; x < (c0 < x1 ? c0 : x1); x++) resolveColumn(o, x, mainOn, fast);
    if (!fast) {
      int from = c0;
#if defined(__SSE2__)
      if (formula < 0) formula = brightnessIsFormula(ppu);
      if (formula) {
        MathColumns8Fn math8 =
            mathColumns8For((ppu->brightness_cache & 15) == 15, cgadsub & 0x40, cgadsub & 0x80, subSelected);
        from = math8(ppu, out, c0, c1, mainOn);
      }
#endif
      auto math = (cgadsub & 0x80) ? (subSelected ? mathColumns<true, true> : mathColumns<true, false>)
                                   : (subSelected ? mathColumns<false, true> : mathColumns<false, false>);
      if (from < c1) {
        if (!palette) palette = outputPalette(ppu);
        math(ppu, out, from, c1, mainOn, palette, black);
      }
    } else if (mainOn) {
      if (!palette) palette = outputPalette(ppu);
      const u16* m = main + kPpuLineOrigin;
      int x = c0;
      OutputRowMemo* rowMemo = c0 == 0 && c1 == 256 && n < kRowMemoLines ? outputRowMemo() : nullptr;
      if (rowMemo && rowMemo->generation[n] == t_palette.generation &&
          memcmp(rowMemo->words[n], m, sizeof rowMemo->words[n]) == 0) {
        copyRow(out, rowMemo->out[n], sizeof rowMemo->out[n]);
        x = c1;
        rowMemo->misses[n] = 0;
        rowMemo = nullptr;
      } else if (rowMemo) {
        u8& misses = rowMemo->misses[n];
        if (misses < 255) misses++;
        if (misses > 2 && (misses & 15) != 0) rowMemo = nullptr;
      }
#if defined(__SSE2__)
      // Eight columns of one colour (the backdrop, a plain tile) store one
      // look-up; the others look each column up. A span whose first groups
      // mostly differ goes on without looking.
      for (int mixed = 0; x + 8 <= c1 && mixed < 4; x += 8) {
        if (sameIndex8(m + x)) {
          // ... and so do the groups after it with that index.
          __m128i c = _mm_set1_epi32((int)palette[m[x] & 0xFF]);
          __m128i index = _mm_set1_epi16((short)(m[x] & 0xFF)), indexField = _mm_set1_epi16(0xFF);
          for (;;) {
            _mm_storeu_si128((__m128i*)(out + x), c);
            _mm_storeu_si128((__m128i*)(out + x + 4), c);
            if (x + 16 > c1) break;
            __m128i next = _mm_and_si128(_mm_loadu_si128((const __m128i*)(m + x + 8)), indexField);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(next, index)) != 0xFFFF) break;
            x += 8;
          }
          continue;
        }
        mixed++;
        const u16* q = m + x;
        u32* o8 = out + x;
        o8[0] = palette[q[0] & 0xFF];
        o8[1] = palette[q[1] & 0xFF];
        o8[2] = palette[q[2] & 0xFF];
        o8[3] = palette[q[3] & 0xFF];
        o8[4] = palette[q[4] & 0xFF];
        o8[5] = palette[q[5] & 0xFF];
        o8[6] = palette[q[6] & 0xFF];
        o8[7] = palette[q[7] & 0xFF];
      }
#endif
      for (; x + 4 <= c1; x += 4) {
        out[x] = palette[m[x] & 0xFF];
        out[x + 1] = palette[m[x + 1] & 0xFF];
        out[x + 2] = palette[m[x + 2] & 0xFF];
        out[x + 3] = palette[m[x + 3] & 0xFF];
      }
      for (; x < c1; x++) out[x] = palette[m[x] & 0xFF];
      if (rowMemo) {
        rowMemo->generation[n] = t_palette.generation;
        copyRow(rowMemo->words[n], m, sizeof rowMemo->words[n]);
        copyRow(rowMemo->out[n], out, sizeof rowMemo->out[n]);
      }
    } else {
      int x = c0;
#if defined(__SSE2__)
      for (__m128i b4 = _mm_set1_epi32((int)black); x + 4 <= c1; x += 4) _mm_storeu_si128((__m128i*)(out + x), b4);
#endif
      for (; x < c1; x++) out[x] = black;
    }
    for (int x = c1 > x0 ? c1 : x0; x < x1; x++) resolveColumn(o, x, mainOn, fast);
  }
}

// The 512-column row of line n: on an interlaced frame, the row of its field
// in the 448-row picture.
static u32* hiresRow(const Ppu* ppu, u32 n, bool twin = false) {
  size_t row = n - 1;
  if (ppu->frame_woven) row = 2 * row + (twin ? ppu->woven_field ^ 1 : ppu->woven_field);
  return (u32*)((u8*)ppu->hires_pixels + row * ppu->hires_pitch);
}

// Where the other field's rows hold nothing drawn, line n's row fills its
// twin as well.
static void hiresTwin(const Ppu* ppu, u32 n) {
  if (ppu->frame_woven && ppu->woven_twin) memcpy(hiresRow(ppu, n, true), hiresRow(ppu, n), 512 * 4);
}

// At a frame's first line: whether its lines go to the rows of one field.
static void hiresFrameStart(Ppu* ppu) {
  bool woven = ppu->hires_pixels && ppu->hires_tall && ppu->frame_interlace;
  bool same_surface = ppu->woven_surface == ppu->hires_pixels && ppu->woven_pitch == ppu->hires_pitch;
  if (!woven || !ppu->frame_woven || !same_surface) ppu->woven_fields = 0;
  ppu->frame_woven = woven;
  if (!woven) return;
  ppu->woven_surface = ppu->hires_pixels;
  ppu->woven_pitch = ppu->hires_pitch;
  ppu->woven_field = ppu->even_frame ? 0 : 1;
  ppu->woven_twin = !(ppu->woven_fields >> (ppu->woven_field ^ 1) & 1);
  ppu->woven_fields |= (u8)(1 << ppu->woven_field);
}

// Line n at 512 columns. The main screen's pixel (as output at 256 columns)
// fills the odd column; on hires lines the even column shows the sub screen's
// half-pixel at the same brightness, elsewhere it repeats the main pixel.
static void hiresOutput(Ppu* ppu, u32 n) {
  u32* out = hiresRow(ppu, n);
  if (!ppu->pixels || (ppu->inidisp & 0x80)) {
    memset(out, 0, 512 * 4);
    hiresTwin(ppu, n);
    return;
  }
  const u32* main = targetRow(ppu, n) + ppu->extra_max;
  int mode = ppu->bgmode & 7;
  bool hires = mode == 5 || mode == 6 || (ppu->setini & 8);
  if (!hires) {
    for (int x = 0; x < 256; x++) out[2 * x] = out[2 * x + 1] = main[x];
    hiresTwin(ppu, n);
    return;
  }
  ppu->hires_lines++;
  int bright = ppu->inidisp & 15;
  auto expand = [bright](int c) { return (u32)((((c << 3) | (c >> 2)) * bright) / 15); };
  for (int x = 0; x < 256; x++) {
    int r, g, b;
    ppu_resolve_pixel(ppu, x, (i32)n, 1, &r, &g, &b);
    out[2 * x] = expand(r) << 16 | expand(g) << 8 | expand(b);
    out[2 * x + 1] = main[x];
  }
  hiresTwin(ppu, n);
}

// Whole lines of a frame the frame driver draws. There the memories change
// only through counted paths and the host's settings hold still, so a line
// is decided by its registers, a few latches, the change counts and the
// settings: when all of them are as when the line was last drawn, its line
// words and output row are put back in place of drawing it again. Only
// plain lines are kept: no margins, sprites, sub screen, host objects,
// overlay or extra surfaces, and BG modes 0-4.
enum { kLineMemoLines = 240 };
// A memo line's miss count after one more miss: past 255 it goes on from 240,
// so that a line that keeps changing stays one that is looked at only now and then.
static inline u8 missedOnce(u8 misses) { return misses == 255 ? 240 : (u8)(misses + 1); }
// Whether a memo line with that miss count is looked at this time: a line that
// keeps changing is looked at (and kept) again only every 16th time.
static inline bool memoLooksAt(u8 misses) { return misses < 3 || (misses & 15) == 0; }
struct LineMemoKey {
  const Ppu* ppu;
  u64 vram, cgram, oam;
  u64 settings;  // LineMemo::settings when the line was kept
  u32 render_flags;
  u8 mosaic_start, mosaic_size, layer_mask, overscan, interlace;
  u8 pad[7];
  u8 regs[kPpuRegisterBlockSize];
};
static_assert(sizeof(LineMemoKey) == 56 + kPpuRegisterBlockSize, "the key has no padding of its own");

// The host's settings a line's drawing reads besides the registers.
struct LineMemoSettings {
  u8 margins[offsetof(Ppu, mode2_capture_pixels) - offsetof(Ppu, extra_left)];
  u8 policies[offsetof(Ppu, oam_hist_line) - offsetof(Ppu, layer_clamp_mask)];
  PpuOverlayCapture captures[5];
  PpuLineEnhancer enhancer;
  void* enhancer_ctx;
};

struct LineMemo {
  const Ppu* checked_ppu;  // the settings were compared in this drawing of this PPU
  u64 checked_frame;
  u64 settings;  // counts the times the settings changed
  LineMemoSettings held;
  bool plain;  // the frame's lines may be kept
  bool kept[kLineMemoLines];
  u8 misses[kLineMemoLines];  // the drawings since the line last served (past 255: 240 again)
  LineMemoKey key[kLineMemoLines];
  u16 words[kLineMemoLines][256];
  u32 out[kLineMemoLines][256];
};
struct LineMemoFree {
  void operator()(LineMemo* m) const { free(m); }
};
static thread_local std::unique_ptr<LineMemo, LineMemoFree> t_line_memo;
static thread_local bool t_line_memo_refused;

// The two keys hold the same bytes.
static bool sameLineKey(const LineMemoKey& x, const LineMemoKey& y) {
  const u8* a = reinterpret_cast<const u8*>(&x);
  const u8* b = reinterpret_cast<const u8*>(&y);
  u64 differ = 0;
  size_t i = 0;
#if defined(__SSE2__)
  __m128i bits = _mm_setzero_si128();
  for (; i + 16 <= sizeof x; i += 16)
    bits = _mm_or_si128(bits, _mm_xor_si128(_mm_loadu_si128((const __m128i*)(a + i)),
                                            _mm_loadu_si128((const __m128i*)(b + i))));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) != 0xFFFF) return false;
#endif
  for (; i < sizeof x; i += 8) {
    u64 u, v;
    memcpy(&u, a + i, 8);
    memcpy(&v, b + i, 8);
    differ |= u ^ v;
  }
  return differ == 0;
}

static void lineMemoSettings(const Ppu* ppu, LineMemoSettings* s) {
  memset(s, 0, sizeof *s);
  memcpy(s->margins, &ppu->extra_left, sizeof s->margins);
  memcpy(s->policies, &ppu->layer_clamp_mask, sizeof s->policies);
  memcpy(s->captures, ppu->overlay_captures, sizeof s->captures);
  s->enhancer = ppu->line_enhancer;
  s->enhancer_ctx = ppu->line_enhancer_ctx;
}

// No margins, host objects, overlay or extra surfaces, layer capture or
// shadow tiles.
static bool lineMemoPlain(const Ppu* ppu) {
  if (!ppu->pixels || ppu->extra_max || ppu->extra_left || ppu->extra_right || ppu->extra_object_count ||
      ppu->mode2_capture_layer || ppu->hires_pixels || ppu->mode7hd.pixels)
    return false;
  for (int i = 0; i < 5; i++)
    if (ppu->overlay_pixels[i]) return false;
  return !WsShadowLayerActive(0) && !WsShadowLayerActive(1);
}

// Line n, as the registers stand, draws no sprite, no sub screen and no BG
// mode 5-7 line.
static inline bool linePlain(const Ppu* ppu, u32 n) {
  if (n >= kLineMemoLines || ppu->line_has_objects || (ppu->bgmode & 7) >= 5) return false;
  return !((ppu->cgwsel & 2) && ((ppu->cgwsel >> 4) & 3) != 3 && (ppu->cgadsub & 0x3F));
}

// The memo when plain line n may be kept or served (null otherwise).
static LineMemo* lineMemoFor(const Ppu* ppu) {
  if (!ppu_drawWatched(ppu)) return nullptr;
  u64 frame = t_ppu_draw_watch.frames;
  if (!t_line_memo && !t_line_memo_refused) {
    t_line_memo.reset(static_cast<LineMemo*>(calloc(1, sizeof(LineMemo))));
    if (!t_line_memo) t_line_memo_refused = true;
  }
  LineMemo* m = t_line_memo.get();
  if (!m) return nullptr;
  // What the host set holds still while the frame is drawn: looked at once.
  if (m->checked_ppu != ppu || m->checked_frame != frame) {
    LineMemoSettings now;
    lineMemoSettings(ppu, &now);
    if (m->checked_ppu != ppu || memcmp(&now, &m->held, sizeof now) != 0) {
      memcpy(&m->held, &now, sizeof now);  // with its padding, as compared
      m->settings++;
    }
    m->checked_ppu = ppu;
    m->checked_frame = frame;
    m->plain = lineMemoPlain(ppu);
  }
  return m->plain ? m : nullptr;
}

// What decides line n now.
static void lineMemoKey(const Ppu* ppu, const LineMemo* m, LineMemoKey* key) {
  key->ppu = ppu;
  key->vram = ppu_drawWatchVramAll();
  key->cgram = t_ppu_draw_watch.cgram;
  key->oam = t_ppu_draw_watch.oam;
  key->settings = m->settings;
  key->render_flags = ppu->render_flags;
  key->mosaic_start = ppu->mosaic_start;
  key->mosaic_size = ppu->mosaic_size_cache;
  key->layer_mask = g_snes_ppu_dbg_layer_mask;
  key->overscan = ppu->frame_overscan;
  key->interlace = ppu->frame_interlace;
  memset(key->pad, 0, sizeof key->pad);
  memcpy(key->regs, ppu, kPpuRegisterBlockSize);
}

// Screen lines of the frames whose lines are plain but cannot be kept whole
// (the sub screen takes part in colour math, so the output changes with it):
// a screen's line words are decided by what decides a whole line, save the
// scroll of the layers the screen does not show, which draw nothing there.
// While those are as when the screen's line was last drawn, its words are
// put back in place of drawing it again. Lines with sprites are not kept.
struct ScreenLine {
  LineMemoKey key;
  bool kept;
  u16 words[256];
};
struct ScreenMemo {
  u8 misses[2][kLineMemoLines];        // as LineMemo::misses, looked at on every line
  ScreenLine line[2][kLineMemoLines];  // a screen's lines one after another, as they are drawn
};
struct ScreenMemoFree {
  void operator()(ScreenMemo* m) const { free(m); }
};
static thread_local std::unique_ptr<ScreenMemo, ScreenMemoFree> t_screen_memo;
static thread_local bool t_screen_memo_refused;

// What decides the words of one screen of line n now.
static void screenMemoKey(const Ppu* ppu, const LineMemo* m, bool sub, LineMemoKey* key) {
  lineMemoKey(ppu, m, key);
  u8 shown = (sub ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask;
  for (int l = 0; l < 4; l++)
    if (!(shown & (1 << l))) {
      memset(key->regs + offsetof(Ppu, hscroll) + 2 * l, 0, 2);
      memset(key->regs + offsetof(Ppu, vscroll) + 2 * l, 0, 2);
    }
}

// Screen `sub` of line n put back from the memo, or drawn and kept there;
// false when the frame's lines may not be kept (nothing done then).
[[gnu::noinline]] static bool screenFromMemo(Ppu* ppu, u32 n, bool sub, int a, int b) {
  LineMemo* lines = lineMemoFor(ppu);
  if (!lines) return false;
  if (!t_screen_memo && !t_screen_memo_refused) {
    t_screen_memo.reset(static_cast<ScreenMemo*>(calloc(1, sizeof(ScreenMemo))));
    if (!t_screen_memo) t_screen_memo_refused = true;
  }
  ScreenMemo* memo = t_screen_memo.get();
  if (!memo) return false;
  ScreenLine& line = memo->line[sub][n];
#if defined(__SSE2__)
  if (n + 1 < kLineMemoLines) {
    // The next line's key is looked at next: on its way from memory now.
    const char* next = (const char*)&memo->line[sub][n + 1];
    _mm_prefetch(next, _MM_HINT_T0);
    _mm_prefetch(next + 64, _MM_HINT_T0);
  }
#endif
  LineMemoKey key;
  screenMemoKey(ppu, lines, sub, &key);
  u16* words = ppu->bg_line[sub ? 1 : 0] + kPpuLineOrigin;
  if (line.kept && sameLineKey(line.key, key)) {
    copyRow(words, line.words, sizeof line.words);
    memo->misses[sub][n] = 0;
    return true;
  }
  u8& misses = memo->misses[sub][n];
  misses = missedOnce(misses);
  PpuClearAndDrawBackgrounds(ppu, n, sub, a, b);
  line.key = key;
  line.kept = true;
  copyRow(line.words, words, sizeof line.words);
  return true;
}

// The backgrounds and sprites of one screen of line n, drawn or (with
// `keep`: the line is not kept whole) put back from the screen memo.
static inline void drawScreen(Ppu* ppu, u32 n, bool sub, int a, int b, bool keep) {
  if (keep && n < kLineMemoLines && !ppu->line_has_objects && (ppu->bgmode & 7) < 5) {
    // A screen line that keeps changing is looked at (and kept) again only now and then.
    ScreenMemo* memo = t_screen_memo.get();
    u8 misses = memo ? memo->misses[sub][n] : 0;
    if (!memoLooksAt(misses))
      memo->misses[sub][n] = missedOnce(misses);
    else if (screenFromMemo(ppu, n, sub, a, b))
      return;
  }
  PpuClearAndDrawBackgrounds(ppu, n, sub, a, b);
}

static void lineDrawn(Ppu* ppu, u32 n, int a, int b, LineMemo* memo, const LineMemoKey& key);

void ppu_runLine(Ppu* ppu, u32 n) {
  ppu_wlog_begin_line(n);
  if (ppu->oam_hist_line < 0 || (int)n < ppu->oam_hist_line) PpuWsUpdateOamHistory(ppu);
  ppu->oam_hist_line = (i16)n;

  ppu->output_line = 0;
  ppu->output_path = kOutputNone;
  if (n == 0) {
    int size = (ppu->mosaic >> 4) + 1;
    if (size != ppu->mosaic_size_cache) {
      ppu->mosaic_size_cache = (u8)size;
      for (int x = 0; x < 256; x++) ppu->mosaic_table[x] = (u8)(x - x % size);
    }
    ppu->mosaic_start = 1;
    ppu->time_over = 0;
    ppu->range_over = 0;
    ppu->even_frame ^= 1;
    ppu->hires_lines = 0;
    hiresFrameStart(ppu);
    return;
  }
  // No frame target has rows past 240: later lines are never visible.
  if (n > 239) return;

  useBrightness(ppu, ppu->inidisp & 15);

  int a, b;
  ppu_columnsInUse(ppu, &a, &b);
  // A line no sprite was drawn into since its fill needs none again.
  if (a < ppu->obj_line_empty_begin || b > ppu->obj_line_empty_end) {
    ppu_fillWords(ppu->obj_line, a, b, kPpuPixelEmpty);
    ppu->obj_line_empty_begin = (i16)a;
    ppu->obj_line_empty_end = (i16)b;
  }
  if (ppu->overlay_pixels[4]) memset(ppu->overlay_obj_line, 0, sizeof(ppu->overlay_obj_line));

  bool blank = ppu->inidisp & 0x80;
  if (!blank) {
    if (ppu->extra_object_count > 0) {
      memset(ppu->extra_obj_color, 0, sizeof(ppu->extra_obj_color));
      memset(ppu->obj_depth, 0xFF, sizeof(ppu->obj_depth));
    }
    ppu->line_has_objects = ppu_evaluateSprites(ppu, (int)n) ? 1 : 0;
  } else {
    ppu->line_has_objects = 0;
  }

  bool optimized = ppu->render_flags & kPpuRenderOptimized;
  if (optimized) {
    for (int i = 0; i < 5; i++)
      if (ppu->overlay_pixels[i] && ppu->overlay_pitch[i])
        memset((u8*)ppu->overlay_pixels[i] + (size_t)(n - 1) * ppu->overlay_pitch[i], 0, ppu->overlay_pitch[i]);
  }
  // Lines that need what the optimized path does not draw go to the reference
  // renderer one by one, so the default path never shows a wrong picture.
  ppu->output_line = (u16)n;
  if (!optimized || (!blank && ppu_lineNeedsLegacy(ppu))) {
    ppu_draw_whole_line_legacy(ppu, (i32)n);
    if (!blank) ppu->output_path = kOutputLegacy;
  } else if (blank) {
    if (ppu->pixels) memset(targetRow(ppu, n), 0, (size_t)targetWidth(ppu) * 4);
  } else {
    LineMemoKey key;
    LineMemo* memo = nullptr;
    bool served = false;
    if (linePlain(ppu, n)) {
      // A line that keeps changing is looked at (and kept) again only now and then.
      LineMemo* held = t_line_memo.get();
      u8 misses = held ? held->misses[n] : 0;
      u8 missed = missedOnce(misses);
      if (memoLooksAt(misses)) {
        memo = lineMemoFor(ppu);
        if (memo) {
          lineMemoKey(ppu, memo, &key);
          served = memo->kept[n] && sameLineKey(memo->key[n], key);
          memo->misses[n] = served ? 0 : missed;
        }
      } else {
        held->misses[n] = missed;
      }
    }
    if (served) {
      copyRow(ppu->bg_line[0] + kPpuLineOrigin, memo->words[n], sizeof memo->words[n]);
      copyRow(targetRow(ppu, n), memo->out[n], sizeof memo->out[n]);
      ppu->output_path = kOutputMain;
      PpuWriteOverlayRenderLine(ppu, 4, n);
    } else {
      lineDrawn(ppu, n, a, b, memo, key);
    }
  }
  ppu_renderMode7Hd(ppu, n);
  if (ppu->hires_pixels) hiresOutput(ppu, n);
}

// Line n drawn in the optimized path (not blank); kept in `memo` when given.
static void lineDrawn(Ppu* ppu, u32 n, int a, int b, LineMemo* memo, const LineMemoKey& key) {
  // A line not kept whole may still put back its screens' words.
  bool screens = !memo && !linePlain(ppu, n);
  drawScreen(ppu, n, false, a, b, screens);
  bool margins = ppu->extra_left || ppu->extra_right;
  if (ppu->line_enhancer && margins) ppu->line_enhancer(ppu, n, false, ppu->line_enhancer_ctx);
  bool subDrawn = false;
  if ((ppu->cgwsel & 2) && ((ppu->cgwsel >> 4) & 3) != 3 && (ppu->cgadsub & 0x3F)) {
    if (!ppu->ts) {
      ppu_fillWords(ppu->bg_line[1], a, b, kPpuPixelEmpty);
    } else {
      drawScreen(ppu, n, true, a, b, screens);
      if (ppu->line_enhancer && margins) ppu->line_enhancer(ppu, n, true, ppu->line_enhancer_ctx);
      subDrawn = true;
    }
  }
  if (ppu->pixels) pixelOutput(ppu, n, subDrawn);
  ppu->output_path = subDrawn ? kOutputMainAndSub : kOutputMain;
  if (memo) {
    memo->key[n] = key;
    memo->kept[n] = true;
    copyRow(memo->words[n], ppu->bg_line[0] + kPpuLineOrigin, sizeof memo->words[n]);
    copyRow(memo->out[n], targetRow(ppu, n), sizeof memo->out[n]);
  }
  PpuWriteOverlayRenderLine(ppu, 4, n);
}

void ppu_relightLine(Ppu* ppu, u32 n, int column, u8 inidisp) {
  if (!ppu->pixels || n == 0 || ppu->output_line != n || ppu->output_path == kOutputNone || column >= 256) return;
  int em = ppu->extra_max, width = targetWidth(ppu);
  int x0 = column > 0 ? column : 0;      // first screen column that changes
  int first = column > 0 ? em + column : 0;  // ... and its target column (the left margin goes with column 0)
  u32* row = targetRow(ppu, n);
  u32* hires = ppu->hires_pixels ? hiresRow(ppu, n) : nullptr;
  if (inidisp & 0x80) {
    memset(row + first, 0, (size_t)(width - first) * 4);
    if (hires) {
      memset(hires + 2 * x0, 0, (size_t)(512 - 2 * x0) * 4);
      hiresTwin(ppu, n);
    }
    return;
  }
  // Output the line again at the new brightness, then put back the columns
  // the beam had already passed.
  u32 kept[kPpuLineWidth], kept_hires[512];
  memcpy(kept, row, (size_t)first * 4);
  if (hires) memcpy(kept_hires, hires, (size_t)(2 * x0) * 4);
  u8 saved = ppu->inidisp;
  ppu->inidisp = inidisp;
  useBrightness(ppu, inidisp & 15);
  if (ppu->output_path == kOutputLegacy)
    ppu_draw_whole_line_legacy(ppu, (i32)n);
  else
    pixelOutput(ppu, n, ppu->output_path == kOutputMainAndSub);
  if (hires) {
    u8 lines = ppu->hires_lines;
    hiresOutput(ppu, n);
    ppu->hires_lines = lines;
    memcpy(hires, kept_hires, (size_t)(2 * x0) * 4);
    hiresTwin(ppu, n);
  }
  memcpy(row, kept, (size_t)first * 4);
  ppu->inidisp = saved;
}

u8 ppu_cgramIndexAt(Ppu* ppu, int line, int x) {
  u8 time_over = ppu->time_over, range_over = ppu->range_over;
  u64 extra = ppu->extra_object_count;
  ppu->extra_object_count = 0;  // host objects never come from CGRAM
  int a, b;
  ppu_columnsInUse(ppu, &a, &b);
  ppu_fillWords(ppu->obj_line, a, b, kPpuPixelEmpty);
  ppu_evaluateSprites(ppu, line);
  ppu->extra_object_count = extra;
  ppu->time_over = time_over;
  ppu->range_over = range_over;
  return (u8)ppu_main_cgram_index(ppu, x, line);
}

int PpuBindHiresSurface(Ppu* ppu, u32* pixels, u32 pitch, size_t buffer_bytes) {
  if (!ppu) return 0;
  if (!pixels) {
    ppu->hires_pixels = nullptr;
    ppu->hires_pitch = 0;
    ppu->hires_tall = 0;
    return 1;
  }
  if (pitch < 512 * 4 || pitch % 4 || buffer_bytes < (size_t)pitch * 224) return 0;
  bool tall = buffer_bytes >= (size_t)pitch * 448;
  ppu->hires_pixels = pixels;
  ppu->hires_pitch = pitch;
  ppu->hires_tall = tall;
  return 1;
}

bool PpuFrameWasHires(const Ppu* ppu) { return ppu && ppu->hires_lines > 0; }

bool PpuFrameWasInterlaced(const Ppu* ppu) { return ppu && ppu->hires_pixels && ppu->frame_woven; }
