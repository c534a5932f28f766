/*
 * Moves bytes between Serializer calls and an owned std::string. Every path goes through move,
 * which copies from readPos when loading and appends when saving. Exhaustion is sticky and also
 * sets failed_.
 */
#include "corvane/serial/bufferizer.h"

#include <cstring>
#include <limits>

#include "corvane/diag/assertion.h"

namespace Velmora::Common {

Bufferizer::Bufferizer() = default;

Bufferizer::Bufferizer(void const* data, unsigned int size) { setBuffer(data, size); }

void Bufferizer::setBuffer(void const* data, unsigned int size) {
  // When the check fails, size becomes 0, so a null pointer is never copied from.
  if (!CORVANE_ASSERT(!(data==0 && size!=0) && "invalid buffer")) size = 0;
  if (size != 0)
    buffer_.data.assign(static_cast<char const*>(data), size);
  else
    buffer_.data.clear();
  // Any bytes given switch the object to loading from the start and clear an earlier exhaustion.
  buffer_.readPos = 0;
  buffer_.exhausted = false;
  buffer_.loading = true;
  failed_ = false;
}

void Bufferizer::getBuffer(void const*& data, unsigned int& size) const {
  // The pointer is the string's own storage, so a later save that appends can invalidate it.
  data = buffer_.data.data();
  size = static_cast<unsigned int>(buffer_.data.size());
}

// Inlined where the size is known, so fixed-width values are copied without a call.
inline void Bufferizer::move(void* data, unsigned int size) {
  if (buffer_.exhausted) return;
  if (buffer_.loading) {
    // Compared with what remains, so no sum can wrap.
    if (size > buffer_.data.size() - buffer_.readPos) {
      buffer_.exhausted = failed_ = true;
      return;
    }
    if (size != 0) std::memcpy(data, buffer_.data.data() + buffer_.readPos, size);
    buffer_.readPos += size;
    return;
  }
  // Caps the whole buffer at the largest unsigned int, so getBuffer's size never truncates.
  if (size > std::numeric_limits<unsigned int>::max() - buffer_.data.size()) {
    buffer_.exhausted = failed_ = true;
    return;
  }
  buffer_.data.append(static_cast<char const*>(data), size);
}

void Bufferizer::serialize(void* data, unsigned int size) { move(data, size); }

// Each copies the value's native bytes, sizeof v of them, so the layout follows the platform's
// widths and byte order.
Serializer& Bufferizer::operator<<(unsigned int& v) { return move(&v, sizeof v), *this; }
Serializer& Bufferizer::operator<<(unsigned short& v) { return move(&v, sizeof v), *this; }
Serializer& Bufferizer::operator<<(unsigned char& v) { return move(&v, sizeof v), *this; }
Serializer& Bufferizer::operator<<(double& v) { return move(&v, sizeof v), *this; }
Serializer& Bufferizer::operator<<(float& v) { return move(&v, sizeof v), *this; }
Serializer& Bufferizer::operator<<(short& v) { return move(&v, sizeof v), *this; }
Serializer& Bufferizer::operator<<(int& v) { return move(&v, sizeof v), *this; }
Serializer& Bufferizer::operator<<(char& v) { return move(&v, sizeof v), *this; }

}  // namespace Velmora::Common
