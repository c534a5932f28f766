/*
 * Implements the grammar tokens. Each match tries to consume tokens from in.tokens starting at pos
 * and appends its output under the root of out. On success it advances pos; on failure pos stays
 * put, and sequence, repetition and block erase what they appended after a mark taken beforehand.
 * Recursion passes through ForwardRuleToken, which counts depth in the shared MatchInput, and
 * dismantle walks the cyclic grammar through parts() to cut it.
 */
#include "corvane/config_parser/rule.h"

#include <typeinfo>
#include <unordered_set>

Rule::Rule() : token_(new ForwardRuleToken) {}

Rule::Rule(Token* token) : token_(token) {}

Rule& Rule::operator=(const Rule& other) {
  // A declared rule keeps its ForwardRuleToken and only retargets it, so rules built from it
  // earlier see the new content. Assigning a forward its own token is skipped, since that would
  // make it point at itself.
  if (auto* forward = dynamic_cast<ForwardRuleToken*>(token_.get()); forward != nullptr) {
    if (other.token_.get() != forward) forward->setTarget(other.token_);
  } else {
    token_ = other.token_;
  }
  return *this;
}

void Rule::dismantle(Token* top) {
  if (top == nullptr) return;
  // The walk uses a stack and a seen set, so cycles and shared parts are visited once and a deep
  // grammar does not recurse.
  std::unordered_set<Token*> seen;
  std::vector<Token*> stack{top};
  std::vector<TokenRef> forwards;  // kept alive until every link is cut
  while (!stack.empty()) {
    Token* t = stack.back();
    stack.pop_back();
    if (t == nullptr || !seen.insert(t).second) continue;
    auto* composite = dynamic_cast<CompositeToken*>(t);
    if (composite == nullptr) continue;
    composite->parts(stack);
    if (auto* forward = dynamic_cast<ForwardRuleToken*>(t); forward != nullptr) forwards.emplace_back(forward);
  }
  // Links are cut only after the walk, while every forward is still held, so no token on the way
  // is freed early.
  for (TokenRef& f : forwards) static_cast<ForwardRuleToken*>(f.get())->unlink();
}

Rule operator+(const Rule& first, const Rule& second) { return Rule(new AndRuleToken(first, second)); }
Rule operator|(const Rule& first, const Rule& second) { return Rule(new OrRuleToken(first, second)); }
Rule repeat(const Rule& rule, int min, int max) { return Rule(new CountRuleToken(rule, min, max)); }

// ---------------------------------------------------------------------------------------------

AndRuleToken::AndRuleToken(const Rule& first, const Rule& second)
    : CompositeToken(true), first_(first.token()), second_(second.token()) {}

bool AndRuleToken::match(MatchInput& in, size_t& pos, TokenTree& out) {
  if (!first_ || !second_) return false;
  // On a failure of the second part, everything after the root's last child before this match is
  // erased, so a half-matched sequence leaves no output.
  TokenTree::node* mark = out.root()->last;
  size_t p = pos;
  if (!first_->match(in, p, out)) return false;
  if (!second_->match(in, p, out)) {
    TokenTree::eraseAfter(out.root(), mark);
    return false;
  }
  pos = p;
  return true;
}

void AndRuleToken::parts(std::vector<Token*>& out) const {
  out.push_back(first_.get());
  out.push_back(second_.get());
}

OrRuleToken::OrRuleToken(const Rule& first, const Rule& second)
    : CompositeToken(true), first_(first.token()), second_(second.token()) {}

bool OrRuleToken::match(MatchInput& in, size_t& pos, TokenTree& out) {
  // The second branch is tried only if the first fails, and it relies on the failed branch having
  // left pos and out unchanged.
  return (first_ && first_->match(in, pos, out)) || (second_ && second_->match(in, pos, out));
}

void OrRuleToken::parts(std::vector<Token*>& out) const {
  out.push_back(first_.get());
  out.push_back(second_.get());
}

CountRuleToken::CountRuleToken(const Rule& rule, int min, int max)
    : CompositeToken(true), rule_(rule.token()), min_(min), max_(max) {}

bool CountRuleToken::match(MatchInput& in, size_t& pos, TokenTree& out) {
  if (!rule_) return false;
  TokenTree::node* mark = out.root()->last;
  size_t p = pos;
  int n = 0;
  // A max_ of zero or less means no upper limit. With min 2 on "a", one match gives n = 1 < 2, so
  // its output is erased and the match fails.
  while (max_ <= 0 || n < max_) {
    size_t q = p;
    if (!rule_->match(in, q, out)) break;
    ++n;
    bool consumed = q != p;
    p = q;
    // An empty match would repeat forever.
    if (p >= in.tokens.size() || !consumed) break;
  }
  if (n < min_) {
    TokenTree::eraseAfter(out.root(), mark);
    return false;
  }
  pos = p;
  return true;
}

void CountRuleToken::parts(std::vector<Token*>& out) const { out.push_back(rule_.get()); }

bool ForwardRuleToken::match(MatchInput& in, size_t& pos, TokenTree& out) {
  if (!target_) return false;
  // The depth lives in the shared MatchInput, so kMaxNesting bounds the total recursion of one
  // analysis.
  if (++in.depth > kMaxNesting) throw NestingTooDeep{pos};
  bool ok = target_->match(in, pos, out);
  --in.depth;
  return ok;
}

void ForwardRuleToken::parts(std::vector<Token*>& out) const { out.push_back(target_.get()); }

// ---------------------------------------------------------------------------------------------

