#include "geomesh/texture_manager/texture_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "geomesh/texture_manager/test_manager.h"
#include "misc/error.h"
#include "platform/gfx/format.h"

namespace {

using platform::gfx::SoftwareDevice;
using texman_testing::ByteClock;
using texman_testing::TextureManagerTest;
using texman_testing::Source;
using ::testing::ElementsAre;
using tex_desc_ref = lTextureManager::tex_desc_ref;

// 16 x 16 A8R8G8B8 takes 1024, 256, 64, 16 and 4 bytes in its five levels.
const std::vector<Source> kSources = {
    {"Grass.bmp", 16, 16, D3DFMT_A8R8G8B8, 1},
    {"rock.dds", 32, 32, D3DFMT_DXT1, 2},
    {"r_road.bmp", 16, 16, D3DFMT_A8R8G8B8, 1, 0},  // shares Grass.bmp's levels
    {"sand.bmp", 16, 16, D3DFMT_A8R8G8B8, 3},
};

// A DDS file of one 4 x 4 A8R8G8B8 level of bytes 0, 1, 2, ...
std::vector<uint8_t> ddsFile() {
  std::vector<uint8_t> b(128, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  std::memcpy(&b[0], "DDS ", 4);
  put(4, 124), put(8, 0x1007), put(12, 4), put(16, 4), put(76, 32), put(80, 0x41), put(88, 32);
  put(92, 0xff0000), put(96, 0xff00), put(100, 0xff), put(104, 0xff000000);
  for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

// A manager on the test device with the file of kSources open.
class TextureManager : public TextureManagerTest {
 protected:
  void start(lTextureManager& m, D3DPOOL pool = D3DPOOL_MANAGED, FILE* log = nullptr, bool renderTarget = false) {
    const std::string file = buildFile(kSources);
    m.Init(device_.get(), pool, renderTarget, log);
    ASSERT_TRUE(m.InitTexFile(file.c_str()));
  }
};

// Preloads, then loads, until both are done or `frames` frames have passed.
void finish(lTextureManager& m, int frames = 40) {
  misc::FunEvalTimeCounter counter;
  for (int frame = 0; frame < frames && !(m.PreLoad() && m.Load(counter, 1.0f)); ++frame) {
  }
}

// Everything the FILE* log received.
std::string logText(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  return out;
}

TEST_F(TextureManager, NamesFindOneDescriptorWhateverTheirCase) {
  const std::string file = buildFile(kSources);
  std::filesystem::create_directories(dir_.file("img"));
  textures::testing::writeFile(dir_.file("img/STONE.dds"), ddsFile());
  lTextureManager m;
  m.Init(device_.get(), D3DPOOL_MANAGED, false, nullptr);
  m.InitDefaultTexDir((dir_.path() + "/img/").c_str());
  ASSERT_TRUE(m.InitTexFile(file.c_str()));

  // Without an extension: the file's .bmp entry, else .dds.
  tex_desc_ref grass = m.getTexture("grass", 0, 0);
  EXPECT_EQ(grass->name, "grass.bmp");
  EXPECT_EQ(grass->source, m.getTexturesFile().getTex("Grass.bmp"));
  EXPECT_FALSE(grass->notBmp);
  tex_desc_ref again = m.getTexture("GRASS.BMP", 3, 1);
  EXPECT_EQ(again.get(), grass.get());
  EXPECT_EQ(grass->useCount, 2);
  EXPECT_EQ(grass->wantedLevel, 3);
  m.getTexture("Grass.bmp", 1, 0);  // a smaller level leaves it; the handle goes at once
  EXPECT_EQ(grass->wantedLevel, 3);
  EXPECT_EQ(grass->useCount, 2);
  EXPECT_EQ(m.descriptorCount(), 1);

  // Not in the file: stone.dds from the image folder, found whatever its case; complete at once.
  tex_desc_ref stone = m.getTexture("stone", 0, 0);
  EXPECT_EQ(stone->name, "stone.dds");
  EXPECT_EQ(stone->source, nullptr);
  EXPECT_TRUE(stone->notBmp);
  ASSERT_TRUE(stone->isLoaded());
  EXPECT_EQ(stone->loadedLevel, 0);
  EXPECT_EQ(device_->contents(stone->texture, 0)[5], 5);
  EXPECT_TRUE(stone->load(false, &m));

  tex_desc_ref road = m.getTexture("r_road", 0, 0);
  EXPECT_TRUE(road->roadFlag);
  EXPECT_FALSE(m.getTexture("R_sand", 0, 0)->roadFlag);  // case counts here
  EXPECT_FALSE(m.getTexture(nullptr, 0, 0));

  // Names have no length limit; a missing image is reported and left empty.
  const std::string longName(300, 'x');
  tex_desc_ref missing = m.getTexture((longName + ".tga").c_str(), 0, 0);
  EXPECT_EQ(missing->name.size(), 304u);
  EXPECT_FALSE(missing->isLoaded());
  const std::vector<std::string> said = messages();
  EXPECT_NE(std::find(said.begin(), said.end(), "tex stone.dds level 0"), said.end());
  EXPECT_EQ(said.back().substr(0, 4 + 100), "tex " + longName.substr(0, 100));
  EXPECT_EQ(said.back().substr(said.back().size() - 11), " not loaded");
}

TEST_F(TextureManager, ImageNamesStayInTheirFolder) {
  std::filesystem::create_directories(dir_.file("img"));
  textures::testing::writeFile(dir_.file("secret.dds"), ddsFile());
  textures::testing::writeFile(dir_.file("img/ok.dds"), ddsFile());
  FILE* log = std::tmpfile();
  lTextureManager m;
  m.Init(device_.get(), D3DPOOL_MANAGED, false, log);
  const std::string folder = dir_.path() + "/img/";
  m.InitDefaultTexDir(folder.c_str());
  for (const char* name : {"../secret.dds", "..\\secret.dds", "sub/../../secret.dds"})
    EXPECT_EQ(m.LoadFullTexture(name), nullptr) << name;
  IDirect3DTexture8* ok = m.LoadFullTexture("OK.DDS");
  ASSERT_NE(ok, nullptr);
  ok->Release();
  EXPECT_EQ(logText(log), "cant load texture " + folder + "../secret.dds\r\ncant load texture " + folder +
                              "..\\secret.dds\r\ncant load texture " + folder + "sub/../../secret.dds\r\nload texture " +
                              folder + "OK.DDS\r\n");
  std::fclose(log);
}

TEST_F(TextureManager, LevelsArriveSmallestFirstOnePerStep) {
  FILE* log = std::tmpfile();
  lTextureManager m;
  start(m, D3DPOOL_MANAGED, log);
  ByteClock clock(m);
  m.setClock(clock);

  // The request's quick step makes the texture and loads its smallest level.
  tex_desc_ref grass = m.getTexture("grass", 0, 1);
  ASSERT_NE(grass->texture, nullptr);
  EXPECT_EQ(grass->loadedLevel, 4);
  EXPECT_TRUE(holds(grass->texture, kSources[0], 4));
  EXPECT_FALSE(holds(grass->texture, kSources[0], 3));

  // Load waits for preloading to get ahead of it.
  misc::FunEvalTimeCounter counter;
  device_->clearCalls();
  EXPECT_FALSE(m.Load(counter, 1.0f));
  EXPECT_EQ(grass->loadedLevel, 4);
  EXPECT_EQ(counter.calls, 1);
  for (int frame = 0; frame < 10 && !m.Load(counter, 1.0f); ++frame) m.PreLoad();
  EXPECT_EQ(grass->loadedLevel, 0);
  EXPECT_EQ(grass->preloadLevel, 0);
  EXPECT_THAT(lockedLevels(grass->texture), ElementsAre(3, 2, 1, 0));
  for (UINT level = 0; level < 5; ++level) EXPECT_TRUE(holds(grass->texture, kSources[0], level)) << level;
  EXPECT_TRUE(m.PreLoad());
  EXPECT_EQ(m.loadListSize(1), 0);
  EXPECT_EQ(logText(log), "load texture Grass.bmp\r\n");
  std::fclose(log);
  EXPECT_THAT(messages(), ElementsAre("tex grass.bmp level 0"));

  // The device was asked to make it resident once, when it was complete.
  int preloads = 0;
  for (const SoftwareDevice::Call& c : device_->calls())
    preloads += c.kind == SoftwareDevice::CallKind::PreLoad && c.object == grass->texture;
  EXPECT_EQ(preloads, 1);
}

TEST_F(TextureManager, BudgetsAreSpentExactly) {
  lTextureManager m;
  start(m);
  ByteClock clock(m);
  m.setClock(clock);
  tex_desc_ref a = m.getTexture("grass.bmp", 0, 1);
  tex_desc_ref b = m.getTexture("sand.bmp", 0, 1);
  tex_desc_ref c = m.getTexture("r_road.bmp", 0, 1);
  while (!m.PreLoad()) {
  }
  // Level 3 costs 16 bytes. A budget of one level: the first step spends it exactly, so the
  // second still runs; the third does not.
  misc::FunEvalTimeCounter counter;
  device_->clearCalls();
  EXPECT_FALSE(m.Load(counter, ByteClock::budget(16)));
  EXPECT_THAT(lockedLevels(a->texture), ElementsAre(3));
  EXPECT_THAT(lockedLevels(b->texture), ElementsAre(3));
  EXPECT_THAT(lockedLevels(c->texture), ElementsAre());
  EXPECT_EQ(a->loadedLevel, 3);
  EXPECT_EQ(b->loadedLevel, 3);
  EXPECT_EQ(c->loadedLevel, 4);
  EXPECT_EQ(counter.calls, 2);
  EXPECT_DOUBLE_EQ(counter.seconds, 32.0 / ByteClock::kPerSecond);
  EXPECT_DOUBLE_EQ(counter.longest, 16.0 / ByteClock::kPerSecond);
  int bytes = 0;
  EXPECT_EQ(m.getStatistic(bytes), 2);
  EXPECT_EQ(bytes, 32);

  // Budget 0 with list 1: nothing at all once the counter holds time.
  device_->clearCalls();
  EXPECT_FALSE(m.Load(counter, 0.0f));
  EXPECT_EQ(counter.calls, 2);
  EXPECT_TRUE(device_->calls().empty());

  // Budget 0 with list 0 and a fresh counter: the first entry still gets its full step; the
  // others get quick steps, which do nothing to textures that exist.
  for (tex_desc_ref* d : {&a, &b, &c}) m.AddToLoadList(d->get(), 0);
  misc::FunEvalTimeCounter fresh;
  device_->clearCalls();
  EXPECT_FALSE(m.Load(fresh, 0.0f));
  EXPECT_THAT(lockedLevels(a->texture), ElementsAre(2));
  EXPECT_EQ(device_->calls().size(), 2u);  // its lock and unlock
  EXPECT_EQ(fresh.calls, 3);
  EXPECT_EQ(a->loadedLevel, 2);
  EXPECT_EQ(b->loadedLevel, 3);
  EXPECT_EQ(c->loadedLevel, 4);
  EXPECT_EQ(m.loadListSize(0), 3);
  EXPECT_EQ(m.loadListSize(1), 0);

  // Enough budget: every entry advances one level per call, whatever is left.
  misc::FunEvalTimeCounter plenty;
  EXPECT_FALSE(m.Load(plenty, 1.0f));
  EXPECT_EQ(a->loadedLevel, 1);
  EXPECT_EQ(b->loadedLevel, 2);
  EXPECT_EQ(c->loadedLevel, 3);
}

TEST_F(TextureManager, EntriesJoinTheEndOfAListAndLeaveTheOtherOfItsKind) {
  lTextureManager m;
  start(m);
  tex_desc_ref a = m.getTexture("grass.bmp", 0, 1);
  tex_desc_ref b = m.getTexture("sand.bmp", 0, 1);
  tex_desc_ref c = m.getTexture("rock.dds", 0, 1);
  EXPECT_EQ(m.loadListSize(1), 3);
  EXPECT_EQ(m.preloadListSize(1), 3);
  m.AddToLoadList(b.get(), 0);     // out of list 1
  m.AddToLoadList(a.get(), 1);     // to the end: c, a
  m.AddToLoadList(a.get(), 1);     // already last
  m.AddToPreLoadList(c.get(), 0);  // preload lists are apart from load lists
  EXPECT_EQ(m.loadListSize(0), 1);
  EXPECT_EQ(m.loadListSize(1), 2);
  EXPECT_EQ(m.preloadListSize(0), 1);
  EXPECT_EQ(m.preloadListSize(1), 2);
  while (!m.PreLoad()) {
  }
  EXPECT_EQ(m.preloadListSize(0) + m.preloadListSize(1), 0);

  // One step each, list 0 first, each list in its order.
  auto owner = [&](const void* surface) -> char {
    const tex_desc_ref* all[] = {&a, &b, &c};
    for (char name = 'a'; name <= 'c'; ++name) {
      if (!*all[name - 'a']) continue;
      IDirect3DTexture8* t = (*all[name - 'a'])->texture;
      for (UINT i = 0; t != nullptr && i < t->GetLevelCount(); ++i) {
        IDirect3DSurface8* s = nullptr;
        t->GetSurfaceLevel(i, &s);
        s->Release();
        if (s == surface) return name;
      }
    }
    return '?';
  };
  auto lockOrder = [&] {
    std::string order;
    for (const SoftwareDevice::Call& call : device_->calls())
      if (call.kind == SoftwareDevice::CallKind::LockRect) order += owner(call.object);
    return order;
  };
  misc::FunEvalTimeCounter counter;
  device_->clearCalls();
  EXPECT_FALSE(m.Load(counter, 1.0f));
  EXPECT_EQ(lockOrder(), "bca");

  // A forgotten entry leaves its lists; the others carry on in order.
  c.reset();
  m.freeUnused();
  EXPECT_EQ(m.loadListSize(1), 1);
  device_->clearCalls();
  EXPECT_FALSE(m.Load(counter, 1.0f));
  EXPECT_EQ(lockOrder(), "ba");
  finish(m);
  EXPECT_EQ(a->loadedLevel, 0);
  EXPECT_EQ(b->loadedLevel, 0);
  EXPECT_EQ(m.loadListSize(0) + m.loadListSize(1), 0);
}

TEST_F(TextureManager, WantedLevelsPastTheChainOrBehindPreloadingEnd) {
  lTextureManager m;
  start(m);
  // Level 20 of five: preloading and loading stop at the smallest level.
  tex_desc_ref far = m.getTexture("grass", 20, 0);
  EXPECT_EQ(far->loadedLevel, 4);
  int steps = 0;
  while (!m.PreLoad()) ASSERT_LT(++steps, 10);
  EXPECT_EQ(far->preloadLevel, 4);
  misc::FunEvalTimeCounter counter;
  EXPECT_TRUE(m.Load(counter, 1.0f));
  EXPECT_EQ(far->loadedLevel, 4);

  // Loaded to level 0, then asked for level 2: nothing left to do.
  tex_desc_ref sand = m.getTexture("sand", 0, 0);
  finish(m);
  EXPECT_EQ(sand->loadedLevel, 0);
  m.getTexture("sand", 2, 0);
  EXPECT_TRUE(sand->preload());
  EXPECT_TRUE(sand->load(false, &m));
  EXPECT_EQ(sand->preloadLevel, 0);
}

TEST_F(TextureManager, SharedEntriesLoadTheLevelsTheyShare) {
  lTextureManager m;
  start(m);
  tex_desc_ref road = m.getTexture("r_road.bmp", 0, 0);
  ASSERT_NE(road->texture, nullptr);
  EXPECT_EQ(road->texture->GetLevelCount(), 5u);
  finish(m);
  for (UINT level = 0; level < 5; ++level) EXPECT_TRUE(holds(road->texture, kSources[0], level)) << level;
}

TEST_F(TextureManager, LevelsThatDoNotMatchTheTextureAreCutAndRefused) {
  lTextureManager m;
  start(m);
  TexFileHeader::texture* grass = m.getTexturesFile().getTex("grass.bmp");
  IDirect3DTexture8* small = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &small), D3D_OK);
  // 1024 bytes into a level of 256: the first 256 arrive, row by row past the padding.
  EXPECT_FALSE(m.LoadSurface(grass, 0, small, 0));
  std::vector<uint8_t> first = textures::testing::patternLevel(D3DFMT_A8R8G8B8, 16, 16, 0, 1);
  first.resize(256);
  EXPECT_EQ(device_->contents(small, 0), first);
  // 256 bytes of level 1 fit it exactly.
  EXPECT_TRUE(m.LoadSurface(grass, 1, small, 0));
  EXPECT_EQ(device_->contents(small, 0), textures::testing::patternLevel(D3DFMT_A8R8G8B8, 16, 16, 1, 1));
  // Levels and targets outside either chain, and another format.
  EXPECT_FALSE(m.LoadSurface(grass, 5, small, 0));
  EXPECT_FALSE(m.LoadSurface(grass, -2, small, 0));
  EXPECT_FALSE(m.LoadSurface(grass, 1, small, 1));
  EXPECT_FALSE(m.LoadSurface(grass, 1, nullptr, 0));
  EXPECT_FALSE(m.LoadSurface(nullptr, 1, small, 0));
  IDirect3DTexture8* l8 = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &l8), D3D_OK);
  EXPECT_FALSE(m.LoadSurface(grass, 1, l8, 0));
  l8->Release();
  small->Release();
}

