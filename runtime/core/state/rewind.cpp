/*
 * Captures machine snapshots into a circular buffer and restores a chosen one. After configure has
 * allocated the ring, the framebuffer hook keeps a reduced copy of the latest picture, and the
 * frame hook stores it beside a new snapshot at each interval. Opening stops both hooks, so the
 * ring holds still while the player steps a selection counted as an age, 0 being the newest.
 * Commit loads the selected slot and shortens the history to it, whereas close just leaves. The
 * overlay is redrawn from the same ring and selection on each request.
 */
#include "runtime/core/state/rewind.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "base/overlay_draw.h"
#include "runtime/core/state/snapshot.h"

namespace {

constexpr int kPicturePixels = kRewindPictureWidth * kRewindPictureHeight;

// Slots start zeroed, so a null snapshot means no buffer yet. The buffer outlives its contents and
// is reused when the ring wraps; length is what the last save wrote, capacity what was allocated.
struct RewindSlot {
  u8* snapshot;
  u64 length;
  u64 capacity;
  u32 picture[kPicturePixels];
  u32 has_picture;
  u32 valid;
};

}  // namespace

// Host settings.
static bool s_host_enabled = true;
static int s_host_depth;
static int s_host_interval;

// Slot positions are taken modulo s_depth and shutdown walks that many slots, so it must not
// change while a ring exists.
static int s_depth = 60;
static int s_interval = 6;
static bool s_configured;
static bool s_off;

static RewindSlot* s_ring;
// s_head is the slot written next, not the newest one; s_count stops at s_depth, after which each
// capture replaces the oldest slot.
static int s_head;
static int s_count;
static int s_tick;
// Largest snapshot size seen so far; zero makes the next capture measure it first.
static size_t s_snapshot_size;
static int s_selection;
static bool s_open;

static u32 s_live_picture[kPicturePixels];
static bool s_live_picture_valid;

static u32 s_strip[kRewindStripWidth * kRewindStripHeight];
// The keyboard keys the host reads for the footer's two buttons; empty
// until the host names them.
static char s_select_keys[24];
static char s_back_keys[24];

// Zero or negative numbers keep the earlier setting. The values are read by snes_rewind_configure,
// so a change made after it waits for a shutdown and a new configure.
void snes_rewind_set_defaults(int enabled, int depth, int interval) {
  s_host_enabled = enabled != 0;
  if (depth > 0) s_host_depth = depth;
  if (interval > 0) s_host_interval = interval;
}

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void snes_rewind_configure() {
  if (s_configured) return;
  s_configured = true;
  s_depth = s_host_depth > 0 ? s_host_depth : 60;
  s_interval = s_host_interval > 0 ? s_host_interval : 6;
  s_off = false;
  if (!s_host_enabled || env_switch_first("VELMORA_REWIND") == '0') s_off = true;
  // LLONG_MIN lies outside the int range asked for, so as a fallback it can't be confused with an
  // accepted number. Values from the environment override the host's and are clamped.
  long long n;
  if (env_switch_text("VELMORA_REWIND_DEPTH") &&
      (n = env_switch_int("VELMORA_REWIND_DEPTH", INT_MIN, INT_MAX, LLONG_MIN)) != LLONG_MIN)
    s_depth = clamp_int((int)n, 4, 240);
  if (env_switch_text("VELMORA_REWIND_INTERVAL") &&
      (n = env_switch_int("VELMORA_REWIND_INTERVAL", INT_MIN, INT_MAX, LLONG_MIN)) != LLONG_MIN)
    s_interval = clamp_int((int)n, 1, 60);

  s_ring = (RewindSlot*)calloc((size_t)s_depth, sizeof(RewindSlot));
  if (!s_ring) {
    fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", s_depth);
    s_off = true;
    return;
  }
  fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", s_depth, s_interval,
          s_depth * s_interval / 60.0);
}

