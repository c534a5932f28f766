// Test helpers for the texture manager: a land textures file made by our builder from pattern
// textures, a ring of the test's own that collects the manager's messages, a clock that counts
// the bytes the manager copied, and which texture levels a device call log locked.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvane/ring/ring_message_buffer.h"
#include "geomesh/texture_manager/texture_manager.h"
#include "geomesh/textures/test_textures.h"
#include "geomesh/textures/texture_file_writer.h"
#include "misc/fun_eval_time_counter.h"
#include "platform/gfx/software_device.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"

namespace texman_testing {

using platform::gfx::SoftwareDevice;

// Ticks are the bytes the manager copied in the current Load (its byte statistic), 2^20 to the
// second: a step's time is its bytes exactly, and budgets of whole bytes compare exactly.
class ByteClock final : public misc::TickClock {
 public:
  explicit ByteClock(lTextureManager& manager) : manager_(manager) {}
  int64_t ticks() const override {
    int bytes = 0;
    manager_.getStatistic(bytes);
    return bytes;
  }
  int64_t frequency() const override { return kPerSecond; }
  static constexpr int64_t kPerSecond = 1 << 20;
  // The budget of `bytes` bytes.
  static float budget(int bytes) { return static_cast<float>(bytes) / kPerSecond; }

 private:
  lTextureManager& manager_;
};

// One texture of the test file.
struct Source {
  std::string name;
  UINT width, height;
  D3DFORMAT format;
  uint32_t seed;
  int shared = -1;
};

class TextureManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    ring_ = "gmtest.resman." + std::to_string(platform::testing::currentProcessId()) + "." + std::to_string(++counter);
    lTextureManager::SetRingName(ring_.c_str());
    ASSERT_EQ(reader_.Open(ring_.c_str(), 1 << 16, nullptr), 1);
    SoftwareDevice::Limits limits;
    limits.rowPadding = 12;  // levels must be copied row by row
    device_ = std::make_unique<SoftwareDevice>(limits);
    builder_ = std::make_unique<SoftwareDevice>();
  }
  void TearDown() override {
    lTextureManager::SetRingName(kNoRing);
    reader_.Close(0);
    CRingMessageBuffer::Remove(ring_.c_str());
  }
  static constexpr const char* kNoRing = "";

  // Writes a land textures file of `sources` and gives its path.
  std::string buildFile(const std::vector<Source>& sources, const char* name = "land.tex") {
    std::vector<textures::LandTextureSource> list;
    std::vector<IDirect3DTexture8*> made;
    for (const Source& s : sources) {
      IDirect3DTexture8* t = s.shared >= 0 ? nullptr
                                           : textures::testing::patternTexture(*builder_, s.width, s.height, 0,
                                                                               s.format, s.seed);
      if (t != nullptr) made.push_back(t);
      list.push_back({s.name, t, s.shared, {}});
    }
    const std::string path = dir_.file(name);
    textures::WriteLandTexturesFile(path.c_str(), list);
    for (IDirect3DTexture8* t : made) t->Release();
    return path;
  }

  // The messages that reached the ring since the last call.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    uint32_t a, b, c;
    int32_t time;
    char text[600];
    while (reader_.GetMessageA(a, b, c, time, text, sizeof text) == 1) out.emplace_back(text);
    return out;
  }

  // The levels of `texture` locked by the calls logged since the log was cleared, in order.
  std::vector<int> lockedLevels(IDirect3DTexture8* texture) const {
    std::map<const void*, int> surfaces;
    for (UINT i = 0; i < texture->GetLevelCount(); ++i) {
      IDirect3DSurface8* s = nullptr;
      texture->GetSurfaceLevel(i, &s);
      surfaces[s] = static_cast<int>(i);
      s->Release();
    }
    std::vector<int> out;
    for (const SoftwareDevice::Call& call : device_->calls())
      if (call.kind == SoftwareDevice::CallKind::LockRect && surfaces.count(call.object))
        out.push_back(surfaces[call.object]);
    return out;
  }

  // Whether level `level` of the texture holds the pattern of the source made with `seed`.
  bool holds(IDirect3DTexture8* texture, const Source& s, UINT level) const {
    return device_->contents(texture, level) == textures::testing::patternLevel(s.format, s.width, s.height, level, s.seed);
  }

  platform::testing::TempDir dir_;
  std::string ring_;
  CRingMessageBuffer reader_;
  std::unique_ptr<SoftwareDevice> device_;
  std::unique_ptr<SoftwareDevice> builder_;  // makes the file's textures
};

}  // namespace texman_testing
