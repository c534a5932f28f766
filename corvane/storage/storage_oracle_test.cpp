// Independent readers and writers of compound files as oracles: olefile (Python) must read every
// file we write without reporting a defect, and see the same names, sizes and bytes; libgsf's
// gsf tool must list and extract them; files gsf creates must read back through our store.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/storage/cfb_reader.h"
#include "corvane/storage/storage.h"
#include "platform/testing/temp_dir.h"

namespace {

using platform::testing::TempDir;
using Bytes = std::vector<uint8_t>;

// Writing mode used for storages and streams alike: write access, exclusive.
constexpr uint32_t kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Fills n bytes with the top byte of a linear congruential sequence whose start depends on seed,
// so streams with different seeds differ and a mixed-up stream is caught.
Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

// Table-driven reflected CRC-32, matched against zlib.crc32 in the olefile script. The table is
// rebuilt on every call.
uint32_t crc32(const Bytes& b) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t x : b) c = table[(c ^ x) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Runs a shell command; its exit status and everything it printed on standard output.
int run(const std::string& command, std::string& out) {
  out.clear();
  // Only standard output is captured; callers add 2>&1 so that error messages land in the failure
  // output.
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  // -1 both when popen fails and when the command did not exit normally, for example when it was
  // killed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Stream {
  std::string name;
  Bytes bytes;
};

// Writes every stream in one storage, then commits explicitly, so that the Commit path is tested
// and not only the final release.
void writeStore(const std::string& path, const std::vector<Stream>& streams) {
  IStorage* s = nullptr;
  ASSERT_EQ(StgCreateDocfile(path.c_str(), kWrite, &s), S_OK);
  for (const Stream& st : streams) {
    IStream* out = nullptr;
    ASSERT_EQ(s->CreateStream(st.name.c_str(), kWrite, &out), S_OK) << st.name;
    ASSERT_EQ(out->Write(st.bytes.data(), static_cast<ULONG>(st.bytes.size()), nullptr), S_OK);
    out->Release();
  }
  EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  s->Release();
}

// Every stream as olefile sees it, "name<TAB>size<TAB>crc32" per line, sorted; any defect it
// notices, however slight, fails the script.
constexpr const char* kOlefileScript = R"(
import sys, zlib, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_UNSURE)
if ole.parsing_issues:
    sys.exit("parsing issues: %r" % (ole.parsing_issues,))
lines = []
for path in ole.listdir(streams=True, storages=True):
    name = "/".join(path)
    if ole.get_type(name) != olefile.STGTY_STREAM:
        sys.exit("not a stream: " + name)
    data = ole.openstream(name).read()
    if len(data) != ole.get_size(name):
        sys.exit("size differs: " + name)
    lines.append("%s\t%d\t%d" % (name, len(data), zlib.crc32(data) & 0xFFFFFFFF))
ole.close()
print("\n".join(sorted(lines)))
)";

