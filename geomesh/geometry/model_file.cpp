/*
 * Reads and writes the model file. Open maps a file, checks its header and verifies every model's
 * items before returning the header. BuildFile lays out, in a writable image, a header, the
 * distinct materials, one model per source and the merged geometry. Sources built during the merge
 * stay in a scratch image until SharedSources writes them, after which each model's items are
 * redirected to the written sources.
 */
#include "geomesh/geometry/model_file.h"

#include <algorithm>
#include <cstring>

#include "geomesh/geometry/item_verify.h"
#include "geomesh/geometry/shared_sources.h"
#include "geomesh/material/material.h"
#include "misc/error.h"

namespace models {
namespace {

// Releases the unnamed scratch image however the build ends (an unnamed image is otherwise
// kept in memory after its writer is gone).
struct ScratchImage {
  // The destructor releases this image, so an exception thrown while building still frees it.
  misc::mmf_write image{1};
  ScratchImage() { image.Create(nullptr, File::kScratchBytes); }
  ~ScratchImage() { image.Release(); }
};

}  // namespace

File::File() : magic{kMagic[0], kMagic[1], kMagic[2], kMagic[3]}, version(kVersion) {}

File* File::Open(const char* path, misc::mmf& file) {
  if (!file.Open(path, true)) return nullptr;
  File* header = nullptr;
  // The header is mapped at offset 0; Verify walks the rest only after the magic and version
  // match.
  file.get(0, header, "model file header");
  if (std::memcmp(header->magic, kMagic, sizeof kMagic) != 0 || header->version != kVersion ||
      !Verify(header, misc::verifier(file))) {
    file.Close();
    return nullptr;
  }
  return header;
}

bool File::Verify(const File* header, const misc::verifier& v) {
  if (!v.record(header) || !v.elements(header->models)) return false;
  geometry::ItemVerifier checked(v);
  // Item lists that several models share, or that overlap, are checked once.
  misc::each_once<geometry::GeometryItem> items;
  auto sound = [&checked](const geometry::GeometryItem& item) { return checked.item(&item); };
  for (const Entry& e : header->models) {
    if (!v.reference(e.model)) return false;
    const lModel* m = e.model.get();
    if (m == nullptr) continue;
    if (!v.elements(m->items) || !items.visit(m->items.data(), m->items.count(), sound))
      return false;
  }
  return true;
}

File* File::BuildFile(std::list<Source>& sources, misc::mmf_write& image) {
  material::MaterialSet distinct;
  for (Source& s : sources) {
    for (geometry::GeometryItem* item : s.items) {
      // Null items and items without a material are skipped, and the set gathers materials so each
      // is written once.
      if (item != nullptr && !item->material.isNull()) distinct.insert(item->material.get());
    }
  }
  geometry::AlignImage(image);
  auto* header = ::new (image) File();
  material::MaterialMap written;
  material::WriteMaterials(distinct, image, written);

  ScratchImage scratch;
  geometry::SharedSources shared(scratch.image);
  geometry::AlignImage(image);
  header->models.allocate(static_cast<int>(sources.size()), image);
  int i = 0;
  geometry::ItemVector merged;
  for (Source& s : sources) {
    Entry& entry = header->models[static_cast<size_t>(i++)];
    geometry::AlignImage(image);
    auto* model = ::new (image) lModel();
    // The name is cut to the field's size and has no terminator when it fills the field; getModel
    // compares at most kNameSize bytes.
    std::memcpy(entry.name, s.name.data(), std::min(s.name.size(), sizeof entry.name));
    entry.model = model;
    shared.Merge(s.items, written, merged);
    // A source whose merge yields no items keeps an empty item list.
    if (merged.empty()) continue;
    model->items.allocate(static_cast<int>(merged.size()), image);
    std::copy(merged.begin(), merged.end(), model->items.begin());
  }

  // Redirect runs after Write, over the items already copied into every model.
  shared.Write(image);
  for (Entry& e : header->models) {
    for (geometry::GeometryItem& item : e.model->items) shared.Redirect(item);
  }
  return header;
}

lModel* File::getModel(const char* name) const {
  // A name longer than kNameSize is refused outright rather than matched on its prefix.
  if (name == nullptr || std::strlen(name) > static_cast<size_t>(kNameSize)) return nullptr;
  for (const Entry& e : models) {
    if (std::strncmp(e.name, name, kNameSize) == 0) return e.model.get();
  }
  return nullptr;
}

lModel* File::getModel(int i) const {
  if (i < 0 || i >= getModelCount()) return nullptr;
  return models[static_cast<size_t>(i)].model.get();
}

const char* File::getModelName(int i) const {
  if (i < 0 || i >= getModelCount()) return nullptr;
  return models[static_cast<size_t>(i)].name;
}

}  // namespace models
