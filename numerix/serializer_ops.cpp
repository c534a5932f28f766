#include "numerix/serializer_ops.h"

// Only the serializer's declaration: its virtual operations are called through its table, so
// nothing of the runtime library is linked.
#include "corvane/serial/serializer.h"

namespace E3 {

Velmora::Common::Serializer& operator<<(Velmora::Common::Serializer& s, Vector& v) {
  s << v.x;
  s << v.y;
  s << v.z;
  return s;
}

}  // namespace E3

Velmora::Common::Serializer& operator<<(Velmora::Common::Serializer& s, cPosition& v) {
  s << v.x;
  s << v.y;
  s << v.z;
  s << v.p;
  return s;
}

namespace E3D {

Velmora::Common::Serializer& operator<<(Velmora::Common::Serializer& s, Vector& v) {
  s << v.x;
  s << v.y;
  s << v.z;
  return s;
}

}  // namespace E3D
