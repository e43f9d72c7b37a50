/*
 * Draws one projected triangle at a time into the depth, colour and coverage buffers of a
 * RasterContext. A triangle is culled by its signed area, limited to the buffer, then walked
 * sample by sample: edge functions give weights, the weights give depth and attributes, and the
 * material flags decide how texture, vertex colour and constant colours combine. Texture reads go
 * through a wrapping helper that maps any integer coordinate into the image. The buffers carry
 * state from one triangle to the next, so drawing order matters for blending and for triangles
 * that skip the depth test.
 */
#include "content/raster.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Wrapping along one axis of a texture, set up once per texture. Periods
// are usually powers of two, where a mask gives the non-negative modulo
// without a division.
struct AxisWrap {
  // Repeat length in texels: 1 << mask when a mask is set, otherwise the extent. It is declared
  // before pow2 because members initialise in declaration order and pow2 is computed from it.
  i64 period;
  i64 size;
  u8 mode;
  bool pow2;

  AxisWrap(int extent, u8 wrap_mode, u8 mask)
      : period(mask ? (i64)1 << mask : extent), size(extent), mode(wrap_mode),
        pow2((period & (period - 1)) == 0) {}

  // With period 8 and size 8, mode 1 mirrors: 9 stays 9 within the doubled period of 16 and folds
  // to 15 - 9 = 6, and -1 becomes 15, then 0. Other modes than 1 and 2 repeat, so -1 becomes 7.
  i64 apply(i32 c) const {
    i64 v = c;
    // Clamping works on the real extent and ignores the period.
    if (mode == 2) return std::clamp<i64>(v, 0, size - 1);
    if (mode == 1) {
      i64 twice = 2 * period;
      i64 m = pow2 ? (v & (twice - 1)) : ((v % twice) + twice) % twice;
      v = m < period ? m : twice - 1 - m;
    } else {
      v = pow2 ? (v & (period - 1)) : ((v % period) + period) % period;
    }
    // A mask can make the period longer than the texture. With period 8 and width 6, coordinate 7
    // reads texel 5 instead of running past the row.
    return std::min<i64>(v, size - 1);
  }
};

struct TextureFetch {
  const HostMeshTexture& texture;
  AxisWrap s, t;
  explicit TextureFetch(const HostMeshTexture& tex)
      : texture(tex), s(tex.width, tex.wrap_s, tex.mask_s), t(tex.height, tex.wrap_t, tex.mask_t) {}
  u32 operator()(i32 x, i32 y) const { return texture.texels[t.apply(y) * texture.width + s.apply(x)]; }
};

// floor() as an i32, saturating at the ends of the range (NaN gives INT_MIN).
// Done by hand: without SSE4.1 std::floor is a library call, and this runs
// once or twice per texture sample.
i32 floor_to_i32(float v) {
  // The negated comparison is also true for NaN, which keeps it away from the undefined float to
  // integer cast below.
  if (!(v >= -2147483648.0f)) return INT_MIN;
  if (v >= 2147483648.0f) return INT_MAX;
  i32 i = (i32)v;  // truncates towards zero
  // Truncation rounds negative fractions up, so -1.5 gives -1, which is greater than the input and
  // is corrected to -2.
  return (float)i > v ? i - 1 : i;
}

float channel(u32 texel, int shift) { return (float)((texel >> shift) & 0xFF); }

// Rounds to nearest, so 0.5 gives 128. The input must already lie in 0 to 1.
u8 to_byte(float v) { return (u8)(i32)(v * 255.0f + 0.5f); }

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN becomes 0

}  // namespace

u32 texel(const HostMeshTexture& texture, i32 x, i32 y) {
  return TextureFetch(texture)(x, y);
}