TEST_F(TextureManager, DefaultPoolTexturesFillThroughCachedStagingTextures) {
  lTextureManager m;
  start(m, D3DPOOL_DEFAULT);
  tex_desc_ref grass = m.getTexture("grass", 0, 0);
  tex_desc_ref sand = m.getTexture("sand", 0, 0);
  tex_desc_ref rock = m.getTexture("rock", 0, 0);
  finish(m);
  D3DSURFACE_DESC d{};
  grass->texture->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
  for (UINT level = 0; level < 5; ++level) {
    EXPECT_TRUE(holds(grass->texture, kSources[0], level)) << level;
    EXPECT_TRUE(holds(sand->texture, kSources[3], level)) << level;
  }
  for (UINT level = 0; level < 6; ++level) EXPECT_TRUE(holds(rock->texture, kSources[1], level)) << level;
  EXPECT_EQ(m.pool().stagingCount(), 2);  // one per level-0 description
  EXPECT_EQ(device_->liveTextures(), 5);
}

TEST_F(TextureManager, SpareTexturesAreReusedAndFlashReleasesEverything) {
  lTextureManager m;
  start(m);
  IDirect3DTexture8* grassTexture = nullptr;
  {
    tex_desc_ref grass = m.getTexture("grass", 0, 0);
    tex_desc_ref kept = m.getTexture("rock", 0, 0);
    grassTexture = grass->texture;
    grass.reset();
    m.freeUnused();  // grass goes to the spare pool, rock is held
    EXPECT_EQ(m.descriptorCount(), 1);
    EXPECT_EQ(m.pool().spareCount(), 1);
    EXPECT_EQ(m.loadListSize(0), 1);
    EXPECT_EQ(m.preloadListSize(0), 1);
    // A texture of the same format, size and level count takes the spare one.
    device_->clearCalls();
    tex_desc_ref sand = m.getTexture("sand", 0, 0);
    EXPECT_EQ(sand->texture, grassTexture);
    for (const SoftwareDevice::Call& c : device_->calls()) EXPECT_NE(c.kind, SoftwareDevice::CallKind::CreateTexture);
    EXPECT_EQ(m.pool().spareCount(), 0);
    EXPECT_THAT(messages(), ElementsAre("free tex grass.bmp"));
  }
  tex_desc_ref held = m.getTexture("grass", 0, 0);
  m.flash();
  EXPECT_EQ(m.descriptorCount(), 0);
  EXPECT_EQ(m.loadListSize(0), 0);
  EXPECT_EQ(device_->liveTextures(), 0);
  // The held descriptor stays, empty, until its handle goes; the manager no longer lists it.
  EXPECT_EQ(held->useCount, 1);
  EXPECT_FALSE(held->isLoaded());
  EXPECT_EQ(held->source, nullptr);
  m.AddToLoadList(held.get(), 0);
  EXPECT_EQ(m.loadListSize(0), 0);
}

