// The host's image type, as the semantic maps paint it: a matrix of rows x columns elements, each
// an RGB triple of three bytes (red, green, blue in that order). The library only reads the two
// sizes and writes elements; the matrix either owns its elements or views memory the host keeps
// (rows one after another, `stride` elements apart).
// A plain value type; one thread at a time per instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace math {

template <class T>
struct t_rgb {
  T r, g, b;
  bool operator==(const t_rgb&) const = default;
};
static_assert(sizeof(t_rgb<unsigned char>) == 3 && alignof(t_rgb<unsigned char>) == 1);

template <class T>
class matrixMN {
 public:
  matrixMN() = default;
  // rows x columns elements of its own, value-initialised (black for t_rgb).
  matrixMN(int rows, int columns)
      : own_(static_cast<size_t>(clamp(rows)) * static_cast<size_t>(clamp(columns))),
        data_(own_.data()),
        rows_(clamp(rows)),
        columns_(clamp(columns)),
        stride_(clamp(columns)) {}
  // A view of the host's memory: row r starts at data + r * stride (stride 0: columns).
  matrixMN(T* data, int rows, int columns, ptrdiff_t stride = 0)
      : data_(data),
        rows_(data != nullptr ? clamp(rows) : 0),
        columns_(data != nullptr ? clamp(columns) : 0),
        stride_(stride > 0 ? stride : clamp(columns)) {}

  matrixMN(const matrixMN&) = delete;
  matrixMN& operator=(const matrixMN&) = delete;
  matrixMN(matrixMN&& o) noexcept { *this = std::move(o); }
  matrixMN& operator=(matrixMN&& o) noexcept {
    own_ = std::move(o.own_);  // a vector's elements stay where they are when it moves
    data_ = o.data_, rows_ = o.rows_, columns_ = o.columns_, stride_ = o.stride_;
    o.data_ = nullptr, o.rows_ = o.columns_ = 0;
    return *this;
  }

  // The first size (rows) and the second (columns).
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Element (row, column); both must lie inside the sizes.
  T& operator()(int row, int column) { return data_[row * stride_ + column]; }
  const T& operator()(int row, int column) const { return data_[row * stride_ + column]; }

 private:
  static int clamp(int n) { return n > 0 ? n : 0; }

  std::vector<T> own_;
  T* data_ = nullptr;
  int rows_ = 0, columns_ = 0;
  ptrdiff_t stride_ = 0;
};

}  // namespace math
