/*
 * Holds the semantic rows and answers lookups over them. Names go through a case-insensitive map,
 * type codes through a linear walk, and priorities through a 33-entry array built from the rows.
 * Both built tables are function-local statics made on their first call. The walk and both builds
 * stop at the row whose name is null.
 */
#include "geomesh/frame/semantic.h"

#include <array>
#include <cstddef>
#include <map>

namespace {

SemanticDef gSemantics[] = {
    {"Sea", 1, 1, 0x620000},     {"Lake", 7, 1, 0x800000},    {"Island", 8, 2, 0x008000},
    {"Land", 0, 2, 0x626262},    {"Field", 22, 3, 0x006200},  {"Beach", 3, 3, 0x008080},
    {"Plant", 24, 4, 0xFFFFFF},  {"Town", 5, 5, 0x0000FF},    {"River", 4, 6, 0xFF0000},
    {"Channel", 15, 6, 0xFF8000}, {"Road", 2, 7, 0xFFFFFF},   {"Rail", 9, 8, 0xFFFFFF},
    {"Runway", 23, 10, 0xFFFFFF}, {"Building", 26, 11, 0x000000}, {"ELT", 25, 12, 0xFFFFFF},
    {"Undef", 33, 1, 0x000000},  {nullptr, 33, 10, 0},
};

// ASCII letters only: names are plain English words, and the order must not follow the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct LessNoCase {
  bool operator()(const char* a, const char* b) const {
    for (;; ++a, ++b) {
      char x = lower(*a), y = lower(*b);
      // Equal strings end together and answer false. A prefix reaches its zero first, so "Se"
      // sorts before "Sea". Bytes compare unsigned.
      if (x != y || x == 0) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
  }
};

const std::map<const char*, SemanticDef*, LessNoCase>& nameIndex() {
  static const auto index = [] {
    std::map<const char*, SemanticDef*, LessNoCase> m;
    // Keys are the table's own strings; lookups compare contents, so a name in any caller buffer
    // finds its row.
    for (SemanticDef* d = gSemantics; d->name != nullptr; ++d) m.emplace(d->name, d);
    return m;
  }();
  return index;
}

const std::array<int, kSemanticUndef>& priorities() {
  static const auto table = [] {
    std::array<int, kSemanticUndef> p;
    // Codes with no row, such as 6 and 10, keep 100; the "Undef" row's code 33 falls outside the
    // array and is skipped.
    p.fill(kSemanticNoPrior);
    for (SemanticDef* d = gSemantics; d->name != nullptr; ++d)
      if (d->type >= 0 && d->type < kSemanticUndef) p[d->type] = d->prior;  // a later row wins
    return p;
  }();
  return table;
}

// The name index is built when the library loads, as the other tables of the library are.
[[maybe_unused]] const bool gIndexBuilt = (nameIndex(), true);

}  // namespace

SemanticDef* GetSemanticList() { return gSemantics; }

SemanticDef* GetSemanticDecl(const char* name) {
  if (name == nullptr) return nullptr;
  const auto& index = nameIndex();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

SemanticDef* GetSemanticDecl(int type) {
  for (SemanticDef* d = gSemantics; d->name != nullptr; ++d)
    if (d->type == type) return d;
  return nullptr;
}

int GetSemanticType(const char* name) {
  SemanticDef* d = GetSemanticDecl(name);
  return d != nullptr ? d->type : kSemanticUndef;
}

int GetSemanticPrior(int type) {
  if (type < 0 || type >= kSemanticUndef) return kSemanticNoPrior;
  return priorities()[static_cast<size_t>(type)];
}
