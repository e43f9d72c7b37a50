// Country flags from a sheet image, and the bitmap record's own helpers.
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "launcher/platform/emoji/emoji_pixels.h"
#include "base/ini_text.h"
#include "launcher/platform/emoji/emoji_render.h"

namespace {

constexpr int kGrid = 26;

// Null until a load succeeds. The cell sizes and g_present describe this sheet and mean nothing
// without it. Pixels are RGBA at 4 bytes each, so a sheet row takes g_sheet_w * 4 bytes.
unsigned char* g_sheet;
int g_sheet_w;
int g_cell_w;
int g_cell_h;
bool g_present[kGrid * kGrid];

// Upper-cases a-z; the letter's 0..25 index, or -1 outside A-Z.
int letter_index(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return (c >= 'A' && c <= 'Z') ? c - 'A' : -1;
}

// Sheet cell of a country code, -1 for letters outside A-Z.
int cell_of(char first, char second) {
  // Either letter case works: 'd' and 'e' give 3 * 26 + 4 = 82.
  int row = letter_index(first), col = letter_index(second);
  return (row < 0 || col < 0) ? -1 : row * kGrid + col;
}

// Source range [lo, hi) of output index i when n source pixels map onto out.
void box_range(int i, int n, int out, int* lo, int* hi) {
  *lo = static_cast<int>(static_cast<int64_t>(i) * n / out);
  // Each range ends where the next begins, so shrinking covers every source pixel: 10 onto 4 gives
  // [0,2), [2,5), [5,7), [7,10). When enlarging, next can equal *lo, and the max below then keeps
  // one pixel in the range.
  int next = static_cast<int>(static_cast<int64_t>(i + 1) * n / out);
  *hi = std::min(std::max(*lo + 1, next), n);
}

}  // namespace

void recomp_emoji_free(RecompEmojiBitmap* bitmap) {
  if (!bitmap) return;
  // The pixels must come from the malloc family. Zeroing the record afterwards makes a second call
  // harmless.
  std::free(bitmap->pixels);
  *bitmap = {};
}

void emoji_bitmap_fill(RecompEmojiBitmap* out, int width, int height, unsigned char* pixels) {
  out->width = width;
  out->height = height;
  out->pixels = pixels;
}

void emoji_unpremultiply_bgra(unsigned char* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    unsigned char* p = pixels + i * 4;
    unsigned a = p[3];
    if (a > 0 && a < 255) {
      // A colour above its alpha would pass 255 and wrap in the cast, hence the cap. The division
      // truncates: 64 at alpha 128 becomes 127.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::min(255u, p[c] * 255u / a));
    }
    std::swap(p[0], p[2]);
  }
}

bool recomp_emoji_flags_load(const char* png_path) {
  if (!png_path || !*png_path) return false;
  int w = 0, h = 0, channels = 0;
  FILE* f = OpenRegularFile(png_path, "rb");
  unsigned char* pixels = f ? stbi_load_from_file(f, &w, &h, &channels, 4) : nullptr;
  if (f) fclose(f);
  if (!pixels) return false;
  // Cells must be whole pixels, so both sides have to be multiples of 26: 1872 x 1248 gives cells
  // of 72 x 48.
  if (w < kGrid || h < kGrid || w % kGrid || h % kGrid) {
    stbi_image_free(pixels);
    return false;
  }
  // The old sheet is released only once the new one has passed the checks, so a failed load leaves
  // the previous flags usable.
  stbi_image_free(g_sheet);
  g_sheet = pixels;
  g_sheet_w = w;
  g_cell_w = w / kGrid;
  g_cell_h = h / kGrid;
  // A cell counts as a flag when at least one of its pixels has non-zero alpha. Doing this once
  // here keeps later lookups to an array read.
  for (int cell = 0; cell < kGrid * kGrid; ++cell) {
    int x0 = (cell % kGrid) * g_cell_w, y0 = (cell / kGrid) * g_cell_h;
    bool any = false;
    for (int y = y0; y < y0 + g_cell_h && !any; ++y) {
      const unsigned char* row = g_sheet + (static_cast<size_t>(y) * w + x0) * 4;
      for (int x = 0; x < g_cell_w; ++x) {
        if (row[x * 4 + 3]) {
          any = true;
          break;
        }
      }
    }
    g_present[cell] = any;
  }
  return true;
}

