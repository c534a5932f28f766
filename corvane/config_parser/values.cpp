/*
 * Turns runs of lexical tokens into typed value tokens: integers, reals, quoted strings, character
 * codes and evaluated arithmetic. Each match works on a copy of the position and writes it back
 * only on success, so a failed match consumes nothing; when keep is set it appends a new token
 * spanning the consumed source to the root of out. The static read functions of the integer and
 * real tokens also serve the expression evaluator, which tries reals first, folds operators on
 * small fixed stacks and truncates all-integer results.
 */
#include "corvane/config_parser/values.h"

#include <charconv>
#include <cmath>
#include <typeinfo>

namespace {

// Compares the exact dynamic type, so an object of a class derived from kind does not match.
bool isKind(const Token* t, const std::type_info& kind) { return typeid(*t) == kind; }

const Token* at(const TokenList& tokens, size_t pos) { return pos < tokens.size() ? tokens[pos].get() : nullptr; }

bool isDigits(const Token* t) { return t != nullptr && isKind(t, typeid(DigitToken)); }
bool isIdentifier(const Token* t) { return t != nullptr && isKind(t, typeid(IdentifierToken)); }
bool isSeparator(const Token* t, char c) {
  return t != nullptr && t->text.size() == 1 && t->text[0] == c && isKind(t, typeid(SeparatorToken));
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c <= '9') return c - '0';
  if (c >= 'a') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The integer range of an int, as doubles; a truncated value must lie within it.
bool fitsInt(double v) { return v >= -2147483648.0 && v <= 2147483647.0; }

// The span runs from the first consumed token's offset to the end of the last one, so to must be
// greater than from; the texts of all of them are appended.
void placeSpan(Token* t, const TokenList& tokens, size_t from, size_t to) {
  const Token* a = tokens[from].get();
  const Token* b = tokens[to - 1].get();
  t->place(a->offset, b->offset + b->length);
  for (size_t i = from; i < to; ++i) t->text += tokens[i]->text;
}

// Only a block opened and closed by the single given delimiter qualifies, so a double-quoted block
// is never taken as a character literal.
const DataBlockToken* dataBlock(const Token* t, char delimiter) {
  if (t == nullptr || !isKind(t, typeid(DataBlockToken))) return nullptr;
  auto* b = static_cast<const DataBlockToken*>(t);
  if (b->open().size() != 1 || b->open()[0] != delimiter || b->close().size() != 1 || b->close()[0] != delimiter)
    return nullptr;
  return b;
}

}  // namespace

bool translateEscapes(const std::string& in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash at the very end has nothing to escape and fails, as does a backslash before any
    // unlisted character.
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '?': out += '?'; break;
      default: return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

bool IntegerNumberToken::read(const TokenList& tokens, size_t& pos, double& value) {
  const Token* t = at(tokens, pos);
  if (t == nullptr) return false;
  if (isDigits(t)) {
    // 0x... : the digits "0" and an identifier x/X followed by hexadecimal digits only.
    const Token* x = at(tokens, pos + 1);
    // The hexadecimal form is the digits 0 followed by an identifier such as x1F. When that
    // identifier holds a non-hexadecimal character or exceeds 32 bits, reading falls through and
    // takes the 0 alone as a decimal, leaving the identifier unread.
    if (t->text == "0" && isIdentifier(x) && (x->text[0] == 'x' || x->text[0] == 'X')) {
      uint64_t bits = 0;
      bool ok = true;
      for (size_t i = 1; i < x->text.size() && ok; ++i) {
        ok = isHexDigit(x->text[i]);
        if (ok) bits = (bits << 4) | static_cast<uint64_t>(hexValue(x->text[i]));
        // Checked after every digit, so bits is at most 36 bits wide and never overflows; ok then
        // ends the loop.
        if (bits > 0xFFFFFFFFu) ok = false;  // more than 32 bits
      }
      if (ok) {
        // Eight hexadecimal digits are a 32-bit pattern: 0xFFFFFFFF is -1.
        value = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(bits)));
        pos += 2;
        return true;
      }
    }
    double v = 0;
    auto r = std::from_chars(t->text.data(), t->text.data() + t->text.size(), v);
    // A decimal too large for a double becomes infinity, which match then rejects through fitsInt;
    // 3000000000 fits a double and is rejected there the same way.
    if (r.ec == std::errc::result_out_of_range) v = HUGE_VAL;
    else if (r.ec != std::errc()) return false;
    value = v;
    ++pos;
    return true;
  }
  if (isIdentifier(t) && (t->text == "true" || t->text == "false")) {
    value = t->text == "true" ? 1 : 0;
    ++pos;
    return true;
  }
  return false;
}

