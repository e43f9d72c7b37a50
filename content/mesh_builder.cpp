/*
 * Collects mesh parts in growable arrays inside a HostMeshBuilder, then writes them out as one
 * contiguous blob. The add functions validate their input and make room through reserve. Calls
 * depend on each other in order: textures before the materials that use them, a material and an
 * open display list before a triangle, display lists before the limbs that name them. Failed
 * growth sets an error flag that makes finish refuse. Finish only reads the builder, and it checks
 * limb parents and pose sizes itself because those may refer to limbs added later.
 */
#include "content/mesh_builder.h"

#include <cstdlib>
#include <cstring>

namespace {

const u32 kNoIndex = (u32)-1;
// Leaves the last byte of a 32-byte name for the terminator. Names are also compared over this
// length, so two that differ only after 31 characters count as the same.
const size_t kNameBytes = 31;

// Makes room for `extra` more elements: the capacity becomes 16, or doubles,
// until they fit. False (with the error flag set) when memory runs out or the
// count would leave the 32-bit range.
template <typename T>
bool reserve(HostMeshBuilder* b, T*& data, u32 count, u32& capacity, u64 extra) {
  u64 needed = (u64)count + extra;
  if (needed <= capacity) return true;
  // With 16 used of 16 and one more wanted, the capacity becomes 32; an empty array asked for 100
  // goes 16, 32, 64, 128.
  u64 cap = capacity ? capacity : 16;
  while (cap < needed) cap *= 2;
  if (needed > 0xFFFFFFFFull) {
    b->error = 1;
    return false;
  }
  if (cap > 0xFFFFFFFFull) cap = 0xFFFFFFFFull;
  // A failed realloc leaves the old block allocated, so data keeps pointing to it until success
  // and destroy can still free it. Success may move the block, so references to elements have to
  // be taken after this call.
  T* grown = (T*)realloc(data, (size_t)cap * sizeof(T));
  if (!grown) {
    b->error = 1;
    return false;
  }
  data = grown;
  capacity = (u32)cap;
  return true;
}

void copy_name(char out[32], const char* name) {
  // strncpy adds no terminator when it copies a full 31 characters, so the cleared buffer supplies
  // it. The zero padding also keeps leftover memory out of the blob, which stores all 32 bytes.
  memset(out, 0, 32);
  strncpy(out, name, kNameBytes);
}

// Growing output buffer with a sticky error: after a failed allocation further writes do nothing,
// so finish can test once at the end.
struct Out {
  u8* data = nullptr;
  u64 size = 0, capacity = 0;
  bool error = false;
};

void out_bytes(Out& out, const void* bytes, u64 length) {
  // The zero length test also covers a section without elements, whose array pointer may still be
  // null.
  if (out.error || length == 0) return;
  if (out.size + length > out.capacity) {
    u64 cap = out.capacity ? out.capacity : 4096;
    while (cap < out.size + length) cap *= 2;
    u8* grown = (u8*)realloc(out.data, (size_t)cap);
    if (!grown) {
      out.error = true;
      return;
    }
    out.data = grown;
    out.capacity = cap;
  }
  memcpy(out.data + out.size, bytes, (size_t)length);
  out.size += length;
}

void out_u32(Out& out, u32 v) { out_bytes(out, &v, 4); }
void out_f32(Out& out, float v) { out_bytes(out, &v, 4); }

}  // namespace

HostMeshBuilder* host_mesh_builder_create() {
  // Zeroed memory is a valid empty builder: null arrays with zero counts and capacities, which
  // realloc accepts as a first allocation. Only the two fields below need another start value.
  HostMeshBuilder* b = (HostMeshBuilder*)calloc(1, sizeof(HostMeshBuilder));
  if (!b) return nullptr;
  b->current_display_list = -1;
  b->model_scale = 1.0f;
  return b;
}

void host_mesh_builder_destroy(HostMeshBuilder* b) {
  if (!b) return;
  free(b->textures);
  free(b->materials);
  free(b->triangles);
  free(b->display_lists);
  free(b->limbs);
  free(b->poses);
  free(b->texels);
  free(b->pose_data);
  free(b);
}

