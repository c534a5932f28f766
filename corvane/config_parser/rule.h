// Grammars of the configuration language: tokens that match sequences of lexical tokens (chains,
// blocks) and the Rule combinators (sequence, ordered choice, repetition) that a grammar is
// built of at run time.
//
// A Rule is a shared handle to one token. A Rule declared empty and assigned later is how a
// recursive grammar is written: every rule built from it before the assignment sees the content.
// Such a grammar is a cycle of counted references; whoever owns it calls Rule::dismantle on its
// top rule when done (the SyntacticAnalyser does, for the rule it was given), which cuts the
// recursive links so that every token is freed.
// One thread at a time.
#pragma once

#include <initializer_list>
#include <vector>

#include "corvane/config_parser/token.h"
#include "corvane/export.h"

class CORVANE_API Rule {
 public:
  Rule();  // declared empty: its content comes with a later assignment
  Rule(Token* token);  // NOLINT: adopts a new token
  Rule(const Rule&) = default;
  Rule(Rule&&) = default;
  // Assigning to a declared rule gives it its content, which every rule built from it sees;
  // assigning to any other rule makes it a handle to the other rule's token.
  Rule& operator=(const Rule& other);
  Rule& operator=(Rule&& other) { return *this = static_cast<const Rule&>(other); }
  ~Rule() = default;

  Token* token() const { return token_.get(); }

  // Cuts the recursive links of the grammar reachable from `top`; afterwards its declared rules
  // are empty again and match nothing.
  static void dismantle(Token* top);

 private:
  TokenRef token_;
};

// Sequence (an AndRuleToken), ordered choice (an OrRuleToken) and repetition between min and
// max times, max -1 for no limit (a CountRuleToken).
CORVANE_API Rule operator+(const Rule& first, const Rule& second);
CORVANE_API Rule operator|(const Rule& first, const Rule& second);
CORVANE_API Rule repeat(const Rule& rule, int min, int max);

// Tokens that hold other tokens list them for Rule::dismantle.
class CORVANE_API CompositeToken : public Token {
 public:
  using Token::Token;
  virtual void parts(std::vector<Token*>& out) const = 0;
};

class CORVANE_API AndRuleToken : public CompositeToken {
 public:
  AndRuleToken(const Rule& first, const Rule& second);
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  Token* clone() const override { return new AndRuleToken(*this); }
  void parts(std::vector<Token*>& out) const override;

 private:
  TokenRef first_, second_;
};

class CORVANE_API OrRuleToken : public CompositeToken {
 public:
  OrRuleToken(const Rule& first, const Rule& second);
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  Token* clone() const override { return new OrRuleToken(*this); }
  void parts(std::vector<Token*>& out) const override;

 private:
  TokenRef first_, second_;
};

class CORVANE_API CountRuleToken : public CompositeToken {
 public:
  CountRuleToken(const Rule& rule, int min, int max);
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  Token* clone() const override { return new CountRuleToken(*this); }
  void parts(std::vector<Token*>& out) const override;

 private:
  TokenRef rule_;
  int min_, max_;
};

// The content of a declared Rule, filled in by the assignment. Every pass through it counts as
// one level of nesting: recursion deeper than kMaxNesting stops the analysis.
class CORVANE_API ForwardRuleToken : public CompositeToken {
 public:
  ForwardRuleToken() : CompositeToken(true) {}
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  Token* clone() const override { return new ForwardRuleToken(*this); }
  void parts(std::vector<Token*>& out) const override;
  void setTarget(TokenRef target) { target_ = std::move(target); }
  void unlink() { target_.reset(); }

 private:
  TokenRef target_;
};

// t1, t2, ... in order; produces one node, a copy of the chain that holds the matched tokens, its
// text their texts joined.
class CORVANE_API ChainToken : public CompositeToken {
 public:
  ChainToken(bool keepIt, std::initializer_list<Token*> items);  // adopts the new tokens
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  // Same type and pairwise equal items (an empty identifier matches any name).
  bool equals(const Token* other, bool ignoreCase) const override;
  Token* clone() const override { return new ChainToken(*this); }
  void parts(std::vector<Token*>& out) const override;

  // The copy holding the matched tokens, or null; pos advances on success.
  TokenRef produce(MatchInput& in, size_t& pos);

  const std::vector<TokenRef>& items() const { return items_; }
  // Replaces one item and recomputes the text.
  void setItem(size_t index, TokenRef item);

 private:
  std::vector<TokenRef> items_;
};

// open, the rule, close; produces one node, a copy of the block holding the matched open and close
// tokens, with the rule's output as its children. Two blocks are equal (of the same kind) when
// their open and close tokens are.
class CORVANE_API BlockToken : public CompositeToken {
 public:
  BlockToken(bool keepIt, Token* open, Token* close, const Rule& rule);  // adopts open and close
  BlockToken(bool keepIt, TokenRef open, TokenRef close);                // a produced block
  bool match(MatchInput& in, size_t& pos, TokenTree& out) override;
  bool equals(const Token* other, bool ignoreCase) const override;
  Token* clone() const override { return new BlockToken(*this); }
  void parts(std::vector<Token*>& out) const override;

  Token* open() const { return open_.get(); }
  Token* close() const { return close_.get(); }
  // Recomputes the text after a change of the open token.
  void refreshText();

 private:
  TokenRef open_, close_, rule_;
};
