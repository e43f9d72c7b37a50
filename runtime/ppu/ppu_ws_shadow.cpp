// Background tile shadow: for BG1 and BG2, a 4096 x 512 world map of tilemap
// entries remembering what the game drew as the view scrolled, so that tiles
// fetched in the widescreen margins show the world instead of the wrapped
// tilemap. World mode follows the world position the game reports each
// frame; history mode keeps the columns that scrolled out to the left and
// realigns them when the view scrolls vertically, estimating that move from
// the tilemap itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "runtime/ppu/ppu.h"

namespace {

// cellIndex puts the row above twelve column bits, so kCols has to stay 4096. The bit maps hold
// one bit per cell, kCells / 8 bytes each.
constexpr int kCols = 4096, kRows = 512;
constexpr size_t kCells = (size_t)kCols * kRows;

struct Snapshot {
  u16 e[32][32];  // [row][column]
  u8 f[32][32];   // non-blank flags
  int cols, rows;
};

// Period found for one tilemap row, usable while it is asked for from the same column. A period of
// 0 is a cached answer too, which is why valid is separate.
struct FoldCache {
  u8 valid, column, period;
};

// State of one background. The four maps are allocated and freed together. In world mode map rows
// are world rows; in history mode they count from the top of the view, so cells of one mode mean
// nothing in the other.
struct WsShadowLayer {
  u8 requested, active, wide_map, periodic_fold;
  i32 direction;
  u8 tile_shift;
  i32 world_x, world_y, scroll_x, scroll_y;
  u16 map_base;
  u16* tiles;
  u8* valid_bits;
  u8* guess_bits;
  // Frame step count + 1 at the game's last write of each entry; 0 = never
  // written. 32 bits wide so an old write never passes for a recent one.
  u32* write_stamps;
  // Entry plus one, so that 0 can mean that no blank tile is set and entry 0 stays usable.
  u32 blank_tile;
  i32 prev_world_row;
  u8 have_prev_world;
  u8 retain_history;
  i32 capture_cols, west_keep, east_keep, respect_game_writes;
  u8 reject_east_echo;
  u16 retain_base;
  u8 retain_armed;
  // The last committed snapshot, against which the next frame's vertical movement is estimated.
  u16 prev_entries[32][32];
  u8 prev_flags[32][32];
  i32 prev_cols, prev_rows, prev_first_col, prev_scroll_y;
  u8 have_prev_snapshot;
  const u16* fold_vram;
  FoldCache fold[32];
};

WsShadowLayer s_layers[2];
u64 s_marginStats[2][12];
u32 s_frames;  // frame steps so far
int s_ylog;

// Positions in s_marginStats, whose twelve counters WsShadowGetMarginStats copies out in this
// order, so reordering changes what callers read.
enum {
  kHitLeft, kMissLeft, kHitRight, kMissRight, kPrefill, kPrefillGuess,
  kFoldLeft, kFoldRight, kBlankLeft, kBlankRight, kFallbackLeft, kFallbackRight,
};

WsShadowLayer* layerOf(int layer) { return (layer == 0 || layer == 1) ? &s_layers[layer] : nullptr; }
// tile_shift is 0 until the layer's first active frame step; 8-pixel tiles are assumed until then.
int shiftOf(const WsShadowLayer& a) { return a.tile_shift ? a.tile_shift : 3; }
bool blankEntry(u16 e) { return e == 0 || e == 0x0200 || e == 0x0DAE; }
int sign(int v) { return (v > 0) - (v < 0); }
// Column 5 of row 2 gives 5 + 2 * 4096 = 8197. Nothing is range checked here, so callers test
// inMap or the equivalent first.
size_t cellIndex(int col, int row) { return (size_t)col | (size_t)row << 12; }
bool inMap(long col, long row) { return col >= 0 && col < kCols && row >= 0 && row < kRows; }

bool bitAt(const u8* bits, size_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }
void setBit(u8* bits, size_t i, bool on) {
  if (on)
    bits[i >> 3] |= (u8)(1 << (i & 7));
  else
    bits[i >> 3] &= (u8)~(1 << (i & 7));
}

bool isValid(const WsShadowLayer& a, int col, int row) { return bitAt(a.valid_bits, cellIndex(col, row)); }

// Clearing the guess bit is what stops a later prefill from replacing this entry.
void writeGame(WsShadowLayer& a, int col, int row, u16 v) {
  size_t i = cellIndex(col, row);
  a.tiles[i] = v;
  setBit(a.valid_bits, i, true);
  setBit(a.guess_bits, i, false);
}

void writeGuess(WsShadowLayer& a, int col, int row, u16 v) {
  size_t i = cellIndex(col, row);
  a.tiles[i] = v;
  setBit(a.valid_bits, i, true);
  setBit(a.guess_bits, i, true);
}

// The entry and its guess bit stay behind; readers test the valid bit first. Columns and rows
// outside the map are ignored.
void invalidate(WsShadowLayer& a, int col, int row) {
  if (inMap(col, row)) setBit(a.valid_bits, cellIndex(col, row), false);
}

// Also used when only some of the allocations succeeded, since free accepts null.
void freeMaps(WsShadowLayer& a) {
  free(a.tiles);
  free(a.valid_bits);
  free(a.guess_bits);
  free(a.write_stamps);
  a.tiles = nullptr;
  a.valid_bits = a.guess_bits = nullptr;
  a.write_stamps = nullptr;
}

// The entries themselves can stay, because none is read without its valid bit.
void clearMaps(WsShadowLayer& a) {
  if (!a.tiles) return;
  memset(a.valid_bits, 0, kCells / 8);
  memset(a.guess_bits, 0, kCells / 8);
  memset(a.write_stamps, 0, kCells * sizeof *a.write_stamps);
}

// VRAM word of tilemap row q (0-31), column col (0-63) of the layer's map.
u32 mapWord(u16 base, int q, int col) {
  // Columns 32-63 live in a second 32 x 32 screen 1024 words further on. With base 0x1000, row 2
  // and column 35 the word is 0x1000 + 64 + 3 + 1024 = 0x1443.
  u32 a = (u32)base + (u32)(q & 31) * 32 + (u32)(col & 31) + ((col & 32) ? 1024u : 0u);
  return a & 0x7FFF;
}

// ---- History mode measures.

int deckRow(const u16 (*)[32], const u8 (*f)[32], int cols, int rows) {
  int best = -1, bestCount = -1, lastAny = -1;
  for (int r = 0; r < rows; r++) {
    int n = 0;
    for (int c = 0; c < cols; c++) n += f[r][c];
    if (n > 0) lastAny = r;
    // The fullest row with at least five non-blank tiles wins, and a tie goes to the lower row.
    // Failing that, the result is the last row holding anything, or -1 for an empty snapshot.
    if (n >= 5 && n >= bestCount) {
      bestCount = n;
      best = r;
    }
  }
  return best >= 0 ? best : lastAny;
}

struct Score {
  int score, samples;
};

// Agreement of the current snapshot with the previous one moved by s rows, over
// the world columns [c0, c1) that both cover.
Score matchScore(const WsShadowLayer& a, const Snapshot& cur, int wx, int c0, int c1, int s) {
  // A positive s pairs row r with the previous row r + s, meaning the content moved up and the
  // view down. The column range must lie inside both snapshots, as pc and c are not checked.
  Score out{0, 0};
  for (int wc = c0; wc < c1; wc++) {
    int c = wc - wx, pc = wc - a.prev_first_col;
    for (int r = 0; r < cur.rows; r++) {
      int pr = r + s;
      if (pr < 0 || pr >= a.prev_rows) continue;
      bool cn = cur.f[r][c], pn = a.prev_flags[pr][pc];
      // Cells blank in both snapshots say nothing about movement and are not counted. Identical
      // entries score 2, two different non-blank ones 1, and a blank against a non-blank 0 while
      // still adding a sample.
      if (!cn && !pn) continue;
      out.samples++;
      if (cn && pn) out.score += cur.e[r][c] == a.prev_entries[pr][pc] ? 2 : 1;
    }
  }
  return out;
}

// Independent opinions on how far the view moved, positive for down. est is in rows; mass, reveal
// and deck_d are signs. best and id are the match scores of the best shift and of no shift, -1
// when there were too few samples.
struct Estimate {
  int est = 0, mass = 0, reveal = 0, deck_d = 0, best = -1, id = -1, deck = -1;
};

Estimate estimate(const WsShadowLayer& a, const Snapshot& cur, int wx, bool wrap) {
  Estimate e;
  e.deck = deckRow(cur.e, cur.f, cur.cols, cur.rows);
  // Without a usable previous snapshot the movement fields keep their zero defaults, which decide
  // reads as no opinion.
  if (!a.have_prev_snapshot || wrap) return e;

  int c0 = wx > a.prev_first_col ? wx : a.prev_first_col;
  int c1 = wx + cur.cols < a.prev_first_col + a.prev_cols ? wx + cur.cols : a.prev_first_col + a.prev_cols;
  if (c1 - c0 >= 4) {
    int bestShift = 0;
    for (int s = -8; s <= 8; s++) {
      Score sc = matchScore(a, cur, wx, c0, c1, s);
      if (sc.samples < 16 || sc.score < 0) continue;
      if (sc.score > e.best) {
        e.best = sc.score;
        bestShift = s;
      }
      if (s == 0) e.id = sc.score;
    }
    // A shift has to beat standing still by two points, so noise does not move the history. A best
    // of 40 against 39 for no shift leaves est at 0; against 38 it is accepted.
    if (bestShift != 0 && e.best >= 0 && (e.id < 0 || e.best >= e.id + 2)) e.est = bestShift;
  }

  // Non-blank tiles per row and in total, for the previous and current snapshots. Unlike the match
  // above, these ignore world columns and so work without any overlap.
  int pc[32] = {}, cc[32] = {}, pt = 0, ct = 0;
  for (int r = 0; r < a.prev_rows; r++) {
    for (int c = 0; c < a.prev_cols; c++) pc[r] += a.prev_flags[r][c];
    pt += pc[r];
  }
  for (int r = 0; r < cur.rows; r++) {
    for (int c = 0; c < cur.cols; c++) cc[r] += cur.f[r][c];
    ct += cc[r];
  }
  if (pt >= 8 && ct >= 8) {
    int m0 = 0, bestM = -1, bestS = 0;
    for (int s = -8; s <= 8; s++) {
      int m = 0;
      // The overlap of the two row profiles at shift s. Ten tiles in previous row 1 and ten in
      // current row 0 give 10 at s = 1 and 0 at s = 0, so mass becomes 1.
      for (int i = 0; i < cur.rows; i++)
        if (i + s >= 0 && i + s < a.prev_rows) m += pc[i + s] < cc[i] ? pc[i + s] : cc[i];
      if (s == 0) m0 = m;
      if (m > bestM) {
        bestM = m;
        bestS = s;
      }
    }
    if (bestM >= 0 && bestS != 0 && (m0 < 0 || bestM >= m0 + 3)) e.mass = sign(bestS);
  }
  if (pt > 7 && ct > 7) {
    int curTop = cc[0] + cc[1], prevTop = pc[0] + pc[1];
    int curBot = 0, prevBot = 0;
    for (int r = cur.rows - 2; r < cur.rows; r++) curBot += r >= 0 ? cc[r] : 0;
    for (int r = a.prev_rows - 2; r < a.prev_rows; r++) prevBot += r >= 0 ? pc[r] : 0;
    // Tiles gained in the top two rows suggest the view moved up, and in the bottom two that it
    // moved down. The top is tested first; with neither, the average row of the content decides.
    if (curTop - prevTop >= 2 && curTop >= 3) {
      e.reveal = -1;
    } else if (curBot - prevBot >= 2 && curBot >= 3) {
      e.reveal = 1;
    } else {
      int ps = 0, cs = 0;
      for (int r = 0; r < a.prev_rows; r++) ps += r * pc[r];
      for (int r = 0; r < cur.rows; r++) cs += r * cc[r];
      // Average rows rounded to nearest: a sum of 25 over 10 tiles gives (50 + 10) / 20 = 3. The
      // tile minimum tested above also keeps the divisors from being zero.
      int pcen = (2 * ps + pt) / (2 * pt), ccen = (2 * cs + ct) / (2 * ct);
      e.reveal = sign(pcen - ccen);
    }
  }
  int L = deckRow(a.prev_entries, a.prev_flags, a.prev_cols, a.prev_rows);
  // A densest row that went from 10 to 9 gives +1, the same direction convention as the shifts.
  e.deck_d = (L < 0 || e.deck < 0) ? 0 : sign(L - e.deck);
  // reveal is the weakest sign, so it is dropped when both match scores exist and the best shift
  // leads no shift by two points or less.
  if (!(e.best < 0 || e.id < 0 || e.id + 2 < e.best)) e.reveal = 0;
  return e;
}

// Picks the first opinion that is not zero, in the order deck, mass, reveal, match, and then the
// reported world movement. Each is reduced to a sign, so the history moves at most one row per
// frame. A fine scroll wrap rules out the first four, and east echo rejection the last three.
int decide(const WsShadowLayer& a, const Snapshot& cur, const Estimate& e, int wx, bool wrap, int world_dty) {
  bool reject = a.reject_east_echo != 0;
  if (!wrap && e.deck_d != 0) return e.deck_d;
  if (e.mass != 0 && !wrap) return e.mass;
  if (e.reveal != 0 && !reject && !wrap) return e.reveal;
  if (e.est != 0 && !reject && !wrap) return sign(e.est);
  if (world_dty == 0 || !a.have_prev_snapshot || reject) return 0;
  int c0 = a.prev_first_col > wx ? a.prev_first_col : wx;
  int c1 = wx + 4 < a.prev_first_col + a.prev_cols ? wx + 4 : a.prev_first_col + a.prev_cols;
  // The check needs the four leftmost visible columns in both snapshots. Without them the reported
  // movement is taken as it is.
  if (c1 - c0 < 4 || a.prev_cols == 0) return sign(world_dty);
  Score moved = matchScore(a, cur, wx, c0, c1, world_dty);
  if (moved.samples <= 15) moved.score = -1;
  Score still = matchScore(a, cur, wx, c0, c1, 0);
  // Standing still wins ties. A moved score with too few samples was set to -1 above, so it loses
  // to any still score with enough of them.
  if (still.samples >= 16 && still.score >= 0 && still.score >= moved.score) return 0;
  return sign(world_dty);
}

// Moves the kept west columns by apply rows and fills the rows that opens.
void shiftHistory(WsShadowLayer& a, const Snapshot& cur, int wx, int W, int R, int apply) {
  for (int col = wx - W; col < wx; col++) {
    if (col < 0 || col >= kCols) continue;
    // The column is copied out and emptied first, because moving it in place would overwrite rows
    // still to be read. Rows that receive nothing then stay invalid and count as vacated.
    u16 old[32];
    bool had[32];
    for (int r = 0; r < R; r++) {
      old[r] = a.tiles[cellIndex(col, r)];
      had[r] = isValid(a, col, r);
      invalidate(a, col, r);
    }
    for (int r = 0; r < R; r++) {
      // With apply = 1 each row takes the one below it and row R - 1 opens; with apply = -1 row 0
      // opens.
      int src = r + apply;
      if (src >= 0 && src < R && had[src]) writeGame(a, col, r, old[src]);
    }
  }
  int v0 = apply > 0 ? R - apply : 0, v1 = apply > 0 ? R : -apply;
  for (int col = wx - W; col < wx; col++) {
    if (col < 0 || col >= kCols) continue;
    bool any = false;
    for (int r = 0; r < R && !any; r++) any = isValid(a, col, r);
    // A column with nothing left is not filled, so no history is invented for it.
    if (!any) continue;
    // Kept columns are paired with visible ones mirrored about the left edge: wx - 1 with snapshot
    // column 0, wx - 2 with column 1, and so on.
    int m = wx - col - 1;
    if (m < 0) m = 0;
    if (m >= cur.cols) m = cur.cols - 1;
    // The nearest kept entry beside the vacated rows.
    int near = -1;
    if (apply > 0) {
      for (int r = v0 - 1; r >= 0 && near < 0; r--)
        if (isValid(a, col, r)) near = r;
    } else {
      for (int r = v1; r < R && near < 0; r++)
        if (isValid(a, col, r)) near = r;
    }
    for (int r = v0; r < v1; r++) {
      if (r < 0 || r >= R || isValid(a, col, r)) continue;
      if (m >= 0 && cur.f[r][m]) {
        writeGame(a, col, r, cur.e[r][m]);
      } else if (near >= 0) {
        // The mirrored visible column had nothing here, so the nearest kept entry is repeated. If
        // that is blank the cell stays invalid and lookups fall through to their other sources.
        u16 v = a.tiles[cellIndex(col, near)];
        if (!blankEntry(v)) writeGame(a, col, r, v);
      }
    }
  }
}

// Continues the kept west columns up and down along the matching visible column.
void westFill(WsShadowLayer& a, const Snapshot& cur, int wx, int W, int R) {
  for (int col = wx - W; col < wx; col++) {
    if (col < 0 || col >= kCols) continue;
    // First and last rows of the column that hold a kept non-blank entry. Filling works outward
    // from these two.
    int f = -1, l = -1;
    for (int r = 0; r < R; r++) {
      if (isValid(a, col, r) && !blankEntry(a.tiles[cellIndex(col, r)])) {
        if (f < 0) f = r;
        l = r;
      }
    }
    if (f < 0) continue;
    u16 vf = a.tiles[cellIndex(col, f)], vl = a.tiles[cellIndex(col, l)];
    int bestK = 0, bestSum = -1000000;
    for (int k = 0; k < 12; k++) {
      int sum = 0;
      // Compares the shape of the column, not its entries: each kept row scores 2 if the candidate
      // has a tile there and -1 if not. Four kept rows with three present give 5, a match; with
      // one present they give -1. Ties keep the leftmost candidate.
      for (int r = f; r <= l; r++)
        if (isValid(a, col, r) && !blankEntry(a.tiles[cellIndex(col, r)])) sum += cur.f[r][k] ? 2 : -1;
      if (sum > bestSum) {
        bestSum = sum;
        bestK = k;
      }
    }
    bool matched = bestSum >= 2;
    int ref = bestK;
    if (!matched) {
      // No visible column has a similar shape, so the mirrored one stands in.
      ref = wx - col - 1;
      if (ref < 0) ref = 0;
      if (ref >= cur.cols) ref = cur.cols - 1;
      if (ref < 0) continue;
    }
    int ra = -1, rb = -1;
    for (int r = 0; r < R; r++)
      if (cur.f[r][ref]) {
        if (ra < 0) ra = r;
        rb = r;
      }
    // Fills invalid cells only. A row where the reference column is blank takes the edge entry
    // when useEdge is set, and is otherwise left open.
    auto fill = [&](int r0, int r1, bool useEdge, u16 edge) {
      for (int r = r0; r <= r1; r++) {
        if (r < 0 || r >= R || isValid(a, col, r)) continue;
        if (cur.f[r][ref])
          writeGame(a, col, r, cur.e[r][ref]);
        else if (useEdge && !blankEntry(edge))
          writeGame(a, col, r, edge);
      }
    };
    // A matched column that reaches higher is followed up to its top, with gaps closed by the edge
    // entry. Otherwise the fill runs to row 0 but copies only tiles the reference column really
    // has.
    bool up = matched && ra >= 0 && ra < f;
    if (up)
      fill(ra, f - 1, true, vf);
    else if (cur.f[f][ref])
      fill(0, f - 1, false, vf);
    if (!a.reject_east_echo) {
      bool down = matched && rb >= 0 && l < rb;
      if (down)
        fill(l + 1, rb, true, vl);
      else if (cur.f[l][ref])
        fill(l + 1, R - 1, false, vl);
    }
  }
}

// Has to run last in the history step: the estimate, shift and fill all compare against the
// previous snapshot, or the map it left, and this replaces both.
void commit(WsShadowLayer& a, const Snapshot& cur, int wx, int wy, int W, int T) {
  int R = cur.rows, C = cur.cols, screen = 256 / T;
  a.prev_world_row = wy;
  a.have_prev_world = 1;
  for (int c = 0; c < C; c++) {
    int col = wx + c;
    if (col < 0 || col >= kCols) continue;
    bool echo = false;
    // A column beyond the 256-pixel screen that equals a screen column in every row is taken for a
    // repeat and not stored. This concerns 16-pixel tiles, columns 16 and up; with 8-pixel tiles
    // the 32-column limit leaves none to test.
    if (a.reject_east_echo == 1 && c >= screen) {
      for (int j = 0; j < screen && j < C && !echo; j++) {
        bool same = true;
        for (int r = 0; r < R && same; r++) same = cur.e[r][c] == cur.e[r][j] && cur.f[r][c] == cur.f[r][j];
        echo = same;
      }
    }
    for (int r = 0; r < R; r++) {
      if (echo)
        invalidate(a, col, r);
      else
        writeGame(a, col, r, cur.e[r][c]);
    }
  }
  memcpy(a.prev_entries, cur.e, sizeof a.prev_entries);
  memcpy(a.prev_flags, cur.f, sizeof a.prev_flags);
  a.prev_cols = C;
  a.prev_rows = R;
  a.prev_first_col = wx;
  a.prev_scroll_y = a.scroll_y;
  a.have_prev_snapshot = 1;
  int E = a.east_keep;
  // Drops the strips just outside the kept range. With wx = 100, W = 12, C = 32 and E = 0, columns
  // 72-87 and 132-139 are invalidated and 88-131 stay.
  for (int col = wx - W - 16; col < wx + C + E + 8; col++) {
    if (col >= wx - W && col < wx + C + E) continue;
    if (col < 0 || col >= kCols) continue;
    for (int r = 0; r < R + 4; r++) invalidate(a, col, r);
  }
}

bool ylogOn() {
  static int on = -1;
  if (on < 0) {
    on = env_switch_first("VELMORA_WS_YLOG") == '1' ? 1 : 0;
  }
  return on != 0;
}

void frameLayer(WsShadowLayer& a, int L, const Ppu* ppu) {
  // A request lasts for one frame step, so the layer switches off again unless it is requested
  // anew before the next one.
  a.active = a.requested;
  a.requested = 0;
  if (!a.active) return;
  a.wide_map = ppu->bgsc[L] & 1;
  a.tile_shift = (ppu->bgmode & (0x10 << L)) ? 4 : 3;
  if (a.periodic_fold) {
    a.fold_vram = ppu->vram;
    // VRAM may have changed since the last frame, so the periods are worked out again on demand.
    memset(a.fold, 0, sizeof a.fold);
  }
  // The fold reads the tilemap through map_base too, so it is set with or without a map.
  u16 base = (u16)((ppu->bgsc[L] & 0xFC) << 8);
  a.map_base = base;
  if (!a.tiles) return;
  if (a.retain_history) {
    // Kept columns belong to one tilemap. A new base, or entering history mode from world mode,
    // makes them meaningless, so the map starts empty.
    if (!a.retain_armed || a.retain_base != base) {
      clearMaps(a);
      a.have_prev_world = 0;
      a.have_prev_snapshot = 0;
    }
    a.retain_base = base;
    a.retain_armed = 1;
  } else {
    a.retain_armed = 0;
  }

  int shift = a.tile_shift, T = 1 << shift;
  // A view that starts inside a tile shows one more column: world_x = 13 with 8-pixel tiles needs
  // 33. The limits below then cut this to the tilemap width and to the 32 columns a Snapshot can
  // hold.
  int partial = (a.world_x & (T - 1)) != 0;
  int C = 256 / T + partial;
  if (a.capture_cols > C) C = a.capture_cols;
  int width = a.wide_map ? 64 : 32;
  if (C > width) C = width;
  if (C > 32) C = 32;
  int R = shift == 3 ? 29 : 16;
  // wx and wy say where entries go in the world map, sx and sy where they are read in the tilemap.
  // The two differ when the game sets a separate scroll.
  int wx = a.world_x >> shift, wy = a.world_y >> shift;
  int sx = a.scroll_x >> shift, sy = a.scroll_y >> shift;

  Snapshot cur;
  memset(&cur, 0, sizeof cur);
  cur.cols = C;
  cur.rows = R;
  for (int c = 0; c < C; c++) {
    int tc = (sx + c) & (a.wide_map ? 63 : 31);
    for (int r = 0; r < R; r++) {
      u16 e = ppu->vram[mapWord(base, sy + r, tc)];
      // World mode stores straight at the world position and is finished after this loop. History
      // mode collects first, because the kept columns must be realigned before the map is updated.
      if (!a.retain_history) {
        if (inMap(wx + c, wy + r)) writeGame(a, wx + c, wy + r, e);
      } else {
        cur.e[r][c] = e;
        cur.f[r][c] = !blankEntry(e);
      }
    }
  }
  if (!a.retain_history) return;

  bool wrap = false;
  if (a.have_prev_snapshot) {
    // Detects the fine scroll passing a tile boundary, such as 6 to 1 with 8-pixel tiles. The
    // snapshot comparisons are not used on such a frame.
    int pf = a.prev_scroll_y & (T - 1), cf = a.scroll_y & (T - 1);
    wrap = (pf >= T - 3 && cf <= 2) || (pf <= 2 && cf >= T - 3);
  }
  int world_dty = 0;
  // A change of more than eight rows is treated as a jump and not as scrolling, so it gives no
  // movement.
  if (a.have_prev_world && wy - a.prev_world_row >= -8 && wy - a.prev_world_row <= 8) world_dty = wy - a.prev_world_row;
  Estimate e = estimate(a, cur, wx, wrap);
  int apply = decide(a, cur, e, wx, wrap, world_dty);

  bool quiet = e.est == 0 && e.mass == 0 && e.reveal == 0 && e.deck_d == 0 && world_dty == 0 && apply == 0;
  // At most 200 lines are printed, and after the first 16 only frames where some measure is not
  // zero.
  if (ylogOn() && s_ylog < 200 && !(s_ylog >= 16 && quiet)) {
    s_ylog++;
    fprintf(stderr,
            "[ws_ylog] est=%d mass=%d reveal=%d deck_d=%d world_dty=%d apply=%d ldeck=%d best=%d id=%d wy=%u sy=%u "
            "wrap=%d\n",
            e.est, e.mass, e.reveal, e.deck_d, world_dty, apply, e.deck, e.best, e.id, (unsigned)a.world_y,
            (unsigned)a.scroll_y, wrap ? 1 : 0);
  }
  int W = a.west_keep ? a.west_keep : 12;
  // The shift comes before the west fill, so the fill extends columns that are already in line
  // with the current rows.
  if (apply != 0) shiftHistory(a, cur, wx, W, R, apply);
  westFill(a, cur, wx, W, R);
  commit(a, cur, wx, wy, W, T);
}

// Period (4, 8 or 16) with which tilemap row q repeats from column k; 0 for none.
int foldPeriod(WsShadowLayer& a, int q, int k) {
  FoldCache& fc = a.fold[q & 31];
  if (fc.valid && fc.column == k) return fc.period;
  auto at = [&](int col) { return a.fold_vram[mapWord(a.map_base, q, col & 63)]; };
  auto repeats = [&](int p, int pairs) {
    for (int i = 0; i < pairs; i++)
      if (at(k + i) != at(k + i + p)) return false;
    return true;
  };
  // Each test spans 32 columns: 28 + 4, 24 + 8 and 16 + 16. The shortest period goes first, since
  // a row repeating every 4 also repeats every 8.
  int period = repeats(4, 28) ? 4 : repeats(8, 24) ? 8 : repeats(16, 16) ? 16 : 0;
  fc.valid = 1;
  fc.column = (u8)k;
  fc.period = (u8)period;
  return period;
}

}  // namespace

