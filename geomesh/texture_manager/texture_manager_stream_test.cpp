// The texture manager streaming many textures with the real clock, and its render-target mode.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "geomesh/texture_manager/test_manager.h"
#include "geomesh/texture_manager/texture_manager.h"
#include "misc/error.h"

namespace {

using platform::gfx::SoftwareDevice;
using texman_testing::TextureManagerTest;
using texman_testing::Source;
using tex_desc_ref = lTextureManager::tex_desc_ref;

// Sixty-four 256 by 256 DXT1 entries, all on list 1, where steps run only while the frame's
// measured time stays within the budget.
TEST_F(TextureManagerTest, SixtyFourTexturesStreamWithinAMillisecondAFrame) {
  std::vector<Source> sources;
  for (int i = 0; i < 64; ++i)
    sources.push_back({"t" + std::to_string(i) + ".dds", 256, 256, D3DFMT_DXT1, static_cast<uint32_t>(i + 10)});
  const std::string file = buildFile(sources);
  lTextureManager m;
  m.Init(device_.get(), D3DPOOL_MANAGED, false, nullptr);
  ASSERT_TRUE(m.InitTexFile(file.c_str()));
  device_->setLogging(false);
  std::vector<tex_desc_ref> held;
  // Holding the handles keeps every descriptor in use, and wanted level 0 asks for the full chain.
  for (const Source& s : sources) held.push_back(m.getTexture(s.name.c_str(), 0, 1));

  constexpr float kBudget = 0.001f;
  int frames = 0;
  bool done = false;
  // The frame cap turns a stall into a failed ASSERT_TRUE(done) instead of a hang.
  for (; frames < 10000 && !done; ++frames) {
    misc::FunEvalTimeCounter counter;
    // Each PreLoad pages one level of one entry: 64 entries of nine levels need 576 steps, so
    // preloading alone lasts at least 72 frames, and Load waits on it.
    for (int i = 0; i < 8; ++i) m.PreLoad();
    // The check below allows the budget plus counter.longest, because the step that crosses the
    // budget still runs to its end.
    done = m.Load(counter, kBudget);
    // A frame stops at the first step that passes the budget.
    EXPECT_LE(counter.seconds, kBudget + counter.longest + 1e-12) << "frame " << frames;
  }
  ASSERT_TRUE(done);
  EXPECT_GT(frames, 9);  // at least the nine levels, one per frame
  for (size_t i = 0; i < sources.size(); ++i) {
    // Level 0 is the finest, reached from kNothingLoaded.
    ASSERT_EQ(held[i]->loadedLevel, 0) << i;
    // 256 is 2 to the 8th, so levels 0 to 8 make nine.
    for (UINT level = 0; level < 9; ++level) ASSERT_TRUE(holds(held[i]->texture, sources[i], level)) << i << " " << level;
  }
}

// A device whose draws fail by throwing, as a host's wrapper might.
class ThrowingDevice : public SoftwareDevice {
 public:
  // A draw that throws instead of returning an HRESULT shows whether Load gives the device back
  // when unwound.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
    if (throwOnDraw) throw std::runtime_error("draw failed");
    return SoftwareDevice::DrawPrimitive(type, start, count);
  }
  bool throwOnDraw = false;
};