u32 host_mesh_builder_add_texture(HostMeshBuilder* b, u16 width, u16 height, u8 wrap_s, u8 wrap_t, u8 mask_s,
                                  u8 mask_t, const u32* texels) {
  if (!b || !texels || width == 0 || width > 1024 || height == 0 || height > 1024) return kNoIndex;
  const u64 count = (u64)width * height;
  for (u32 i = 0; i < b->texture_count; i++) {
    const HostMeshBuilderTexture& t = b->textures[i];
    if (t.width == width && t.height == height && t.wrap_s == wrap_s && t.wrap_t == wrap_t && t.mask_s == mask_s &&
        t.mask_t == mask_t && memcmp(b->texels + t.first_texel, texels, (size_t)count * 4) == 0)
      return i;
  }
  if (!reserve(b, b->texels, b->texel_count, b->texel_capacity, count) ||
      !reserve(b, b->textures, b->texture_count, b->texture_capacity, 1))
    return kNoIndex;
  HostMeshBuilderTexture& t = b->textures[b->texture_count];
  t = HostMeshBuilderTexture{width, height, wrap_s, wrap_t, mask_s, mask_t, b->texel_count};
  memcpy(b->texels + b->texel_count, texels, (size_t)count * 4);
  b->texel_count += (u32)count;
  return b->texture_count++;
}

u32 host_mesh_builder_add_material(HostMeshBuilder* b, u32 flags, i32 texture, const u8* color1, const u8* color2) {
  if (!b) return kNoIndex;
  HostMeshMaterial m;
  m.flags = flags;
  if (flags & kHostMeshMatTextured) {
    if (texture < 0 || (u32)texture >= b->texture_count) return kNoIndex;
    m.texture = texture;
  } else {
    // The unused index is replaced by -1 so that untextured materials passed in with 3 and 5 still
    // compare equal below.
    m.texture = -1;
  }
  static const u8 kWhite[4] = {255, 255, 255, 255};
  memcpy(m.color1, color1 ? color1 : kWhite, 4);
  memcpy(m.color2, color2 ? color2 : kWhite, 4);
  // The record is 16 bytes without padding, so comparing raw bytes is the same as comparing
  // fields.
  for (u32 i = 0; i < b->material_count; i++)
    if (memcmp(&b->materials[i], &m, sizeof(m)) == 0) return i;
  if (!reserve(b, b->materials, b->material_count, b->material_capacity, 1)) return kNoIndex;
  b->materials[b->material_count] = m;
  return b->material_count++;
}

u32 host_mesh_builder_begin_display_list(HostMeshBuilder* b, const char* name) {
  if (!b || !name || !*name) return kNoIndex;
  for (u32 i = 0; i < b->display_list_count; i++)
    if (strncmp(b->display_lists[i].name, name, kNameBytes) == 0) return kNoIndex;
  if (!reserve(b, b->display_lists, b->display_list_count, b->display_list_capacity, 1)) return kNoIndex;
  HostMeshDisplayList& dl = b->display_lists[b->display_list_count];
  copy_name(dl.name, name);
  // The list starts where the triangle array ends. add_triangle extends only the most recently
  // begun list, which keeps the triangles of each list contiguous; an earlier list cannot be
  // reopened.
  dl.first_triangle = b->triangle_count;
  dl.triangle_count = 0;
  b->current_display_list = (i32)b->display_list_count;
  return b->display_list_count++;
}

int host_mesh_builder_add_triangle(HostMeshBuilder* b, u32 material, const HostMeshVertex* vertices) {
  if (!b || b->current_display_list < 0 || !vertices || material >= b->material_count) return 0;
  if (!reserve(b, b->triangles, b->triangle_count, b->triangle_capacity, 1)) return 0;
  HostMeshTriangle& t = b->triangles[b->triangle_count++];
  t.material = material;
  memcpy(t.v, vertices, sizeof(t.v));
  b->display_lists[b->current_display_list].triangle_count++;
  return 1;
}

