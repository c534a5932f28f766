// Parse speed of ConfigParser against libconfig++ on equivalent documents (blocks, assignments,
// integers, reals, strings and lists) of about 80 KB and 1 MB, generated here in both syntaxes.
// Before timing, both parsers read each document and must give the same values in the same
// order. Prints MB/s of both and the ratio ours/libconfig++.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <libconfig.h++>
#include <map>
#include <string>
#include <vector>

#include "corvane/config_parser/config_parser.h"

namespace {

// The same document in both languages. Ours ends lines with CR LF (the language needs it).
struct Document {
  // ConfigParser's text: a block's name stands alone on its line, lists use braces, and a block
  // closes with a bare brace.
  std::string ours;
  // libconfig++'s text of the same values: groups as name :, the integer array in square brackets,
  // the mixed list in parentheses, each group closed with };.
  std::string peer;
};

// Whole blocks are appended until ours reaches targetBytes, so ours ends less than one block past
// the target; peer, with its extra separators, comes out somewhat longer. Each value is drawn once
// and written into both texts, which is what makes the two documents hold the same values.
Document makeDocument(size_t targetBytes) {
  Document d;
  uint32_t x = 12345;
  auto rnd = [&x] {  // a fixed sequence, the same on every run
    x = x * 214013u + 2531011u;
    return static_cast<int>((x >> 16) & 0x7FFF);
  };
  for (int b = 0; d.ours.size() < targetBytes; ++b) {
    std::string name = "block_" + std::to_string(b);
    // From -16000 to 16767, so negative integers are exercised too.
    int speed = rnd() - 16000;
    // For example 42 and 7 give "42.7"; the fraction is not zero-padded, which does not matter
    // because both texts carry the same string.
    std::string ratio = std::to_string(rnd() % 1000) + "." + std::to_string(rnd() % 100);
    // A string with backslash-escaped quotes inside, so both parsers' escape handling is compared.
    std::string label = "\"item " + std::to_string(b) + " \\\"quoted\\\"\"";
    std::string ints = std::to_string(rnd()) + ", " + std::to_string(rnd()) + ", " + std::to_string(rnd());
    // a is an integer from 0 to 99; c is a real such as 37.5, reused in the mixed list and the sub
    // block.
    std::string a = std::to_string(rnd() % 100), c = std::to_string(rnd() % 100) + ".5";

    d.ours += "// " + name + "\r\n" + name + "\r\n{\r\n";
    d.ours += "    speed = " + std::to_string(speed) + ";\r\n";
    d.ours += "    ratio = " + ratio + ";\r\n";
    d.ours += "    name = " + label + ";\r\n";
    d.ours += "    values = {" + ints + "};\r\n";
    d.ours += "    mixed = {" + a + ", " + label + ", " + c + "};\r\n";
    d.ours += "    sub\r\n    {\r\n        a = " + a + ";\r\n        b = " + c + ";\r\n    }\r\n}\r\n";

    d.peer += "// " + name + "\r\n" + name + " :\r\n{\r\n";
    d.peer += "    speed = " + std::to_string(speed) + ";\r\n";
    d.peer += "    ratio = " + ratio + ";\r\n";
    d.peer += "    name = " + label + ";\r\n";
    // Square brackets make libconfig++'s array, whose elements share one type; the parentheses
    // below make a list that may mix types.
    d.peer += "    values = [" + ints + "];\r\n";
    d.peer += "    mixed = (" + a + ", " + label + ", " + c + ");\r\n";
    d.peer += "    sub :\r\n    {\r\n        a = " + a + ";\r\n        b = " + c + ";\r\n    };\r\n};\r\n";
  }
  return d;
}

// Exactly, so that the two conversions of a real must agree to the last bit.
std::string exact(double d) {
  char buf[64];
  // %a prints every mantissa bit in hexadecimal, e.g. 0.5 as 0x1p-1, so the two strings match only
  // if the doubles are bit-identical.
  std::snprintf(buf, sizeof buf, "%a", d);
  return buf;
}

// Every value in document order, as text, with its path.
void collect(ConfigParser::iterator it, ConfigParser::iterator end, const std::string& path,
             std::vector<std::string>& out) {
  for (; it != end; ++it) {
    // Paths join names with '/'; the libconfig++ walk builds the same strings, so the two vectors
    // compare element by element.
    std::string here = path + "/" + it.name();
    switch (it.getType()) {
      case ConfigParser::iterator::Block:
      case ConfigParser::iterator::List:
        collect(it.begin(), it.end(), here, out);
        break;
      case ConfigParser::iterator::Int:
        out.push_back(here + "=i" + std::to_string(it.getInt()));
        break;
      case ConfigParser::iterator::Double:
        out.push_back(here + "=d" + exact(it.getDouble()));
        break;
      case ConfigParser::iterator::String:
        out.push_back(here + "=s" + it.getString());
        break;
      default:
        out.push_back(here + "=?");
    }
  }
}

void collect(const libconfig::Setting& s, const std::string& path, std::vector<std::string>& out) {
  for (int i = 0; i < s.getLength(); ++i) {
    const libconfig::Setting& c = s[i];
    // Unnamed children, such as array and list elements, get an empty name, so their path ends in
    // '/'.
    std::string here = path + "/" + (c.getName() != nullptr ? c.getName() : "");
    switch (c.getType()) {
      case libconfig::Setting::TypeGroup:
      case libconfig::Setting::TypeArray:
      case libconfig::Setting::TypeList:
        collect(c, here, out);
        break;
      case libconfig::Setting::TypeInt:
        out.push_back(here + "=i" + std::to_string(static_cast<int>(c)));
        break;
      case libconfig::Setting::TypeFloat:
        out.push_back(here + "=d" + exact(static_cast<double>(c)));
        break;
      case libconfig::Setting::TypeString:
        out.push_back(here + "=s" + c.c_str());
        break;
      default:
        out.push_back(here + "=?");
    }
  }
}

// Builds, checks and caches each size's document once, before the timing loop; std::map keeps the
// returned reference valid when another size is added later.
const Document& document(size_t bytes) {
  static std::map<size_t, Document> docs;
  auto it = docs.find(bytes);
  if (it != docs.end()) return it->second;
  Document d = makeDocument(bytes);

  ConfigParser ours;
  // Any rejection or disagreement ends the whole program, so no timing is reported for a document
  // the parsers read differently.
  if (!ours.parse(d.ours.c_str(), static_cast<int32_t>(d.ours.size()))) {
    std::fprintf(stderr, "our parser rejected the document\n");
    std::exit(1);
  }
  std::vector<std::string> a, b;
  collect(ours.begin(), ours.end(), "", a);
  libconfig::Config peer;
  try {
    peer.readString(d.peer);
  } catch (const libconfig::ParseException& e) {
    std::fprintf(stderr, "libconfig++ rejected the document: line %d: %s\n", e.getLine(), e.getError());
    std::exit(1);
  }
  collect(peer.getRoot(), "", b);
  // An empty result also fails, so two parsers that both found nothing do not count as agreeing.
  if (a != b || a.empty()) {
    std::fprintf(stderr, "the parsers disagree (%zu and %zu values)\n", a.size(), b.size());
    std::exit(1);
  }
  return docs.emplace(bytes, std::move(d)).first->second;
}

void BM_Ours(benchmark::State& state) {
  const Document& d = document(static_cast<size_t>(state.range(0)));
  // One parser is reused for every iteration, while libconfig++ gets a fresh Config each time, so
  // its timings include constructing and destroying it.
  ConfigParser parser;
  for (auto _ : state) {
    bool ok = parser.parse(d.ours.c_str(), static_cast<int32_t>(d.ours.size()));
    benchmark::DoNotOptimize(ok);
  }
  // Bytes are counted in each side's own text, so MB/s is per text read and the peer's longer text
  // is credited as such.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.ours.size()));
}

void BM_LibConfig(benchmark::State& state) {
  const Document& d = document(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    libconfig::Config peer;
    peer.readString(d.peer);
    benchmark::DoNotOptimize(peer.getRoot().getLength());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.peer.size()));
}

