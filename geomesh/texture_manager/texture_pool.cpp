/*
 * Holds reusable device textures in one list, least recently kept or used first. A multimap
 * indexes the spare textures, which can be several per key, and a map indexes the staging
 * textures, one per key. Every insertion or budget change ends in trim, which releases entries
 * from the front until the byte total fits the budget.
 */
#include "geomesh/texture_manager/texture_pool.h"

#include "platform/gfx/format.h"

namespace textures {

using platform::gfx::ComRef;

TexturePool::~TexturePool() { clear(); }

void TexturePool::put(const Key& key, IDirect3DTexture8* texture, uint64_t bytes) {
  if (texture == nullptr) return;
  // Taking over the caller's reference here means the early return below releases the texture.
  ComRef<IDirect3DTexture8> held(texture);
  if (bytes > budget_) return;  // released: it alone would pass the budget
  order_.push_back(Entry{key, false, std::move(held), bytes});
  spare_.emplace(key, std::prev(order_.end()));
  bytes_ += bytes;
  trim();
}

IDirect3DTexture8* TexturePool::take(const Key& key) {
  auto it = spare_.find(key);
  if (it == spare_.end()) return nullptr;
  const Order::iterator entry = it->second;
  // detach hands the pool's reference to the caller without releasing it; the map entry goes
  // before the list entry it points at.
  IDirect3DTexture8* texture = entry->texture.detach();
  bytes_ -= entry->bytes;
  spare_.erase(it);
  order_.erase(entry);
  return texture;
}

ComRef<IDirect3DTexture8> TexturePool::staging(const Key& key) {
  auto it = staging_.find(key);
  if (it == staging_.end()) return {};
  // splice moves the node without invalidating the iterator stored in staging_.
  order_.splice(order_.end(), order_, it->second);  // used now: the last to go
  return it->second->texture;
}

void TexturePool::keepStaging(const Key& key, IDirect3DTexture8* texture, uint64_t bytes) {
  if (texture == nullptr || bytes > budget_) return;
  // Replacing a key's texture removes the old entry first, so its bytes are not counted twice.
  if (auto old = staging_.find(key); old != staging_.end()) erase(old->second);
  order_.push_back(Entry{key, true, ComRef<IDirect3DTexture8>::share(texture), bytes});
  staging_.emplace(key, std::prev(order_.end()));
  bytes_ += bytes;
  trim();
}

void TexturePool::setBudget(uint64_t bytes) {
  budget_ = bytes;
  trim();
}

void TexturePool::clear() {
  spare_.clear();
  staging_.clear();
  order_.clear();
  bytes_ = 0;
}

void TexturePool::erase(Order::iterator it) {
  if (it->staging) {
    staging_.erase(it->key);
  } else {
    // Spare keys repeat, so the entry is found by its list position, not by its key alone.
    for (auto [a, b] = spare_.equal_range(it->key); a != b; ++a)
      if (a->second == it) {
        spare_.erase(a);
        break;
      }
  }
  bytes_ -= it->bytes;
  order_.erase(it);
}

void TexturePool::trim() {
  while (bytes_ > budget_ && !order_.empty()) erase(order_.begin());
}

uint64_t TexturePool::keyBytes(const Key& key) {
  // A level count of 0 means a full chain: a DXT1 8 x 4 key gives four levels of 16, 8, 8 and 8
  // bytes, 40 in all.
  const uint32_t levels = key.levels != 0 ? key.levels : platform::gfx::fullMipCount(key.width, key.height);
  uint64_t total = 0;
  for (uint32_t i = 0; i < levels; ++i)
    total += platform::gfx::levelSize(key.format, platform::gfx::mipDimension(key.width, i),
                                      platform::gfx::mipDimension(key.height, i));
  return total;
}

}  // namespace textures
