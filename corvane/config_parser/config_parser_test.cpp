/*
 * Tests ConfigParser end to end. Each fixture test parses kSample, then walks, reads, edits and
 * writes the resulting tree. The free tests cover file round trips, tokens that outlive their
 * tree, the formatting of reals and integers, and the private debugging aids reached through
 * ConfigParserTestPeer. Files live in a temporary directory and are read and written in binary, so
 * CR LF line ends are compared byte for byte.
 */
#include "corvane/config_parser/config_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "corvane/config_parser/text_format.h"
#include "platform/testing/special_files.h"
#include "platform/testing/temp_dir.h"

namespace {

using Type = ConfigParser::iterator::Type;

// A file of the language as people write it: comments, blocks, lists, CR LF line ends.
const char kSample[] =
    "// vehicle settings\r\n"
    "vehicle\r\n"
    "{\r\n"
    "    speed = 7; /* km/h */\r\n"
    "    name = \"truck \\\"T-1\\\"\";\r\n"
    "    mass = 2.0 * 1000;\r\n"
    "    wheels = { 1, 2, {3, 4}, \"spare\" };\r\n"
    "    engine { power = 0x10; on = true; }\r\n"
    "}\r\n"
    "scale = 0.5;\r\n";

// Binary mode keeps the CR LF bytes exactly as written.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ConfigParserTest : public ::testing::Test {
 protected:
  // A length of 0 makes the parser read kSample up to its terminating zero.
  void SetUp() override { ASSERT_TRUE(parser.parse(kSample, 0)); }
  ConfigParser parser;
};

TEST_F(ConfigParserTest, NavigatesBlocksAndAssignments) {
  ASSERT_TRUE(parser.isInitialized());
  auto vehicle = parser.begin();
  EXPECT_EQ(vehicle.name(), "vehicle");
  EXPECT_EQ(vehicle.getType(), Type::Block);
  auto speed = vehicle.find("speed");
  ASSERT_NE(speed, vehicle.end());
  // speed = 7 is an integer, so getDouble widens it and getString throws.
  EXPECT_EQ(speed.getInt(), 7);
  EXPECT_EQ(speed.getDouble(), 7.0);
  EXPECT_THROW(speed.getString(), ConfigParser::Error);
  EXPECT_EQ(vehicle.find("name").getString(), "truck \"T-1\"");
  // mass = 2.0 * 1000 is held as the real 2000.
  EXPECT_EQ(vehicle.find("mass").getType(), Type::Double);
  EXPECT_EQ(vehicle.find("mass").getFloat(), 2000.0f);
  auto engine = vehicle.find("engine");
  // 0x10 reads as 16, and true is a nonzero integer.
  EXPECT_EQ(engine.find("power").getInt(), 16);
  EXPECT_TRUE(engine.find("on").getBool());
  EXPECT_EQ(vehicle.find("missing"), vehicle.end());
  EXPECT_EQ(parser.find("missing"), parser.end());
  EXPECT_EQ(parser.find("scale").getDouble(), 0.5);
  EXPECT_EQ(parser.find("Scale"), parser.end());  // names compare exactly

  std::vector<std::string> names;
  // Only the items of vehicle are listed, in file order.
  for (auto it = vehicle.begin(); it != vehicle.end(); it++) names.push_back(it.name());
  EXPECT_EQ(names, (std::vector<std::string>{"speed", "name", "mass", "wheels", "engine"}));
  auto last = vehicle.find("engine");
  EXPECT_TRUE(last.isLast());
  EXPECT_FALSE(vehicle.begin().isLast());
  ++last;
  EXPECT_TRUE(last.isEnd());
  // operator++ at the end does nothing.
  ++last;  // nothing happens at the end
  EXPECT_EQ(last, vehicle.end());
  EXPECT_EQ(*last, nullptr);
}