// ---- Settings.

void WsShadowSetWorld(int layer, i32 world_x, i32 world_y) {
  WsShadowLayer* a = layerOf(layer);
  if (!a) return;
  if (!a->tiles) {
    a->tiles = (u16*)calloc(kCells, sizeof(u16));
    a->valid_bits = (u8*)calloc(kCells / 8, 1);
    a->guess_bits = (u8*)calloc(kCells / 8, 1);
    a->write_stamps = (u32*)calloc(kCells, sizeof(u32));
    // A partial failure gives back everything and clears the layer's settings as well. The request
    // is not made, and the next call tries the allocation again.
    if (!a->tiles || !a->valid_bits || !a->guess_bits || !a->write_stamps) {
      freeMaps(*a);
      memset(a, 0, sizeof *a);
      return;
    }
  }
  a->requested = 1;
  if (world_x != a->world_x) a->direction = world_x > a->world_x ? 1 : -1;
  // The scroll follows the world position by default, so a separate WsShadowSetScroll must come
  // after this call to hold.
  a->world_x = a->scroll_x = world_x;
  a->world_y = a->scroll_y = world_y;
}

void WsShadowSetScroll(int layer, i32 x, i32 y) {
  if (WsShadowLayer* a = layerOf(layer)) {
    a->scroll_x = x;
    a->scroll_y = y;
  }
}

