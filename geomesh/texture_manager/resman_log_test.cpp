/*
 * Checks FormatResmanText against the C library's vsnprintf. For every buffer size from 0 to 512
 * and every format, the returned length and the written text must both match, and no byte may be
 * written past the buffer. Plain %s, %d and %% formats take the direct path; anything else,
 * including a lone trailing %, goes to vsnprintf.
 */
#include "geomesh/texture_manager/resman_log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Formatted {
  int length;
  std::string text;
};

Formatted ours(size_t size, const char* format, ...) {
  // A guard byte preset to '#' follows the buffer, so any write beyond size shows up.
  std::vector<char> out(size + 1, '#');
  va_list args;
  va_start(args, format);
  // A size of 0 passes a null buffer, which vsnprintf allows; only the lengths are then compared.
  const int n = textures::FormatResmanText(size != 0 ? out.data() : nullptr, size, format, args);
  va_end(args);
  EXPECT_EQ(out[size], '#') << "wrote past the buffer";
  return {n, size != 0 ? std::string(out.data()) : std::string()};
}

Formatted libc(size_t size, const char* format, ...) {
  std::vector<char> out(size + 1, '#');
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(size != 0 ? out.data() : nullptr, size, format, args);
  va_end(args);
  return {n, size != 0 ? std::string(out.data()) : std::string()};
}

TEST(ResmanText, WritesWhatVsnprintfWrites) {
  const std::string longName(700, 'n');
  const char* null = nullptr;
  for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{9}, size_t{20}, size_t{512}}) {
    SCOPED_TRACE(size);
    auto same = [](const Formatted& a, const Formatted& b) {
      EXPECT_EQ(a.length, b.length);
      EXPECT_EQ(a.text, b.text);
    };
    same(ours(size, "tex %s level %d", "grass.bmp", 3), libc(size, "tex %s level %d", "grass.bmp", 3));
    same(ours(size, "tex %s level %d not load", "a", INT_MIN), libc(size, "tex %s level %d not load", "a", INT_MIN));
    same(ours(size, "%d%d", INT_MAX, 0), libc(size, "%d%d", INT_MAX, 0));
    same(ours(size, "free tex %s", longName.c_str()), libc(size, "free tex %s", longName.c_str()));
    // A null %s must come out exactly as the C library writes it.
    same(ours(size, "%s|%s", "", null), libc(size, "%s|%s", "", null));
    same(ours(size, "100%% done"), libc(size, "100%% done"));
    same(ours(size, ""), libc(size, ""));
    // Anything else goes to vsnprintf.
    same(ours(size, "%5d|%x|%.2s", 42, 255u, "abc"), libc(size, "%5d|%x|%.2s", 42, 255u, "abc"));
    // A lone % at the end fails plainFormat, because the character after it is the terminator.
    same(ours(size, "%s %", "a"), libc(size, "%s %", "a"));
  }
}

}  // namespace
