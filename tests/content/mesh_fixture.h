// Meshes for the mesh tests, made with the builder.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "content/mesh.h"
#include "content/mesh_builder.h"

// The defaults give an opaque white vertex whose normal points along +z, so a test spells out only
// what it cares about. v{} gives the fields not set here a defined value.
inline HostMeshVertex mesh_vertex(float x, float y, float z, float s = 0, float t = 0, i8 nz = 127, u8 r = 255,
                                  u8 g = 255, u8 b = 255, u8 a = 255) {
  HostMeshVertex v{};
  v.x = x;
  v.y = y;
  v.z = z;
  v.s = s;
  v.t = t;
  v.nz = nz;
  v.r = r;
  v.g = g;
  v.b = b;
  v.a = a;
  return v;
}

// Serialises the builder and releases it; fails the test on a finish error.
inline std::vector<u8> finish_blob(HostMeshBuilder* b) {
  u8* data = nullptr;
  u64 size = 0;
  const char* message = nullptr;
  int ok = host_mesh_builder_finish(b, &data, &size, &message);
  EXPECT_EQ(ok, 1) << (message ? message : "");
  // On failure the length is 0, so data may still be null and the result is an empty blob. The
  // copy has to come before the free.
  std::vector<u8> blob(data, data + (ok ? size : 0));
  free(data);
  host_mesh_builder_destroy(b);
  return blob;
}

// Owns the mesh for one test scope; copying is deleted because two owners would free it twice. A
// failed load is recorded but does not stop the test, so callers still assert that mesh is not
// null.
struct LoadedMesh {
  HostMesh* mesh = nullptr;
  explicit LoadedMesh(const std::vector<u8>& blob) {
    const char* message = nullptr;
    mesh = host_mesh_load(blob.data(), blob.size(), &message);
    EXPECT_NE(mesh, nullptr) << (message ? message : "");
  }
  ~LoadedMesh() { host_mesh_free(mesh); }
  LoadedMesh(const LoadedMesh&) = delete;
  LoadedMesh& operator=(const LoadedMesh&) = delete;
};

// memcpy allows any byte offset, aligned or not. The caller must keep at + 4 within the blob.
inline void put_u32(std::vector<u8>& blob, size_t at, u32 v) { memcpy(&blob[at], &v, 4); }
inline void put_f32(std::vector<u8>& blob, size_t at, float v) { memcpy(&blob[at], &v, 4); }
inline u32 get_u32(const std::vector<u8>& blob, size_t at) {
  u32 v;
  memcpy(&v, &blob[at], 4);
  return v;
}
