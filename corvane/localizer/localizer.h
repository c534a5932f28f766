// Localizer: texts looked up in a file of translations written in the configuration language,
// one assignment per text: `key = "translation";`. A text's key is the text with every character
// named in the symbols file replaced by that character's name (so that texts with blanks or
// punctuation make identifiers). A text without a translation is answered as it is and, the
// first time it is asked for, appended to the file as `/*INSERTED*/ key = "text";`, so the file
// gathers what is still to be translated.
//
// The symbols file (the store "Simbols") holds `name = code;` items. A symbols file that cannot
// be read, or a translation file that does not parse, leaves the localiser disabled: it answers
// every text as it is and writes nothing. A translation file that does not exist is made at the
// first insertion. Failures are written to the debug output and the global log, beginning with
// "Error:". The file is rewritten whole at each insertion and replaced atomically, so it never
// stops parsing halfway through a write.
//
// One thread at a time per localiser; two localisers of one file in two processes may each
// lose the other's insertions.
#pragma once

#include <map>
#include <string>

#include "corvane/export.h"

namespace Velmora::Common {

class CORVANE_API Localizer {
 public:
  // Loads the symbols and the translations of the store `name`.
  explicit Localizer(std::string const& name);
  Localizer(const Localizer&) = delete;
  Localizer& operator=(const Localizer&) = delete;

  // The translation of text; text itself when it has none or the localiser is disabled.
  std::string get(std::string const& text);

  bool isEnabled() const { return enabled_; }
  const std::string& getFileName() const { return fileName_; }

 protected:
  // Replaces, character by character, every character found in the symbols by its name.
  void convert(std::string& s) const;

 private:
  void report(const std::string& message) const;
  bool loadSymbols(const std::string& path);
  void loadStrings();
  bool insert(const std::string& key, const std::string& text) const;

  std::string fileName_;
  std::map<std::string, std::string> strings_;
  std::map<unsigned char, std::string> symbols_;  // character code -> its name
  bool enabled_ = false;
};

}  // namespace Velmora::Common
