// The two stages that read the configuration language. The LexicalAnalyser cuts a text into
// lexical tokens with its list of prototypes, tried in order at every position; the
// SyntacticAnalyser matches that token list against a grammar (a Rule) and fills a tree of tokens.
// Both report failures as exceptions of their own Error class (message, offset, length into the
// text), or as false when throwErrors is off. One thread at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "corvane/config_parser/rule.h"
#include "corvane/config_parser/token.h"
#include "corvane/export.h"

class CORVANE_API LexicalAnalyser {
 public:
  struct CORVANE_API Error : std::exception {
    Error(std::string m, uint32_t o, uint32_t l) : message(std::move(m)), offset(o), length(l) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
    uint32_t offset;
    uint32_t length;
  };

  LexicalAnalyser() = default;
  LexicalAnalyser(const LexicalAnalyser&) = delete;
  LexicalAnalyser& operator=(const LexicalAnalyser&) = delete;

  // Appends a prototype (adopting the new token); a null pointer is ignored.
  void addToken(Token* prototype);
  bool analyse(const std::string& text);
  // A length below 1 means the text is zero-terminated.
  bool analyse(const char* text, int32_t length);
  // Reads the file whole and analyses it.
  bool analyseFile(const std::string& fileName);

  const TokenList& tokens() const { return tokens_; }
  void clearTokens() { tokens_.clear(); }

  bool collectUnknown = false;
  bool throwErrors = true;

 private:
  bool run(std::string text);
  bool fail(const char* message, uint32_t offset, uint32_t length);

  std::vector<TokenRef> prototypes_;
  std::vector<std::vector<Token*>> candidates_;  // by first byte; built on first use
  TokenList tokens_;
};

class CORVANE_API SyntacticAnalyser {
 public:
  struct CORVANE_API Error : std::exception {
    Error(std::string m, uint32_t o, uint32_t l) : message(std::move(m)), offset(o), length(l) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
    uint32_t offset;
    uint32_t length;
  };

  SyntacticAnalyser() = default;
  // Dismantles the grammar it was given (see Rule::dismantle).
  ~SyntacticAnalyser();
  SyntacticAnalyser(const SyntacticAnalyser&) = delete;
  SyntacticAnalyser& operator=(const SyntacticAnalyser&) = delete;

  void setRule(const Rule& top);
  void setTree(TokenTree* tree) { tree_ = tree; }  // not owned
  // Clears the tree and matches the whole token list. On failure the tree stays empty.
  bool analyse(const TokenList& tokens);

  bool throwErrors = true;

 private:
  TokenRef top_;
  TokenTree* tree_ = nullptr;
};

// The configuration language: the lexical prototypes in their order, and the grammar.
CORVANE_API void installConfigLexicon(LexicalAnalyser& lexical);
CORVANE_API Rule configGrammar();