void WsShadowSetPeriodicFold(int layer) {
  // Needs no map, as the fold reads VRAM directly. The fold setting lasts until a reset, while the
  // request covers one frame step.
  if (WsShadowLayer* a = layerOf(layer)) a->requested = a->periodic_fold = 1;
}

void WsShadowSetRetainHistory(int layer, u32 flag) {
  // Pass 1 for history mode: historyModeLayer accepts exactly that value.
  if (WsShadowLayer* a = layerOf(layer)) a->retain_history = (u8)flag;
}

void WsShadowSetCaptureCols(int layer, i32 n) {
  if (WsShadowLayer* a = layerOf(layer)) a->capture_cols = n;
}

static i32 clampKeep(i32 n, i32 hi) { return n < 0 ? 0 : (n > hi ? hi : n); }

void WsShadowSetWestKeep(int layer, i32 n) {
  if (WsShadowLayer* a = layerOf(layer)) a->west_keep = clampKeep(n, 32);
}

void WsShadowSetEastKeep(int layer, i32 n) {
  if (WsShadowLayer* a = layerOf(layer)) a->east_keep = clampKeep(n, 32);
}

void WsShadowSetRejectEastEcho(int layer, u32 flag) {
  if (WsShadowLayer* a = layerOf(layer)) a->reject_east_echo = (u8)flag;
}

