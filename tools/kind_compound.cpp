// Compound files (the serializers' and persistors' stores) as `geomesh info` and `geomesh verify`
// see them: the streams and storages with their sizes, and the first fault of a damaged file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/storage/cfb_format.h"
#include "corvane/storage/cfb_reader.h"
#include "misc/mmf.h"
#include "tools/file_kind.h"
#include "tools/text.h"

namespace tool {

namespace {

bool recogniseCompound(const unsigned char* data, size_t size, const std::string&) {
  // Recognised only by the full compound-file signature at the start.
  return size >= sizeof cfb::kSignature && std::memcmp(data, cfb::kSignature, sizeof cfb::kSignature) == 0;
}

bool verifyCompound(const misc::mmf& file, KindFault& fault) {
  cfb::Reader r;
  // Opening the reader is the structural check; its first fault becomes this kind's fault.
  if (r.open(file.getData(), file.getSize())) return true;
  fault.what = r.fault().what;
  fault.offset = r.fault().offset;
  return false;
}

struct Item {
  std::string path;
  // Points into the reader's entry table, so it is valid only while that reader lives.
  const cfb::Entry* entry;
};

int infoCompound(const std::string& path, const misc::mmf& file, bool json) {
  cfb::Reader r;
  // The file is parsed again here; the caller has already verified it.
  if (!r.open(file.getData(), file.getSize())) return 1;  // verified by the caller
  std::vector<Item> items;
  uint64_t streamBytes = 0;
  int streams = 0, storages = 0;
  // Entry 0, the root entry in the compound-file format, is skipped.
  for (size_t i = 1; i < r.entries().size(); ++i) {
    const cfb::Entry& e = r.entries()[i];
    items.push_back({r.path(e), &e});
    if (e.type == cfb::kStream) {
      ++streams;
      streamBytes += e.size;
    } else {
      // Every entry that is not a stream is counted as a storage.
      ++storages;
    }
  }
  // Sorted by path, so the output order does not depend on the order of the directory entries.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.path < b.path; });
  if (json) {
    std::printf("{\"file\": %s, \"format\": \"compound\", \"version\": %d, \"bytes\": %u, "
                "\"sector\": %u, \"fat_sectors\": %u, \"difat_sectors\": %u, \"directory_entries\": %u,\n"
                " \"elements\": [",
                jsonString(path).c_str(), r.version(), file.getSize(), r.sectorSize(), r.fatSectorCount(),
                r.difatSectorCount(), r.directoryEntryCount());
    for (size_t i = 0; i < items.size(); ++i) {
      const cfb::Entry& e = *items[i].entry;
      if (e.type == cfb::kStream) {
        std::printf("%s\n  {\"path\": %s, \"type\": \"stream\", \"size\": %llu, \"mini\": %s}", i ? "," : "",
                    jsonString(items[i].path).c_str(), static_cast<unsigned long long>(e.size),
                    e.mini ? "true" : "false");
      } else {
        std::printf("%s\n  {\"path\": %s, \"type\": \"storage\"}", i ? "," : "", jsonString(items[i].path).c_str());
      }
    }
    std::printf("]}\n");
    return 0;
  }
  std::printf("%s: compound file, version %d, %u bytes\n", path.c_str(), r.version(), file.getSize());
  std::printf("sectors   %u bytes; FAT %u, DIFAT %u; %u directory entries\n", r.sectorSize(), r.fatSectorCount(),
              r.difatSectorCount(), r.directoryEntryCount());
  std::printf("streams   %d, %llu bytes", streams, static_cast<unsigned long long>(streamBytes));
  // The storage count is printed only when there are storages.
  if (storages) std::printf("; storages %d", storages);
  std::printf("\n");
  for (const Item& it : items) {
    const cfb::Entry& e = *it.entry;
    if (e.type == cfb::kStream) {
      std::printf("  %12llu  %s\n", static_cast<unsigned long long>(e.size), it.path.c_str());
    } else {
      std::printf("  %12s  %s/\n", "storage", it.path.c_str());
    }
  }
  return 0;
}

const FileKindRegistrar registrar({"compound", 5, recogniseCompound, infoCompound, verifyCompound});

}  // namespace

}  // namespace tool
