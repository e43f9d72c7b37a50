// Loading "N64MESHB" blobs into validated HostMesh records, the small
// queries over a loaded mesh, and limb placement.
#include <cmath>
#include <cstring>
#include <new>

#include "content/mesh.h"
#include "content/mesh_math.h"

namespace {

// The last header field, total_size, is four bytes at offset 80, so a blob of at least 84 bytes
// lets read_header run without further checks.
const u64 kHeaderSize = 84;
const u64 kMaxBlobSize = 0x4000000;
// About a million records per section. The cap keeps limb and display list indices within i32 and
// makes count times record size a small 64-bit product.
const u32 kMaxCount = 0x100000;
const float kMaxCoordinate = 1000000.0f;
const size_t kNameBytes = 31;  // significant bytes of a 32-byte name

// Copying through memcpy avoids alignment and aliasing trouble when reading from a byte buffer.
// The value is taken in the host's byte order.
u32 read_u32(const u8* p) {
  u32 v;
  memcpy(&v, p, 4);
  return v;
}
float read_f32(const u8* p) {
  float v;
  memcpy(&v, p, 4);
  return v;
}

struct Header {
  u32 version;
  u32 counts[6];  // textures, materials, triangles, display lists, limbs, poses
  float model_scale;
  u32 offsets[6];
  u32 texel_offset, texel_size, pose_data_offset, pose_data_size, total_size;
};

// The order must match both the count and the offset tables of the header, since one index selects
// the count, the offset and the record size.
enum { kTextures, kMaterials, kTriangles, kDisplayLists, kLimbs, kPoses };
// File sizes in bytes, which the parsing loops repeat as literal strides. A triangle is 4 bytes of
// material index plus three 28-byte vertices, giving 88; a pose is a 32-byte name, three floats
// and an index, giving 48.
const u32 kRecordSize[6] = {12, 16, 88, 40, 32, 48};

Header read_header(const u8* b) {
  Header h;
  h.version = read_u32(b + 8);
  for (int i = 0; i < 6; i++) h.counts[i] = read_u32(b + 12 + i * 4);
  h.model_scale = read_f32(b + 36);
  for (int i = 0; i < 6; i++) h.offsets[i] = read_u32(b + 40 + i * 4);
  h.texel_offset = read_u32(b + 64);
  h.texel_size = read_u32(b + 68);
  h.pose_data_offset = read_u32(b + 72);
  h.pose_data_size = read_u32(b + 76);
  h.total_size = read_u32(b + 80);
  return h;
}

bool finite_within(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

// Reads one 28-byte vertex. The normal bytes are signed, hence the i8 casts (byte 0xFF becomes
// -1), while colours stay unsigned; byte 23 is skipped.
HostMeshVertex read_vertex(const u8* p) {
  HostMeshVertex v;
  v.x = read_f32(p);
  v.y = read_f32(p + 4);
  v.z = read_f32(p + 8);
  v.s = read_f32(p + 12);
  v.t = read_f32(p + 16);
  v.nx = (i8)p[20];
  v.ny = (i8)p[21];
  v.nz = (i8)p[22];
  v.r = p[24];
  v.g = p[25];
  v.b = p[26];
  v.a = p[27];
  return v;
}

// The placement order: what repeated sweeps in index order would give, where
// a sweep takes every limb whose parent is a root or already taken. Limb i
// with parent p is taken in the same sweep as p when p < i, else one later, so
// the order is the limbs sorted by (sweep, index), found in linear time.
bool placement_order(const std::vector<HostMeshLimb>& limbs, std::vector<u32>& order) {
  size_t n = limbs.size();
  std::vector<u32> sweep(n, 0);  // 0: not yet known
  // Marks limbs on the chain being walked. Meeting a marked limb again means the parent links
  // loop.
  std::vector<u8> on_path(n, 0);
  std::vector<u32> path;
  u32 max_sweep = 0;
  // Climbs from each unresolved limb until it meets a root or a limb whose sweep is known, then
  // resolves the chain on the way back. A limb joins a path once, which keeps the work linear
  // without recursion. Parent indices must already be range-checked.
  for (size_t start = 0; start < n; start++) {
    if (sweep[start]) continue;
    path.clear();
    u32 cur = (u32)start;
    for (;;) {
      if (on_path[cur]) return false;  // a cycle
      on_path[cur] = 1;
      path.push_back(cur);
      i32 parent = limbs[cur].parent;
      if (parent < 0 || sweep[parent]) break;
      cur = (u32)parent;
    }
    // The path runs from child to ancestor, so going backwards ensures that a parent's sweep is
    // known before its child needs it.
    for (size_t k = path.size(); k-- > 0;) {
      u32 limb = path[k];
      i32 parent = limbs[limb].parent;
      // With parents {2, -1, 1}, limb 1 is a root and gets sweep 1, limb 2 follows its
      // lower-numbered parent in sweep 1, and limb 0 waits for parent 2 and gets sweep 2. The
      // order is 1, 2, 0.
      sweep[limb] = parent < 0 ? 1 : sweep[parent] + ((u32)parent > limb ? 1 : 0);
      if (sweep[limb] > max_sweep) max_sweep = sweep[limb];
      on_path[limb] = 0;
    }
  }
  // Counting sort by sweep. Counts go one slot higher than their sweep, so after the running sum
  // first[s] is where sweep s begins in the order.
  std::vector<u32> first(max_sweep + 2, 0);
  for (size_t i = 0; i < n; i++) first[sweep[i] + 1]++;
  for (size_t s = 1; s < first.size(); s++) first[s] += first[s - 1];
  order.assign(n, 0);
  // Visiting limbs by ascending index keeps index order within a sweep.
  for (size_t i = 0; i < n; i++) order[first[sweep[i]]++] = (u32)i;
  return true;
}

// Returns nullptr on success or a static message on failure. A failed call can leave the mesh
// partly filled, and the caller must then delete it. The caller has already bounded size, so the
// magic and the header can be read at once.
const char* load_into(HostMesh& m, const u8* data, u64 size) {
  try {
    // Everything below reads the mesh's own copy, so the caller's buffer isn't needed after this.
    m.blob.assign(data, data + size);
  } catch (const std::bad_alloc&) {
    return "host_mesh: out of memory";
  }
  const u8* b = m.blob.data();
  if (memcmp(b, "N64MESHB", 8) != 0) return "host_mesh: bad magic";
  Header h = read_header(b);
  if (h.version != 1) return "host_mesh: unsupported version";
  for (u32 c : h.counts)
    if (c > kMaxCount) return "host_mesh: count out of range";
  if (h.total_size != size) return "host_mesh: total_size mismatch";
  if (!std::isfinite(h.model_scale) || !(h.model_scale > 0.0f)) return "host_mesh: bad model_scale";
  // The sums are done in 64 bits so that a large offset can't wrap round and pass. Two textures at
  // offset 84 end at 84 + 2 * 12 = 108, which must not exceed the blob size.
  for (int i = 0; i < 6; i++) {
    if (h.offsets[i] % 4 != 0 || (u64)h.offsets[i] + (u64)h.counts[i] * kRecordSize[i] > size)
      return "host_mesh: section out of bounds";
  }
  if (h.texel_offset % 4 || h.texel_size % 4 || (u64)h.texel_offset + h.texel_size > size)
    return "host_mesh: section out of bounds";
  if (h.pose_data_offset % 4 || h.pose_data_size % 4 || (u64)h.pose_data_offset + h.pose_data_size > size)
    return "host_mesh: section out of bounds";
  if (!h.counts[kMaterials] || !h.counts[kTriangles] || !h.counts[kDisplayLists] || !h.counts[kLimbs])
    return "host_mesh: empty mesh";

  u64 texel_count = h.texel_size / 4;
  // Counts floats, rounded down to whole x, y, z triples: 40 bytes hold 10 floats, of which 9 are
  // kept.
  u64 pose_value_count = h.pose_data_size / 4 / 3 * 3;
  try {
    // Textures, poses and the two pools may be empty. They get one spare element so that data()
    // still points at storage, while the published counts stay zero.
    m.texture_store.resize(h.counts[kTextures] ? h.counts[kTextures] : 1);
    m.material_store.resize(h.counts[kMaterials]);
    m.triangle_store.resize(h.counts[kTriangles]);
    m.display_list_store.resize(h.counts[kDisplayLists]);
    m.limb_store.resize(h.counts[kLimbs]);
    m.pose_store.resize(h.counts[kPoses] ? h.counts[kPoses] : 1);
    m.order_store.resize(h.counts[kLimbs]);
    // The pools take their final size here because texture and pose records keep pointers into
    // them. Resizing a pool later would leave those pointers dangling.
    m.texel_pool.resize(texel_count ? texel_count : 1);
    m.pose_data.resize(pose_value_count ? pose_value_count : 1);
  } catch (const std::bad_alloc&) {
    return "host_mesh: out of memory";
  }
  memcpy(m.texel_pool.data(), b + h.texel_offset, texel_count * 4);
  memcpy(m.pose_data.data(), b + h.pose_data_offset, pose_value_count * 4);

  for (u32 i = 0; i < h.counts[kTextures]; i++) {
    const u8* p = b + h.offsets[kTextures] + (u64)i * 12;
    HostMeshTexture& t = m.texture_store[i];
    memcpy(&t.width, p, 2);
    memcpy(&t.height, p + 2, 2);
    t.wrap_s = p[4];
    t.wrap_t = p[5];
    t.mask_s = p[6];
    t.mask_t = p[7];
    // An index into the texel pool, counted in texels rather than bytes. The whole width by height
    // block from there must lie inside the pool.
    u32 first = read_u32(p + 8);
    if (t.width < 1 || t.width > 1024 || t.height < 1 || t.height > 1024 || t.wrap_s > 2 || t.wrap_t > 2 ||
        t.mask_s > 10 || t.mask_t > 10 || (u64)first + (u64)t.width * t.height > texel_count)
      return "host_mesh: invalid texture record";
    t.texels = m.texel_pool.data() + first;
  }
  for (u32 i = 0; i < h.counts[kMaterials]; i++) {
    HostMeshMaterial& mat = m.material_store[i];
    // The record is copied straight over the struct, so the first 16 bytes of HostMeshMaterial
    // must keep the file's layout.
    memcpy(&mat, b + h.offsets[kMaterials] + (u64)i * 16, 16);
    // Texture -1 means none and is refused only when the textured flag is set. The i64 cast keeps
    // the comparison signed; against a plain u32 an i32 of -1 would turn into a huge value.
    if (mat.texture < -1 || mat.texture >= (i64)h.counts[kTextures] ||
        ((mat.flags & kHostMeshMatTextured) && mat.texture < 0))
      return "host_mesh: invalid material texture";
  }
  for (u32 i = 0; i < h.counts[kTriangles]; i++) {
    const u8* p = b + h.offsets[kTriangles] + (u64)i * 88;
    HostMeshTriangle& tri = m.triangle_store[i];
    tri.material = read_u32(p);
    if (tri.material >= h.counts[kMaterials]) return "host_mesh: triangle material out of range";
    for (int k = 0; k < 3; k++) {
      HostMeshVertex v = read_vertex(p + 4 + k * 28);
      // Only floats need this test. Positions and texture coordinates must be finite and no larger
      // than kMaxCoordinate in magnitude.
      if (!finite_within(v.x) || !finite_within(v.y) || !finite_within(v.z) || !finite_within(v.s) ||
          !finite_within(v.t))
        return "host_mesh: non-finite vertex";
      tri.v[k] = v;
    }
  }
  for (u32 i = 0; i < h.counts[kDisplayLists]; i++) {
    const u8* p = b + h.offsets[kDisplayLists] + (u64)i * 40;
    HostMeshDisplayList& dl = m.display_list_store[i];
    memcpy(dl.name, p, 32);
    // Forces a terminator, so a name filling all 32 bytes loses its last one and can still be used
    // as a C string.
    dl.name[31] = '\0';
    dl.first_triangle = read_u32(p + 32);
    dl.triangle_count = read_u32(p + 36);
    // An empty list passes, even when it starts exactly at the end of the triangles.
    if ((u64)dl.first_triangle + dl.triangle_count > h.counts[kTriangles])
      return "host_mesh: display list range out of bounds";
  }
  for (u32 i = 0; i < h.counts[kLimbs]; i++) {
    HostMeshLimb& limb = m.limb_store[i];
    memcpy(&limb, b + h.offsets[kLimbs] + (u64)i * 32, 32);
    bool finite = true;
    for (int k = 0; k < 3; k++) finite &= std::isfinite(limb.translation[k]) && std::isfinite(limb.rotation[k]);
    // A parent of -1 marks a root and a display list of -1 means nothing to draw. Self-parenting
    // is caught here; longer loops are left to placement_order, which relies on this range check.
    if (limb.parent == (i32)i || limb.parent < -1 || limb.parent >= (i64)h.counts[kLimbs] ||
        limb.display_list < -1 || limb.display_list >= (i64)h.counts[kDisplayLists] || !finite)
      return "host_mesh: invalid limb record";
  }
  try {
    if (!placement_order(m.limb_store, m.order_store)) return "host_mesh: limb parent cycle";
  } catch (const std::bad_alloc&) {
    return "host_mesh: out of memory";
  }
  for (u32 i = 0; i < h.counts[kPoses]; i++) {
    const u8* p = b + h.offsets[kPoses] + (u64)i * 48;
    HostMeshPose& pose = m.pose_store[i];
    memcpy(pose.name, p, 32);
    pose.name[31] = '\0';
    for (int k = 0; k < 3; k++) pose.aux[k] = read_f32(p + 32 + k * 4);
    // Counts floats in the pose pool. With 4 limbs, index 12 uses values 12 to 23, so the pool
    // must hold at least 24.
    u32 index = read_u32(p + 44);
    if (index % 3 != 0 || (u64)index + 3ull * h.counts[kLimbs] > pose_value_count || !std::isfinite(pose.aux[0]) ||
        !std::isfinite(pose.aux[1]) || !std::isfinite(pose.aux[2]))
      return "host_mesh: invalid pose record";
    // Poses point into the shared pool rather than owning their rotations.
    pose.rotations = m.pose_data.data() + index;
    for (u64 k = 0; k < 3ull * h.counts[kLimbs]; k++)
      if (!std::isfinite(pose.rotations[k])) return "host_mesh: non-finite pose rotation";
  }

  // The public counts and pointers are set only once the records have passed their checks. They
  // must be in place before the bounds call below, which walks the mesh through them.
  m.texture_count = h.counts[kTextures];
  m.material_count = h.counts[kMaterials];
  m.triangle_count = h.counts[kTriangles];
  m.display_list_count = h.counts[kDisplayLists];
  m.limb_count = h.counts[kLimbs];
  m.pose_count = h.counts[kPoses];
  m.textures = m.texture_store.data();
  m.materials = m.material_store.data();
  m.triangles = m.triangle_store.data();
  m.display_lists = m.display_list_store.data();
  m.limbs = m.limb_store.data();
  m.poses = m.pose_store.data();
  m.order = m.order_store.data();
  m.model_scale = h.model_scale;
  // A mesh that draws no triangles, or a failed allocation in there, gives a zero box and doesn't
  // fail the load.
  if (!host_mesh_internal_bind_bounds(&m, m.bounds_min, m.bounds_max)) {
    for (int k = 0; k < 3; k++) m.bounds_min[k] = m.bounds_max[k] = 0.0f;
  }
  return nullptr;
}

// Steps over whole records by stride, with names pointing at the name field of the first. The
// first of several equal names wins, and a null or unknown name gives (u32)-1. A query longer than
// 31 characters is compared by its first 31 only.
u32 find_name(const char* names, size_t stride, u32 count, const char* name) {
  if (!name) return (u32)-1;
  for (u32 i = 0; i < count; i++)
    if (strncmp(names + (size_t)i * stride, name, kNameBytes) == 0) return i;
  return (u32)-1;
}

}  // namespace

// Returns a mesh that the caller releases with host_mesh_free, or nullptr with a static message if
// message isn't null. On success the message is nullptr.
HostMesh* host_mesh_load(const void* blob, u64 size, const char** message) {
  if (message) *message = nullptr;
  if (!blob || size < kHeaderSize || size > kMaxBlobSize) {
    if (message) *message = "host_mesh: blob missing or implausible size";
    return nullptr;
  }
  HostMesh* mesh = new (std::nothrow) HostMesh{};
  const char* error = mesh ? load_into(*mesh, (const u8*)blob, size) : "host_mesh: out of memory";
  if (error) {
    delete mesh;
    if (message) *message = error;
    return nullptr;
  }
  return mesh;
}

// Also ends the life of the texel and rotation pools that the mesh's textures and poses point
// into. Null is accepted.
void host_mesh_free(HostMesh* mesh) { delete mesh; }

u32 host_mesh_find_display_list(const HostMesh* mesh, const char* name) {
  if (!mesh || !mesh->display_lists) return (u32)-1;
  return find_name(mesh->display_lists[0].name, sizeof(HostMeshDisplayList), mesh->display_list_count, name);
}

u32 host_mesh_find_pose(const HostMesh* mesh, const char* name) {
  if (!mesh || !mesh->poses) return (u32)-1;
  return find_name(mesh->poses[0].name, sizeof(HostMeshPose), mesh->pose_count, name);
}

// Bounds of the raw vertices, before any limb transform. Returns 0 and leaves the outputs alone
// for a bad index or an empty list; either output may be null.
int host_mesh_display_list_bounds(const HostMesh* mesh, i32 index, float min[3], float max[3]) {
  if (!mesh || index < 0 || (u32)index >= mesh->display_list_count) return 0;
  const HostMeshDisplayList& dl = mesh->display_lists[index];
  if (dl.triangle_count == 0) return 0;
  // Inverted infinities make the first vertex set both ends of each axis.
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (u32 t = 0; t < dl.triangle_count; t++) {
    for (const HostMeshVertex& v : mesh->triangles[dl.first_triangle + t].v) {
      const float p[3] = {v.x, v.y, v.z};
      for (int k = 0; k < 3; k++) {
        lo[k] = std::fmin(lo[k], p[k]);
        hi[k] = std::fmax(hi[k], p[k]);
      }
    }
  }
  for (int k = 0; k < 3; k++) {
    if (min) min[k] = lo[k];
    if (max) max[k] = hi[k];
  }
  return 1;
}

// Packs a 3x3 rotation and a translation into the 3x4 row-major layout. The scale applies to the
// rotation part only, and a null translation counts as zero.
void host_mesh_matrix_compose(float out[12], const float rotation[9], float scale, const float translation[3]) {
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) out[r * 4 + c] = rotation[r * 3 + c] * scale;
    out[r * 4 + 3] = translation ? translation[r] : 0.0f;
  }
}

