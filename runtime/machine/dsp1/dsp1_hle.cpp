// DSP-1 without firmware: the supported commands in the chip's 16-bit
// fixed-point arithmetic, and the host protocol with the chip's busy times.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/machine/dsp1/dsp1.h"

namespace {

// Signed product shifted down 15 and cut to 16 bits.
i16 mul15(int a, int b) { return (i16)((i32)a * (i32)b >> 15); }
i16 neg(i16 v) { return (i16)(-(i32)v); }
i16 wrap(i32 v) { return (i16)v; }

struct CommandInfo {
  u8 command;
  u8 params;
  u8 results;
};
const CommandInfo kCommands[] = {
    {0x00, 2, 1}, {0x20, 2, 1}, {0x02, 7, 4}, {0x04, 2, 2}, {0x06, 3, 3}, {0x08, 3, 2},
    {0x0A, 1, 4}, {0x0C, 3, 2}, {0x10, 2, 2}, {0x18, 4, 1}, {0x28, 3, 1}, {0x80, 0, 0},
};

const CommandInfo* find_command(u8 command) {
  for (const CommandInfo& c : kCommands)
    if (c.command == command) return &c;
  return nullptr;
}

// The chip's sine table entry for the top byte of a non-negative angle.
i16 table_sine(int angle) {
  double v = 32768.0 * std::sin(angle * M_PI / 32768.0);
  if (v >= 32767.0) return 0x7FFF;
  if (v <= -32768.0) return -32768;
  return (i16)std::trunc(v);
}

}  // namespace

i16 dsp1_sin(i16 a) {
  // The half turn has to leave here: neg would return it unchanged and the recursion below would
  // never end.
  if (a == -32768) return 0;
  if (a < 0) return neg(dsp1_sin(neg(a)));
  int base = a & 0x7F00;
  int s = table_sine(base);
  int c = table_sine((i16)(base + 0x4000));
  // First-order step from the table entry: 102944 is pi times 32768, so the low byte becomes an
  // angle in Q15 radians that scales the cosine. For 0x3FFF the entry 32758 gains 804 * 801 >> 15
  // = 19, and 32777 is then cut to 0x7FFF.
  int r = s + ((c * (((a & 0xFF) * 102944) >> 15)) >> 15);
  return (i16)(r > 0x7FFF ? 0x7FFF : r);
}

i16 dsp1_cos(i16 a) {
  if (a == -32768) return -32768;
  if (a < 0) a = neg(a);
  int base = a & 0xFF00;
  int s = table_sine(base);
  int c = table_sine((i16)(base + 0x4000));
  int r = c - ((s * (((a & 0xFF) * 102944) >> 15)) >> 15);
  return (i16)(r < -32768 ? -32767 : r);
}

