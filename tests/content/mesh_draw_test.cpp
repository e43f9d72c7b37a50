/*
 * Draws small meshes into a pixel buffer and checks pixel values, the returned number of written
 * pixels and the statistics. Meshes are built and finished in memory, loaded again, then drawn
 * through a Canvas that holds the buffer, the parameters and the statistics. A flat projection
 * makes vertex positions equal to pixel positions, so expected coverage can be worked out by hand;
 * a perspective one serves the near-plane and cube tests. The simple cases pin single rules such
 * as blending, clipping, lighting and limb hooks, and the cube at the end pins the whole picture
 * by checksum.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "base/hash.h"
#include "content/mesh.h"
#include "content/mesh_builder.h"
#include "tests/content/mesh_fixture.h"

namespace {

// Serves as both translation and rotation for limbs that should stay where their vertices are.
const float kZero[3] = {0, 0, 0};

// View-space x and y are target pixels.
void flat_project(void*, float x, float y, float, float* sx, float* sy) {
  *sx = x;
  *sy = y;
}

// Meant for the 64 by 64 canvases, whose centre is (32, 32), with y turned to point down. At z =
// 2, the point (1, 1) lands on (52, 12). It divides by z, so it counts on the near plane having
// removed vertices at or behind the eye.
void perspective_project(void*, float x, float y, float z, float* sx, float* sy) {
  *sx = 32 + 40 * x / z;
  *sy = 32 - 40 * y / z;
}

// A rectangle from (x0, y0) to (x1, y1) at depth z as two triangles.
void add_rect(HostMeshBuilder* b, u32 material, float x0, float y0, float x1, float y1, float z = 2) {
  // Both triangles share the diagonal from (x0, y0) to (x1, y1) and turn the same way.
  HostMeshVertex t1[3] = {mesh_vertex(x0, y0, z), mesh_vertex(x1, y0, z), mesh_vertex(x1, y1, z)};
  HostMeshVertex t2[3] = {mesh_vertex(x0, y0, z), mesh_vertex(x1, y1, z), mesh_vertex(x0, y1, z)};
  host_mesh_builder_add_triangle(b, material, t1);
  host_mesh_builder_add_triangle(b, material, t2);
}

// One limb drawing one red rectangle (opaque unless `flags` say otherwise).
std::vector<u8> rect_mesh(float x0, float y0, float x1, float y1, u32 flags = 0x8) {
  // The material's index 0 is what add_rect uses, and triangles need an open display list, so this
  // order of calls matters.
  HostMeshBuilder* b = host_mesh_builder_create();
  const u8 red[4] = {255, 0, 0, 255};
  host_mesh_builder_add_material(b, flags, -1, red, nullptr);
  host_mesh_builder_begin_display_list(b, "rect");
  add_rect(b, 0, x0, y0, x1, y1);
  host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
  return finish_blob(b);
}

// A target with the parameters already pointing at it. The parameters hold pointers to this
// object's own pixels and statistics, so a copy would still draw into the original.
struct Canvas {
  int w, h;
  std::vector<u32> pixels;
  HostMeshDrawParams params;
  HostMeshDrawStats stats{};
  Canvas(const HostMesh* mesh, int width, int height, u32 fill) : w(width), h(height), pixels(width * height, fill) {
    // Fills in the defaults, so it has to come before the assignments below, which would otherwise
    // be lost.
    host_mesh_draw_params_init(&params);
    params.mesh = mesh;
    params.pixels = pixels.data();
    params.width = width;
    params.height = height;
    // The stride is in bytes, four per pixel, while at() indexes in whole pixels.
    params.stride = (u64)width * 4;
    params.project = flat_project;
    params.stats = &stats;
  }
  int draw() { return host_mesh_draw(&params); }
  u32 at(int x, int y) const { return pixels[(size_t)y * w + x]; }
};

TEST(MeshDraw, RefusedParametersTouchNothing) {
  LoadedMesh loaded(rect_mesh(0, 0, 4, 4));
  struct Case {
    const char* name;
    void (*change)(HostMeshDrawParams&);
  };
  // Each case spoils one parameter of a draw on a 4 by 4 target. A row takes 16 bytes, so a stride
  // of 15 is one short; the rectangle lies at z = 2, so a near plane at 3 removes it.
  const Case cases[] = {
      {"no mesh", [](HostMeshDrawParams& p) { p.mesh = nullptr; }},
      {"no pixels", [](HostMeshDrawParams& p) { p.pixels = nullptr; }},
      {"no projection", [](HostMeshDrawParams& p) { p.project = nullptr; }},
      {"zero width", [](HostMeshDrawParams& p) { p.width = 0; }},
      {"negative height", [](HostMeshDrawParams& p) { p.height = -1; }},
      {"short stride", [](HostMeshDrawParams& p) { p.stride = 15; }},
      {"clip outside the target", [](HostMeshDrawParams& p) { p.clip_x = 10, p.clip_w = 5, p.clip_h = 5; }},
      {"every vertex behind the near plane", [](HostMeshDrawParams& p) { p.near_z = 3; }},
      {"projection past the 32-bit range",
       [](HostMeshDrawParams& p) {
         // Both triangles of the rectangle have a corner at x = 4, which this sends to 1e10,
         // beyond what a 32-bit integer holds. One such vertex is enough to drop its triangle.
         p.project = [](void*, float x, float y, float, float* sx, float* sy) {
           *sx = x > 1 ? 1e10f : x;
           *sy = y;
         };
       }},
      {"projection never finite",
       [](HostMeshDrawParams& p) {
         p.project = [](void*, float, float, float, float* sx, float* sy) { *sx = *sy = NAN; };
       }},
      {"hook hides the limb", [](HostMeshDrawParams& p) {
         // A hook that returns 0 hides the limb, and this mesh has no other.
         p.limb_hook = [](void*, u32, i32*, float*, float*) { return 0; };
       }},
  };
  for (const Case& c : cases) {
    Canvas canvas(loaded.mesh, 4, 4, 0xFF0000FF);
    c.change(canvas.params);
    EXPECT_EQ(canvas.draw(), 0) << c.name;
    // The buffer must be unchanged, not merely reported so. ASSERT stops at the first wrong pixel
    // instead of printing sixteen.
    for (u32 p : canvas.pixels) ASSERT_EQ(p, 0xFF0000FFu) << c.name;
    EXPECT_EQ(canvas.stats.rasterised, 0) << c.name;
  }
  EXPECT_EQ(host_mesh_draw(nullptr), 0);
}

TEST(MeshDraw, CoverageBlendsIntoTheTarget) {
  // The right edge at 0.5 runs through the centres of column 0, and the rectangle sticks out on
  // the other sides, so the result depends on that one edge.
  LoadedMesh half(rect_mesh(-4, -4, 0.5f, 8));  // covers the left half of column 0
  LoadedMesh corner(rect_mesh(-4, -4, 0.5f, 0.5f));  // one quarter of pixel (0, 0)
  struct Case {
    const char* name;
    const HostMesh* mesh;
    // Samples per axis: at 2 a pixel has four samples, so the corner mesh covers one of them.
    int samples;
    int transparent;
    u32 background;
    u32 column0;  // pixel (0, 1), or (0, 0) for the corner
    int written;
  };
  // Over blue, half coverage gives 0x80 red and 0x80 blue; a quarter gives 255 / 4, about 0x40
  // red, and 0xBF blue. On a transparent target a pixel with alpha 0 is not blended: at half
  // coverage it takes the full colour, at a quarter it stays empty. An alpha of just 1 is enough
  // to bring blending back.
  const Case cases[] = {
      {"half over blue", half.mesh, 2, 0, 0xFF0000FF, 0xFF800080, 4},
      {"half over transparent", half.mesh, 2, 1, 0x00000000, 0xFFFF0000, 4},
      {"half over black with alpha is blended", half.mesh, 2, 1, 0x01000000, 0xFF800000, 4},
      {"quarter over transparent stays empty", corner.mesh, 2, 1, 0x00000000, 0x00000000, 0},
      {"quarter over blue", corner.mesh, 2, 0, 0xFF0000FF, 0xFF4000BF, 1},
      {"one sample: a centre on the edge is covered", half.mesh, 1, 0, 0xFF0000FF, 0xFFFF0000, 4},
      {"four samples", half.mesh, 4, 0, 0xFF0000FF, 0xFF800080, 4},
  };
  for (const Case& c : cases) {
    Canvas canvas(c.mesh, 4, 4, c.background);
    canvas.params.samples = c.samples;
    canvas.params.transparent_target = c.transparent;
    EXPECT_EQ(canvas.draw(), c.written) << c.name;
    EXPECT_EQ(canvas.at(0, c.mesh == corner.mesh ? 0 : 1), c.column0) << c.name << std::hex << " " << canvas.at(0, 1);
    EXPECT_EQ(canvas.at(1, 1), c.background) << c.name;
    EXPECT_EQ(canvas.stats.pixels, c.written);
    // The bounds are inclusive: four pixels in column 0 give x from 0 to 0 and y from 0 to 3.
    if (c.written == 4) {
      EXPECT_EQ(canvas.stats.min_x, 0);
      EXPECT_EQ(canvas.stats.max_x, 0);
      EXPECT_EQ(canvas.stats.min_y, 0);
      EXPECT_EQ(canvas.stats.max_y, 3);
    }
  }
}

TEST(MeshDraw, SamplesAreClampedToOneToFour) {
  HostMeshBuilder* b = host_mesh_builder_create();
  host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "slope");
  // Slanted edges at uneven positions, so different sample counts give different pictures. With
  // straight edges on pixel borders the comparisons below could not tell them apart.
  HostMeshVertex v[3] = {mesh_vertex(0.3f, 0.2f, 2), mesh_vertex(7.1f, 1.7f, 2), mesh_vertex(2.2f, 6.9f, 2)};
  host_mesh_builder_add_triangle(b, 0, v);
  host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
  LoadedMesh loaded(finish_blob(b));
  // Returns a copy of the pixels, since the canvas ends with the call.
  auto draw = [&](int samples) {
    Canvas canvas(loaded.mesh, 8, 8, 0xFF000000);
    canvas.params.samples = samples;
    canvas.draw();
    return canvas.pixels;
  };
  EXPECT_EQ(draw(0), draw(1));
  EXPECT_EQ(draw(-3), draw(1));
  EXPECT_EQ(draw(9), draw(4));
  // Without these two differences the equalities above would also hold if the sample count had no
  // effect.
  EXPECT_NE(draw(1), draw(4));
  EXPECT_NE(draw(2), draw(4));
}

TEST(MeshDraw, ClipRectangle) {
  LoadedMesh loaded(rect_mesh(-10, -10, 20, 20));
  struct Case {
    int x, y, w, h;
    int written;
    int min_x, min_y, max_x, max_y;
  };
  // The mesh covers the whole 4 by 4 target, so the count is the size of the clipped area. The
  // third case asks for columns 1 to 2 and rows 2 to 6; the target ends at row 3, which leaves 2
  // by 2. With the corner at -3 and size 4, the last column and row are 0, so one pixel remains.
  const Case cases[] = {
      {0, 0, 0, 0, 16, 0, 0, 3, 3},    // no clip
      {1, 1, 0, 2, 16, 0, 0, 3, 3},    // zero width: ignored
      {1, 2, 2, 5, 4, 1, 2, 2, 3},     // cut by the target's bottom
      {-3, -3, 4, 4, 1, 0, 0, 0, 0},   // negative corner
      {4, 0, 3, 3, 0, 0, 0, 0, 0},     // right of the target
  };
  for (const Case& c : cases) {
    Canvas canvas(loaded.mesh, 4, 4, 0xFF0000FF);
    canvas.params.clip_x = c.x;
    canvas.params.clip_y = c.y;
    canvas.params.clip_w = c.w;
    canvas.params.clip_h = c.h;
    EXPECT_EQ(canvas.draw(), c.written) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    // With nothing written there are no bounds to compare, and the expected ones in the table are
    // mere fillers.
    if (!c.written) continue;
    EXPECT_EQ(canvas.stats.min_x, c.min_x);
    EXPECT_EQ(canvas.stats.min_y, c.min_y);
    EXPECT_EQ(canvas.stats.max_x, c.max_x);
    EXPECT_EQ(canvas.stats.max_y, c.max_y);
    EXPECT_EQ(canvas.at(c.min_x, c.min_y), 0xFFFF0000);
  }
}

TEST(MeshDraw, NearPlaneClipping) {
  struct Case {
    const char* name;
    float z[3];
    int rasterised;
  };
  // Cutting off one corner of a triangle leaves four corners, drawn as two triangles; cutting off
  // two leaves three corners, one triangle. The near plane is the default one, which keeps z = 2
  // and cuts 0.9.
  const Case cases[] = {
      {"in front", {2, 2, 2}, 1},
      {"one vertex too close: a quadrilateral", {2, 2, 0.5f}, 2},
      {"two vertices too close", {2, 0.5f, 0.5f}, 1},
      {"all too close", {0.5f, 0.5f, 0.9f}, 0},
  };
  for (const Case& c : cases) {
    HostMeshBuilder* b = host_mesh_builder_create();
    host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "t");
    HostMeshVertex v[3] = {mesh_vertex(-1, -1, c.z[0]), mesh_vertex(1, -1, c.z[1]), mesh_vertex(0, 1, c.z[2])};
    host_mesh_builder_add_triangle(b, 0, v);
    host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
    LoadedMesh loaded(finish_blob(b));
    Canvas canvas(loaded.mesh, 64, 64, 0);
    canvas.params.project = perspective_project;
    int written = canvas.draw();
    // Counts triangles as they enter, before clipping, so it is 1 even when nothing is left to
    // rasterise.
    EXPECT_EQ(canvas.stats.triangles, 1) << c.name;
    EXPECT_EQ(canvas.stats.rasterised, c.rasterised) << c.name;
    EXPECT_EQ(written > 0, c.rasterised > 0) << c.name;
  }
}

TEST(MeshDraw, LitVerticesFollowTheLight) {
  struct Case {
    i8 nz;
    float ambient, diffuse;
    float light[3];
    u32 color;
  };
  // The light vector points towards the light, so a normal with z = -127 faces (0, 0, -1). The
  // brightness is ambient plus diffuse times the facing part: 0.25 + 0.5 = 0.75, and 0.75 * 255 is
  // about 191, or 0xBF. Ambient 0.5 alone gives 0x80.
  const Case cases[] = {
      {127, 1, 0, {0, 0, -1}, 0xFFFFFFFF},    // defaults: white whatever the normal
      {127, 0, 1, {0, 0, -1}, 0xFF000000},    // facing away from the light
      {-127, 0, 1, {0, 0, -1}, 0xFFFFFFFF},   // facing it
      {-127, 0, 1, {0, 0, -5}, 0xFFFFFFFF},   // the direction is normalised
      {-127, 0.25f, 0.5f, {0, 0, -1}, 0xFFBFBFBF},
      {0, 0.5f, 1, {0, 0, -1}, 0xFF808080},   // no normal: ambient only
  };
  for (const Case& c : cases) {
    HostMeshBuilder* b = host_mesh_builder_create();
    host_mesh_builder_add_material(b, 0x6, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "lit");
    // One triangle large enough to cover the whole target, with the same normal at each corner, so
    // the shade is even. The vertex colours 10, 20, 30 must not show: the expected colours are
    // pure greys.
    HostMeshVertex v[3] = {mesh_vertex(-9, -9, 2, 0, 0, c.nz, 10, 20, 30),
                           mesh_vertex(20, -9, 2, 0, 0, c.nz, 10, 20, 30),
                           mesh_vertex(-9, 20, 2, 0, 0, c.nz, 10, 20, 30)};
    host_mesh_builder_add_triangle(b, 0, v);
    host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
    LoadedMesh loaded(finish_blob(b));
    Canvas canvas(loaded.mesh, 4, 4, 0xFF0000FF);
    canvas.params.ambient = c.ambient;
    canvas.params.diffuse = c.diffuse;
    for (int k = 0; k < 3; k++) canvas.params.light_dir[k] = c.light[k];
    canvas.draw();
    EXPECT_EQ(canvas.at(1, 1), c.color) << (int)c.nz << " " << c.ambient << " " << std::hex << canvas.at(1, 1);
  }
}

TEST(MeshDraw, AttachmentsAndLimbHooks) {
  HostMeshBuilder* b = host_mesh_builder_create();
  const u8 red[4] = {255, 0, 0, 255};
  host_mesh_builder_add_material(b, 0x88, -1, red, nullptr);
  host_mesh_builder_begin_display_list(b, "body");
  add_rect(b, 0, 0, 0, 2, 4);
  host_mesh_builder_begin_display_list(b, "badge");
  add_rect(b, 0, 0, 0, 2, 4);
  // The one limb draws display list 0. The badge, list 1, belongs to no limb, so it appears only
  // through an attachment or a hook.
  host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
  LoadedMesh loaded(finish_blob(b));

  // Nine attachments: the first draws the badge at x + 2 with opacity 0.5;
  // one names no display list; the ninth is past the limit.
  HostMeshAttachment att[9];
  for (HostMeshAttachment& a : att) {
    // The matrix is three rows of four, with the translation in the last column, so element 3 is
    // the shift in x.
    a = HostMeshAttachment{1, {1, 0, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0}, 0.5f};
  }
  // The mesh has lists 0 and 1, so 2 names none, and -1 stands for no list in the next six. These
  // entries are skipped and the draw still succeeds.
  att[1].display_list = 2;
  for (int i = 2; i < 8; i++) att[i].display_list = -1;
  att[8].opacity = 1.0f;
  att[8].matrix[3] = 0;  // would overdraw the body at full opacity

  Canvas canvas(loaded.mesh, 4, 4, 0xFF0000FF);
  canvas.params.attachments = att;
  canvas.params.attachment_count = 9;
  // The body fills columns 0 and 1, the badge columns 2 and 3: 8 + 8 pixels.
  EXPECT_EQ(canvas.draw(), 16);
  EXPECT_EQ(canvas.stats.limbs, 1);
  // Two triangles for the body and two for the badge. The ninth attachment would draw red on red,
  // so this count, not the colour, shows that it was left out.
  EXPECT_EQ(canvas.stats.triangles, 4);
  EXPECT_EQ(canvas.stats.rasterised, 4);
  EXPECT_EQ(canvas.at(0, 0), 0xFFFF0000);  // body, opaque
  EXPECT_EQ(canvas.at(3, 3), 0xFF80007F);  // badge at half alpha over blue

  // A hook hides the body; only the attachment is drawn.
  Canvas hidden(loaded.mesh, 4, 4, 0xFF0000FF);
  hidden.params.attachments = att;
  hidden.params.attachment_count = 1;
  hidden.params.limb_hook = [](void*, u32, i32*, float*, float*) { return 0; };
  EXPECT_EQ(hidden.draw(), 8);
  // Hidden limbs are not counted, and attachments are drawn even if the limb is not.
  EXPECT_EQ(hidden.stats.limbs, 0);
  EXPECT_EQ(hidden.stats.triangles, 2);
  EXPECT_EQ(hidden.at(0, 0), 0xFF0000FF);

  // A hook can re-point the limb at another display list and move it.
  Canvas moved(loaded.mesh, 4, 4, 0xFF0000FF);
  moved.params.limb_hook = [](void*, u32, i32* dl, float* t, float*) {
    *dl = 1;
    // The hook works on the values used for this draw: the shift is in mesh units, which the flat
    // projection turns into two pixels. Returning 1 keeps the limb visible.
    t[0] = 2;
    return 1;
  };
  EXPECT_EQ(moved.draw(), 8);
  EXPECT_EQ(moved.at(0, 0), 0xFF0000FF);
  EXPECT_EQ(moved.at(2, 0), 0xFFFF0000);
}

// A textured, lit cube turned towards the viewer.
std::vector<u8> cube_mesh() {
  HostMeshBuilder* b = host_mesh_builder_create();
  u32 checker[8 * 8];
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) checker[y * 8 + x] = ((x ^ y) & 1) ? 0xFFE0C040 : 0xFF3060A0;
  host_mesh_builder_add_texture(b, 8, 8, 0, 1, 0, 0, checker);
  host_mesh_builder_add_material(b, 0x1 | 0x2 | 0x4 | 0x400, 0, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "cube");
  // Faces as (normal axis, sign); corners counter-clockwise seen from outside.
  for (int axis = 0; axis < 3; axis++) {
    for (int sign = -1; sign <= 1; sign += 2) {
      float corners[4][3];
      const float uv[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (int k = 0; k < 4; k++) {
        // Reversing one direction on the negative faces turns the corner order round. Without it
        // those three faces would run clockwise seen from outside.
        float u = uv[k][0], w = uv[k][1] * (float)sign;
        corners[k][axis] = (float)sign;
        // Going on to the next axes in a cycle keeps the three directions equally handed for x, y
        // and z, so one corner order serves all three.
        corners[k][(axis + 1) % 3] = u;
        corners[k][(axis + 2) % 3] = w;
      }
      HostMeshVertex v[4];
      for (int k = 0; k < 4; k++) {
        i8 n[3] = {0, 0, 0};
        n[axis] = (i8)(127 * sign);
        // Maps -1 and 1 to texture coordinates 0 and 4. The normal that mesh_vertex sets is
        // replaced just below by the face's own.
        v[k] = mesh_vertex(corners[k][0], corners[k][1], corners[k][2], (uv[k][0] + 1) * 2, (uv[k][1] + 1) * 2);
        v[k].nx = n[0];
        v[k].ny = n[1];
        v[k].nz = n[2];
      }
      HostMeshVertex t1[3] = {v[0], v[1], v[2]}, t2[3] = {v[0], v[2], v[3]};
      host_mesh_builder_add_triangle(b, 0, t1);
      host_mesh_builder_add_triangle(b, 0, t2);
    }
  }
  // The corners lie at most about 1.73 from the cube's centre, so at a distance of 4.5 none comes
  // nearer than about 2.77 and the near plane cuts nothing, however the cube is turned.
  const float at[3] = {0, 0, 4.5f}, turn[3] = {25, 35, 10};
  host_mesh_builder_add_limb(b, -1, 0, at, turn);
  return finish_blob(b);
}

TEST(MeshDraw, TexturedLitCubePinned) {
  LoadedMesh loaded(cube_mesh());
  ASSERT_NE(loaded.mesh, nullptr);
  struct Case {
    int samples;
    u32 crc;
  };
  // The checksum covers the whole buffer, background included, so a change to one pixel fails the
  // test. One value is pinned without and one with supersampling.
  const Case cases[] = {{1, 0x6634B527}, {4, 0x8BE84950}};
  for (const Case& c : cases) {
    Canvas canvas(loaded.mesh, 64, 64, 0xFF202030);
    canvas.params.project = perspective_project;
    canvas.params.samples = c.samples;
    canvas.params.ambient = 0.35f;
    canvas.params.diffuse = 0.65f;
    canvas.params.light_dir[0] = 0.4f;
    canvas.params.light_dir[1] = -0.5f;
    canvas.params.light_dir[2] = -1.0f;
    int written = canvas.draw();
    // A rough check beside the checksum: it fails with a clear number if the cube is missing or
    // tiny.
    EXPECT_GT(written, 500);
    // Six faces of two triangles, counted on entry, so those facing away are included.
    EXPECT_EQ(canvas.stats.triangles, 12);
    EXPECT_EQ(crc32_compute(canvas.pixels.data(), canvas.pixels.size() * 4), c.crc) << c.samples;
  }
}

}  // namespace
