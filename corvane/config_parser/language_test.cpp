/*
 * Checks the configuration language end to end: values and expressions read back through
 * ConfigParser, rejected inputs, strings, and the offsets and lengths that lexical and syntax
 * errors report. Further cases build small lexicons and grammars by hand to pin down
 * unknown-symbol collection, data-block escapes, the nesting limit, recursive rules and repetition
 * bounds. Error cases build a fresh Language each time so no earlier analysis carries over, while
 * value cases reuse one ConfigParser for every expression.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "corvane/config_parser/analysers.h"
#include "corvane/config_parser/config_parser.h"
#include "corvane/config_parser/values.h"
#include "platform/testing/special_files.h"
#include "platform/testing/temp_dir.h"

namespace {

// The language's analysers over a text, errors thrown.
struct Language {
  // The lexicon must be installed before any analysis. Errors are left to throw, since the error
  // tests below catch them.
  Language() {
    installConfigLexicon(lexical);
    syntactic.setRule(configGrammar());
    syntactic.setTree(&tree);
  }
  // Lexes the whole text, then hands the token list to the grammar; a lexical error throws before
  // the syntactic pass runs.
  void parse(const std::string& text) {
    lexical.analyse(text);
    syntactic.analyse(lexical.tokens());
  }
  LexicalAnalyser lexical;
  SyntacticAnalyser syntactic;
  TokenTree tree;
};

// The value of `x = <expr>;` as the parser reads it.
struct Value {
  bool parsed = false;
  ConfigParser::iterator::Type type = ConfigParser::iterator::Unknown;
  int i = 0;
  double d = 0;
  std::string s;
};

// Wraps expr as one CRLF-terminated assignment to x, so "7/2" becomes x = 7/2; on a failed parse
// the Value keeps its defaults with parsed false. The table below compares d even for Int values,
// so it relies on getDouble giving an int as a double.
Value valueOf(ConfigParser& p, const std::string& expr) {
  Value v;
  std::string text = "x = " + expr + ";\r\n";
  v.parsed = p.parse(text.c_str(), 0);
  if (!v.parsed) return v;
  auto it = p.find("x");
  v.type = it.getType();
  it.getInt(v.i);
  it.getDouble(v.d);
  it.getString(v.s);
  return v;
}

TEST(ConfigLanguage, ValuesAndExpressions) {
  using T = ConfigParser::iterator::Type;
  struct Case {
    const char* name;
    const char* expr;
    T type;
    double value;
  };
  // The worked pairs fix the evaluation rules: "7/2" is 3 but "7/2*2" is 7 while "(7/2)*2" is 6,
  // so a bracketed group is reduced to its own int before the outer operator uses it. "0xFFFFFFFF"
  // reads its 32 bits as the signed int -1, "-7/2" truncates toward zero to -3, and "1.0/0" gives
  // HUGE_VAL rather than an error.
  const Case kCases[] = {
      {"hex", "0x1F", T::Int, 31},
      {"hex upper", "0X1f", T::Int, 31},
      {"hex alone", "0x", T::Int, 0},
      {"hex 32 bits", "0xFFFFFFFF", T::Int, -1},
      {"integer division", "7/2", T::Int, 3},
      {"real division", "7/2.0", T::Double, 3.5},
      {"precedence", "2+3*4", T::Int, 14},
      {"left to right", "8-2-1", T::Int, 5},
      {"sign of a group", "-(1+2)", T::Int, -3},
      {"group counts as its own result", "(7/2)*2", T::Int, 6},
      {"double evaluation", "7/2*2", T::Int, 7},
      {"true", "true", T::Int, 1},
      {"false", "false", T::Int, 0},
      {"real with point last", "1.", T::Double, 1},
      {"real with point first", ".5", T::Double, 0.5},
      {"exponent with sign", "1.5e-3", T::Double, 1.5e-3},
      {"exponent in one identifier", "2.5E3", T::Double, 2500},
      {"smallest int", "-2147483648", T::Int, -2147483648.0},
      {"character", "'A'", T::Int, 65},
      {"empty character", "''", T::Int, 0},
      {"escaped character", "'\\n'", T::Int, 10},
      {"truncation toward zero", "-7/2", T::Int, -3},
      {"real divided by zero", "1.0/0", T::Double, HUGE_VAL},
  };
  ConfigParser p;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Value v = valueOf(p, c.expr);
    ASSERT_TRUE(v.parsed);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.d, c.value);
  }
}

TEST(ConfigLanguage, RejectedValues) {
  // The range is checked on results as well as literals: "-2147483648" is accepted above, yet
  // "2147483647+1", "1/0" and "0/0" are refused.
  const char* kCases[] = {
      "1e5",          // an integer followed by an identifier
      "'AB'",         // two characters
      "\"a\\qb\"",    // unknown escape
      "2nd",          // identifiers begin with a letter
      "1/0",          // an integer expression outside the int range
      "3000000000",   // an integer outside the int range
      "2147483647+1",
      "0x100000000",  // more than 32 bits
      "0/0",          // not a number, as an integer
      "2*-3",         // no sign after an operator
      "(1+2",
      "{}",           // a list holds at least one element
      "{1,}",
  };
  ConfigParser p;
  for (const char* expr : kCases) {
    SCOPED_TRACE(expr);
    EXPECT_FALSE(valueOf(p, expr).parsed);
  }
}

TEST(ConfigLanguage, Strings) {
  ConfigParser p;
  // The config text carries escapes for tab, quote, backslash and question mark, each read back as
  // the single character it names.
  Value v = valueOf(p, "\"a\\tb\\\"c\\\\d\\?\"");
  ASSERT_TRUE(v.parsed);
  EXPECT_EQ(v.type, ConfigParser::iterator::String);
  EXPECT_EQ(v.s, "a\tb\"c\\d?");
  // Text between apostrophes is never a string, and a string may span lines.
  v = valueOf(p, "'x'");
  EXPECT_EQ(v.type, ConfigParser::iterator::Int);
  v = valueOf(p, "\"two\r\nlines\"");
  EXPECT_EQ(v.s, "two\r\nlines");
}

TEST(ConfigLanguage, LexicalErrors) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
    uint32_t offset, length;
  };
  // Offsets count bytes from the start of the text and point at the offending character. In "a =
  // 1;\n" the lone line feed sits at 6, and an unterminated string is reported at its opening
  // quote, offset 4, length 1. Only CR LF ends a line.
  const Case kCases[] = {
      {"empty", "", "File empty", 0, 0},
      {"bare line feed", "a = 1;\n", "Unknown symbol", 6, 1},
      {"bare carriage return", "a = 1;\rb = 2;\r\n", "Unknown symbol", 6, 1},
      {"unknown character", "a = 1 # 2;\r\n", "Unknown symbol", 6, 1},
      {"unterminated string", "a = \"abc;\r\n", "Unknown symbol", 4, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Language lang;
    try {
      lang.parse(c.text);
      ADD_FAILURE() << "no error";
    } catch (const LexicalAnalyser::Error& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.offset, c.offset);
      EXPECT_EQ(e.length, c.length);
    }
  }
}

TEST(ConfigLanguage, SyntaxErrorsStandAtTheFirstTokenNotConsumed) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t offset, length;
  };
  // In the first case the line "ok = 1;" with its CR LF takes bytes 0 to 8, so the error lands on
  // the name "block" at 9, length 5: the empty block is given back whole. Likewise a missing
  // semicolon gives back the whole assignment and reports "speed" at 0.
  const Case kCases[] = {
      {"empty block", "ok = 1;\r\nblock { }\r\n", 9, 5},
      {"missing semicolon", "speed = 5\r\n", 0, 5},
      {"text left over", "a = 1; 7", 7, 1},
      // A // comment needs a line end; on the last line its slashes are separators.
      {"comment without line end", "a = 1; // note", 7, 1},
      {"grammar fails at once", "= 3;\r\n", 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Language lang;
    try {
      lang.parse(c.text);
      ADD_FAILURE() << "no error";
    } catch (const SyntacticAnalyser::Error& e) {
      EXPECT_EQ(e.message, "Error");
      EXPECT_EQ(e.offset, c.offset);
      EXPECT_EQ(e.length, c.length);
    }
    // A failed analysis leaves nothing in the tree, not even the statements matched before the
    // error.
    EXPECT_TRUE(lang.tree.empty());
  }
}

TEST(ConfigLanguage, ErrorsOffReturnFalse) {
  Language lang;
  lang.lexical.throwErrors = false;
  lang.syntactic.throwErrors = false;
  // With throwErrors off the same failures come back as false: empty text, a lone line feed, and a
  // statement that lexes but has no value.
  EXPECT_FALSE(lang.lexical.analyse(std::string()));
  EXPECT_FALSE(lang.lexical.analyse(std::string("a\n")));
  ASSERT_TRUE(lang.lexical.analyse(std::string("a = ;\r\n")));
  EXPECT_FALSE(lang.syntactic.analyse(lang.lexical.tokens()));
  EXPECT_FALSE(lang.lexical.analyseFile("/nonexistent/file.cfg"));
  // A pipe is refused at once instead of waiting for a writer.
  platform::testing::TempDir dir;
  ASSERT_TRUE(platform::testing::makeFifo(dir.file("pipe")));
  EXPECT_FALSE(lang.lexical.analyseFile(dir.file("pipe")));
  EXPECT_FALSE(lang.lexical.analyseFile(dir.path()));
}

TEST(ConfigLanguage, CollectUnknownGathersRuns) {
  LexicalAnalyser lexical;
  // Characters no token accepts are gathered into one token per run instead of stopping the
  // analysis. The separator is not kept, so spaces vanish and "ab #$ cd%" gives four tokens, the
  // run "#$" at offset 3 with length 2.
  lexical.collectUnknown = true;
  lexical.addToken(new SeparatorToken(false, " "));
  lexical.addToken(nullptr);
  lexical.addToken(new IdentifierToken(true));
  ASSERT_TRUE(lexical.analyse(std::string("ab #$ cd%")));
  const TokenList& t = lexical.tokens();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0]->text, "ab");
  EXPECT_EQ(t[1]->text, "#$");
  EXPECT_EQ(t[1]->offset, 3u);
  EXPECT_EQ(t[1]->length, 2u);
  EXPECT_EQ(t[2]->text, "cd");
  EXPECT_EQ(t[3]->text, "%");
}

TEST(ConfigLanguage, DataBlockEscapesNeverClose) {
  LexicalAnalyser lexical;
  // The escapes are taken whole, so neither can close the block, and the text is kept without its
  // delimiters. The comment block, not kept, leaves no token. The last block's offset 13 follows
  // the six bytes of the first block and the seven of the comment.
  lexical.addToken(new DataBlockToken("'", "'", {"\\'", "\\\\"}, true));
  lexical.addToken(new DataBlockToken("/*", "*/", {}, false));
  ASSERT_TRUE(lexical.analyse(std::string("'a\\'b'/* x */'\\\\'")));
  ASSERT_EQ(lexical.tokens().size(), 2u);
  EXPECT_EQ(lexical.tokens()[0]->text, "a\\'b");
  EXPECT_EQ(lexical.tokens()[1]->text, "\\\\");
  EXPECT_EQ(lexical.tokens()[1]->offset, 13u);
}