namespace {

// Shifts v so that its first bit unlike the sign sits at bit 14.
void normalize(i16 v, i16* mantissa, int* exponent) {
  int shift = 15;
  // 0 and -1 have no bit unlike the sign, so the search below would find nothing to stop at; they
  // keep the full shift of 15. For 3 the top bit is 1, the shift 13 and the mantissa 0x6000.
  if (v != 0 && v != -1) {
    u16 x = (u16)(v < 0 ? ~v : v);
    int top = 15;
    while (!(x >> top & 1)) top--;
    shift = 14 - top;
  }
  *mantissa = (i16)(u16)((u32)(u16)v << shift);
  *exponent -= shift;
}

// The same for a 32-bit value brought to bit 29; the shift is returned as is.
void normalize_double(i32 w, i16* mantissa, int* shift) {
  int sh = 30;
  if (w != 0 && w != -1) {
    u32 x = (u32)(w < 0 ? ~w : w);
    int top = 31;
    while (!(x >> top & 1)) top--;
    sh = top >= 29 ? 0 : 29 - top;
  }
  u16 m = (u16)(((u32)w << sh) >> 15);
  if (sh == 4) m &= 0xFFF0;
  *mantissa = (i16)m;
  *shift = sh;
}

// Mantissa and exponent of 1 / (c * 2^e).
void inverse(i16 c, int e, i16* result, int* resultExponent) {
  // A zero divisor yields the largest mantissa with exponent 47, so callers go on with a huge
  // value instead of dividing by zero.
  if (c == 0) {
    *result = 0x7FFF;
    *resultExponent = 47;
    return;
  }
  i32 f = c == -32768 ? 0x7FFF : (c < 0 ? -c : c);
  while (f < 0x4000) {
    f <<= 1;
    e--;
  }
  // Exactly one half has the reciprocal 2. The positive side stores it as 0x7FFF with exponent 1 -
  // e; -2 fits exactly as 0xC000 with the exponent one higher.
  if (f == 0x4000) {
    if (c > 0) {
      *result = 0x7FFF;
    } else {
      *result = (i16)0xC000;
      e--;
    }
  } else {
    u32 fc = (u32)f & ~0x7Fu;
    // The seed is 2^29 / f rounded, taken from f's upper bits only, and two Newton steps refine
    // it. With c = 0x6000 and e = 0, g is 21845 and the result is 21846 with exponent 1, which is
    // 4/3.
    u32 g = (fc / 2 + 0x20000000u) / fc;
    if (g > 0x7FFF) g = 0x7FFF;
    i32 gi = (i32)g;
    i16 g1 = (i16)((gi + ((-(gi * ((f * gi) >> 15))) >> 15)) << 1);
    i32 g2 = g1 + ((-(((f * g1) >> 15) * g1)) >> 15);
    i16 r = (i16)(2 * g2);
    *result = c < 0 ? neg(r) : r;
  }
  *resultExponent = 1 - e;
}

// A positive exponent saturates a nonzero mantissa, however small, and the negative limit is
// -32767. Shifts of 16 or more return 0, where an arithmetic shift would leave -1 for a negative
// m.
i16 denormalize_and_clip(i16 m, int e) {
  if (e > 0) return m > 0 ? 0x7FFF : m < 0 ? -32767 : 0;
  if (e < 0) return -e < 16 ? (i16)(m >> -e) : 0;
  return m;
}

// Square root of k/64 of full scale, rounded down: node 16 is 16383 and node 64 is 32767. The two
// loops correct a double root that was rounded to the wrong side.
i32 distance_node(int k) {
  u64 v = (u64)k * 0x3FFF0005ull / 64;
  u64 r = (u64)std::sqrt((double)v);
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return (i32)r;
}

i32 sum_squares(const i16* p, int n) {
  u32 s = 0;
  for (int i = 0; i < n; i++) s += (u32)((i32)p[i] * p[i]);
  return (i32)s;
}

// Turns the two angles into the screen normal, moves from the given point along it by lfe to the
// centre and back by les to g, then stores the products that cmd_project and cmd_raster reuse. The
// results are 0, the line at which cmd_raster's divisor becomes zero, and the point where the
// normal through the centre meets height zero.
bool cmd_projection(Dsp1Projection* st, const i16* p, i16* r) {
  i16 fx = p[0], fy = p[1], fz = p[2], lfe = p[3], les = p[4], aas = p[5], azs = p[6];
  // Cleared first, so a rejected angle leaves commands 0x06 and 0x0A refused until a later 0x02
  // succeeds.
  st->valid = 0;
  // The limit 0x3800 is 78.75 degrees, as 0x8000 stands for 180.
  if (azs < -0x3800 || azs > 0x3800) return false;
  st->sinAas = dsp1_sin(aas);
  st->cosAas = dsp1_cos(aas);
  st->sinAzs = dsp1_sin(azs);
  st->cosAzs = dsp1_cos(azs);
  st->nx = mul15(st->sinAzs, neg(st->sinAas));
  st->ny = mul15(st->sinAzs, st->cosAas);
  st->nz = mul15(st->cosAzs, 0x7FFF);
  i16 centreX = wrap(fx + mul15(lfe, st->nx));
  i16 centreY = wrap(fy + mul15(lfe, st->ny));
  i16 centreZ = wrap(fz + mul15(lfe, st->nz));
  st->gx = wrap(centreX - mul15(les, st->nx));
  st->gy = wrap(centreY - mul15(les, st->ny));
  st->gz = wrap(centreZ - mul15(les, st->nz));
  st->gLes = les;
  int e = 0;
  normalize(les, &st->cLes, &e);
  st->eLes = (i16)e;
  i16 c;
  e = 0;
  normalize(centreZ, &c, &e);
  st->vPlaneC = c;
  st->vPlaneE = (i16)e;
  i16 s1;
  int t1;
  inverse(st->cosAzs, 0, &s1, &t1);
  normalize(mul15(c, s1), &c, &e);
  e += t1;
  i16 dd = denormalize_and_clip(c, e);
  st->vOffset = mul15(st->cosAzs, les);
  i16 s2;
  int e2;
  inverse(st->sinAzs, 0, &s2, &e2);
  normalize(st->vOffset, &c, &e2);
  normalize(mul15(c, s2), &c, &e2);
  i16 vva = denormalize_and_clip(neg(c), e2);
  i16 t = mul15(st->sinAzs, dd);
  i16 cx = wrap(centreX + mul15(st->sinAas, t));
  i16 cy = wrap(centreY - mul15(t, st->cosAas));
  i16 secC;
  int secE;
  inverse(st->cosAzs, 0, &secC, &secE);
  st->secAzsC2 = secC;
  st->secAzsE2 = (i16)secE;
  st->valid = 1;
  r[0] = 0;
  r[1] = vva;
  r[2] = cx;
  r[3] = cy;
  return true;
}

bool cmd_project(const Dsp1Projection* st, const i16* p, i16* r) {
  if (!st->valid) return false;
  i16 pk[3];
  int ek[3];
  normalize_double((i32)p[0] - st->gx, &pk[0], &ek[0]);
  normalize_double((i32)p[1] - st->gy, &pk[1], &ek[1]);
  normalize_double((i32)p[2] - st->gz, &pk[2], &ek[2]);
  // The component with the smallest shift is the largest; the others are shifted down to its
  // scale. For differences of 1000, 10 and 10 the shifts are 20, 26 and 26, and q becomes 15999,
  // 160 and 160.
  int refE = ek[0] - 1;
  for (int i = 1; i < 3; i++)
    if (ek[i] - 1 < refE) refE = ek[i] - 1;
  i16 q[3];
  for (int i = 0; i < 3; i++) {
    int d = (ek[i] - 1) - refE;
    i16 half = (i16)(pk[i] >> 1);
    q[i] = d == 0 ? mul15(half, 0x7FFF) : d <= 15 ? (i16)(half >> d) : 0;
  }
  i16 s = wrap(-mul15(st->nx, q[0]) - mul15(st->ny, q[1]) - mul15(st->nz, q[2]));
  // q is the difference scaled by 2^(refE - 15), so this shift returns twice the depth along the
  // normal and the next line halves it. There -1 is made 0, because shifting it would leave -1.
  i64 a = refE <= 16 ? (i64)((u64)(i64)s << (16 - refE)) : (i64)s >> (refE - 16);
  a = a == -1 ? 0 : a >> 1;
  i16 c10;
  int e2;
  normalize_double((i32)(u32)((u64)a + (u16)st->gLes), &c10, &e2);
  i16 c4;
  int ec;
  inverse(c10, 0, &c4, &ec);
  i16 l = mul15(c4, st->cLes);
  i16 h = wrap(mul15(q[0], mul15(st->cosAas, 0x7FFF)) + mul15(q[1], mul15(st->sinAas, 0x7FFF)));
  i16 c19;
  int e7 = 0;
  normalize(mul15(h, l), &c19, &e7);
  i16 hh = denormalize_and_clip(c19, st->eLes + e2 - refE + 1 + e7);
  i16 w = wrap(mul15(q[1], mul15(st->cosAas, st->cosAzs)) + mul15(q[2], mul15(neg(st->sinAzs), 0x7FFF)) +
               mul15(q[0], mul15(st->cosAzs, neg(st->sinAas))));
  i16 c25;
  int e6 = 0;
  normalize(mul15(w, l), &c25, &e6);
  i16 vv = denormalize_and_clip(c25, st->eLes + e2 - refE + 1 + e6);
  i16 c6;
  // ec goes on from the inverse above. mm is about 256 * les / divisor: with both at 256 the
  // exponent is -7 and 32766 >> 7 gives 255.
  normalize(mul15(c4, st->cLes), &c6, &ec);
  i16 mm = denormalize_and_clip(c6, e2 + ec + st->eLes - 22);
  r[0] = hh;
  r[1] = vv;
  r[2] = mm;
  return true;
}

bool cmd_raster(const Dsp1Projection* st, const i16* p, i16* r) {
  if (!st->valid) return false;
  i16 c;
  int e;
  // Exponent 7 makes the quotient 256 times the centre's height over this line's divisor, so a
  // quotient of 0x0100 stands for 1.
  inverse(wrap(mul15(p[0], st->sinAzs) + st->vOffset), 7, &c, &e);
  e += st->vPlaneE;
  i16 c1 = mul15(c, st->vPlaneC);
  // Has to be taken before the next normalize changes e; the second pair of results starts from
  // the same c1 but adds the secant's exponent.
  int e1 = e + st->secAzsE2;
  normalize(c1, &c, &e);
  c = denormalize_and_clip(c, e);
  r[0] = mul15(st->cosAas, c);
  r[2] = mul15(c, st->sinAas);
  normalize(mul15(st->secAzsC2, c1), &c, &e1);
  c = denormalize_and_clip(c, e1);
  r[1] = mul15(c, neg(st->sinAas));
  r[3] = mul15(c, st->cosAas);
  return true;
}

bool cmd_distance(const i16* p, i16* r) {
  i32 s = sum_squares(p, 3);
  if (s == 0) {
    r[0] = 0;
    return true;
  }
  i16 m;
  int sh;
  normalize_double(s, &m, &sh);
  // An odd shift is made even by halving the mantissa, since the root is shifted back by half of
  // sh at the end. For 1024, 0, 0 the shift is 9, u is 0x2000, k is 16 and the result is 16383 >>
  // 4 = 1023.
  int u = m >> (sh & 1);
  int k = u >> 9;
  // A sum from 2^30 up to 2^31 - 1 sets the sign bit of m and makes k negative, so three
  // components of 20000 make the command fail.
  if (k < 16 || k > 63) return false;
  i32 lo = distance_node(k), hi = distance_node(k + 1), d = hi - lo;
  i32 v = lo + ((d * (u & 0x1FF)) >> 9);
  if (u & 0x200) v -= d;
  r[0] = (i16)(v >> (sh >> 1));
  return true;
}

}  // namespace

