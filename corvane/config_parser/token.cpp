/*
 * Implements the token reference count and the four lexical token kinds. A TokenRef adds a
 * reference when it takes a token and drops one when it lets go, and Token::release deletes the
 * token through the pool's operator delete once the count reaches zero. Each lexical kind's scan()
 * reads the source at cursor.position, moves the cursor past what it recognised and, when keep is
 * set, produces a new token placed at that span. In a grammar, each kind's match() goes through
 * matchLexical, which consumes one lexical token that accepts() approves and appends it to the
 * tree's root when kept.
 */
#include "corvane/config_parser/token.h"

#include <cstring>
#include <typeinfo>

TokenRef::TokenRef(Token* t) : t_(t) {
  if (t_ != nullptr) t_->addRef();
}

TokenRef::TokenRef(const TokenRef& o) : t_(o.t_) {
  if (t_ != nullptr) t_->addRef();
}

// The new reference is added before the old one is dropped, so assigning a reference to the same
// token never frees that token along the way.
TokenRef& TokenRef::operator=(const TokenRef& o) {
  if (o.t_ != nullptr) o.t_->addRef();
  Token* old = t_;
  t_ = o.t_;
  if (old != nullptr) old->release();
  return *this;
}

// Without the guard, a self-move would null t_ and then release the token it still named.
TokenRef& TokenRef::operator=(TokenRef&& o) noexcept {
  if (this != &o) {
    Token* old = t_;
    t_ = o.t_;
    o.t_ = nullptr;
    if (old != nullptr) old->release();
  }
  return *this;
}

TokenRef::~TokenRef() { reset(); }

// t_ is cleared before release, so the reference is already empty while the token's destructor
// runs.
void TokenRef::reset() {
  Token* old = t_;
  t_ = nullptr;
  if (old != nullptr) old->release();
}

// ---------------------------------------------------------------------------------------------

Token::Token(const Token& o)
    : valid(o.valid),
      keep(o.keep),
      text(o.text),
      position(o.position),
      offset(o.offset),
      length(o.length),
      refCount(0),
      lexical_(o.lexical_) {}

Token::~Token() = default;

bool Token::scan(Token&, Token*&) { return false; }

bool Token::match(MatchInput&, size_t&, TokenTree&) { return false; }

// Compares dynamic types, so a derived token never counts as the same type as its base; null never
// matches.
bool Token::isSameType(const Token* other) const { return other != nullptr && typeid(*this) == typeid(*other); }

