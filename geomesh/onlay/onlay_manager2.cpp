/*
 * Open only records, per level and position, which file and square index hold records;
 * getSquareData walks those squares on each call, grouping onlays by semantic type and then by
 * texture name.
 */
#include "geomesh/onlay/onlay_manager2.h"

#include "geomesh/frame/semantic.h"
#include "geomesh/onlay/onlay_folder.h"

const lOnLayManager2::OnlayList& lOnLayManager2::onlaytexstruct::getTex(int i, const char*& name) const {
  static const OnlayList kEmpty;
  const auto* e = textures_.at(i);
  name = e != nullptr ? e->first.c_str() : nullptr;
  return e != nullptr ? e->second : kEmpty;
}

lOnLayManager2::onlaytexstruct* lOnLayManager2::onlaysemstruct::getSemantic(int i) {
  auto* e = types_.at(i);
  return e != nullptr ? &e->second : nullptr;
}

const lOnLayManager2::onlaytexstruct* lOnLayManager2::onlaysemstruct::getSemantic(int i) const {
  const auto* e = types_.at(i);
  return e != nullptr ? &e->second : nullptr;
}

int lOnLayManager2::onlaysemstruct::getSemanticType(int i) const {
  const auto* e = types_.at(i);
  return e != nullptr ? e->first : kSemanticUndef;
}

bool lOnLayManager2::Open(const char* directory) {
  onlay::OpenFolder(directory, files_, error_, [&](const OnLayFile& f) {
    for (int i = 0; i < f.getSquareCount(); ++i) {
      const OnLaySquareSection::Square* s = f.getSquare(i);
      if (s == nullptr || s->level < 0 || s->level > 2) continue;
      // files_ is a list, so this file's address stays put while later files are added.
      levels_[s->level][s->pos].push_back(SquareRef{&f, i});
    }
  });
  return true;
}

void lOnLayManager2::Close() {
  // The references point into files_, so they go first.
  for (auto& level : levels_) level.clear();
  files_.clear();
  error_.clear();
}

// Adds to whatever out already holds: groups that resolve to the same type share one entry, whose
// name and prior come from the last such group while counts add up. Two "Road" groups of one
// 4-vertex onlay each give one entry with vertexCount 8. Level 2 and unknown squares leave out
// unchanged.
void lOnLayManager2::getSquareData(intpoint pos, int level, onlaysemstruct& out) const {
  if (level != 0 && level != 1) return;
  auto it = levels_[level].find(pos);
  if (it == levels_[level].end()) return;
  for (const SquareRef& ref : it->second) {
    for (const OnLayFile::Group& g : ref.file->getGroups(ref.index)) {
      const std::string name(g.record->getName());
      const int type = GetSemanticType(name.c_str());
      onlaytexstruct& t = out.types_[type];
      const SemanticDef* d = GetSemanticDecl(name.c_str());
      t.name = name;
      t.type = type;
      t.prior = d != nullptr ? d->prior : kSemanticNoPrior;
      for (const OnLaySquareSection::OnLay* o : ref.file->getOnlays(g)) {
        t.textures_[std::string(o->getTexture())].push_back(o);
        t.vertexCount += o->vertexCount;
        t.faceCount += o->faceCount;
      }
    }
  }
  // Reindexing waits until every group is merged, so the indices cover all types and textures.
  out.types_.reindex();
  for (int i = 0; i < out.types_.size(); ++i) out.types_.at(i)->second.textures_.reindex();
}