bool dsp1_hle_command_shape(u8 command, int* params, int* results) {
  const CommandInfo* info = find_command(command);
  if (!info) return false;
  if (params) *params = info->params;
  if (results) *results = info->results;
  return true;
}

void dsp1_hle_state_reset(Dsp1Projection* state) {
  if (state) memset(state, 0, sizeof(*state));
}

bool dsp1_hle_execute_state(Dsp1Projection* st, u8 command, const i16* p, int paramCount, i16* r, int capacity,
                            int* resultCount) {
  // Stays 0 on each failing path. The arguments are checked before a result is written; p may be
  // null only for 0x80, and capacity counts words.
  if (resultCount) *resultCount = 0;
  const CommandInfo* info = find_command(command);
  if (!info || !r || (!p && command != 0x80) || paramCount != info->params || capacity < info->results) return false;
  if ((command == 0x02 || command == 0x06 || command == 0x0A) && !st) return false;
  bool ok = true;
  switch (command) {
    case 0x00: r[0] = mul15(p[0], p[1]); break;
    case 0x20: r[0] = (i16)(mul15(p[0], p[1]) | 1); break;
    case 0x02: ok = cmd_projection(st, p, r); break;
    case 0x04:
      r[0] = mul15(p[1], dsp1_sin(p[0]));
      r[1] = mul15(p[1], dsp1_cos(p[0]));
      break;
    case 0x06: ok = cmd_project(st, p, r); break;
    case 0x08: {
      u32 t = 2u * (u32)sum_squares(p, 3);
      r[0] = (i16)(u16)t;
      r[1] = (i16)(u16)(t >> 16);
      break;
    }
    case 0x0A: ok = cmd_raster(st, p, r); break;
    case 0x0C: {
      i16 s = dsp1_sin(p[0]), c = dsp1_cos(p[0]);
      r[0] = wrap(mul15(s, p[2]) + mul15(c, p[1]));
      r[1] = wrap(mul15(c, p[2]) - mul15(s, p[1]));
      break;
    }
    case 0x10: {
      int e;
      inverse(p[0], p[1], &r[0], &e);
      r[1] = (i16)e;
      break;
    }
    case 0x18: {
      u32 t = (u32)sum_squares(p, 3) - (u32)((i32)p[3] * p[3]);
      r[0] = (i16)((i32)t >> 15);
      break;
    }
    case 0x28: ok = cmd_distance(p, r); break;
    case 0x80: break;
  }
  if (!ok) return false;
  if (resultCount) *resultCount = info->results;
  return true;
}

