// 3x4 row-major affine matrices of the mesh code.
#pragma once
#include <cmath>

namespace mesh_math {

inline void identity(float m[12]) {
  for (int i = 0; i < 12; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// out = a · b, both affine; out may not alias either input.
inline void multiply(float out[12], const float a[12], const float b[12]) {
  for (int r = 0; r < 3; r++) {
    const float* ar = a + r * 4;
    for (int c = 0; c < 4; c++) {
      out[r * 4 + c] = ar[0] * b[c] + ar[1] * b[4 + c] + ar[2] * b[8 + c] + (c == 3 ? ar[3] : 0.0f);
    }
  }
}

inline void transform(const float m[12], float x, float y, float z, float out[3]) {
  out[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
  out[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
  out[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
}

// T · Rz · Ry · Rx with angles in degrees.
inline void local_matrix(float out[12], const float t[3], const float rot_deg[3]) {
  const float k = 0.017453292f;
  float cx = std::cos(rot_deg[0] * k), sx = std::sin(rot_deg[0] * k);
  float cy = std::cos(rot_deg[1] * k), sy = std::sin(rot_deg[1] * k);
  float cz = std::cos(rot_deg[2] * k), sz = std::sin(rot_deg[2] * k);
  out[0] = cz * cy;
  out[1] = cz * sy * sx - sz * cx;
  out[2] = cz * sy * cx + sz * sx;
  out[3] = t[0];
  out[4] = sz * cy;
  out[5] = sz * sy * sx + cz * cx;
  out[6] = sz * sy * cx - cz * sx;
  out[7] = t[1];
  out[8] = -sy;
  out[9] = cy * sx;
  out[10] = cy * cx;
  out[11] = t[2];
}

}  // namespace mesh_math