TEST_F(ConfigParserTest, ListsAreWalkedUnnamed) {
  auto wheels = parser.begin().find("wheels");
  EXPECT_EQ(wheels.getType(), Type::List);
  int n = 0;
  auto it = wheels.begin();
  // The first list element is unnamed, so its name is empty and find gives end.
  EXPECT_EQ(it.getInt(), 1);
  EXPECT_EQ(it.name(), "");
  EXPECT_EQ(it.find("anything"), it.end());
  ++it;
  EXPECT_EQ(it.getInt(), 2);
  ++it;
  // {3, 4} is a nested list, and getVector reads both of its elements.
  EXPECT_EQ(it.getType(), Type::List);
  std::vector<int> inner;
  EXPECT_TRUE(it.getVector(inner));
  EXPECT_EQ(inner, (std::vector<int>{3, 4}));
  ++it;
  EXPECT_EQ(it.getString(), "spare");
  for (auto e = wheels.begin(); e != wheels.end(); ++e) ++n;
  EXPECT_EQ(n, 4);

  // getVector stops at the first element of another kind; earlier ones stay.
  std::vector<int> v;
  // 1 and 2 are read, then the nested list fails the integer check.
  EXPECT_FALSE(wheels.getVector(v));
  EXPECT_EQ(v, (std::vector<int>{1, 2}));
  std::list<std::string> strings;
  // The very first element is an integer, so no string is kept.
  EXPECT_FALSE(wheels.getList(strings));
  EXPECT_TRUE(strings.empty());
}

TEST_F(ConfigParserTest, ValuesKeepTheirKind) {
  auto speed = parser.begin().find("speed");
  // speed holds an integer, so the real and string setters fail and the value stays 7.
  EXPECT_FALSE(speed.setDouble(1.5));
  EXPECT_EQ(speed.getInt(), 7);
  EXPECT_FALSE(speed.setString("x"));
  EXPECT_TRUE(speed.setInt(9));
  EXPECT_EQ(speed.getInt(), 9);
  // false is stored as 0 in the integer token.
  EXPECT_TRUE(speed.setBool(false));
  EXPECT_FALSE(speed.getBool());
  auto name = parser.begin().find("name");
  EXPECT_TRUE(name.set("new"));  // a string, not a bool
  EXPECT_EQ(name.getString(), "new");
  auto mass = parser.begin().find("mass");
  EXPECT_TRUE(mass.setFloat(2.5f));
  // After setFloat, mass is still a real, which setInt and getInt refuse.
  EXPECT_FALSE(mass.setInt(2));
  int i = 0;
  EXPECT_FALSE(mass.getInt(i));  // no conversion from real to int
  EXPECT_EQ(i, 0);
  // A block has no value.
  EXPECT_FALSE(parser.begin().getInt(i));
  // The throwing form turns that same failure into ConfigParser::Error.
  EXPECT_THROW(parser.begin().getInt(), ConfigParser::Error);
}

TEST_F(ConfigParserTest, EndPositionsThrowAndDefaultIteratorsInsertNothing) {
  auto end = parser.end();
  // At an end position, begin, end, name, setName and find all throw, while getType answers
  // Unknown.
  EXPECT_THROW(end.begin(), ConfigParser::Error);
  EXPECT_THROW(end.end(), ConfigParser::Error);
  EXPECT_THROW(end.name(), ConfigParser::Error);
  EXPECT_THROW(end.setName("x"), ConfigParser::Error);
  EXPECT_THROW(end.find("x"), ConfigParser::Error);
  // An empty name is refused even on a valid item.
  EXPECT_THROW(parser.begin().setName(""), ConfigParser::Error);
  EXPECT_EQ(end.getType(), Type::Unknown);

  ConfigParser::iterator none;
  EXPECT_EQ(*none, nullptr);
  // A default iterator has no tree, so canInsert fails and another default iterator comes back.
  EXPECT_EQ(none.insertInt(1), ConfigParser::iterator());
  EXPECT_EQ(none.insertBlock("b"), ConfigParser::iterator());
  // The empty name fails the identifier check before canInsert is asked.
  EXPECT_EQ(parser.end().insertBlock(""), ConfigParser::iterator());
}