void raster_triangle(const RasterContext& ctx, const HostMeshMaterial& material, const RasterVertex& v0,
                     const RasterVertex& v1, const RasterVertex& v2, HostMeshDrawStats* stats) {
  const HostMeshDrawParams& params = *ctx.params;
  const u32 flags = material.flags;
  // Twice the signed area; its sign tells the winding. Degenerate and non-finite triangles stop
  // here, before the division by area.
  float area = (v1.px - v0.px) * (v2.py - v0.py) - (v2.px - v0.px) * (v1.py - v0.py);
  if (area == 0.0f || !std::isfinite(area)) return;
  bool winding = area < 0.0f;
  if (params.invert_winding) winding = !winding;
  if ((flags & kHostMeshMatCullFirst) && !winding) return;
  if ((flags & kHostMeshMatCullSecond) && winding) return;
  const RasterVertex& C = v0;
  // Swapping two vertices for a negative area makes the edge functions positive inside for both
  // windings. The names A, B and C keep each weight tied to its own vertex.
  const RasterVertex& A = area < 0.0f ? v2 : v1;
  const RasterVertex& B = area < 0.0f ? v1 : v2;
  area = std::fabs(area);

  // Sample box; bounds beyond the 32-bit range empty it, except a start
  // below the range, which becomes 0.
  double bounds[4] = {std::floor(std::min({(double)C.px, (double)A.px, (double)B.px})),
                      std::floor(std::min({(double)C.py, (double)A.py, (double)B.py})),
                      std::ceil(std::max({(double)C.px, (double)A.px, (double)B.px})),
                      std::ceil(std::max({(double)C.py, (double)A.py, (double)B.py}))};
  i64 box[4];
  for (int i = 0; i < 4; i++) {
    if (bounds[i] >= (double)INT_MIN && bounds[i] <= (double)INT_MAX) {
      box[i] = (i64)bounds[i];
    } else if (i < 2 && bounds[i] < (double)INT_MIN) {
      box[i] = 0;
    } else {
      return;
    }
  }
  i64 col0 = std::max<i64>(0, box[0]), row0 = std::max<i64>(0, box[1]);
  i64 col1 = std::min<i64>(ctx.width - 1, box[2]), row1 = std::min<i64>(ctx.height - 1, box[3]);
  if (col0 > col1 || row0 > row1) return;
  // Counts triangles whose sample box meets the buffer, even if no sample ends up written.
  stats->rasterised++;

  const bool textured = (flags & kHostMeshMatTextured) && material.texture >= 0;
  // Gives the fetch object something to refer to for untextured materials; it is sampled only when
  // textured is true.
  static const HostMeshTexture kNoTexture{};
  const TextureFetch fetch(textured ? params.mesh->textures[material.texture] : kNoTexture);
  const float c1[4] = {material.color1[0] / 255.0f, material.color1[1] / 255.0f, material.color1[2] / 255.0f,
                       material.color1[3] / 255.0f};
  const float c2[4] = {material.color2[0] / 255.0f, material.color2[1] / 255.0f, material.color2[2] / 255.0f,
                       material.color2[3] / 255.0f};
  const float inv_area = 1.0f / area;

  const float ab_x = B.px - A.px, ab_y = B.py - A.py;
  const float bc_x = C.px - B.px, bc_y = C.py - B.py;
  const float ca_x = A.px - C.px, ca_y = A.py - C.py;
  for (i64 row = row0; row <= row1; row++) {
    const float py = (float)row + 0.5f;
    // The part of each edge function that depends on the row alone, computed once per row.
    const float r1 = (py - A.py) * ab_x, r2 = (py - B.py) * bc_x, r3 = (py - C.py) * ca_x;
    bool entered = false;
    for (i64 col = col0; col <= col1; col++) {
      const float px = (float)col + 0.5f;
      float e1 = r1 - (px - A.px) * ab_y;
      float e2 = r2 - (px - B.px) * bc_y;
      float e3 = r3 - (px - C.px) * ca_y;
      // A sample exactly on an edge counts as inside.
      if (e1 < 0.0f || e2 < 0.0f || e3 < 0.0f) {
        // Each edge function is monotonic along a row, so the covered
        // samples of a row are one run.
        if (entered) break;
        continue;
      }
      entered = true;
      // Each weight comes from the edge opposite its vertex. For C (0,0), A (4,0), B (0,4) and the
      // point (1,1), the edges give 8, 4 and 4 over an area of 16, so the weights are 0.5, 0.25
      // and 0.25.
      const float wc = e1 * inv_area, wa = e2 * inv_area, wb = e3 * inv_area;
      float inv_z = wc * C.inv_z + wa * A.inv_z + wb * B.inv_z;
      if (!(inv_z > 0.0f)) continue;
      float depth = 1.0f / inv_z;
      size_t index = (size_t)row * (size_t)ctx.width + (size_t)col;
      // Smaller depth is nearer. Equal depth passes, so a later triangle covers an earlier one in
      // the same plane.
      if (!(flags & kHostMeshMatNoDepthTest) && depth > ctx.depth[index]) continue;

      auto interp = [&](float RasterVertex::*field) {
        // Attributes arrive multiplied by 1/z, and multiplying by depth undoes that, which makes
        // the result perspective-correct. Halfway between s = 0 at z = 1 and s = 6 at z = 3, it
        // gives (0 + 2) / 2 * 1.5 = 1.5 rather than 3.
        return (wc * (C.*field) + wa * (A.*field) + wb * (B.*field)) * depth;
      };
      float s = interp(&RasterVertex::s), t = interp(&RasterVertex::t);
      float rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
      if (textured) {
        if (flags & kHostMeshMatBilinear) {
          // Texel centres sit at half coordinates. For s = 2.25, sf is 1.75, so texels 1 and 2 are
          // mixed with a weight of 0.75 on texel 2.
          float sf = s - 0.5f, tf = t - 0.5f;
          i32 i = floor_to_i32(sf), j = floor_to_i32(tf);
          float fx = sf - (float)i, fy = tf - (float)j;
          // The neighbour stays put at INT_MAX, where adding one would overflow.
          const i32 i1 = i + (i < INT_MAX), j1 = j + (j < INT_MAX);
          u32 t00 = fetch(i, j), t10 = fetch(i1, j), t01 = fetch(i, j1), t11 = fetch(i1, j1);
          const int shifts[4] = {16, 8, 0, 24};
          for (int k = 0; k < 4; k++) {
            float top = channel(t00, shifts[k]) + (channel(t10, shifts[k]) - channel(t00, shifts[k])) * fx;
            float bottom = channel(t01, shifts[k]) + (channel(t11, shifts[k]) - channel(t01, shifts[k])) * fx;
            rgba[k] = (top + (bottom - top) * fy) / 255.0f;
          }
        } else {
          u32 tx = fetch(floor_to_i32(s), floor_to_i32(t));
          rgba[0] = channel(tx, 16) / 255.0f;
          rgba[1] = channel(tx, 8) / 255.0f;
          rgba[2] = channel(tx, 0) / 255.0f;
          rgba[3] = channel(tx, 24) / 255.0f;
        }
      }
      if (flags & kHostMeshMatModulateVertex) {
        rgba[0] *= interp(&RasterVertex::r);
        rgba[1] *= interp(&RasterVertex::g);
        rgba[2] *= interp(&RasterVertex::b);
        rgba[3] *= interp(&RasterVertex::a);
      }
      if (flags & kHostMeshMatGradient) {
        // The value so far picks a point between color2 at 0 and color1 at 1, per channel. Alpha
        // isn't touched, and the plain colour factors are skipped.
        for (int k = 0; k < 3; k++) rgba[k] = c2[k] + (c1[k] - c2[k]) * rgba[k];
      } else {
        if (flags & kHostMeshMatColor1Rgb)
          for (int k = 0; k < 3; k++) rgba[k] *= c1[k];
        if (flags & kHostMeshMatColor2Rgb)
          for (int k = 0; k < 3; k++) rgba[k] *= c2[k];
      }
      if (flags & kHostMeshMatColor1Alpha) rgba[3] *= c1[3];
      if (flags & kHostMeshMatColor2Alpha) rgba[3] *= c2[3];
      for (int k = 0; k < 4; k++) rgba[k] *= params.tint[k];

      float alpha = clamp01(rgba[3]);
      if ((flags & kHostMeshMatAlphaTest) && alpha < 0.5f) continue;
      const bool blending = flags & (kHostMeshMatBlend | kHostMeshMatAdditive);
      // Blended samples with zero alpha go on, since they can still write depth.
      if (!blending && alpha == 0.0f) continue;
      float src[3] = {clamp01(rgba[0]), clamp01(rgba[1]), clamp01(rgba[2])};

      u32& out = ctx.color[index];
      // Until a sample is covered its colour isn't used as a background; the first blended write
      // stores its own colour and alpha unmixed.
      const bool covered = ctx.coverage[index] != 0;
      float dst[3] = {channel(out, 16) / 255.0f, channel(out, 8) / 255.0f, channel(out, 0) / 255.0f};
      float result[3];
      u8 alpha_byte = 255;
      // Additive takes precedence when both blend flags are set.
      if ((flags & kHostMeshMatAdditive) && covered) {
        for (int k = 0; k < 3; k++) result[k] = std::min(src[k] * alpha + dst[k], 1.0f);
      } else if ((flags & kHostMeshMatBlend) && covered) {
        for (int k = 0; k < 3; k++) result[k] = (src[k] - dst[k]) * alpha + dst[k];
      } else {
        for (int k = 0; k < 3; k++) result[k] = src[k];
        if (blending) alpha_byte = to_byte(alpha);
      }
      // An alpha that rounds to zero leaves colour and coverage as they were, but the depth write
      // below still happens.
      if (alpha_byte != 0) {
        out = (u32)alpha_byte << 24 | (u32)to_byte(result[0]) << 16 | (u32)to_byte(result[1]) << 8 |
              to_byte(result[2]);
        ctx.coverage[index] = 1;
      }
      if (!(flags & kHostMeshMatNoDepthWrite)) ctx.depth[index] = depth;
    }
  }
}
