/*
 * Serializes values and objects straight through a caller's fixed block. serialize copies at
 * position_, fill runs an object's own serialize there, and Close reports how far the position
 * got.
 */
#include "corvane/serial/common_bufferizer.h"

#include <cstring>

namespace Velmora::Common {

CommonBufferizer* CommonBufferizer::Create() { return new CommonBufferizer; }

void CommonBufferizer::Open(Mode mode, void* block, unsigned int capacity) {
  mode_ = mode;
  block_ = static_cast<uint8_t*>(block);
  position_ = 0;
  // A null block gets capacity 0, so any non-empty serialize throws.
  capacity_ = block != nullptr ? capacity : 0;
}

void CommonBufferizer::Close(unsigned int& used) {
  used = position_;
  block_ = nullptr;
  position_ = capacity_ = 0;
}

void CommonBufferizer::serialize(void* data, unsigned int size) {
  // Compared with the room left, so no sum can wrap.
  if (size > capacity_ - position_) throw "Buffer overload";
  // This is checked after the capacity test, so zero bytes succeed even on a full or null block.
  if (size == 0) return;
  if (mode_ == Read)
    std::memcpy(data, block_ + position_, size);
  else
    std::memcpy(block_ + position_, data, size);
  position_ += size;
}

void CommonBufferizer::fill(Persistable* object) {
  if (block_ == nullptr) throw "Serializer: fill failed because stream = 0";
  auto* s = dynamic_cast<Serializable*>(object);
  if (s == nullptr) throw "Serializer: unrecognized persistable";
  s->serialize(*this);
}

std::string CommonBufferizer::allocate(Identifier const&) { return std::to_string(counter_++); }

}  // namespace Velmora::Common
