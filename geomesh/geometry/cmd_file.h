// Command files: files made by an outside tool that list textures and object shapes by name.
// lCmdFileHeader is the record at offset 0 of such a file; lCmdFile opens any number of them and
// finds object shapes by name, whatever the letter case. The shapes themselves are read by the
// host, not here.
//
// The files come from outside: Open checks the header, both tables and every shape list before
// it uses them, and reports a damaged file like a short one (the kit's bounds error text).
// Names are 32-byte fields, not terminated when full. Pointers handed out point into the
// mappings: valid until Close or a failed Open. One thread at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <string>

#include "geomesh/export.h"
#include "misc/mmf.h"
#include "misc/nocase.h"
#include "misc/ptr.h"
#include "misc/verify.h"

static_assert(std::endian::native == std::endian::little);

struct GEOMESH_API lCmdFileHeader {
  static constexpr int32_t kVersion = 2;
  static constexpr int kNameSize = 32;

  // A shape record; read by the host.
  struct Shape;

  // An unsigned 32-bit value at any byte offset (the outside tool does not align its records).
  struct Count {
    unsigned char raw[4];
    operator uint32_t() const {  // NOLINT: reads like the plain value
      uint32_t v;
      std::memcpy(&v, raw, sizeof v);
      return v;
    }
  };

  struct GEOMESH_API TextureName {
    char name[kNameSize];
  };

  // count references to shapes follow the count.
  struct GEOMESH_API ObjectShape {
    Count count;

    // The i-th shape for i < count, else null.
    Shape* getShape(unsigned long i) const;
    // The reference of the i-th shape (not checked).
    const misc::ptr<Shape>& shapeRef(unsigned long i) const {
      return reinterpret_cast<const misc::ptr<Shape>*>(this + 1)[i];
    }
  };

  struct GEOMESH_API ObjectName {
    char name[kNameSize];
    misc::ptr<ObjectShape> shape;
  };

  int32_t version;
  int32_t reserved[2];
  int32_t objectCount;
  int32_t textureCount;
  misc::ptr<TextureName> textures;
  misc::ptr<ObjectName> objects;

  // For object record i with a shape: sets name to the record's name and gives the shape.
  // Otherwise (no shape, or i outside the records) gives null and leaves name.
  ObjectShape* getObjectShape(int i, char*& name) const;

  // Checks both tables and every shape list against the image's bounds, each list once however
  // many objects name it: null when all lie inside, else the part that does not ("textures",
  // "objects", "object shapes", "shapes").
  static const char* Check(const lCmdFileHeader& header, const misc::verifier& image);
};
static_assert(sizeof(lCmdFileHeader::TextureName) == 32);
static_assert(sizeof(lCmdFileHeader::ObjectShape) == 4 &&
              alignof(lCmdFileHeader::ObjectShape) == 1);
static_assert(sizeof(lCmdFileHeader::ObjectName) == 36);
static_assert(offsetof(lCmdFileHeader::ObjectName, shape) == 32);
static_assert(sizeof(lCmdFileHeader) == 28);
static_assert(offsetof(lCmdFileHeader, objectCount) == 12);
static_assert(offsetof(lCmdFileHeader, textureCount) == 16);
static_assert(offsetof(lCmdFileHeader, textures) == 20 && offsetof(lCmdFileHeader, objects) == 24);

class GEOMESH_API lCmdFile {
 public:
  lCmdFile() = default;
  ~lCmdFile() { Close(); }
  lCmdFile(const lCmdFile&) = delete;
  lCmdFile& operator=(const lCmdFile&) = delete;

  // Maps one more file and adds its named objects (a later name replaces an earlier one). On
  // failure appends the reason and a newline to the error text ("File not found",
  // "Unsupported version", or the bounds error of a short or damaged file), closes every file
  // and gives false.
  bool Open(const char* path);
  // Empties the name map and releases every mapping; the error text stays.
  void Close();
  const char* GetError() const { return error_.c_str(); }

  // The shape of an object by name, whatever the letter case; null when absent.
  lCmdFileHeader::ObjectShape* GetObjectA(const char* name) const;
  int GetObjectCount() const { return static_cast<int>(names_.size()); }
  // The i-th object name in name order; null outside the names.
  const char* GetObjectA(int i) const;

  // Of the newest file; 0 and null when none is open.
  int getTextureCount() const { return header_ == nullptr ? 0 : header_->textureCount; }
  // The i-th texture name (32 bytes, not terminated when full); null outside the table.
  char* getTexture(int i) const;

 private:
  std::list<misc::mmf> files_;
  lCmdFileHeader* header_ = nullptr;  // of the newest file
  std::map<std::string, lCmdFileHeader::ObjectShape*, misc::NoCaseLess> names_;  // letter case does not count
  std::string error_;
};