void WsShadowSetRespectGameWrites(int layer, i32 frames) {
  if (WsShadowLayer* a = layerOf(layer)) a->respect_game_writes = clampKeep(frames, 250);
}

void WsShadowSetBlankTile(int layer, u32 entry) {
  if (WsShadowLayer* a = layerOf(layer)) a->blank_tile = entry < 0x10000 ? entry + 1 : 0;
}

void WsShadowReset() {
  // Keeps the allocated maps and the configured sizes; contents, requests and the comparison state
  // go.
  for (WsShadowLayer& a : s_layers) {
    clearMaps(a);
    a.requested = a.active = a.periodic_fold = 0;
    a.have_prev_world = a.retain_armed = a.have_prev_snapshot = 0;
    a.prev_cols = a.prev_rows = 0;
    memset(a.fold, 0, sizeof a.fold);
  }
}

// ---- Per frame and per write.

void WsShadowFrame(Ppu* ppu) {
  s_frames++;
  for (int L = 0; L < 2; L++) frameLayer(s_layers[L], L, ppu);
}

void WsShadowOnVramWrite(u32 vram_word_address, u16 value) {
  for (WsShadowLayer& a : s_layers) {
    if (a.active != 1 || !a.tiles) continue;
    // Addresses below the base wrap to large offsets, so one comparison rejects writes on either
    // side of the tilemap.
    u32 rel = (vram_word_address - a.map_base) & 0xFFFF;
    if (rel >= 1024u * (1u + a.wide_map)) continue;
    int shift = shiftOf(a);
    int s = a.world_x >> (shift + 5);
    // The tilemap half written to must match the parity of the 32-column world block. If the view
    // starts in block 3 and half 0 is written, the entry belongs to block 4 when moving right, or
    // block 2 when moving left.
    if (a.wide_map && (int)((rel >> 10) & 1) != (s & 1)) s += a.direction < 0 ? -1 : 1;
    long col = (long)s * 32 + (rel & 31);
    int r0 = a.world_y >> shift;
    // Finds the world row within 32 of the top of the view that maps to this tilemap row. With r0
    // = 40 and tilemap row 3, (3 - 40) & 31 = 27 gives row 67.
    long row = r0 + (((int)(rel >> 5) - r0) & 31);
    if (!inMap(col, row)) continue;
    writeGame(a, (int)col, (int)row, value);
    if (a.respect_game_writes) {
      // One more than the frame count, so 0 can mean no write; a count that wraps to 0 is stored
      // as 1.
      u32 stamp = s_frames + 1;
      a.write_stamps[cellIndex((int)col, (int)row)] = stamp ? stamp : 1;
    }
  }
}

