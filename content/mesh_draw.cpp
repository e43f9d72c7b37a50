// Drawing a mesh: limb placement, per-vertex shading, near-plane clipping,
// projection, rasterisation into supersampled work buffers and the resolve
// into the caller's 32-bit target.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "content/mesh.h"
#include "content/mesh_math.h"
#include "content/raster.h"

namespace {

const int kMaxAttachments = 8;

// View-space position, texture coordinates and colour (0 to 1).
struct ClipVertex {
  // Indices 0 to 2 hold the position, 3 and 4 the texture coordinates, 5 to 8 the colour. One flat
  // array lets clip_near interpolate all nine values in one loop.
  float v[9];
};

// Lighting replaces the vertex colour but not its alpha. The normal is rotated by the 3x3 part of
// m and the dot product divided by its length, so a uniform scale does not change brightness. A
// normal facing away gets ambient alone; with diffuse 0.7 and ambient 0.4, one along the light
// reaches 1.1 and is clamped to 1. light_dir is expected at unit length, as host_mesh_draw
// prepares it.
void vertex_shade(const HostMeshDrawParams& params, u32 flags, const float m[12], const HostMeshVertex& vertex,
                  float out[4]) {
  if (flags & kHostMeshMatLit) {
    float n[3] = {vertex.nx / 127.0f, vertex.ny / 127.0f, vertex.nz / 127.0f};
    float r[3];
    for (int k = 0; k < 3; k++) r[k] = m[k * 4] * n[0] + m[k * 4 + 1] * n[1] + m[k * 4 + 2] * n[2];
    float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    float d = 0.0f;
    if (length > 0.000001f)
      d = (r[0] * params.light_dir[0] + r[1] * params.light_dir[1] + r[2] * params.light_dir[2]) / length;
    float intensity = std::fmax(d, 0.0f) * params.diffuse + params.ambient;
    intensity = intensity < 0.0f ? 0.0f : intensity > 1.0f ? 1.0f : intensity;
    out[0] = out[1] = out[2] = intensity;
  } else {
    out[0] = vertex.r / 255.0f;
    out[1] = vertex.g / 255.0f;
    out[2] = vertex.b / 255.0f;
  }
  out[3] = vertex.a / 255.0f;
}

// Clips a triangle to z >= near; returns 0 to 4 vertices.
int clip_near(const ClipVertex in[3], float near_z, ClipVertex out[4]) {
  int count = 0;
  for (int e = 0; e < 3; e++) {
    const ClipVertex& a = in[e];
    const ClipVertex& b = in[(e + 1) % 3];
    bool a_in = a.v[2] >= near_z, b_in = b.v[2] >= near_z;
    if (a_in) out[count++] = a;
    if (a_in != b_in) {
      // The ends lie on different sides, so the divisor is not zero. With near 1 and depths 0.5,
      // 3, 3 the cuts fall at t = 0.2 on the first edge and 0.8 on the last, giving four vertices
      // in the same winding order.
      float t = (near_z - a.v[2]) / (b.v[2] - a.v[2]);
      ClipVertex& c = out[count++];
      for (int k = 0; k < 9; k++) c.v[k] = a.v[k] + (b.v[k] - a.v[k]) * t;
    }
  }
  return count;
}

struct Drawing {
  RasterContext ctx;
  float near_z;
  HostMeshDrawStats* stats;