bool IntegerNumberToken::match(MatchInput& in, size_t& pos, TokenTree& out) {
  size_t p = pos;
  double v = 0;
  if (!read(in.tokens, p, v) || !fitsInt(v)) return false;
  if (keep) {
    auto* t = new IntegerNumberToken(keep, static_cast<int>(v));
    placeSpan(t, in.tokens, pos, p);
    TokenTree::append(out.root(), TokenRef(t));
  }
  pos = p;
  return true;
}

// ---------------------------------------------------------------------------------------------

bool RealNumberToken::read(const TokenList& tokens, size_t& pos, double& value) {
  // Accepts 12.5, 12. and .5, built as the texts 12.5, 12.0 and 0.5; a lone point matches nothing.
  size_t p = pos;
  const Token* t = at(tokens, p);
  bool whole = isDigits(t);
  // Most numbers are integers: look for the point before building any text.
  if (!isSeparator(whole ? at(tokens, p + 1) : t, '.')) return false;
  std::string number;
  if (whole) {
    number = t->text;
    t = at(tokens, ++p);
  } else {
    number = "0";
  }
  if (!isSeparator(t, '.')) return false;
  number += '.';
  t = at(tokens, ++p);
  bool fraction = isDigits(t);
  if (fraction) {
    number += t->text;
    t = at(tokens, ++p);
  } else {
    number += '0';
  }
  if (!whole && !fraction) return false;

  // Exponent: "e"/"E" then an optional sign and digits, or one identifier of e/E and digits.
  bool negativeExponent = false;
  // A separate e token takes its sign and digits from the following tokens, as in e, -, 3; a
  // joined identifier such as e10 carries no sign. When the digits are missing, the exponent is
  // left unread and the number ends before the e.
  if (isIdentifier(t) && (t->text[0] == 'e' || t->text[0] == 'E')) {
    if (t->text.size() == 1) {
      size_t q = p + 1;
      const Token* s = at(tokens, q);
      std::string sign;
      if (isSeparator(s, '+') || isSeparator(s, '-')) {
        sign = s->text;
        s = at(tokens, ++q);
      }
      if (isDigits(s)) {
        number += 'e' + sign + s->text;
        negativeExponent = sign == "-";
        p = q + 1;
      }
    } else {
      bool digits = true;
      for (size_t i = 1; i < t->text.size() && digits; ++i) digits = t->text[i] >= '0' && t->text[i] <= '9';
      if (digits) {
        number += 'e' + t->text.substr(1);
        ++p;
      }
    }
  }

  double v = 0;
  auto r = std::from_chars(number.data(), number.data() + number.size(), v);
  // from_chars reports out of range for both overflow and underflow and leaves v unchanged, so the
  // exponent's sign picks infinity for 1.0e400 or 0 for 1.0e-400.
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: what the C library's conversion gives.
    v = negativeExponent ? 0.0 : HUGE_VAL;
  } else if (r.ec != std::errc()) {
    return false;
  }
  value = v;
  pos = p;
  return true;
}

bool RealNumberToken::match(MatchInput& in, size_t& pos, TokenTree& out) {
  size_t p = pos;
  double v = 0;
  if (!read(in.tokens, p, v)) return false;
  if (keep) {
    auto* t = new RealNumberToken(keep, v);
    placeSpan(t, in.tokens, pos, p);
    TokenTree::append(out.root(), TokenRef(t));
  }
  pos = p;
  return true;
}

// ---------------------------------------------------------------------------------------------

bool StringToken::match(MatchInput& in, size_t& pos, TokenTree& out) {
  // Consumes exactly one token, the data block; a block whose escapes fail to translate is no
  // match.
  const DataBlockToken* block = dataBlock(at(in.tokens, pos), '"');
  if (block == nullptr) return false;
  std::string s;
  if (!translateEscapes(block->text, s)) return false;
  if (keep) {
    auto* t = new StringToken(keep, std::move(s));
    t->place(block->offset, block->offset + block->length);
    TokenTree::append(out.root(), TokenRef(t));
  }
  ++pos;
  return true;
}

bool CharToken::match(MatchInput& in, size_t& pos, TokenTree& out) {
  const DataBlockToken* block = dataBlock(at(in.tokens, pos), '\'');
  if (block == nullptr) return false;
  std::string s;
  // At most one character after translation: a backslash followed by n qualifies, ab does not.
  if (!translateEscapes(block->text, s) || s.size() > 1) return false;
  if (keep) {
    // char is signed on the platform the files come from: bytes above 127 give negative codes.
    int code = s.empty() ? 0 : static_cast<int>(static_cast<signed char>(s[0]));
    auto* t = new IntegerNumberToken(keep, code);
    t->text = s;
    t->place(block->offset, block->offset + block->length);
    TokenTree::append(out.root(), TokenRef(t));
  }
  ++pos;
  return true;
}

