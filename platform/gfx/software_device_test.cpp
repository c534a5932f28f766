#include "platform/gfx/software_device.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(d.SetTextureStageState(8, static_cast<D3DTEXTURESTAGESTATETYPE>(3), 4),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(d.EndStateBlock(nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(d.EndStateBlock(&token), D3D_OK);
  EXPECT_NE(token, 0u);
  EXPECT_EQ(d.renderState(7), 1u);  // the block did not change the device
  EXPECT_FALSE(d.stageState(1, 3).has_value());
  const auto* block = d.block(token);
  ASSERT_NE(block, nullptr);
  const std::vector<SoftwareDevice::StateCall> expected = {{-1, 7, 2}, {1, 3, 4}};
  EXPECT_EQ(*block, expected);
  EXPECT_EQ(d.block(token + 1), nullptr);
  EXPECT_EQ(d.calls().size(), 5u);  // refused calls are not kept
}

}  // namespace
