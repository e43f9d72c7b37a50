// Colour emoji from a bitmap-strike or colour-outline font: the sequence is
// shaped whole by HarfBuzz (joiner chains, skin tones, keycaps, flags become
// the font's ligature glyphs), each glyph is loaded in colour, composited in
// premultiplied BGRA at the font's own size, then scaled to the requested
// height and turned into straight-alpha RGBA.
#include "launcher/platform/emoji/emoji_freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/platform/emoji/emoji_pixels.h"
#include "launcher/platform/emoji/emoji_render.h"

namespace {

constexpr int kMaxSide = 1024;

// One loaded glyph image, premultiplied BGRA, placed on the canvas in
// strike pixels (y grows downwards, baseline at 0).
struct GlyphImage {
  int left, top, width, rows;
  size_t offset;  // into EmojiFont::glyph_pixels
};

// A tap of the resampling filter.
struct Tap {
  int index;
  float weight;
};

}  // namespace

struct EmojiFont {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* hb_font = nullptr;
  hb_buffer_t* buffer = nullptr;
  int size_key = -1;  // strike index, or pixel size of a scalable font
  FT_Bitmap converted;
  // Scratch reused between renders.
  std::vector<GlyphImage> glyphs;
  std::vector<unsigned char> glyph_pixels;
  std::vector<unsigned char> canvas;
  std::vector<float> rows;
  std::vector<Tap> taps_x, taps_y;
  std::vector<int> taps_x_start, taps_y_start;
};

namespace {

// The strike to draw from: the smallest at least `height` pixels tall, else
// the largest. Scalable fonts are set to `height` itself.
bool select_size(EmojiFont* font, int height) {
  FT_Face face = font->face;
  int key;
  if (face->num_fixed_sizes > 0) {
    key = 0;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
      int h = face->available_sizes[i].height, best = face->available_sizes[key].height;
      bool fits = h >= height, best_fits = best >= height;
      if ((fits && (!best_fits || h < best)) || (!fits && !best_fits && h > best)) key = i;
    }
  } else {
    key = height;
  }
  if (key == font->size_key) return true;
  FT_Error err = face->num_fixed_sizes > 0 ? FT_Select_Size(face, key) : FT_Set_Pixel_Sizes(face, 0, key);
  if (err) {
    font->size_key = -1;
    return false;
  }
  font->size_key = key;
  hb_ft_font_changed(font->hb_font);
  return true;
}