// ---------------------------------------------------------------------------------------------

namespace {

// A value, and whether every number folded into it was an integer.
struct Operand {
  double value;
  bool integer;
};

// Only + - * / arrive here, since isOperator filters the rest; * and / bind tighter.
int priority(char op) { return op == '*' || op == '/' ? 3 : 2; }

double apply(char op, double a, double b) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: return a / b;  // division by zero gives an infinity or NaN, not a failure
  }
}

bool isOperator(const Token* t, char& op) {
  if (t == nullptr || t->text.size() != 1 || !isKind(t, typeid(SeparatorToken))) return false;
  op = t->text[0];
  return op == '+' || op == '-' || op == '*' || op == '/';
}

// The value of an expression once evaluated: integer results are truncated toward zero and
// must fit an int.
bool finish(Operand& r) {
  // Truncation goes toward zero: 7/2 gives 3 and -7/2 gives -3; a real result is left as it is.
  if (!r.integer) return true;
  r.value = std::trunc(r.value);
  return fitsInt(r.value);  // NaN fails too
}

bool expression(MatchInput& in, size_t& pos, Operand& result);

bool operand(MatchInput& in, size_t& pos, Operand& result) {
  double v = 0;
  // Reals come first, because reading 12.5 as an integer would take 12 and leave .5 unread.
  if (RealNumberToken::read(in.tokens, pos, v)) {
    result = {v, false};
    return true;
  }
  if (IntegerNumberToken::read(in.tokens, pos, v)) {
    result = {v, true};
    return true;
  }
  if (!isSeparator(at(in.tokens, pos), '(')) return false;
  // in.depth counts the open parentheses, so nesting beyond kMaxNesting raises NestingTooDeep
  // before recursing further.
  if (++in.depth > kMaxNesting) throw NestingTooDeep{pos};
  size_t p = pos + 1;
  // The group is finished on its own, so (7/2)*2 is 3*2 = 6, while 7/2*2 is 3.5*2 = 7.
  bool ok = expression(in, p, result) && isSeparator(at(in.tokens, p), ')') && finish(result);
  --in.depth;
  if (!ok) return false;
  pos = p + 1;
  return true;
}

// Operator precedence with two levels: at most two pending operators and three values.
bool expression(MatchInput& in, size_t& pos, Operand& result) {
  // push first folds every pending operator of equal or higher priority, so at most a + or - waits
  // under a * or /. For 1+2*3-4: the values are 1,2,3 with ops +,*; the - folds 2*3 to 6 and 1+6
  // to 7, and the end folds 7-4 to 3.
  size_t p = pos;
  double values[3];
  char ops[2];
  int nv = 0, no = 0;
  bool integer = true;

  auto reduce = [&] {
    double b = values[--nv];
    double a = values[--nv];
    values[nv++] = apply(ops[--no], a, b);
  };
  auto push = [&](char op) {
    while (no > 0 && priority(ops[no - 1]) >= priority(op)) reduce();
    ops[no++] = op;
  };

  char op = 0;
  // -2*3 becomes 0 - 2*3 = -6, because the * binds before the sign.
  if (isOperator(at(in.tokens, p), op) && (op == '+' || op == '-')) {
    values[nv++] = 0;  // a leading sign applies to 0
    push(op);
    ++p;
  }
  Operand x{};
  if (!operand(in, p, x)) return false;
  values[nv++] = x.value;
  integer = integer && x.integer;
  for (;;) {
    size_t q = p;
    // An operator with no operand after it is left unread: 1+ matches the 1 alone.
    if (!isOperator(at(in.tokens, q), op)) break;
    ++q;
    if (!operand(in, q, x)) break;
    push(op);
    values[nv++] = x.value;
    integer = integer && x.integer;
    p = q;
  }
  while (no > 0) reduce();
  result = {values[0], integer};
  pos = p;
  return true;
}

}  // namespace

// The new token spans every consumed token, parentheses included, and holds an int or a double
// according to the result's kind.
bool MathCalculatorToken::match(MatchInput& in, size_t& pos, TokenTree& out) {
  size_t p = pos;
  Operand r{};
  if (!expression(in, p, r) || !finish(r)) return false;
  if (keep) {
    Token* t = r.integer ? static_cast<Token*>(new IntegerNumberToken(keep, static_cast<int>(r.value)))
                         : static_cast<Token*>(new RealNumberToken(keep, r.value));
    placeSpan(t, in.tokens, pos, p);
    TokenTree::append(out.root(), TokenRef(t));
  }
  pos = p;
  return true;
}
