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

TEST(StallWatch, CountsTurnsHeldUpPastTheLimitButNotTheSleepsAskedFor) {
  StallWatch watch(50ms);
  const Wall t0{};
  watch.TurnStarted(t0);
  watch.WillSleep(100ms);
  watch.TurnStarted(t0 + 130ms);  // 100 ms asked for + 30 ms held: no stall
  EXPECT_EQ(watch.stalls(), 0u);
  watch.TurnStarted(t0 + 190ms);  // 60 ms held
  watch.WillSleep(5ms);
  watch.TurnStarted(t0 + 395ms);  // 200 ms held after a 5 ms sleep
  watch.TurnStarted(t0 + 445ms);  // exactly the limit: fine
  EXPECT_EQ(watch.stalls(), 2u);
  EXPECT_EQ(watch.longest(), 200ms);
  watch.Forget();                 // paused: the time until the next turn is not a stall
  watch.TurnStarted(t0 + 60s);
  EXPECT_EQ(watch.stalls(), 2u);
}

TEST(PresentGate, PresentsOnlyChangedPicturesAndAtMostOncePerRefresh) {
  PresentGate gate(50);  // 20 ms
  const Wall t0{};
  EXPECT_FALSE(gate.Due(t0));           // nothing to show yet
  gate.Changed();
  EXPECT_TRUE(gate.Due(t0));
  EXPECT_FALSE(gate.Due(t0 + 30ms));    // unchanged: not presented again
  gate.Changed();
  EXPECT_TRUE(gate.Due(t0 + 30ms));
  gate.Changed();
  EXPECT_FALSE(gate.Due(t0 + 45ms));    // changed, but within one refresh of the last
  EXPECT_TRUE(gate.Due(t0 + 50ms));     // kept, and shown once the refresh has passed
  EXPECT_FALSE(gate.Due(t0 + 80ms));
}

TEST(PresentGate, AnUnknownRefreshRateCountsAsSixtyHertz) {
  EXPECT_EQ(PresentGate(0).period(), 16'666'666ns);
  EXPECT_EQ(PresentGate(144).period(), 6'944'444ns);
}

TEST(HostClock, TheAudioDeviceIsTheClockWhileSoundPlaysTheWallClockOtherwise) {
  HostClock clock;
  const Wall t0{};
  EXPECT_EQ(clock.Turn(std::nullopt, 0ms, t0), 0ns);                // the wall clock anchors
  EXPECT_EQ(clock.Turn(std::nullopt, 30ms, t0 + 10ms), 20ms);       // 20 ms ahead of it
  EXPECT_EQ(clock.Turn(HostClock::Sound{130ms, 100ms}, 40ms, t0 + 10ms), 30ms);  // sound: the lead past its target
  EXPECT_EQ(clock.Turn(HostClock::Sound{80ms, 100ms}, 500ms, t0 + 10ms), 0ns);   // less lead: run on
  // Sound ends: the wall clock takes over from where the machine is, not from its old anchor.
  EXPECT_EQ(clock.Turn(std::nullopt, 600ms, t0 + 20ms), 0ns);
  EXPECT_EQ(clock.Turn(std::nullopt, 615ms, t0 + 25ms), 10ms);
  EXPECT_EQ(clock.pacer().times_behind(), 0u);
}

}  // namespace
}  // namespace moonpost::host
