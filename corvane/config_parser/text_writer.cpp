// The text of a configuration tree: items with four spaces of indentation per level, integers in
// decimal, reals with ten significant digits in the form of the C runtime's _gcvt ("2.",
// "0.5", "1.e+020"), strings quoted and escaped, lists in braces. Line feeds only.
#include <charconv>
#include <cmath>
#include <vector>

#include "corvane/config_parser/config_parser.h"
#include "corvane/config_parser/node_kinds.h"
#include "corvane/config_parser/text_format.h"
#include "corvane/config_parser/values.h"

namespace config_text {

void appendInt(std::string& out, int v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendReal(std::string& out, double v) {
  if (std::isnan(v)) {  // no literal for these: expressions that evaluate to them
    out += "0./0.";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-1.e999" : "1.e999";
    return;
  }
  // Ten significant digits, rounded, and the decimal exponent after rounding.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 9);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  bool negative = s[0] == '-';
  if (negative) s.remove_prefix(1);
  size_t e = s.find('e');
  int exponent = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  std::string digits;
  digits += s[0];
  digits.append(s.substr(2, e - 2));  // 10 digits, the point skipped
  if (v == 0) exponent = 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (negative) out += '-';
  if (exponent < -1 || exponent > 9) {
    out += digits[0];
    out += '.';
    out.append(digits, 1);
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    int a = exponent < 0 ? -exponent : exponent;
    char eb[8];
    int n = 0;
    do {
      eb[n++] = static_cast<char>('0' + a % 10);
      a /= 10;
    } while (a > 0);
    for (; n < 3; ++n) eb[n] = '0';  // three exponent digits
    while (n > 0) out += eb[--n];
    return;
  }
  if (exponent == -1) {
    out += "0.";
    if (digits != "0") out += digits;
    return;
  }
  // exponent 0..9: digits before the point, then the rest
  size_t whole = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
    out += '.';
  } else {
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole);
  }
}

void appendString(std::string& out, const std::string& v) {
  out += '"';
  for (char c : v) {
    switch (c) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '?': out += "\\?"; break;
      default: out += c;
    }
  }
  out += '"';
}

namespace {
void appendValue(std::string& out, const TokenTree::node* n, bool& readable) {
  const Token* t = n->value.get();
  if (auto* i = dynamic_cast<const IntegerNumberToken*>(t)) {
    appendInt(out, i->value);
  } else if (auto* r = dynamic_cast<const RealNumberToken*>(t)) {
    appendReal(out, r->value);
  } else if (dynamic_cast<const StringToken*>(t) != nullptr) {
    appendString(out, t->text);
  } else if (!config_kinds::isList(t)) {
    readable = false;
  } else {
    // Lists nest no deeper than the parser allows; inserts cannot nest them.
    if (n->first == nullptr) readable = false;  // a list holds at least one element
    out += '{';
    for (const TokenTree::node* c = n->first; c != nullptr; c = c->next) {
      if (c != n->first) out += ", ";
      appendValue(out, c, readable);
    }
    out += '}';
  }
}
}  // namespace

std::string treeText(const TokenTree& tree, bool* readable) {
  std::string out;
  bool ok = true;
  struct Frame {
    const TokenTree::node* next;
    int level;
  };
  // Blocks may nest as deep as inserts make them: walk with our own stack.
  std::vector<Frame> stack{{tree.root()->first, 0}};
  while (!stack.empty()) {
    const TokenTree::node* n = stack.back().next;
    const int level = stack.back().level;
    if (n == nullptr) {
      stack.pop_back();
      if (level > 0) {
        out.append(static_cast<size_t>(level - 1) * 4, ' ');
        out += "}\n";
      }
      continue;
    }
    stack.back().next = n->next;
    const Token* t = n->value.get();
    if (config_kinds::isBlock(t)) {
      out.append(static_cast<size_t>(level) * 4, ' ');
      out += config_kinds::nameOf(t);
      out += '\n';
      out.append(static_cast<size_t>(level) * 4, ' ');
      out += "{\n";
      if (n->first == nullptr) ok = false;  // a block holds at least one item
      stack.push_back({n->first, level + 1});
    } else if (config_kinds::isAssignment(t)) {
      out.append(static_cast<size_t>(level) * 4, ' ');
      out += config_kinds::nameOf(t);
      out += " = ";
      if (n->first != nullptr) appendValue(out, n->first, ok);
      else ok = false;
      out += ";\n";
    }
  }
  if (readable != nullptr) *readable = ok;
  return out;
}

}  // namespace config_text