void snes_rewind_shutdown() {
  if (s_ring) {
    // The snapshot buffers belong to their slots and must go before the array that holds their
    // pointers.
    for (int i = 0; i < s_depth; i++) free(s_ring[i].snapshot);
    free(s_ring);
  }
  s_ring = nullptr;
  s_head = s_count = s_tick = s_selection = 0;
  s_snapshot_size = 0;
  s_open = false;
  s_live_picture_valid = false;
  s_configured = false;
  s_off = false;
}

bool snes_rewind_enabled() { return s_ring && !s_off; }

int snes_rewind_count() { return s_count; }
int snes_rewind_depth() { return s_depth; }
int snes_rewind_interval() { return s_interval; }
int snes_rewind_selection() { return s_selection; }

// Gives the slot room for a snapshot of `size` bytes and headroom for game
// records that grow between snapshots. Failure leaves the slot as it was.
static bool grow_slot(RewindSlot* slot, size_t size) {
  // For 800000 bytes this asks for 800000 + 100000 + 4096 = 904096, so small growth needs no
  // further realloc.
  const size_t want = size + size / 8 + 4096;
  u8* grown = (u8*)realloc(slot->snapshot, want);
  if (!grown) {
    if (slot->snapshot)
      fprintf(stderr, "[snes_rewind] no memory to grow a slot to %zu bytes; snapshot skipped\n", want);
    return false;
  }
  slot->snapshot = grown;
  slot->capacity = want;
  return true;
}

// Age 0 is the slot just behind s_head. Adding s_depth before the second remainder corrects a
// negative first one: with depth 60, head 0 and age 0, -1 becomes 59.
static int slot_of_age(int age) { return ((s_head - 1 - age) % s_depth + s_depth) % s_depth; }

void snes_rewind_note_frame() {
  if (s_off || !s_ring || s_open) return;
  if (++s_tick < s_interval) return;
  s_tick = 0;

  // The first capture saves into a temporary buffer just to learn the size. If that yields
  // nothing, the size stays zero and the probe is repeated an interval later.
  if (s_snapshot_size == 0) {
    const size_t probe_size = 2u << 20;
    u8* probe = (u8*)malloc(probe_size);
    size_t n = probe ? RtlSaveSnapshotToMemory(probe, probe_size) : 0;
    free(probe);
    if (n == 0) return;
    s_snapshot_size = n;
    fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", n,
            (double)s_depth * (double)n / 1048576.0);
  }

  RewindSlot* slot = &s_ring[s_head];
  // A slot smaller than the largest snapshot yet grows first; one that has
  // not been written yet is made.
  if (!slot->snapshot || slot->capacity < s_snapshot_size) {
    if (!grow_slot(slot, s_snapshot_size)) return;
  }
  size_t n = RtlSaveSnapshotToMemory(slot->snapshot, (size_t)slot->capacity);
  if (n == 0) {
    // The snapshot outgrew its slot (the game's records are larger now): the
    // slot grows to it and it is saved again.
    size_t need = RtlSaveSnapshotToMemory(nullptr, 0);
    if (need > slot->capacity) {
      if (need > s_snapshot_size) {
        s_snapshot_size = need;
        fprintf(stderr, "[snes_rewind] snapshot grew to %zu bytes; ring is %.1f MB\n", need,
                (double)s_depth * (double)need / 1048576.0);
      }
      if (grow_slot(slot, need)) n = RtlSaveSnapshotToMemory(slot->snapshot, (size_t)slot->capacity);
    }
  }
  // s_head stays put, so the next capture retries this slot. In a full ring it still counts as the
  // oldest entry, which is why commit checks valid before loading.
  if (n == 0) {
    slot->valid = 0;
    return;
  }
  slot->length = n;
  slot->valid = 1;
  slot->has_picture = s_live_picture_valid ? 1 : 0;
  if (s_live_picture_valid) memcpy(slot->picture, s_live_picture, sizeof(slot->picture));
  s_head = (s_head + 1) % s_depth;
  if (s_count < s_depth) s_count++;
}

