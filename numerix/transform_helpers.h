// Free transform helpers with Direct3D-shaped signatures: a D3DXVECTOR3/D3DXVECTOR4 is three
// or four floats, a D3DXMATRIX sixteen floats in rows. rotate, rotate2, Roll, Pitch and Yaw
// take degrees; the others radians. Pure functions except GetMyTime; any thread.
#pragma once

#include <cstdint>

#include "numerix/d3dx_types.h"
#include "numerix/export.h"

// The unit normal of the triangle a, b, c ((b - a) x (c - a)), with w = 0.
NUMERIX_API void GetNormNorm(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                             D3DXVECTOR4& out);
// The normalised cross product of the first three components, with w = 0.
NUMERIX_API void CrossP(const D3DXVECTOR4& a, const D3DXVECTOR4& b, D3DXVECTOR4& out);
// Turns v in place about axis by angle degrees (right-handed).
NUMERIX_API void rotate(const D3DXVECTOR3& axis, D3DXVECTOR3& v, float angle);
// The same turn with the angle given by its cosine and sine.
NUMERIX_API void rotate2(const D3DXVECTOR3& axis, D3DXVECTOR3& v, float cosAngle, float sinAngle);
// Turn two rows of m about the third (degrees): Roll rows 0 and 1 about row 2, Pitch rows 1
// and 2 about row 0, Yaw rows 0 and 2 about row 1.
NUMERIX_API void Roll(D3DXMATRIX& m, float angle);
NUMERIX_API void Pitch(D3DXMATRIX& m, float angle);
NUMERIX_API void Yaw(D3DXMATRIX& m, float angle);
// Orthonormal bases with dir (normalised) as the first axis, written into the columns of m,
// or as the second or third axis, written into the rows of m. The helper axis (0, 1, 0) gives
// way to another when dir is within 0.99 of vertical.
NUMERIX_API void GetTransformAlongX(const D3DXVECTOR3& dir, D3DXMATRIX& m);
NUMERIX_API void GetTransformAlongY(const D3DXVECTOR3& dir, D3DXMATRIX& m);
NUMERIX_API void GetTransformAlongZ(const D3DXVECTOR3& dir, D3DXMATRIX& m);
// Rows: d = (dir.x, 0, dir.z) normalised, (0, 1, 0) x d, d x that.
NUMERIX_API void MapXZ2XY(const D3DXVECTOR3& dir, D3DXMATRIX& m);
// A unit axis perpendicular to v and horizontal ((0, 0, 1) x v), or (1, 0, 0) when v is along
// z; GetLocalY completes it: v x GetLocalX(v), normalised.
NUMERIX_API void GetLocalX(const D3DXVECTOR3& v, D3DXVECTOR3& out);
NUMERIX_API void GetLocalY(const D3DXVECTOR3& v, D3DXVECTOR3& out);
// The rotation of angle radians about axis (v' = v * m), built through its quaternion.
NUMERIX_API void Quat2Matrix(const D3DXVECTOR3& axis, float angle, D3DXMATRIX& m);
// Camera bases whose third row is dir normalised (rows x, y, z; row 3 the identity's):
// RollPitchRoll is the shortest turn from +z to dir; Fixed keeps y as near the world's up as
// it can; YawPitch keeps x horizontal (heading from +z towards +x).
NUMERIX_API void GetRollPitchRollTransform(const D3DXVECTOR3& dir, D3DXMATRIX& m);
NUMERIX_API void GetFixedTransform(const D3DXVECTOR3& dir, D3DXMATRIX& m);
NUMERIX_API void GetYawPitchTransform(const D3DXVECTOR3& dir, D3DXMATRIX& m);
// The high-resolution counter in seconds.
NUMERIX_API double GetMyTime();
// A torus about the y axis: rings around the big circle of radius R, sides around the tube of
// radius r; rings * sides vertices and 6 * rings * sides indices (two triangles per quad).
// Counts are 0 when rings or sides is not positive or the vertices would not fit 16-bit
// indices. Null arrays: only the counts are given.
NUMERIX_API void GenTorus(float R, float r, int rings, int sides, D3DXVECTOR3* vertices,
                          uint16_t* indices, int& vertexCount, int& indexCount);
// Adds to every component of each normal a value in [-amount, amount] from the 15-bit
// generator seeded with 0, then renormalises.
NUMERIX_API void DistortNormals(D3DXVECTOR3* normals, int count, float amount);
