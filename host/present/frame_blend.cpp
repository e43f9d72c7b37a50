/*
 * Filters a 32-bit frame in place just before it is shown, comparing it with one frame kept in a
 * record. Frame blending averages the picture with the raw previous one; the flash guard measures
 * channel means, looks for a reversal between brighter and darker, and pulls a picture that jumps
 * too far back towards the one it last put out. The caller owns each record from create to
 * destroy. The store is allocated on first use or a change of size, and the first frame after
 * that, or after a reset, passes unchanged.
 */
#include "host/present/frame_blend.h"

#include <cstdlib>
#include <cstring>

namespace {
// Grows a pixel store to hold `pixels`; false (store unchanged) on failure.
bool grow(u32** buffer, size_t* capacity, size_t pixels) {
  if (*capacity >= pixels && *buffer) return true;
  // realloc leaves the old block alive when it fails, so the pointer is replaced only after the
  // test.
  auto* grown = (u32*)realloc(*buffer, pixels * sizeof(u32));
  if (!grown) return false;
  *buffer = grown;
  *capacity = pixels;
  return true;
}

bool refused(const void* record, const u32* pixels, int width, int height, int pitch) {
  // Pitch is in bytes and may exceed width * 4 but not fall below it; the product is taken in 64
  // bits so that a huge width cannot overflow.
  return !record || !pixels || width <= 0 || height <= 0 || (i64)pitch < 4 * (i64)width;
}

// Averages all four bytes at once: the shared bits plus half the differing bits. The mask drops
// the bit that the shift moves in from the neighbouring byte, so 5 and 2 give 0 + (7 >> 1) = 3,
// rounded down.
inline u32 average(u32 a, u32 b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

inline u32* row(u32* pixels, int pitch, int y) {
  return reinterpret_cast<u32*>(reinterpret_cast<u8*>(pixels) + (size_t)y * (size_t)pitch);
}

struct Means {
  u32 b, g, r;
};

// Samples every second row and every fourth column, so a 256 x 224 picture costs 64 * 112 = 7168
// reads.
Means sample_means(u32* pixels, int width, int height, int pitch) {
  u64 sb = 0, sg = 0, sr = 0, n = 0;
  for (int y = 0; y < height; y += 2) {
    const u32* line = row(pixels, pitch, y);
    for (int x = 0; x < width; x += 4) {
      u32 p = line[x];
      sb += p & 0xFF;
      sg += (p >> 8) & 0xFF;
      sr += (p >> 16) & 0xFF;
      n++;
    }
  }
  if (n == 0) n = 1;
  return {(u32)(sb / n), (u32)(sg / n), (u32)(sr / n)};
}

int abs_diff(u32 a, u32 b) { return a > b ? (int)(a - b) : (int)(b - a); }
int max3(int a, int b, int c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
}  // namespace

struct RecompFrameBlend {
  u32* previous;
  size_t capacity;
  u32 width, height;
  bool valid;
};

struct RecompFlashGuard {
  u32* previous;
  size_t capacity;
  u32 width, height;
  bool primed;
  int limit;
  Means out_means, in_means;
  int consecutive;
  int last_direction;
  int hold;
  RecompFlashGuardStats stats;
};

RecompFrameBlend* recomp_frame_blend_create() { return (RecompFrameBlend*)calloc(1, sizeof(RecompFrameBlend)); }

void recomp_frame_blend_destroy(RecompFrameBlend* b) {
  if (!b) return;
  free(b->previous);
  free(b);
}

void recomp_frame_blend_reset(RecompFrameBlend* b) {
  if (b) b->valid = false;
}

// Takes a new frame size: grows the store, forgets the stored frame. False
// when the store cannot grow (the record is unchanged).
static bool blend_resize(RecompFrameBlend* b, int width, int height) {
  if (!grow(&b->previous, &b->capacity, (size_t)width * (size_t)height)) return false;
  b->width = (u32)width;
  b->height = (u32)height;
  b->valid = false;
  return true;
}

int recomp_frame_blend_apply(RecompFrameBlend* b, u32* pixels, int width, int height, int pitch) {
  if (refused(b, pixels, width, height, pitch)) return 0;
  if (!b->previous || b->width != (u32)width || b->height != (u32)height)
    if (!blend_resize(b, width, height)) return 0;
  bool was_valid = b->valid;
  for (int y = 0; y < height; y++) {
    u32* line = row(pixels, pitch, y);
    u32* stored = b->previous + (size_t)y * width;
    if (was_valid) {
      for (int x = 0; x < width; x++) {
        u32 current = line[x];
        line[x] = average(current, stored[x]);
        // The raw pixel is stored, not the average, so a picture is gone after one more frame and
        // leaves no trail.
        stored[x] = current;
      }
    } else {
      memcpy(stored, line, (size_t)width * 4);
    }
  }
  b->valid = true;
  return was_valid ? 1 : 0;
}

int recomp_frame_blend_apply_holding(RecompFrameBlend* b, u32* pixels, int width, int height, int pitch) {
  if (refused(b, pixels, width, height, pitch)) return 0;
  if (!b->previous || b->width != (u32)width || b->height != (u32)height) {
    // A new size leaves the store invalid, so nothing is blended here until
    // recomp_frame_blend_apply has filled it.
    blend_resize(b, width, height);
    return 0;
  }
  if (!b->valid) return 0;
  for (int y = 0; y < height; y++) {
    u32* line = row(pixels, pitch, y);
    const u32* stored = b->previous + (size_t)y * width;
    for (int x = 0; x < width; x++) line[x] = average(line[x], stored[x]);
  }
  return 1;
}

RecompFlashGuard* recomp_flash_guard_create() {
  auto* g = (RecompFlashGuard*)calloc(1, sizeof(RecompFlashGuard));
  if (g) g->limit = 12;
  return g;
}

void recomp_flash_guard_destroy(RecompFlashGuard* g) {
  if (!g) return;
  free(g->previous);
  free(g);
}

void recomp_flash_guard_set_limit(RecompFlashGuard* g, int limit) {
  if (g) g->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int recomp_flash_guard_get_limit(const RecompFlashGuard* g) { return g ? g->limit : 0; }

void recomp_flash_guard_reset(RecompFlashGuard* g) {
  if (!g) return;
  g->primed = false;
  g->consecutive = 0;
  g->last_direction = 0;
  g->hold = 0;
}

static void store_frame(RecompFlashGuard* g, u32* pixels, int width, int height, int pitch) {
  for (int y = 0; y < height; y++) memcpy(g->previous + (size_t)y * width, row(pixels, pitch, y), (size_t)width * 4);
}

int recomp_flash_guard_apply(RecompFlashGuard* g, u32* pixels, int width, int height, int pitch) {
  if (refused(g, pixels, width, height, pitch) || g->limit <= 0) return 0;
  if (!g->previous || g->width != (u32)width || g->height != (u32)height) {
    if (!grow(&g->previous, &g->capacity, (size_t)width * (size_t)height)) return 0;
    g->width = (u32)width;
    g->height = (u32)height;
    recomp_flash_guard_reset(g);
  }
  g->stats.frames_seen++;
  Means in = sample_means(pixels, width, height, pitch);
  if (g->primed) {
    int db = (int)in.b - (int)g->in_means.b, dg = (int)in.g - (int)g->in_means.g, dr = (int)in.r - (int)g->in_means.r;
    int swing = max3(abs_diff(in.b, g->in_means.b), abs_diff(in.g, g->in_means.g), abs_diff(in.r, g->in_means.r));
    if ((u32)swing > g->stats.largest_swing) g->stats.largest_swing = (u32)swing;
    int sum = db + dg + dr;
    // When the channels cancel out (blue +20, red -20) there is no brighter or darker direction,
    // so the swing is not counted.
    if (swing >= g->limit && sum != 0) {
      int direction = sum > 0 ? 1 : -1;
      if (g->last_direction != 0 && g->last_direction != direction) {
        if (g->hold <= 0) g->stats.flash_events++;
        // Lowered once below in this same call, so the reversing frame itself is tested with a
        // hold of 44.
        g->hold = 45;
      }
      g->last_direction = direction;
    }
  }
  if (g->hold > 0) g->hold--;
  g->in_means = in;
  if (!g->primed) {
    store_frame(g, pixels, width, height, pitch);
    g->out_means = in;
    g->primed = true;
    g->consecutive = 0;
    return 0;
  }
  int out_swing =
      max3(abs_diff(in.b, g->out_means.b), abs_diff(in.g, g->out_means.g), abs_diff(in.r, g->out_means.r));
  // Without a hold, two frames in a row are limited and the third passes whole. With limit 12 and
  // a flat jump from 0 to 100, the output goes 11, 22, 100.
  if (!(out_swing > g->limit && (g->consecutive < 2 || g->hold > 0))) {
    store_frame(g, pixels, width, height, pitch);
    g->out_means = in;
    g->consecutive = 0;
    return 0;
  }
  // The share of the way to the new picture, in 256ths: limit 12 and swing 100 give 3072 / 100 =
  // 30.
  int alpha = g->limit * 256 / out_swing;
  alpha = alpha < 1 ? 1 : alpha > 255 ? 255 : alpha;
  for (int y = 0; y < height; y++) {
    u32* line = row(pixels, pitch, y);
    u32* stored = g->previous + (size_t)y * width;
    for (int x = 0; x < width; x++) {
      u32 cur = line[x], prev = stored[x];
      u32 out = cur & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        int c = (int)((cur >> shift) & 0xFF), p = (int)((prev >> shift) & 0xFF);
        int d = alpha * (c - p);
        // Rounding down makes a darkening pixel move at least one step (100 towards 99 gives 99),
        // while a small brightening may stay put. The result lies between p and c, so it needs no
        // clamp.
        int v = p + (d >= 0 ? d / 256 : -((-d + 255) / 256));  // floor division
        out |= (u32)v << shift;
      }
      line[x] = out;
      // The limited pixel is stored, so the next step starts from what was put out.
      stored[x] = out;
    }
  }
  g->out_means = sample_means(pixels, width, height, pitch);
  g->consecutive++;
  g->stats.frames_limited++;
  return 1;
}

void recomp_flash_guard_get_stats(const RecompFlashGuard* g, RecompFlashGuardStats* out) {
  if (!out) return;
  if (!g) {
    *out = RecompFlashGuardStats{};
    return;
  }
  *out = g->stats;
  out->hold_active = g->hold > 0 ? 1 : 0;
}