  void triangle(const HostMesh& mesh, const HostMeshTriangle& tri, const float m[12],
                const HostMeshDrawParams& params) {
    const HostMeshMaterial& material = mesh.materials[tri.material];
    ClipVertex clip[3];
    for (int k = 0; k < 3; k++) {
      const HostMeshVertex& v = tri.v[k];
      float* c = clip[k].v;
      mesh_math::transform(m, v.x, v.y, v.z, c);
      c[3] = v.s;
      c[4] = v.t;
      vertex_shade(params, material.flags, m, v, c + 5);
    }
    ClipVertex clipped[4];
    int count = clip_near(clip, near_z, clipped);
    if (count < 3) return;
    RasterVertex rv[4];
    for (int k = 0; k < count; k++) {
      const float* c = clipped[k].v;
      float sx = NAN, sy = NAN;
      params.project(params.project_user, c[0], c[1], c[2], &sx, &sy);
      // Clipping leaves z at the near plane or beyond, and host_mesh_draw keeps that at 0.001 or
      // more, so the division is finite. Attributes are multiplied by 1/z because that product,
      // unlike the attribute itself, varies linearly across the screen.
      float inv_z = 1.0f / c[2];
      RasterVertex& r = rv[k];
      r.x = c[0];
      r.y = c[1];
      r.z = c[2];
      // Screen position to sample position, relative to the buffer's corner: 12.5 with x0 = 10 and
      // ss = 2 becomes 5.
      r.px = (sx - ctx.x0) * ctx.ss;
      r.py = (sy - ctx.y0) * ctx.ss;
      r.inv_z = inv_z;
      r.s = c[3] * inv_z;
      r.t = c[4] * inv_z;
      r.r = c[5] * inv_z;
      r.g = c[6] * inv_z;
      r.b = c[7] * inv_z;
      r.a = c[8] * inv_z;
    }
    RasterContext bound = ctx;
    // An attachment passes its own faded parameters, so the context has to point at those of this
    // call rather than the ones it was built with.
    bound.params = &params;
    raster_triangle(bound, material, rv[0], rv[1], rv[2], stats);
    if (count == 4) raster_triangle(bound, material, rv[0], rv[2], rv[3], stats);
  }
};

bool valid_display_list(const HostMesh& mesh, i32 index) {
  return index >= 0 && (u32)index < mesh.display_list_count;
}

// Converts a bound to i32; false when it lies outside the 32-bit range.
bool to_i32(double v, i32& out) {
  // Written as a negated range test so that NaN is refused too; converting such a value to an
  // integer is undefined.
  if (!(v >= (double)INT_MIN && v <= (double)INT_MAX)) return false;
  out = (i32)v;
  return true;
}

}  // namespace

