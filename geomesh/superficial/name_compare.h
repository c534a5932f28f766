// Names stored in 32-byte fields (object names, semantic names), which carry no terminator when
// all 32 bytes are used: compared without regard to letter case (ASCII) and never read past
// their field. Pure functions; any thread.
#pragma once

namespace superficial {

inline constexpr int kNameSize = 32;

inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// <0, 0 or >0 as a comes before, equals or follows b, both lower-cased; both are 32-byte fields.
inline int CompareNames(const char* a, const char* b) {
  for (int i = 0; i < kNameSize; ++i) {
    const unsigned char x = static_cast<unsigned char>(LowerAscii(a[i]));
    const unsigned char y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

// Whether the 32-byte field `stored` holds the terminated text `name`.
inline bool SameName(const char* stored, const char* name) {
  for (int i = 0; i < kNameSize; ++i) {
    if (UpperAscii(stored[i]) != UpperAscii(name[i])) return false;
    if (stored[i] == 0) return true;
  }
  return name[kNameSize] == 0;
}

}  // namespace superficial
