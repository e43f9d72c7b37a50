/*
 * Builds small meshes with the builder, serialises them to blobs and checks what the loader makes
 * of them. Rejection tests patch bytes of a valid blob and compare the exact error text, so they
 * depend on the header offsets and record sizes used here. Other tests compare the limb placement
 * order with a simple reference, and check lookups, bounds and limb matrices against hand-worked
 * numbers. The last one edits blobs at random, and requires a known message or a mesh that is
 * consistent and can be drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "content/mesh.h"
#include "content/mesh_builder.h"
#include "tests/content/mesh_fixture.h"

namespace {

// Header field offsets.
enum : size_t {
  // Each field is a 32-bit word at a byte offset. The last starts at 80, so the header ends at 84
  // and a blob of 83 bytes cannot hold it.
  kTextureCount = 12, kMaterialCount = 16, kTriangleCount = 20, kDisplayListCount = 24, kLimbCount = 28,
  kPoseCount = 32, kScale = 36, kTextureOff = 40, kMaterialOff = 44, kTriangleOff = 48, kDisplayListOff = 52,
  kLimbOff = 56, kPoseOff = 60, kTexelOff = 64, kTexelSize = 68, kPoseDataOff = 72, kPoseDataSize = 76, kTotal = 80,
};

// Two textures, two materials, display lists "torso" (2 triangles) and "arm"
// (1), a root limb and a child, and one pose.
std::vector<u8> rich_blob() {
  // The error table relies on these exact counts: index 2 is the first invalid texture, material,
  // display list and limb, and 3 is the first invalid triangle. Changing the mesh means checking
  // those cases again.
  HostMeshBuilder* b = host_mesh_builder_create();
  // Four texels serve both textures, once as 2 by 2 and once as 4 by 1.
  const u32 checker[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  host_mesh_builder_add_texture(b, 2, 2, 0, 1, 0, 0, checker);
  host_mesh_builder_add_texture(b, 4, 1, 2, 0, 1, 0, checker);
  host_mesh_builder_add_material(b, 0x1, 0, nullptr, nullptr);
  // Texture -1 means none, which the loader accepts here because this material lacks the 0x1 flag
  // that turns texturing on.
  host_mesh_builder_add_material(b, 0x4, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "torso");
  HostMeshVertex a[3] = {mesh_vertex(-1, -1, 0), mesh_vertex(1, -1, 0), mesh_vertex(1, 1, 0)};
  HostMeshVertex c[3] = {mesh_vertex(-1, -1, 0), mesh_vertex(1, 1, 0), mesh_vertex(-1, 1, 0)};
  host_mesh_builder_add_triangle(b, 0, a);
  host_mesh_builder_add_triangle(b, 0, c);
  host_mesh_builder_begin_display_list(b, "arm");
  HostMeshVertex d[3] = {mesh_vertex(0, 0, 0), mesh_vertex(2, 0, 0), mesh_vertex(0, 0.5f, 0)};
  host_mesh_builder_add_triangle(b, 1, d);
  // The root is lifted 5 along z, and the arm sits 1 along x from it with a rest turn of 90
  // degrees about z. The placement test works its expected numbers out from these values.
  const float zero[3] = {0, 0, 0}, root_t[3] = {0, 0, 5}, arm_t[3] = {1, 0, 0}, arm_r[3] = {0, 0, 90};
  host_mesh_builder_add_limb(b, -1, 0, root_t, zero);
  host_mesh_builder_add_limb(b, 0, 1, arm_t, arm_r);
  // Three angles in degrees for each of the two limbs. Only the arm's z angle differs from zero,
  // and it is the opposite of its rest turn, so a test can tell which of the two was used.
  const float wave[6] = {0, 0, 0, 0, 0, -90};
  host_mesh_builder_add_pose(b, "wave", zero, wave, 2);
  return finish_blob(b);
}

std::string load_message(const std::vector<u8>& blob) {
  // The starting text makes a failed load that sets no message show up as "stale" in the
  // comparison. An empty result stands for a successful load.
  const char* message = "stale";
  HostMesh* mesh = host_mesh_load(blob.data(), blob.size(), &message);
  host_mesh_free(mesh);
  return mesh ? "" : message;
}

TEST(MeshLoad, EachCheckHasItsMessage) {
  const std::vector<u8> good = rich_blob();
  // If the unmodified blob did not load, the cases below would prove nothing about their own
  // change.
  ASSERT_EQ(load_message(good), "");
  using Blob = std::vector<u8>;
  // Finds a record from the section offset stored in the blob, so the cases do not depend on where
  // the builder places its sections. Triangle 2, for example, starts 2 * 88 = 176 bytes after the
  // triangle offset.
  auto record = [&](const Blob& b, size_t offset_field, u32 index, u32 size) {
    return get_u32(b, offset_field) + index * size;
  };
  struct Case {
    const char* name;
    std::function<void(Blob&)> change;
    const char* message;
  };
  // Record sizes are 12 bytes for a texture, 16 for a material, 88 for a triangle, 40 for a
  // display list, 32 for a limb and 48 for a pose. A triangle is a 4-byte material index and three
  // 28-byte vertices, which start at 4, 32 and 60. Many cases sit on a limit: 0x100000 poses pass
  // the count check but then fail on section size, and x may be 1000000 but not 1000001. A
  // triangle offset of 0xFFFFFFFC plus 3 * 88 bytes wraps to 260, so the bounds check must not add
  // in 32 bits.
  const Case cases[] = {
      {"83 bytes", [](Blob& b) { b.resize(83); }, "host_mesh: blob missing or implausible size"},
      {"bad magic", [](Blob& b) { b[3] = 'X'; }, "host_mesh: bad magic"},
      {"version 2", [](Blob& b) { put_u32(b, 8, 2); }, "host_mesh: unsupported version"},
      {"count 0x100001", [](Blob& b) { put_u32(b, kPoseCount, 0x100001); }, "host_mesh: count out of range"},
      {"count 0x100000", [](Blob& b) { put_u32(b, kPoseCount, 0x100000); }, "host_mesh: section out of bounds"},
      {"one byte more", [](Blob& b) { b.push_back(0); }, "host_mesh: total_size mismatch"},
      {"total one less", [](Blob& b) { put_u32(b, kTotal, (u32)b.size() - 1); }, "host_mesh: total_size mismatch"},
      {"scale 0", [](Blob& b) { put_f32(b, kScale, 0.0f); }, "host_mesh: bad model_scale"},
      {"scale -1", [](Blob& b) { put_f32(b, kScale, -1.0f); }, "host_mesh: bad model_scale"},
      {"scale NaN", [](Blob& b) { put_f32(b, kScale, NAN); }, "host_mesh: bad model_scale"},
      {"scale inf", [](Blob& b) { put_f32(b, kScale, INFINITY); }, "host_mesh: bad model_scale"},
      {"offset 42", [](Blob& b) { put_u32(b, kMaterialOff, 42); }, "host_mesh: section out of bounds"},
      {"offset past the end", [](Blob& b) { put_u32(b, kLimbOff, (u32)b.size() - 60); },
       "host_mesh: section out of bounds"},
      {"offset wraps 32 bits", [](Blob& b) { put_u32(b, kTriangleOff, 0xFFFFFFFC); },
       "host_mesh: section out of bounds"},
      {"texel size 6", [](Blob& b) { put_u32(b, kTexelSize, 6); }, "host_mesh: section out of bounds"},
      {"pose data too long", [](Blob& b) { put_u32(b, kPoseDataSize, 0xFFFFFFFC); },
       "host_mesh: section out of bounds"},
      {"no materials", [](Blob& b) { put_u32(b, kMaterialCount, 0); }, "host_mesh: empty mesh"},
      {"no limbs", [](Blob& b) { put_u32(b, kLimbCount, 0); }, "host_mesh: empty mesh"},
      {"wrap 3", [&](Blob& b) { b[record(b, kTextureOff, 0, 12) + 4] = 3; }, "host_mesh: invalid texture record"},
      {"mask 11", [&](Blob& b) { b[record(b, kTextureOff, 1, 12) + 7] = 11; }, "host_mesh: invalid texture record"},
      {"width 0", [&](Blob& b) { b[record(b, kTextureOff, 0, 12)] = 0; }, "host_mesh: invalid texture record"},
      {"width 1025", [&](Blob& b) { put_u32(b, record(b, kTextureOff, 0, 12), 0x00020401); },
       "host_mesh: invalid texture record"},
      {"texels past the pool", [&](Blob& b) { put_u32(b, record(b, kTextureOff, 1, 12) + 8, 5); },
       "host_mesh: invalid texture record"},
      {"textured without texture", [&](Blob& b) { put_u32(b, record(b, kMaterialOff, 0, 16) + 4, 0xFFFFFFFF); },
       "host_mesh: invalid material texture"},
      {"texture past the end", [&](Blob& b) { put_u32(b, record(b, kMaterialOff, 1, 16) + 4, 2); },
       "host_mesh: invalid material texture"},
      {"texture -2", [&](Blob& b) { put_u32(b, record(b, kMaterialOff, 1, 16) + 4, 0xFFFFFFFE); },
       "host_mesh: invalid material texture"},
      {"triangle material 2", [&](Blob& b) { put_u32(b, record(b, kTriangleOff, 2, 88), 2); },
       "host_mesh: triangle material out of range"},
      {"x 1000001", [&](Blob& b) { put_f32(b, record(b, kTriangleOff, 1, 88) + 4, 1000001.0f); },
       "host_mesh: non-finite vertex"},
      {"t NaN", [&](Blob& b) { put_f32(b, record(b, kTriangleOff, 0, 88) + 60 + 16, NAN); },
       "host_mesh: non-finite vertex"},
      {"z -inf", [&](Blob& b) { put_f32(b, record(b, kTriangleOff, 2, 88) + 32 + 8, -INFINITY); },
       "host_mesh: non-finite vertex"},
      {"display list past the triangles", [&](Blob& b) { put_u32(b, record(b, kDisplayListOff, 1, 40) + 36, 2); },
       "host_mesh: display list range out of bounds"},
      {"display list wraps 32 bits",
       [&](Blob& b) {
         // First triangle 0xFFFFFFFF plus a count of 2 is 1 in 32-bit arithmetic, which would look
         // valid in a mesh of three triangles. The sum has to be made in a wider type or avoided.
         put_u32(b, record(b, kDisplayListOff, 1, 40) + 32, 0xFFFFFFFF);
         put_u32(b, record(b, kDisplayListOff, 1, 40) + 36, 2);
       },
       "host_mesh: display list range out of bounds"},
      {"own parent", [&](Blob& b) { put_u32(b, record(b, kLimbOff, 1, 32), 1); }, "host_mesh: invalid limb record"},
      {"parent past the end", [&](Blob& b) { put_u32(b, record(b, kLimbOff, 1, 32), 2); },
       "host_mesh: invalid limb record"},
      {"display list past the end", [&](Blob& b) { put_u32(b, record(b, kLimbOff, 0, 32) + 4, 2); },
       "host_mesh: invalid limb record"},
      {"rotation NaN", [&](Blob& b) { put_f32(b, record(b, kLimbOff, 0, 32) + 28, NAN); },
       "host_mesh: invalid limb record"},
      {"parents name each other", [&](Blob& b) { put_u32(b, record(b, kLimbOff, 0, 32), 1); },
       "host_mesh: limb parent cycle"},
      {"pose index 4", [&](Blob& b) { put_u32(b, record(b, kPoseOff, 0, 48) + 44, 4); },
       "host_mesh: invalid pose record"},
      {"pose index 3", [&](Blob& b) { put_u32(b, record(b, kPoseOff, 0, 48) + 44, 3); },
       "host_mesh: invalid pose record"},
      {"aux NaN", [&](Blob& b) { put_f32(b, record(b, kPoseOff, 0, 48) + 36, NAN); },
       "host_mesh: invalid pose record"},
      {"pose rotation NaN", [&](Blob& b) { put_f32(b, get_u32(b, kPoseDataOff) + 20, NAN); },
       "host_mesh: non-finite pose rotation"},
      {"x 1000000", [&](Blob& b) { put_f32(b, record(b, kTriangleOff, 1, 88) + 4, 1000000.0f); }, ""},
      {"untextured material names a texture", [&](Blob& b) { put_u32(b, record(b, kMaterialOff, 1, 16) + 4, 1); },
       ""},
      {"no textures or poses",
       [](Blob& b) {
         // Textures and poses are optional, unlike materials and limbs. Dropping the textures
         // alone would fail, since material 0 would still name texture 0; its flags and its index
         // have to be cleared as well.
         put_u32(b, kPoseCount, 0);
         put_u32(b, kTextureCount, 0);
         put_u32(b, get_u32(b, kMaterialOff), 0);  // material 0 no longer textured
         put_u32(b, get_u32(b, kMaterialOff) + 4, 0xFFFFFFFF);
       },
       ""},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so its message comes from its own change and not from an
    // earlier one.
    Blob blob = good;
    c.change(blob);
    EXPECT_EQ(load_message(blob), c.message) << c.name;
  }

  // The message is preset so that the check proves the call wrote it, even when there is no blob
  // at all.
  const char* message = "stale";
  EXPECT_EQ(host_mesh_load(nullptr, 100, &message), nullptr);
  EXPECT_STREQ(message, "host_mesh: blob missing or implausible size");
  EXPECT_EQ(host_mesh_load(good.data(), 0x4000001, &message), nullptr);  // refused before any read
  EXPECT_STREQ(message, "host_mesh: blob missing or implausible size");
  // Callers may pass no message pointer; the load must still fail with null and not write through
  // it.
  EXPECT_EQ(host_mesh_load(good.data(), 10, nullptr), nullptr);
}

// Pins the largest size, 1024 by 1024, from both sides: it loads when the pool holds all 1048576
// texels and fails when its start moves by one.
TEST(MeshLoad, LargestTextureFitsWhenThePoolHoldsIt) {
  HostMeshBuilder* b = host_mesh_builder_create();
  std::vector<u32> texels(1024 * 1024);
  // Each texel holds its own index, so reading the last one back as 1048575 shows that the whole
  // pool arrived in order.
  for (size_t i = 0; i < texels.size(); i++) texels[i] = (u32)i;
  ASSERT_EQ(host_mesh_builder_add_texture(b, 1024, 1024, 0, 0, 10, 10, texels.data()), 0u);
  host_mesh_builder_add_material(b, 0x1, 0, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "a");
  HostMeshVertex v[3] = {mesh_vertex(0, 0, 1), mesh_vertex(1, 0, 1), mesh_vertex(0, 1, 1)};
  host_mesh_builder_add_triangle(b, 0, v);
  const float zero[3] = {0, 0, 0};
  host_mesh_builder_add_limb(b, -1, 0, zero, zero);
  std::vector<u8> blob = finish_blob(b);
  LoadedMesh loaded(blob);
  ASSERT_NE(loaded.mesh, nullptr);
  EXPECT_EQ(loaded.mesh->textures[0].texels[1024 * 1024 - 1], 1024u * 1024 - 1);
  // Starting at texel 1, the texture would need 1 + 1048576 texels from a pool of 1048576.
  put_u32(blob, get_u32(blob, kTextureOff) + 8, 1);  // one texel short
  EXPECT_EQ(load_message(blob), "host_mesh: invalid texture record");
}

// The placement order as repeated sweeps in index order would give it.
std::vector<u32> sweep_order(const std::vector<i32>& parents) {
  std::vector<u32> order;
  std::vector<bool> done(parents.size());
  // Repeats until a sweep places nothing. Limbs on a cycle would never be placed, which leaves the
  // result shorter than the input instead of looping forever.
  for (bool progress = true; progress;) {
    progress = false;
    for (size_t i = 0; i < parents.size(); i++) {
      // A limb may follow a parent placed earlier in the same sweep. With parents {2, -1, 1, 0}
      // the first sweep places 1 and then 2, and the second places 0 and then 3.
      if (done[i] || (parents[i] >= 0 && !done[parents[i]])) continue;
      done[i] = true;
      order.push_back((u32)i);
      progress = true;
    }
  }
  return order;
}

std::vector<u8> limb_blob(const std::vector<i32>& parents) {
  HostMeshBuilder* b = host_mesh_builder_create();
  // One plain material, one triangle and one display list are enough to avoid the empty mesh
  // error, so the outcome of a load depends on the parents alone.
  host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "a");
  HostMeshVertex v[3] = {mesh_vertex(0, 0, 1), mesh_vertex(1, 0, 1), mesh_vertex(0, 1, 1)};
  host_mesh_builder_add_triangle(b, 0, v);
  const float zero[3] = {0, 0, 0};
  // Parents go in as given and may name limbs added later, or form a cycle, which is left for the
  // loader to judge.
  for (i32 p : parents) host_mesh_builder_add_limb(b, p, 0, zero, zero);
  return finish_blob(b);
}

TEST(MeshLoad, PlacementOrderPutsParentsFirst) {
  struct Case {
    std::vector<i32> parents;
    std::vector<u32> order;
  };
  const Case cases[] = {
      {{-1}, {0}},
      {{1, -1}, {1, 0}},
      {{-1, 0, 1}, {0, 1, 2}},
      {{2, -1, 1, 0}, {1, 2, 0, 3}},
      {{3, 3, -1, 2, -1, 1}, {2, 3, 4, 0, 1, 5}},
  };
  for (const Case& c : cases) {
    // The reference is itself checked against orders written by hand before the random rounds
    // below trust it.
    EXPECT_EQ(sweep_order(c.parents), c.order);
    LoadedMesh loaded(limb_blob(c.parents));
    ASSERT_NE(loaded.mesh, nullptr);
    EXPECT_EQ(std::vector<u32>(loaded.mesh->order, loaded.mesh->order + c.parents.size()), c.order);
  }
  // Random forests, listed in any order, against the sweeps.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; round++) {
    size_t n = 1 + rng() % 40;
    std::vector<u32> perm(n);
    for (size_t i = 0; i < n; i++) perm[i] = (u32)i;
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<i32> parents(n);
    // The parent of perm[k] is drawn from perm[0] to perm[k - 1], so no cycle can form, while the
    // shuffle lets a parent have a higher index than its child. The test for k == 0 comes first
    // and makes that limb a root, which also keeps rng() % k from dividing by zero. About one in
    // five of the others becomes a further root.
    for (size_t k = 0; k < n; k++) parents[perm[k]] = (k == 0 || rng() % 5 == 0) ? -1 : (i32)perm[rng() % k];
    LoadedMesh loaded(limb_blob(parents));
    ASSERT_NE(loaded.mesh, nullptr);
    EXPECT_EQ(std::vector<u32>(loaded.mesh->order, loaded.mesh->order + n), sweep_order(parents));
  }
}

TEST(MeshLoad, LongChainListedChildFirstLoads) {
  // Each limb's parent is the next one: one limb per sweep, so a loader that
  // swept would need n passes over n limbs.
  const size_t n = 200000;
  std::vector<i32> parents(n);
  // Limb 0 names limb 1 and so on up to the last limb, which is the root. The only valid order is
  // therefore the exact reverse of the index order.
  for (size_t i = 0; i < n; i++) parents[i] = i + 1 < n ? (i32)(i + 1) : -1;
  LoadedMesh loaded(limb_blob(parents));
  ASSERT_NE(loaded.mesh, nullptr);
  EXPECT_EQ(loaded.mesh->order[0], n - 1);
  EXPECT_EQ(loaded.mesh->order[n - 1], 0u);

  parents[n - 1] = 0;  // closes the chain into one long cycle
  EXPECT_EQ(load_message(limb_blob(parents)), "host_mesh: limb parent cycle");
}

TEST(MeshLoad, QueriesAndPlacement) {
  LoadedMesh loaded(rich_blob());
  ASSERT_NE(loaded.mesh, nullptr);
  const HostMesh* m = loaded.mesh;
  // Lookups return the index, or -1 as an unsigned value for an unknown name, a null name or a
  // null mesh.
  EXPECT_EQ(host_mesh_find_display_list(m, "arm"), 1u);
  EXPECT_EQ(host_mesh_find_display_list(m, "torso"), 0u);
  EXPECT_EQ(host_mesh_find_display_list(m, "leg"), (u32)-1);
  EXPECT_EQ(host_mesh_find_display_list(m, nullptr), (u32)-1);
  EXPECT_EQ(host_mesh_find_display_list(nullptr, "arm"), (u32)-1);
  EXPECT_EQ(host_mesh_find_pose(m, "wave"), 0u);
  // "arm" names a display list and not a pose, so the two kinds of name must be searched
  // separately.
  EXPECT_EQ(host_mesh_find_pose(m, "arm"), (u32)-1);

  // The 9s lie outside the expected bounds, so a value left unwritten would fail the checks.
  float lo[3] = {9, 9, 9}, hi[3] = {9, 9, 9};
  EXPECT_EQ(host_mesh_display_list_bounds(m, 1, lo, hi), 1);
  // These bounds are in the display list's own space: x runs from 0 to 2 as in the builder,
  // without the arm limb's offset or turn.
  EXPECT_EQ(lo[0], 0.0f);
  EXPECT_EQ(hi[0], 2.0f);
  EXPECT_EQ(hi[1], 0.5f);
  // Either output may be left out, but an index outside the list, negative or too large, returns
  // 0.
  EXPECT_EQ(host_mesh_display_list_bounds(m, 1, nullptr, hi), 1);
  EXPECT_EQ(host_mesh_display_list_bounds(m, 2, lo, hi), 0);
  EXPECT_EQ(host_mesh_display_list_bounds(m, -1, lo, hi), 0);
  EXPECT_EQ(host_mesh_display_list_bounds(nullptr, 0, lo, hi), 0);

  // Rest pose: the arm is turned 90 degrees about z at (1, 0, 5), so it
  // reaches from there up to (1, 2, 5) and left to (0.5, 0, 5).
  const float rest_min[3] = {-1, -1, 5}, rest_max[3] = {1, 2, 5};
  // The torso gives the minimum, -1 in x and y at z 5, and the arm's tip gives the maximum y of 2.
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(m->bounds_min[k], rest_min[k], 1e-5) << k;
    EXPECT_NEAR(m->bounds_max[k], rest_max[k], 1e-5) << k;
  }

  // The defaults are an identity model and no pose, so the arm's origin is the root's (0, 0, 5)
  // plus (1, 0, 0).
  HostMeshDrawParams params;
  host_mesh_draw_params_init(&params);
  params.mesh = m;
  float origin[3];
  EXPECT_EQ(host_mesh_limb_origin(&params, 1, origin), 1);
  EXPECT_NEAR(origin[0], 1.0f, 1e-6);
  EXPECT_NEAR(origin[2], 5.0f, 1e-6);
  EXPECT_EQ(host_mesh_limb_origin(&params, 2, origin), 0);
  EXPECT_EQ(host_mesh_limb_origin(nullptr, 0, origin), 0);

  // The model matrix moves the roots; the pose replaces rest rotations.
  const float rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // 90 degrees about z
  const float shift[3] = {10, 20, 30};
  host_mesh_matrix_compose(params.model, rot, 2.0f, shift);
  // Three rows of four: the rotation times the scale of 2, with the shift in elements 3, 7 and 11.
  const float expected_model[12] = {0, -2, 0, 10, 2, 0, 0, 20, 0, 0, 2, 30};
  for (int k = 0; k < 12; k++) EXPECT_EQ(params.model[k], expected_model[k]);
  // place_limbs fills one entry for each limb, so the array needs as many as the mesh has.
  std::vector<HostMeshPlacedLimb> placed(2);
  params.pose = 0;
  place_limbs(&params, placed.data());
  // Root at model · (0, 0, 5) = (10, 20, 40). The pose turns the arm by -90
  // degrees about z instead of its rest +90, so with the model's +90 its x
  // axis ends up along x.
  EXPECT_NEAR(placed[1].world[3], 10.0f, 1e-5);
  EXPECT_NEAR(placed[1].world[7], 22.0f, 1e-5);
  EXPECT_NEAR(placed[1].world[11], 40.0f, 1e-5);
  // Elements 0, 4 and 8 hold the limb's x axis, whose length is the model scale of 2.
  EXPECT_NEAR(placed[1].world[0], 2.0f, 1e-5);
  EXPECT_NEAR(placed[1].world[4], 0.0f, 1e-5);
  params.pose = 1;  // no such pose: rest rotations, x axis along -x
  place_limbs(&params, placed.data());
  EXPECT_NEAR(placed[1].world[0], -2.0f, 1e-5);

  // The limb hook can move, hide or re-point a limb.
  struct Hook {
    static int call(void*, u32 limb, i32* dl, float* t, float* r) {
      if (limb == 0) {
        t[0] = 3;
        r[0] = 90;  // about x: y turns into z
        return 1;
      }
      *dl = 7;  // out of range becomes -1
      return 1;
    }
  };
  // Starting again from the defaults drops the model matrix and the pose, which would otherwise
  // shift and scale the numbers below.
  host_mesh_draw_params_init(&params);
  params.mesh = m;
  params.limb_hook = Hook::call;
  place_limbs(&params, placed.data());
  EXPECT_EQ(placed[0].world[3], 3.0f);
  EXPECT_NEAR(placed[0].world[6], -1.0f, 1e-6);  // row y, column z: -sin
  EXPECT_NEAR(placed[0].world[9], 1.0f, 1e-6);   // row z, column y: sin
  // The hook returned 1 for both limbs, so the arm goes undrawn because of its invalid display
  // list index and not because of the return value.
  EXPECT_EQ(placed[1].display_list, -1);
  EXPECT_EQ(placed[1].drawn, 0);
  EXPECT_EQ(placed[0].drawn, 1);
}

TEST(MeshLoad, DrawParamsDefaults) {
  HostMeshDrawParams p;
  // Filling the struct with a pattern first exposes a field that the init call forgets to set.
  memset(&p, 0x5A, sizeof(p));
  host_mesh_draw_params_init(&p);
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(memcmp(p.model, identity, sizeof(identity)), 0);
  EXPECT_EQ(p.mesh, nullptr);
  EXPECT_EQ(p.pose, -1);
  EXPECT_EQ(p.near_z, 1.0f);
  EXPECT_EQ(p.samples, 1);
  EXPECT_EQ(p.light_dir[2], -1.0f);
  EXPECT_EQ(p.ambient, 1.0f);
  EXPECT_EQ(p.diffuse, 0.0f);
  EXPECT_EQ(p.tint[3], 1.0f);
  EXPECT_EQ(p.stride, 0u);
  EXPECT_EQ(p.attachments, nullptr);
  // Passing null must simply return.
  host_mesh_draw_params_init(nullptr);
}

TEST(MeshLoad, FuzzedBlobsFailCleanlyOrLoadWhole) {
  // A refused blob has to give one of these texts; a new loader message must be added here, or the
  // test fails when a random edit reaches it.
  const std::set<std::string> messages = {
      "host_mesh: bad magic", "host_mesh: unsupported version", "host_mesh: count out of range",
      "host_mesh: total_size mismatch", "host_mesh: bad model_scale", "host_mesh: section out of bounds",
      "host_mesh: empty mesh", "host_mesh: invalid texture record", "host_mesh: invalid material texture",
      "host_mesh: triangle material out of range", "host_mesh: non-finite vertex",
      "host_mesh: display list range out of bounds", "host_mesh: invalid limb record",
      "host_mesh: limb parent cycle", "host_mesh: invalid pose record", "host_mesh: non-finite pose rotation",
      "host_mesh: blob missing or implausible size"};
  const std::vector<u8> good = rich_blob();
  // Values at the edges of the checks: small indices, the signed and unsigned extremes, an aligned
  // offset that wraps, the largest count allowed, the float 1.0, a NaN and the true blob size.
  // Purely random words would seldom hit these.
  const u32 interesting[] = {0, 1, 2, 3, 4, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFC, 0x100000, 0x3F800000,
                             0x7FC00000, (u32)good.size()};
  std::mt19937 rng(1234);
  int loaded = 0;
  for (int round = 0; round < 4000; round++) {
    std::vector<u8> blob = good;
    int edits = 1 + rng() % 4;
    for (int e = 0; e < edits; e++) {
      size_t at = rng() % blob.size();
      if (rng() % 2) {
        blob[at] = (u8)rng();
      } else {
        // Rounds down to a multiple of four, so 47 becomes 44 and the edit replaces a whole header
        // or record word instead of straddling two.
        at &= ~(size_t)3;
        if (at + 4 <= blob.size()) put_u32(blob, at, interesting[rng() % (sizeof(interesting) / 4)]);
      }
    }
    // About one blob in sixteen is also cut short, to any length from 0 to one less than before.
    if (rng() % 16 == 0) blob.resize(rng() % blob.size());
    const char* message = nullptr;
    HostMesh* mesh = host_mesh_load(blob.data(), blob.size(), &message);
    if (!mesh) {
      ASSERT_TRUE(message && messages.count(message)) << (message ? message : "(null)");
      continue;
    }
    loaded++;
    // A successful load leaves the message as it was, which is null here.
    EXPECT_EQ(message, nullptr);
    // A loaded mesh is whole: every parent comes before its child.
    std::vector<int> position(mesh->limb_count, -1);
    // Inverts the order, giving the place of each limb. As the order has limb_count entries,
    // finding a place for each limb also proves that none appears twice.
    for (u32 k = 0; k < mesh->limb_count; k++) position[mesh->order[k]] = (int)k;
    for (u32 i = 0; i < mesh->limb_count; i++) {
      ASSERT_GE(position[i], 0);
      if (mesh->limbs[i].parent >= 0) {
        EXPECT_LT(position[mesh->limbs[i].parent], position[i]);
      }
    }
    // ...and draws without reading outside its records.
    u32 pixels[16 * 16] = {};
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    p.mesh = mesh;
    // An edit may have removed the pose. Drawing then falls back to the rest rotations, as the
    // placement test shows.
    p.pose = 0;
    p.pixels = pixels;
    p.width = p.height = 16;
    // The stride counts bytes: 16 pixels of 4 bytes each.
    p.stride = 64;
    // The lambda captures nothing, so it converts to a function pointer. It maps x/z and y/z from
    // -1..1 onto the 16 pixels.
    p.project = [](void*, float x, float y, float z, float* sx, float* sy) {
      *sx = 8 + 8 * x / z;
      *sy = 8 + 8 * y / z;
    };
    host_mesh_draw(&p);
    host_mesh_free(mesh);
  }
  // Without this the test would also pass if each edited blob were refused and the checks on
  // loaded meshes never ran.
  EXPECT_GT(loaded, 0);
}

}  // namespace
