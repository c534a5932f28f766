/*
 * Checks the XML reader and writer. A table of documents maps each one to an indented dump of the
 * parsed tree or to the thrown error text. Other tests cover scans bounded by the length,
 * appending to a tree and leaving it unchanged on error, the exact saved bytes, round trips, very
 * deep documents and how items compare. Random trees are saved, read back by expat and by
 * xmlparse, and the element lists are compared.
 */
#include "corvane/xml/xml.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// One line per element: depth tabs, name, [attributes], '=' and the text.
std::string dump(const xmltree& tree) {
  std::string out;
  int depth = 0;
  // preorderNext is handed depth along with the node, and the tabs written for each line follow
  // that depth.
  for (const xmltree::node* n = tree.root()->first; n != nullptr; n = xmltree::preorderNext(n, depth)) {
    out.append(static_cast<size_t>(depth), '\t');
    out += n->value.name;
    // Attributes are kept as written after the first blank. So "<a  k=\"1\"\tj='2' >" dumps as "a
    // [ k=\"1\"\tj='2']", with the second blank kept and the one before '>' trimmed.
    if (!n->value.attributes.empty()) out += " [" + n->value.attributes + "]";
    out += " = " + n->value.text + "\n";
  }
  return out;
}

// The tree dump, or "error: <text>" when parsing throws.
std::string parseToDump(const std::string& doc) {
  xmltree tree;
  try {
    xmlparse(doc.data(), static_cast<int32_t>(doc.size()), tree);
  } catch (const char* e) {
    // The reader throws its errors as plain C strings, so they are caught as const char*.
    return std::string("error: ") + e;
  }
  return dump(tree);
}

std::string save(const xmltree& tree) {
  std::string out;
  xmlsave(out, tree);
  return out;
}

// The declaration line that xmlsave always writes first.
const std::string kDecl = "<?xml version=\"1.0\" standalone=\"yes\"?>\n";

TEST(XmlParse, DocumentsToTreesOrErrors) {
  struct Case {
    const char* name;
    const char* doc;
    const char* dump;
  };
  // "<?xml?>" inside an element gets the name "?xml?". It still closes itself because its name
  // starts with "?xml", and it is kept because it is not the document's first node.
  const Case cases[] = {
      {"text and empty child", "<a>x<b/></a>", "a = x\n\tb = \n"},
      {"declaration dropped", "<?xml version=\"1.0\"?>\n<a/>", "a = \n"},
      {"declaration without blank", "<?xml?><a/>", "a = \n"},
      {"only the leading declaration", "<a/><?xml v?>", "a = \n?xml [v?] = \n"},
      {"declaration is self-closing", "<a><?xml?>t</a>", "a = t\n\t?xml? = \n"},
      {"several roots", "<a/><b/>\n<c></c>", "a = \nb = \nc = \n"},
      {"attributes kept raw", "<a  k=\"1\"\tj='2' >t</a>", "a [ k=\"1\"\tj='2'] = t\n"},
      {"attribute separated by tab", "<a\tk=\"1\"/>", "a [k=\"1\"] = \n"},
      {"self-closing with blank", "<a x />", "a [x] = \n"},
      {"text trimmed", "<a> \t\r\n x y \n</a>", "a = x y\n"},
      {"text runs joined", "<a> x <b/> y <!-- c --> z </a>", "a = xyz\n\tb = \n"},
      {"bare ampersand", "<a>fish & chips &amp;</a>", "a = fish & chips &amp;\n"},
      {"comments skipped", "<!-- <a> > --><a><!--x-->y</a>", "a = y\n"},
      {"comment never closed", "<a/><!-- <b>", "a = \n"},
      {"comment needs its own end", "<a><!-->x-->y</a>", "a = y\n"},
      {"bang tags dropped", "<!DOCTYPE a><a><![CDATA[x]]></a>", "a = \n"},
      {"empty tags dropped", "<a><>< ></a>", "a = \n"},
      {"blanks in closing tag", "<a>x</ a >", "a = x\n"},
      {"top-level text dropped", "hello <a/> world", "a = \n"},
      {"nested same names", "<a><a><a/></a></a>", "a = \n\ta = \n\t\ta = \n"},
      {"empty document", "", ""},
      {"blanks only", " \r\n\t", ""},
      {"stray >", "<a>x > y</a>", "error: invalide <> construction"},
      {"stray > after tag", "<a/>>", "error: invalide <> construction"},
      {"< never closed", "<a>x</a", "error: invalide <> construction"},
      {"< inside tag", "<a <b></a>", "error: tag declared inside other tag"},
      {"closing nothing open", "<a/></a>", "error: can't find closed tag"},
      {"closing another name", "<a><b></a></b>", "error: invalide closed tag"},
      {"never closed", "<a><b/>", "error: cant find last closed tag"},
      // A bad '<' or '>' is reported before a fault of the tags' nesting found earlier.
      {"cutting errors first", "</a> >", "error: invalide <> construction"},
      {"first nesting error wins", "</a><a><b></a>", "error: can't find closed tag"},
  };
  // SCOPED_TRACE names the failing case, since every case runs in one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseToDump(c.doc), c.dump);
  }
}

