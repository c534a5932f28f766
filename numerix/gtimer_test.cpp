#include <gtest/gtest.h>

#include "numerix/gtimer.h"

namespace {

// A manual clock pair: each millisecond reading moves 50 ms on and the counter keeps pace
// at 2500 ticks per millisecond (a 2.5 MHz counter).
int64_t ticks = 0;
uint32_t ms = 0;
int64_t manualCounter() { return ticks; }
uint32_t manualMilliseconds() {
  ms += 50;
  ticks += 50 * 2500;
  return ms;
}

class GTimerTest : public testing::Test {
 protected:
  void SetUp() override {
    ticks = 0;
    ms = 0xFFFFFF00u;  // wraps during calibration
    gTimer::SetClocks(manualCounter, manualMilliseconds);
  }
  void TearDown() override { gTimer::SetClocks(nullptr, nullptr); }
};

TEST_F(GTimerTest, CalibratesOnceFromTheLastTenSamples) {
  EXPECT_EQ(gTimer::m_constCPUspeed, -1.0f);
  gTimer t;
  EXPECT_FLOAT_EQ(gTimer::m_constCPUspeed, 2.5f);  // ticks per microsecond
  EXPECT_FLOAT_EQ(gTimer::m_constCPUfactor, 1.0f / 2500);
  EXPECT_EQ(t.speed, gTimer::m_constCPUspeed);
  EXPECT_EQ(t.factor, gTimer::m_constCPUfactor);
  EXPECT_EQ(t.started, 0);
  EXPECT_EQ(t.elapsed, 0);
  const uint32_t after = ms;
  gTimer second;  // no second calibration
  EXPECT_EQ(ms, after);
}

TEST_F(GTimerTest, AccumulatesMilliseconds) {
  gTimer t;
  ticks = 1000;
  t.start();
  ticks += 5000;  // 2 ms
  t.stop();
  ticks += 999999;  // not measured
  t.start();
  ticks += 2500;  // 1 ms
  t.stop();
  EXPECT_FLOAT_EQ(t.result(), 3.0f);
  t.clear();
  EXPECT_EQ(t.result(), 0);
}

}  // namespace
