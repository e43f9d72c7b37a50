// Host meshes: rigid limbs in a hierarchy with textures, materials, named
// display lists and named poses, loaded from "N64MESHB" blobs and drawn in
// software into 32-bit pixel buffers. Plain functions for generated code and
// mods; nothing here keeps shared state.
#pragma once
#include <vector>

#include "base/types.h"

struct HostMeshTexture {
  u16 width, height;
  u8 wrap_s, wrap_t;  // 0 repeat, 1 mirror, 2 clamp
  u8 mask_s, mask_t;  // non-zero: repeat period of 2^mask texels
  const u32* texels;  // ARGB, row by row
};

struct HostMeshMaterial {
  u32 flags;  // kHostMeshMat* bits
  i32 texture;
  u8 color1[4];  // red, green, blue, alpha
  u8 color2[4];
};

struct HostMeshVertex {
  float x, y, z, s, t;
  i8 nx, ny, nz;
  u8 r, g, b, a;
};

struct HostMeshTriangle {
  u32 material;
  HostMeshVertex v[3];
};

struct HostMeshDisplayList {
  char name[32];
  u32 first_triangle;
  u32 triangle_count;
};

struct HostMeshLimb {
  i32 parent;  // -1 for a root
  i32 display_list;
  float translation[3];
  float rotation[3];  // degrees
};

struct HostMeshPose {
  char name[32];
  float aux[3];
  const float* rotations;  // limb-count triples in degrees
};

static_assert(sizeof(HostMeshVertex) == 28 && sizeof(HostMeshTriangle) == 88, "packed vertex layout");
static_assert(sizeof(HostMeshMaterial) == 16 && sizeof(HostMeshDisplayList) == 40 && sizeof(HostMeshLimb) == 32,
              "records keep their blob layout");

struct HostMesh {
  u32 texture_count, material_count, triangle_count, display_list_count, limb_count, pose_count;
  const HostMeshTexture* textures;
  const HostMeshMaterial* materials;
  const HostMeshTriangle* triangles;
  const HostMeshDisplayList* display_lists;
  const HostMeshLimb* limbs;
  const HostMeshPose* poses;
  const u32* order;  // limb indices, every parent before its children
  float model_scale;
  float bounds_min[3], bounds_max[3];  // rest pose

  // Owned storage behind the pointers above.
  std::vector<u8> blob;
  std::vector<u32> texel_pool;
  std::vector<float> pose_data;
  std::vector<HostMeshTexture> texture_store;
  std::vector<HostMeshMaterial> material_store;
  std::vector<HostMeshTriangle> triangle_store;
  std::vector<HostMeshDisplayList> display_list_store;
  std::vector<HostMeshLimb> limb_store;
  std::vector<HostMeshPose> pose_store;
  std::vector<u32> order_store;
};

// Material flags.
enum : u32 {
  kHostMeshMatTextured = 0x1,
  kHostMeshMatModulateVertex = 0x2,
  kHostMeshMatLit = 0x4,
  kHostMeshMatColor1Rgb = 0x8,
  kHostMeshMatColor1Alpha = 0x10,
  kHostMeshMatColor2Rgb = 0x20,
  kHostMeshMatColor2Alpha = 0x40,
  kHostMeshMatBlend = 0x80,
  kHostMeshMatAlphaTest = 0x100,
  kHostMeshMatCullFirst = 0x200,
  kHostMeshMatCullSecond = 0x400,
  kHostMeshMatBilinear = 0x800,
  kHostMeshMatNoDepthWrite = 0x1000,
  kHostMeshMatNoDepthTest = 0x2000,
  kHostMeshMatAdditive = 0x4000,
  kHostMeshMatGradient = 0x8000,
};

struct HostMeshAttachment {
  i32 display_list;
  float matrix[12];  // straight into view space
  float opacity;
};

struct HostMeshDrawStats {
  i32 limbs, triangles, rasterised, pixels;
  i32 min_x, min_y, max_x, max_y;  // box of the written target pixels
};

typedef void (*HostMeshProjectFn)(void* user, float x, float y, float z, float* screen_x, float* screen_y);
typedef int (*HostMeshLimbHookFn)(void* user, u32 limb, i32* display_list, float translation[3],
                                  float rotation[3]);

struct HostMeshDrawParams {
  const HostMesh* mesh;
  i32 pose;
  float model[12];
  HostMeshProjectFn project;
  void* project_user;
  float near_z;
  HostMeshLimbHookFn limb_hook;
  void* limb_hook_user;
  u32* pixels;
  u64 stride;  // bytes per row
  i32 width, height;
  i32 clip_x, clip_y, clip_w, clip_h;
  i32 samples;  // per axis, 1..4
  i32 invert_winding;
  float light_dir[3];
  float ambient;
  float diffuse;
  float tint[4];
  i32 transparent_target;
  const HostMeshAttachment* attachments;
  i32 attachment_count;  // at most 8 are used
  HostMeshDrawStats* stats;
};

struct HostMeshPlacedLimb {
  float world[12];
  i32 display_list;
  i32 drawn;
};

HostMesh* host_mesh_load(const void* blob, u64 size, const char** message);
void host_mesh_free(HostMesh* mesh);
u32 host_mesh_find_display_list(const HostMesh* mesh, const char* name);
u32 host_mesh_find_pose(const HostMesh* mesh, const char* name);
int host_mesh_display_list_bounds(const HostMesh* mesh, i32 index, float min[3], float max[3]);
void host_mesh_matrix_compose(float out[12], const float rotation[9], float scale, const float translation[3]);
void host_mesh_draw_params_init(HostMeshDrawParams* params);
int host_mesh_limb_origin(const HostMeshDrawParams* params, i32 limb, float out[3]);
// Places every limb; `out` holds limb-count records indexed by limb.
void place_limbs(const HostMeshDrawParams* params, HostMeshPlacedLimb* out);
int host_mesh_internal_bind_bounds(const HostMesh* mesh, float min[3], float max[3]);

// Draws the mesh; returns the number of target pixels written.
int host_mesh_draw(const HostMeshDrawParams* params);
