// CommonBufferizer: a CommonSerializer whose bytes go to a memory block of the caller's instead
// of a compound file: values are copied into the block (or, loading, out of it) at a position
// that never passes its capacity ("Buffer overload"); objects are serialized in place. Made by
// Create (count 0); ends through its last Release. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/export.h"
#include "corvane/serial/common_serializer.h"

namespace Velmora::Common {

class CORVANE_API CommonBufferizer final : public CommonSerializer {
 public:
  static CommonBufferizer* Create();

  using CommonSerializer::allocate;
  using CommonSerializer::deallocate;
  using Serializer::operator<<;
  using Serializer::serialize;

  // Starts over on block (not owned; the caller keeps it alive while open) of capacity bytes.
  void Open(Mode mode, void* block, unsigned int capacity);
  // Lets the block go; used receives the bytes moved.
  void Close(unsigned int& used);

  bool isOpened() const override { return block_ != nullptr; }
  // Copies size bytes at the position; "Buffer overload" when they would pass the capacity.
  void serialize(void* data, unsigned int size) override;
  // Serializes object (a Serializable) at the position.
  void fill(Persistable* object) override;
  // The counter in decimal (0 first), which then grows by one.
  std::string allocate(Identifier const& id) override;
  void deallocate(Identifier const&, std::string const&) override {}

 private:
  CommonBufferizer() = default;
  ~CommonBufferizer() = default;
  void dispose() override { delete this; }

  uint8_t* block_ = nullptr;  // not owned
  unsigned int position_ = 0;
  unsigned int capacity_ = 0;
  unsigned long counter_ = 0;
};

}  // namespace Velmora::Common
