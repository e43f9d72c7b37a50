/*
 * Draws single triangles straight into small sample buffers, without the mesh loader, and checks
 * colour, depth, coverage and the triangle counter. Vertices arrive already projected and divided
 * by depth, and a target object owns the buffers and the one texture that a material can name.
 * Table tests set a starting sample, draw one triangle over it and read one sample back. The texel
 * lookup is also called directly to check how coordinates wrap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "content/mesh.h"
#include "content/raster.h"

namespace {

RasterVertex rv(float px, float py, float z = 1, float s = 0, float t = 0, float r = 1, float g = 1, float b = 1,
                float a = 1) {
  // Attributes are stored multiplied by 1/z, since those products vary linearly on screen;
  // dividing by the interpolated 1/z recovers the true value. z must therefore not be zero.
  float w = 1.0f / z;
  return RasterVertex{0, 0, z, px, py, w, s * w, t * w, r * w, g * w, b * w, a * w};
}

// A work buffer of w × h samples with one texture available to materials.
struct Target {
  int w, h;
  // Infinite depth marks an empty sample, so the first draw at a finite depth passes the depth
  // test.
  std::vector<float> depth;
  std::vector<u32> color;
  std::vector<u8> coverage;
  HostMeshTexture textures[1];
  HostMesh mesh{};
  HostMeshDrawParams params;
  HostMeshDrawStats stats{};

  Target(int width, int height) : w(width), h(height), depth(width * height, INFINITY), color(width * height, 0),
                                  coverage(width * height, 0) {
    // The init call resets the mesh pointer, so it must come before the assignment below. That
    // pointer refers to this object's own member, so a copied Target would still use the
    // original's mesh.
    host_mesh_draw_params_init(&params);
    mesh.textures = textures;
    mesh.texture_count = 1;
    params.mesh = &mesh;
  }
  void draw(const HostMeshMaterial& m, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    RasterContext ctx{&params, 1, 0, 0, w, h, depth.data(), color.data(), coverage.data()};
    raster_triangle(ctx, m, a, b, c, &stats);
  }
  // Covers the whole buffer.
  void fill(const HostMeshMaterial& m, float z = 1, float s = 0, float t = 0, float r = 1, float g = 1, float b = 1,
            float a = 1) {
    // The long edge runs along x + y = 39, so buffers are covered as long as width plus height
    // stays below that. Equal attributes at the three corners give each sample the same colour.
    draw(m, rv(-1, -1, z, s, t, r, g, b, a), rv(40, -1, z, s, t, r, g, b, a), rv(-1, 40, z, s, t, r, g, b, a));
  }
  size_t at(int x, int y) const { return (size_t)y * w + x; }
};

HostMeshMaterial material(u32 flags, u32 c1 = 0xFFFFFFFF, u32 c2 = 0xFFFFFFFF, i32 texture = -1) {
  HostMeshMaterial m{flags, texture, {}, {}};
  for (int k = 0; k < 4; k++) {
    m.color1[k] = (u8)(c1 >> (24 - 8 * k));  // written as RGBA
    m.color2[k] = (u8)(c2 >> (24 - 8 * k));
  }
  return m;
}

TEST(Raster, MaterialFlagsAndBlending) {
  struct Case {
    const char* name;
    u32 flags;
    u32 c1, c2;  // RGBA
    float r, g, b, a;  // vertex colour
    float tint[4];
    u32 before;  // sample colour; covered when non-zero
    float before_depth;
    float z;
    u32 color;  // ARGB after
    u8 covered;
    float depth;
  };
  // Material colours are written as RGBA and samples as ARGB. Blending white at 0.25 over grey 128
  // gives 128 + 0.25 * 127 = 159.75, which rounds to 0xA0. A blend into an empty sample keeps the
  // source alpha, while one over a covered sample ends with alpha FF. The gradient from white to
  // black at shades 0.2, 0.4 and 0.6 gives 51, 102 and 153, or 0x33, 0x66 and 0x99.
  const Case cases[] = {
      {"bits above 15 have no effect", 0xFFFF0000u, 0xFF0000FF, 0xFF0000FF, 0.2f, 0.2f, 0.2f, 1, {1, 1, 1, 1}, 0,
       INFINITY, 1, 0xFFFFFFFF, 1, 1},
      {"plain is white", 0, 0xFF0000FF, 0xFF0000FF, 0.2f, 0.2f, 0.2f, 1, {1, 1, 1, 1}, 0, INFINITY, 1, 0xFFFFFFFF, 1,
       1},
      {"vertex colour", 0x2, 0, 0, 1, 0.5f, 0, 1, {1, 1, 1, 1}, 0, INFINITY, 1, 0xFFFF8000, 1, 1},
      {"color1", 0x8, 0xFF0000FF, 0, 1, 1, 1, 1, {1, 1, 1, 1}, 0, INFINITY, 1, 0xFFFF0000, 1, 1},
      {"color1 then color2", 0x28, 0xFF8000FF, 0x80FFFFFF, 1, 1, 1, 1, {1, 1, 1, 1}, 0, INFINITY, 1, 0xFF808000, 1, 1},
      {"gradient with equal colours is flat", 0x8000, 0x0A141EFF, 0x0A141EFF, 1, 1, 1, 1, {1, 1, 1, 1}, 0, INFINITY,
       1, 0xFF0A141E, 1, 1},
      {"gradient white to black keeps the shade", 0x8002, 0xFFFFFFFF, 0x000000FF, 0.2f, 0.4f, 0.6f, 1,
       {1, 1, 1, 1}, 0, INFINITY, 1, 0xFF336699, 1, 1},
      {"gradient skips the colour multiplies", 0x8028, 0xFF0000FF, 0x0000FFFF, 1, 1, 1, 1, {1, 1, 1, 1}, 0,
       INFINITY, 1, 0xFFFF0000, 1, 1},
      {"color1 alpha, blended into an empty sample", 0x90, 0xFFFFFF40, 0, 1, 1, 1, 1, {1, 1, 1, 1}, 0, INFINITY, 1,
       0x40FFFFFF, 1, 1},
      {"color2 alpha", 0xC0, 0xFFFFFF40, 0xFFFFFF80, 1, 1, 1, 1, {1, 1, 1, 1}, 0, INFINITY, 1, 0x80FFFFFF, 1, 1},
      {"tint", 0x8, 0xFFFFFFFF, 0, 1, 1, 1, 1, {0.5f, 1, 0, 1}, 0, INFINITY, 1, 0xFF80FF00, 1, 1},
      {"tint past one is clamped", 0x8, 0x800000FF, 0, 1, 1, 1, 1, {4, 1, 1, 1}, 0, INFINITY, 1, 0xFFFF0000, 1, 1},
      {"not-a-number colour becomes 0", 0x2, 0, 0, NAN, 1, 1, 1, {1, 1, 1, 1}, 0, INFINITY, 1, 0xFF00FFFF, 1, 1},
      {"alpha test drops 0.49", 0x102, 0, 0, 1, 1, 1, 0.49f, {1, 1, 1, 1}, 0, INFINITY, 1, 0, 0, INFINITY},
      {"alpha test keeps 0.5", 0x102, 0, 0, 1, 1, 1, 0.5f, {1, 1, 1, 1}, 0, INFINITY, 1, 0xFFFFFFFF, 1, 1},
      {"alpha 0 without blending is skipped", 0x2, 0, 0, 1, 1, 1, 0, {1, 1, 1, 1}, 0, INFINITY, 1, 0, 0, INFINITY},
      {"blended alpha 0 writes depth only", 0x82, 0, 0, 1, 1, 1, 0, {1, 1, 1, 1}, 0, INFINITY, 1, 0, 0, 1},
      {"blend 0.25 into an empty sample", 0x82, 0, 0, 1, 1, 1, 0.25f, {1, 1, 1, 1}, 0, INFINITY, 1, 0x40FFFFFF, 1,
       1},
      {"blend 0.25 over grey", 0x82, 0, 0, 1, 1, 1, 0.25f, {1, 1, 1, 1}, 0xFF808080, INFINITY, 1, 0xFFA0A0A0, 1, 1},
      {"blend over a translucent sample", 0x82, 0, 0, 0, 0, 0, 0.5f, {1, 1, 1, 1}, 0x40FFFFFF, INFINITY, 1,
       0xFF808080, 1, 1},
      {"additive red over grey saturates", 0x4002, 0, 0, 1, 0, 0, 1, {1, 1, 1, 1}, 0xFF808080, INFINITY, 1,
       0xFFFF8080, 1, 1},
      {"additive into an empty sample keeps alpha", 0x4002, 0, 0, 1, 1, 1, 0.5f, {1, 1, 1, 1}, 0, INFINITY, 1,
       0x80FFFFFF, 1, 1},
      {"farther sample fails the depth test", 0, 0, 0, 1, 1, 1, 1, {1, 1, 1, 1}, 0xFF123456, 1.5f, 2, 0xFF123456, 1,
       1.5f},
      {"equal depth passes", 0, 0, 0, 1, 1, 1, 1, {1, 1, 1, 1}, 0xFF123456, 2, 2, 0xFFFFFFFF, 1, 2},
      {"no depth test", 0x2000, 0, 0, 1, 1, 1, 1, {1, 1, 1, 1}, 0xFF123456, 1.5f, 2, 0xFFFFFFFF, 1, 2},
      {"no depth write", 0x1000, 0, 0, 1, 1, 1, 1, {1, 1, 1, 1}, 0, INFINITY, 1, 0xFFFFFFFF, 1, INFINITY},
      {"tint alpha with blending", 0x80, 0, 0, 1, 1, 1, 1, {1, 1, 1, 0.5f}, 0, INFINITY, 1, 0x80FFFFFF, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target t(4, 4);
    for (int k = 0; k < 4; k++) t.params.tint[k] = c.tint[k];
    for (size_t i = 0; i < t.color.size(); i++) {
      t.color[i] = c.before;
      // Coverage has to agree with the starting colour, because blending treats an empty sample
      // differently from a covered one.
      t.coverage[i] = c.before != 0;
      t.depth[i] = c.before_depth;
    }
    t.fill(material(c.flags, c.c1, c.c2), c.z, 0, 0, c.r, c.g, c.b, c.a);
    EXPECT_EQ(t.color[t.at(1, 1)], c.color) << std::hex << t.color[t.at(1, 1)];
    EXPECT_EQ(t.coverage[t.at(1, 1)], c.covered);
    EXPECT_EQ(t.depth[t.at(1, 1)], c.depth);
    // The counter is about triangles and not samples: it reads 1 even where the alpha or depth
    // test rejects what was drawn.
    EXPECT_EQ(t.stats.rasterised, 1);
  }
}

TEST(Raster, WindingAndCulling) {
  struct Case {
    u32 flags;
    int invert;
    bool clockwise_drawn, counter_clockwise_drawn;
  };
  // 0x200 drops clockwise triangles and 0x400 the others, so both together draw nothing. Inverting
  // the winding swaps the two.
  const Case cases[] = {
      {0, 0, true, true},        {0x200, 0, false, true}, {0x200, 1, true, false},
      {0x400, 0, true, false},   {0x400, 1, false, true}, {0x600, 0, false, false},
  };
  for (const Case& c : cases) {
    for (bool clockwise : {true, false}) {
      Target t(4, 4);
      t.params.invert_winding = c.invert;
      // With y growing downwards, (0,0) → (4,0) → (0,4) turns clockwise on screen.
      if (clockwise) {
        t.draw(material(c.flags), rv(0, 0), rv(4, 0), rv(0, 4));
      } else {
        // The same triangle with its last two corners swapped, so only the direction changes and
        // not the area.
        t.draw(material(c.flags), rv(0, 0), rv(0, 4), rv(4, 0));
      }
      bool expected = clockwise ? c.clockwise_drawn : c.counter_clockwise_drawn;
      EXPECT_EQ(t.stats.rasterised, expected ? 1 : 0) << c.flags << " " << c.invert << " " << clockwise;
      EXPECT_EQ(t.coverage[t.at(0, 0)], expected ? 1 : 0);
      EXPECT_EQ(t.coverage[t.at(3, 3)], 0);  // outside the triangle either way
    }
  }
}

TEST(Raster, EdgesBoxesAndDegenerates) {
  Target t(4, 4);
  // This half lies above the diagonal and the next draw fills the half below. Samples centred on
  // the shared edge belong to both, so the seam has no gaps.
  t.draw(material(0x8, 0xFF0000FF), rv(0, 0), rv(4, 0), rv(4, 4));
  EXPECT_EQ(t.coverage[t.at(1, 1)], 1);  // centre (1.5, 1.5) lies on the diagonal
  EXPECT_EQ(t.coverage[t.at(0, 1)], 0);
  t.draw(material(0x8, 0x00FF00FF), rv(0, 0), rv(4, 4), rv(0, 4));
  EXPECT_EQ(t.stats.rasterised, 2);
  for (int i = 0; i < 4; i++) EXPECT_EQ(t.color[t.at(i, i)], 0xFF00FF00) << i;  // equal depth: the second wins
  EXPECT_EQ(t.color[t.at(2, 0)], 0xFFFF0000);
  EXPECT_EQ(t.color[t.at(0, 2)], 0xFF00FF00);

  struct Case {
    const char* name;
    RasterVertex a, b, c;
    int rasterised;
  };
  // Degenerate and non-finite corners must be dropped before they reach the counter. The value 3e9
  // does not fit in a signed 32-bit integer, so coordinates need limiting before they are
  // converted to pixel positions.
  const Case cases[] = {
      {"collinear", rv(0, 0), rv(2, 2), rv(4, 4), 0},
      {"not a number", rv(NAN, 0), rv(2, 0), rv(0, 2), 0},
      {"infinite", rv(-INFINITY, 0), rv(2, 0), rv(0, 2), 0},
      {"outside the buffer", rv(10, 10), rv(20, 10), rv(10, 20), 0},
      {"start far below the 32-bit range", rv(-3e9f, -1), rv(8, -1), rv(8, 8), 1},
      {"end beyond the 32-bit range", rv(0, -1), rv(3e9f, -1), rv(8, 8), 0},
  };
  for (const Case& c : cases) {
    // A fresh buffer for each case keeps coverage from an earlier triangle out of the sum below.
    Target fresh(4, 4);
    fresh.draw(material(0), c.a, c.b, c.c);
    EXPECT_EQ(fresh.stats.rasterised, c.rasterised) << c.name;
    int covered = 0;
    for (u8 v : fresh.coverage) covered += v;
    EXPECT_EQ(covered > 0, c.rasterised > 0) << c.name;
  }
}

TEST(Raster, PerspectiveCorrectAttributes) {
  // The sample (1.5, 0.5) lies halfway between a vertex at z 1 and one at
  // z 3: its depth is 1.5 and s is a quarter of the way, not half.
  Target t(4, 4);
  const u32 columns[8] = {0xFF000000, 0xFF000001, 0xFF000002, 0xFF000003,
                          0xFF000004, 0xFF000005, 0xFF000006, 0xFF000007};
  t.textures[0] = HostMeshTexture{8, 1, 2, 2, 0, 0, columns};
  // Halfway on screen, 1/z is (1 + 1/3) / 2 = 2/3, so z is 1.5. s/z is (0 + 4.4/3) / 2 = 0.733,
  // and times 1.5 that gives 1.1, in column 1. Plain interpolation of s would give 2.2 and column
  // 2.
  t.draw(material(0x1, 0xFFFFFFFF, 0xFFFFFFFF, 0), rv(0.5f, 0.5f, 1, 0, 0), rv(2.5f, 0.5f, 3, 4.4f, 0),
         rv(0.5f, 4.5f, 1, 0, 0));
  EXPECT_FLOAT_EQ(t.depth[t.at(1, 0)], 1.5f);
  EXPECT_EQ(t.color[t.at(1, 0)], 0xFF000001);  // s = 1.1
}

TEST(Raster, TexelWrapping) {
  u32 row[8];
  // Each texel holds its own column, so the result shows directly which one was picked.
  for (u32 i = 0; i < 8; i++) row[i] = i;
  struct Case {
    u16 width;
    u8 mode, mask;
    i32 s;
    u32 column;
  };
  // Mode 0 repeats, 1 mirrors and 2 clamps to the edge. On width 4, s = 5 mirrors to 2 and s = -1
  // repeats to 3. A mask of 2 sets the period to 4 texels instead of the width, so s = 5 on width
  // 8 gives 1, but clamping ignores it. Where the period exceeds the width, as with mask 2 on
  // width 3, column 3 is held to the last texel, 2. The extreme values check that the arithmetic
  // does not overflow.
  const Case cases[] = {
      {4, 0, 0, -1, 3}, {4, 1, 0, -1, 0}, {4, 2, 0, -1, 0}, {4, 1, 0, 4, 3}, {4, 1, 0, 5, 2},
      {4, 1, 0, 8, 0},  {4, 0, 0, 9, 1},  {4, 0, 0, -5, 3}, {4, 2, 0, 9, 3}, {8, 0, 2, 5, 1},
      {8, 0, 2, -1, 3}, {8, 1, 2, 6, 1},  {8, 2, 2, 6, 6},  {3, 0, 0, -1, 2}, {3, 0, 2, 3, 2},
      {3, 1, 0, -2, 1}, {4, 0, 0, INT32_MIN, 0}, {4, 1, 0, INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    HostMeshTexture tex{c.width, 1, c.mode, 0, c.mask, 0, row};
    EXPECT_EQ(texel(tex, c.s, 0), c.column) << c.width << " mode " << (int)c.mode << " mask " << (int)c.mask
                                            << " s " << c.s;
  }
  // Rows wrap with their own mode and mask.
  u32 grid[2 * 4];
  for (u32 i = 0; i < 8; i++) grid[i] = i;
  HostMeshTexture tex{2, 4, 2, 1, 0, 1, grid};  // t mirrors with period 2
  EXPECT_EQ(texel(tex, 5, 2), 3u);  // x clamps to 1, y mirrors 2 → 1
  // x clamps from -3 to 0 and y mirrors from -1 to 0, which gives the first texel.
  EXPECT_EQ(texel(tex, -3, -1), 0u);
}

TEST(Raster, TextureSampling) {
  // The top row is red then blue, the bottom row transparent black then white.
  const u32 quad[4] = {0xFFFF0000, 0xFF0000FF, 0x00000000, 0xFFFFFFFF};
  struct Case {
    const char* name;
    u32 flags;
    float s, t;
    float r, g, b, a;
    u32 color;
  };
  // Nearest sampling rounds down, so (1.9, 0.2) picks the blue texel at column 1, row 0. Bilinear
  // weights count from texel centres: s = 0.5 is pure red, and s = 1.0 lies midway between the
  // centres 0.5 and 1.5, giving half red and half blue. Alpha is mixed the same way as colour, so
  // halfway between red and transparent black all of red's channels are halved.
  const Case cases[] = {
      {"nearest", 0x1, 1.9f, 0.2f, 1, 1, 1, 1, 0xFF0000FF},
      {"nearest times vertex colour", 0x3, 1.5f, 1.5f, 0.5f, 1, 0, 1, 0xFF80FF00},
      {"bilinear at a texel centre", 0x801, 0.5f, 0.5f, 1, 1, 1, 1, 0xFFFF0000},
      {"bilinear between two texels", 0x801, 1.0f, 0.5f, 1, 1, 1, 1, 0xFF800080},
      {"bilinear mixes every channel alike", 0x881, 0.5f, 1.0f, 1, 1, 1, 1, 0x80800000},
      {"texture ignored without the flag", 0x0, 1.5f, 0.5f, 1, 1, 1, 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    Target t(4, 4);
    t.textures[0] = HostMeshTexture{2, 2, 2, 2, 0, 0, quad};
    t.fill(material(c.flags, 0xFFFFFFFF, 0xFFFFFFFF, 0), 1, c.s, c.t, c.r, c.g, c.b, c.a);
    EXPECT_EQ(t.color[t.at(2, 2)], c.color) << c.name << " " << std::hex << t.color[t.at(2, 2)];
  }
}

}  // namespace