TEST(XmlParse, StaysWithinLength) {
  // Every scan stops at the length, whatever follows in memory.
  const std::string doc = "<a>x</a><b>";
  xmltree tree;
  // A length of 8 ends the text right after "</a>", so the unclosed "<b>" beyond it is never seen.
  xmlparse(doc.data(), 8, tree);
  EXPECT_EQ(dump(tree), "a = x\n");
  // Each prefix throws. Prefixes 1, 2, 5, 6 and 7 end inside a '<' that is never closed, and 3 and
  // 4 leave element a open at the end.
  for (int32_t n : {1, 2, 3, 4, 5, 6, 7}) {
    SCOPED_TRACE(n);
    std::vector<char> exact(doc.begin(), doc.begin() + n);  // a heap block of exactly n bytes
    xmltree t;
    EXPECT_THROW(xmlparse(exact.data(), n, t), const char*);
  }
  // This comment never closes. The dash search stops two bytes before the end, finds none in " x
  // ", and the rest of the text is skipped without error.
  std::string comment = "<!-- x --";
  std::vector<char> exact(comment.begin(), comment.end());
  xmltree t;
  xmlparse(exact.data(), static_cast<int32_t>(exact.size()), t);
  EXPECT_TRUE(t.empty());
  // A null data or a negative length returns at once and leaves the tree empty.
  xmlparse(nullptr, 10, t);
  xmlparse(doc.data(), -1, t);
  EXPECT_TRUE(t.empty());
}

TEST(XmlParse, AppendsAndLeavesTheTreeAsItWasOnError) {
  xmltree tree;
  const std::string first = "<a>1</a>";
  xmlparse(first.data(), static_cast<int32_t>(first.size()), tree);
  // Closing b while c is open throws "invalide closed tag"; the earlier element a must survive.
  const std::string bad = "<b><c></b>";
  EXPECT_THROW(xmlparse(bad.data(), static_cast<int32_t>(bad.size()), tree), const char*);
  EXPECT_EQ(dump(tree), "a = 1\n");
  // The leading declaration is dropped, and b is appended after the a from the first document.
  const std::string second = "<?xml?><b/>";
  xmlparse(second.data(), static_cast<int32_t>(second.size()), tree);
  EXPECT_EQ(dump(tree), "a = 1\nb = \n");
  // Nodes of two documents, dropped one at a time.
  xmltree::erase(tree.begin());
  EXPECT_EQ(dump(tree), "b = \n");
}

TEST(XmlSave, ExactBytes) {
  xmltree tree;
  auto a = xmltree::append(tree.root(), xmlitem("a", "x"));
  // A null text becomes an empty one, so b has no text and no children and is written as "<b/>".
  xmltree::append(a.get(), xmlitem("b", nullptr));
  EXPECT_EQ(save(tree), kDecl + "<a>x\n\t<b/>\n</a>\n");

  xmltree t2;
  auto r = xmltree::append(t2.root(), xmlitem("r", "", "k=\"v\""));
  auto s = xmltree::append(r.get(), xmlitem("s", nullptr));
  xmltree::append(s.get(), xmlitem("t", "deep", "q"));
  xmltree::append(r.get(), xmlitem("u", "", "k"));
  // The writer compares the name to "?xml" exactly. These two items are written without the '/',
  // while "?xmlx" below gets one.
  xmltree::append(t2.root(), xmlitem("?xml", "", "x?"));
  xmltree::append(t2.root(), xmlitem("?xml", nullptr));
  xmltree::append(t2.root(), xmlitem("?xmlx", nullptr));
  EXPECT_EQ(save(t2), kDecl +
                          "<r k=\"v\">\n"
                          "\t<s>\n"
                          "\t\t<t q>deep</t>\n"
                          "\t</s>\n"
                          "\t<u k/>\n"
                          "</r>\n"
                          "<?xml x?>\n"
                          "<?xml>\n"
                          "<?xmlx/>\n");

  xmltree empty;
  EXPECT_EQ(save(empty), kDecl);
  // xmlsave appends to out and never clears it.
  std::string out = "keep:";
  xmlsave(out, empty);
  EXPECT_EQ(out, "keep:" + kDecl);
}

