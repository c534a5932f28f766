// Value tokens of the configuration language: integers (decimal, hexadecimal, true/false),
// reals, strings and character literals, and arithmetic expressions over numbers. They match
// lexical tokens and produce the value nodes of the parse tree.
//
// Number conversion does not depend on the C locale. An integer value outside the int range
// (3000000000, 1/0, 0x100000000) is not an integer: the match fails, so the text is a syntax
// error rather than a wrapped or undefined number. One thread at a time.
#pragma once

#include <string>

#include "corvane/config_parser/token.h"
#include "corvane/export.h"

class CORVANE_API IntegerNumberToken : public Token {
 public:
  explicit IntegerNumberToken(bool keepIt, int v = 0) : Token(keepIt), value(v) {}
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  Token* clone() const override { return new IntegerNumberToken(*this); }

  // Reads an integer at tokens[pos]; `value` is its exact value, which may lie outside the int
  // range (the caller decides). On success pos moves past it.
  static bool read(const TokenList& tokens, size_t& pos, double& value);

  int value;
};

class CORVANE_API RealNumberToken : public Token {
 public:
  explicit RealNumberToken(bool keepIt, double v = 0) : Token(keepIt), value(v) {}
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  Token* clone() const override { return new RealNumberToken(*this); }

  static bool read(const TokenList& tokens, size_t& pos, double& value);

  double value;
};

// A double-quoted data block whose escapes translate; produces a StringToken of the translated text.
class CORVANE_API StringToken : public Token {
 public:
  explicit StringToken(bool keepIt, std::string s = {}) : Token(keepIt, std::move(s)) {}
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  Token* clone() const override { return new StringToken(*this); }
};

// An apostrophe-delimited data block of at most one character after translation; produces an
// IntegerNumberToken of the character's code (a signed char, 0 for an empty literal).
class CORVANE_API CharToken : public Token {
 public:
  explicit CharToken(bool keepIt) : Token(keepIt) {}
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  Token* clone() const override { return new CharToken(*this); }
};

// [sign] operand { operator operand }, operands being reals, integers or parenthesised
// expressions; evaluated in double with * and / before + and -, left to right. All-integer
// expressions give an IntegerNumberToken (truncated toward zero), others a RealNumberToken.
// A parenthesised group is evaluated on its own and counts as one operand of its result's kind.
class CORVANE_API MathCalculatorToken : public Token {
 public:
  explicit MathCalculatorToken(bool keepIt) : Token(keepIt) {}
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  Token* clone() const override { return new MathCalculatorToken(*this); }
};

// Replaces the escape sequences \a \b \f \n \r \t \v \' \" \\ \? by their characters. False when a
// backslash is followed by anything else.
CORVANE_API bool translateEscapes(const std::string& in, std::string& out);
