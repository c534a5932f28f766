/*
 * Implements ConfigParser::iterator, a position among the siblings of a TokenTree that reads,
 * edits, inserts and removes configuration items and list elements. A named iterator walks items
 * (blocks and assignments) and steps over any other sibling, while an unnamed one walks the
 * elements of a list as they stand. begin and end go one level down and pick the mode there: the
 * elements of a list assigned to the current item, the elements of a list under an unnamed
 * position, or the named items below. Value access goes through valueToken, which is the
 * assignment's first child for a named position and the node itself for an unnamed one. The typed
 * getters and setters then match that token's concrete class.
 */
#include "corvane/config_parser/config_parser.h"
#include "corvane/config_parser/node_kinds.h"
#include "corvane/config_parser/rule.h"
#include "corvane/config_parser/values.h"

using config_kinds::isAssignment;
using config_kinds::isBlock;
using config_kinds::isItem;
using config_kinds::isList;
using iterator = ConfigParser::iterator;

iterator::iterator(TokenTree* tree, TokenTree::sibling_iterator node, bool named)
    : named_(named), node_(node), tree_(tree) {}

Token* iterator::operator*() const {
  // A default iterator (no tree) and an end position both give null here, so neither needs a
  // separate check by the caller.
  if (tree_ == nullptr || node_.isEnd()) return nullptr;
  return node_->get();
}

void iterator::skipUnnamed() {
  // Only named iterators skip. Any sibling that is neither block nor assignment is stepped over,
  // stopping at the end at the latest.
  if (named_)
    while (!node_.isEnd() && !isItem(node_->get())) ++node_;
}

iterator& iterator::operator++() {
  // Stepping past the end does nothing, so repeated increments stay on end.
  if (tree_ == nullptr || node_.isEnd()) return *this;
  ++node_;
  skipUnnamed();
  return *this;
}

iterator iterator::operator++(int) {
  iterator old = *this;
  ++*this;
  return old;
}

bool iterator::isLast() const {
  if (tree_ == nullptr || node_.isEnd()) return false;
  // The check works on a copy, so a named iterator counts only items: a last item followed only by
  // non-item siblings is still last.
  iterator next = *this;
  ++next;
  return next.isEnd();
}

iterator iterator::begin() const {
  if (tree_ == nullptr || node_.isEnd()) throw ConfigParser::Error();
  TokenTree::node* n = node_.get();
  const Token* t = n->value.get();
  // An assignment whose value is a list: the children are that list's elements, reached through
  // the list node (the assignment's first child) and walked unnamed.
  if (isAssignment(t) && n->first != nullptr && isList(n->first->value.get()))
    return iterator(tree_, node_.begin().begin(), false);
  // An unnamed position on a nested list walks that list's elements, e.g. {3, 4} inside wheels.
  if (!named_ && isList(t)) return iterator(tree_, node_.begin(), false);
  // Otherwise the children are named items. The first child may be a non-item and is skipped, so
  // for an assignment with a plain value this gives end at once.
  iterator it(tree_, node_.begin(), true);
  it.skipUnnamed();
  return it;
}

iterator iterator::end() const {
  if (tree_ == nullptr || node_.isEnd()) throw ConfigParser::Error();
  TokenTree::node* n = node_.get();
  const Token* t = n->value.get();
  // This must choose the same level and mode as begin, or a walk from begin would never compare
  // equal to end.
  if (isAssignment(t) && n->first != nullptr && isList(n->first->value.get()))
    return iterator(tree_, node_.begin().end(), false);
  if (!named_ && isList(t)) return iterator(tree_, node_.end(), false);
  return iterator(tree_, node_.end(), true);
}

iterator iterator::find(const std::string& name) const {
  iterator last = end();
  // List elements have no names, so an unnamed search ends at once.
  if (!named_) return last;
  // The search is linear with exact comparison, and the first of several equal names wins.
  for (iterator it = begin(); it != last; ++it)
    if (config_kinds::nameOf(*it) == name) return it;
  return last;
}

std::string iterator::name() const {
  if (tree_ == nullptr || node_.isEnd()) throw ConfigParser::Error();
  return config_kinds::nameOf(node_->get());
}

