/*
 * Checks and indexes command-file images. Open maps each file, reads the header at offset 0 and
 * runs Check over its tables and shape lists. Only then does it record every object that has a
 * shape in a name map that ignores letter case, which later lookups read. Any failure appends one
 * line to the error text and closes all mappings, so the map never points into an unchecked or
 * released image.
 */
#include "geomesh/geometry/cmd_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>

#include "misc/error.h"
#include "misc/verify.h"

namespace {

using ObjectShape = lCmdFileHeader::ObjectShape;

// Check's part name is appended, giving for example "try outside file access on reading shapes".
[[noreturn]] void outside(const char* what) {
  throw misc::error("try outside file access on reading %s", what);
}

// Names fill 32 bytes and have no terminator when full, so the length stops at kNameSize as well
// as at a zero byte.
std::string nameOf(const char* field) {
  return std::string(field, strnlen(field, lCmdFileHeader::kNameSize));
}

}  // namespace

const char* lCmdFileHeader::Check(const lCmdFileHeader& h, const misc::verifier& v) {
  if (h.textureCount < 0 || !v.array(h.textures.get(), h.textureCount)) return "textures";
  if (h.objectCount < 0 || !v.array(h.objects.get(), h.objectCount)) return "objects";
  using ShapeRef = misc::ptr<Shape>;
  // References that several objects share are visited once, so a list named by 2000 objects is
  // checked once, not 2000 times.
  misc::each_once<ShapeRef> refs;
  auto sound = [&v](const ShapeRef& ref) { return ref.isNull() || v.range(ref.get(), 1); };
  for (int i = 0; i < h.objectCount; ++i) {
    const ObjectShape* shape = h.objects.get()[i].shape.get();
    if (shape == nullptr) continue;
    // The count field itself must lie in the image before it is read.
    if (!v.range(shape, sizeof *shape)) return "object shapes";
    const uint32_t n = shape->count;
    if (n == 0) continue;
    // All n references must fit before any of them is followed, so a huge count fails here.
    if (!v.array(&shape->shapeRef(0), n)) return "object shapes";
    if (!refs.visit(&shape->shapeRef(0), n, sound)) return "shapes";
  }
  return nullptr;
}

lCmdFileHeader::Shape* lCmdFileHeader::ObjectShape::getShape(unsigned long i) const {
  return i < count ? shapeRef(i).get() : nullptr;
}

lCmdFileHeader::ObjectShape* lCmdFileHeader::getObjectShape(int i, char*& name) const {
  if (i < 0 || i >= objectCount) return nullptr;
  ObjectName& record = objects.get()[i];
  ObjectShape* shape = record.shape.get();
  // The name is set only for a record with a shape; otherwise the caller's previous name stays.
  if (shape != nullptr) name = record.name;
  return shape;
}

bool lCmdFile::Open(const char* path) {
  // The mapping goes into files_ before opening so that it outlives h; the failure path pops it
  // again.
  files_.emplace_back();
  try {
    misc::mmf& file = files_.back();
    if (path == nullptr || !file.Open(path, true)) throw misc::error("File not found");
    lCmdFileHeader* h = nullptr;
    file.get(0, h);
    if (h->version != lCmdFileHeader::kVersion) throw misc::error("Unsupported version");
    if (const char* damaged = lCmdFileHeader::Check(*h, misc::verifier(file))) outside(damaged);
    for (int i = 0; i < h->objectCount; ++i) {
      lCmdFileHeader::ObjectName& record = h->objects.get()[i];
      // Records without a shape get no name. A repeated name, in this file or a later one,
      // overwrites the earlier entry.
      if (ObjectShape* shape = record.shape.get()) names_[nameOf(record.name)] = shape;
    }
    header_ = h;
    return true;
  } catch (const misc::error& e) {
    error_ += e.text() != nullptr ? e.text() : "";
    error_ += "\n";
  } catch (const std::exception&) {
    error_ += "Unhandled error\n";
  }
  // A failure drops every file, not only this one. The error text keeps growing across calls.
  files_.pop_back();
  Close();
  return false;
}

void lCmdFile::Close() {
  names_.clear();
  header_ = nullptr;
  files_.clear();
}

lCmdFileHeader::ObjectShape* lCmdFile::GetObjectA(const char* name) const {
  if (name == nullptr) return nullptr;
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

const char* lCmdFile::GetObjectA(int i) const {
  if (i < 0 || i >= GetObjectCount()) return nullptr;
  // The map is ordered by name with case ignored, so index i walks i entries.
  return std::next(names_.begin(), i)->first.c_str();
}

char* lCmdFile::getTexture(int i) const {
  if (header_ == nullptr || i < 0 || i >= header_->textureCount) return nullptr;
  return header_->textures.get()[i].name;
}