u32 host_mesh_builder_add_limb(HostMeshBuilder* b, i32 parent, i32 display_list, const float translation[3],
                               const float rotation[3]) {
  // -1 is accepted for a limb without a display list. The cast to i64 keeps the comparison signed;
  // against a u32, -1 would become a huge value and be refused. The parent is stored unchecked
  // because it may name a later limb.
  if (!b || !translation || !rotation || display_list < -1 || display_list >= (i64)b->display_list_count)
    return kNoIndex;
  if (!reserve(b, b->limbs, b->limb_count, b->limb_capacity, 1)) return kNoIndex;
  HostMeshLimb& limb = b->limbs[b->limb_count];
  limb.parent = parent;
  limb.display_list = display_list;
  memcpy(limb.translation, translation, sizeof(limb.translation));
  memcpy(limb.rotation, rotation, sizeof(limb.rotation));
  return b->limb_count++;
}

u32 host_mesh_builder_add_pose(HostMeshBuilder* b, const char* name, const float aux[3], const float* rotations,
                               u32 limb_count) {
  if (!b || !name || !aux || !rotations || limb_count == 0) return kNoIndex;
  for (u32 i = 0; i < b->pose_count; i++)
    if (strncmp(b->poses[i].name, name, kNameBytes) == 0) return kNoIndex;
  // Three angles per limb. The limb count is only stored here and compared with the final number
  // of limbs in finish, so poses may be added before the limbs.
  const u64 values = (u64)limb_count * 3;
  if (!reserve(b, b->pose_data, b->pose_data_count, b->pose_data_capacity, values) ||
      !reserve(b, b->poses, b->pose_count, b->pose_capacity, 1))
    return kNoIndex;
  HostMeshBuilderPose& pose = b->poses[b->pose_count];
  copy_name(pose.name, name);
  memcpy(pose.aux, aux, sizeof(pose.aux));
  pose.data_index = b->pose_data_count;
  pose.limb_count = limb_count;
  memcpy(b->pose_data + b->pose_data_count, rotations, (size_t)values * 4);
  b->pose_data_count += (u32)values;
  return b->pose_count++;
}

void host_mesh_builder_set_model_scale(HostMeshBuilder* b, float scale) {
  if (b && scale > 0.0f) b->model_scale = scale;
}

