// misc::error: the exception of the mapped-file kit and of most of the terrain library. It holds
// one heap copy of a printf-formatted message of at most 254 characters (longer text is cut), or
// null when the message is empty. Thrown by value, caught by reference.
//
// Messages are formatted in a buffer of the calling thread, so errors may be built on several
// threads at once; one instance is used by one thread at a time.
#pragma once

#include <cstdarg>

#include "misc/export.h"

namespace misc {

class MISC_API error {
 public:
  // The longest message kept; longer text is cut.
  static constexpr int kMaxText = 254;

  error() noexcept = default;  // no message
  explicit error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  error(const error& other);
  error(error&& other) noexcept;
  error& operator=(const error& other);
  error& operator=(error&& other) noexcept;
  ~error();

  // The message, or null when empty.
  const char* text() const noexcept { return text_; }
  const char* what() const noexcept { return text_; }

  // Builds an error from a format and an argument list (which is left untouched).
  static error format(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

 private:
  void assign(const char* text);

  char* text_ = nullptr;  // owned
};

}  // namespace misc