bool recomp_emoji_flags_available() { return g_sheet != nullptr; }

bool recomp_emoji_flags_has(char first, char second) {
  int cell = cell_of(first, second);
  return g_sheet && cell >= 0 && g_present[cell];
}

bool recomp_emoji_flags_code(const char* text, size_t length, char* first, char* second) {
  if (!text || length != 8) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(text);
  for (int i = 0; i < 8; i += 4) {
    // Regional indicators U+1F1E6 to U+1F1FF encode as F0 9F 87 A6 to F0 9F 87 BF, so the last
    // byte alone carries the letter: A9 is 'D'.
    if (b[i] != 0xF0 || b[i + 1] != 0x9F || b[i + 2] != 0x87 || b[i + 3] < 0xA6 || b[i + 3] > 0xBF) return false;
  }
  if (first) *first = static_cast<char>('A' + (b[3] - 0xA6));
  if (second) *second = static_cast<char>('A' + (b[7] - 0xA6));
  return true;
}

int recomp_emoji_flags_render(char first, char second, int height, RecompEmojiBitmap* out) {
  if (!out) return 0;
  *out = {};
  int cell = cell_of(first, second);
  if (!g_sheet || cell < 0 || !g_present[cell] || height <= 0) return 0;
  // Keeps the cell's proportions, rounded to the nearest pixel: a 72 x 48 cell at height 16
  // becomes 24 wide.
  int width = static_cast<int>(static_cast<double>(height) * g_cell_w / g_cell_h + 0.5);
  if (width <= 0) return 0;
  auto* pixels = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(width) * height, 4));
  if (!pixels) return 0;
  int cx = (cell % kGrid) * g_cell_w, cy = (cell / kGrid) * g_cell_h;
  for (int y = 0; y < height; ++y) {
    int sy0, sy1;
    box_range(y, g_cell_h, height, &sy0, &sy1);
    for (int x = 0; x < width; ++x) {
      int sx0, sx1;
      box_range(x, g_cell_w, width, &sx0, &sx1);
      double sum_a = 0, sum_r = 0, sum_g = 0, sum_b = 0;
      int n = 0;
      for (int sy = sy0; sy < sy1; ++sy) {
        const unsigned char* row = g_sheet + (static_cast<size_t>(cy + sy) * g_sheet_w + cx) * 4;
        for (int sx = sx0; sx < sx1; ++sx) {
          const unsigned char* s = row + sx * 4;
          double a = s[3] / 255.0;
          sum_a += a;
          sum_r += a * s[0];
          sum_g += a * s[1];
          sum_b += a * s[2];
          ++n;
        }
      }
      // A fully clear box has no colour to average and would divide by zero; calloc has already
      // left its pixel transparent.
      if (n == 0 || sum_a <= 0) continue;
      auto channel = [](double v) { return static_cast<unsigned char>(std::clamp(static_cast<int>(v), 0, 255)); };
      unsigned char* d = pixels + (static_cast<size_t>(y) * width + x) * 4;
      // Colour is averaged by alpha, so clear pixels do not tint the edges, while alpha is
      // averaged over the whole box. An opaque pixel with red 200 beside a clear one gives red
      // 200, alpha 128.
      d[0] = channel(sum_r / sum_a + 0.5);
      d[1] = channel(sum_g / sum_a + 0.5);
      d[2] = channel(sum_b / sum_a + 0.5);
      d[3] = channel(sum_a / n * 255 + 0.5);
    }
  }
  emoji_bitmap_fill(out, width, height, pixels);
  return 1;
}