namespace {
// Only ASCII A-Z are folded: "Foo" and "fOO" are equal when ignoring case, while other bytes must
// match exactly; different lengths fail at once.
bool sameText(const std::string& a, const std::string& b, bool ignoreCase) {
  if (a.size() != b.size()) return false;
  if (!ignoreCase) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An empty s never matches; `at` must not exceed text.size(), since the unsigned subtraction would
// otherwise wrap.
bool startsWith(const std::string& text, size_t at, const std::string& s) {
  return !s.empty() && text.size() - at >= s.size() && text[at] == s[0] &&
         (s.size() == 1 || std::memcmp(text.data() + at + 1, s.data() + 1, s.size() - 1) == 0);
}
}  // namespace

bool Token::equals(const Token* other, bool ignoreCase) const {
  return isSameType(other) && sameText(text, other->text, ignoreCase);
}

Token* Token::clone() const { return new Token(*this); }

int Token::release() {
  int n = --refCount;
  if (n <= 0) delete this;
  return n;
}

bool Token::accepts(const Token*) const { return false; }

// On failure pos and out are untouched; with keep false the token is still consumed but nothing is
// appended.
bool Token::matchLexical(MatchInput& in, size_t& pos, TokenTree& out) {
  if (pos >= in.tokens.size() || !accepts(in.tokens[pos].get())) return false;
  if (keep) TokenTree::append(out.root(), in.tokens[pos]);
  ++pos;
  return true;
}

// ---------------------------------------------------------------------------------------------

SeparatorToken::SeparatorToken(bool keepIt, std::string s) : Token(keepIt, std::move(s)) { lexical_ = true; }

// Example: text "==" in the source "a==b" at position 1 matches [1,3); the cursor moves to 3, and
// the kept token carries "==" placed at offset 1, length 2.
bool SeparatorToken::scan(Token& cursor, Token*& out) {
  uint32_t at = cursor.position;
  if (at >= cursor.text.size() || !startsWith(cursor.text, at, text)) return false;
  uint32_t end = at + static_cast<uint32_t>(text.size());
  if (keep) {
    Token* t = new SeparatorToken(keep, text);
    t->place(at, end);
    out = t;
  }
  cursor.position = end;
  return true;
}

void SeparatorToken::firstChars(std::bitset<256>& set) const {
  if (!text.empty()) set.set(static_cast<unsigned char>(text[0]));
}

bool SeparatorToken::match(MatchInput& in, size_t& pos, TokenTree& out) { return matchLexical(in, pos, out); }

bool SeparatorToken::accepts(const Token* c) const { return isSameType(c) && c->text == text; }

// Tokens that are a run of characters of one class (identifiers, digits): the longest run at
// the cursor, its first character checked as a first one.
template <class T>
bool scanRun(const T& self, Token& cursor, Token*& out) {
  // Example for an identifier: "ab1 c" at 0 gives end 3 and the text "ab1"; "1ab" fails because a
  // digit cannot be the first character.
  const std::string& src = cursor.text;
  uint32_t at = cursor.position;
  if (at >= src.size() || !self.isValidChar(src[at], true)) return false;
  uint32_t end = at + 1;
  while (end < src.size() && self.isValidChar(src[end], false)) ++end;
  if (self.keep) {
    Token* t = new T(self.keep, src.substr(at, end - at));
    t->place(at, end);
    out = t;
  }
  cursor.position = end;
  return true;
}

template <class T>
void runFirstChars(const T& self, std::bitset<256>& set) {
  for (int c = 0; c < 256; ++c)
    if (self.isValidChar(static_cast<char>(c), true)) set.set(static_cast<size_t>(c));
}

// ---------------------------------------------------------------------------------------------

IdentifierToken::IdentifierToken(bool keepIt, std::string s) : Token(keepIt, std::move(s)) { lexical_ = true; }

bool IdentifierToken::isValidChar(char c, bool first) const { return isLetter(c) || (!first && isDigit(c)); }

bool IdentifierToken::scan(Token& cursor, Token*& out) { return scanRun(*this, cursor, out); }

void IdentifierToken::firstChars(std::bitset<256>& set) const { runFirstChars(*this, set); }

bool IdentifierToken::match(MatchInput& in, size_t& pos, TokenTree& out) { return matchLexical(in, pos, out); }

// An empty text on either side is a wildcard: it equals any identifier.
bool IdentifierToken::equals(const Token* other, bool ignoreCase) const {
  if (!isSameType(other)) return false;
  return text.empty() || other->text.empty() || sameText(text, other->text, ignoreCase);
}

bool IdentifierToken::accepts(const Token* c) const {
  return isSameType(c) && (text.empty() || c->text == text);
}

// ---------------------------------------------------------------------------------------------

DigitToken::DigitToken(bool keepIt, std::string s) : Token(keepIt, std::move(s)) { lexical_ = true; }

bool DigitToken::isValidChar(char c, bool) const { return isDigit(c); }

bool DigitToken::scan(Token& cursor, Token*& out) { return scanRun(*this, cursor, out); }

void DigitToken::firstChars(std::bitset<256>& set) const { runFirstChars(*this, set); }

bool DigitToken::match(MatchInput& in, size_t& pos, TokenTree& out) { return matchLexical(in, pos, out); }

bool DigitToken::accepts(const Token* c) const { return isSameType(c) && (text.empty() || c->text == text); }

// ---------------------------------------------------------------------------------------------

DataBlockToken::DataBlockToken(std::string open, std::string close, std::vector<std::string> escapes, bool keepIt)
    : Token(keepIt),
      open_(std::move(open)),
      close_(std::move(close)),
      escapes_(std::make_shared<const std::vector<std::string>>(std::move(escapes))) {
  lexical_ = true;
}

// close_ must be non-empty. memmem finds the first close after the opener; when none exists, its
// start is remembered in noCloseFrom_ so later scans whose content would begin at or after it fail
// at once.
bool DataBlockToken::scan(Token& cursor, Token*& out) {
  const std::string& src = cursor.text;
  uint32_t at = cursor.position;
  if (at >= src.size() || close_.empty() || !startsWith(src, at, open_)) return false;
  size_t from = at + open_.size();
  if (from >= noCloseFrom_) return false;
  const void* found = memmem(src.data() + from, src.size() - from, close_.data(), close_.size());
  if (found == nullptr) {
    noCloseFrom_ = from;
    return false;
  }
  size_t i = static_cast<const char*>(found) - src.data();
  // With escapes, the memmem result is discarded and the content is walked again from its start.
  // Example: open and close `"`, escape `\"`: in `"a\"b"` the escape at 2 is stepped over whole,
  // the quote at 5 closes, the text is `a\"b` and the end is 6. Escapes are kept as written, not
  // translated.
  if (!escapes_->empty()) {
    // Walk from the start: an escape sequence is stepped over whole and never closes the block.
    i = from;
    for (;;) {
      if (i >= src.size()) return false;
      bool stepped = false;
      for (const std::string& e : *escapes_) {
        if (startsWith(src, i, e)) {
          i += e.size();
          stepped = true;
          break;
        }
      }
      if (stepped) continue;
      if (startsWith(src, i, close_)) break;
      ++i;
    }
  }
  uint32_t end = static_cast<uint32_t>(i + close_.size());
  if (keep) {
    // The copy keeps the delimiters and shares escapes_ with the prototype; its count starts at
    // zero.
    DataBlockToken* t = new DataBlockToken(*this);
    t->text.assign(src, from, i - from);
    t->place(at, end);
    out = t;
  }
  cursor.position = end;
  return true;
}

void DataBlockToken::firstChars(std::bitset<256>& set) const {
  if (!open_.empty()) set.set(static_cast<unsigned char>(open_[0]));
}

bool DataBlockToken::match(MatchInput& in, size_t& pos, TokenTree& out) { return matchLexical(in, pos, out); }

// The static_cast relies on Token::equals having already checked that other has this exact type.
bool DataBlockToken::equals(const Token* other, bool ignoreCase) const {
  if (!Token::equals(other, ignoreCase)) return false;
  auto* o = static_cast<const DataBlockToken*>(other);
  return o->open_ == open_ && o->close_ == close_;
}

bool DataBlockToken::accepts(const Token* c) const {
  if (!isSameType(c)) return false;
  auto* o = static_cast<const DataBlockToken*>(c);
  return o->open_ == open_ && o->close_ == close_;
}
