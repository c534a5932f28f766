/*
 * Implements misc::error's storage and formatting. The variadic constructor formats into this
 * thread's buffer through format. Every stored text goes through duplicate, which gives a malloc
 * copy or null for empty or absent text. Copies duplicate, moves take the pointer and leave the
 * source null, and the destructor frees it.
 */
#include "misc/error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace misc {

namespace {
// One formatting buffer per thread: 254 characters and the terminator.
thread_local char tFormatBuffer[error::kMaxText + 1];

char* duplicate(const char* text) {
  if (text == nullptr || *text == 0) return nullptr;
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy == nullptr) return nullptr;  // an error without text beats no error at all
  std::memcpy(copy, text, n + 1);
  return copy;
}
}  // namespace

error::error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  *this = error::format(format, args);
  va_end(args);
}

error error::format(const char* format, va_list args) {
  error e;
  if (format == nullptr) return e;
  va_list copy;
  va_copy(copy, args);
  // vsnprintf cuts the output to the buffer, so at most 254 characters are kept. It returns the
  // uncut length, so n > 0 only says the text is not empty, and a negative n leaves the error
  // without text.
  int n = std::vsnprintf(tFormatBuffer, sizeof tFormatBuffer, format, copy);
  va_end(copy);
  if (n > 0) e.assign(tFormatBuffer);
  return e;
}

error::error(const error& other) : text_(duplicate(other.text_)) {}

error::error(error&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}

error& error::operator=(const error& other) {
  if (this != &other) assign(other.text_);
  return *this;
}

error& error::operator=(error&& other) noexcept {
  if (this != &other) {
    std::free(text_);
    text_ = std::exchange(other.text_, nullptr);
  }
  return *this;
}

error::~error() { std::free(text_); }

void error::assign(const char* text) {
  char* copy = duplicate(text);
  std::free(text_);
  text_ = copy;
}

}  // namespace misc