void snes_rewind_note_framebuffer(const u32* pixels, int width, int height) {
  if (!pixels || width < 1 || height < 1 || s_off || !s_ring || s_open) return;
  for (int r = 0; r < kRewindPictureHeight; r++) {
    // Nearest-pixel sampling of rows packed without padding: at height 224, row 111 reads source
    // row 222. The multiplication comes before the division to keep the fraction, and alpha is
    // forced opaque.
    const u32* src = pixels + (size_t)((i64)height * r / kRewindPictureHeight) * (size_t)width;
    for (int c = 0; c < kRewindPictureWidth; c++)
      s_live_picture[r * kRewindPictureWidth + c] = src[(i64)width * c / kRewindPictureWidth] | 0xFF000000u;
  }
  s_live_picture_valid = true;
}

bool snes_rewind_open() {
  if (s_off || !s_ring || s_count < 2) return false;
  s_open = true;
  s_selection = 0;
  return true;
}

bool snes_rewind_is_open() { return s_open; }

void snes_rewind_step(int direction) {
  if (!s_open) return;
  if (direction < 0) {
    if (s_selection < s_count - 1) s_selection++;
  } else if (s_selection > 0) {
    s_selection--;
  }
}

// Measured back from the newest snapshot at 60 frames a second: interval 6 and selection 5 give
// 0.5.
float snes_rewind_selected_seconds() { return (float)s_interval * (float)s_selection / 60.0f; }

void snes_rewind_close() {
  s_open = false;
  s_selection = 0;
}

void snes_rewind_commit() {
  if (s_selection < 0 || s_selection >= s_count) {
    if (s_open) snes_rewind_close();
    return;
  }
  int index = slot_of_age(s_selection);
  if (!s_open) return;
  s_open = false;
  RewindSlot* slot = &s_ring[index];
  if (!slot->valid) {
    s_selection = 0;
    return;
  }
  if (!RtlLoadSnapshotFromMemory(slot->snapshot, (size_t)slot->length)) {
    fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", s_selection);
    s_selection = 0;
    return;
  }
  // Everything newer than the loaded slot is dropped.
  s_count -= s_selection;
  s_head = ((s_head - s_selection) % s_depth + s_depth) % s_depth;
  s_selection = 0;
  s_tick = 0;
}

// ---- filmstrip ----

void snes_rewind_set_key_hints(const char* select_keys, const char* back_keys) {
  snprintf(s_select_keys, sizeof(s_select_keys), "%s", select_keys ? select_keys : "");
  snprintf(s_back_keys, sizeof(s_back_keys), "%s", back_keys ? back_keys : "");
}

static void strip_fill(int x, int y, int w, int h, u32 colour) {
  snes_ovl_fill_rect(s_strip, kRewindStripWidth, kRewindStripHeight, x, y, w, h, colour);
}

static void strip_text(int x, int y, const char* text, u32 colour, int scale) {
  snes_ovl_draw_text(s_strip, kRewindStripWidth, kRewindStripHeight, x, y, text, colour, scale);
}

static void strip_button(int x, int y, char letter, u32 colour) {
  snes_ovl_draw_button(s_strip, kRewindStripWidth, kRewindStripHeight, x, y, letter, colour);
}

// A one-pixel rectangle outline from (x0, y0) to (x1, y1) inclusive.
static void strip_outline(int x0, int y0, int x1, int y1, u32 colour) {
  strip_fill(x0, y0, x1 - x0 + 1, 1, colour);
  strip_fill(x0, y1, x1 - x0 + 1, 1, colour);
  strip_fill(x0, y0, 1, y1 - y0 + 1, colour);
  strip_fill(x1, y0, 1, y1 - y0 + 1, colour);
}