TEST_F(TextureManagerTest, RenderTargetModeDrawsEveryLevelAndRestoresTheDevice) {
  const std::vector<Source> sources = {{"grass.bmp", 16, 16, D3DFMT_A8R8G8B8, 1}};
  const std::string file = buildFile(sources);
  ThrowingDevice device;
  lTextureManager m;
  // Render-target mode makes its target and vertex buffer in Init, before any texture is asked
  // for.
  m.Init(&device, D3DPOOL_MANAGED, true, nullptr);
  ASSERT_TRUE(m.InitTexFile(file.c_str()));
  // The render target, and the vertex buffer of one triangle.
  bool target = false, buffer = false;
  for (const SoftwareDevice::Call& c : device.calls()) {
    if (c.kind == SoftwareDevice::CallKind::CreateTexture)
      target = c.args == std::array<uint64_t, 6>{16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT};
    if (c.kind != SoftwareDevice::CallKind::CreateVertexBuffer) continue;
    // 96 bytes hold four vertices of six floats.
    buffer = c.args == std::array<uint64_t, 6>{96, D3DUSAGE_WRITEONLY, 0x104, D3DPOOL_DEFAULT, 0, 0};
    const std::vector<uint8_t> bytes =
        device.contents(static_cast<IDirect3DVertexBuffer8*>(const_cast<void*>(c.object)));
    ASSERT_EQ(bytes.size(), 96u);
    float v[24];
    std::memcpy(v, bytes.data(), sizeof v);
    // Read six floats at a time, the vertices sit at (0,0), (10,0) and (10,10) with texture
    // coordinates (0,0), (0.2,0) and (0.2,0.2); the last vertex is all zero.
    const float expected[24] = {0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0.2f, 0, 10, 10, 0, 0, 0.2f, 0.2f, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(v[i], expected[i]) << i;
  }
  EXPECT_TRUE(target);
  EXPECT_TRUE(buffer);

  IDirect3DSurface8* backBuffer = nullptr;
  device.GetRenderTarget(&backBuffer);
  // Values unlike any Load would set, so the restore check can tell whether they came back.
  const D3DVIEWPORT8 view{10, 20, 100, 50, 0.25f, 0.75f};
  ASSERT_EQ(device.SetViewport(&view), D3D_OK);

  // "grass" has no dot and the file has grass.bmp, so that is the entry.
  tex_desc_ref grass = m.getTexture("grass", 0, 0);
  // Five preload steps page in the five levels of a 16 by 16 entry.
  for (int i = 0; i < 5; ++i) m.PreLoad();
  device.clearCalls();
  misc::FunEvalTimeCounter counter;
  // False, since one Load advances at most one level and level 0 is not yet reached.
  EXPECT_FALSE(m.Load(counter, 1.0f));
  // One draw of level 3 alone, inside a scene on the small target with the Part's states.
  std::vector<SoftwareDevice::CallKind> kinds;
  DWORD maxLevel = 99;
  for (const SoftwareDevice::Call& c : device.calls()) {
    kinds.push_back(c.kind);
    if (c.kind == SoftwareDevice::CallKind::StageState && c.state.type == D3DTSS_MAXMIPLEVEL) maxLevel = c.state.value;
  }
  EXPECT_EQ(maxLevel, 3u);
  EXPECT_EQ(device.draws(), 1);
  EXPECT_EQ(kinds.front(), SoftwareDevice::CallKind::SetRenderTarget);
  // For these states, 1 is flat shading and no culling.
  EXPECT_EQ(device.renderState(D3DRS_SHADEMODE), 1u);
  EXPECT_EQ(device.renderState(D3DRS_CULLMODE), 1u);
  EXPECT_EQ(device.renderState(D3DRS_LIGHTING), 0u);
  EXPECT_EQ(device.renderState(D3DRS_CLIPPING), 0u);

  // Releases the references the Get calls added, and checks the target, viewport, depth surface,
  // scene and stage 0 binding.
  auto restored = [&] {
    IDirect3DSurface8* now = nullptr;
    device.GetRenderTarget(&now);
    D3DVIEWPORT8 v{};
    device.GetViewport(&v);
    IDirect3DSurface8* depth = nullptr;
    const bool hasDepth = device.GetDepthStencilSurface(&depth) == D3D_OK;
    if (depth) depth->Release();
    now->Release();
    return now == backBuffer && hasDepth && v.X == 10 && v.Y == 20 && v.Width == 100 && v.MinZ == 0.25f &&
           !device.inScene() && device.boundTexture(0) == nullptr;
  };
  EXPECT_TRUE(restored());

  // A throw in the middle of the scene still gives the device back.
  device.throwOnDraw = true;
  // Another level for Load to draw, so the throwing draw is reached.
  m.PreLoad();
  EXPECT_THROW(m.Load(counter, 1.0f), std::runtime_error);
  EXPECT_TRUE(restored());
  device.throwOnDraw = false;

  // A scene the host began is left to the host.
  ASSERT_EQ(device.BeginScene(), D3D_OK);
  m.PreLoad();
  m.Load(counter, 1.0f);
  EXPECT_TRUE(device.inScene());
  device.EndScene();
  backBuffer->Release();

  m.flash();
  m.Exit();
  // flash and Exit together release every texture and vertex buffer the device made.
  EXPECT_EQ(device.liveTextures(), 0);
  EXPECT_EQ(device.liveVertexBuffers(), 0);
}

TEST_F(TextureManagerTest, RenderTargetFailuresThrowDxError) {
  lTextureManager m;
  // The first create is the render target.
  device_->failNthCreate(1);
  EXPECT_THROW(m.Init(device_.get(), D3DPOOL_MANAGED, true, nullptr), misc::error);
  device_->failNthCreate(2);  // the vertex buffer
  EXPECT_THROW(m.Init(device_.get(), D3DPOOL_MANAGED, true, nullptr), misc::error);
  // A failed lock while filling the vertex buffer reports its HRESULT in the message.
  device_->failNthLock(1);
  try {
    m.Init(device_.get(), D3DPOOL_MANAGED, true, nullptr);
    ADD_FAILURE() << "no throw";
  } catch (const misc::error& e) {
    EXPECT_STREQ(e.what(), ("DX error " + std::to_string(D3DERR_INVALIDCALL)).c_str());
  }
  // Each failed Init released what it had already made.
  EXPECT_EQ(device_->liveTextures(), 0);
  EXPECT_EQ(device_->liveVertexBuffers(), 0);
}

}  // namespace
