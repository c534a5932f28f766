// Node kinds of the configuration tree, recognised by comparison with three process-wide
// prototype blocks (a name and "{" ... "}", a name and "=" ... ";", "{" ... "}"), an empty name
// matching any name; and the makers of new nodes for the iterator's inserts. Internal.
#pragma once

#include <string>

#include "corvane/config_parser/token.h"

namespace config_kinds {

bool isBlock(const Token* t);
bool isAssignment(const Token* t);
bool isList(const Token* t);
inline bool isItem(const Token* t) { return isBlock(t) || isAssignment(t); }

// The name of a block or assignment, "" for anything else.
const std::string& nameOf(const Token* t);
// Renames a block or assignment; false for anything else.
bool rename(Token* t, const std::string& name);

Token* newBlock(const std::string& name);
Token* newAssignment(const std::string& name);

}  // namespace config_kinds