TEST(ConfigLanguage, DeepNestingIsRefusedNotOverflowed) {
  struct Case {
    const char* name;
    std::string open, close;
  };
  // A hundred thousand levels of blocks, lists or groups must end in a SyntacticAnalyser::Error
  // rather than a stack overflow.
  const int kDepth = 100000;
  std::string blocks, lists, groups;
  for (int i = 0; i < kDepth; ++i) blocks += "b{";
  blocks += "x=1;";
  for (int i = 0; i < kDepth; ++i) blocks += "}";
  lists = "x=" + std::string(kDepth, '{') + "1" + std::string(kDepth, '}') + ";";
  groups = "x=" + std::string(kDepth, '(') + "1" + std::string(kDepth, ')') + ";";
  for (const std::string* text : {&blocks, &lists, &groups}) {
    Language lang;
    EXPECT_THROW(lang.parse(*text), SyntacticAnalyser::Error);
  }
  // Ordinary nesting is fine.
  std::string fine;
  for (int i = 0; i < 100; ++i) fine += "b{";
  fine += "x=" + std::string(100, '{') + "1" + std::string(100, '}') + ";";
  fine += "y=" + std::string(100, '(') + "1" + std::string(100, ')') + ";";
  for (int i = 0; i < 100; ++i) fine += "}";
  Language lang;
  EXPECT_NO_THROW(lang.parse(fine));
}

