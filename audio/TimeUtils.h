#pragma once
// The quadratic fade curve of the Ogg player's fades, the conversion of
// seconds to the day-based time values that both players report, and their
// text as the player window shows it.
#include <cstdint>
#include <string>

namespace yoxa {

// Stores the span and both channels of the volume and the curve's coefficients;
// nothing is recomputed when they equal the stored ones.
void SetFadeCurve(int32_t span, uint32_t volume);
// The volume at step of span: full at step == span, silence at step 0, rising
// fastest near silence. A span or volume of 0 reuses the stored curve.
uint32_t FadeCurveValue(int32_t step, int32_t span, uint32_t volume);
// Seconds as a time value: a fraction of a day.
double SecondsToTime(double seconds);
// A time value (days) as "nn:ss": minutes of the hour and seconds.
std::string FormatMinutesSeconds(double days);

}  // namespace yoxa
