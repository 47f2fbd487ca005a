// The time helpers of the players: the fade curve, seconds as time values and
// their "nn:ss" text.
#include <gtest/gtest.h>

#include <vector>

#include "audio/TimeUtils.h"

namespace yoxa {
namespace {

// Left goes into the low 16 bits and right into the high 16. Each must stay below 65536, or left
// would spill into the half that belongs to right.
uint32_t Volume(uint32_t left, uint32_t right) { return left | (right << 16); }

struct TCurveCase {
  int32_t Step;
  uint32_t Expected;
};

TEST(FadeCurve, RisesFromSilenceToTheFullVolumeFastestNearSilence) {
  const uint32_t full = Volume(40000, 20000);
  // The expected values follow 1 - (1 - step/span)². Step 500 of 1000 gives 0.75, so 40000 becomes
  // 30000; step 100 gives 0.19, so 40000 becomes 7600 and 20000 becomes 3800.
  const std::vector<TCurveCase> cases = {
      {1000, full},
      {0, 0},
      {500, Volume(30000, 15000)},  // three quarters of each channel
      {100, Volume(7600, 3800)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FadeCurveValue(c.Step, 1000, full), c.Expected) << "step " << c.Step;
  }
}

TEST(FadeCurve, ASpanOrVolumeOfZeroReusesTheStoredCurve) {
  // The curve stored here outlives the call, and the two lookups below depend on it.
  SetFadeCurve(1000, Volume(40000, 40000));
  EXPECT_EQ(FadeCurveValue(500, 0, 0), Volume(30000, 30000));
  EXPECT_EQ(FadeCurveValue(500, 1000, 0), Volume(30000, 30000));
}

TEST(SecondsToTime, IsAFractionOfADay) {
  EXPECT_DOUBLE_EQ(SecondsToTime(86400), 1.0);
  EXPECT_DOUBLE_EQ(SecondsToTime(1), 1.0 / 86400);
}

TEST(FormatMinutesSecondsTest, ShowsMinutesOfTheHourAndSeconds) {
  struct TCase {
    double Seconds;
    const char* Text;
  };
  // The hour is dropped: 3661 seconds read "01:01". Fractions are cut, not rounded, and a negative
  // time reads as zero.
  for (const TCase& c : std::vector<TCase>{
           {0, "00:00"}, {59.4, "00:59"}, {65, "01:05"}, {3599, "59:59"}, {3600 + 61, "01:01"}, {-3, "00:00"}}) {
    EXPECT_EQ(FormatMinutesSeconds(SecondsToTime(c.Seconds)), c.Text) << c.Seconds;
  }
}

}  // namespace
}  // namespace yoxa