// Plans the whole layout first, then writes the sections in that order. On failure it returns 0,
// leaves *blob and *size untouched and gives the reason through message if that is not null.
int host_mesh_builder_finish(HostMeshBuilder* b, u8** blob, u64* size, const char** message) {
  auto fail = [&](const char* text) {
    if (message) *message = text;
    return 0;
  };
  if (message) *message = nullptr;
  if (!b || !blob || !size) return fail("builder: bad arguments");
  if (b->error) return fail("builder: out of memory during construction");
  if (!b->triangle_count || !b->display_list_count || !b->limb_count || !b->material_count)
    return fail("builder: empty mesh");
  for (u32 i = 0; i < b->limb_count; i++) {
    i32 parent = b->limbs[i].parent;
    if (parent == (i32)i || parent < -1 || parent >= (i64)b->limb_count)
      return fail("builder: limb parent out of range");
  }
  for (u32 i = 0; i < b->pose_count; i++)
    if (b->poses[i].limb_count != b->limb_count) return fail("builder: pose limb count mismatch");

  // Section layout, back to back after the header; sizes in 64 bits so that
  // a blob past the 32-bit range is refused before anything is written.
  const u64 sizes[8] = {(u64)b->texture_count * 12,  (u64)b->material_count * 16, (u64)b->triangle_count * 88,
                        (u64)b->display_list_count * 40, (u64)b->limb_count * 32, (u64)b->pose_count * 48,
                        (u64)b->texel_count * 4,     (u64)b->pose_data_count * 4};
  u64 offsets[8];
  // Header bytes: 8 for the signature, 4 for the number 1, 24 for six counts, 4 for the scale, 24
  // for six section offsets, 16 for two offset and size pairs, 4 for the total. With one texture
  // the materials start at 84 + 12 = 96.
  u64 total = 84;
  for (int i = 0; i < 8; i++) {
    offsets[i] = total;
    total += sizes[i];
  }
  if (total > 0xFFFFFFFFull) return fail("builder: size");

  Out out;
  out_bytes(out, "N64MESHB", 8);
  out_u32(out, 1);
  const u32 counts[6] = {b->texture_count, b->material_count, b->triangle_count,
                         b->display_list_count, b->limb_count, b->pose_count};
  for (u32 c : counts) out_u32(out, c);
  out_f32(out, b->model_scale);
  for (int i = 0; i < 6; i++) out_u32(out, (u32)offsets[i]);
  out_u32(out, (u32)offsets[6]);
  out_u32(out, (u32)sizes[6]);
  out_u32(out, (u32)offsets[7]);
  out_u32(out, (u32)sizes[7]);
  out_u32(out, (u32)total);

  for (u32 i = 0; i < b->texture_count; i++) {
    const HostMeshBuilderTexture& t = b->textures[i];
    out_bytes(out, &t.width, 2);
    out_bytes(out, &t.height, 2);
    const u8 modes[4] = {t.wrap_s, t.wrap_t, t.mask_s, t.mask_t};
    out_bytes(out, modes, 4);
    out_u32(out, t.first_texel);
  }
  for (u32 i = 0; i < b->material_count; i++) {
    const HostMeshMaterial& m = b->materials[i];
    out_u32(out, m.flags);
    out_u32(out, (u32)m.texture);
    out_bytes(out, m.color1, 4);
    out_bytes(out, m.color2, 4);
  }
  for (u32 i = 0; i < b->triangle_count; i++) {
    const HostMeshTriangle& t = b->triangles[i];
    out_u32(out, t.material);
    for (const HostMeshVertex& v : t.v) {
      for (float f : {v.x, v.y, v.z, v.s, v.t}) out_f32(out, f);
      // In memory the colour bytes follow the normal directly and the padding byte comes last; the
      // blob puts a zero between them, so a triangle cannot be copied as a whole.
      const u8 tail[8] = {(u8)v.nx, (u8)v.ny, (u8)v.nz, 0, v.r, v.g, v.b, v.a};
      out_bytes(out, tail, 8);
    }
  }
  for (u32 i = 0; i < b->display_list_count; i++) {
    const HostMeshDisplayList& dl = b->display_lists[i];
    out_bytes(out, dl.name, 32);
    out_u32(out, dl.first_triangle);
    out_u32(out, dl.triangle_count);
  }
  for (u32 i = 0; i < b->limb_count; i++) {
    const HostMeshLimb& limb = b->limbs[i];
    out_u32(out, (u32)limb.parent);
    out_u32(out, (u32)limb.display_list);
    for (float f : limb.translation) out_f32(out, f);
    for (float f : limb.rotation) out_f32(out, f);
  }
  for (u32 i = 0; i < b->pose_count; i++) {
    const HostMeshBuilderPose& pose = b->poses[i];
    out_bytes(out, pose.name, 32);
    for (float f : pose.aux) out_f32(out, f);
    out_u32(out, pose.data_index);
  }
  out_bytes(out, b->texels, (u64)b->texel_count * 4);
  out_bytes(out, b->pose_data, (u64)b->pose_data_count * 4);

  // A size other than the planned total means a section writer and the sizes table disagree, which
  // would make the offsets in the header wrong.
  if (out.error || out.size != total) {
    free(out.data);
    return fail(out.error ? "builder: out of memory" : "builder: size");
  }
  *blob = out.data;
  *size = total;
  return 1;
}

u32 host_mesh_builder_texture_count(const HostMeshBuilder* b) { return b ? b->texture_count : 0; }
u32 host_mesh_builder_material_count(const HostMeshBuilder* b) { return b ? b->material_count : 0; }
u32 host_mesh_builder_triangle_count(const HostMeshBuilder* b) { return b ? b->triangle_count : 0; }
u32 host_mesh_builder_display_list_count(const HostMeshBuilder* b) { return b ? b->display_list_count : 0; }
u32 host_mesh_builder_limb_count(const HostMeshBuilder* b) { return b ? b->limb_count : 0; }