// Shapes into font->buffer; the glyph count, 0 when any glyph is missing.
int shape(EmojiFont* font, const char* text, size_t length, int height) {
  if (!font || !text || length == 0 || height <= 0 || length > 0x7fffffff) return 0;
  if (!select_size(font, height)) return 0;
  hb_buffer_clear_contents(font->buffer);
  hb_buffer_add_utf8(font->buffer, text, static_cast<int>(length), 0, static_cast<int>(length));
  hb_buffer_guess_segment_properties(font->buffer);
  hb_shape(font->hb_font, font->buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(font->buffer, &count);
  for (unsigned i = 0; i < count; ++i) {
    if (info[i].codepoint == 0) return 0;
  }
  return static_cast<int>(count);
}

// Row y from the top; a negative pitch stores the rows bottom-up.
unsigned char* bitmap_row(const FT_Bitmap* bm, unsigned y) {
  ptrdiff_t pitch = bm->pitch;
  return bm->buffer + (pitch >= 0 ? static_cast<ptrdiff_t>(y) * pitch
                                  : static_cast<ptrdiff_t>(bm->rows - 1 - y) * -pitch);
}

// Copies the glyph slot's image as premultiplied BGRA into the scratch store.
bool store_glyph(EmojiFont* font, int left, int top) {
  FT_GlyphSlot slot = font->face->glyph;
  const FT_Bitmap* bm = &slot->bitmap;
  if (bm->pixel_mode != FT_PIXEL_MODE_BGRA && bm->pixel_mode != FT_PIXEL_MODE_GRAY) {
    // Other coverage formats become 8-bit grey first.
    if (FT_Bitmap_Convert(font->library, bm, &font->converted, 1)) return false;
    bm = &font->converted;
    // Converted grey holds 0..num_grays-1 levels.
    if (bm->num_grays != 256) {
      for (unsigned y = 0; y < bm->rows; ++y) {
        unsigned char* row = bitmap_row(bm, y);
        for (unsigned x = 0; x < bm->width; ++x) row[x] = static_cast<unsigned char>(row[x] * 255 / (bm->num_grays - 1));
      }
    }
  }
  GlyphImage g{left, top, static_cast<int>(bm->width), static_cast<int>(bm->rows), font->glyph_pixels.size()};
  font->glyph_pixels.resize(g.offset + static_cast<size_t>(g.width) * g.rows * 4);
  unsigned char* dst = font->glyph_pixels.data() + g.offset;
  for (int y = 0; y < g.rows; ++y) {
    const unsigned char* src = bitmap_row(bm, static_cast<unsigned>(y));
    if (bm->pixel_mode == FT_PIXEL_MODE_BGRA) {
      std::memcpy(dst, src, static_cast<size_t>(g.width) * 4);
    } else {
      // Coverage glyphs draw in white, as plain text would over a dark theme.
      for (int x = 0; x < g.width; ++x) std::memset(dst + x * 4, src[x], 4);
    }
    dst += static_cast<size_t>(g.width) * 4;
  }
  font->glyphs.push_back(g);
  return true;
}

// Tent filter taps for scaling n source pixels onto out: a box of one source
// pixel's width when enlarging, widened to the scale when shrinking.
void build_taps(int n, int out, std::vector<Tap>* taps, std::vector<int>* start) {
  taps->clear();
  start->assign(1, 0);
  float scale = static_cast<float>(n) / out;
  float radius = std::max(1.0f, scale);
  for (int i = 0; i < out; ++i) {
    float center = (i + 0.5f) * scale - 0.5f;
    int lo = std::max(0, static_cast<int>(std::ceil(center - radius)));
    int hi = std::min(n - 1, static_cast<int>(std::floor(center + radius)));
    size_t first = taps->size();
    float sum = 0;
    for (int j = lo; j <= hi; ++j) {
      float w = 1.0f - std::fabs(j - center) / radius;
      if (w <= 0) continue;
      taps->push_back({j, w});
      sum += w;
    }
    if (sum <= 0) {
      // Only when the tent falls between pixels: take the nearest.
      taps->push_back({std::clamp(static_cast<int>(std::lround(center)), 0, n - 1), 1.0f});
      sum = 1.0f;
    }
    for (size_t t = first; t < taps->size(); ++t) (*taps)[t].weight /= sum;
    start->push_back(static_cast<int>(taps->size()));
  }
}

// Scales the premultiplied canvas (cw x ch) into out (ow x oh): rows first,
// where each tap adds a whole contiguous row, then columns on the few rows left.
void resample(EmojiFont* font, int cw, int ch, int ow, int oh, unsigned char* out) {
  build_taps(cw, ow, &font->taps_x, &font->taps_x_start);
  build_taps(ch, oh, &font->taps_y, &font->taps_y_start);
  const size_t row_len = static_cast<size_t>(cw) * 4;
  font->rows.assign(row_len * oh, 0.0f);
  for (int y = 0; y < oh; ++y) {
    float* acc = font->rows.data() + row_len * y;
    for (int t = font->taps_y_start[y]; t < font->taps_y_start[y + 1]; ++t) {
      const float w = font->taps_y[t].weight;
      const unsigned char* src = font->canvas.data() + row_len * font->taps_y[t].index;
      // Four channels per step, so that the compiler keeps a pixel in one register.
      for (size_t i = 0; i < row_len; i += 4) {
        acc[i] += src[i] * w;
        acc[i + 1] += src[i + 1] * w;
        acc[i + 2] += src[i + 2] * w;
        acc[i + 3] += src[i + 3] * w;
      }
    }
  }
  for (int y = 0; y < oh; ++y) {
    const float* row = font->rows.data() + row_len * y;
    unsigned char* orow = out + static_cast<size_t>(y) * ow * 4;
    for (int x = 0; x < ow; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int t = font->taps_x_start[x]; t < font->taps_x_start[x + 1]; ++t) {
        const Tap& tap = font->taps_x[t];
        for (int c = 0; c < 4; ++c) acc[c] += row[tap.index * 4 + c] * tap.weight;
      }
      // Premultiplied colour never exceeds its alpha.
      int a = std::clamp(static_cast<int>(acc[3] + 0.5f), 0, 255);
      for (int c = 0; c < 3; ++c) {
        orow[x * 4 + c] = static_cast<unsigned char>(std::clamp(static_cast<int>(acc[c] + 0.5f), 0, a));
      }
      orow[x * 4 + 3] = static_cast<unsigned char>(a);
    }
  }
}

}  // namespace

EmojiFont* emoji_font_open(const char* path) {
  if (!path || !*path) return nullptr;
  auto* font = new EmojiFont;
  FT_Bitmap_Init(&font->converted);
  if (FT_Init_FreeType(&font->library) || FT_New_Face(font->library, path, 0, &font->face) ||
      !FT_HAS_COLOR(font->face)) {
    emoji_font_close(font);
    return nullptr;
  }
  font->hb_font = hb_ft_font_create_referenced(font->face);
  font->buffer = hb_buffer_create();
  if (!hb_buffer_allocation_successful(font->buffer)) {
    emoji_font_close(font);
    return nullptr;
  }
  return font;
}