bool dsp1_hle_execute(u8 command, const i16* params, int paramCount, i16* results, int capacity, int* resultCount) {
  // No projection is passed, so 0x02, 0x06 and 0x0A fail here; they need dsp1_hle_execute_state
  // with a record kept between calls.
  return dsp1_hle_execute_state(nullptr, command, params, paramCount, results, capacity, resultCount);
}

bool dsp1_hle_failed(Dsp1* dsp1) { return dsp1 && dsp1->hle.phase == kDsp1PhaseStopped; }
u8 dsp1_hle_failed_command(Dsp1* dsp1) { return dsp1 ? dsp1->hle.failedCommand : 0; }

// ---------------------------------------------------------------------------
// Host protocol

namespace {

// Exact parameter values pick the time; an unlisted first parameter costs 503 cycles, about 66
// microseconds at kDsp1ChipHz.
u32 projection_cycles(const i16* p) {
  u16 fx = (u16)p[0], aas = (u16)p[5];
  if (fx == 0x0EE0) return aas == 0x8000 ? 505 : aas == 0x00C0 ? 517 : 521;
  if (fx == 0x0880) return 529;
  if (fx == 0x0800) return 483;
  return 503;
}

// Depends on the last 0x02 through its saved parameters as well as on this call's point.
// Coordinates are compared unsigned, so negative ones count as large.
u32 project_cycles(const i16* saved, const i16* p) {
  u16 fx = (u16)saved[0], aas = (u16)saved[5];
  u16 x = (u16)p[0], y = (u16)p[1];
  if (fx == 0x0800) return y < 0x0B10 ? 336 : 334;
  if (fx != 0x0EE0) return 338;
  if (x <= 0x0430) return aas == 0x00C0 ? 327 : aas == 0x8000 ? 339 : 334;
  if (x == 0x0EE0) {
    if (aas == 0x8000) return 321;
    if (aas == 0x00C0) return y == 0x0A50 ? 342 : (y == 0x0B10 || y == 0x0BD0) ? 346 : 344;
    return y == 0x0BD0 ? 298 : 338;
  }
  if (x == 0x0E60) {
    if (aas == 0x00C0) return (y & 0x80) ? 351 : 353;
    return aas == 0x8000 ? 353 : 356;
  }
  return 338;
}

u32 busy_cycles(const Dsp1HleBlock& h) {
  switch (h.command) {
    case 0x00:
    case 0x20:
    case 0x04:
    case 0x0C: return 4;
    case 0x02: return projection_cycles(h.input);
    case 0x06: return project_cycles(h.saved, h.input);
    case 0x08:
    case 0x18: return 6;
    case 0x0A: return 130;
    case 0x10: return 40;
    case 0x28: return 65;
    default: return 2;
  }
}

void set_countdown(Dsp1* d, u32 cycles) {
  d->hle.countdown = cycles;
  d->rqm = 0;
}

void log_access(Dsp1* d, u8 value, bool write) {
  Dsp1HostAccess& e = d->hostRing[d->hostAccessCount % 32];
  e.masterClock = d->lastMasterClock;
  e.value = value;
  e.write = write;
  e.status = (u8)(d->rqm << 7 | d->drs << 4 | d->drc << 2);
  e.phase = d->hle.phase;
  e.command = d->hle.command;
  e.paramIndex = d->hle.paramIndex;
  e.resultIndex = d->hle.resultIndex;
  e.spare = 0;
  d->hostAccessCount++;
}

void stop(Dsp1* d, u8 command) {
  Dsp1HleBlock& h = d->hle;
  h.phase = kDsp1PhaseStopped;
  h.failedCommand = command;
  // Nothing may raise RQM again: the countdown goes with the chip.
  h.countdown = 0;
  d->drc = 1;
  d->drs = 0;
  d->rqm = 0;
  u64 shown = d->hostAccessCount < 32 ? d->hostAccessCount : 32;
  for (u64 i = d->hostAccessCount - shown; i < d->hostAccessCount; i++) {
    const Dsp1HostAccess& e = d->hostRing[i % 32];
    fprintf(stderr,
            "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
            (unsigned long long)e.masterClock, e.write ? 'W' : 'R', e.value, e.status, e.phase, e.command,
            e.paramIndex, e.resultIndex);
  }
  fprintf(stderr, "[dsp1] HLE stopped on unsupported or invalid command %02x; provide DSP-1 firmware to continue\n",
          command);
}

void end_command(Dsp1* d) {
  Dsp1HleBlock& h = d->hle;
  h.phase = kDsp1PhaseCommand;
  h.command = 0;
  h.paramCount = h.resultCount = 0;
  h.paramIndex = h.resultIndex = 0;
  h.interrupted = 0;
  d->drc = 1;
  d->drs = 0;
}

// Runs the current command on its parameters; false when it failed.
bool run_command(Dsp1* d) {
  Dsp1HleBlock& h = d->hle;
  int count = 0;
  return dsp1_hle_execute_state(&h.proj, h.command, h.input, h.paramCount, h.output, 4, &count);
}

void setup_results(Dsp1* d) {
  Dsp1HleBlock& h = d->hle;
  int results = 0;
  dsp1_hle_command_shape(h.command, nullptr, &results);
  h.resultCount = (u8)results;
  h.resultIndex = 0;
  h.interrupted = 0;
  if (results) {
    h.phase = kDsp1PhaseResults;
    d->drc = 0;
  } else {
    end_command(d);
  }
  d->drs = 0;
}

// Data-register accesses with no catch-up between them still cost the chip time.
void charge_access(Dsp1* d) {
  Dsp1HleBlock& h = d->hle;
  // A host polling at an unchanged master clock would otherwise not see the countdown move, so
  // repeated accesses each take 6 cycles off: 10 becomes 4, then 0 with RQM raised.
  if (h.accessSeen && h.accessClock == d->lastMasterClock && h.countdown) {
    if (h.countdown <= 6) {
      h.countdown = 0;
      d->rqm = 1;
    } else {
      h.countdown -= 6;
    }
  }
  h.accessClock = d->lastMasterClock;
  h.accessSeen = 1;
}

void write_command(Dsp1* d, u8 value) {
  Dsp1HleBlock& h = d->hle;
  d->commandCounts[value]++;
  const CommandInfo* info = find_command(value);
  if (!info) {
    stop(d, value);
    return;
  }
  h.command = value;
  h.paramCount = info->params;
  h.resultCount = info->results;
  h.paramIndex = h.resultIndex = 0;
  h.interrupted = 0;
  memset(h.input, 0, sizeof(h.input));
  if (info->params) {
    h.phase = kDsp1PhaseParams;
    d->drc = 0;
    d->drs = 0;
  } else {
    // Only 0x80 gets here: it has no parameters and no results, so setup_results ends it at once.
    run_command(d);
    setup_results(d);
  }
  set_countdown(d, 2);
}

void write_param(Dsp1* d, u8 value) {
  Dsp1HleBlock& h = d->hle;
  u16& word = reinterpret_cast<u16&>(h.input[h.paramIndex / 2]);
  // Low byte first: 0x34 and then 0x12 make 0x1234. DRS is set between the two, and RQM is not
  // dropped until the word is whole.
  word = (h.paramIndex & 1) ? (u16)((word & 0x00FF) | value << 8) : (u16)((word & 0xFF00) | value);
  h.paramIndex++;
  d->drs = h.paramIndex & 1;
  if (h.paramIndex == h.paramCount * 2) {
    if (h.command == 0x02) memcpy(h.saved, h.input, sizeof(h.saved));
    if (!run_command(d)) {
      stop(d, h.command);
      return;
    }
    // Worked out before setup_results, which clears h.command when a command has no results.
    u32 busy = busy_cycles(h);
    setup_results(d);
    set_countdown(d, busy);
  } else if ((h.paramIndex & 1) == 0) {
    set_countdown(d, 2);
  }
}

// After the last byte of a result word: the next word, the next raster line
// or the end of the command.
void result_word_done(Dsp1* d, bool allowNextLine) {
  Dsp1HleBlock& h = d->hle;
  if (h.resultIndex < h.resultCount * 2) {
    set_countdown(d, 2);
    return;
  }
  // A raster command does not end by itself: once its last word is read the line number goes up by
  // one and the next four words are ready after 121 cycles. A host write during the delivery stops
  // this.
  if (allowNextLine && h.command == 0x0A && !h.interrupted) {
    h.input[0] = wrap(h.input[0] + 1);
    if (!run_command(d)) {
      stop(d, h.command);
      return;
    }
    setup_results(d);
    set_countdown(d, 121);
    return;
  }
  end_command(d);
  set_countdown(d, 3);
}

}  // namespace

