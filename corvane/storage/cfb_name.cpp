/*
 * Converts element names between UTF-8 and the UTF-16 stored in the file, and upper-cases UTF-16
 * units so names can be matched and ordered. nameFromUtf8 reads one strict UTF-8 code point at a
 * time through decodeUtf8, rejects separators and NUL, and splits code points above the BMP into
 * surrogate pairs. nameToUtf8 goes the other way through appendUtf8. nameKey and compareNames both
 * rest on upperUnit, so changing upperUnit changes duplicate detection and sibling order together.
 */
#include "corvane/storage/cfb_name.h"

#include <cstdint>

namespace cfb {

namespace {

// Decodes one code point of strict UTF-8 at s[i], advancing i; -1 when malformed (overlong
// forms, surrogates and values past U+10FFFF included).
int32_t decodeUtf8(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b = byte(i);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int extra;
  int32_t cp, min;
  if ((b & 0xE0) == 0xC0) {
    extra = 1, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, cp = b & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  // At least extra bytes must follow the lead byte: for "\xE2\x82" at i = 0 the size is 2 and
  // extra is 2, so 2 <= 2 fails.
  if (s.size() - i <= static_cast<size_t>(extra)) return -1;
  for (int k = 1; k <= extra; ++k) {
    uint8_t c = byte(i + k);
    if ((c & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The min test rejects overlong forms: "\xC0\xAF" builds 0x2F, which is below 0x80. Leads 0xF5
  // to 0xF7 pass the mask but decode past 0x10FFFF and fail here.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  // i moves only on success, past the lead byte and its extra continuation bytes.
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool nameFromUtf8(std::string_view utf8, std::u16string& out) {
  std::u16string name;
  for (size_t i = 0; i < utf8.size();) {
    int32_t cp = decodeUtf8(utf8, i);
    // NUL is refused because the stored name is zero-terminated and would end early.
    if (cp < 0 || cp == '/' || cp == '\\' || cp == ':' || cp == '!' || cp == 0) return false;
    if (cp >= 0x10000) {
      // Example: U+1F600 minus 0x10000 is 0xF600, giving the units 0xD83D then 0xDE00.
      cp -= 0x10000;
      name += static_cast<char16_t>(0xD800 + (cp >> 10));
      name += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      name += static_cast<char16_t>(cp);
    }
    // The limit is checked after each code point, so a pair that takes the count from 30 to 32
    // fails as a whole.
    if (name.size() > kMaxNameUnits) return false;
  }
  if (name.empty()) return false;
  // out is written only on success, so a failed call leaves the caller's string as it was.
  out = std::move(name);
  return true;
}

std::string nameToUtf8(std::u16string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    uint32_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

char16_t upperUnit(char16_t c) {
  auto minus = [c](int d) { return static_cast<char16_t>(c - d); };
  if (c < 0x80) return c >= 'a' && c <= 'z' ? minus(32) : c;
  // Latin-1 lower case sits 32 above upper case; 0xF7 is the division sign and has no pair.
  if (c >= 0xE0 && c <= 0xFE) return c == 0xF7 ? c : minus(32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17E) {
    // Latin Extended-A pairs its letters upper then lower, on even units up to U+0137 and from
    // U+014A, on odd ones between; a few letters have no pair.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;
    // Example: 0x13A lies in the odd-upper band and is even, so it is lower case and maps to
    // 0x139. 0x101 lies outside that band and is odd, so it maps to 0x100.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || c >= 0x179;
    bool isLower = oddUpper ? (c % 2 == 0) : (c % 2 == 1);
    return isLower ? minus(1) : c;
  }
  // Final sigma 0x3C2 has no upper form of its own and joins sigma 0x3A3.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? char16_t{0x3A3} : minus(32);
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return minus(37);
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return minus(63);
  if (c >= 0x430 && c <= 0x44F) return minus(32);
  if (c >= 0x450 && c <= 0x45F) return minus(80);
  if (c >= 0xFF41 && c <= 0xFF5A) return minus(32);
  return c;
}

std::u16string nameKey(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& c : key) c = upperUnit(c);
  return key;
}

int compareNames(std::u16string_view a, std::u16string_view b) {
  // Length decides before any unit is compared, so "Z" sorts before "AA".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = upperUnit(a[i]), y = upperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace cfb
