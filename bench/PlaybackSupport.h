// What the benchmarks that play songs through the play-control thread share:
// the client's player, the songs of a list and its listener, and the silence a listener hears
// between two songs, read from captured 16-bit stereo PCM at 44,100 Hz (SDL's
// disk driver, or a sound server's monitor recorded by parec).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/W6MusicPlayer.h"
#include "audio/playlist/PlayMusicThreadUnit.h"
#include "service/PublicUnit.h"
#include "tests/audio/AudioTestSupport.h"

namespace yoxa::bench {

// A sample at or below this (of 32,767) counts as silence: the first step of
// the MP3 player's fade-in already lies above it, the dither-free silence of
// the output and of a closed player lies below.
inline constexpr int kSilenceThreshold = 8;
inline constexpr int kCaptureRate = 44100;

inline bool SilentFrame(const std::vector<int16_t>& stereo, size_t frame) {
  return std::abs(stereo[frame * 2]) <= kSilenceThreshold && std::abs(stereo[frame * 2 + 1]) <= kSilenceThreshold;
}

struct TSilences {
  bool Found = false;
  double LongestMs = 0;        // the longest silence between the first and the last sound
  double SecondLongestMs = 0;  // the next longest: a dropout inside a song would show here
  double SoundMs = 0;          // from the first to the last sound
  double LongestAtMs = 0;      // where the longest begins, from the first sound
};

inline TSilences SilencesBetweenSounds(const std::vector<int16_t>& stereo) {
  TSilences result;
  const size_t frames = stereo.size() / 2;
  size_t first = 0;
  while (first < frames && SilentFrame(stereo, first)) ++first;
  size_t last = frames;
  while (last > first && SilentFrame(stereo, last - 1)) --last;
  if (first >= last) return result;
  result.Found = true;
  result.SoundMs = 1000.0 * static_cast<double>(last - first) / kCaptureRate;
  size_t longest = 0;
  size_t longestEnd = first;
  size_t second = 0;
  size_t run = 0;
  for (size_t frame = first; frame < last; ++frame) {
    if (SilentFrame(stereo, frame)) {
      ++run;
      continue;
    }
    if (run > longest) {
      second = longest;
      longest = run;
      longestEnd = frame;
    } else if (run > second) {
      second = run;
    }
    run = 0;
  }
  result.LongestMs = 1000.0 * static_cast<double>(longest) / kCaptureRate;
  result.SecondLongestMs = 1000.0 * static_cast<double>(second) / kCaptureRate;
  result.LongestAtMs = 1000.0 * static_cast<double>(longestEnd - longest - first) / kCaptureRate;
  return result;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The client's player: its own waits and fades, the decoder copies of the build.
inline std::shared_ptr<IW6PlayMusic> ClientPlayer() {
  TMp3PlayerSettings mp3;
  mp3.LibraryFolder = test::LibraryFolder();
  return std::make_shared<TW6MusicPlayer>(mp3, TOggPlayerSettings{});
}

// The audio tests' quick player (their own settings): no fades, position
// reports every 250 ms (they also detect the end of a song), short waits for data.
inline std::shared_ptr<IW6PlayMusic> QuickPlayer() {
  return std::make_shared<TW6MusicPlayer>(test::QuickMp3Settings(), test::QuickOggSettings());
}

// A list of songs by file and length; an address is the song server's base
// followed by the file, or the file's own path with no song server. No
// listening report is sent, so no request host is needed.
inline TSongInfoList Songs(const std::vector<std::pair<std::string, int32_t>>& files) {
  TSongInfoList list;
  int number = 1;
  for (const auto& [file, seconds] : files) {
    auto song = std::make_unique<TSongInfo>();
    song->Id = "bench" + std::to_string(number++);
    song->Name = file;
    song->FileUrl = file;
    song->Seconds = seconds;
    song->ReportListening = false;  // no listening report, no request host needed
    list.push_back(std::move(song));
  }
  return list;
}

// The listener of every thread of the run: the thread drops its opens while
// either of its allowances is used up, and a thread given no user has none.
inline TUserInfo& Listener() {
  static TUserInfo user = [] {
    TUserInfo made;
    made.ListenSecondsLeft = 1000000;
    made.ListenSongsLeft = 1000000;
    return made;
  }();
  return user;
}

// The list's first song opens and plays; the list end stops the thread from
// starting over when the caller handles it.
inline void StartList(TPlayMusicThread& thread, const TSongInfoList& songs) {
  thread.SongList().ReplaceSongs(songs, kSongListOfSongs);
  thread.QueueOpenCurrent(0);
  thread.QueuePlay(kPreloadNone, -1);
}

}  // namespace yoxa::bench
