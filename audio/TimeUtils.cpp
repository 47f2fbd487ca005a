/*
 * Works out volumes along a quadratic curve and turns seconds into day-based times and display
 * text. The curve is one process-wide state behind one mutex, so all callers share it. A call to
 * FadeCurveValue with both a span and a volume replaces the stored curve under the same lock that
 * reads it.
 */
#include "audio/TimeUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace yoxa {

namespace {

struct TFadeCurve {
  int32_t Span = 0;
  uint32_t Left = 0;
  uint32_t Right = 0;
  double LeftCoefficient = 0;
  double RightCoefficient = 0;
};

std::mutex CurveLock;
TFadeCurve Curve;

void SetCurveLocked(int32_t span, uint32_t volume) {
  const uint32_t left = volume & 0xFFFFu;
  const uint32_t right = volume >> 16;
  if (span == Curve.Span && left == Curve.Left && right == Curve.Right) return;
  Curve.Span = span;
  Curve.Left = left;
  Curve.Right = right;
  const double square = static_cast<double>(span) * span;
  Curve.LeftCoefficient = square == 0 ? 0 : left / square;
  Curve.RightCoefficient = square == 0 ? 0 : right / square;
}

uint32_t Channel(double full, double coefficient, int32_t step, int32_t span) {
  // The distance to the end of the span, squared below: span 10 and volume 1000 give the
  // coefficient 10, so step 5 yields 1000 - 25 * 10 = 750.
  const double rest = static_cast<double>(span) - step;
  const double value = std::lround(full - rest * rest * coefficient);
  if (value < 0) return 0;
  if (value > 65535) return 65535;
  return static_cast<uint32_t>(value);
}

}  // namespace

void SetFadeCurve(int32_t span, uint32_t volume) {
  std::lock_guard<std::mutex> lock(CurveLock);
  SetCurveLocked(span, volume);
}

uint32_t FadeCurveValue(int32_t step, int32_t span, uint32_t volume) {
  std::lock_guard<std::mutex> lock(CurveLock);
  if (span != 0 && volume != 0) SetCurveLocked(span, volume);
  const uint32_t left = Channel(Curve.Left, Curve.LeftCoefficient, step, Curve.Span);
  const uint32_t right = Channel(Curve.Right, Curve.RightCoefficient, step, Curve.Span);
  return left | (right << 16);
}

double SecondsToTime(double seconds) { return seconds / 86400.0; }

std::string FormatMinutesSeconds(double days) {
  // Written as a negation so that NaN also becomes 0.
  if (!(days > 0)) days = 0;
  // The cap keeps the product within int64_t. Rounding to milliseconds comes first, so 59.9996
  // seconds shows as 01:00.
  const auto milliseconds = static_cast<int64_t>(std::llround(std::min(days, 1e6) * 86400000.0));
  const int64_t seconds = milliseconds / 1000;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>((seconds / 60) % 60), static_cast<int>(seconds % 60));
  return text;
}

}  // namespace yoxa