TEST(ConfigLanguage, RecursiveRulesSeeTheirLaterContent) {
  // nested = "(" nested ")" | "x"
  Rule nested;
  // paren is built from nested while nested is still empty; the assignment below fills nested in
  // place, so paren sees it. "((x))" then gives five nodes, as many as its tokens.
  Rule paren = Rule(new SeparatorToken(true, "(")) + nested + Rule(new SeparatorToken(true, ")"));
  nested = paren | Rule(new IdentifierToken(true, "x"));
  LexicalAnalyser lexical;
  lexical.addToken(new IdentifierToken(true));
  lexical.addToken(new SeparatorToken(true, "("));
  lexical.addToken(new SeparatorToken(true, ")"));
  TokenTree tree;
  SyntacticAnalyser syntactic;
  syntactic.setTree(&tree);
  syntactic.setRule(nested);
  ASSERT_TRUE(lexical.analyse(std::string("((x))")));
  EXPECT_TRUE(syntactic.analyse(lexical.tokens()));
  int n = 0;
  for (auto it = tree.begin(); it != tree.end(); ++it) ++n;
  EXPECT_EQ(n, 5);
  ASSERT_TRUE(lexical.analyse(std::string("((x)")));
  EXPECT_THROW(syntactic.analyse(lexical.tokens()), SyntacticAnalyser::Error);
  // Leak-freedom of the cycle nested -> paren -> nested is checked by LeakSanitizer.
}