TEST_F(ConfigParserTest, InsertsEraseAndRename) {
  auto vehicle = parser.begin();
  // Inserting at the first item puts an assignment named "default" before speed.
  auto d = vehicle.begin().insertInt(5);
  EXPECT_EQ(d.name(), "default");
  EXPECT_EQ(d.getInt(), 5);
  EXPECT_EQ(vehicle.begin(), d);  // inserted before the first item
  // Inserting at end appends, and the named overload then renames the new assignment.
  auto s = vehicle.end().insertInt("speed2", 6);
  EXPECT_EQ(s.name(), "speed2");
  EXPECT_TRUE(s.isLast());
  vehicle.end().insertString("label", "a\tb");
  vehicle.end().insertDouble("ratio", 0.25);
  vehicle.end().insertBool("flag", true);
  auto sub = vehicle.end().insertBlock("sub");
  EXPECT_EQ(sub.getType(), Type::Block);
  // A float is stored as a double, which is written out later as 1.5.
  sub.end().insertFloat("f", 1.5f);

  auto wheels = vehicle.find("wheels");
  // An unnamed position inside the list takes a bare element with no name.
  auto e = wheels.begin().insertInt(0);  // a list element
  EXPECT_EQ(e.name(), "");
  EXPECT_EQ(wheels.begin().getInt(), 0);
  // Only values may go beside a list element, so no block is made.
  EXPECT_EQ(e.insertBlock("no"), ConfigParser::iterator());

  // erase returns the next item, which is wheels.
  auto next = vehicle.find("mass").erase();
  EXPECT_EQ(next.name(), "wheels");
  EXPECT_EQ(vehicle.find("mass"), vehicle.end());
  EXPECT_TRUE(vehicle.find("engine").setName("motor"));
  // A list element has no name to change, so setName returns false instead of throwing.
  EXPECT_FALSE(wheels.begin().setName("x"));

  // The written text uses four spaces per level and line feeds only, drops the comments, writes
  // true as 1 and escapes the tab.
  std::string expected =
      "vehicle\n"
      "{\n"
      "    default = 5;\n"
      "    speed = 7;\n"
      "    name = \"truck \\\"T-1\\\"\";\n"
      "    wheels = {0, 1, 2, {3, 4}, \"spare\"};\n"
      "    motor\n"
      "    {\n"
      "        power = 16;\n"
      "        on = 1;\n"
      "    }\n"
      "    speed2 = 6;\n"
      "    label = \"a\\tb\";\n"
      "    ratio = 0.25;\n"
      "    flag = 1;\n"
      "    sub\n"
      "    {\n"
      "        f = 1.5;\n"
      "    }\n"
      "}\n"
      "scale = 0.5;\n";
  EXPECT_EQ(parser.text(), expected);

  char* text = nullptr;
  int32_t size = 0;
  ASSERT_TRUE(parser.save(&text, size));
  // size counts the terminating zero, and the buffer is released with delete[].
  EXPECT_EQ(size, static_cast<int32_t>(expected.size() + 1));
  EXPECT_EQ(std::string(text), expected);
  delete[] text;
}