// Places the limbs, projects the vertices once to find the screen box, draws into sample buffers
// of just that size and resolves them into the target. Returns 0 when arguments are unusable,
// memory runs out or there is nothing to draw. Once the arguments pass, stats are reset, and their
// box stays inverted if no pixel is written.
int host_mesh_draw(const HostMeshDrawParams* params) {
  if (!params || !params->mesh || !params->pixels || !params->project || params->width <= 0 ||
      params->height <= 0 || params->stride < (u64)params->width * 4)
    return 0;
  HostMeshDrawStats own_stats;
  HostMeshDrawStats* stats = params->stats ? params->stats : &own_stats;
  *stats = HostMeshDrawStats{0, 0, 0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN};

  const HostMesh& mesh = *params->mesh;
  std::vector<HostMeshPlacedLimb> placed;
  try {
    placed.resize(mesh.limb_count);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  place_limbs(params, placed.data());

  HostMeshDrawParams p = *params;
  float light_length =
      std::sqrt(p.light_dir[0] * p.light_dir[0] + p.light_dir[1] * p.light_dir[1] + p.light_dir[2] * p.light_dir[2]);
  if (light_length > 0.000001f)
    for (float& c : p.light_dir) c /= light_length;

  i32 clip_l = 0, clip_t = 0, clip_r = p.width, clip_b = p.height;
  if (p.clip_w > 0 && p.clip_h > 0) {
    clip_l = p.clip_x > 0 ? p.clip_x : 0;
    clip_t = p.clip_y > 0 ? p.clip_y : 0;
    // Summed in 64 bits, since x plus width can overflow i32. On a wide enough target, a clip from
    // -10 with width 50 covers columns 0 to 39.
    i64 right = (i64)p.clip_x + p.clip_w, bottom = (i64)p.clip_y + p.clip_h;
    clip_r = right < p.width ? (i32)right : p.width;
    clip_b = bottom < p.height ? (i32)bottom : p.height;
  }
  if (clip_l >= clip_r || clip_t >= clip_b) return 0;
  const float near_z = p.near_z > 0.001f ? p.near_z : 0.001f;
  int attachment_count = p.attachments ? p.attachment_count : 0;
  if (attachment_count > kMaxAttachments) attachment_count = kMaxAttachments;

  // Screen bounds of everything that will be drawn.
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  i64 triangle_total = 0;
  // Adds a display list to the box and the triangle total. Points whose projection is not finite
  // are left out, as an infinity would spoil the box.
  auto extend = [&](const HostMeshDisplayList& dl, const float m[12]) {
    triangle_total += dl.triangle_count;
    for (u32 t = 0; t < dl.triangle_count; t++) {
      for (const HostMeshVertex& v : mesh.triangles[dl.first_triangle + t].v) {
        float view[3];
        mesh_math::transform(m, v.x, v.y, v.z, view);
        if (!(view[2] >= near_z)) view[2] = near_z;
        float sx = NAN, sy = NAN;
        p.project(p.project_user, view[0], view[1], view[2], &sx, &sy);
        if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
        min_x = std::fmin(min_x, sx);
        min_y = std::fmin(min_y, sy);
        max_x = std::fmax(max_x, sx);
        max_y = std::fmax(max_y, sy);
      }
    }
  };
  for (u32 i = 0; i < mesh.limb_count; i++)
    if (placed[i].drawn) extend(mesh.display_lists[placed[i].display_list], placed[i].world);
  for (int a = 0; a < attachment_count; a++)
    if (valid_display_list(mesh, p.attachments[a].display_list))
      extend(mesh.display_lists[p.attachments[a].display_list], p.attachments[a].matrix);
  stats->triangles = triangle_total > INT_MAX ? INT_MAX : (i32)triangle_total;
  if (triangle_total == 0 || !std::isfinite(min_x) || !std::isfinite(min_y) || !std::isfinite(max_x) ||
      !std::isfinite(max_y))
    return 0;

  i32 bx0, by0, bx1, by1;
  // Margin around the box, with exclusive right and bottom edges: 10.3 to 20.2 gives 9 and 23, so
  // columns 9 to 22.
  if (!to_i32(std::floor((double)min_x) - 1, bx0) || !to_i32(std::floor((double)min_y) - 1, by0) ||
      !to_i32(std::ceil((double)max_x) + 2, bx1) || !to_i32(std::ceil((double)max_y) + 2, by1))
    return 0;
  const i32 x0 = bx0 > clip_l ? bx0 : clip_l, y0 = by0 > clip_t ? by0 : clip_t;
  const i32 x1 = bx1 < clip_r ? bx1 : clip_r, y1 = by1 < clip_b ? by1 : clip_b;
  if (x0 >= x1 || y0 >= y1) return 0;

  const int ss = p.samples < 1 ? 1 : p.samples > 4 ? 4 : p.samples;
  const size_t buffer_w = (size_t)(x1 - x0) * ss, buffer_h = (size_t)(y1 - y0) * ss;
  if (buffer_w > INT_MAX || buffer_h > INT_MAX) return 0;
  const size_t samples = buffer_w * buffer_h;
  // Colour and coverage start as zero bytes from calloc; depth needs infinity in each entry, so it
  // is filled separately.
  float* depth = (float*)malloc(samples * sizeof(float));
  u32* color = (u32*)calloc(samples, sizeof(u32));
  u8* coverage = (u8*)calloc(samples, 1);
  if (!depth || !color || !coverage) {
    free(depth);
    free(color);
    free(coverage);
    return 0;
  }
  for (size_t i = 0; i < samples; i++) depth[i] = INFINITY;

  Drawing drawing{RasterContext{&p, ss, x0, y0, (int)buffer_w, (int)buffer_h, depth, color, coverage}, near_z, stats};
  for (u32 i = 0; i < mesh.limb_count; i++) {
    if (!placed[i].drawn) continue;
    stats->limbs++;
    const HostMeshDisplayList& dl = mesh.display_lists[placed[i].display_list];
    for (u32 t = 0; t < dl.triangle_count; t++)
      drawing.triangle(mesh, mesh.triangles[dl.first_triangle + t], placed[i].world, p);
  }
  for (int a = 0; a < attachment_count; a++) {
    const HostMeshAttachment& att = p.attachments[a];
    if (!valid_display_list(mesh, att.display_list)) continue;
    HostMeshDrawParams faded = p;
    // Scaled from p each time, so opacities do not build up from one attachment to the next: tint
    // alpha 0.8 with opacity 0.5 gives 0.4.
    faded.tint[3] = p.tint[3] * att.opacity;
    const HostMeshDisplayList& dl = mesh.display_lists[att.display_list];
    for (u32 t = 0; t < dl.triangle_count; t++)
      drawing.triangle(mesh, mesh.triangles[dl.first_triangle + t], att.matrix, faded);
  }

  // Resolve: coverage-weighted blend of each pixel's samples into the target.
  const float sample_count = (float)(ss * ss);
  int written = 0;
  for (i32 y = y0; y < y1; y++) {
    u8* row = (u8*)p.pixels + (size_t)y * p.stride;
    for (i32 x = x0; x < x1; x++) {
      float alpha_sum = 0.0f, sum[3] = {0.0f, 0.0f, 0.0f};
      bool any = false;
      for (int sy = 0; sy < ss; sy++) {
        // Index of the pixel's first sample in this sample row. Three pixels right and one down
        // from the corner, with ss = 2 and sy = 1, it is 3 * buffer_w + 6.
        size_t base = ((size_t)(y - y0) * ss + sy) * buffer_w + (size_t)(x - x0) * ss;
        for (int sx = 0; sx < ss; sx++) {
          if (!coverage[base + sx]) continue;
          u32 c = color[base + sx];
          float a = (float)(c >> 24) / 255.0f;
          any = true;
          alpha_sum += a;
          sum[0] += a * (float)((c >> 16) & 0xFF) / 255.0f;
          sum[1] += a * (float)((c >> 8) & 0xFF) / 255.0f;
          sum[2] += a * (float)(c & 0xFF) / 255.0f;
        }
      }
      if (!any || !(alpha_sum > 0.0f)) continue;
      // Uncovered samples lower cover but not the colour, which is averaged by alpha over the
      // covered ones. Two opaque red samples of four give pure red at cover 0.5.
      const float cover = alpha_sum / sample_count;
      u32 pixel;
      // stride may be any byte count that holds a row, so a pixel need not be aligned for u32;
      // memcpy does not depend on it.
      memcpy(&pixel, row + (size_t)x * 4, 4);
      u8 out[3];
      // A zero pixel in a transparent target holds no colour to blend with. Below half cover it
      // stays empty, otherwise it takes the source colour unmixed, which avoids a dark fringe.
      if (p.transparent_target && pixel == 0) {
        if (cover < 0.5f) continue;
        for (int k = 0; k < 3; k++) out[k] = (u8)(i32)(sum[k] / alpha_sum * 255.0f + 0.5f);
      } else {
        const float dst[3] = {(float)((pixel >> 16) & 0xFF) / 255.0f, (float)((pixel >> 8) & 0xFF) / 255.0f,
                              (float)(pixel & 0xFF) / 255.0f};
        for (int k = 0; k < 3; k++) {
          float src = sum[k] / alpha_sum;
          out[k] = (u8)(i32)(((src - dst[k]) * cover + dst[k]) * 255.0f + 0.5f);
        }
      }
      pixel = 0xFF000000u | (u32)out[0] << 16 | (u32)out[1] << 8 | out[2];
      memcpy(row + (size_t)x * 4, &pixel, 4);
      written++;
      // These limits are inclusive, unlike x1 and y1.
      if (x < stats->min_x) stats->min_x = x;
      if (y < stats->min_y) stats->min_y = y;
      if (x > stats->max_x) stats->max_x = x;
      if (y > stats->max_y) stats->max_y = y;
    }
  }
  stats->pixels = written;
  free(depth);
  free(color);
  free(coverage);
  return written;
}
