// Assembling a mesh in memory and writing it as an "N64MESHB" blob.
#pragma once
#include "base/types.h"
#include "content/mesh.h"

struct HostMeshBuilderTexture {
  u16 width, height;
  u8 wrap_s, wrap_t, mask_s, mask_t;
  // Position in HostMeshBuilder::texels, counted in texels; an index stays valid when that pool
  // moves as it grows.
  u32 first_texel;
};

// Refers to its angles by index because pose_data may move when it grows. limb_count is kept so
// that finish can reject a pose made for another number of limbs.
struct HostMeshBuilderPose {
  char name[32];
  float aux[3];
  u32 data_index;  // in floats
  u32 limb_count;
};

// Owns its arrays, which grow by realloc and are freed by host_mesh_builder_destroy. Elements
// below count are filled; the rest up to capacity is uninitialised. Pointers into an array may
// dangle after the next add.
struct HostMeshBuilder {
  HostMeshBuilderTexture* textures;
  u32 texture_count, texture_capacity;
  HostMeshMaterial* materials;
  u32 material_count, material_capacity;
  HostMeshTriangle* triangles;
  u32 triangle_count, triangle_capacity;
  HostMeshDisplayList* display_lists;
  u32 display_list_count, display_list_capacity;
  HostMeshLimb* limbs;
  u32 limb_count, limb_capacity;
  HostMeshBuilderPose* poses;
  u32 pose_count, pose_capacity;
  u32* texels;
  u32 texel_count, texel_capacity;
  float* pose_data;
  u32 pose_data_count, pose_data_capacity;
  // Index of the list that receives new triangles; -1 until the first one is begun.
  i32 current_display_list;
  float model_scale;
  i32 error;  // an allocation failed; never cleared
};

HostMeshBuilder* host_mesh_builder_create();
void host_mesh_builder_destroy(HostMeshBuilder* b);
u32 host_mesh_builder_add_texture(HostMeshBuilder* b, u16 width, u16 height, u8 wrap_s, u8 wrap_t, u8 mask_s,
                                  u8 mask_t, const u32* texels);
u32 host_mesh_builder_add_material(HostMeshBuilder* b, u32 flags, i32 texture, const u8* color1, const u8* color2);
u32 host_mesh_builder_begin_display_list(HostMeshBuilder* b, const char* name);
// Reads three vertices; returns 0 when no display list has been begun or the material index is
// unknown.
int host_mesh_builder_add_triangle(HostMeshBuilder* b, u32 material, const HostMeshVertex* vertices);
u32 host_mesh_builder_add_limb(HostMeshBuilder* b, i32 parent, i32 display_list, const float translation[3],
                               const float rotation[3]);
u32 host_mesh_builder_add_pose(HostMeshBuilder* b, const char* name, const float aux[3], const float* rotations,
                               u32 limb_count);
void host_mesh_builder_set_model_scale(HostMeshBuilder* b, float scale);
// On success *blob is a malloc'd buffer the caller releases with free().
int host_mesh_builder_finish(HostMeshBuilder* b, u8** blob, u64* size, const char** message);
u32 host_mesh_builder_texture_count(const HostMeshBuilder* b);
u32 host_mesh_builder_material_count(const HostMeshBuilder* b);
u32 host_mesh_builder_triangle_count(const HostMeshBuilder* b);
u32 host_mesh_builder_display_list_count(const HostMeshBuilder* b);
u32 host_mesh_builder_limb_count(const HostMeshBuilder* b);
