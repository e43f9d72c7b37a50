/*
 * Builds meshes through the builder calls and checks the indices they return, the builder's own
 * arrays, and the blob that finishing produces. Materials, display lists, triangles, limbs and
 * poses go in first; finishing then checks the whole and either hands out a blob or a message. Bad
 * arguments are mostly refused at the call that receives them, while limb parents and pose sizes
 * are checked at the finish. Two tests load the blob again to show that what was put in comes back
 * out.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/mesh.h"
#include "content/mesh_builder.h"
#include "tests/content/mesh_fixture.h"

namespace {

// One material, one display list with one triangle, one limb: the smallest
// mesh, laid out word by word.
const u32 kMinimalBlob[65] = {
    // header
    0x4D34364E, 0x42485345, 1,            // "N64MESHB", version
    0, 1, 1, 1, 1, 0,                     // textures, materials, triangles, display lists, limbs, poses
    0x3F800000,                           // model scale 1.0
    84, 84, 100, 188, 228, 260,           // record offsets
    260, 0, 260, 0,                       // texel pool, pose data
    260,                                  // total size
    // material: flags 0, no texture, white, white
    0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    // triangle: material 0, three vertices (x, y, z, s, t, normal + 0, colour)
    0,
    0, 0, 0x40000000, 0, 0, 0x007F0000, 0xFF302010,
    0x3F800000, 0, 0x40000000, 0x40000000, 0, 0x007F0000, 0xFF302010,
    0, 0x3F800000, 0x40000000, 0, 0x40000000, 0x00810000, 0x80604020,
    // display list "body": triangles 0..0
    0x79646F62, 0, 0, 0, 0, 0, 0, 0, 0, 1,
    // limb: root, display list 0, no translation or rotation
    0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0,
};

// Makes the mesh that kMinimalBlob spells out. The material asks for texture 7, which does not
// exist, but with flags 0 the number is ignored and stored as no texture. Null colours become
// white.
HostMeshBuilder* minimal_builder() {
  HostMeshBuilder* b = host_mesh_builder_create();
  EXPECT_EQ(host_mesh_builder_add_material(b, 0, 7, nullptr, nullptr), 0u);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "body"), 0u);
  // The last four arguments are the colour bytes with red lowest: 0x10, 0x20, 0x30, 0xFF pack to
  // 0xFF302010. The normal's z sits in the third byte, so 127 becomes 0x007F0000 and -127 becomes
  // 0x00810000.
  HostMeshVertex v[3] = {mesh_vertex(0, 0, 2, 0, 0, 127, 0x10, 0x20, 0x30, 0xFF),
                         mesh_vertex(1, 0, 2, 2, 0, 127, 0x10, 0x20, 0x30, 0xFF),
                         mesh_vertex(0, 1, 2, 0, 2, -127, 0x20, 0x40, 0x60, 0x80)};
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, v), 1);
  const float zero[3] = {0, 0, 0};
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 0, zero, zero), 0u);
  return b;
}

TEST(MeshBuilder, MinimalMeshMatchesItsLayoutAndLoads) {
  HostMeshBuilder* b = minimal_builder();
  host_mesh_builder_set_model_scale(b, -2.0f);  // ignored
  // Zero is ignored like the negative value before it, so the scale keeps its starting value of
  // 1.0, as the blob comparison and the loaded mesh both confirm.
  host_mesh_builder_set_model_scale(b, 0.0f);
  u8* first = nullptr;
  u64 first_size = 0;
  // The message pointer is optional; null is passed here on success and in a later test on
  // failure.
  ASSERT_EQ(host_mesh_builder_finish(b, &first, &first_size, nullptr), 1);
  std::vector<u8> again = finish_blob(b);  // a builder may be finished twice
  // The size is the sum of the records: 84 bytes of header, 16 for the material, 88 for the
  // triangle, 40 for the display list and 32 for the limb. With no textures and no poses nothing
  // follows, which is why several offsets equal the total.
  ASSERT_EQ(first_size, 260u);
  EXPECT_EQ(memcmp(first, kMinimalBlob, 260), 0);
  EXPECT_EQ(again, std::vector<u8>(first, first + first_size));
  // The finished blob belongs to the caller and is released with free, apart from the builder's
  // own lifetime.
  free(first);

  LoadedMesh loaded(again);
  ASSERT_NE(loaded.mesh, nullptr);
  const HostMesh& m = *loaded.mesh;
  EXPECT_EQ(m.texture_count + m.pose_count, 0u);
  EXPECT_EQ(m.model_scale, 1.0f);
  EXPECT_EQ(m.triangles[0].v[2].nz, -127);
  EXPECT_EQ(m.triangles[0].v[2].a, 0x80);
  EXPECT_STREQ(m.display_lists[0].name, "body");
  // The limb neither moves nor turns, so the bounds are simply the extents of the three vertices:
  // x and y from 0 to 1, and z flat at 2.
  const float lo[3] = {0, 0, 2}, hi[3] = {1, 1, 2};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(m.bounds_min[k], lo[k]);
    EXPECT_EQ(m.bounds_max[k], hi[k]);
  }
}

TEST(MeshBuilder, TexturesAndMaterialsAreStoredOnce) {
  HostMeshBuilder* b = host_mesh_builder_create();
  const u32 texels[4] = {0xFF000000, 0xFFFFFFFF, 0xFF00FF00, 0x80FF0000};
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, texels), 0u);
  // An identical texture returns the existing index and adds no texels, so the pool still holds 4.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, texels), 0u);
  EXPECT_EQ(b->texel_count, 4u);
  // Identity covers the settings and the dimensions as well as the texels. A different setting,
  // and then 1 by 4 instead of 2 by 2, make new entries although the texels are equal.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 1, 0, 0, texels), 1u);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 1, 4, 0, 0, 0, 0, texels), 2u);
  // New entries do not share texels with older ones: texture 0 takes texels 0 to 3, texture 1
  // takes 4 to 7, so texture 2 starts at 8.
  EXPECT_EQ(b->textures[2].first_texel, 8u);
  // A refused texture yields an index of all ones and leaves the count alone. The refusals are a
  // zero side, a side above 1024 and missing texels.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 0, 2, 0, 0, 0, 0, texels), (u32)-1);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 1025, 1, 0, 0, 0, 0, texels), (u32)-1);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 1, 1, 0, 0, 0, 0, nullptr), (u32)-1);
  EXPECT_EQ(host_mesh_builder_texture_count(b), 3u);

  const u8 red[4] = {255, 0, 0, 255};
  // Without flag 0x1 the texture number is dropped to -1 before the lookup, so passing 5 and
  // passing -1 give the same material.
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x8, 5, red, nullptr), 0u);
  EXPECT_EQ(b->materials[0].texture, -1);
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x8, -1, red, nullptr), 0u);
  // With flag 0x1 the texture must exist: of three textures, 3 is one past the end and 2 is the
  // last valid index.
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x1, 3, nullptr, nullptr), (u32)-1);
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x1, 2, nullptr, nullptr), 1u);
  EXPECT_EQ(host_mesh_builder_material_count(b), 2u);
  // Refused arguments do not set the error field, which would make a later finish fail.
  EXPECT_EQ(b->error, 0);
  host_mesh_builder_destroy(b);
}

TEST(MeshBuilder, DisplayListsTrianglesLimbsAndPoses) {
  HostMeshBuilder* b = host_mesh_builder_create();
  HostMeshVertex v[3] = {mesh_vertex(0, 0, 1), mesh_vertex(1, 0, 1), mesh_vertex(0, 1, 1)};
  const float zero[3] = {0, 0, 0};
  EXPECT_EQ(host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr), 0u);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, v), 0);  // no display list yet
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, ""), (u32)-1);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, nullptr), (u32)-1);
  const std::string long_name(40, 'n');
  // Names are cut to 31 characters plus the terminator.
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, long_name.c_str()), 0u);
  EXPECT_EQ(strlen(b->display_lists[0].name), 31u);
  // This name differs from the first only at its 33rd character, so both are equal once cut and it
  // is refused as a duplicate. The refusal leaves the first display list open, and the next
  // triangle goes there.
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, (long_name.substr(0, 32) + "x").c_str()), (u32)-1);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, v), 1);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 1, v), 0);  // no such material
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, nullptr), 0);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "second"), 1u);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, v), 1);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, v), 1);
  // A display list is a run of consecutive triangles. The first holds triangle 0, the second
  // starts at 1 and holds two; the refused triangles took no place.
  EXPECT_EQ(b->display_lists[0].triangle_count, 1u);
  EXPECT_EQ(b->display_lists[1].first_triangle, 1u);
  EXPECT_EQ(b->display_lists[1].triangle_count, 2u);
  EXPECT_EQ(host_mesh_builder_triangle_count(b), 3u);
  EXPECT_EQ(host_mesh_builder_display_list_count(b), 2u);

  // Two display lists exist, so index 2 is out of range, whereas -1 further down is accepted for a
  // limb that draws nothing.
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 2, zero, zero), (u32)-1);
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 0, nullptr, zero), (u32)-1);
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 0, zero, zero), 0u);
  EXPECT_EQ(host_mesh_builder_add_limb(b, 0, 1, zero, zero), 1u);
  EXPECT_EQ(host_mesh_builder_add_limb(b, 0, -1, zero, zero), 2u);
  EXPECT_EQ(host_mesh_builder_limb_count(b), 3u);

  // Three angles per limb, so nine values serve the three limbs added above.
  const float rotations[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  EXPECT_EQ(host_mesh_builder_add_pose(b, "wave", zero, rotations, 3), 0u);
  // Pose names must be unique; a pose also needs at least one limb and a rotation array.
  EXPECT_EQ(host_mesh_builder_add_pose(b, "wave", zero, rotations, 3), (u32)-1);
  EXPECT_EQ(host_mesh_builder_add_pose(b, "rest", zero, rotations, 0), (u32)-1);
  EXPECT_EQ(host_mesh_builder_add_pose(b, "rest", zero, nullptr, 3), (u32)-1);
  const float aux[3] = {1, 2, 3};
  // Reads six angles, for two limbs. The call accepts this, since limbs may still be added, and
  // the finish is what compares the pose's 2 with the mesh's 3.
  EXPECT_EQ(host_mesh_builder_add_pose(b, "rest", aux, rotations + 3, 2), 1u);  // covers too few limbs

  u8* blob = nullptr;
  u64 size = 0;
  // Starts with a text of its own, so the check proves that the failing call replaced it.
  const char* message = "stale";
  EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &message), 0);
  EXPECT_STREQ(message, "builder: pose limb count mismatch");
  EXPECT_EQ(blob, nullptr);
  host_mesh_builder_destroy(b);
}

TEST(MeshBuilder, FinishFailures) {
  const float zero[3] = {0, 0, 0};
  HostMeshVertex v[3] = {mesh_vertex(0, 0, 1), mesh_vertex(1, 0, 1), mesh_vertex(0, 1, 1)};
  struct Case {
    const char* name;
    // A plain function pointer cannot capture, so the builder, the zero vector and the vertices
    // are passed in as arguments.
    void (*change)(HostMeshBuilder*, const float*, const HostMeshVertex*);
    const char* message;
  };
  // Each change is applied to a mesh that would otherwise finish, as the first case shows, so the
  // message can be put down to that one change. The added limb gets index 1: parents 1 and 2 are
  // not before it, and -2 is below the root marker.
  const Case cases[] = {
      {"nothing", [](HostMeshBuilder*, const float*, const HostMeshVertex*) {}, nullptr},
      {"no limb",
       [](HostMeshBuilder* b, const float*, const HostMeshVertex*) { b->limb_count = 0; }, "builder: empty mesh"},
      {"own parent",
       [](HostMeshBuilder* b, const float* z, const HostMeshVertex*) { host_mesh_builder_add_limb(b, 1, 0, z, z); },
       "builder: limb parent out of range"},
      {"parent past the end",
       [](HostMeshBuilder* b, const float* z, const HostMeshVertex*) { host_mesh_builder_add_limb(b, 2, 0, z, z); },
       "builder: limb parent out of range"},
      {"parent below -1",
       [](HostMeshBuilder* b, const float* z, const HostMeshVertex*) { host_mesh_builder_add_limb(b, -2, 0, z, z); },
       "builder: limb parent out of range"},
      {"allocation failed", [](HostMeshBuilder* b, const float*, const HostMeshVertex*) { b->error = 1; },
       "builder: out of memory during construction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostMeshBuilder* b = host_mesh_builder_create();
    host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "a");
    host_mesh_builder_add_triangle(b, 0, v);
    host_mesh_builder_add_limb(b, -1, 0, zero, zero);
    c.change(b, zero, v);
    u8* blob = nullptr;
    u64 size = 0;
    const char* message = "stale";
    EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &message), c.message ? 0 : 1);
    if (c.message) {
      EXPECT_STREQ(message, c.message);
    } else {
      // Success overwrites the message too, with null, so no old text is left behind.
      EXPECT_EQ(message, nullptr);
    }
    // Failed cases leave the pointer null, which free accepts.
    free(blob);
    host_mesh_builder_destroy(b);
  }

  HostMeshBuilder* empty = host_mesh_builder_create();
  u8* blob = nullptr;
  u64 size = 0;
  const char* message = nullptr;
  EXPECT_EQ(host_mesh_builder_finish(empty, &blob, &size, &message), 0);
  EXPECT_STREQ(message, "builder: empty mesh");
  // Missing output or builder pointers are reported before the content is looked at: the same
  // empty builder now gives "bad arguments" instead of "empty mesh".
  EXPECT_EQ(host_mesh_builder_finish(empty, nullptr, &size, &message), 0);
  EXPECT_STREQ(message, "builder: bad arguments");
  EXPECT_EQ(host_mesh_builder_finish(nullptr, &blob, &size, &message), 0);
  EXPECT_STREQ(message, "builder: bad arguments");
  EXPECT_EQ(host_mesh_builder_finish(nullptr, &blob, &size, nullptr), 0);
  host_mesh_builder_destroy(empty);

  // A null builder fails everywhere.
  EXPECT_EQ(host_mesh_builder_add_material(nullptr, 0, -1, nullptr, nullptr), (u32)-1);
  EXPECT_EQ(host_mesh_builder_begin_display_list(nullptr, "a"), (u32)-1);
  EXPECT_EQ(host_mesh_builder_add_triangle(nullptr, 0, v), 0);
  EXPECT_EQ(host_mesh_builder_add_limb(nullptr, -1, -1, zero, zero), (u32)-1);
  EXPECT_EQ(host_mesh_builder_add_pose(nullptr, "p", zero, zero, 1), (u32)-1);
  // Counting on a null builder gives 0, and the two calls after this one return nothing to check;
  // they just have to come back.
  EXPECT_EQ(host_mesh_builder_texture_count(nullptr) + host_mesh_builder_limb_count(nullptr), 0u);
  host_mesh_builder_set_model_scale(nullptr, 2.0f);
  host_mesh_builder_destroy(nullptr);
}

TEST(MeshBuilder, GrowsPastManyElements) {
  HostMeshBuilder* b = host_mesh_builder_create();
  host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "many");
  const float zero[3] = {0, 0, 0};
  for (int i = 0; i < 1000; i++) {
    HostMeshVertex v[3] = {mesh_vertex((float)i, 0, 1), mesh_vertex((float)i + 1, 0, 1), mesh_vertex((float)i, 1, 1)};
    ASSERT_EQ(host_mesh_builder_add_triangle(b, 0, v), 1);
  }
  // Limb 0 gets parent -1 and becomes the root; each later limb hangs on the one before it, so
  // parents come first as the finish demands.
  for (int i = 0; i < 100; i++) host_mesh_builder_add_limb(b, i - 1, 0, zero, zero);
  // 1000 triangles and 100 limbs end in capacities of 1024 and 128, so the arrays have spare room
  // past the last element.
  EXPECT_EQ(b->triangle_capacity, 1024u);
  EXPECT_EQ(b->limb_capacity, 128u);
  std::vector<u8> blob = finish_blob(b);
  LoadedMesh loaded(blob);
  ASSERT_NE(loaded.mesh, nullptr);
  // The last elements are checked after loading because they would show data lost while growing:
  // triangle 999 has its second vertex at 999 + 1.
  EXPECT_EQ(loaded.mesh->triangles[999].v[1].x, 1000.0f);
  EXPECT_EQ(loaded.mesh->limbs[99].parent, 98);
}

}  // namespace