// 80 << 10 is 81920 and 1 << 20 is 1048576, the size strings printRatios looks up.
BENCHMARK(BM_Ours)->Arg(80 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibConfig)->Arg(80 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Keeps the speed of each run so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto c = r.counters.find("bytes_per_second");
      // Keeps plain runs and only the median aggregate, whose name carries the _median suffix that
      // find looks for; a later repetition under the same name overwrites the earlier one.
      if (c != r.counters.end() && (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
        speed_[r.benchmark_name()] = c->second.value;
    }
  }
  void printRatios() const {
    for (const char* size : {"81920", "1048576"}) {
      double ours = find("BM_Ours/", size), peer = find("BM_LibConfig/", size);
      if (ours > 0 && peer > 0)
        std::printf("document %s bytes: ours %.1f MB/s, libconfig++ %.1f MB/s, ratio ours/libconfig++ %.2f\n", size,
                    ours / 1e6, peer / 1e6, ours / peer);
    }
  }

 private:
  // The run of that benchmark and size: the median when repeated, else the single run.
  double find(const std::string& prefix, const char* size) const {
    std::string name = prefix + size;
    auto median = speed_.find(name + "_median");
    if (median != speed_.end()) return median->second;
    auto single = speed_.find(name);
    return single != speed_.end() ? single->second : 0;
  }
  std::map<std::string, double> speed_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