// ---- Lookups.

bool WsShadowLayerActive(int layer) {
  const WsShadowLayer* a = layerOf(layer);
  return a && a->active == 1 && (a->periodic_fold || a->tiles);
}

u16 WsShadowTile(int layer, int x, int y, int hscroll, u32 address, u16 entry) {
  WsShadowLayer* a = layerOf(layer);
  if (!a || a->active != 1) return entry;
  int shift = shiftOf(*a), T = 1 << shift;
  // Tiles wholly on the normal screen keep the fetched entry. One that crosses either edge is
  // looked up like a margin tile.
  if (x >= 0 && x + T <= 256) return entry;
  bool left = x < 0;
  u64* stats = s_marginStats[layer];

  // History rows start at the top of the view, so only the fine scroll is added back. With
  // scroll_y = 13, y = 21 and 8-pixel tiles, 8 + 5 = 13 falls in row 1, the row the snapshot
  // stored it in.
  long row = a->retain_history ? (long)((y - a->scroll_y) & 1023) + (a->scroll_y & (T - 1))
                               : (long)((y - a->scroll_y) & 1023) + a->world_y;
  long col = (long)a->world_x + x;
  if (a->tiles && row >= 0 && col >= 0) {
    long tc = col >> shift, tr = row >> shift;
    if (inMap(tc, tr) && isValid(*a, (int)tc, (int)tr)) {
      stats[left ? kHitLeft : kHitRight]++;
      return a->tiles[cellIndex((int)tc, (int)tr)];
    }
    stats[left ? kMissLeft : kMissRight]++;
  }

  if (a->periodic_fold && a->fold_vram) {
    u32 rel = (address - a->map_base) & 0xFFFF;
    if (rel <= 0x7FF) {
      int q = (int)(rel >> 5) & 31;
      int k = (hscroll >> shift) & 63;
      int period = foldPeriod(*a, q, k);
      if (period) {
        // Distance from the first visible column around a 64-column ring. With k = 10 and period
        // 4, column 45 is 35 away and column 9 is 63 away; both leave remainder 3 and take column
        // 13. Below 32 the tile is in the visible run and stands.
        int h = (((rel >= 0x400) ? 32 : 0) + (int)(rel & 31) - k) & 63;
        if (h < 32) return entry;
        stats[left ? kFoldLeft : kFoldRight]++;
        return a->fold_vram[mapWord(a->map_base, q, (k + h % period) & 63)];
      }
    }
  }
  if (a->blank_tile) {
    stats[left ? kBlankLeft : kBlankRight]++;
    return (u16)(a->blank_tile - 1);
  }
  stats[left ? kFallbackLeft : kFallbackRight]++;
  return entry;
}

