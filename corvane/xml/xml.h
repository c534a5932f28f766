// A minimal XML reader and writer over the ordered tree of the configuration parser. Every
// element is a node holding its tag name, its character data and the raw text of its attributes;
// its child elements are its children in document order.
//
// The reader is deliberately small: no entities, no namespaces, attributes kept as written,
// several top-level elements allowed. Character data is trimmed of blanks, tabs, carriage returns
// and line feeds at both ends of each run, and the runs of one element are joined in order.
// Comments, "<!...>" declarations and a leading "<?xml ...?>" declaration are dropped. Errors are
// thrown as `const char*` texts. The writer puts one element per line, indented by tabs.
//
// Both walk the tree without recursion, so documents of any depth are safe. The nodes of one
// parsed document are allocated together; their memory goes back when the last of them is
// dropped. One thread at a time per tree.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "corvane/config_parser/tree.h"
#include "corvane/export.h"

struct CORVANE_API xmlitem {
  std::string name;        // the tag name
  std::string text;        // the character data of the element
  std::string attributes;  // the text after the tag name, unparsed

  xmlitem() = default;
  // A null text is an empty one.
  xmlitem(const std::string& name, const char* text);
  xmlitem(std::string name, std::string text, std::string attributes)
      : name(std::move(name)), text(std::move(text)), attributes(std::move(attributes)) {}

  // Items compare by their text only.
  bool operator==(const xmlitem& o) const { return text == o.text; }
  bool operator!=(const xmlitem& o) const { return text != o.text; }
  bool operator==(const char* s) const { return text == (s != nullptr ? s : ""); }
  bool operator!=(const char* s) const { return !(*this == s); }
};

using xmltree = corvane::tree<xmlitem>;

// Parses `length` bytes of `data` and appends the document's top-level elements to the tree's
// top level. On an error (thrown as one of the texts below) the tree is left as it was:
//   "invalide <> construction"        a '>' outside a tag, or a '<' never closed by '>'
//   "tag declared inside other tag"   a '<' inside a tag
//   "can't find closed tag"           a closing tag with no element open
//   "invalide closed tag"             a closing tag naming another element than the open one
//   "cant find last closed tag"       an element still open at the end
// A null data or a length below 1 is an empty document.
CORVANE_API void xmlparse(const char* data, int32_t length, xmltree& tree);

// Appends the declaration line and the tree's elements to out.
CORVANE_API void xmlsave(std::string& out, const xmltree& tree);