TEST_F(TextureManager, HandlesMayOutliveTheManager) {
  const std::string file = buildFile(kSources);
  tex_desc_ref held;
  {
    lTextureManager m;
    m.Init(device_.get(), D3DPOOL_MANAGED, false, nullptr);
    ASSERT_TRUE(m.InitTexFile(file.c_str()));
    held = m.getTexture("grass", 0, 0);
    tex_desc_ref copy = held;
    EXPECT_EQ(held->useCount, 2);
  }
  EXPECT_EQ(device_->liveTextures(), 0);
  EXPECT_EQ(held->useCount, 1);
  EXPECT_EQ(held->texture, nullptr);
  held->setTexture(0, device_.get());
  EXPECT_EQ(device_->boundTexture(0), nullptr);
}

TEST_F(TextureManager, BeforeInitLoadsReportNotCreatedAndCarryOnAfterwards) {
  const std::string file = buildFile(kSources);
  lTextureManager m;
  ASSERT_TRUE(m.InitTexFile(file.c_str()));
  tex_desc_ref grass = m.getTexture("grass", 0, 0);
  tex_desc_ref stone = m.getTexture("stone", 0, 0);
  misc::FunEvalTimeCounter counter;
  EXPECT_FALSE(m.Load(counter, 1.0f));
  EXPECT_THAT(messages(), ElementsAre("tex grass.bmp not created", "tex stone.dds not created",
                                      "tex grass.bmp not created", "tex stone.dds not created"));
  EXPECT_EQ(grass->loadedLevel, lTextureManager::tex_desc::kNothingLoaded);
  m.Init(device_.get(), D3DPOOL_MANAGED, false, nullptr);
  m.PreLoad();  // Load waits for preloading
  EXPECT_FALSE(m.Load(counter, 1.0f));
  EXPECT_EQ(grass->loadedLevel, 4);
  EXPECT_THAT(messages(), ElementsAre("tex stone.dds not loaded"));
}

