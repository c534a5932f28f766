// Compound files from outside: the reader checks the bytes (a heap block of exactly their size,
// so the sanitizers see any access outside it); a file it accepts has every stream read whole,
// is written anew by our writer and read back with the same streams, and is opened through
// the store as a host would, from a file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "corvane/storage/cfb_name.h"
#include "corvane/storage/cfb_reader.h"
#include "corvane/storage/cfb_writer.h"
#include "corvane/storage/storage.h"
#include "fuzz/fuzz_temp_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> content(const cfb::Reader& r, const cfb::Entry& e) {
  cfb::Chain c;
  check(r.chain(e, c));
  check(c.size() == e.size);
  std::vector<uint8_t> bytes(e.size);
  check(c.read(r.data(), 0, bytes.data(), bytes.size()) == bytes.size());
  return bytes;
}

void throughTheStore(const uint8_t* data, size_t size, const cfb::Reader& r) {
  const std::string& path = fuzzing::tempFile("compound_file");
  if (!fuzzing::writeFile(path, data, size)) return;
  IStorage* s = nullptr;
  if (FAILED(StgOpenStorage(path.c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE, &s))) std::abort();
  std::vector<uint8_t> buf(4096);
  for (const cfb::Entry& e : r.entries()) {
    if (e.type != cfb::kStream || e.parent != 0) continue;
    // Names that our interface cannot spell (a '/', a zero, an unpaired surrogate) are skipped.
    const std::string name = cfb::nameToUtf8(e.name);
    std::u16string spelt;
    if (!cfb::nameFromUtf8(name, spelt) || spelt != e.name) continue;
    IStream* st = nullptr;
    check(SUCCEEDED(s->OpenStream(name.c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE, &st)));
    uint64_t total = 0;
    ULONG n = 0;
    do {
      check(SUCCEEDED(st->Read(buf.data(), static_cast<ULONG>(buf.size()), &n)));
      total += n;
    } while (n > 0);
    check(total == e.size);
    st->Release();
  }
  s->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cfb::Reader r;
  if (!r.open(data, size)) return 0;

  std::vector<cfb::StreamContent> streams;
  for (const cfb::Entry& e : r.entries()) {
    if (e.type != cfb::kStream) continue;
    content(r, e);
    if (e.parent != 0) continue;
    cfb::StreamContent c;
    c.name = e.name;
    cfb::Chain chain;
    check(r.chain(e, chain));
    for (const cfb::Chain::Run& run : chain.runs()) c.pieces.push_back({data + run.offset, run.length});
    streams.push_back(std::move(c));
  }

  // Our writer keeps every root-level stream: names, sizes and bytes.
  cfb::VectorSink sink;
  check(cfb::writeFile(streams, r.rootClsid(), sink));
  cfb::Reader again;
  check(again.open(sink.bytes.data(), sink.bytes.size()));
  check(again.entries().size() == streams.size() + 1);
  for (const cfb::Entry& e : r.entries()) {
    if (e.type != cfb::kStream || e.parent != 0) continue;
    const int i = again.find(0, e.name);
    check(i > 0);
    check(content(again, again.entries()[static_cast<size_t>(i)]) == content(r, e));
  }

  throughTheStore(data, size, r);
  return 0;
}