i32 WsShadowWorldX(int layer) { return layerOf(layer) ? s_layers[layer].world_x : 0; }
i32 WsShadowWorldY(int layer) { return layerOf(layer) ? s_layers[layer].world_y : 0; }
i32 WsShadowScrollX(int layer) { return layerOf(layer) ? s_layers[layer].scroll_x : 0; }
i32 WsShadowScrollY(int layer) { return layerOf(layer) ? s_layers[layer].scroll_y : 0; }

i32 WsShadowPresentWorldY(int layer) {
  const WsShadowLayer* a = layerOf(layer);
  if (!a) return 0;
  // Matches the row origin WsShadowTile uses, so callers work from the same vertical position in
  // either mode.
  return a->retain_history == 1 ? a->scroll_y : a->world_y;
}

int WsShadowLookupWorldTile(int layer, u32 column, u32 row, u16* out) {
  const WsShadowLayer* a = layerOf(layer);
  // out is left untouched whenever 0 is returned.
  if (!a || !out || !a->tiles || column >= (u32)kCols || row >= (u32)kRows) return 0;
  if (!isValid(*a, (int)column, (int)row)) return 0;
  *out = a->tiles[cellIndex((int)column, (int)row)];
  return 1;
}

int WsShadowDebugCell(int layer, u32 column, u32 row, u16* out) {
  const WsShadowLayer* a = layerOf(layer);
  if (!a || !a->tiles || column >= (u32)kCols || row >= (u32)kRows) return 0;
  size_t i = cellIndex((int)column, (int)row);
  if (!bitAt(a->valid_bits, i)) return 0;
  if (out) *out = a->tiles[i];
  // 2 marks a prefilled guess and 1 an entry stored as the game's own.
  return bitAt(a->guess_bits, i) ? 2 : 1;
}