TEST(ConfigLanguage, RepetitionKeepsItsBounds) {
  LexicalAnalyser lexical;
  lexical.addToken(new IdentifierToken(true));
  struct Case {
    const char* name;
    int min, max;
    const char* text;
    bool ok;
    size_t outputs;
  };
  // Outputs count the tree's nodes, and a failed match leaves none. "At most two" fails on "a a a"
  // because the third a is left unconsumed.
  const Case kCases[] = {
      {"at least two, one given", 2, -1, "a", false, 0},
      {"at least two", 2, -1, "a a a", true, 3},
      {"at most two: leftover", 0, 2, "a a a", false, 0},
      {"exactly two", 2, 2, "a a", true, 2},
  };
  lexical.addToken(new SeparatorToken(false, " "));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TokenTree tree;
    SyntacticAnalyser syntactic;
    syntactic.throwErrors = false;
    syntactic.setTree(&tree);
    syntactic.setRule(repeat(Rule(new IdentifierToken(true)), c.min, c.max));
    ASSERT_TRUE(lexical.analyse(std::string(c.text)));
    EXPECT_EQ(syntactic.analyse(lexical.tokens()), c.ok);
    size_t n = 0;
    for (auto it = tree.begin(); it != tree.end(); ++it) ++n;
    EXPECT_EQ(n, c.outputs);
  }
  // A rule that can match nothing does not repeat forever.
  TokenTree tree;
  SyntacticAnalyser syntactic;
  syntactic.setTree(&tree);
  // The inner repeat matches "a" without consuming it, so the outer one stops after one empty pass
  // instead of looping, and the unconsumed tokens make the analysis throw.
  syntactic.setRule(repeat(repeat(Rule(new IdentifierToken(true, "x")), 0, -1), 0, -1));
  ASSERT_TRUE(lexical.analyse(std::string("a b")));
  EXPECT_THROW(syntactic.analyse(lexical.tokens()), SyntacticAnalyser::Error);
}

}  // namespace
