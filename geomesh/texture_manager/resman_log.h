// The message ring the texture manager reports to, shared with whatever watches the process:
// opened on the first message, by the name set last ("resman" unless another is set) with the
// ring's default size. When it cannot be opened its messages are dropped, and it is not tried
// again until a name is set. Any thread.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace textures {

inline constexpr const char* kResmanRingName = "resman";

// The ring's name from now on: the ring open so far is closed. Null or empty: no messages.
void SetResmanRingName(const char* name);

// Formats like printf (cut to the ring's message size) and adds the text to the ring.
void ResmanMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// vsnprintf, with formats of %s, %d and %% alone (the manager's messages) written here directly.
int FormatResmanText(char* out, size_t size, const char* format, va_list args);

}  // namespace textures
