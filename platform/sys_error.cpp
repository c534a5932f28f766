#include "platform/sys_error.h"

#include <cerrno>
#include <cstring>

namespace platform {

int lastError() { return errno; }

void setLastError(int code) { errno = code; }

std::string errorText(int code) {
  char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return text ? std::string(text) : std::string("Unknown error ") + std::to_string(code);
}

}  // namespace platform