TEST_F(TextureManager, DeviceFailuresAreReportedAndLeaveEntriesEmpty) {
  lTextureManager m;
  start(m);
  device_->failNthCreate(1);
  tex_desc_ref grass = m.getTexture("grass", 0, 0);
  EXPECT_FALSE(grass->isLoaded());
  EXPECT_EQ(grass->loadedLevel, 0);  // given up: done
  device_->failNthLock(1);
  tex_desc_ref sand = m.getTexture("sand", 0, 0);
  EXPECT_EQ(sand->loadedLevel, 4);
  device_->failNthLock(2);  // the second level after this one
  finish(m);
  EXPECT_EQ(sand->loadedLevel, 0);
  EXPECT_FALSE(holds(sand->texture, kSources[3], 2));
  EXPECT_TRUE(holds(sand->texture, kSources[3], 1));
  EXPECT_THAT(messages(), ElementsAre("tex grass.bmp not created", "tex sand.bmp level 4 not load",
                                      "tex sand.bmp level 2 not load", "tex sand.bmp level 0"));
}

TEST_F(TextureManager, ExitForgetsTheFileAndItsTextures) {
  lTextureManager m;
  start(m, D3DPOOL_MANAGED, nullptr, true);
  tex_desc_ref grass = m.getTexture("grass", 0, 0);
  ASSERT_TRUE(grass->isLoaded());
  EXPECT_EQ(device_->liveVertexBuffers(), 1);
  m.Exit();
  EXPECT_EQ(m.getTexturesFile().getTexCount(), 0);
  EXPECT_EQ(grass->source, nullptr);
  EXPECT_FALSE(grass->isLoaded());
  EXPECT_EQ(m.pool().spareCount(), 1);
  EXPECT_EQ(device_->liveVertexBuffers(), 0);
  EXPECT_EQ(device_->liveTextures(), 1);  // the spare one; the render target went
  // No render-target section any more, and the entry now looks for an image file.
  misc::FunEvalTimeCounter counter;
  device_->clearCalls();
  m.Load(counter, 1.0f);
  for (const SoftwareDevice::Call& c : device_->calls()) EXPECT_NE(c.kind, SoftwareDevice::CallKind::SetRenderTarget);
  EXPECT_FALSE(grass->isLoaded());
  m.flash();
  EXPECT_EQ(device_->liveTextures(), 0);
}

}  // namespace
