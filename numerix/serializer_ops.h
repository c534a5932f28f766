// The math values written to and read from a serializer of the common runtime: each value goes
// through the serializer's own virtual operations, so this library needs nothing of the
// runtime's but its declarations. An E3::Vector is x, y, z as floats, an E3D::Vector as
// doubles, a cPosition its vectors x, y, z, p. Each answers the serializer.
#pragma once

#include "numerix/e3_vector.h"
#include "numerix/e3d_vector.h"
#include "numerix/export.h"
#include "numerix/position.h"

namespace Velmora::Common {
class Serializer;
}

namespace E3 {
NUMERIX_API Velmora::Common::Serializer& operator<<(Velmora::Common::Serializer& s, Vector& v);
}  // namespace E3

NUMERIX_API Velmora::Common::Serializer& operator<<(Velmora::Common::Serializer& s, cPosition& v);

namespace E3D {
NUMERIX_API Velmora::Common::Serializer& operator<<(Velmora::Common::Serializer& s, Vector& v);
}  // namespace E3D
