/*
 * Tests render-state files against a software device that logs every state call and state block.
 * StateFile builds a file byte by byte in the header layout. Each test changes one field and saves
 * it, maybe truncated, under a fresh name through write. It then checks which calls reached the
 * device and what a block recorded, or that a damaged file gives 0, false or a throw with no
 * device call.
 */
#include "geomesh/material/render_state.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "geomesh/material/test_image_bytes.h"
#include "platform/gfx/software_device.h"
#include "platform/testing/temp_dir.h"

namespace {

using nsRenderState::RenderState_file;
using material::testing::ImageBytes;
using platform::gfx::SoftwareDevice;
using StateCall = SoftwareDevice::StateCall;

// A render-state file written byte by byte: render states {10, 20, 30} with {1, 0, 1} set;
// stage 0 with values {5, 6} and set {0, 1}; stage 1 without states; parents and a parent name.
struct StateFile {
  // Version 2 carries states only, so the parents below are ignored until a test raises it.
  int32_t version = 2;
  std::vector<uint32_t> values = {10, 20, 30};
  std::vector<uint32_t> set = {1, 0, 1};
  // The second name fills all 32 bytes with no terminator.
  std::vector<std::string> parents = {"base.rs", std::string(32, 'p')};
  std::string parent = "parentBlock";

  ImageBytes bytes() const {
    ImageBytes b;
    // The 196-byte header comes first; words appends the values and returns their offset.
    uint32_t h = b.add(196);
    b.i32(h, version);
    b.vec(h + 4, static_cast<int32_t>(values.size()), b.words(values));
    b.vec(h + 12, static_cast<int32_t>(set.size()), b.words(set));
    // Two stage pointers; entry 1 is never written and stays null.
    uint32_t stages = b.add(8);
    b.vec(h + 20, 2, stages);
    // Stage 0's 20-byte record: values at +4, set at +12.
    uint32_t stage0 = b.add(20);
    b.ptr(stages, stage0);
    b.vec(stage0 + 4, 2, b.words({5, 6}));
    b.vec(stage0 + 12, 2, b.words({0, 1}));
    uint32_t names = b.add(32 * parents.size());
    for (size_t i = 0; i < parents.size(); ++i)
      b.text(names + static_cast<uint32_t>(32 * i), parents[i]);
    b.vec(h + 60, static_cast<int32_t>(parents.size()), names);
    b.text(h + 68, parent);
    return b;
  }
};

struct RenderStateTest : ::testing::Test {
  // The default length writes every byte; a shorter one truncates the file.
  std::string write(const StateFile& f, size_t length = SIZE_MAX) {
    std::string path = dir.file("states" + std::to_string(files++) + ".rs");
    f.bytes().save(path, length);
    return path;
  }
  platform::testing::TempDir dir;
  int files = 0;
  SoftwareDevice device;
};

TEST_F(RenderStateTest, SetRenderStatesAppliesMarkedStatesOnly) {
  std::list<std::string> parents = {"earlier"};
  ASSERT_TRUE(RenderState_file::SetRenderStates(write(StateFile{}).c_str(), &device, parents));
  // Set {1, 0, 1} applies states 0 and 2; stage 0's set {0, 1} applies its state 1 with value 6:
  // three calls in all.
  EXPECT_EQ(device.renderState(0), 10u);
  EXPECT_FALSE(device.renderState(1).has_value());
  EXPECT_EQ(device.renderState(2), 30u);
  EXPECT_FALSE(device.stageState(0, 0).has_value());
  EXPECT_EQ(device.stageState(0, 1), 6u);
  EXPECT_EQ(device.calls().size(), 3u);
  EXPECT_EQ(parents, std::list<std::string>{"earlier"});  // version 2: no parent names

  StateFile v3;
  v3.version = 3;
  ASSERT_TRUE(RenderState_file::SetRenderStates(write(v3).c_str(), &device, parents));
  // Names are appended after the list's earlier entry, the 32-byte one read to the end of its
  // field.
  EXPECT_EQ(parents, (std::list<std::string>{"earlier", "base.rs", std::string(32, 'p')}));
}

TEST_F(RenderStateTest, ParentNameFromVersionFour) {
  struct Case {
    int32_t version;
    const char* parent;
  };
  // Version 0 still maps but is below 4, so it gives an empty name like version 3.
  constexpr Case kCases[] = {{4, "parentBlock"}, {7, "parentBlock"}, {3, ""}, {0, ""}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.version);
    StateFile f;
    f.version = c.version;
    EXPECT_EQ(RenderState_file::getParentRsBlock(write(f).c_str()), c.parent);
  }
  StateFile full;
  full.version = 4;
  full.parent = std::string(128, 'z');  // no terminator in the file
  EXPECT_EQ(RenderState_file::getParentRsBlock(write(full).c_str()), std::string(128, 'z'));
  EXPECT_EQ(RenderState_file::getParentRsBlock(dir.file("none").c_str()), "");
}