void emoji_font_close(EmojiFont* font) {
  if (!font) return;
  if (font->buffer) hb_buffer_destroy(font->buffer);
  if (font->hb_font) hb_font_destroy(font->hb_font);
  if (font->library) FT_Bitmap_Done(font->library, &font->converted);
  if (font->face) FT_Done_Face(font->face);
  if (font->library) FT_Done_FreeType(font->library);
  delete font;
}

int emoji_font_shape(EmojiFont* font, const char* text, size_t length, int height) {
  return shape(font, text, length, height);
}

int emoji_font_render(EmojiFont* font, const char* text, size_t length, int height, RecompEmojiBitmap* out) {
  if (!out) return 0;
  *out = {};
  if (height > kMaxSide) return 0;
  int count = shape(font, text, length, height);
  if (count == 0) return 0;

  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(font->buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(font->buffer, &n);
  const FT_Size_Metrics& metrics = font->face->size->metrics;
  // The canvas holds the line box and every glyph's ink.
  int x0 = 0, y0 = -static_cast<int>(metrics.ascender >> 6);
  int x1 = 0, y1 = -static_cast<int>(metrics.descender >> 6);
  font->glyphs.clear();
  font->glyph_pixels.clear();
  hb_position_t pen = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (FT_Load_Glyph(font->face, info[i].codepoint, FT_LOAD_COLOR)) return 0;
    FT_GlyphSlot slot = font->face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return 0;
    int ox = static_cast<int>(std::lround((pen + pos[i].x_offset) / 64.0));
    int oy = -static_cast<int>(std::lround(pos[i].y_offset / 64.0));
    if (!store_glyph(font, ox + slot->bitmap_left, oy - slot->bitmap_top)) return 0;
    const GlyphImage& g = font->glyphs.back();
    if (g.width > 0 && g.rows > 0) {
      x0 = std::min(x0, g.left);
      y0 = std::min(y0, g.top);
      x1 = std::max(x1, g.left + g.width);
      y1 = std::max(y1, g.top + g.rows);
    }
    pen += pos[i].x_advance;
  }
  x1 = std::max(x1, static_cast<int>(std::lround(pen / 64.0)));
  int cw = x1 - x0, ch = y1 - y0;
  if (cw <= 0 || ch <= 0) return 0;
  int ow = static_cast<int>(std::lround(static_cast<double>(cw) * height / ch));
  if (ow < 1 || ow > kMaxSide) return 0;

  font->canvas.assign(static_cast<size_t>(cw) * ch * 4, 0);
  bool first = true;
  for (const GlyphImage& g : font->glyphs) {
    const unsigned char* src = font->glyph_pixels.data() + g.offset;
    for (int y = 0; y < g.rows; ++y, src += static_cast<size_t>(g.width) * 4) {
      unsigned char* dst = font->canvas.data() + (static_cast<size_t>(g.top - y0 + y) * cw + (g.left - x0)) * 4;
      if (first) {
        // Over a clear canvas the glyph is the canvas.
        std::memcpy(dst, src, static_cast<size_t>(g.width) * 4);
        continue;
      }
      for (int x = 0; x < g.width * 4; x += 4) {
        unsigned inv = 255 - src[x + 3];
        for (int c = 0; c < 4; ++c) dst[x + c] = static_cast<unsigned char>(src[x + c] + (dst[x + c] * inv + 127) / 255);
      }
    }
    first = false;
  }
  auto* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(ow) * height * 4));
  if (!pixels) return 0;
  resample(font, cw, ch, ow, height, pixels);
  emoji_unpremultiply_bgra(pixels, static_cast<size_t>(ow) * height);
  emoji_bitmap_fill(out, ow, height, pixels);
  return 1;
}

namespace {

EmojiFont* g_font;
bool g_font_tried;

EmojiFont* system_font() {
  if (!g_font_tried) {
    g_font_tried = true;
    g_font = emoji_font_open(kEmojiFontPath);
  }
  return g_font;
}

}  // namespace

int recomp_emoji_render_freetype(const char* text, size_t length, int height, RecompEmojiBitmap* out) {
  if (!out || !text || length == 0 || height <= 0) return 0;
  return emoji_font_render(system_font(), text, length, height, out);
}

const char* recomp_emoji_freetype_name() { return system_font() ? "freetype" : "none"; }