namespace {
// Matches one token of a chain or the delimiters of a block. Lexical prototypes compare the
// current token directly; others match in a scratch tree and give their first output.
TokenRef matchOne(Token* proto, MatchInput& in, size_t& pos) {
  if (proto->isLexical()) {
    if (pos >= in.tokens.size() || !proto->accepts(in.tokens[pos].get())) return {};
    return in.tokens[pos++];
  }
  // The exact-type test sends only plain chains here; they produce their node directly, without a
  // scratch tree.
  if (typeid(*proto) == typeid(ChainToken)) return static_cast<ChainToken*>(proto)->produce(in, pos);
  TokenTree scratch;
  size_t p = pos;
  // Other tokens match into a throwaway tree; only their first output node is taken, and pos moves
  // only if something came out.
  if (!proto->match(in, p, scratch) || scratch.empty()) return {};
  pos = p;
  return *scratch.begin();
}

void placeSpan(Token* t, const MatchInput& in, size_t from, size_t to) {
  // Spans from the start of the first consumed token to the end of the last; with nothing consumed
  // the token keeps its place.
  if (to <= from) return;
  const Token* a = in.tokens[from].get();
  const Token* b = in.tokens[to - 1].get();
  t->place(a->offset, b->offset + b->length);
}
}  // namespace

ChainToken::ChainToken(bool keepIt, std::initializer_list<Token*> items) : CompositeToken(keepIt) {
  for (Token* t : items)
    if (t != nullptr) items_.emplace_back(t);  // a null may end the list, as in the C form
}

TokenRef ChainToken::produce(MatchInput& in, size_t& pos) {
  size_t p = pos;
  std::vector<TokenRef> got;
  got.reserve(items_.size());
  for (const TokenRef& item : items_) {
    TokenRef t = matchOne(item.get(), in, p);
    if (!t) return {};
    // Items that are not kept still consume input but are left out of the produced chain and its
    // text.
    if (item->keep) got.push_back(std::move(t));
  }
  auto* chain = new ChainToken(keep, {});
  chain->items_ = std::move(got);
  for (const TokenRef& t : chain->items_) chain->text += t->text;
  placeSpan(chain, in, pos, p);
  pos = p;
  return TokenRef(chain);
}

bool ChainToken::match(MatchInput& in, size_t& pos, TokenTree& out) {
  TokenRef chain = produce(in, pos);
  if (!chain) return false;
  if (keep) TokenTree::append(out.root(), std::move(chain));
  return true;
}

bool ChainToken::equals(const Token* other, bool ignoreCase) const {
  if (!isSameType(other)) return false;
  auto* o = static_cast<const ChainToken*>(other);
  if (o->items_.size() != items_.size()) return false;
  for (size_t i = 0; i < items_.size(); ++i)
    if (!items_[i]->equals(o->items_[i].get(), ignoreCase)) return false;
  return true;
}

void ChainToken::parts(std::vector<Token*>& out) const {
  for (const TokenRef& t : items_) out.push_back(t.get());
}

void ChainToken::setItem(size_t index, TokenRef item) {
  items_.at(index) = std::move(item);
  text.clear();
  for (const TokenRef& t : items_) text += t->text;
}

// ---------------------------------------------------------------------------------------------

BlockToken::BlockToken(bool keepIt, Token* open, Token* close, const Rule& rule)
    : CompositeToken(keepIt), open_(open), close_(close), rule_(rule.token()) {
  refreshText();
}

BlockToken::BlockToken(bool keepIt, TokenRef open, TokenRef close)
    : CompositeToken(keepIt), open_(std::move(open)), close_(std::move(close)) {
  refreshText();
}

void BlockToken::refreshText() {
  text.clear();
  if (open_) text += open_->text;
  if (close_) text += close_->text;
}

bool BlockToken::match(MatchInput& in, size_t& pos, TokenTree& out) {
  if (!open_ || !close_) return false;
  size_t p = pos;
  TokenRef open = matchOne(open_.get(), in, p);
  if (!open) return false;
  TokenTree::node* root = out.root();
  TokenTree::node* mark = root->last;
  // The rule's output goes straight under the root, after mark, until the close token is found.
  if (rule_ && !rule_->match(in, p, out)) return false;
  TokenRef close = matchOne(close_.get(), in, p);
  if (!close) {
    TokenTree::eraseAfter(root, mark);
    return false;
  }
  if (keep) {
    auto* block = new BlockToken(keep, std::move(open), std::move(close));
    placeSpan(block, in, pos, p);
    // The new block goes where the rule's output began, at mark's next node or the root's first
    // child, and the rule's output that follows it becomes its children.
    auto at = TokenTree::insert({root, mark != nullptr ? mark->next : root->first}, TokenRef(block));
    TokenTree::moveChildrenAfter(root, at.get(), at.get());
  } else {
    // A block that is not kept consumes its input and drops the rule's output too.
    TokenTree::eraseAfter(root, mark);
  }
  pos = p;
  return true;
}

bool BlockToken::equals(const Token* other, bool ignoreCase) const {
  if (!isSameType(other)) return false;
  auto* o = static_cast<const BlockToken*>(other);
  if (!open_ || !close_ || !o->open_ || !o->close_) return false;
  return open_->equals(o->open_.get(), ignoreCase) && close_->equals(o->close_.get(), ignoreCase);
}

void BlockToken::parts(std::vector<Token*>& out) const {
  out.push_back(open_.get());
  out.push_back(close_.get());
  out.push_back(rule_.get());
}