static void draw_strip() {
  strip_fill(0, 0, kRewindStripWidth, kRewindStripHeight, 0xE0101014u);
  strip_text(12, 10, "REWIND", 0xFFFFD24Du, 2);

  float seconds = (float)s_interval * (float)s_selection / 60.0f;
  int whole = (int)seconds;
  int tenths = (int)((seconds - (float)whole) * 10.0f + 0.5f);
  // Rounding can reach ten tenths: 59 frames are 0.983 s, which gives 10 and must carry to show
  // 1.0.
  if (tenths >= 10) {
    whole++;
    tenths = 0;
  }
  char age[32];
  int len = snprintf(age, sizeof(age), "-%d.%dS", whole, tenths);
  strip_text(500 - 16 * len, 10, age, 0xFFE2E5EBu, 2);

  strip_fill(12, 30, 488, 4, 0xFF303030u);
  if (s_count > 1) {
    // Full at the newest snapshot and shrinking towards the oldest, where the 2-pixel minimum
    // keeps it visible. The count check above also prevents a division by zero.
    int w = 488 - s_selection * 488 / (s_count - 1);
    if (w < 2) w = 2;
    strip_fill(12, 30, w, 4, 0xFFE0E0E0u);
  }

  strip_fill(0, 132, 512, 44, 0xFF171B25u);
  if (!s_select_keys[0] && !s_back_keys[0]) {
    strip_button(12, 145, 65, 0xFF6BE06Bu);
    strip_text(36, 150, "SELECT", 0xFFE2E5EBu, 1);
    strip_button(120, 145, 66, 0xFFFF6B6Bu);
    strip_text(144, 150, "BACK", 0xFFE2E5EBu, 1);
  } else {
    // With the keys named, each label is followed by them, and the step keys
    // close the line.
    char label[48];
    int len = snprintf(label, sizeof(label), "SELECT %s", s_select_keys);
    strip_button(12, 145, 65, 0xFF6BE06Bu);
    strip_text(36, 150, label, 0xFFE2E5EBu, 1);
    // Glyphs advance 8 pixels at scale 1, so "SELECT X / RETURN", 17 characters, puts the next
    // button at 36 + 136 + 16 = 188.
    const int back_x = 36 + 8 * len + 16;
    len = snprintf(label, sizeof(label), "BACK %s", s_back_keys);
    strip_button(back_x, 145, 66, 0xFFFF6B6Bu);
    strip_text(back_x + 24, 150, label, 0xFFE2E5EBu, 1);
    strip_text(back_x + 24 + 8 * len + 16, 150, "LEFT RIGHT STEP", 0xFF7F8796u, 1);
  }

  // Picks six consecutive ages around the selection, held inside the history at both ends. Of 60
  // snapshots, selection 10 shows ages 12 to 7 and selection 59 shows 59 to 54.
  int m = s_selection > 3 ? s_selection : 3;
  int first = s_count < m + 3 ? s_count - 6 : m - 3;
  if (first < 0) first = 0;
  for (int i = 0; i < 6; i++) {
    // Older pictures stand to the left. With fewer than six snapshots the leftmost cells are
    // skipped, so the newest keeps the right-hand place.
    int a = first + 5 - i;
    if (a < 0 || a >= s_count) continue;
    const RewindSlot* slot = &s_ring[slot_of_age(a)];
    int px = 12 + 78 * i, py = 42;
    if (slot->has_picture) {
      for (int y = 0; y < 63; y++) {
        const u32* src = slot->picture + (kRewindPictureHeight * y / 63) * kRewindPictureWidth;
        // Written straight into the strip without clipping; the last cell ends at column 473 and
        // row 104, inside 512 by 176. A new cell size or pitch must keep that true.
        u32* dst = s_strip + (py + y) * kRewindStripWidth + px;
        for (int x = 0; x < 72; x++) dst[x] = src[kRewindPictureWidth * x / 72] | 0xFF000000u;
      }
    } else {
      strip_fill(px, py, 72, 63, 0xFF202028u);
    }
    if (a == s_selection) {
      strip_outline(px - 1, py - 1, px + 72, py + 63, 0xFFFFFFFFu);
      strip_outline(px, py, px + 71, py + 62, 0xFFFFFFFFu);
    } else {
      strip_outline(px - 1, py - 1, px + 72, py + 63, 0xFF404048u);
    }
  }
}

bool snes_rewind_overlay_image(u32** pixels, int* width, int* height) {
  if (!s_open) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return false;
  }
  // The caller receives a pointer to the static strip, which the next call draws over.
  draw_strip();
  if (pixels) *pixels = s_strip;
  if (width) *width = kRewindStripWidth;
  if (height) *height = kRewindStripHeight;
  return true;
}
