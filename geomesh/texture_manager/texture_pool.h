// The texture manager's spare device textures: textures released by the renderer, kept for reuse
// by a texture of the same format, size and level count, and the system-memory staging textures
// that fill default-pool textures, one per level-0 description. Both within one byte budget:
// when what is kept passes it, the least recently kept or used textures go first. Each kept
// texture holds one reference, released when it goes. One thread at a time.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "platform/gfx/com_ref.h"
#include "platform/gfx/d3d8.h"

namespace textures {

class TexturePool {
 public:
  struct Key {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0, height = 0;
    UINT levels = 0;  // 0 for staging textures (always a full chain)
    auto operator<=>(const Key&) const = default;
  };

  static constexpr uint64_t kDefaultBudget = uint64_t{64} << 20;

  explicit TexturePool(uint64_t budget = kDefaultBudget) : budget_(budget) {}
  ~TexturePool();
  TexturePool(const TexturePool&) = delete;
  TexturePool& operator=(const TexturePool&) = delete;

  // Keeps the caller's reference to a spare texture of `bytes` bytes (all its levels).
  void put(const Key& key, IDirect3DTexture8* texture, uint64_t bytes);
  // A spare texture of that key with its reference for the caller, or null.
  IDirect3DTexture8* take(const Key& key);

  // The staging texture kept for `key`, with a reference for the caller (empty when none).
  platform::gfx::ComRef<IDirect3DTexture8> staging(const Key& key);
  // Keeps a new reference to a staging texture for `key`.
  void keepStaging(const Key& key, IDirect3DTexture8* texture, uint64_t bytes);

  void setBudget(uint64_t bytes);
  uint64_t budget() const { return budget_; }
  uint64_t bytes() const { return bytes_; }
  int spareCount() const { return static_cast<int>(spare_.size()); }
  int stagingCount() const { return static_cast<int>(staging_.size()); }
  // Releases everything kept.
  void clear();

  // The packed bytes of all levels of a texture of that key (of a full chain for levels 0).
  static uint64_t keyBytes(const Key& key);

 private:
  struct Entry {
    Key key;
    bool staging;
    platform::gfx::ComRef<IDirect3DTexture8> texture;
    uint64_t bytes;
  };
  using Order = std::list<Entry>;  // least recently kept or used first

  void erase(Order::iterator it);
  void trim();

  uint64_t budget_;
  uint64_t bytes_ = 0;
  Order order_;
  std::multimap<Key, Order::iterator> spare_;
  std::map<Key, Order::iterator> staging_;
};

}  // namespace textures