namespace {
bool isIdentifier(const std::string& s) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  // An identifier starts with a letter or underscore and continues with letters, digits or
  // underscores: "_car2" passes, while "2nd" and "a-b" fail.
  if (s.empty() || !letter(s[0])) return false;
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}
}  // namespace

bool iterator::setName(const std::string& name) {
  // A bad name throws. A false result comes only from rename, e.g. on an unnamed list element.
  if (tree_ == nullptr || node_.isEnd() || !isIdentifier(name)) throw ConfigParser::Error();
  return config_kinds::rename(node_->get(), name);
}

namespace {
// Maps a value token to its Type by its concrete class, list first. Anything else is Unknown.
iterator::Type typeOf(const Token* t) {
  if (isList(t)) return iterator::List;
  if (dynamic_cast<const IntegerNumberToken*>(t) != nullptr) return iterator::Int;
  if (dynamic_cast<const RealNumberToken*>(t) != nullptr) return iterator::Double;
  if (dynamic_cast<const StringToken*>(t) != nullptr) return iterator::String;
  return iterator::Unknown;
}
}  // namespace

iterator::Type iterator::getType() const {
  if (tree_ == nullptr || node_.isEnd()) return Unknown;
  const TokenTree::node* n = node_.get();
  // An unnamed position is the value itself.
  if (!named_) return typeOf(n->value.get());
  if (isBlock(n->value.get())) return Block;
  // A named assignment reports the kind of its value child, so a list value gives List.
  if (isAssignment(n->value.get()) && n->first != nullptr) return typeOf(n->first->value.get());
  return Unknown;
}

Token* iterator::valueToken() const {
  if (tree_ == nullptr || node_.isEnd()) return nullptr;
  TokenTree::node* n = node_.get();
  if (!named_) return n->value.get();
  // Blocks have no value, so every getter and setter below fails on them.
  if (isAssignment(n->value.get()) && n->first != nullptr) return n->first->value.get();
  return nullptr;
}

bool iterator::getInt(int& v) const {
  auto* t = dynamic_cast<IntegerNumberToken*>(valueToken());
  if (t == nullptr) return false;
  v = t->value;
  return true;
}

bool iterator::getDouble(double& v) const {
  Token* t = valueToken();
  // A real is taken as it is and an integer is widened, so getDouble works on speed = 7. getInt,
  // in contrast, never accepts a real.
  if (auto* r = dynamic_cast<RealNumberToken*>(t)) {
    v = r->value;
    return true;
  }
  if (auto* i = dynamic_cast<IntegerNumberToken*>(t)) {
    v = i->value;
    return true;
  }
  return false;
}

bool iterator::getString(std::string& v) const {
  auto* t = dynamic_cast<StringToken*>(valueToken());
  if (t == nullptr) return false;
  v = t->text;
  return true;
}

bool iterator::getBool(bool& v) const {
  int i = 0;
  if (!getInt(i)) return false;
  // Booleans are integers: any nonzero value is true.
  v = i != 0;
  return true;
}

bool iterator::get(float& v) const {
  double d = 0;
  if (!getDouble(d)) return false;
  // The value is narrowed from double, so precision beyond float is lost.
  v = static_cast<float>(d);
  return true;
}

int iterator::getInt() const {
  int v = 0;
  // The throwing forms wrap the bool forms: a wrong kind, a block or an end position all become
  // ConfigParser::Error.
  if (!getInt(v)) throw ConfigParser::Error();
  return v;
}

double iterator::getDouble() const {
  double v = 0;
  if (!getDouble(v)) throw ConfigParser::Error();
  return v;
}

float iterator::getFloat() const { return static_cast<float>(getDouble()); }

std::string iterator::getString() const {
  std::string v;
  if (!getString(v)) throw ConfigParser::Error();
  return v;
}

bool iterator::getBool() const {
  bool v = false;
  if (!getBool(v)) throw ConfigParser::Error();
  return v;
}

bool iterator::setInt(int v) {
  // Only a token already of this class changes. The real in mass = 2000.0 refuses setInt, so the
  // written text keeps each value's kind.
  auto* t = dynamic_cast<IntegerNumberToken*>(valueToken());
  if (t == nullptr) return false;
  t->value = v;
  return true;
}