void dsp1_hle_reset(Dsp1* d) {
  // The projection goes too, so 0x06 and 0x0A fail until a new 0x02.
  memset(&d->hle, 0, sizeof(d->hle));
  d->hle.phase = kDsp1PhaseCommand;
  d->drc = 1;
  d->drs = 0;
  d->rqm = 1;
}

void dsp1_hle_elapse(Dsp1* d, u64 cycles) {
  Dsp1HleBlock& h = d->hle;
  if (!h.countdown) return;
  if (cycles >= h.countdown) {
    h.countdown = 0;
    d->rqm = 1;
  } else {
    h.countdown -= (u32)cycles;
  }
}

void dsp1_hle_write(Dsp1* d, u8 value) {
  charge_access(d);
  log_access(d, value, true);
  Dsp1HleBlock& h = d->hle;
  switch (h.phase) {
    case kDsp1PhaseCommand: write_command(d, value); break;
    case kDsp1PhaseParams: write_param(d, value); break;
    case kDsp1PhaseResults:
      // The byte is lost, but it uses up one result byte.
      h.interrupted = 1;
      h.resultIndex++;
      d->drs = h.resultIndex & 1;
      // Passing false keeps a raster command from going on to the next line: a write that uses up
      // the last byte ends it.
      if ((h.resultIndex & 1) == 0) result_word_done(d, false);
      break;
    default: break;
  }
}