void WsShadowGetMarginStats(int layer, u64* out12) {
  if (!out12) return;
  if (layerOf(layer))
    memcpy(out12, s_marginStats[layer], sizeof s_marginStats[layer]);
  else
    memset(out12, 0, sizeof s_marginStats[0]);
}

// ---- Filling the map from outside.

static WsShadowLayer* worldModeLayer(int layer) {
  WsShadowLayer* a = layerOf(layer);
  // A request is enough, so the map can be filled between WsShadowSetWorld and the frame step that
  // activates the layer.
  if (!a || a->retain_history != 0 || !a->tiles || !(a->active || a->requested)) return nullptr;
  return a;
}

static WsShadowLayer* historyModeLayer(int layer) {
  WsShadowLayer* a = layerOf(layer);
  if (!a || a->retain_history != 1 || !a->tiles || !(a->active || a->requested)) return nullptr;
  return a;
}

void WsShadowPrefillTile(int layer, u32 column, u32 row, u16 entry) {
  WsShadowLayer* a = worldModeLayer(layer);
  if (!a) return;
  u64* stats = s_marginStats[layer];
  if (column >= (u32)kCols || row >= (u32)kRows) {
    stats[kPrefill]++;
    return;
  }
  size_t i = cellIndex((int)column, (int)row);
  // A guess may fill an empty cell or correct an earlier guess, but an entry stored as the game's
  // own is left alone.
  if (!bitAt(a->valid_bits, i)) {
    writeGuess(*a, (int)column, (int)row, entry);
    stats[kPrefill]++;
  } else if (bitAt(a->guess_bits, i) && a->tiles[i] != entry) {
    writeGuess(*a, (int)column, (int)row, entry);
    stats[kPrefillGuess]++;
  }
}