// Builds the listing olefile should print: the same tab-separated lines, sorted the same way, each
// followed by a newline to match print's output.
std::string expectedListing(const std::vector<Stream>& streams) {
  std::vector<std::string> lines;
  for (const Stream& s : streams)
    lines.push_back(s.name + "\t" + std::to_string(s.bytes.size()) + "\t" + std::to_string(crc32(s.bytes)));
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

void checkWithOlefile(const TempDir& dir, const std::string& file, const std::vector<Stream>& streams) {
  const std::string script = dir.file("check.py");
  std::ofstream(script) << kOlefileScript;
  std::string out;
  // UTF-8 output makes the Cyrillic stream name print as the same bytes our std::string holds.
  const int rc = run("PYTHONIOENCODING=utf-8 /usr/bin/python3 " + script + " " + file + " 2>&1", out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out, expectedListing(streams));
}

void checkWithGsf(const std::string& file, const std::vector<Stream>& streams) {
  std::string out;
  ASSERT_EQ(run("gsf list " + file + " 2>&1", out), 0) << out;
  std::istringstream lines(out);
  std::map<std::string, uint64_t> listed;
  // "f  [<date> <time>]  <size> <name>" for streams
  const std::regex stream(R"(^f\s+(?:\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)?\s*(\d+) (.+)$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, stream)) listed[m[2]] = std::stoull(m[1]);
  }
  // Comparing counts catches an extra or missing stream that the per-name checks below would miss.
  ASSERT_EQ(listed.size(), streams.size()) << out;
  for (const Stream& s : streams) EXPECT_EQ(listed[s.name], s.bytes.size()) << s.name;
  // One process per stream: the first dozen are enough.
  for (size_t i = 0; i < streams.size() && i < 12; ++i) {
    const Stream& s = streams[i];
    SCOPED_TRACE(s.name);
    std::string bytes;
    // The name is single-quoted for the shell because names such as "StorageSerializer v.3"
    // contain spaces.
    ASSERT_EQ(run("gsf cat " + file + " '" + s.name + "'", bytes), 0);
    EXPECT_TRUE(bytes.size() == s.bytes.size() &&
                (bytes.empty() || std::memcmp(bytes.data(), s.bytes.data(), bytes.size()) == 0));
  }
}

TEST(StorageOracle, OlefileAndGsfReadWhatWeWrite) {
  TempDir dir;
  std::vector<Stream> streams;
  // Sizes straddle 64 and 4096: the mini-sector size, and the size below which the compound file
  // format keeps a stream in the mini stream.
  const size_t sizes[] = {0, 1, 63, 64, 4095, 4096, 4097};
  for (size_t i = 0; i < std::size(sizes); ++i)
    streams.push_back({"size" + std::to_string(sizes[i]), pattern(sizes[i], static_cast<uint32_t>(i))});
  streams.push_back({"StorageSerializer v.3", pattern(70000, 40)});
  streams.push_back({"\xD0\xA2\xD0\xB0\xD0\xB1\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0", pattern(10, 41)});  // "Таблица"
  // 120 more streams give a directory many sectors long, at four 128-byte entries per 512-byte
  // sector.
  for (int i = 0; i < 120; ++i) streams.push_back({std::to_string(i), pattern(static_cast<size_t>(i) * 37, 100u + i)});
  const std::string file = dir.file("ours.cf");
  writeStore(file, streams);
  checkWithOlefile(dir, file, streams);
  checkWithGsf(file, streams);
}

TEST(StorageOracle, OlefileAndGsfReadAFileWithADifat) {
  TempDir dir;
  // More than 109 FAT sectors: the DIFAT chain is needed.
  std::vector<Stream> streams = {{"big", pattern(7400000, 1)}, {"Enter", pattern(100, 2)}};
  const std::string file = dir.file("difat.cf");
  writeStore(file, streams);
  std::ifstream in(file, std::ios::binary);
  cfb::Header h;
  in.read(reinterpret_cast<char*>(&h), sizeof h);
  // 7400000 bytes take 14454 sectors of 512 bytes, which need 113 FAT sectors of 128 entries each.
  // That exceeds the 109 the header holds, so the file must have DIFAT sectors.
  ASSERT_GT(h.difatSectors, 0u);
  checkWithOlefile(dir, file, streams);
  checkWithGsf(file, streams);
}

TEST(StorageOracle, WeReadWhatGsfCreates) {
  TempDir dir;
  const std::string src = dir.file("src");
  std::filesystem::create_directories(src + "/folder");
  const size_t sizes[] = {0, 1, 63, 64, 4095, 4096, 4097, 7400000};
  std::vector<Stream> streams;
  std::string names;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    Stream s{"f" + std::to_string(sizes[i]), pattern(sizes[i], static_cast<uint32_t>(i + 7))};
    std::ofstream(src + "/" + s.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
    names += " " + s.name;
    streams.push_back(std::move(s));
  }
  // gsf turns the directory into a storage nested under the root, holding one stream.
  std::ofstream(src + "/folder/inner") << "inside";
  const std::string file = dir.file("gsf.cf");
  std::string out;
  // The cd makes gsf store the names relative, without the temporary directory's path.
  ASSERT_EQ(run("cd " + src + " && gsf createole " + file + names + " folder 2>&1", out), 0) << out;

  IStorage* s = nullptr;
  std::string why;
  // kRead because a file holding storages opens for reading only.
  ASSERT_EQ(StgOpenStorage(file.c_str(), kRead, &s, &why), S_OK) << why;
  for (const Stream& st : streams) {
    SCOPED_TRACE(st.name);
    IStream* in = nullptr;
    ASSERT_EQ(s->OpenStream(st.name.c_str(), kRead, &in), S_OK);
    // One byte more than expected, so a stream longer than written would show up as n > size.
    Bytes got(st.bytes.size() + 1);
    ULONG n = 0;
    ASSERT_EQ(in->Read(got.data(), static_cast<ULONG>(got.size()), &n), S_OK);
    got.resize(n);
    EXPECT_EQ(got, st.bytes);
    in->Release();
  }
  s->Release();
  // The storage inside is listed by the reader, and its stream read.
  std::ifstream f(file, std::ios::binary);
  Bytes bytes(std::filesystem::file_size(file));
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // IStorage offers no call for nested storages, so the inner stream is checked through
  // cfb::Reader on the raw bytes.
  cfb::Reader r;
  ASSERT_TRUE(r.open(bytes.data(), bytes.size())) << r.fault().what;
  bool found = false;
  for (const cfb::Entry& e : r.entries()) {
    if (r.path(e) != "folder/inner") continue;
    found = true;
    cfb::Chain c;
    ASSERT_TRUE(r.chain(e, c));
    std::string text(c.size(), 0);
    c.read(r.data(), 0, text.data(), text.size());
    EXPECT_EQ(text, "inside");
  }
  EXPECT_TRUE(found);
}

}  // namespace
