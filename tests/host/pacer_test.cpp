#include "host/pacer.h"

#include <gtest/gtest.h>

namespace moonpost::host {
namespace {

using namespace std::chrono_literals;
using Wall = Pacer::WallClock::time_point;

TEST(Pacer, SleepsWhileTheMachineIsAheadOfTheWallClock) {
  Pacer pacer;
  const Wall t0{};
  EXPECT_EQ(pacer.Turn(10s, t0), 0ns);                 // anchors: 10 s virtual = t0
  EXPECT_EQ(pacer.Turn(10s + 5ms, t0 + 1ms), 4ms);     // 5 ms of machine in 1 ms of wall
  EXPECT_EQ(pacer.Turn(10s + 10ms, t0 + 10ms), 0ns);   // in step
  EXPECT_EQ(pacer.times_behind(), 0u);
}

TEST(Pacer, RunsOnUnpacedWhileSlightlyBehind) {
  Pacer pacer(250ms);
  const Wall t0{};
  pacer.Turn(0s, t0);
  EXPECT_EQ(pacer.Turn(5ms, t0 + 200ms), 0ns);          // 195 ms behind: catches up by running
  EXPECT_EQ(pacer.Turn(205ms, t0 + 201ms), 4ms);        // caught up: pacing again on the old anchor
  EXPECT_EQ(pacer.times_behind(), 0u);
}

TEST(Pacer, FallsBehindGracefullyAndCountsIt) {
  Pacer pacer(250ms);
  const Wall t0{};
  pacer.Turn(0s, t0);
  // The host stalled for two seconds: the lost time is dropped, not raced through.
  EXPECT_EQ(pacer.Turn(5ms, t0 + 2s), 0ns);
  EXPECT_EQ(pacer.times_behind(), 1u);
  EXPECT_EQ(pacer.dropped(), 1995ms);
  // From the new anchor on, the machine is paced again.
  EXPECT_EQ(pacer.Turn(15ms, t0 + 2s + 2ms), 8ms);
  EXPECT_EQ(pacer.times_behind(), 1u);
}

}  // namespace
}  // namespace moonpost::host
