// Writes the test tone as a PCM WAV file: a rising tone on the left and a
// slowly swelling tone on the right, so no stretch of it repeats exactly and
// captured sound can be lined up with the reference.
// Usage: yoxa_tonewave OUT.wav SECONDS RATE CHANNELS
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

void Put16(std::ofstream& out, uint16_t value) {
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  out.write(bytes, 2);
}

void Put32(std::ofstream& out, uint32_t value) {
  Put16(out, static_cast<uint16_t>(value & 0xFFFF));
  Put16(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: yoxa_tonewave OUT.wav SECONDS RATE CHANNELS\n");
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  const int rate = std::atoi(argv[3]);
  const int channels = std::atoi(argv[4]);
  if (seconds <= 0 || rate <= 0 || channels < 1 || channels > 8) return 2;
  const auto frames = static_cast<uint32_t>(seconds * rate);
  std::vector<int16_t> samples;
  samples.reserve(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  constexpr double kTwoPi = 2 * std::numbers::pi;
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double left = 0.45 * std::sin(kTwoPi * (330.0 * t + 60.0 * t * t));
    const double right = 0.35 * std::sin(kTwoPi * 523.0 * t) * (0.6 + 0.4 * std::sin(kTwoPi * 0.7 * t));
    samples.push_back(static_cast<int16_t>(std::lround(left * 32767)));
    if (channels >= 2) samples.push_back(static_cast<int16_t>(std::lround(right * 32767)));
    // Further channels carry tones of their own.
    for (int c = 2; c < channels; ++c) {
      const double other = 0.25 * std::sin(kTwoPi * (200.0 + 110.0 * c) * t);
      samples.push_back(static_cast<int16_t>(std::lround(other * 32767)));
    }
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  Put32(out, 36 + dataBytes);
  out.write("WAVEfmt ", 8);
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(channels));
  Put32(out, static_cast<uint32_t>(rate));
  Put32(out, static_cast<uint32_t>(rate * channels * 2));
  Put16(out, static_cast<uint16_t>(channels * 2));
  Put16(out, 16);
  out.write("data", 4);
  Put32(out, dataBytes);
  for (int16_t sample : samples) Put16(out, static_cast<uint16_t>(sample));
  return out ? 0 : 1;
}