void host_mesh_draw_params_init(HostMeshDrawParams* params) {
  if (!params) return;
  memset(params, 0, sizeof(*params));
  // Minus one selects no pose, so limbs keep their own rotations.
  params->pose = -1;
  mesh_math::identity(params->model);
  params->near_z = 1.0f;
  params->samples = 1;
  params->light_dir[2] = -1.0f;
  params->ambient = 1.0f;
  for (float& t : params->tint) t = 1.0f;
}

// Fills out, which must hold limb_count entries, by limb index and not by placement position.
void place_limbs(const HostMeshDrawParams* params, HostMeshPlacedLimb* out) {
  const HostMesh* mesh = params->mesh;
  const HostMeshPose* pose =
      (params->pose >= 0 && (u32)params->pose < mesh->pose_count) ? &mesh->poses[params->pose] : nullptr;
  for (u32 k = 0; k < mesh->limb_count; k++) {
    // The stored order puts each parent before its children, so out[limb.parent].world is ready
    // when a child reads it.
    u32 index = mesh->order[k];
    const HostMeshLimb& limb = mesh->limbs[index];
    float translation[3], rotation[3];
    for (int c = 0; c < 3; c++) {
      translation[c] = limb.translation[c];
      // A pose replaces rotations only; translations come from the limb either way.
      rotation[c] = pose ? pose->rotations[(size_t)index * 3 + c] : limb.rotation[c];
    }
    i32 display_list = limb.display_list;
    int visible = 1;
    if (params->limb_hook) {
      // The hook can swap the display list and adjust the local transform before the matrix is
      // built. A list index it leaves out of range becomes -1, so later lookups stay in bounds.
      visible = params->limb_hook(params->limb_hook_user, index, &display_list, translation, rotation) != 0;
      if (display_list < -1 || display_list >= (i64)mesh->display_list_count) display_list = -1;
    }
    float local[12];
    mesh_math::local_matrix(local, translation, rotation);
    const float* parent = limb.parent < 0 ? params->model : out[limb.parent].world;
    HostMeshPlacedLimb& placed = out[index];
    mesh_math::multiply(placed.world, parent, local);
    // A hidden limb has already received its world matrix at this point, because its children
    // still hang from it.
    placed.display_list = display_list;
    placed.drawn = visible && display_list >= 0;
  }
}

