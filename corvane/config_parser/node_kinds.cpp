/*
 * Tells tree nodes apart by comparing them with three prototype blocks built once per process, and
 * makes and renames named nodes. A block or assignment is a BlockToken whose open token is a chain
 * of an identifier and a separator, so its name is item 0 of that chain. A list is a bare "{" "}"
 * block, and comparison uses BlockToken::equals, which checks only the open and close tokens.
 */
#include "corvane/config_parser/node_kinds.h"

#include "corvane/config_parser/rule.h"
#include "corvane/config_parser/small_pool.h"

namespace config_kinds {
namespace {

struct Prototypes {
  TokenRef block, assignment, list;
};

TokenRef namedBlock(const char* open, const char* close) {
  TokenRef chain(new ChainToken(true, {new IdentifierToken(true), new SeparatorToken(true, open)}));
  return TokenRef(new BlockToken(true, chain, TokenRef(new SeparatorToken(true, close))));
}

// Built on first use and kept for the life of the process.
Prototypes makePrototypes() {
  corvane::ArenaScope heap(nullptr);  // they live as long as the process, never in a parse's arena
  TokenRef list(new BlockToken(true, TokenRef(new SeparatorToken(true, "{")), TokenRef(new SeparatorToken(true, "}"))));
  return Prototypes{namedBlock("{", "}"), namedBlock("=", ";"), list};
}

const Prototypes& prototypes() {
  // Built once, on the first call; C++ makes the initialisation of a function-local static
  // thread-safe.
  static const Prototypes p = makePrototypes();
  return p;
}

ChainToken* nameChain(const Token* t) {
  if (!isItem(t)) return nullptr;
  return static_cast<ChainToken*>(static_cast<const BlockToken*>(t)->open());
}

}  // namespace

bool isBlock(const Token* t) { return t != nullptr && prototypes().block->equals(t, false); }
bool isAssignment(const Token* t) { return t != nullptr && prototypes().assignment->equals(t, false); }
bool isList(const Token* t) { return t != nullptr && prototypes().list->equals(t, false); }

const std::string& nameOf(const Token* t) {
  static const std::string none;
  ChainToken* chain = nameChain(t);
  return chain != nullptr ? chain->items()[0]->text : none;
}

bool rename(Token* t, const std::string& name) {
  ChainToken* chain = nameChain(t);
  if (chain == nullptr) return false;
  chain->setItem(0, TokenRef(new IdentifierToken(true, name)));
  // The block's text includes its open chain's text, so it must be recomputed after the name
  // changes.
  static_cast<BlockToken*>(t)->refreshText();
  return true;
}

namespace {
Token* newItem(const std::string& name, const char* open, const char* close) {
  TokenRef chain(new ChainToken(true, {new IdentifierToken(true, name), new SeparatorToken(true, open)}));
  auto* block = new BlockToken(true, chain, TokenRef(new SeparatorToken(true, close)));
  block->valid = true;
  return block;
}
}  // namespace

Token* newBlock(const std::string& name) { return newItem(name, "{", "}"); }
Token* newAssignment(const std::string& name) { return newItem(name, "=", ";"); }

}  // namespace config_kinds
