#include "geomesh/texture_manager/texture_pool.h"

#include <gtest/gtest.h>

#include "platform/gfx/software_device.h"

namespace {

using platform::gfx::SoftwareDevice;
using textures::TexturePool;

IDirect3DTexture8* make(SoftwareDevice& device, UINT side, D3DPOOL pool = D3DPOOL_MANAGED) {
  IDirect3DTexture8* t = nullptr;
  EXPECT_EQ(device.CreateTexture(side, side, 1, 0, D3DFMT_A8R8G8B8, pool, &t), D3D_OK);
  return t;
}

TEST(TexturePool, SparesGoByKeyAndTheOldestLeaveFirstPastTheBudget) {
  SoftwareDevice device;
  TexturePool pool(3 * 1024);
  const TexturePool::Key k16{D3DFMT_A8R8G8B8, 16, 16, 1}, k8{D3DFMT_A8R8G8B8, 8, 8, 1};
  IDirect3DTexture8* a = make(device, 16);
  EXPECT_EQ(TexturePool::keyBytes(k16), 1024u);
  EXPECT_EQ(TexturePool::keyBytes(TexturePool::Key{D3DFMT_DXT1, 8, 4, 0}), 16u + 8 + 8 + 8);
  IDirect3DTexture8* b = make(device, 16);
  pool.put(k16, a, 1024);
  pool.put(k16, b, 1024);
  pool.put(k8, make(device, 8), 256);
  EXPECT_EQ(pool.spareCount(), 3);
  EXPECT_EQ(pool.bytes(), 2304u);
  EXPECT_EQ(pool.take(TexturePool::Key{D3DFMT_DXT1, 16, 16, 1}), nullptr);
  EXPECT_EQ(pool.take(TexturePool::Key{D3DFMT_A8R8G8B8, 16, 16, 2}), nullptr);

  // One more of 1024 passes 3072: the oldest (a) is released.
  pool.put(k16, make(device, 16), 1024);
  EXPECT_EQ(pool.spareCount(), 3);
  EXPECT_EQ(pool.bytes(), 2304u);
  EXPECT_EQ(device.liveTextures(), 3);
  IDirect3DTexture8* got = pool.take(k16);
  EXPECT_EQ(got, b);
  got->Release();
  // Larger than the whole budget: released at once.
  pool.put(TexturePool::Key{D3DFMT_A8R8G8B8, 64, 64, 1}, make(device, 64), 16384);
  EXPECT_EQ(device.liveTextures(), 2);
  pool.setBudget(1100);  // the 8 x 8 one is older: it goes
  EXPECT_EQ(pool.spareCount(), 1);
  EXPECT_EQ(device.liveTextures(), 1);
  pool.clear();
  EXPECT_EQ(device.liveTextures(), 0);
  EXPECT_EQ(pool.bytes(), 0u);
}

TEST(TexturePool, StagingTexturesStayWhileUsedAndShareTheBudget) {
  SoftwareDevice device;
  TexturePool pool(2048);
  const TexturePool::Key s16{D3DFMT_A8R8G8B8, 16, 16, 0}, s8{D3DFMT_A8R8G8B8, 8, 8, 0};
  EXPECT_FALSE(pool.staging(s16));
  IDirect3DTexture8* a = make(device, 16, D3DPOOL_SYSTEMMEM);
  pool.keepStaging(s16, a, 1024);
  a->Release();  // the pool's reference keeps it
  EXPECT_EQ(pool.staging(s16).get(), a);
  IDirect3DTexture8* b = make(device, 8, D3DPOOL_SYSTEMMEM);
  pool.keepStaging(s8, b, 256);
  b->Release();
  pool.put(TexturePool::Key{D3DFMT_A8R8G8B8, 16, 16, 1}, make(device, 16), 1024);
  // 2304 bytes: the least recently used goes, which is a (b was kept after a was last used).
  EXPECT_EQ(pool.stagingCount(), 1);
  EXPECT_FALSE(pool.staging(s16));
  {
    auto held = pool.staging(s8);  // used now
    pool.setBudget(0);             // everything goes from the pool, but the handle keeps b
    EXPECT_EQ(device.liveTextures(), 1);
    EXPECT_EQ(held.get(), b);
  }
  EXPECT_EQ(device.liveTextures(), 0);
}

}  // namespace