TEST(XmlSave, SavedTextParsesToTheSameTree) {
  const char* doc =
      "<r k=\"1\"> a <s/> b <t><u>c</u><v q/></t><w></w></r><x>y</x><z a=\"b\" />";
  xmltree tree;
  xmlparse(doc, static_cast<int32_t>(std::strlen(doc)), tree);
  std::string text = save(tree);
  xmltree again;
  xmlparse(text.data(), static_cast<int32_t>(text.size()), again);
  EXPECT_EQ(dump(again), dump(tree));
  EXPECT_EQ(save(again), text);
}

TEST(XmlSave, DeepDocuments) {
  // Parsing and dropping the tree take no stack per level; saving neither, though its output
  // grows with the square of the depth (one tab per level on each line).
  for (int depth : {50000, 3000}) {
    SCOPED_TRACE(depth);
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += "<e>";
    doc += "x";
    for (int i = 0; i < depth; ++i) doc += "</e>";
    xmltree tree;
    xmlparse(doc.data(), static_cast<int32_t>(doc.size()), tree);
    // At depth 50000 only parsing and dropping the tree are checked.
    if (depth > 10000) continue;  // its text would take 10^10 bytes
    std::string out;
    xmlsave(out, tree);
    // Levels 0 .. depth-2 take "<e>\n" and "</e>\n" after their tabs, the last "<e>x</e>\n".
    const size_t d = static_cast<size_t>(depth);
    // Tabs on the opening and closing lines of levels 0 .. d-2 add up to (d-1)(d-2), and the
    // innermost line adds d-1 more. For d = 3 that is decl + 2 + 18 + 2 + 9, which is 31 bytes
    // after the declaration.
    EXPECT_EQ(out.size(), kDecl.size() + (d - 1) * (d - 2) + 9 * (d - 1) + (d - 1) + 9);
    EXPECT_NE(out.find("\n" + std::string(d - 1, '\t') + "<e>x</e>\n" + std::string(d - 2, '\t') + "</e>\n"),
              std::string::npos);
    // The last 11 bytes are "\t</e>\n" (6) and "</e>\n" (5).
    EXPECT_EQ(out.substr(out.size() - 11), "\t</e>\n</e>\n");
  }
}

TEST(XmlItem, ComparesText) {
  xmlitem a("n", "t"), b("m", "t"), c("n", "u"), d("n", nullptr);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a != c);
  EXPECT_TRUE(a == "t");
  EXPECT_TRUE(a != "u");
  EXPECT_TRUE(d == "");
  // A null text was stored as empty, and a null C string compares as empty too.
  EXPECT_TRUE(d == nullptr);
  EXPECT_TRUE(d.attributes.empty());
}

// ---- saved random trees read back by expat ----

struct Element {
  int depth;
  std::string name, attributes, text;
  bool operator==(const Element&) const = default;
};

void PrintTo(const Element& e, std::ostream* os) {
  *os << e.depth << " <" << e.name << " " << e.attributes << "> " << e.text;
}

// Rebuilds the element list from expat's callbacks. open holds the indices of the elements still
// open, so its size is the depth of the next start tag.
struct ExpatReader {
  std::vector<Element> elements;
  std::vector<size_t> open;

  static void start(void* self, const XML_Char* name, const XML_Char** atts) {
    auto* r = static_cast<ExpatReader*>(self);
    Element e{static_cast<int>(r->open.size()), name, "", ""};
    // expat passes attributes as name/value pairs ending in a null. They are rebuilt as
    // key="value" joined by single blanks, the form RandomTrees writes.
    for (int i = 0; atts[i] != nullptr; i += 2) {
      if (i > 0) e.attributes += ' ';
      e.attributes += std::string(atts[i]) + "=\"" + atts[i + 1] + "\"";
    }
    r->open.push_back(r->elements.size());
    r->elements.push_back(e);
  }
  static void end(void* self, const XML_Char*) {
    auto* r = static_cast<ExpatReader*>(self);
    std::string& t = r->elements[r->open.back()].text;
    // The line feeds and tabs that xmlsave puts around child elements all come after an element's
    // text. Trimming both ends of the joined text at the close therefore leaves just that text.
    size_t b = t.find_first_not_of(" \t\r\n"), e = t.find_last_not_of(" \t\r\n");
    t = b == std::string::npos ? "" : t.substr(b, e - b + 1);
    r->open.pop_back();
  }
  static void chars(void* self, const XML_Char* s, int len) {
    auto* r = static_cast<ExpatReader*>(self);
    // Character data outside every element, such as the line feed after the declaration, is
    // ignored.
    if (!r->open.empty()) r->elements[r->open.back()].text.append(s, static_cast<size_t>(len));
  }

