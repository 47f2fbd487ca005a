#pragma once
// What the audio tests share beside tests/TestSupport.h (private folders,
// environment, waiting for an event): the test songs made at
// build time, the players' quick settings, WAV and captured PCM, and the
// comparison of captured sound with lame's decoding of the same song. The
// playback benchmark uses the same (it links no GoogleTest).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/IMusicPlayerUnit.h"
#include "audio/mp3/Mp3PlayUnit.h"
#include "audio/ogg/OggPlayUnit.h"
#include "audio/output/SoundOutput.h"
#include "platform/FileUtils.h"
#include "platform/Thread.h"
#include "tests/TestSupport.h"

namespace yoxa::test {

inline std::filesystem::path StageFolder() { return std::filesystem::path(YOXA_BINARY_DIR) / "stage"; }
inline std::filesystem::path SongsFolder() { return StageFolder() / "standin" / "songs"; }
inline std::string LibraryFolder() { return (StageFolder() / "bin").string() + "/"; }

// The players' waits shortened for tests, with instant fades (the captured
// sound is the song at full volume).
inline TMp3PlayerSettings QuickMp3Settings() {
  TMp3PlayerSettings settings;
  settings.LibraryFolder = LibraryFolder();
  settings.OpenPollMs = 20;
  settings.OpenPollCount = 150;
  settings.ReadPollMs = 20;
  settings.ReadPollCount = 1000;
  settings.SettleMs = 50;
  settings.FadeStepMs = 0;
  settings.TimerFreqMs = 250;
  return settings;
}
inline TOggPlayerSettings QuickOggSettings() {
  TOggPlayerSettings settings;
  settings.OpenPollMs = 5;
  settings.OpenPollCount = 200;  // a second
  settings.PlayPollMs = 20;
  settings.FadeStepMs = 0;
  settings.PauseHoldMs = 20;
  settings.StopHoldMs = 20;
  settings.ReadPollMs = 5;
  settings.CommandWaitMs = 5;
  return settings;
}

// Interleaved 16-bit PCM.
struct TPcm {
  int Channels = 2;
  int Rate = 44100;
  std::vector<int16_t> Samples;
  size_t Frames() const { return Samples.size() / static_cast<size_t>(Channels); }
};

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline TPcm RawPcm(const std::string& bytes, int channels = 2, int rate = 44100) {
  TPcm pcm;
  pcm.Channels = channels;
  pcm.Rate = rate;
  pcm.Samples.resize(bytes.size() / 2);
  std::memcpy(pcm.Samples.data(), bytes.data(), pcm.Samples.size() * 2);
  return pcm;
}

// The PCM of a 16-bit WAV file (as lame --decode writes it).
inline TPcm ReadWav(const std::filesystem::path& file) {
  const std::string bytes = ReadBytes(file);
  TPcm pcm;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (id == "fmt ") {
      uint16_t channels = 0;
      uint32_t rate = 0;
      std::memcpy(&channels, bytes.data() + at + 10, 2);
      std::memcpy(&rate, bytes.data() + at + 12, 4);
      pcm.Channels = channels;
      pcm.Rate = static_cast<int>(rate);
    } else if (id == "data") {
      const size_t available = std::min<size_t>(size, bytes.size() - at - 8);
      pcm.Samples.resize(available / 2);
      std::memcpy(pcm.Samples.data(), bytes.data() + at + 8, pcm.Samples.size() * 2);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return pcm;
}

// Leaves out every frame that is silent in all channels: the output's own
// silence (before a start, while a read waits) and the fade's first steps.
inline TPcm WithoutSilentFrames(const TPcm& pcm) {
  TPcm out;
  out.Channels = pcm.Channels;
  out.Rate = pcm.Rate;
  const auto channels = static_cast<size_t>(pcm.Channels);
  for (size_t frame = 0; frame < pcm.Frames(); ++frame) {
    bool silent = true;
    for (size_t c = 0; c < channels; ++c) silent = silent && pcm.Samples[frame * channels + c] == 0;
    if (silent) continue;
    for (size_t c = 0; c < channels; ++c) out.Samples.push_back(pcm.Samples[frame * channels + c]);
  }
  return out;
}

struct TMatch {
  bool Found = false;
  size_t ComparedFrames = 0;
  int MaxDifference = 0;
  int64_t FirstOffset = 0;  // reference frame = captured frame + offset
  int64_t LastOffset = 0;
};

// Lines the captured sound up with the reference, piece by piece from
// skipFrames on (behind the fade-in), and reports the largest difference.
inline TMatch MatchCapture(const TPcm& captured, const TPcm& reference, size_t skipFrames) {
  constexpr size_t kPiece = 4096;
  constexpr size_t kProbe = 1024;
  TMatch match;
  const TPcm cap = WithoutSilentFrames(captured);
  const TPcm ref = WithoutSilentFrames(reference);
  const auto frames = static_cast<int64_t>(cap.Frames());
  const auto refFrames = static_cast<int64_t>(ref.Frames());
  auto cost = [&](int64_t capStart, int64_t offset, int64_t count, int* maxDiff) {
    int64_t sum = 0;
    int worst = 0;
    for (int64_t i = 0; i < count; ++i) {
      const int64_t r = capStart + i + offset;
      if (r < 0 || r >= refFrames) return INT64_MAX;
      for (int c = 0; c < 2; ++c) {
        const int d = std::abs(cap.Samples[static_cast<size_t>((capStart + i) * 2 + c)] -
                               ref.Samples[static_cast<size_t>(r * 2 + c)]);
        sum += d;
        worst = std::max(worst, d);
      }
    }
    if (maxDiff) *maxDiff = worst;
    return sum;
  };
  int64_t offset = 0;
  int64_t range = 8192;
  for (auto start = static_cast<int64_t>(skipFrames); start + static_cast<int64_t>(kProbe) <= frames;
       start += static_cast<int64_t>(kPiece)) {
    int64_t best = INT64_MAX;
    int64_t bestOffset = offset;
    for (int64_t o = offset - range; o <= offset + range; ++o) {
      const int64_t c = cost(start, o, static_cast<int64_t>(kProbe), nullptr);
      if (c < best) {
        best = c;
        bestOffset = o;
      }
    }
    if (best == INT64_MAX) break;
    const int64_t count =
        std::min<int64_t>(static_cast<int64_t>(kPiece), std::min(frames - start, refFrames - start - bestOffset));
    int worst = 0;
    if (count <= 0 || cost(start, bestOffset, count, &worst) == INT64_MAX) break;
    if (!match.Found) match.FirstOffset = bestOffset;
    match.Found = true;
    match.LastOffset = bestOffset;
    offset = bestOffset;
    range = 256;
    match.ComparedFrames += static_cast<size_t>(count);
    match.MaxDifference = std::max(match.MaxDifference, worst);
  }
  return match;
}

// The events of one player, as a receiver sees them.
class TPlayerEvents {
 public:
  void Attach(IW6PlayMusic& player) {
    player.SetOnStateChange([this](IW6PlayMusic*, uint8_t state, double, int32_t) {
      std::lock_guard<std::mutex> lock(Lock_);
      States_.push_back(state);
    });
    player.SetOnProgress([this](IW6PlayMusic*, int32_t percent, double position) {
      std::lock_guard<std::mutex> lock(Lock_);
      Progress_.emplace_back(percent, position);
    });
    player.SetOnPlayEnd([this](IW6PlayMusic*) {
      std::lock_guard<std::mutex> lock(Lock_);
      PlayEnds_ += 1;
    });
    player.SetOnLoaded([this](IW6PlayMusic*) {
      std::lock_guard<std::mutex> lock(Lock_);
      Loaded_ += 1;
    });
  }
  std::vector<uint8_t> States() const {
    std::lock_guard<std::mutex> lock(Lock_);
    return States_;
  }
  std::vector<std::pair<int32_t, double>> Progress() const {
    std::lock_guard<std::mutex> lock(Lock_);
    return Progress_;
  }
  int PlayEnds() const {
    std::lock_guard<std::mutex> lock(Lock_);
    return PlayEnds_;
  }
  int Loaded() const {
    std::lock_guard<std::mutex> lock(Lock_);
    return Loaded_;
  }
  bool SawState(uint8_t state) const {
    const auto states = States();
    return std::find(states.begin(), states.end(), state) != states.end();
  }
  // True when the states contain the sequence in this order (others between).
  bool SawInOrder(const std::vector<uint8_t>& sequence) const {
    const auto states = States();
    size_t next = 0;
    for (uint8_t state : states) {
      if (next < sequence.size() && state == sequence[next]) ++next;
    }
    return next == sequence.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Lock_);
    States_.clear();
    Progress_.clear();
    PlayEnds_ = 0;
    Loaded_ = 0;
  }

 private:
  mutable std::mutex Lock_;
  std::vector<uint8_t> States_;
  std::vector<std::pair<int32_t, double>> Progress_;
  int PlayEnds_ = 0;
  int Loaded_ = 0;
};

// Puts back the process-wide output volume as a case found it: the player
// window's volume bars and the players' fades set it, and a later case in the
// same process would play at that volume (each window reads the master
// volume's proportion from it again when it is made).
class TScopedOutputVolume {
 public:
  TScopedOutputVolume() : Saved_(GetOutputVolume()) {}
  ~TScopedOutputVolume() { SetOutputVolume(Saved_); }
  TScopedOutputVolume(const TScopedOutputVolume&) = delete;
  TScopedOutputVolume& operator=(const TScopedOutputVolume&) = delete;

 private:
  uint32_t Saved_;
};

}  // namespace yoxa::test
