/*
 * Keeps any number of mapped land textures files and one case-insensitive name index over their
 * entries. Open maps a file, checks its version and whole layout, then swaps in an extended copy
 * of the index, so a later file's entry replaces an earlier one of the same name. ordered rebuilds
 * the name-ordered list lazily after a change. Failure reasons accumulate in error_.
 */
#include "geomesh/textures/land_textures_file.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "geomesh/textures/texture_verify.h"
#include "misc/error.h"

namespace {

// A reason Open reports as a line of its own.
struct Raised {
  std::string text;
};

}  // namespace

bool LandTexturesFile::Open(const char* path) {
  // The file is mapped in place in a std::list, whose elements never move, so pointers into
  // earlier files stay valid. A failed file is popped at the end.
  files_.emplace_back();
  try {
    misc::mmf& file = files_.back();
    if (path == nullptr || !file.Open(path, true)) throw Raised{"File not found"};
    TexFileHeader* h = nullptr;
    // A file shorter than the header ends in the catch-all, as the test's 20-byte file shows.
    file.get(0, h);
    if (h->version != TexFileHeader::kVersion) throw Raised{"Unsupported version"};
    textures::FileFault fault;
    if (!textures::VerifyLandTexturesFile(file.getData(), file.getSize(), fault))
      throw Raised{"Damaged file: " + fault.what + " at offset " + std::to_string(fault.offset)};
    // Only a file that passed lists entries, and all of them or none (the new map replaces the
    // old one whole), so no entry points into a file that failed.
    auto names = names_;
    for (TexFileHeader::texture& e : h->textures)
      if (e.name[0] != 0) names[std::string(e.name)] = &e;
    names_.swap(names);
    orderValid_ = false;
    return true;
  } catch (const Raised& r) {
    error_ += r.text + "\n";
  } catch (...) {
    error_ += "undefined error file ";
    error_ += path != nullptr ? path : "(null)";
  }
  files_.pop_back();
  return false;
}

void LandTexturesFile::Close() {
  names_.clear();
  order_.clear();
  // An empty list matches the empty index, so no rebuild is needed.
  orderValid_ = true;
  files_.clear();
}

LandTexturesFile::~LandTexturesFile() { Close(); }

// The destructor is private, so this is the only way to destroy the object.
int LandTexturesFile::Release() {
  delete this;
  return 0;
}

const std::vector<TexFileHeader::texture*>& LandTexturesFile::ordered() {
  if (!orderValid_) {
    order_.clear();
    order_.reserve(names_.size());
    // This follows map order, so names sort without regard to case.
    for (const auto& [name, entry] : names_) order_.push_back(entry);
    orderValid_ = true;
  }
  return order_;
}

const char* LandTexturesFile::getTextureName(int i) {
  TexFileHeader::texture* e = getTexture(i);
  return e != nullptr ? e->name : nullptr;
}

TexFileHeader::texture* LandTexturesFile::getTexture(int i) {
  const auto& order = ordered();
  return i >= 0 && static_cast<size_t>(i) < order.size() ? order[static_cast<size_t>(i)] : nullptr;
}

TexFileHeader::texture* LandTexturesFile::getTex(const char* name) {
  if (name == nullptr) return nullptr;
  auto it = names_.find(std::string_view(name));
  return it == names_.end() ? nullptr : it->second;
}

void LandTexturesFile::PreLoad() {
  for (const misc::mmf& file : files_) {
    const auto* h = reinterpret_cast<const TexFileHeader*>(file.getData());
    // The stored total is trusted no further than the file reaches.
    const uint64_t end = h->totalSize < 0 ? 0 : std::min<uint64_t>(static_cast<uint32_t>(h->totalSize), file.getSize());
    const volatile uint8_t* bytes = file.getData();
    // volatile keeps each read from being dropped.
    for (uint64_t at = 0; at < end; at += 4096) (void)bytes[at];
  }
}

ILandTexturesFile* CreateLandTexturesFile() { return new LandTexturesFile(); }
