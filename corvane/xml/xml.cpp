// The reader cuts the text into tag and text tokens and builds the tree from them in the same
// pass. A fault in the tags' structure found while building is thrown only once the whole text
// has been cut, so that a malformed '<' or '>' anywhere is the error reported, as when the text
// is cut first and built afterwards.
#include "corvane/xml/xml.h"

#include <cstring>
#include <string_view>

#include "corvane/config_parser/small_pool.h"

namespace {

using Node = xmltree::node;

constexpr int32_t kArenaDocument = 64 << 10;  // bytes

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string_view trimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && isBlank(s[e - 1])) --e;
  return s.substr(0, e);
}

bool startsWithXmlDeclaration(std::string_view name) { return name.substr(0, 4) == "?xml"; }

const char* find(const char* from, const char* end, char c) {
  return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(end - from)));
}

class Builder {
 public:
  explicit Builder(xmltree& tree) : root_(tree.root()), current_(root_) {}

  const char* error() const { return error_; }

  void text(std::string_view t) {
    // Text outside every element has no element to go to.
    if (error_ == nullptr && current_ != root_) current_->value.text.append(t);
  }

  void tag(std::string_view content) {
    if (error_ != nullptr) return;
    if (content.find('<') != std::string_view::npos) {
      error_ = "tag declared inside other tag";
      return;
    }
    if (content.empty() || content[0] == '!') return;  // "<>", "<!DOCTYPE ...>" and the like
    if (content[0] == '/') {
      std::string_view name = trim(content.substr(1));
      if (current_ == root_) {
        error_ = "can't find closed tag";
      } else if (name != current_->value.name) {
        error_ = "invalide closed tag";
      } else {
        current_ = current_->parent;
      }
      return;
    }
    bool selfClosing = false;
    if (content.back() == '/') {
      content = trimRight(content.substr(0, content.size() - 1));
      selfClosing = true;
    }
    size_t blank = 0;
    while (blank < content.size() && !isBlank(content[blank])) ++blank;
    std::string_view name = content.substr(0, blank);
    std::string_view attributes = blank < content.size() ? content.substr(blank + 1) : std::string_view();
    if (startsWithXmlDeclaration(name)) selfClosing = true;
    auto child = xmltree::append(current_, xmlitem(std::string(name), std::string(), std::string(attributes)));
    if (!selfClosing) current_ = child.get();
  }

  void finish() {
    if (error_ == nullptr && current_ != root_) error_ = "cant find last closed tag";
  }

 private:
  Node* root_;
  Node* current_;
  const char* error_ = nullptr;
};

}  // namespace

xmlitem::xmlitem(const std::string& n, const char* t) : name(n), text(t != nullptr ? t : "") {}

void xmlparse(const char* data, int32_t length, xmltree& tree) {
  if (data == nullptr || length < 1) return;
  // The nodes of a large document come from one arena, which goes when its last node goes;
  // those of a small one from the pool, which spares it the arena's first chunk.
  struct Arena {
    corvane::ParseArena* arena;
    ~Arena() {
      if (arena != nullptr) arena->retire();
    }
  } arena{length >= kArenaDocument ? new corvane::ParseArena : nullptr};
  corvane::ArenaScope scope(arena.arena);
  xmltree parsed;  // the caller's tree changes only when the whole document is good
  Builder builder(parsed);
  const char* p = data;
  const char* const end = data + length;
  while (p < end) {
    const char* open = find(p, end, '<');
    const char* runEnd = open != nullptr ? open : end;
    if (find(p, runEnd, '>') != nullptr) throw "invalide <> construction";
    std::string_view run = trim(std::string_view(p, static_cast<size_t>(runEnd - p)));
    if (!run.empty()) builder.text(run);
    if (open == nullptr) break;

    if (end - open >= 4 && std::memcmp(open, "<!--", 4) == 0) {
      // A comment runs to the next "-->"; one never closed runs to the end.
      const char* q = open + 4;
      p = end;
      while (end - q >= 3) {
        const char* dash = find(q, end - 2, '-');
        if (dash == nullptr) break;
        if (dash[1] == '-' && dash[2] == '>') {
          p = dash + 3;
          break;
        }
        q = dash + 1;
      }
      continue;
    }
    const char* close = find(open + 1, end, '>');
    if (close == nullptr) throw "invalide <> construction";
    builder.tag(trim(std::string_view(open + 1, static_cast<size_t>(close - open - 1))));
    p = close + 1;
  }
  builder.finish();
  if (builder.error() != nullptr) throw builder.error();

  Node* first = parsed.root()->first;
  if (first != nullptr && startsWithXmlDeclaration(first->value.name)) xmltree::erase({parsed.root(), first});
  Node* root = tree.root();
  xmltree::moveChildrenAfter(parsed.root(), nullptr, root);
}

namespace {

void startTag(std::string& out, const xmlitem& item, int depth) {
  out.append(static_cast<size_t>(depth), '\t');
  out += '<';
  out += item.name;
  if (!item.attributes.empty()) {
    out += ' ';
    out += item.attributes;
  }
}

void endTag(std::string& out, const xmlitem& item) {
  out += "</";
  out += item.name;
  out += ">\n";
}

}  // namespace

void xmlsave(std::string& out, const xmltree& tree) {
  out += "<?xml version=\"1.0\" standalone=\"yes\"?>\n";
  const Node* root = tree.root();
  const Node* n = root->first;
  int depth = 0;
  while (n != nullptr) {
    const xmlitem& item = n->value;
    startTag(out, item, depth);
    if (item.text.empty() && n->first == nullptr) {
      if (item.name != "?xml") out += '/';
      out += ">\n";
    } else {
      out += '>';
      out += item.text;
      if (n->first != nullptr) {
        out += '\n';
        n = n->first;
        ++depth;
        continue;
      }
      endTag(out, item);
    }
    // On to the next sibling, closing the elements whose children are done.
    while (n->next == nullptr && n->parent != root) {
      n = n->parent;
      --depth;
      out.append(static_cast<size_t>(depth), '\t');
      endTag(out, n->value);
    }
    n = n->next;
  }
}
