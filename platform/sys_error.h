// The last system error and its text: errno and strerror behind names of our own, so that
// code outside platform/ never includes OS headers. Thread-safe (errno is per thread).
#pragma once

#include <string>

namespace platform {

// The calling thread's last system error code (an errno value; 0 when none).
int lastError();

// Sets the calling thread's error code, so a caller can clear it before a call.
void setLastError(int code);

// The system's text for an error code, without a trailing newline.
std::string errorText(int code);

}  // namespace platform
