/*
 * Text helpers for the tool's output and arguments. They convert the single-byte Windows Cyrillic
 * code page to UTF-8, quote strings for JSON, parse comma-separated floats, and print byte counts
 * with decimal units.
 */
#include "tools/text.h"

#include <cstdio>

#include "tools/command.h"

namespace tool {

std::string fromCp1251(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    unsigned code;
    // ASCII bytes are the same in both encodings and are copied as they are.
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // Bytes 0xC0 to 0xFF map onto consecutive code points from U+0410. Unmapped high bytes become
    // U+FFFD.
    if (c >= 0xC0) code = 0x410 + (c - 0xC0);  // А..я
    else if (c == 0xA8) code = 0x401;          // Ё
    else if (c == 0xB8) code = 0x451;          // ё
    else if (c == 0xB9) code = 0x2116;         // №
    else code = 0xFFFD;
    // Standard UTF-8: below U+0800 two bytes, otherwise three. U+0410 gives 0xD0 0x90 and U+FFFD
    // gives 0xEF 0xBF 0xBD.
    if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

bool parseFloatList(const std::string& text, size_t count, std::vector<float>& out) {
  out.clear();
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    float v;
    // Every comma-separated piece, including an empty one after a trailing comma, must parse as a
    // float.
    if (!parseFloat(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), v))
      return false;
    out.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The number of values must match count exactly: "1,2,3" with count 3 succeeds, with count 2 it
  // fails. On failure out keeps the values parsed so far.
  return out.size() == count;
}

std::string byteSize(double bytes) {
  char buf[32];
  // Decimal units at powers of 1000: 1500 gives "1.5 KB" and 999 gives "999 bytes".
  if (bytes < 1e3)
    std::snprintf(buf, sizeof buf, "%.0f bytes", bytes);
  else if (bytes < 1e6)
    std::snprintf(buf, sizeof buf, "%.1f KB", bytes / 1e3);
  else if (bytes < 1e9)
    std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
  else
    std::snprintf(buf, sizeof buf, "%.2f GB", bytes / 1e9);
  return buf;
}

}  // namespace tool