void WsShadowForceTile(int layer, u32 column, u32 row, u16 entry) {
  WsShadowLayer* a = worldModeLayer(layer);
  if (!a || column >= (u32)kCols || row >= (u32)kRows) return;
  size_t i = cellIndex((int)column, (int)row);
  u32 stamp = a->write_stamps[i];
  if (a->respect_game_writes > 0 && stamp != 0) {
    // The stamp minus one is the frame count at the write. With a limit of 2, a write at count 100
    // holds through count 102 and can be replaced at 103. Unsigned subtraction keeps the age right
    // when the counter wraps.
    u32 age = s_frames - (stamp - 1);
    if (age <= (u32)a->respect_game_writes) return;
  }
  writeGame(*a, (int)column, (int)row, entry);
}

static bool inWestViewport(const WsShadowLayer& a, u32 column, u32 row) {
  int shift = shiftOf(a);
  long west = (long)(a.world_x >> shift);
  int R = shift == 3 ? 29 : 16;
  // Accepts columns left of the view and rows counted from its top, as history mode stores them. A
  // view at or left of world column 0 has none.
  return (long)column < west && row < (u32)R && column < (u32)kCols;
}

void WsShadowPrefillWestViewportTile(int layer, u32 column, u32 row, u16 entry) {
  WsShadowLayer* a = historyModeLayer(layer);
  if (!a || !inWestViewport(*a, column, row)) return;
  // Stored as a game entry and not as a guess, so the history shift and fill treat it like a
  // column that scrolled out.
  if (!isValid(*a, (int)column, (int)row)) writeGame(*a, (int)column, (int)row, entry);
}

void WsShadowForceWestViewportTile(int layer, u32 column, u32 row, u16 entry) {
  WsShadowLayer* a = historyModeLayer(layer);
  if (!a || !inWestViewport(*a, column, row)) return;
  writeGame(*a, (int)column, (int)row, entry);
}

void WsShadowInvalidateTile(int layer, u32 column, u32 row) {
  WsShadowLayer* a = layerOf(layer);
  if (!a || !a->valid_bits || column >= (u32)kCols || row >= (u32)kRows) return;
  // Works in either mode and on an inactive layer. The emptied cell can then be prefilled again.
  setBit(a->valid_bits, cellIndex((int)column, (int)row), false);
}

// Edge continuation is done by the frame step's west fill; these entry points
// remain for callers that ask for it explicitly.
void WsShadowExtendEdges() {}
void WsShadowExtendSolidEdges() {}
void WsShadowContinueSeam() {}
