// Bufferizer: a Serializer over a growing memory buffer. Made empty, it saves (appending);
// given bytes (the constructor or setBuffer copy them), it loads from their start. A load that
// asks for more bytes than remain copies nothing and marks the buffer exhausted; from then on
// every call is a no-op and targets keep their values. Made with new; ends through its last
// Release. One thread at a time.
#pragma once

#include <string>

#include "corvane/export.h"
#include "corvane/factory/unknown.h"
#include "corvane/serial/serializer.h"

namespace Velmora::Common {

class CORVANE_API Bufferizer final : public Unknown<Serializer> {
 public:
  Bufferizer();
  Bufferizer(void const* data, unsigned int size);

  using Serializer::operator<<;
  using Serializer::serialize;

  // Copies size bytes and starts loading from the first (a null data with a non-zero size is
  // reported and read as empty).
  void setBuffer(void const* data, unsigned int size);
  // The current content.
  void getBuffer(void const*& data, unsigned int& size) const;
  bool isLoading() const override { return buffer_.loading; }
  // Whether the buffer is exhausted.
  explicit operator bool() const { return buffer_.exhausted; }

  // Loading: copies size bytes when that many remain, else marks the buffer exhausted. Saving:
  // appends them (a buffer that would pass 4 GiB - 1 is marked exhausted instead).
  void serialize(void* data, unsigned int size) override;

  // The values of fixed width move here directly (the same bytes as through serialize).
  Serializer& operator<<(unsigned int& v) override;
  Serializer& operator<<(unsigned short& v) override;
  Serializer& operator<<(unsigned char& v) override;
  Serializer& operator<<(double& v) override;
  Serializer& operator<<(float& v) override;
  Serializer& operator<<(short& v) override;
  Serializer& operator<<(int& v) override;
  Serializer& operator<<(char& v) override;

 private:
  ~Bufferizer() = default;
  void dispose() override { delete this; }
  void move(void* data, unsigned int size);

  struct Buffer {
    std::string data;
    unsigned int readPos = 0;
    bool exhausted = false;
    bool loading = false;
  } buffer_;
};

}  // namespace Velmora::Common
