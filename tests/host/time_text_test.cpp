/*
 * Checks the text forms of time used by options and messages. Durations are parsed from a number
 * with a unit and printed back in their shortest exact form, and seconds are shown as a
 * minutes-and-seconds reading. Times of day are parsed to seconds since midnight, and durations
 * and machine cycles are converted at a given clock rate. Bad text throws OptionError, whose
 * message names the text and the forms accepted.
 */
#include "host/time_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "host/host_error.h"

namespace moonpost::host {
namespace {

using std::chrono::microseconds;

struct DurationCase {
  const char* text;
  std::int64_t micros;
};

// Fractions are cut at the microsecond, not rounded: 1.0000005s gives 1,000,000. A leading point
// is enough (.5s), and 10000h is the largest duration accepted.
TEST(ParseDuration, AcceptsNumbersWithAUnit) {
  const DurationCase cases[] = {
      {"30s", 30'000'000},    {"1.5s", 1'500'000},      {"2m", 120'000'000}, {"1h", 3'600'000'000},
      {"500ms", 500'000},     {"0s", 0},                {".5s", 500'000},    {"0.25m", 15'000'000},
      {"1.0000005s", 1'000'000}, {"2.5ms", 2'500},      {"10000h", 36'000'000'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDuration(c.text), microseconds(c.micros));
  }
}

TEST(ParseDuration, RefusesWhatIsNotADuration) {
  // A lowercase unit is required, a point needs digits after it, and signs, spaces and commas are
  // refused.
  const char* bad[] = {"", "30", "s", "1.s", "1,5s", "-1s", "+1s", "1 s", "1sec", "1S", "1.2.3s", "abc", "10001h",
                       "99999999999999999999s"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseDuration(text), OptionError);
  }
}

TEST(ParseDuration, MessageNamesTheTextAndTheForm) {
  try {
    ParseDuration("30");
    FAIL() << "no error";
  } catch (const OptionError& e) {
    EXPECT_STREQ(e.what(), "'30' is not a duration (no unit); write e.g. 500ms, 30s, 1.5s, 2m or 1h");
  }
}

TEST(FormatDuration, ShortestExactForm) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0s"},          {500'000, "500ms"},    {1'500'000, "1.5s"}, {30'000'000, "30s"},
      {90'000'000, "1m30s"}, {3'600'000'000, "1h"}, {1'250, "0.00125s"}, {3'661'000'000, "1h1m1s"},
  };
  // 90,000,000 us splits into 1m30s, while 1,250 us comes out in seconds as 0.00125s rather than
  // in milliseconds.
  for (const auto& [micros, text] : cases) {
    EXPECT_EQ(FormatDuration(microseconds(micros)), text);
  }
}

TEST(FormatMinutes, MinutesAndSecondsRoundedOnceInTheUnitShown) {
  struct Case {
    double seconds;
    bool tenths;
    const char* text;
  };
  // Rounding happens once, in the unit shown: 59.96 s is 599.6 tenths, which rounds to 600 and
  // shows as 1:00.0, not 0:60.0. Negative, infinite and NaN seconds all show as zero.
  for (const Case& c : {Case{0, false, "0:00"}, Case{92.4, false, "1:32"}, Case{92.5, false, "1:33"},
                        Case{92.14, true, "1:32.1"}, Case{59.96, true, "1:00.0"}, Case{59.6, false, "1:00"},
                        Case{3723, false, "1:02:03"}, Case{3723.04, true, "1:02:03.0"}, Case{-3, false, "0:00"},
                        Case{std::numeric_limits<double>::infinity(), true, "0:00.0"},
                        Case{std::numeric_limits<double>::quiet_NaN(), false, "0:00"}}) {
    EXPECT_EQ(FormatMinutes(c.seconds, c.tenths), c.text) << c.seconds;
  }
}

TEST(ParseClockTime, HoursMinutesSeconds) {
  EXPECT_EQ(ParseClockTime("00:00:00"), 0u);
  // The result is seconds since midnight: 12 * 3600 + 34 * 60 + 56 = 45,296.
  EXPECT_EQ(ParseClockTime("12:34:56"), 12u * 3600 + 34 * 60 + 56);
  EXPECT_EQ(ParseClockTime("23:59:59"), 86'399u);
  // Each field takes exactly two digits between colons; hours stop at 23, minutes and seconds at
  // 59.
  for (const char* bad : {"24:00:00", "12:60:00", "12:00:60", "1:00:00", "12-00-00", "12:00", "aa:bb:cc", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseClockTime(bad), OptionError);
  }
}

TEST(DurationToCycles, ExactAtTheClockRateAndNeverOverflowing) {
  EXPECT_EQ(DurationToCycles(microseconds(1'000'000), 66'000'000), 66'000'000u);
  EXPECT_EQ(DurationToCycles(microseconds(100'000), 66'000'000), 6'600'000u);
  EXPECT_EQ(DurationToCycles(microseconds(1), 40'000'000), 40u);
  EXPECT_EQ(DurationToCycles(microseconds(0), 66'000'000), 0u);
  // 10,000 hours at 100 MHz is 3.6e15 cycles: exact, well inside 64 bits.
  EXPECT_EQ(DurationToCycles(ParseDuration("10000h"), 100'000'000), 3'600'000'000'000'000u);
}

TEST(CyclesToDuration, RoundsDownToTheNanosecondAndNeverOverflows) {
  using std::chrono::nanoseconds;
  struct Case {
    machine::Cycles cycles;
    std::uint64_t hz;
    std::int64_t ns;
  };
  constexpr machine::Cycles kMax = std::numeric_limits<machine::Cycles>::max();
  // Results round down: 1 cycle at 66 MHz is 10^9 / 66,000,000 = 15.15 ns, giving 15. The kMax
  // rows need exact results where cycles * 10^9 overflows 64 bits.
  const Case cases[] = {
      {0, 66'000'000, 0},
      {66'000'000, 66'000'000, 1'000'000'000},
      {1, 3, 333'333'333},                  // a third, rounded down
      {2, 3, 666'666'666},                  // two thirds: down, not to the nearest
      {1, 66'000'000, 15},                  // 15.15... ns
      {66'000'001, 66'000'000, 1'000'000'015},
      // Counts whose product with 10^9 needs more than 64 bits: 2^64 - 1 cycles at 2^34 - 1 Hz
      // (the largest rate the arithmetic takes) is 1073741824.0624999999... s.
      {kMax, (std::uint64_t{1} << 34) - 1, 1'073'741'824'062'499'999},
      {kMax / 2, 4'000'000'000, 2'305'843'009'213'693'951},
      {12345, 0, 0},                        // no clock: no time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cycles << " at " << c.hz << " Hz");
    EXPECT_EQ(CyclesToDuration(c.cycles, c.hz), nanoseconds(c.ns));
  }
}

}  // namespace
}  // namespace moonpost::host
