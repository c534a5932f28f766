// Tokens of the configuration language. A Token is both a prototype (a pattern the analysers try)
// and a produced token (a piece of recognised text that ends up in the token list or the parse
// tree). Tokens are shared by reference count: the Rules of a grammar, the lexical token list and
// the nodes of the parse tree each hold one reference (TokenRef).
//
// The lexical tokens (separator, identifier, digits, delimited data block) cut text into tokens
// with scan(); in a grammar they match one lexical token of their own kind with match().
// One thread at a time.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvane/config_parser/small_pool.h"
#include "corvane/config_parser/tree.h"
#include "corvane/export.h"

class Token;

// A counted reference to a token.
class CORVANE_API TokenRef {
 public:
  TokenRef() = default;
  explicit TokenRef(Token* t);  // adds a reference
  TokenRef(const TokenRef& o);
  TokenRef(TokenRef&& o) noexcept : t_(o.t_) { o.t_ = nullptr; }
  TokenRef& operator=(const TokenRef& o);
  TokenRef& operator=(TokenRef&& o) noexcept;
  ~TokenRef();

  Token* get() const { return t_; }
  Token* operator->() const { return t_; }
  Token& operator*() const { return *t_; }
  explicit operator bool() const { return t_ != nullptr; }
  void reset();

 private:
  Token* t_ = nullptr;
};

using TokenList = std::vector<TokenRef>;
using TokenTree = corvane::tree<TokenRef>;

// What a syntactic match reads: the lexical tokens, and the nesting depth reached through
// recursive rules (deep nesting is refused instead of exhausting the stack).
struct MatchInput {
  explicit MatchInput(const TokenList& t) : tokens(t) {}
  const TokenList& tokens;
  unsigned depth = 0;
};

// Thrown inside a match when the input nests deeper than kMaxNesting; the syntactic analyser
// turns it into its own error at `position`.
struct NestingTooDeep {
  size_t position;
};
constexpr unsigned kMaxNesting = 256;

class CORVANE_API Token {
 public:
  Token() = default;
  explicit Token(bool keepIt, std::string s = {}) : keep(keepIt), text(std::move(s)) {}
  Token(const Token& o);  // a copy starts without references
  Token& operator=(const Token&) = delete;
  virtual ~Token();

  // Lexical recognition at cursor.position. On a match the cursor advances and, when `keep`,
  // `out` receives a new token (with one reference, for the caller to adopt).
  virtual bool scan(Token& cursor, Token*& out);
  // Syntactic recognition at tokens[pos]; on success appends the output to out's root and
  // advances pos. A failing match leaves pos and out as they were.
  virtual bool match(MatchInput& in, size_t& pos, TokenTree& out);
  virtual bool isSameType(const Token* other) const;
  virtual bool equals(const Token* other, bool ignoreCase) const;
  virtual Token* clone() const;
  // Drops one reference, deleting the token at zero; returns the new count.
  virtual int release();

  void addRef() { ++refCount; }
  // Tokens are many and small: they come from the thread's pool.
  static void* operator new(size_t size) { return corvane::poolAllocate(size); }
  static void operator delete(void* p, size_t size) { corvane::poolFree(p, size); }
  // Prepares the prototype for a new text (drops what it remembers of the previous one).
  virtual void startText() {}
  // The bytes a scan() match can begin with (all of them unless a class knows better); the
  // lexical analyser tries at each position only the prototypes that can start there. A class
  // that changes what scan() accepts changes this too.
  virtual void firstChars(std::bitset<256>& set) const { set.set(); }
  // Matching a single lexical token: lexical prototypes accept a token of their own kind.
  virtual bool accepts(const Token* candidate) const;
  bool isLexical() const { return lexical_; }
  // Marks a produced token as standing at [begin, end) of the source text.
  void place(uint32_t begin, uint32_t end) {
    offset = begin;
    length = end - begin;
    valid = true;
  }

  bool valid = false;
  bool keep = true;
  std::string text;
  uint32_t position = 0;  // the cursor's offset into the source
  uint32_t offset = 0;
  uint32_t length = 0;
  int refCount = 0;

 protected:
  bool lexical_ = false;  // match() is accepts() on one token plus its output when kept
  bool matchLexical(MatchInput& in, size_t& pos, TokenTree& out);
};

// The exact string s at the cursor (s may be longer than one character).
class CORVANE_API SeparatorToken : public Token {
 public:
  SeparatorToken(bool keepIt, std::string s);
  bool scan(Token& cursor, Token*& out) override;
  void firstChars(std::bitset<256>& set) const override;
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  Token* clone() const override { return new SeparatorToken(*this); }
  bool accepts(const Token* candidate) const override;
};

// A letter or '_', then letters, digits and '_'. In a grammar an empty text matches any identifier.
class CORVANE_API IdentifierToken : public Token {
 public:
  explicit IdentifierToken(bool keepIt, std::string s = {});
  bool scan(Token& cursor, Token*& out) override;
  void firstChars(std::bitset<256>& set) const override;
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  bool equals(const Token* other, bool ignoreCase) const override;
  Token* clone() const override { return new IdentifierToken(*this); }
  bool accepts(const Token* candidate) const override;
  virtual bool isValidChar(char c, bool first) const;
};

// A maximal run of the digits 0-9.
class CORVANE_API DigitToken : public Token {
 public:
  explicit DigitToken(bool keepIt, std::string s = {});
  bool scan(Token& cursor, Token*& out) override;
  void firstChars(std::bitset<256>& set) const override;
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  Token* clone() const override { return new DigitToken(*this); }
  bool accepts(const Token* candidate) const override;
  virtual bool isValidChar(char c, bool first) const;
};

// `open`, then anything up to the first `close`; an escape sequence is stepped over whole, so it
// never closes the block. The produced token's text is the content between the delimiters.
class CORVANE_API DataBlockToken : public Token {
 public:
  DataBlockToken(std::string open, std::string close, std::vector<std::string> escapes, bool keepIt);
  bool scan(Token& cursor, Token*& out) override;
  void firstChars(std::bitset<256>& set) const override;
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  bool equals(const Token* other, bool ignoreCase) const override;
  Token* clone() const override { return new DataBlockToken(*this); }
  bool accepts(const Token* candidate) const override;
  void startText() override { noCloseFrom_ = SIZE_MAX; }

  const std::string& open() const { return open_; }
  const std::string& close() const { return close_; }
  const std::vector<std::string>& escapes() const { return *escapes_; }

 private:
  std::string open_;
  std::string close_;
  std::shared_ptr<const std::vector<std::string>> escapes_;  // shared by the produced copies
  // No `close` occurs at or after this offset of the current text: later scans fail at once
  // instead of searching to the end again (an unterminated comment opener repeated over a long
  // text would otherwise cost quadratic time).
  size_t noCloseFrom_ = SIZE_MAX;
};
