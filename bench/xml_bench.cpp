// Parse speed of our XML reader against tinyxml2 and pugixml on one 4 MB document (a root with
// nested elements carrying attributes and text), written by our own writer. Before timing, the
// three readers must give the same elements in the same order (depth, name, attributes, text
// trimmed at both ends). Each timed iteration builds the whole tree from the text and drops it.
// Prints MB/s and the throughput ratio ours/peer, from alternating runs and from the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <tinyxml2.h>
#include <vector>

#include "bench/peer_timing.h"
#include "corvane/xml/xml.h"

namespace {

// The generator stops once its estimate reaches 4 MiB (4194304 bytes); the written text only comes
// near that size, since each object is estimated rather than measured.
constexpr size_t kDocumentBytes = 4u << 20;

// A string of nothing but whitespace gives an empty string. Otherwise e is found whenever b is, so
// the length e - b + 1 is at least 1.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Built on first use and kept for the whole run, so the check, the alternated runs and the
// benchmarks all parse the same text.
const std::string& document() {
  static const std::string text = [] {
    uint32_t x = 4242;
    // A fixed 32-bit linear congruential step; each call returns its upper 15 bits, 0 to 32767.
    auto rnd = [&x] {  // a fixed sequence, the same on every run
      x = x * 214013u + 2531011u;
      return static_cast<int>((x >> 16) & 0x7FFF);
    };
    xmltree tree;
    auto root = xmltree::append(tree.root(), xmlitem("world", nullptr));
    size_t bytes = 0;
    // At 235 estimated bytes each, the loop writes 17849 objects: 235 × 17848 = 4194280 is still
    // below 4194304.
    for (int i = 0; bytes < kDocumentBytes; ++i) {
      std::string id = std::to_string(i);
      auto object = xmltree::append(root.get(), xmlitem("object", "", "id=\"" + id + "\" type=\"building\""));
      auto position = xmltree::append(object.get(), xmlitem("position", nullptr));
      for (const char* axis : {"x", "y", "z"})
        xmltree::append(position.get(), xmlitem(axis, std::to_string(rnd() * 7 - 100000).c_str()));
      xmltree::append(object.get(), xmlitem("name", ("House number " + id + " on the hill").c_str()));
      xmltree::append(object.get(), xmlitem("mesh", "", "file=\"models/house" + std::to_string(rnd() % 40) + ".lm\" lod=\"3\""));
      if (rnd() % 3 == 0) xmltree::append(object.get(), xmlitem("note", "Needs a roof texture; check the lights"));
      bytes += 235;  // about what one object takes in the text
    }
    std::string out;
    xmlsave(out, tree);
    return out;
  }();
  return text;
}

// The defaulted == compares depth, name, attributes and text. Every reader must therefore give
// attributes in the same form: name="value" pairs joined by single spaces.
struct Element {
  int depth;
  std::string name, attributes, text;
  bool operator==(const Element&) const = default;
};

// preorderNext updates depth as it moves, so root elements come out at depth 0, in the same
// pre-order as the two walks below. The text is taken as this reader stores it, while the peers'
// text is trimmed, so agreement needs this reader's text to carry no surrounding whitespace.
std::vector<Element> ours(const std::string& doc) {
  xmltree tree;
  xmlparse(doc.data(), static_cast<int32_t>(doc.size()), tree);
  std::vector<Element> out;
  int depth = 0;
  for (const xmltree::node* n = tree.root()->first; n != nullptr; n = xmltree::preorderNext(n, depth))
    out.push_back({depth, n->value.name, n->value.attributes, n->value.text});
  return out;
}

// Each element is recorded before its children, and children are one level deeper. The element's
// text joins all of its text children, each trimmed, so text split around child elements still
// compares equal.
void walk(const tinyxml2::XMLElement* e, int depth, std::vector<Element>& out) {
  for (; e != nullptr; e = e->NextSiblingElement()) {
    Element item{depth, e->Name(), "", ""};
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
      if (!item.attributes.empty()) item.attributes += ' ';
      item.attributes += std::string(a->Name()) + "=\"" + a->Value() + "\"";
    }
    for (const tinyxml2::XMLNode* c = e->FirstChild(); c != nullptr; c = c->NextSibling())
      if (c->ToText() != nullptr) item.text += trimmed(c->Value());
    out.push_back(item);
    walk(e->FirstChildElement(), depth + 1, out);
  }
}

