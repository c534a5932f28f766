// A recording object manager for tests: every call the terrain makes through viObjectManager is
// kept with its arguments (the placement copied by value, and its address), and the answers can
// be set: type names to refuse, and what FindObject answers. Objects it "creates" are distinct
// tokens that must not be dereferenced. One thread.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "geomesh/frame/object_manager.h"
#include "numerix/position.h"

namespace frame::testing {

class RecordingObjectManager final : public viObjectManager {
 public:
  struct Created {
    std::string type;
    cPosition position;     // a copy of the 48 bytes passed
    const void* address;    // where they were passed from
    int flag, reserved;
    viObject* result;       // null when refused
  };
  struct Found {
    std::string name;
    float x, z;
    viObject* result;
  };

  // Type names the host refuses (CreateObject answers null); refuseAll refuses every type.
  std::set<std::string> refused;
  bool refuseAll = false;
  // What FindObject answers; by default the last created object standing exactly at (x, z).
  std::function<viObject*(const char* name, float x, float z)> onFind;

  std::vector<Created> created;
  std::vector<viObject*> linked;  // the arguments of GetLinkTarget
  std::vector<Found> found;

  viObject* CreateObject(const char* type, const void* position, int flag, int reserved) override {
    Created c{type != nullptr ? type : "", cPosition(), position, flag, reserved, nullptr};
    if (position != nullptr) std::memcpy(&c.position, position, sizeof c.position);
    if (!refuseAll && refused.count(c.type) == 0) c.result = token(created.size());
    created.push_back(c);
    return c.result;
  }

  void* GetLinkTarget(viObject* object) override {
    linked.push_back(object);
    return linkTarget(object);
  }

  viObject* FindObject(const char* name, float x, float z) override {
    viObject* result = nullptr;
    if (onFind) {
      result = onFind(name, x, z);
    } else {
      for (auto it = created.rbegin(); it != created.rend() && result == nullptr; ++it)
        if (it->result != nullptr && it->position.p.x == x && it->position.p.z == z) result = it->result;
    }
    found.push_back({name != nullptr ? name : "", x, z, result});
    return result;
  }

  // The value GetLinkTarget answers for an object: a token of its own, distinct from the object.
  void* linkTarget(viObject* object) const {
    return object != nullptr ? reinterpret_cast<char*>(object) + 1 : nullptr;
  }

  // Objects that were created (non-null answers).
  size_t createdCount() const {
    size_t n = 0;
    for (const Created& c : created) n += c.result != nullptr;
    return n;
  }

 private:
  viObject* token(size_t i) {
    while (tokens_.size() <= i) tokens_.emplace_back();
    return reinterpret_cast<viObject*>(&tokens_[i]);
  }

  struct Token {
    char bytes[4];
  };
  std::deque<Token> tokens_;  // addresses stay put as it grows
};

}  // namespace frame::testing
