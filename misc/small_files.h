// misc::SmallFiles2OneFile: an archive of many small files packed into one file image, found
// again by name and used in place through a read mapping. The object is the root of the image
// (offset 0): a version (0), the table of entries and 4 bytes of padding; the entries follow at
// offset 16, sorted by the unsigned bytes of their upper-cased names (no two alike), then each
// file's bytes, every allocation rounded up to 8 bytes.
//
// Open checks the root and that the table of entries lies inside the file (O(1)), so FindFile
// is safe on any file; Verify checks every entry's contents once, for archives that come from
// outside. Lookups use a key of their own, so several threads may look up in one open archive.
// The builders write the new file beside the old one and rename it over it: a reader that maps
// the old archive keeps reading it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "misc/export.h"
#include "misc/mmf.h"
#include "misc/ptr.h"
#include "misc/vector.h"
#include "platform/file_time.h"

namespace misc {

static_assert(std::endian::native == std::endian::little);

class MISC_API SmallFiles2OneFile {
 public:
  static constexpr int kNameSize = 128;  // a stored name is not terminated when it fills this

  struct FileDecl {
    char name[kNameSize];  // without directories, upper case, zero-padded
    ptr<char> data;        // null when the file is empty or could not be read
    uint32_t size;         // bytes of the contents
    FILETIME writeTime;    // the source file's last-write time; zero when unknown
  };

  // Maps fileName read-only through map and answers the root inside it, or null: a missing or
  // unmappable file (the reason stays in map.GetError()), a file shorter than 12 bytes, a
  // version other than 0, or a table of entries that does not lie inside the file. The root
  // points into the mapping; valid while map stays open.
  static SmallFiles2OneFile* Open(const char* fileName, mmf& map);
  // Whether every entry of the archive open in map has its contents inside the file (Open
  // having answered a root for map). Run once on archives that come from outside.
  static bool Verify(const mmf& map);

  // The entry whose name equals name without regard to letter case (only the first 128
  // characters of name count), or null.
  const FileDecl* FindFile(const char* name) const;

  // Builds fileName of the regular files in paths, each named by its last component
  // ("\\" and "/" both separate). A later path of the same stored name replaces an earlier one;
  // empty files, and paths that are not regular files, are left out; a file that cannot be
  // read is kept with no contents. True; errors of the image (misc::error, "Memory overflow %d"
  // when the archive would exceed 2 GiB) reach the caller and leave the old file as it was.
  static bool BuildFile(const char* fileName, const std::list<std::string>& paths);
  // Builds fileName of entries of open archives (a re-pack or a merge; fileName may be one of
  // them): a later entry of the same name replaces an earlier one. The entries' archives stay
  // open until this returns.
  static bool BuildFile(const char* fileName, const std::list<FileDecl*>& entries);

  int32_t version;           // always 0
  vector<FileDecl> files;    // sorted by name
  uint8_t pad_[4];

  SmallFiles2OneFile() : version(0), files(), pad_{0, 0, 0, 0} {}
  // A view of an image: not copied.
  SmallFiles2OneFile(const SmallFiles2OneFile&) = delete;
  SmallFiles2OneFile& operator=(const SmallFiles2OneFile&) = delete;
};

static_assert(sizeof(SmallFiles2OneFile::FileDecl) == 144);
static_assert(offsetof(SmallFiles2OneFile::FileDecl, data) == 128);
static_assert(offsetof(SmallFiles2OneFile::FileDecl, size) == 132);
static_assert(offsetof(SmallFiles2OneFile::FileDecl, writeTime) == 136);
static_assert(sizeof(SmallFiles2OneFile) == 16);
static_assert(offsetof(SmallFiles2OneFile, files) == 4);

// The stored form of a path's file name: the part after the last "\\", then after the last
// "/", in upper case (ASCII letters), cut to 128 characters.
MISC_API std::string smallFileName(const std::string& path);

}  // namespace misc