// Places the whole skeleton to find one limb, so a limb hook runs for each limb here too. Returns
// 0 on bad arguments or failed allocation.
int host_mesh_limb_origin(const HostMeshDrawParams* params, i32 limb, float out[3]) {
  if (!params || !params->mesh || !out || limb < 0 || (u32)limb >= params->mesh->limb_count) return 0;
  std::vector<HostMeshPlacedLimb> placed;
  try {
    placed.resize(params->mesh->limb_count);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  place_limbs(params, placed.data());
  // Elements 3, 7 and 11 are the translation column, which is where the limb's local origin lands.
  const float* w = placed[limb].world;
  out[0] = w[3];
  out[1] = w[7];
  out[2] = w[11];
  return 1;
}

// Uses default parameters, meaning no pose, no hook and an identity model, to measure the mesh as
// stored. Returns 0 with min and max untouched if nothing is drawn or memory runs out.
int host_mesh_internal_bind_bounds(const HostMesh* mesh, float min[3], float max[3]) {
  HostMeshDrawParams params;
  host_mesh_draw_params_init(&params);
  params.mesh = mesh;
  std::vector<HostMeshPlacedLimb> placed;
  try {
    placed.resize(mesh->limb_count);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  place_limbs(&params, placed.data());
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  bool any = false;
  for (u32 i = 0; i < mesh->limb_count; i++) {
    if (!placed[i].drawn) continue;
    const HostMeshDisplayList& dl = mesh->display_lists[placed[i].display_list];
    if (dl.triangle_count == 0) continue;
    any = true;
    for (u32 t = 0; t < dl.triangle_count; t++) {
      for (const HostMeshVertex& v : mesh->triangles[dl.first_triangle + t].v) {
        float p[3];
        mesh_math::transform(placed[i].world, v.x, v.y, v.z, p);
        for (int k = 0; k < 3; k++) {
          lo[k] = std::fmin(lo[k], p[k]);
          hi[k] = std::fmax(hi[k], p[k]);
        }
      }
    }
  }
  if (!any) return 0;
  for (int k = 0; k < 3; k++) {
    min[k] = lo[k];
    max[k] = hi[k];
  }
  return 1;
}