TEST_F(RenderStateTest, StateBlockRecordsParentThenFile) {
  misc::mmf parentMap;
  RenderState_file* parent = nullptr;
  StateFile p;
  p.values = {1, 2, 3, 4};
  p.set = {0, 1, 0, 1};
  // parent and parentMap keep this header mapped for the next block.
  DWORD first = static_cast<DWORD>(
      RenderState_file::CreateStateBlock(write(p).c_str(), &device, parent, parentMap, nullptr));
  ASSERT_NE(first, 0u);
  ASSERT_NE(parent, nullptr);

  unsigned long token = RenderState_file::CreateStateBlock(write(StateFile{}).c_str(), &device,
                                                           parent);
  ASSERT_NE(token, 0u);
  const std::vector<StateCall>* block = device.block(static_cast<DWORD>(token));
  ASSERT_NE(block, nullptr);
  // Entries are (stage, state, value), -1 for render states; the parent's set {0,1,0,1} picks
  // states 1 and 3, and both files set stage 0 state 1.
  const std::vector<StateCall> expected = {
      {-1, 1, 2}, {-1, 3, 4}, {0, 1, 6},              // the parent
      {-1, 0, 10}, {-1, 2, 30}, {0, 1, 6},            // the file
  };
  EXPECT_EQ(*block, expected);
  // Recording leaves the device's state unchanged, and the block is closed.
  EXPECT_FALSE(device.renderState(0).has_value());  // recorded, not applied
  EXPECT_FALSE(device.recording());
}

TEST_F(RenderStateTest, EmptyMissingShortAndDamagedFiles) {
  std::list<std::string> parents;
  misc::mmf map;
  RenderState_file* file = nullptr;
  StateFile empty;
  empty.version = 0;
  std::string emptyPath = write(empty);
  EXPECT_EQ(RenderState_file::CreateStateBlock(emptyPath.c_str(), &device, file, map, nullptr), 0u);
  EXPECT_NE(file, nullptr);  // the header of an empty file is still given
  EXPECT_FALSE(RenderState_file::SetRenderStates(emptyPath.c_str(), &device, parents));
  EXPECT_EQ(RenderState_file::CreateStateBlock(dir.file("none").c_str(), &device, nullptr), 0u);
  EXPECT_FALSE(RenderState_file::SetRenderStates(dir.file("none").c_str(), &device, parents));
  EXPECT_EQ(RenderState_file::CreateStateBlock(write(StateFile{}).c_str(), nullptr, nullptr), 0u);
  EXPECT_FALSE(RenderState_file::SetRenderStates(write(StateFile{}).c_str(), nullptr, parents));

  // 100 bytes is shorter than the 196-byte header, and the throw passes through CreateStateBlock.
  EXPECT_THROW(RenderState_file::CreateStateBlock(write(StateFile{}, 100).c_str(), &device,
                                                  nullptr),
               misc::error);

  struct Case {
    const char* name;
    uint32_t at;
    int32_t value;
  };
  // The header ends at 196 and the three values and three set words take 24 bytes, so 196 + 24 is
  // stage pointer 0; stage 0 follows the 8-byte table, and its values offset lies 8 bytes in.
  const Case kCases[] = {
      {"states count past the end", 4, 1000},   {"set pointer outside", 16, 1 << 24},
      {"stages count negative", 20, -3},       {"stage pointer outside", 196 + 24, -5000},
      {"stage values misaligned", 196 + 24 + 8 + 8, 2}, {"parents past the end", 60, 50},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StateFile f;
    f.version = 3;
    ImageBytes b = f.bytes();
    // Rewrites one field of an otherwise valid version-3 file as its first byte plus value.
    b.i32(c.at, b.bytes()[c.at] + c.value);
    std::string path = dir.file(std::string(c.name) + ".rs");
    b.save(path);
    EXPECT_EQ(RenderState_file::CreateStateBlock(path.c_str(), &device, file, map, nullptr), 0u);
    // After a failed check the header pointer is cleared, though the file was mapped.
    EXPECT_EQ(file, nullptr);
    EXPECT_FALSE(RenderState_file::SetRenderStates(path.c_str(), &device, parents));
  }
  // Every fault is caught before Apply, so no names were appended and the device saw no call.
  EXPECT_TRUE(parents.empty());
  EXPECT_TRUE(device.calls().empty());
}

TEST_F(RenderStateTest, UnevenValueAndSetVectors) {
  StateFile f;
  f.values = {7, 8, 9, 10};
  f.set = {1, 1};  // fewer set entries than values: only those are read
  std::list<std::string> parents;
  ASSERT_TRUE(RenderState_file::SetRenderStates(write(f).c_str(), &device, parents));
  EXPECT_EQ(device.renderState(1), 8u);
  EXPECT_FALSE(device.renderState(2).has_value());
}

}  // namespace
