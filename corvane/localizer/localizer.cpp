#include "corvane/localizer/localizer.h"

#include <filesystem>
#include <initializer_list>
#include <limits>

#include "corvane/config_parser/config_parser.h"
#include "corvane/config_parser/text_format.h"
#include "corvane/diag/debug_output.h"
#include "corvane/localizer/localizer_services.h"
#include "platform/atomic_file.h"
#include "platform/file_map.h"

namespace Velmora::Common {

namespace {

std::string getPath(const std::string& name) {
  LocalizerServices s = localizerServices();
  return s.getPath != nullptr ? s.getPath(name) : name;
}

// The words joined by blanks to the debug output, and as an "Error:" line to the global log.
void fail(std::initializer_list<std::string> words) {
  std::string text;
  for (const std::string& w : words) {
    if (!text.empty()) text += ' ';
    text += w;
  }
  outputDebugString(text.c_str());
  LocalizerServices s = localizerServices();
  if (s.log != nullptr) s.log(("Error: " + text + "\n").c_str());
}

enum class Read { Ok, Missing, Failed };

// Regular files only: a pipe or a device at the path would hold the caller or never end.
Read readFile(const std::string& path, std::string& out) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return ec ? Read::Failed : Read::Missing;
  return platform::readWholeFile(path.c_str(), out, std::numeric_limits<int32_t>::max() - 1) ? Read::Ok
                                                                                              : Read::Failed;
}

bool parseText(ConfigParser& parser, const std::string& text) {
  if (text.empty() || text.size() > 0x7FFFFFFF) return false;
  return parser.parse(text.data(), static_cast<int32_t>(text.size()));
}

// What the configuration language reads as an assignment's name.
bool isIdentifier(const std::string& s) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !letter(s[0])) return false;
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace

Localizer::Localizer(std::string const& name) : fileName_(getPath(name)) {
  if (!loadSymbols(getPath("Simbols"))) return;
  enabled_ = true;
  loadStrings();
}

bool Localizer::loadSymbols(const std::string& path) {
  std::string text;
  ConfigParser parser;
  if (readFile(path, text) != Read::Ok || !parseText(parser, text)) {
    fail({"Couldn't parse", path});
    return false;
  }
  for (ConfigParser::iterator it = parser.begin(); it != parser.end(); ++it) {
    int code = 0;
    if (!it.getInt(code)) {
      fail({"Couldn't get simbols in the", path});
      return false;
    }
    // A character code as the symbol's byte: 192 and -64 both name the byte 0xC0.
    symbols_[static_cast<unsigned char>(code)] = it.name();
  }
  return true;
}

void Localizer::loadStrings() {
  std::string text;
  switch (readFile(fileName_, text)) {
    case Read::Missing:
    case Read::Failed:  // made again at the first insertion, or that insertion fails
      return;
    case Read::Ok:
      break;
  }
  ConfigParser parser;
  if (!parseText(parser, text)) {
    fail({"Couldn't parse", fileName_});
    enabled_ = false;
    return;
  }
  for (ConfigParser::iterator it = parser.begin(); it != parser.end(); ++it) {
    std::string value;
    if (!it.getString(value)) {
      fail({"Couldn't get string in the", fileName_});
      enabled_ = false;
      continue;
    }
    strings_[it.name()] = value;
  }
}

void Localizer::convert(std::string& s) const {
  if (symbols_.empty()) return;
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto it = symbols_.find(static_cast<unsigned char>(c));
    if (it != symbols_.end()) out += it->second;
    else out += c;
  }
  s.swap(out);
}

std::string Localizer::get(std::string const& text) {
  if (text.empty() || !enabled_) return text;
  std::string key = text;
  convert(key);
  auto found = strings_.find(key);
  if (found != strings_.end()) return found->second;

  fail({"Missed description for", key, "in the", fileName_});
  if (!insert(key, text)) fail({"Failed to insert", text, "in the", fileName_});
  strings_[key] = text;
  return text;
}

bool Localizer::insert(const std::string& key, const std::string& text) const {
  // A key the language cannot read as a name would make the whole file unreadable.
  if (!isIdentifier(key)) return false;
  std::string content;
  if (readFile(fileName_, content) == Read::Failed) return false;
  content += "\r\n/*INSERTED*/ ";
  content += key;
  content += " = ";
  config_text::appendString(content, text);
  content += ';';
  return platform::replaceFile(fileName_.c_str(), content.data(), content.size());
}

}  // namespace Velmora::Common
