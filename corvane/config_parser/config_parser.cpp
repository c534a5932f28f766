/*
 * Owns and drives the parse of configuration text: a lexical analyser turns the text into tokens,
 * and a syntactic one turns those tokens into the shared tree, whose tokens and nodes come from a
 * ParseArena. Each parse empties the tree, rewinds or replaces the arena, and runs both analysers
 * inside an ArenaScope, reporting any analyser exception as false. Walking starts at the tree's
 * first top-level item. The save forms turn the tree into text and refuse any text the language
 * could not read back.
 */
#include "corvane/config_parser/config_parser.h"

#include <cstring>
#include <limits>
#include <new>

#include "corvane/config_parser/analysers.h"
#include "corvane/config_parser/node_kinds.h"
#include "corvane/config_parser/small_pool.h"
#include "corvane/config_parser/text_format.h"
#include "platform/atomic_file.h"
#include "platform/file_map.h"

ConfigParser::ConfigParser() {
  arena_ = new corvane::ParseArena;
  tree_ = new TokenTree;
  lexical_ = new LexicalAnalyser;
  syntactic_ = new SyntacticAnalyser;
  // The lexicon and grammar are installed before any parse can run, and initialized_ is set last.
  installConfigLexicon(*lexical_);
  syntactic_->setRule(configGrammar());
  syntactic_->setTree(tree_);
  initialized_ = true;
}

ConfigParser::~ConfigParser() {
  // The tree is emptied before the analysers and the tree are deleted. The arena is retired, not
  // deleted, so tokens still held outside the tree keep their memory.
  clearTree();
  delete syntactic_;
  delete lexical_;
  delete tree_;
  arena_->retire();
}

namespace {
// A parse allocates its tokens and nodes from the parser's arena, started over each time (a new
// one when something of the previous tree is still alive).
corvane::ParseArena* freshArena(corvane::ParseArena* arena) {
  if (arena->rewind()) return arena;
  arena->retire();
  return new corvane::ParseArena;
}
}  // namespace

void ConfigParser::reset() {
  clearTree();
  arena_->trim();  // the memory of the old tree goes back
}

void ConfigParser::clearTree() {
  if (!tree_->empty()) tree_->clear();
}

bool ConfigParser::parse(const std::string& fileName) {
  if (!initialized_) return false;
  clearTree();  // its memory is used again
  // Clearing the tree first is what lets freshArena rewind. A token still referenced elsewhere
  // forces a new arena.
  arena_ = freshArena(arena_);
  corvane::ArenaScope scope(arena_);
  bool ok = false;
  try {
    // The syntactic stage runs only when the lexical one succeeded. With throwErrors on by
    // default, failures arrive as the Error exceptions caught below.
    ok = lexical_->analyseFile(fileName) && syntactic_->analyse(lexical_->tokens());
  } catch (const LexicalAnalyser::Error&) {
    ok = false;
  } catch (const SyntacticAnalyser::Error&) {
    ok = false;
  }
  lexical_->clearTokens();  // the tree keeps what it needs
  // Only a successful file parse sets the name save() uses, so a failed one keeps the previous
  // name.
  if (ok) fileName_ = fileName;
  return ok;
}

bool ConfigParser::parse(const char* text, int32_t length) {
  if (!initialized_) return false;
  clearTree();  // its memory is used again
  arena_ = freshArena(arena_);
  corvane::ArenaScope scope(arena_);
  bool ok = false;
  try {
    // A text parse leaves fileName_ as it was, so save() still targets the last parsed file.
    ok = lexical_->analyse(text, length) && syntactic_->analyse(lexical_->tokens());
  } catch (const LexicalAnalyser::Error&) {
    ok = false;
  } catch (const SyntacticAnalyser::Error&) {
    ok = false;
  }
  lexical_->clearTokens();
  return ok;
}

ConfigParser::iterator ConfigParser::begin() {
  iterator it(tree_, tree_->begin(), true);
  // The root's first child may not be an item, and ++ skips from it to the next one.
  if (!it.isEnd() && !config_kinds::isItem(*it)) ++it;
  return it;
}

