// Software mesh rasteriser throughput: a textured, lit sphere of 1,920
// triangles drawn into a 256 x 224 target, at 1 and 4 samples per axis.
// The triangles counter is mesh triangles per second through the whole
// drawing (placement, shading, clipping, rasterising and the resolve); the
// rasterised counter counts only those that reached the sample loop (the
// back faces are culled).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "content/mesh.h"
#include "content/mesh_builder.h"

namespace {

// Builds the sphere through the mesh builder, serialises it to a blob and loads that back. The
// caller owns the result and releases it with host_mesh_free.
HostMesh* sphere_mesh() {
  HostMeshBuilder* b = host_mesh_builder_create();
  u32 checker[16 * 16];
  // Column and row are XORed and bit 1 tested, which gives squares of 2 x 2 texels: column 2 in
  // row 0 takes the first colour, column 2 in row 2 the second.
  for (int i = 0; i < 256; i++) checker[i] = (((i & 15) ^ (i >> 4)) & 2) ? 0xFFE0C040 : 0xFF3060A0;
  host_mesh_builder_add_texture(b, 16, 16, 0, 0, 0, 0, checker);
  host_mesh_builder_add_material(b, 0x1 | 0x2 | 0x4 | 0x400, 0, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "sphere");
  const int rings = 24, segments = 40;
  // Rings run from the pole at y = 1 down to the one at y = -1, and segments run around the y
  // axis. The radius is 1, so the position also serves as the normal, scaled by 127 to fit an i8.
  auto vertex = [](int ring, int seg) {
    float th = 3.14159265f * ring / rings, ph = 6.2831853f * seg / segments;
    float x = std::sin(th) * std::cos(ph), y = std::cos(th), z = std::sin(th) * std::sin(ph);
    HostMeshVertex v{};
    v.x = x;
    v.y = y;
    v.z = z;
    // s reaches 64 at segment 40, four times the texture's width of 16, and t reaches 32 at ring
    // 24, twice its height.
    v.s = 16.0f * seg / segments * 4;
    v.t = 16.0f * ring / rings * 2;
    v.nx = (i8)(x * 127);
    v.ny = (i8)(y * 127);
    v.nz = (i8)(z * 127);
    v.r = v.g = v.b = v.a = 255;
    return v;
  };
  for (int r = 0; r < rings; r++) {
    for (int s = 0; s < segments; s++) {
      // At the last segment s + 1 is 40 and is not wrapped to 0, so s runs from 62.4 to 64 across
      // the seam, not back to 0.
      HostMeshVertex a = vertex(r, s), b2 = vertex(r, s + 1), c = vertex(r + 1, s + 1), d = vertex(r + 1, s);
      // Both triangles share the diagonal a-c and keep the same winding, which culling depends on.
      // 24 x 40 cells give 1,920 triangles, including those at the poles that collapse to almost
      // no area.
      HostMeshVertex t1[3] = {a, b2, c}, t2[3] = {a, c, d};
      host_mesh_builder_add_triangle(b, 0, t1);
      host_mesh_builder_add_triangle(b, 0, t2);
    }
  }
  const float at[3] = {0, 0, 3}, turn[3] = {20, 30, 0};
  host_mesh_builder_add_limb(b, -1, 0, at, turn);
  u8* blob = nullptr;
  u64 size = 0;
  host_mesh_builder_finish(b, &blob, &size, nullptr);
  host_mesh_builder_destroy(b);
  HostMesh* mesh = host_mesh_load(blob, size, nullptr);
  free(blob);
  return mesh;
}

// Perspective divide around the centre (128, 112), with y negated because rows grow downwards. The
// point (1, 1, 3) lands at (188, 52). z is the divisor, so it must not be zero.
void project(void*, float x, float y, float z, float* sx, float* sy) {
  *sx = 128 + 180 * x / z;
  *sy = 112 - 180 * y / z;
}

void BM_MeshDraw(benchmark::State& state) {
  HostMesh* mesh = sphere_mesh();
  // Filled once, before timing starts; the loop itself does not clear it between draws.
  std::vector<u32> pixels(256 * 224, 0xFF000000);
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = mesh;
  p.pixels = pixels.data();
  p.width = 256;
  p.height = 224;
  // The stride is in bytes, 1,024 for a row of 256 u32 pixels.
  p.stride = 256 * 4;
  p.project = project;
  p.samples = (int)state.range(0);
  p.ambient = 0.3f;
  p.diffuse = 0.7f;
  HostMeshDrawStats stats{};
  p.stats = &stats;
  for (auto _ : state) benchmark::DoNotOptimize(host_mesh_draw(&p));
  state.counters["triangles"] =
      benchmark::Counter((double)mesh->triangle_count * state.iterations(), benchmark::Counter::kIsRate);
  // Multiplied by the iterations, so stats must hold the count of a single draw, not a running
  // sum.
  state.counters["rasterised"] =
      benchmark::Counter((double)stats.rasterised * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["pixels"] = stats.pixels;
  host_mesh_free(mesh);
}
BENCHMARK(BM_MeshDraw)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