u8 dsp1_hle_read(Dsp1* d) {
  charge_access(d);
  Dsp1HleBlock& h = d->hle;
  u8 value = 0;
  // A read outside the results phase or while RQM is low returns 0 and moves no index.
  if (h.phase == kDsp1PhaseResults && d->rqm) {
    u16 word = (u16)h.output[h.resultIndex / 2];
    value = (h.resultIndex & 1) ? (u8)(word >> 8) : (u8)word;
    h.resultIndex++;
    d->drs = h.resultIndex & 1;
    if ((h.resultIndex & 1) == 0) result_word_done(d, true);
  }
  log_access(d, value, false);
  return value;
}

// Keeps a loaded block's phase, counts and indexes consistent, so that no
// index reaches past the parameter or result words.
void dsp1_hle_sanitize(Dsp1* d) {
  Dsp1HleBlock& h = d->hle;
  h.proj.valid = h.proj.valid ? 1 : 0;
  h.interrupted = h.interrupted ? 1 : 0;
  h.accessSeen = h.accessSeen ? 1 : 0;
  if (h.phase > kDsp1PhaseStopped) h.phase = kDsp1PhaseStopped;
  if (h.phase == kDsp1PhaseParams || h.phase == kDsp1PhaseResults) {
    const CommandInfo* info = find_command(h.command);
    // The indexes count bytes and the table counts words, hence the doubling. When the index fits,
    // both counts are taken from kCommands and not from the loaded block.
    bool fits = info && (h.phase == kDsp1PhaseParams ? info->params && h.paramIndex < info->params * 2
                                                     : info->results && h.resultIndex < info->results * 2);
    if (fits) {
      h.paramCount = info->params;
      h.resultCount = info->results;
    } else {
      end_command(d);
    }
  }
}