ConfigParser::iterator ConfigParser::end() { return iterator(tree_, tree_->end(), true); }

ConfigParser::iterator ConfigParser::find(const std::string& name) {
  iterator last = end();
  // The comparison is exact and the first match wins.
  for (iterator it = begin(); it != last; ++it)
    if (config_kinds::nameOf(*it) == name) return it;
  return last;
}

std::string ConfigParser::text() const { return config_text::treeText(*tree_); }

bool ConfigParser::save() {
  if (!initialized_ || fileName_.empty()) return false;
  return save(fileName_);
}

bool ConfigParser::save(const std::string& fileName) {
  if (!initialized_) return false;
  bool readable = false;
  std::string lines = config_text::treeText(*tree_, &readable);
  if (!readable) return false;  // the old file is better than one that cannot be read
  // The language needs carriage return + line feed at every line end.
  std::string file;
  // This reserves room for about one added carriage return per 16 characters. More line ends
  // simply grow the string.
  file.reserve(lines.size() + lines.size() / 16);
  for (char c : lines) {
    // For example, "a = 1;\n" becomes "a = 1;\r\n".
    if (c == '\n') file += '\r';
    file += c;
  }
  return platform::replaceFile(fileName.c_str(), file.data(), file.size());
}

bool ConfigParser::save(char** text, int32_t& size) {
  if (!initialized_ || text == nullptr) return false;
  bool readable = false;
  std::string s = config_text::treeText(*tree_, &readable);
  // The limit keeps size, which counts the terminating zero, within int32_t.
  if (!readable || s.size() >= static_cast<size_t>(INT32_MAX)) return false;
  char* buffer = new (std::nothrow) char[s.size() + 1];
  // On every failure *text is left untouched.
  if (buffer == nullptr) return false;
  std::memcpy(buffer, s.data(), s.size());
  buffer[s.size()] = 0;
  *text = buffer;
  size = static_cast<int32_t>(s.size() + 1);
  return true;
}

bool ConfigParser::dump(const std::string& fileName) const {
  std::string out;
  std::vector<const TokenTree::node*> stack;
  // Top-level nodes are pushed from last to first so the first is popped first. The root itself is
  // never written.
  for (const TokenTree::node* n = tree_->root()->last; n != nullptr; n = n->prev) stack.push_back(n);
  while (!stack.empty()) {
    const TokenTree::node* n = stack.back();
    stack.pop_back();
    // Top-level items have depth 0 and no indent, e.g. "b{}" followed by "  x=;".
    out.append(static_cast<size_t>(TokenTree::depth(n)) * 2, ' ');
    if (n->value) out += n->value->text;
    out += '\n';
    // Pushing the children in reverse gives a depth-first, pre-order listing without recursion.
    for (const TokenTree::node* c = n->last; c != nullptr; c = c->prev) stack.push_back(c);
  }
  return platform::replaceFile(fileName.c_str(), out.data(), out.size());
}

bool ConfigParser::getRowAndTextFromOffset(const std::string& fileName, unsigned long offset, unsigned long length,
                                           unsigned long* row, std::string* text) {
  std::string all;
  // An empty file, or an offset at or past its end, fails. The read is capped at the int32_t
  // maximum.
  if (!platform::readWholeFile(fileName.c_str(), all, std::numeric_limits<int32_t>::max()) ||
      all.empty() || offset >= all.size())
    return false;
  unsigned long r = 1;
  size_t from = 0;
  for (;;) {
    // This counts the line breaks before offset, stepping two characters over each, which assumes
    // CR LF. For "a = 1;\r\nb = 2;\r\nc = ;\r\n" and offset 20, the breaks at 6 and 14 give row 3,
    // and the next break at 22 lies past the offset.
    size_t brk = all.find_first_of("\r\n", from);
    if (brk == std::string::npos || brk >= offset) break;
    ++r;
    from = brk + 2;
  }
  if (row != nullptr) *row = r;
  // substr shortens the result when offset + length runs past the end of the file.
  if (text != nullptr) *text = all.substr(offset, length);
  return true;
}
