// How values and trees of the configuration language are written as text. Internal to the
// parser; locale-independent.
#pragma once

#include <string>

#include "corvane/config_parser/token.h"

namespace config_text {

// Decimal, as the C runtime's _itoa with radix 10.
void appendInt(std::string& out, int v);
// Ten significant digits as the C runtime's _gcvt writes them ("2.", "0.5", "1.5e-003"); an
// infinity or NaN as an expression that evaluates to it.
void appendReal(std::string& out, double v);
// Between double quotes, with the language's escapes.
void appendString(std::string& out, const std::string& v);
// The text of a whole tree, line feeds only. `readable` tells whether the language can read the
// text again: an emptied block or list, or an assignment without a value, has no text in it.
std::string treeText(const TokenTree& tree, bool* readable = nullptr);

}  // namespace config_text
