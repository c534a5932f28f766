// Parses arbitrary bytes as an XML document. A failure must be one of the reader's error texts and
// leave the tree empty; an accepted document must save, parse again without error and give the
// same elements, and save to the same text again.
//
// (The declaration line that the writer puts first is the leading declaration that the reader
// drops, so elements named "?xml..." survive.) One difference is expected: an element named
// exactly "?xml" is saved without the '/' of a self-closing tag, so a trailing '/' of its
// attributes is read as the tag's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/xml/xml.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Element {
  int depth;
  std::string name, attributes, text;
  bool operator==(const Element&) const = default;
};

std::vector<Element> elements(const xmltree& tree) {
  std::vector<Element> out;
  int depth = 0;
  for (const xmltree::node* n = tree.root()->first; n != nullptr; n = xmltree::preorderNext(n, depth)) {
    Element e{depth, n->value.name, n->value.attributes, n->value.text};
    if (e.name == "?xml") {
      while (!e.attributes.empty() && (e.attributes.back() == '/' || e.attributes.back() == ' ' ||
                                       e.attributes.back() == '\t' || e.attributes.back() == '\r' ||
                                       e.attributes.back() == '\n'))
        e.attributes.pop_back();
    }
    out.push_back(e);
  }
  return out;
}

bool isError(const char* e) {
  for (const char* known : {"invalide <> construction", "tag declared inside other tag", "can't find closed tag",
                            "invalide closed tag", "cant find last closed tag"})
    if (std::strcmp(e, known) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  xmltree tree;
  try {
    xmlparse(text, static_cast<int32_t>(size), tree);
  } catch (const char* e) {
    check(isError(e));
    check(tree.empty());
    return 0;
  }
  std::vector<Element> first = elements(tree);
  std::string saved;
  xmlsave(saved, tree);

  xmltree again;
  xmlparse(saved.data(), static_cast<int32_t>(saved.size()), again);  // must not throw
  check(elements(again) == first);

  std::string savedAgain;
  xmlsave(savedAgain, again);
  if (saved.find("<?xml ", 1) == std::string::npos) check(savedAgain == saved);
  return 0;
}
