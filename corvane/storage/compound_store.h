// cfb::Store: the state behind one open storage and its streams. The file is mapped (and
// locked) while the store is open; streams are read from the mapping until first written, then
// held whole in memory until the next commit writes the file anew and maps the new one. One
// thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "corvane/storage/cfb_reader.h"
#include "platform/com.h"
#include "corvane/storage/stream_buffer.h"
#include "misc/mmf.h"

namespace cfb {

// The largest stream: positions stay within what version 3 files hold.
inline constexpr uint64_t kMaxStreamSize = 0x7FFFFFFFull;

class Store {
 public:
  struct Element {
    std::u16string name;
    uint64_t size = 0;
    int entry = -1;         // index into the reader's entries; -1 for a stream made here
    bool located = false;   // chain is valid for the current mapping
    Chain chain;
    bool inMemory = false;  // bytes holds the content
    StreamBuffer bytes;
    bool open = false;      // held by a stream object
  };

  // Opens (create false) or creates the file. grfMode was checked by the caller; writable and
  // exclusive say what it asked for.
  static HRESULT open(const char* path, bool create, bool writable, bool exclusive,
                      std::shared_ptr<Store>& out, std::string* why);
  ~Store();

  bool closed() const { return closed_; }
  bool writable() const { return writable_; }

  Element* find(std::u16string_view name);
  Element* add(std::u16string name);

  size_t read(Element& e, uint64_t pos, void* out, size_t n);
  HRESULT write(Element& e, uint64_t pos, const void* data, size_t n);
  void empty(Element& e);

  // Writes the file when anything changed.
  HRESULT commit(std::string* why = nullptr);
  // Commits (a failure is dropped: the old file stays), then unmaps and unlocks. Streams of
  // the store answer STG_E_REVERTED from then on.
  void close() noexcept;

 private:
  Store() = default;
  // Takes a mapped file: checks it and lists its streams.
  HRESULT load(misc::mmf&& file, std::string* why);
  // reopen: map the new file and read from it (false when closing).
  HRESULT commit(bool reopen, std::string* why);
  bool locate(Element& e);

  std::string path_;
  bool writable_ = false, dirty_ = false, closed_ = false;
  misc::mmf file_;
  std::unique_ptr<Reader> reader_;
  uint8_t clsid_[16] = {};
  std::vector<std::unique_ptr<Element>> elements_;
  std::unordered_map<std::u16string, Element*> byKey_;
};

}  // namespace cfb
