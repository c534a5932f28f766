// A file of this process for fuzz targets whose readers take a path: each input is written to
// it before the reader maps it. One file per process, in the temporary directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace fuzzing {

// Removed when the process ends.
class TempFile {
 public:
  explicit TempFile(const char* name) {
    std::random_device rd;
    path_ = (std::filesystem::temp_directory_path() /
             (std::string("fuzz_") + name + "_" + std::to_string(rd()) + std::to_string(rd())))
                .string();
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline const std::string& tempFile(const char* name) {
  static const TempFile file(name);
  return file.path();
}

inline bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace fuzzing
