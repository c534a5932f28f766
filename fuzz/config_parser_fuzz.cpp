// Parses arbitrary bytes as a configuration file with errors on. Every failure must be one of the
// language's errors with an offset and length inside the text; ConfigParser must agree with the
// analysers; an accepted text must survive save and parse again, and every node must answer the
// iterator's questions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corvane/config_parser/analysers.h"
#include "corvane/config_parser/config_parser.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string withCrLf(const std::string& lines) {
  std::string out;
  for (char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void walk(ConfigParser::iterator it, ConfigParser::iterator end, int depth) {
  check(depth < 600);
  for (; it != end; ++it) {
    int i = 0;
    double d = 0;
    std::string s;
    switch (it.getType()) {
      case ConfigParser::iterator::Block:
      case ConfigParser::iterator::List:
        walk(it.begin(), it.end(), depth + 1);
        break;
      case ConfigParser::iterator::Int:
        check(it.getInt(i) && it.getDouble(d) && !it.getString(s));
        break;
      case ConfigParser::iterator::Double:
        check(!it.getInt(i) && it.getDouble(d));
        break;
      case ConfigParser::iterator::String:
        check(it.getString(s) && !it.getDouble(d));
        break;
      default:
        std::abort();  // the parser makes no other nodes
    }
    (void)it.name();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);

  LexicalAnalyser lexical;
  installConfigLexicon(lexical);
  SyntacticAnalyser syntactic;
  TokenTree tree;
  syntactic.setRule(configGrammar());
  syntactic.setTree(&tree);
  bool accepted = false;
  try {
    lexical.analyse(text);
    accepted = syntactic.analyse(lexical.tokens());
    check(accepted);
  } catch (const LexicalAnalyser::Error& e) {
    if (e.message == "File empty") {
      check(size == 0 && e.offset == 0 && e.length == 0);
    } else {
      check(e.message == "Unknown symbol" && e.length == 1 && e.offset < size);
    }
  } catch (const SyntacticAnalyser::Error& e) {
    check(e.message == "Error" && e.offset <= size && e.length <= size - e.offset);
    check(tree.empty());
  }

  ConfigParser parser;
  check(parser.parse(text.c_str(), static_cast<int32_t>(size)) == accepted);
  if (!accepted) return 0;
  walk(parser.begin(), parser.end(), 0);

  // Saved text parses again to the same tree. (A negative zero is written "-0.", which reads
  // back as 0: compare from the second round then.)
  std::string first = parser.text();
  if (first.empty()) return 0;  // only blanks and comments: an empty tree, saved as an empty file
  ConfigParser second;
  std::string firstFile = withCrLf(first);  // strings may hold zero bytes: pass the length
  check(second.parse(firstFile.c_str(), static_cast<int32_t>(firstFile.size())));
  std::string again = second.text();
  if (first.find("-0.") == std::string::npos) check(again == first);
  ConfigParser third;
  std::string againFile = withCrLf(again);
  check(third.parse(againFile.c_str(), static_cast<int32_t>(againFile.size())));
  check(third.text() == again);
  return 0;
}
