// The texts of the surface builder's failures, as Windows-1251 bytes (stored files and logs carry
// them byte for byte). Constants only; any thread.
#pragma once

namespace landscape::messages {

// "Вырожденный тр-к #%d см. {%d, %d, %d}": triangle index, then x, y, z of its first corner.
inline constexpr char kDegenerateTriangle[] =
    "\xC2\xFB\xF0\xEE\xE6\xE4\xE5\xED\xED\xFB\xE9 \xF2\xF0-\xEA #%d \xF1\xEC. {%d, %d, %d}";

// "FaceNeighbour::FindNeighbour() Не найден смежный тр-к %d (%d, %d)-(%d, %d)": triangle index,
// then x, z of the edge's first and second corner.
inline constexpr char kNoNeighbour[] =
    "FaceNeighbour::FindNeighbour() \xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED "
    "\xF1\xEC\xE5\xE6\xED\xFB\xE9 \xF2\xF0-\xEA %d (%d, %d)-(%d, %d)";

// "Square::BuildSquare() неверные данные": thrown as const char* when sources and items differ
// in number.
inline constexpr const char* kBadInput =
    "Square::BuildSquare() \xED\xE5\xE2\xE5\xF0\xED\xFB\xE5 \xE4\xE0\xED\xED\xFB\xE5";

// "Square::BuildSquare() не совпадают форматы частей": thrown as const char* when the sources
// have different vertex formats.
inline constexpr const char* kFormatMismatch =
    "Square::BuildSquare() \xED\xE5 \xF1\xEE\xE2\xEF\xE0\xE4\xE0\xFE\xF2 "
    "\xF4\xEE\xF0\xEC\xE0\xF2\xFB \xF7\xE0\xF1\xF2\xE5\xE9";

// A vertex with a coordinate that is not finite (NaN or infinite): its index. Thrown as
// misc::error by the square builder, which cannot place such a vertex.
inline constexpr char kNotFinite[] = "Square: vertex %d has a coordinate that is not finite";

}  // namespace landscape::messages
