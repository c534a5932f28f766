// Element names of compound files: UTF-16 in the file, UTF-8 at our interfaces. Names compare
// without case, by the format's rule: the shorter name first, then unit by unit upper-cased.
// Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace cfb {

inline constexpr size_t kMaxNameUnits = 31;  // UTF-16 units, the terminator not counted

// The name an element may be given: valid UTF-8 of 1 to 31 UTF-16 units, none of them '/',
// '\\', ':' or '!'. False (out untouched) otherwise.
bool nameFromUtf8(std::string_view utf8, std::u16string& out);

// UTF-8 of a stored name; an unpaired surrogate becomes U+FFFD.
std::string nameToUtf8(std::u16string_view name);

// The upper case of one UTF-16 unit: the letters of the Latin, Greek and Cyrillic blocks and of
// the full-width Latin forms; every other unit is itself.
char16_t upperUnit(char16_t c);

// The name upper-cased unit by unit: equal keys mean the same element.
std::u16string nameKey(std::u16string_view name);

// The format's order of sibling names: negative, zero or positive.
int compareNames(std::u16string_view a, std::u16string_view b);

}  // namespace cfb
