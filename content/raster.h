// The triangle rasteriser behind host_mesh_draw: supersampled depth, colour
// and coverage buffers over the drawing's work rectangle.
#pragma once
#include "base/types.h"
#include "content/mesh.h"

struct RasterContext {
  const HostMeshDrawParams* params;  // the drawing's private copy
  int ss;                            // samples per pixel and axis
  int x0, y0;                        // work rectangle corner in target pixels
  int width, height;                 // buffer size in samples
  float* depth;
  u32* color;  // ARGB per sample
  u8* coverage;
};

// View-space position, buffer position, 1/z, then s, t, r, g, b, a each
// multiplied by 1/z.
struct RasterVertex {
  float x, y, z;
  float px, py;
  float inv_z;
  float s, t, r, g, b, a;
};

void raster_triangle(const RasterContext& ctx, const HostMeshMaterial& material, const RasterVertex& v0,
                     const RasterVertex& v1, const RasterVertex& v2, HostMeshDrawStats* stats);

// The texel at (x, y) after the texture's wrap modes and masks.
u32 texel(const HostMeshTexture& texture, i32 x, i32 y);
