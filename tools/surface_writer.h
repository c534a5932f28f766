// Writing a surface file square by square: the header and the square tables of a map are laid
// out first, then each square is copied into the image as soon as it is built (identical squares
// are stored once), and finish() adds the height pyramid and replaces the file atomically. Only
// the image being written stays in memory, never the squares' working copies, so a map of any
// size up to the format's 2 GiB is built in memory that does not grow with the source data.
// A writer that is not finished writes nothing. One thread.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "geomesh/frame/intpoint.h"
#include "geomesh/material/material.h"
#include "misc/mmf_write.h"

namespace landscape {
class lSurfaceFile;
class Square;
}  // namespace landscape

namespace tool {

class SurfaceWriter {
 public:
  SurfaceWriter();
  ~SurfaceWriter();
  SurfaceWriter(const SurfaceWriter&) = delete;
  SurfaceWriter& operator=(const SurfaceWriter&) = delete;

  // Starts the file of a map over squares [first, first + (squaresX, squaresZ)) with levels
  // 0 to levelCount - 1. An empty path keeps the image in memory (finish() then drops it).
  // Throws misc::error when the memory cannot be reserved.
  void start(const std::string& path, intpoint first, int squaresX, int squaresZ, int levelCount);
  // Copies a square into the table entry of `cell` at `level` (a square index for levels 0 and
  // 1, a region index from level 2 up). Throws misc::error when the cell has no entry or the
  // copy fails (the image would pass 2 GiB, or the square is damaged).
  void add(intpoint cell, int level, landscape::Square& square);
  // Builds the height pyramid and writes the file. Throws misc::error when it cannot be
  // written; any file of that name is then left as it was.
  void finish();

  // Bytes of the image so far (of the file, once finished).
  int64_t bytes() const { return started_ ? image_.getUsed() : written_; }
  int squares() const { return squares_; }
  int shared() const { return shared_; }

 private:
  misc::mmf_write image_;
  landscape::lSurfaceFile* header_ = nullptr;
  bool started_ = false;
  material::MaterialMap materials_;
  // Written squares by a hash of their geometry: only those are compared with a new one.
  std::unordered_map<uint64_t, std::list<landscape::Square*>> byHash_;
  int squares_ = 0, shared_ = 0;
  int64_t written_ = 0;
};

}  // namespace tool
