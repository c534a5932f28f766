/*
 * Turns text into tokens and tokens into a tree, and builds the config format's own lexicon and
 * grammar. The lexical analyser tries its prototype tokens at each byte, using a table of which
 * prototypes can start with which byte; it rebuilds that table whenever a prototype is added. The
 * syntactic analyser matches one top rule against the whole token list and fills the tree it is
 * given. Both report failure by returning false or, when throwErrors is set, by throwing Error
 * with an offset and length into the text.
 */
#include "corvane/config_parser/analysers.h"

#include <cstring>
#include <limits>

#include "corvane/config_parser/values.h"
#include "platform/file_map.h"

// The analyser takes ownership of the prototype, and a null one is ignored. The candidate table is
// cleared so that the next run rebuilds it including this prototype.
void LexicalAnalyser::addToken(Token* prototype) {
  if (prototype == nullptr) return;
  prototypes_.emplace_back(prototype);
  candidates_.clear();
}

bool LexicalAnalyser::fail(const char* message, uint32_t offset, uint32_t length) {
  if (throwErrors) throw Error(message, offset, length);
  return false;
}

bool LexicalAnalyser::analyse(const std::string& text) { return run(text); }

// A null text becomes the empty text and fails with "File empty". A length below 1 means the text
// runs to its first zero byte.
bool LexicalAnalyser::analyse(const char* text, int32_t length) {
  if (text == nullptr) return run({});
  if (length < 1) return run(std::string(text));
  return run(std::string(text, static_cast<size_t>(length)));
}

bool LexicalAnalyser::analyseFile(const std::string& fileName) {
  tokens_.clear();
  // The whole file, every byte of it (a zero byte does not end the text); offsets into it are
  // 32-bit. Only a regular file: a pipe or a device would hold the caller or never end.
  std::string text;
  if (!platform::readWholeFile(fileName.c_str(), text, std::numeric_limits<int32_t>::max() - 1) ||
      text.empty())
    return fail("Error opening file", 0, 0);
  return run(std::move(text));
}

bool LexicalAnalyser::run(std::string text) {
  tokens_.clear();
  if (text.empty()) return fail("File empty", 0, 0);
  // Token offsets are 32-bit, so the text is held within the int32 range.
  if (text.size() >= std::numeric_limits<int32_t>::max()) return fail("Error opening file", 0, 0);
  if (candidates_.empty()) {
    // For every byte, the prototypes that can match there, in their order.
    candidates_.resize(256);
    for (TokenRef& p : prototypes_) {
      std::bitset<256> first;
      p->firstChars(first);
      for (size_t c = 0; c < 256; ++c)
        if (first[c]) candidates_[c].push_back(p.get());
    }
  }
  // Called on every run, before any scan, so each prototype starts the new text afresh.
  for (TokenRef& p : prototypes_) p->startText();

  Token cursor;
  cursor.text = std::move(text);
  cursor.position = 0;
  const uint32_t size = static_cast<uint32_t>(cursor.text.size());
  // A guess of one token per 8 bytes, only to cut reallocation.
  tokens_.reserve(size / 8);

  // Characters no prototype knows, gathered into one token when collectUnknown is set.
  Token* unknown = nullptr;
  auto flushUnknown = [&] {
    if (unknown != nullptr) {
      tokens_.emplace_back(unknown);
      unknown = nullptr;
    }
  };

  while (cursor.position < size) {
    const uint32_t at = cursor.position;
    bool matched = false;
    for (Token* p : candidates_[static_cast<unsigned char>(cursor.text[at])]) {
      Token* produced = nullptr;
      if (!p->scan(cursor, produced)) continue;
      // The produced token is adopted before the progress check, so it is freed even when the
      // match is rejected. A null one means the text was consumed with no token added.
      TokenRef adopt(produced);
      if (cursor.position <= at) {  // a prototype that consumes nothing would loop forever
        cursor.position = at;
        continue;
      }
      matched = true;
      flushUnknown();
      if (adopt) tokens_.push_back(std::move(adopt));
      break;
    }
    if (matched) continue;
    // Without collectUnknown, the tokens found so far are discarded and the error points at the
    // single offending byte.
    if (!collectUnknown) {
      tokens_.clear();
      return fail("Unknown symbol", at, 1);
    }
    // Neighbouring unknown bytes extend one token, and the next successful match emits it before
    // its own token.
    if (unknown == nullptr) {
      unknown = new Token(true);
      unknown->place(at, at);
    }
    unknown->text += cursor.text[at];
    ++unknown->length;
    cursor.position = at + 1;
  }
  flushUnknown();
  return true;
}