void walk(pugi::xml_node e, int depth, std::vector<Element>& out) {
  for (; e; e = e.next_sibling()) {
    // Unlike tinyxml2's NextSiblingElement, pugixml's sibling walk also yields declarations,
    // comments and text, so these are skipped here.
    if (e.type() != pugi::node_element) continue;
    Element item{depth, e.name(), "", ""};
    for (pugi::xml_attribute a : e.attributes()) {
      if (!item.attributes.empty()) item.attributes += ' ';
      item.attributes += std::string(a.name()) + "=\"" + a.value() + "\"";
    }
    for (pugi::xml_node c : e.children())
      if (c.type() == pugi::node_pcdata) item.text += trimmed(c.value());
    out.push_back(item);
    walk(e.first_child(), depth + 1, out);
  }
}

void checkAgreement() {
  const std::string& doc = document();
  std::vector<Element> a = ours(doc), b, c;
  tinyxml2::XMLDocument t;
  if (t.Parse(doc.data(), doc.size()) != tinyxml2::XML_SUCCESS) {
    std::fprintf(stderr, "tinyxml2 rejected the document\n");
    std::exit(1);
  }
  walk(t.FirstChildElement(), 0, b);
  pugi::xml_document p;
  if (!p.load_buffer(doc.data(), doc.size())) {
    std::fprintf(stderr, "pugixml rejected the document\n");
    std::exit(1);
  }
  walk(p.first_child(), 0, c);
  // An empty result also fails, so three readers that all produce nothing do not count as
  // agreeing.
  if (a.empty() || a != b || a != c) {
    std::fprintf(stderr, "the readers disagree (%zu, %zu and %zu elements)\n", a.size(), b.size(), c.size());
    std::exit(1);
  }
  std::printf("document: %zu bytes, %zu elements; the three readers agree\n", doc.size(), a.size());
}

void BM_Ours(benchmark::State& state) {
  const std::string& doc = document();
  // Building and destroying the tree both fall inside the timed loop, so the figure covers a whole
  // parse.
  for (auto _ : state) {
    xmltree tree;
    xmlparse(doc.data(), static_cast<int32_t>(doc.size()), tree);
    benchmark::DoNotOptimize(tree.root()->first);
  }
  // The bytes of the document per iteration let the reporter print MB/s and compare throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_TinyXml2(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    tinyxml2::XMLDocument t;
    t.Parse(doc.data(), doc.size());
    benchmark::DoNotOptimize(t.FirstChild());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_Pugixml(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    pugi::xml_document p;
    p.load_buffer(doc.data(), doc.size());
    benchmark::DoNotOptimize(p.first_child());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void alternated() {
  const std::string& doc = document();
  std::printf("\nalternating runs, fastest of 15 rounds of one parse (ratio above 1: ours is faster)\n");
  // One lambda serves both comparisons. Each lambda returns a value taken from its parse, so the
  // parse is not dropped as unused; the int argument is ignored.
  auto oursOnce = [&doc](int) {
    xmltree tree;
    xmlparse(doc.data(), static_cast<int32_t>(doc.size()), tree);
    return tree.empty() ? 0 : 1;
  };
  AlternateRuns("parse_4MB", "tinyxml2", 1, oursOnce, [&doc](int) {
    tinyxml2::XMLDocument t;
    t.Parse(doc.data(), doc.size());
    return t.FirstChild() != nullptr ? 1 : 0;
  });
  AlternateRuns("parse_4MB", "pugixml", 1, oursOnce, [&doc](int) {
    pugi::xml_document p;
    p.load_buffer(doc.data(), doc.size());
    return p.first_child() ? 1 : 0;
  });
  std::printf("\n");
}

}  // namespace

BENCHMARK(BM_Ours)->Name("ours/parse_4MB")->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_TinyXml2)->Name("tinyxml2/parse_4MB")->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Pugixml)->Name("pugixml/parse_4MB")->Unit(benchmark::kMillisecond)->Repetitions(3);

int main(int argc, char** argv) {
  // These run before benchmark::Initialize and ahead of any filter flag, so a disagreement stops
  // the program before any timing.
  checkAgreement();
  alternated();
  benchmark::Initialize(&argc, argv);
  ThroughputRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