  bool read(const std::string& doc) {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, start, end);
    XML_SetCharacterDataHandler(p, chars);
    // The whole document is passed as one final buffer.
    bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    if (!ok) ADD_FAILURE() << XML_ErrorString(XML_GetErrorCode(p)) << " at line " << XML_GetCurrentLineNumber(p);
    XML_ParserFree(p);
    return ok;
  }
};

std::vector<Element> elementsOf(const xmltree& tree) {
  std::vector<Element> out;
  int depth = 0;
  for (const xmltree::node* n = tree.root()->first; n != nullptr; n = xmltree::preorderNext(n, depth))
    out.push_back({depth, n->value.name, n->value.attributes, n->value.text});
  return out;
}

// The mt19937 is seeded per test case, so each seed always builds the same tree.
class RandomTrees {
 public:
  explicit RandomTrees(uint32_t seed) : rng_(seed) {}

  void fill(xmltree& tree) {
    auto top = xmltree::append(tree.root(), item());
    grow(top.get(), 1);
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string word(const char* first, const char* rest, int maxLen) {
    // A word has one character from first, then 0 to maxLen-1 characters from rest.
    std::string s(1, first[pick(static_cast<int>(std::strlen(first)))]);
    int n = pick(maxLen);
    for (int i = 0; i < n; ++i) s += rest[pick(static_cast<int>(std::strlen(rest)))];
    return s;
  }
  xmlitem item() {
    static const char* kStart = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static const char* kName = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789.-";
    static const char* kText = "abcdefghijklmnopqrstuvwxyz0123456789 .,;:!?()[]{}=+-*/'\"#%$@^~|";
    // The values leave out the double quote that delimits them, and neither set has '<', '>' or
    // '&', so expat reads the text as written.
    static const char* kValue = "abcdefghijklmnopqrstuvwxyz0123456789 .,;:!?()[]{}=+-*#%$@^~|";
    xmlitem it;
    it.name = word(kStart, kName, 8);
    int attributes = pick(4);
    for (int i = 0; i < attributes; ++i) {
      if (i > 0) it.attributes += ' ';
      std::string key = word(kStart, kName, 6) + std::to_string(i);  // distinct keys
      // One value in four is empty.
      std::string value = pick(4) == 0 ? std::string() : word(kValue, kValue, 12);
      it.attributes += key + "=\"" + value + "\"";
    }
    if (pick(2) == 0) {
      std::string t = word(kText, kText, 20);
      // Spaces at the ends are trimmed, since the reader would trim them. A word of only spaces
      // becomes "x" so the text stays non-empty.
      size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
      it.text = b == std::string::npos ? "x" : t.substr(b, e - b + 1);
    }
    return it;
  }
  void grow(xmltree::node* parent, int depth) {
    if (depth > 6) return;
    // Levels 1 and 2 get up to 4 children each, deeper levels up to 2, and nothing grows past
    // level 6.
    int children = pick(depth < 3 ? 5 : 3);
    for (int i = 0; i < children; ++i) {
      auto c = xmltree::append(parent, item());
      grow(c.get(), depth + 1);
    }
  }

  std::mt19937 rng_;
};

TEST(XmlSave, RandomTreesReadByExpatAndByUs) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    xmltree tree;
    RandomTrees(seed).fill(tree);
    std::string text = save(tree);

    ExpatReader expat;
    // ASSERT_TRUE stops this seed's comparisons when expat rejects the saved text.
    ASSERT_TRUE(expat.read(text));
    EXPECT_EQ(expat.elements, elementsOf(tree));

    xmltree again;
    xmlparse(text.data(), static_cast<int32_t>(text.size()), again);
    EXPECT_EQ(elementsOf(again), elementsOf(tree));
  }
}

}  // namespace
