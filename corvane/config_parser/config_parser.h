// ConfigParser: reads a file (or a text) of the configuration language into a tree of tokens,
// lets callers walk and edit it through ConfigParser::iterator, and writes it back as text.
//
// The tree's root has no token; its children are the file's items. Items are blocks (a name and
// child items) and assignments (a name and one value or list); lists hold values and lists.
// Iterators are plain positions in the tree: parse, reset, erase and the parser's destruction
// invalidate them. Parse failures are reported only as false. One thread at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <list>
#include <string>
#include <vector>

#include "corvane/config_parser/token.h"
#include "corvane/export.h"

class LexicalAnalyser;
class SyntacticAnalyser;
namespace corvane {
class ParseArena;
}

class CORVANE_API ConfigParser {
 public:
  // Thrown by the iterator operations that cannot answer.
  struct CORVANE_API Error : std::exception {
    const char* what() const noexcept override { return "ConfigParser::Error"; }
  };

  class CORVANE_API iterator {
   public:
    enum Type { Unknown = 0, Block = 1, Int = 2, Double = 3, String = 4, List = 5 };

    iterator() = default;
    iterator(TokenTree* tree, TokenTree::sibling_iterator node, bool named);

    // The current node's token; null at the end or without a tree.
    Token* operator*() const;
    // To the next sibling (a named iterator skips what is neither block nor assignment).
    iterator& operator++();
    iterator operator++(int);
    bool operator==(const iterator& o) const { return tree_ == o.tree_ && node_ == o.node_; }
    bool operator!=(const iterator& o) const { return !(*this == o); }

    bool isEnd() const { return node_.isEnd(); }
    bool isLast() const;

    // The children of the current item: a list's elements (unnamed) or the items of a block.
    iterator begin() const;
    iterator end() const;
    iterator find(const std::string& name) const;

    std::string name() const;
    // Names are identifiers: ConfigParser::Error for an empty name or any other that the
    // language could not read back.
    bool setName(const std::string& name);
    Type getType() const;

    bool getInt(int& v) const;
    bool getDouble(double& v) const;
    bool getString(std::string& v) const;
    bool getBool(bool& v) const;
    bool get(int& v) const { return getInt(v); }
    bool get(double& v) const { return getDouble(v); }
    bool get(std::string& v) const { return getString(v); }
    bool get(bool& v) const { return getBool(v); }
    bool get(float& v) const;

    // The value, or ConfigParser::Error.
    int getInt() const;
    double getDouble() const;
    float getFloat() const;
    std::string getString() const;
    bool getBool() const;

    // A value keeps its kind: each setter replaces only a value of its own kind.
    bool setInt(int v);
    bool setDouble(double v);
    bool setString(const std::string& v);
    bool setBool(bool v);
    bool set(int v) { return setInt(v); }
    bool set(double v) { return setDouble(v); }
    bool set(const std::string& v) { return setString(v); }
    bool set(const char* v) { return setString(v); }  // not set(bool)
    bool set(bool v) { return setBool(v); }
    bool set(float v) { return setDouble(v); }
    bool setFloat(float v) { return setDouble(v); }

    // Inserts before the current position (appends at the end); the result stands on the new node.
    // Items go into blocks or the top level, values into lists; elsewhere nothing is inserted and
    // a default iterator is returned.
    iterator insertBlock(const std::string& name);
    iterator insertInt(int v);
    iterator insertDouble(double v);
    iterator insertString(const std::string& v);
    iterator insertFloat(float v) { return insertDouble(v); }
    iterator insertBool(bool v) { return insertInt(v ? 1 : 0); }
    iterator insertInt(const std::string& name, int v);
    iterator insertDouble(const std::string& name, double v);
    iterator insertString(const std::string& name, const std::string& v);
    iterator insertFloat(const std::string& name, float v);
    iterator insertBool(const std::string& name, bool v);

    // Removes the current node with its subtree; the result stands on the following sibling.
    iterator erase();

    bool getList(std::list<std::string>& out) const;
    bool getVector(std::vector<int>& out) const;

   private:
    Token* valueToken() const;
    bool canInsert() const;
    iterator insertValue(Token* value);
    iterator named(const std::string& name, iterator it);
    void skipUnnamed();

    bool named_ = true;
    TokenTree::sibling_iterator node_;
    TokenTree* tree_ = nullptr;
  };

  ConfigParser();
  virtual ~ConfigParser();
  // One parser owns its tree and analysers.
  ConfigParser(const ConfigParser&) = delete;
  ConfigParser& operator=(const ConfigParser&) = delete;

  bool isInitialized() const { return initialized_; }
  // Empties the tree and gives its memory back.
  void reset();
  // Parses a file; on success its name is kept for save().
  bool parse(const std::string& fileName);
  // Parses a text (zero-terminated when length < 1).
  bool parse(const char* text, int32_t length);

  iterator begin();
  iterator end();
  iterator find(const std::string& name);

  // Writes the tree to the file of the last successful parse. The save operations fail when the
  // tree holds a block or list emptied by erase, whose text the language could not read again.
  bool save();
  // Writes the tree to a file with carriage return + line feed line ends; the file is replaced
  // atomically.
  bool save(const std::string& fileName);
  // The text of the tree (line feeds only) in a new buffer of `size` characters including the
  // terminating zero; the caller releases it with delete[].
  bool save(char** text, int32_t& size);

  // The text of the tree (line feeds only), also when save would refuse it.
  std::string text() const;

 private:
  friend struct ConfigParserTestPeer;
  void clearTree();
  // Writes every node depth first, one per line, two spaces per depth level.
  bool dump(const std::string& fileName) const;
  // The row (from 1) of `offset` in a file and the `length` characters there.
  static bool getRowAndTextFromOffset(const std::string& fileName, unsigned long offset, unsigned long length,
                                      unsigned long* row, std::string* text);

  bool initialized_ = false;
  std::string fileName_;
  TokenTree* tree_ = nullptr;
  LexicalAnalyser* lexical_ = nullptr;
  SyntacticAnalyser* syntactic_ = nullptr;
  corvane::ParseArena* arena_ = nullptr;  // the memory of the parsed tree
};
