// Stores from outside: the input is a compound file that a StorageSerializer opens for reading
// as a host's store. Its table is read, and references are resolved from the data stream one
// after another (objects made through the process's factory manager, nested references
// followed) until the stream runs out or a failure is thrown. The same bytes also go through a
// Bufferizer as the table's values (a record, a map of maps, strings), whose counts are only
// claims. Objects left behind by a failure are ended after each input.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "corvane/factory/factory_manager.h"
#include "corvane/serial/bufferizer.h"
#include "corvane/serial/storage_serializer.h"
#include "fuzz/fuzz_temp_file.h"

namespace {

using namespace Velmora::Common;

// An object with a value, a text and up to three references, each held.
class Node final : public Unknown<Serializable> {
 public:
  static inline std::set<Node*> alive;
  int value = 0;
  std::string text;
  Persistable* refs[3] = {};

  Node() { alive.insert(this); }
  void serialize(Serializer& s) override {
    s << value << text;
    for (Persistable*& ref : refs) {
      Persistable* p = ref;
      s.persist(p);
      if (s.isLoading() && p != ref) {
        if (p != nullptr) p->AddRef();
        if (ref != nullptr) ref->Release();
        ref = p;
      }
    }
  }
  void dispose() override { delete this; }

 private:
  ~Node() {
    for (Persistable*& ref : refs)
      if (ref != nullptr) ref->Release();
    alive.erase(this);
  }
};

// Ends what a failure left behind: first the objects nobody holds (made with no reference and
// never taken), then the references the rest hold (cycles included), then what that freed.
void endUnheld() {
  for (bool again = true; again;) {
    again = false;
    for (Node* n : Node::alive) {
      if (n->referenceCount() == 0) {
        n->dispose();
        again = true;
        break;
      }
    }
  }
}

void endLeftovers() {
  endUnheld();
  std::vector<Persistable*> held;
  for (Node* n : Node::alive)
    for (Persistable*& ref : n->refs) {
      if (ref != nullptr) held.push_back(ref);
      ref = nullptr;
    }
  for (Persistable* p : held) p->Release();
  endUnheld();
}

void registerNode() {
  static bool done = false;
  if (done) return;
  done = true;
  obtainGlobalFactoryManager()->add(new StandardFactory<Node>(Identifier("Node")));
}

void throughTheStore(const uint8_t* data, size_t size) {
  const std::string& path = fuzzing::tempFile("storage_serializer");
  if (!fuzzing::writeFile(path, data, size)) return;
  auto* s = new StorageSerializer;
  s->AddRef();
  try {
    s->open(path, Persistor::Read);
    for (int i = 0; i < 64; ++i) {
      Persistable* p = nullptr;
      s->persist(p);
      if (p != nullptr) {
        p->AddRef();
        p->Release();
      }
    }
  } catch (char const*) {
  }
  s->Release();
}

void throughABuffer(const uint8_t* data, size_t size) {
  auto* b = new Bufferizer(data, static_cast<unsigned int>(size));
  b->AddRef();
  Record r;
  std::map<Identifier, std::map<std::string, unsigned int>> table;
  std::string text;
  *b << r << table << text;
  b->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  registerNode();
  throughTheStore(data, size);
  throughABuffer(data, size);
  endLeftovers();
  return 0;
}
