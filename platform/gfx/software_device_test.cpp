/*
 * Tests of SoftwareDevice that drive it through its D3D8 methods and then check what it kept
 * through its own inspection methods (renderState, block, contents, liveTextures, memoryInUse,
 * calls). Each test builds its own device, often with narrowed Limits so that a rule can be hit
 * with small numbers. Refused calls are checked for their error code, for leaving out-parameters
 * null and for leaving the device and the log unchanged. Ref releases a device object at scope
 * end, so the live counts can be checked after a loop or a block.
 */
#include "platform/gfx/software_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using platform::gfx::SoftwareDevice;

TEST(SoftwareDevice, RecordsBlocksWithoutApplyingThem) {
  SoftwareDevice d;
  EXPECT_EQ(d.SetRenderState(static_cast<D3DRENDERSTATETYPE>(7), 1), D3D_OK);
  DWORD token = 0;
  EXPECT_EQ(d.EndStateBlock(&token), D3DERR_INVALIDCALL);  // not recording
  ASSERT_EQ(d.BeginStateBlock(), D3D_OK);
  EXPECT_EQ(d.BeginStateBlock(), D3DERR_INVALIDCALL);  // already recording
  d.SetRenderState(static_cast<D3DRENDERSTATETYPE>(7), 2);
  d.SetTextureStageState(1, static_cast<D3DTEXTURESTAGESTATETYPE>(3), 4);
  // Stage 8 is refused while stage 1 is accepted, and the refused call does not enter the block.
  EXPECT_EQ(d.SetTextureStageState(8, static_cast<D3DTEXTURESTAGESTATETYPE>(3), 4),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(d.EndStateBlock(nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(d.EndStateBlock(&token), D3D_OK);
  EXPECT_NE(token, 0u);
  EXPECT_EQ(d.renderState(7), 1u);  // the block did not change the device
  EXPECT_FALSE(d.stageState(1, 3).has_value());
  const auto* block = d.block(token);
  ASSERT_NE(block, nullptr);
  // Stage -1 marks the render state; the block keeps both calls in the order they were made,
  // including the render state that already had a value on the device.
  const std::vector<SoftwareDevice::StateCall> expected = {{-1, 7, 2}, {1, 3, 4}};
  EXPECT_EQ(*block, expected);
  EXPECT_EQ(d.block(token + 1), nullptr);
  // Five calls were accepted: SetRenderState(7, 1), BeginStateBlock, the two recorded state calls
  // and the EndStateBlock with a token. The two refused EndStateBlock calls, the second
  // BeginStateBlock and the stage 8 call were dropped.
  EXPECT_EQ(d.calls().size(), 5u);  // refused calls are not kept
}

}  // namespace

namespace {

using platform::gfx::SoftwareDevice;
using CallKind = SoftwareDevice::CallKind;

// Releases a device object at the end of a scope.
template <class T>
struct Ref {
  T* p = nullptr;
  // Only a non-null pointer is released, so a Ref left null by a refused create costs nothing.
  ~Ref() {
    if (p) p->Release();
  }
  // Returning the address of p lets `&t` go straight into out-parameters such as CreateTexture's.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  operator T*() const { return p; }
};

TEST(SoftwareDevice, CreateTextureFollowsTheRules) {
  SoftwareDevice::Limits limits;
  limits.maxTextureSize = 256;
  SoftwareDevice d(limits);
  struct Case {
    const char* name;
    UINT w, h, levels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    HRESULT result;
    DWORD levelCount;
  };
  // A levels value of 0 asks for the full chain, in which the sides halve until both reach 1. For
  // 256x64 that takes 8 halvings, so 9 levels. For 5x3 the widths are 5, 2, 1, so 3 levels. For
  // 8x4 DXT1 the widths are 8, 4, 2, 1, so 4 levels. A 16x16 texture has 5 levels, so asking for 6
  // is refused.
  const Case cases[] = {
      {"full chain", 256, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3D_OK, 9},
      {"some levels", 16, 16, 2, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, D3D_OK, 2},
      {"non-square odd", 5, 3, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, D3D_OK, 3},
      {"dxt whole blocks", 8, 4, 0, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, D3D_OK, 4},
      {"palette", 4, 4, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, D3D_OK, 1},
      {"too many levels", 16, 16, 6, 0, D3DFMT_L8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
      {"empty", 0, 16, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
      {"too wide", 512, 16, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
      {"dxt partial block", 6, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
      {"depth format", 16, 16, 1, 0, D3DFMT_D24S8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
      {"unknown format", 16, 16, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
      {"managed render target", 16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
       D3DERR_INVALIDCALL, 0},
      {"render target", 16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3D_OK, 1},
      {"bad pool", 16, 16, 1, 0, D3DFMT_L8, static_cast<D3DPOOL>(7), D3DERR_INVALIDCALL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IDirect3DTexture8> t;
    EXPECT_EQ(d.CreateTexture(c.w, c.h, c.levels, c.usage, c.format, c.pool, &t), c.result);
    if (c.result != D3D_OK) {
      EXPECT_EQ(t.p, nullptr);
      continue;
    }
    ASSERT_NE(t.p, nullptr);
    EXPECT_EQ(t->GetLevelCount(), c.levelCount);
    D3DSURFACE_DESC last{};
    ASSERT_EQ(t->GetLevelDesc(c.levelCount - 1, &last), D3D_OK);
    // A level's side is the top side shifted by the level index and held at 1. For the 5x3 case at
    // level 2: 5>>2 = 1 and 3>>2 = 0, which is held at 1.
    EXPECT_EQ(last.Width, std::max(1u, c.w >> (c.levelCount - 1)));
    EXPECT_EQ(last.Height, std::max(1u, c.h >> (c.levelCount - 1)));
    EXPECT_EQ(last.Format, c.format);
    EXPECT_EQ(last.Pool, c.pool);
    // An index equal to the level count is one past the last level.
    EXPECT_EQ(t->GetLevelDesc(c.levelCount, &last), D3DERR_INVALIDCALL);
  }
  // Each Ref released its texture at the end of its loop pass, so nothing is left alive or
  // counted.
  EXPECT_EQ(d.liveTextures(), 0);
  EXPECT_EQ(d.memoryInUse(), 0u);
}

TEST(SoftwareDevice, LevelSizesOfEveryKindOfFormat) {
  SoftwareDevice d;
  struct Case {
    D3DFORMAT format;
    UINT w, h, size;
  };
  // Expected sizes are packed bytes. DXT1 uses 8 bytes per 4x4 block: 8x8 is 2x2 blocks, giving
  // 32, and 4x12 is 1x3 blocks, giving 24. DXT5 uses 16 bytes per block, so 8x8 gives 64. The
  // others are width x height x bytes per pixel, e.g. 3x5x4 = 60.
  const Case cases[] = {{D3DFMT_DXT1, 8, 8, 32}, {D3DFMT_DXT5, 8, 8, 64}, {D3DFMT_DXT1, 4, 12, 24},
                        {D3DFMT_A8R8G8B8, 3, 5, 60}, {D3DFMT_R8G8B8, 3, 2, 18},
                        {D3DFMT_P8, 7, 3, 21}, {D3DFMT_A4R4G4B4, 2, 2, 8}};
  for (const Case& c : cases) {
    Ref<IDirect3DTexture8> t;
    ASSERT_EQ(d.CreateTexture(c.w, c.h, 0, 0, c.format, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Size, c.size) << c.format;
    // The smallest DXT level still takes a whole block.
    t->GetLevelDesc(t->GetLevelCount() - 1, &desc);
    // The 1x1 DXT1 level still takes one whole 8-byte block.
    if (c.format == D3DFMT_DXT1) {
      EXPECT_EQ(desc.Size, 8u);
    }
  }
}

TEST(SoftwareDevice, LocksFollowTheRulesAndShowThePitch) {
  SoftwareDevice::Limits limits;
  limits.rowPadding = 12;
  SoftwareDevice d(limits);
  Ref<IDirect3DTexture8> t, def;
  ASSERT_EQ(d.CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  ASSERT_EQ(d.CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &def), D3D_OK);
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(def->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // default pool
  EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);                   // not locked
  EXPECT_EQ(t->LockRect(4, &lr, nullptr, 0), D3DERR_INVALIDCALL);    // no such level
  ASSERT_EQ(t->LockRect(1, &lr, nullptr, 0), D3D_OK);
  // Level 1 is 4 pixels wide at 4 bytes each, giving 16 bytes, plus the 12 bytes of rowPadding: a
  // pitch of 28.
  EXPECT_EQ(lr.Pitch, 4 * 4 + 12);
  EXPECT_EQ(t->LockRect(1, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // locked twice
  Ref<IDirect3DSurface8> s;
  ASSERT_EQ(t->GetSurfaceLevel(1, &s), D3D_OK);
  // A surface of level 1 shares the lock state of that level, so it is refused while the texture
  // holds the lock.
  EXPECT_EQ(s->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);  // the same level
  EXPECT_EQ(t->UnlockRect(1), D3D_OK);
  // A sub-rectangle starts inside the level; rectangles must lie inside it.
  RECT r{1, 2, 3, 4};
  ASSERT_EQ(s->LockRect(&lr, &r, 0), D3D_OK);
  // With r = {1, 2, 3, 4}, pBits points at row 2, 1 pixel (4 bytes) into the row.
  uint8_t* base = static_cast<uint8_t*>(lr.pBits);
  std::memset(base, 7, 8);  // two pixels of row 2
  ASSERT_EQ(s->UnlockRect(), D3D_OK);
  std::vector<uint8_t> level = d.contents(t, 1);
  // contents() drops the padding: 4 rows of 16 bytes make 64. Row 2 starts at byte 32, so the two
  // written pixels fill bytes 36 through 43.
  ASSERT_EQ(level.size(), 64u);
  EXPECT_EQ(level[2 * 16 + 4], 7);
  EXPECT_EQ(level[2 * 16 + 11], 7);
  // Byte 44 was never written and still holds the 0xCD the level memory started with.
  EXPECT_EQ(level[2 * 16 + 12], 0xCD);
  // The level is only 4 wide, so a right edge of 5 lies outside it.
  RECT outside{0, 0, 5, 4};
  EXPECT_EQ(s->LockRect(&lr, &outside, 0), D3DERR_INVALIDCALL);
  RECT empty{2, 2, 2, 3};
  EXPECT_EQ(s->LockRect(&lr, &empty, 0), D3DERR_INVALIDCALL);
  // DXT rectangles cover whole blocks.
  Ref<IDirect3DTexture8> dxt;
  ASSERT_EQ(d.CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt), D3D_OK);
  RECT half{2, 0, 8, 4}, block{4, 4, 8, 8};
  // A left edge of 2 splits a 4x4 block, so the lock is refused; {4, 4, 8, 8} is exactly one
  // block.
  EXPECT_EQ(dxt->LockRect(0, &lr, &half, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(dxt->LockRect(0, &lr, &block, 0), D3D_OK);
  // One row of 8x8 DXT1 blocks is 2 blocks x 8 bytes = 16 bytes, plus the 12 bytes of padding.
  EXPECT_EQ(lr.Pitch, 16 + 12);
  dxt->UnlockRect(0);
}

TEST(SoftwareDevice, ReadOnlyLocksThatWriteAreCounted) {
  SoftwareDevice d;
  Ref<IDirect3DTexture8> t;
  ASSERT_EQ(d.CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &t), D3D_OK);
  D3DLOCKED_RECT lr{};
  // A read-only lock that changes nothing is not counted.
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  t->UnlockRect(0);
  EXPECT_EQ(d.readOnlyViolations(), 0);
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // The change is found when the lock is undone, not when the byte is written.
  static_cast<uint8_t*>(lr.pBits)[3] = 1;
  t->UnlockRect(0);
  EXPECT_EQ(d.readOnlyViolations(), 1);
}

TEST(SoftwareDevice, MemoryLimitLiveCountsAndFailuresOnRequest) {
  SoftwareDevice::Limits limits;
  limits.memoryBytes = 5200;
  SoftwareDevice d(limits);
  Ref<IDirect3DTexture8> a, b, c;
  ASSERT_EQ(d.CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a), D3D_OK);
  // 32 x 32 x 4 bytes makes 4096.
  EXPECT_EQ(d.memoryInUse(), 4096u);
  EXPECT_EQ(d.CreateTexture(32, 32, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &b), D3D_OK);  // 1024 more
  // Another 1024 bytes would bring 5120 to 6144, past the limit of 5200. The default pool reports
  // this as D3DERR_OUTOFVIDEOMEMORY, while the system-memory vertex buffer below reports
  // E_OUTOFMEMORY.
  EXPECT_EQ(d.CreateTexture(32, 32, 1, 0, D3DFMT_L8, D3DPOOL_DEFAULT, &c), D3DERR_OUTOFVIDEOMEMORY);
  Ref<IDirect3DVertexBuffer8> vb;
  EXPECT_EQ(d.CreateVertexBuffer(4000, 0, 0, D3DPOOL_SYSTEMMEM, &vb), E_OUTOFMEMORY);
  EXPECT_EQ(d.liveTextures(), 2);
  b->Release();
  // Clearing p keeps the Ref from releasing b a second time.
  b.p = nullptr;
  EXPECT_EQ(d.liveTextures(), 1);
  EXPECT_EQ(d.memoryInUse(), 4096u);

  // Counting starts now: the first create succeeds, the second fails with the given code, and
  // later creates succeed again.
  d.failNthCreate(2, D3DERR_OUTOFVIDEOMEMORY);
  Ref<IDirect3DTexture8> x, y, z;
  EXPECT_EQ(d.CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &x), D3D_OK);
  EXPECT_EQ(d.CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &y), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(y.p, nullptr);
  EXPECT_EQ(d.CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &z), D3D_OK);  // once only

  // The very next lock fails, and the one after it works, showing the failure left nothing locked.
  d.failNthLock(1);
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(x->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(x->LockRect(0, &lr, nullptr, 0), D3D_OK);  // the failed lock left it unlocked
  x->UnlockRect(0);
}

TEST(SoftwareDevice, CopyRectsChecksEverythingBeforeCopying) {
  SoftwareDevice d;
  Ref<IDirect3DTexture8> src, dst, other;
  ASSERT_EQ(d.CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &src), D3D_OK);
  ASSERT_EQ(d.CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &dst), D3D_OK);
  ASSERT_EQ(d.CreateTexture(8, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_DEFAULT, &other), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(src->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 16; ++i) static_cast<uint8_t*>(lr.pBits)[row * lr.Pitch + i] = uint8_t(row * 16 + i);
  Ref<IDirect3DSurface8> s, t, o;
  src->GetSurfaceLevel(0, &s);
  dst->GetSurfaceLevel(0, &t);
  other->GetSurfaceLevel(0, &o);
  EXPECT_EQ(d.CopyRects(s, nullptr, 0, t, nullptr), D3DERR_INVALIDCALL);  // source locked
  src->UnlockRect(0);
  EXPECT_EQ(d.CopyRects(s, nullptr, 0, o, nullptr), D3DERR_INVALIDCALL);  // formats differ
  EXPECT_EQ(d.CopyRects(s, nullptr, 0, s, nullptr), D3DERR_INVALIDCALL);  // onto itself
  const RECT rects[2] = {{0, 0, 4, 4}, {4, 4, 8, 8}};
  const POINT bad[2] = {{4, 0}, {6, 4}};  // the second lands off a block border
  // The second point's x of 6 is not on a block border. The first rectangle is valid, yet nothing
  // is copied, so every pair is checked before any bytes move.
  EXPECT_EQ(d.CopyRects(s, rects, 2, t, bad), D3DERR_INVALIDCALL);
  // dst is in the default pool and cannot be locked, so contents() is the only way to read it.
  EXPECT_EQ(d.contents(dst, 0), std::vector<uint8_t>(32, 0xCD));  // nothing copied
  const POINT good[2] = {{4, 0}, {0, 4}};
  ASSERT_EQ(d.CopyRects(s, rects, 2, t, good), D3D_OK);
  std::vector<uint8_t> out = d.contents(dst, 0);
  EXPECT_EQ(out[8], 0);        // block (0, 0) went to (1, 0)
  // Source block (0, 0) holds bytes 0 to 7, so out[8], the start of destination block (1, 0), is
  // 0. Source block (1, 1) starts with 24 and lands at (0, 1), which starts at byte 16.
  EXPECT_EQ(out[16], 24);      // block (1, 1) went to (0, 1)
  EXPECT_EQ(out[0], 0xCD);
  // A null rectangle list with a count of 0 copies the whole surface onto the destination.
  ASSERT_EQ(d.CopyRects(s, nullptr, 0, t, nullptr), D3D_OK);
  EXPECT_EQ(d.contents(dst, 0), d.contents(src, 0));
}

TEST(SoftwareDevice, ReferencesKeepObjectsAliveInAnyOrder) {
  Ref<IDirect3DSurface8> level;
  Ref<IDirect3DTexture8> kept;
  {
    SoftwareDevice d;
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(d.CreateTexture(4, 4, 0, 0, D3DFMT_L8, D3DPOOL_MANAGED, &t), D3D_OK);
    ASSERT_EQ(t->GetSurfaceLevel(1, &level), D3D_OK);
    // The full 4x4 chain has levels 4, 2 and 1. The surface of level 1 keeps the texture alive, so
    // releasing the caller's pointer leaves a count of 1.
    EXPECT_EQ(t->Release(), 1u);  // the surface holds the texture
    EXPECT_EQ(d.liveTextures(), 1);
    EXPECT_EQ(level->Release(), 0u);
    level.p = nullptr;
    EXPECT_EQ(d.liveTextures(), 0);

    ASSERT_EQ(d.CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &kept), D3D_OK);
    ASSERT_EQ(d.SetTexture(0, kept), D3D_OK);
    // SetTexture holds its own reference for the bound stage.
    EXPECT_EQ(kept->AddRef(), 3u);  // the caller, the stage, this AddRef
    kept->Release();
    EXPECT_EQ(d.SetTexture(8, kept), D3DERR_INVALIDCALL);
    kept->GetSurfaceLevel(0, &level);
  }
  // The device is gone; its references went back, the caller's stay usable.
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(level->LockRect(&lr, nullptr, 0), D3D_OK);
  EXPECT_EQ(level->UnlockRect(), D3D_OK);
  // After the device is gone the stage's reference has been returned. What is left is the caller's
  // reference, the one held by the level 0 surface, and this AddRef.
  EXPECT_EQ(kept->AddRef(), 3u);  // the caller, the surface, this AddRef
  kept->Release();
}

TEST(SoftwareDevice, RenderTargetViewportSceneAndDraw) {
  SoftwareDevice d;
  D3DVIEWPORT8 vp{};
  ASSERT_EQ(d.GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 640u);
  Ref<IDirect3DSurface8> oldTarget, oldDepth;
  ASSERT_EQ(d.GetRenderTarget(&oldTarget), D3D_OK);
  ASSERT_EQ(d.GetDepthStencilSurface(&oldDepth), D3D_OK);

  Ref<IDirect3DTexture8> rt, plain;
  ASSERT_EQ(d.CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
  ASSERT_EQ(d.CreateTexture(16, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain), D3D_OK);
  Ref<IDirect3DSurface8> rts, plains;
  rt->GetSurfaceLevel(0, &rts);
  plain->GetSurfaceLevel(0, &plains);
  EXPECT_EQ(d.SetRenderTarget(plains, nullptr), D3DERR_INVALIDCALL);  // not a render target
  ASSERT_EQ(d.SetRenderTarget(rts, nullptr), D3D_OK);
  IDirect3DSurface8* none = reinterpret_cast<IDirect3DSurface8*>(1);
  // The 1 placed beforehand shows that the out-parameter is set to null on NOTFOUND.
  EXPECT_EQ(d.GetDepthStencilSurface(&none), D3DERR_NOTFOUND);
  EXPECT_EQ(none, nullptr);
  d.GetViewport(&vp);
  // Setting a render target resets the viewport to that target's 16x16 size.
  EXPECT_EQ(vp.Width, 16u);
  D3DVIEWPORT8 big{0, 0, 17, 16, 0, 1};
  EXPECT_EQ(d.SetViewport(&big), D3DERR_INVALIDCALL);

  Ref<IDirect3DVertexBuffer8> vb;
  // With an FVF of XYZRHW (16 bytes) and TEX1 (8 bytes), each vertex is 24 bytes, so the 96-byte
  // buffer holds 4 vertices.
  ASSERT_EQ(d.CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPOOL_DEFAULT, &vb), D3D_OK);
  BYTE* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(d.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // outside a scene
  ASSERT_EQ(d.BeginScene(), D3D_OK);
  EXPECT_EQ(d.BeginScene(), D3DERR_INVALIDCALL);
  d.SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d.SetPixelShader(0);
  ASSERT_EQ(d.SetStreamSource(0, vb, 24), D3D_OK);
  EXPECT_EQ(d.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // buffer locked
  vb->Unlock();
  d.SetTexture(0, plain);
  EXPECT_EQ(d.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  EXPECT_EQ(d.DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3DERR_INVALIDCALL);  // past the buffer
  EXPECT_EQ(d.DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_EQ(d.draws(), 2);
  // The refused draw was not logged, so the last call is the strip draw, and it records the
  // texture bound at stage 0.
  EXPECT_EQ(d.calls().back().object, static_cast<const void*>(plain.p));
  ASSERT_EQ(d.EndScene(), D3D_OK);
  EXPECT_EQ(d.EndScene(), D3DERR_INVALIDCALL);

  ASSERT_EQ(d.SetRenderTarget(oldTarget, oldDepth), D3D_OK);
  d.GetViewport(&vp);
  // Going back to the back buffer also brings back its 640x480 viewport.
  EXPECT_EQ(vp.Height, 480u);
  d.SetTexture(0, nullptr);
  d.SetStreamSource(0, nullptr, 0);
}

TEST(SoftwareDevice, PalettesAndTheCallLog) {
  SoftwareDevice d;
  PALETTEENTRY p[256] = {};
  p[5] = {1, 2, 3, 4};
  // A palette whose entries were never set cannot be made current.
  EXPECT_EQ(d.SetCurrentTexturePalette(3), D3DERR_INVALIDCALL);  // never set
  ASSERT_EQ(d.SetPaletteEntries(3, p), D3D_OK);
  ASSERT_EQ(d.SetCurrentTexturePalette(3), D3D_OK);
  PALETTEENTRY back[256] = {};
  ASSERT_EQ(d.GetPaletteEntries(3, back), D3D_OK);
  EXPECT_EQ(back[5].peBlue, 3);
  UINT current = 0;
  d.GetCurrentTexturePalette(&current);
  EXPECT_EQ(current, 3u);
  // Only SetPaletteEntries and the accepted SetCurrentTexturePalette were kept. The refused call
  // and the two Get calls are not in the log.
  ASSERT_EQ(d.calls().size(), 2u);
  EXPECT_EQ(d.calls()[0].kind, CallKind::SetPaletteEntries);
  d.setLogging(false);
  d.SetCurrentTexturePalette(3);
  EXPECT_EQ(d.calls().size(), 2u);
}

}  // namespace
