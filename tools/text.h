// Small text helpers of the tool: legacy messages to UTF-8, JSON strings, number parsing.
#pragma once

#include <string>
#include <vector>

namespace tool {

// Library messages are Windows-1251 bytes; a terminal wants UTF-8.
std::string fromCp1251(const std::string& text);

// A JSON string literal, quotes included.
std::string jsonString(const std::string& text);

// "X,Z" or "X0,Z0,X1,Z1": exactly `count` comma-separated numbers.
bool parseFloatList(const std::string& text, size_t count, std::vector<float>& out);

// A byte count for people: "512 bytes", "12.3 KB", "4.5 MB", "1.2 GB".
std::string byteSize(double bytes);

}  // namespace tool