// ---------------------------------------------------------------------------------------------

SyntacticAnalyser::~SyntacticAnalyser() { Rule::dismantle(top_.get()); }

// Setting the grammar that is already set leaves it intact; only a different earlier grammar is
// dismantled.
void SyntacticAnalyser::setRule(const Rule& top) {
  TokenRef old = std::move(top_);
  top_ = TokenRef(top.token());
  // The previous grammar is dismantled unless it is the new one.
  if (old && old.get() != top_.get()) Rule::dismantle(old.get());
}

// A missing tree gives false. An empty token list succeeds with an empty tree. Otherwise the rule
// must consume every token. On failure the error points at the token where matching stopped, or
// just past the last token when matching stopped at the end.
bool SyntacticAnalyser::analyse(const TokenList& tokens) {
  if (tree_ == nullptr) return false;
  tree_->clear();
  if (tokens.empty()) return true;
  MatchInput in(tokens);
  size_t pos = 0;
  bool matched = false;
  try {
    matched = top_ && top_->match(in, pos, *tree_);
  } catch (const NestingTooDeep& deep) {
    matched = false;
    pos = deep.position;
  }
  if (matched && pos == tokens.size()) return true;
  tree_->clear();
  if (!throwErrors) return false;
  if (pos < tokens.size()) throw Error("Error", tokens[pos]->offset, tokens[pos]->length);
  const Token* last = tokens.back().get();
  throw Error("Error", last->offset + last->length, 0);
}

// ---------------------------------------------------------------------------------------------

void installConfigLexicon(LexicalAnalyser& lexical) {
  lexical.addToken(new SeparatorToken(false, " "));
  lexical.addToken(new SeparatorToken(false, "\t"));
  lexical.addToken(new SeparatorToken(false, "\r\n"));
  lexical.addToken(new IdentifierToken(true));
  lexical.addToken(new DigitToken(true));
  lexical.addToken(new DataBlockToken("//", "\r\n", {}, false));
  lexical.addToken(new DataBlockToken("/*", "*/", {}, false));
  lexical.addToken(new DataBlockToken("'", "'", {"\\'", "\\\\"}, true));
  lexical.addToken(new DataBlockToken("\"", "\"", {"\\\"", "\\\\"}, true));
  for (const char* s : {";", ".", ",", "=", "+", "-", "*", "/", "{", "}", "(", ")"})
    lexical.addToken(new SeparatorToken(true, s));
}

// Recursive: a list's elements may be lists, and a block holds items that may be blocks. item and
// list are used before they are assigned. The whole text is one or more items, as in: a { b = 1; c
// = {1, 2}; }
Rule configGrammar() {
  Rule item;  // block | assignment, declared first: blocks hold items
  Rule list;  // lists hold lists

  Rule value = Rule(new MathCalculatorToken(true)) | Rule(new StringToken(true)) | Rule(new CharToken(true));
  Rule element = list | value;
  list = Rule(new BlockToken(true, new SeparatorToken(true, "{"), new SeparatorToken(true, "}"),
                             element + repeat(Rule(new SeparatorToken(false, ",")) + element, 0, -1)));
  Rule assignment = Rule(new BlockToken(
      true, new ChainToken(true, {new IdentifierToken(true), new SeparatorToken(true, "=")}),
      new SeparatorToken(true, ";"), value | list));
  Rule items = repeat(item, 1, -1);
  Rule block = Rule(new BlockToken(
      true, new ChainToken(true, {new IdentifierToken(true), new SeparatorToken(true, "{")}),
      new SeparatorToken(true, "}"), items));
  item = block | assignment;
  return items;
}