bool iterator::setDouble(double v) {
  auto* t = dynamic_cast<RealNumberToken*>(valueToken());
  if (t == nullptr) return false;
  t->value = v;
  return true;
}

bool iterator::setString(const std::string& v) {
  auto* t = dynamic_cast<StringToken*>(valueToken());
  if (t == nullptr) return false;
  t->text = v;
  return true;
}

// The value is stored as 1 or 0 in an integer token, so this fails on a real or string value.
bool iterator::setBool(bool v) { return setInt(v ? 1 : 0); }

// ---------------------------------------------------------------------------------------------

// Items belong to the top level or to a block, elements to a list.
bool iterator::canInsert() const {
  if (tree_ == nullptr) return false;
  // The check uses the parent, not the node, so an end position can take an insert, which appends.
  const TokenTree::node* parent = node_.parent();
  // A named position must sit among top-level items or inside a block, never inside an assignment.
  if (named_) return parent == tree_->root() || isBlock(parent->value.get());
  // An unnamed position needs a list as its parent, and the root never takes bare values.
  return parent != tree_->root() && isList(parent->value.get());
}

iterator iterator::insertBlock(const std::string& name) {
  if (!named_ || !isIdentifier(name) || !canInsert()) return iterator();
  // The new block goes before node_, which at an end position appends it.
  return iterator(tree_, TokenTree::insert(node_, TokenRef(config_kinds::newBlock(name))), true);
}

iterator iterator::insertValue(Token* value) {
  // The token is held first so that it is owned on every return path, including refusal.
  TokenRef held(value);
  if (!canInsert()) return iterator();
  value->valid = true;
  if (!named_) return iterator(tree_, TokenTree::insert(node_, std::move(held)), false);
  // A named insert needs an item, so the value becomes the only child of an assignment named
  // "default". The named overloads rename it afterwards.
  auto item = TokenTree::insert(node_, TokenRef(config_kinds::newAssignment("default")));
  TokenTree::append(item.get(), std::move(held));
  return iterator(tree_, item, true);
}

iterator iterator::insertInt(int v) { return insertValue(new IntegerNumberToken(true, v)); }
iterator iterator::insertDouble(double v) { return insertValue(new RealNumberToken(true, v)); }
iterator iterator::insertString(const std::string& v) { return insertValue(new StringToken(true, v)); }

iterator iterator::named(const std::string& name, iterator it) {
  // A failed insert returns a default iterator, which is at its end, so nothing gets renamed.
  if (!it.isEnd()) it.setName(name);
  return it;
}

iterator iterator::insertInt(const std::string& name, int v) { return named(name, insertInt(v)); }
iterator iterator::insertDouble(const std::string& name, double v) { return named(name, insertDouble(v)); }
iterator iterator::insertString(const std::string& name, const std::string& v) {
  return named(name, insertString(v));
}
iterator iterator::insertFloat(const std::string& name, float v) { return named(name, insertFloat(v)); }
iterator iterator::insertBool(const std::string& name, bool v) { return named(name, insertBool(v)); }

iterator iterator::erase() {
  if (tree_ == nullptr || node_.isEnd()) return *this;
  // TokenTree::erase returns the following sibling, and a named result then moves on to the next
  // item.
  iterator next(tree_, TokenTree::erase(node_), named_);
  next.skipUnnamed();
  return next;
}

bool iterator::getList(std::list<std::string>& out) const {
  // The output is cleared first. On failure it keeps whatever elements were read before the first
  // mismatch.
  out.clear();
  iterator it = begin(), last = end();
  // An empty list counts as a failure.
  if (it == last) return false;
  for (; it != last; ++it) {
    std::string s;
    if (!it.getString(s)) return false;
    out.push_back(std::move(s));
  }
  return true;
}

bool iterator::getVector(std::vector<int>& out) const {
  out.clear();
  iterator it = begin(), last = end();
  if (it == last) return false;
  for (; it != last; ++it) {
    int v = 0;
    if (!it.getInt(v)) return false;
    out.push_back(v);
  }
  return true;
}
