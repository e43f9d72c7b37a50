// Colour look-up profiles. Each profile models a tube: a display gamma and
// gain, the tube's primaries and a raised black level, re-encoded for an sRGB
// screen. The 32,768-entry table is built once per request; mapping a frame is
// one table read per pixel.
#include "runtime/ppu/ppu_color_profile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"

static u32* g_lut;   // XRGB8888 per BGR555 colour
static u8 g_active;  // a built table is in force

struct ColorProfile {
  const char* name;
  const char* display_name;
  double gamma, gain, black;
  double rx, ry, gx, gy, bx, by;
};

static const ColorProfile kProfiles[4] = {
    {"raw", "Raw", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"crt", "CRT", 2.4, 0.92, 0.004, 0.63, 0.34, 0.31, 0.595, 0.155, 0.07},
    {"composite", "Composite", 2.5, 0.9, 0.012, 0.63, 0.34, 0.31, 0.595, 0.155, 0.07},
    {"trinitron", "Trinitron", 2.35, 0.95, 0.002, 0.625, 0.34, 0.28, 0.595, 0.155, 0.07},
};

int snes_color_lut_kind_from_name(const char* name, int* out) {
  if (!name || !out) return 0;
  for (int k = 0; k < 4; k++) {
    if (strcmp(name, kProfiles[k].name) == 0) {
      *out = k;
      return 1;
    }
  }
  return 0;
}

const char* snes_color_lut_kind_name(int kind) {
  return kind >= 0 && kind <= 3 ? kProfiles[kind].display_name : "Raw";
}

// The tube's linear RGB to linear sRGB: its primaries to XYZ scaled to the
// D65 white, then XYZ to sRGB (IEC 61966-2-1).
static void profile_matrix(const ColorProfile& p, double m[3][3]) {
  static const double kWhite[3] = {0.9504559270516716, 1.0, 1.0890577507598784};
  static const double kXyzToSrgb[3][3] = {
      {3.2409699419045217, -1.5373831775700935, -0.49861076029300333},
      {-0.96924363628088, 1.8759675015077206, 0.041555057407175605},
      {0.05563007969699363, -0.2039769588889765, 1.0569715142428784},
  };
  const double xy[3][2] = {{p.rx, p.ry}, {p.gx, p.gy}, {p.bx, p.by}};
  double prim[3][3];  // columns: XYZ of each primary
  for (int c = 0; c < 3; c++) {
    double x = xy[c][0], y = xy[c][1];
    prim[0][c] = x / y;
    prim[1][c] = 1.0;
    prim[2][c] = (1.0 - x - y) / y;
  }
  // Solve prim * s = white for the column scales s (Cramer's rule).
  auto det3 = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  double d = det3(prim);
  double s[3];
  for (int c = 0; c < 3; c++) {
    double t[3][3];
    memcpy(t, prim, sizeof(t));
    for (int r = 0; r < 3; r++) t[r][c] = kWhite[r];
    s[c] = det3(t) / d;
  }
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) {
      double v = 0;
      for (int k = 0; k < 3; k++) v += kXyzToSrgb[r][k] * prim[k][c] * s[c];
      m[r][c] = v;
    }
  }
}

static u32 srgb_encode(double c) {
  double e;
  if (c <= 0) e = 0;
  else if (c >= 1) e = 1;
  else if (c <= 0.0031308) e = 12.92 * c;
  else e = 1.055 * pow(c, 1.0 / 2.4) - 0.055;
  return (u32)floor(255.0 * e + 0.5);
}

static void build_table(const ColorProfile& p) {
  double m[3][3];
  profile_matrix(p, m);
  double level[32];
  for (int v = 0; v < 32; v++) {
    double l = p.gain * pow(v / 31.0, p.gamma);
    level[v] = l < 1.0 ? l : 1.0;
  }
  for (u32 i = 0; i < 32768; i++) {
    double in[3] = {level[i & 31], level[(i >> 5) & 31], level[(i >> 10) & 31]};
    u32 out[3];
    for (int r = 0; r < 3; r++) {
      double c = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2];
      c = c < 0 ? 0 : (c > 1 ? 1 : c);
      out[r] = srgb_encode(c * (1.0 - p.black) + p.black);
    }
    g_lut[i] = out[0] << 16 | out[1] << 8 | out[2];
  }
}

int snes_color_lut_setup_kind(int kind) {
  g_active = 0;
  if (kind == kSnesColorLutRaw) return 0;
  if (kind < 0 || kind > 3) return -1;
  if (!g_lut) {
    g_lut = (u32*)malloc(32768 * sizeof(u32));
    if (!g_lut) return -1;
  }
  build_table(kProfiles[kind]);
  g_active = 1;
  return 1;
}

int snes_color_lut_setup() {
  const char* v = env_switch_value("VELMORA_SCREEN");
  int kind;
  if (!v || !snes_color_lut_kind_from_name(v, &kind) || kind == kSnesColorLutRaw) return 0;
  return snes_color_lut_setup_kind(kind) == 1 ? 1 : 0;
}

int snes_color_lut_active() {
  return g_active;
}

void snes_color_lut_map(const u32* src, u32* dst, size_t count) {
  if (!g_active || !g_lut) {
    if (src != dst && count) memmove(dst, src, count * sizeof(u32));
    return;
  }
  for (size_t i = 0; i < count; i++) {
    u32 p = src[i];
    u32 index = ((p >> 19) & 0x1f) | ((p >> 6) & 0x3e0) | ((p << 7) & 0x7c00);
    dst[i] = (p & 0xff000000u) | g_lut[index];
  }
}