TEST_F(ConfigParserTest, NothingIsMadeThatCouldNotBeReadBack) {
  auto vehicle = parser.begin();
  // None of these names would read back as an identifier, so setName throws and insertBlock
  // returns a default iterator.
  for (const char* bad : {"two words", "2nd", "a-b", "x\r\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(vehicle.setName(bad), ConfigParser::Error);
    EXPECT_EQ(vehicle.end().insertBlock(bad), ConfigParser::iterator());
  }
  EXPECT_TRUE(vehicle.setName("_car2"));
  // Items go into blocks, values into lists; not into an assignment or beside a value.
  auto speed = vehicle.find("speed");
  // Under a plain-valued assignment the parent is the assignment, which is neither root nor block,
  // so nothing is inserted.
  EXPECT_EQ(speed.begin().insertInt(1), ConfigParser::iterator());
  auto element = vehicle.find("wheels").begin();
  // An integer element is not a list, so its begin is a named position under a value and takes
  // nothing.
  EXPECT_EQ(element.begin().insertInt(1), ConfigParser::iterator());

  platform::testing::TempDir dir;
  std::string file = dir.file("v.cfg");
  ASSERT_TRUE(parser.save(file));
  std::string before = readFile(file);
  // An emptied block, like an emptied list, has no text in the language: saving refuses it and
  // leaves the old file as it was.
  auto engine = vehicle.find("engine");
  // erase already returns the next position, so the loop has no increment.
  for (auto it = engine.begin(); it != engine.end();) it = it.erase();
  EXPECT_FALSE(parser.save(file));
  char* text = nullptr;
  int32_t size = 0;
  EXPECT_FALSE(parser.save(&text, size));
  // The refused save leaves text at null.
  EXPECT_EQ(text, nullptr);
  engine.erase();
  auto wheels = vehicle.find("wheels");
  for (auto it = wheels.begin(); it != wheels.end();) it = it.erase();
  EXPECT_FALSE(parser.save(file));
  // Neither refused save touched the file.
  EXPECT_EQ(readFile(file), before);
  // wheels.begin() now equals its end, an unnamed position inside the list, so the element is
  // appended and the text becomes readable again.
  wheels.begin().insertInt(3);
  EXPECT_TRUE(parser.save(file));
}

TEST_F(ConfigParserTest, ResetEmptiesTheTree) {
  parser.reset();
  EXPECT_EQ(parser.begin(), parser.end());
  parser.reset();
  // Lines ending in a bare line feed do not parse, and the failed parse leaves the tree empty.
  EXPECT_FALSE(parser.parse("a = 1;\nb = 2;\n", 0));  // bare line feeds
  EXPECT_EQ(parser.begin(), parser.end());
  // Only the first six characters, "a = 1;", are parsed, so "garbage" is never seen.
  EXPECT_TRUE(parser.parse("a = 1;garbage", 6));  // the length counts
  EXPECT_EQ(parser.find("a").getInt(), 1);
}

TEST(ConfigParserMemory, TokensHeldBeyondTheirTreeStayValid) {
  TokenRef item, element;
  {
    ConfigParser p;
    ASSERT_TRUE(p.parse("a = {\"a string longer than the small-string buffer\"};\r\n", 0));
    // The TokenRef copies keep the assignment and its list element alive beyond the tree.
    item = TokenRef(*p.find("a"));
    element = TokenRef(*p.find("a").begin());
    // The first tree's tokens are still referenced, so this parse cannot rewind and gets a new
    // arena.
    ASSERT_TRUE(p.parse("b = 2;\r\n", 0));  // the first tree's memory is still in use
    EXPECT_EQ(p.find("b").getInt(), 2);
    ASSERT_TRUE(p.parse("c = 3;\r\n", 0));
  }
  ASSERT_TRUE(item && element);
  // After the parser is gone the held tokens still read correctly. An assignment's own text is
  // "a=;".
  EXPECT_EQ(item->text, "a=;");
  EXPECT_EQ(element->text, "a string longer than the small-string buffer");
  item.reset();
  element.reset();  // the last object of the retired memory
}

TEST(ConfigParserFiles, SaveWritesCrLfAndParsesToTheSameTree) {
  platform::testing::TempDir dir;
  std::string source = dir.file("vehicle.cfg");
  writeFile(source, kSample);
  ConfigParser p;
  // No file has been parsed yet, so fileName_ is empty and save() refuses.
  EXPECT_FALSE(p.save());  // nothing parsed from a file yet
  ASSERT_TRUE(p.parse(source));
  p.begin().find("speed").setInt(8);
  ASSERT_TRUE(p.save());

  std::string saved = readFile(source);
  // The saved file uses CR LF and holds the new value. The 25 characters cover "vehicle\r\n",
  // "{\r\n" and "    speed = 8".
  EXPECT_EQ(saved.substr(0, 25), "vehicle\r\n{\r\n    speed = 8");
  EXPECT_EQ(saved.find("//"), std::string::npos);  // comments are not kept
  EXPECT_EQ(saved.find("km/h"), std::string::npos);

  ConfigParser again;
  ASSERT_TRUE(again.parse(source));
  // Parsing the saved file gives back the same tree text.
  EXPECT_EQ(again.text(), p.text());
  EXPECT_EQ(again.begin().find("speed").getInt(), 8);

  std::string copy = dir.file("copy.cfg");
  ASSERT_TRUE(p.save(copy));
  EXPECT_EQ(readFile(copy), saved);
  // A directory that does not exist makes the save fail.
  EXPECT_FALSE(p.save(dir.file("missing/dir/x.cfg")));
}

TEST(ConfigParserFiles, MissingEmptyAndBadFilesFail) {
  platform::testing::TempDir dir;
  ConfigParser p;
  EXPECT_FALSE(p.parse(dir.file("none.cfg")));
  writeFile(dir.file("empty.cfg"), "");
  // An empty file fails to parse.
  EXPECT_FALSE(p.parse(dir.file("empty.cfg")));
  writeFile(dir.file("bad.cfg"), "a = 1;\n");
  EXPECT_FALSE(p.parse(dir.file("bad.cfg")));
  // No parse has succeeded, so there is still no file name for save().
  EXPECT_FALSE(p.save());
  // A zero byte in a file does not cut the text short: it is an unknown symbol.
  writeFile(dir.file("nul.cfg"), std::string("a = 1;\r\n\0b", 11));
  EXPECT_FALSE(p.parse(dir.file("nul.cfg")));
}

TEST(ConfigParserFiles, EscapesAndRealsSurviveTheRoundTrip) {
  platform::testing::TempDir dir;
  ConfigParser p;
  ASSERT_TRUE(p.parse("x = 1;\r\n", 0));
  auto top = p.end();
  // The string holds control characters, quotes, a backslash, a question mark and a byte below
  // space, 16 characters in all.
  top.insertString("s", std::string("\a\b\f\n\r\t\v'\"\\?end\x01", 16));
  // The values include both infinities, which the writer spells as an exponent beyond double's
  // range.
  for (double d : {2.0, 0.5, -2.5, 0.0, 123.456, 1e20, 1.5e-3, -4.25e-7, 1234567890.0, 1e300, 1.0 / 0.0,
                   -1.0 / 0.0})
    top.insertDouble("d", d);
  // The lowest int is written as -2147483647 - 1 because 2147483648 itself does not fit in int.
  top.insertInt("i", -2147483647 - 1);
  ASSERT_TRUE(p.save(dir.file("r.cfg")));
  ConfigParser q;
  ASSERT_TRUE(q.parse(dir.file("r.cfg"))) << p.text();
  // The file read back gives the same text as the tree it was saved from.
  EXPECT_EQ(q.text(), p.text());
  EXPECT_EQ(q.find("s").getString(), std::string("\a\b\f\n\r\t\v'\"\\?end\x01", 16));
  EXPECT_EQ(q.find("i").getInt(), -2147483647 - 1);
}

TEST(ConfigText, RealsAreWrittenWithTenDigitsLikeGcvt) {
  struct Case {
    double value;
    const char* text;
  };
  // Reals get ten significant digits. 9999999999.5 rounds to 1e10 and takes the exponent form, as
  // do 0.05 and 1e20, always with three exponent digits. Whole numbers keep a trailing point.
  const Case kCases[] = {
      {2.0, "2."},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {0.0, "0."},
      {123.456, "123.456"},
      {1234567890.0, "1234567890."},
      {9999999999.5, "1.e+010"},
      {1e20, "1.e+020"},
      {0.05, "5.e-002"},
      {1.5e-3, "1.5e-003"},
      {1.0 / 3.0, "0.3333333333"},
      {2.0 / 3.0, "0.6666666667"},
      {1e300, "1.e+300"},
      {1.0 / 0.0, "1.e999"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string s;
    // appendReal appends to s, so each case starts from an empty string.
    config_text::appendReal(s, c.value);
    EXPECT_EQ(s, c.text);
  }
  std::string s;
  config_text::appendInt(s, -2147483647 - 1);
  EXPECT_EQ(s, "-2147483648");
}

}  // namespace

// The parser's private debugging aids.
struct ConfigParserTestPeer {
  // As a friend, the peer reaches the private dump and getRowAndTextFromOffset.
  static bool dump(const ConfigParser& p, const std::string& file) { return p.dump(file); }
  static bool row(const std::string& file, unsigned long offset, unsigned long length, unsigned long* r,
                  std::string* text) {
    return ConfigParser::getRowAndTextFromOffset(file, offset, length, r, text);
  }
};

namespace {

TEST(ConfigParserDebug, DumpAndErrorRows) {
  platform::testing::TempDir dir;
  ConfigParser p;
  ASSERT_TRUE(p.parse("b { x = 1; l = {2}; }\r\n", 0));
  ASSERT_TRUE(ConfigParserTestPeer::dump(p, dir.file("dump.txt")));
  // Top-level items get no indent, and each node prints its token's own text: a block as b{}, an
  // assignment as x=;, a list as {}.
  EXPECT_EQ(readFile(dir.file("dump.txt")), "b{}\n  x=;\n    1\n  l=;\n    {}\n      2\n");

  writeFile(dir.file("e.cfg"), "a = 1;\r\nb = 2;\r\nc = ;\r\n");
  unsigned long row = 0;
  std::string text;
  // Offset 20 is the ';' of "c = ;", on row 3.
  ASSERT_TRUE(ConfigParserTestPeer::row(dir.file("e.cfg"), 20, 1, &row, &text));
  EXPECT_EQ(row, 3u);
  EXPECT_EQ(text, ";");
  // An offset past the end of the file fails.
  EXPECT_FALSE(ConfigParserTestPeer::row(dir.file("e.cfg"), 100, 1, &row, &text));
  EXPECT_FALSE(ConfigParserTestPeer::row(dir.file("none.cfg"), 0, 1, &row, &text));
  ASSERT_TRUE(platform::testing::makeFifo(dir.file("pipe")));
  EXPECT_FALSE(ConfigParserTestPeer::row(dir.file("pipe"), 0, 1, &row, &text));  // not waiting
}

}  // namespace
