#pragma once
// Songs a test makes for itself from the build's test tone with Debian's
// encoders (oggenc, lame), in the test's own folder: the rates, channel
// counts and joined streams that the build's fixed test songs do not cover.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "tests/audio/AudioTestSupport.h"

namespace yoxa::test {

inline bool RunTool(const std::filesystem::path& program, const std::vector<std::string>& args) {
  const pid_t pid = StartProcess(program, args, std::nullopt, true);
  const std::optional<int> code = WaitProcess(pid, 120000);
  return code && *code == 0;
}

// The test tone as a WAV file of that length, rate and channel count.
inline std::filesystem::path MadeToneWav(const std::filesystem::path& folder, const std::string& name, double seconds,
                                         int rate, int channels) {
  const auto wav = folder / (name + ".wav");
  const auto tool = std::filesystem::path(YOXA_BINARY_DIR) / "audio" / "testtones" / "yoxa_tonewave";
  EXPECT_TRUE(RunTool(tool, {wav.string(), std::to_string(seconds), std::to_string(rate), std::to_string(channels)}))
      << name;
  return wav;
}

// The tone encoded by oggenc (quality 4), with a comment of that many bytes
// (a short song at a low rate is smaller than what the player waits for).
inline std::filesystem::path MadeOgg(const std::filesystem::path& folder, const std::string& name, double seconds,
                                     int rate, int channels, size_t commentBytes = 0) {
  const auto wav = MadeToneWav(folder, name, seconds, rate, channels);
  const auto ogg = folder / (name + ".ogg");
  std::vector<std::string> args{"--quiet", "-q", "4", "-o", ogg.string()};
  if (commentBytes > 0) args.insert(args.end(), {"-c", "COMMENT=" + std::string(commentBytes, 'x')});
  args.push_back(wav.string());
  EXPECT_TRUE(RunTool("/usr/bin/oggenc", args)) << name;
  return ogg;
}

// The tone encoded by lame as constant bit rate, without its information frame
// (a stream joined from such pieces has no header that speaks for the whole).
inline std::filesystem::path MadeMp3(const std::filesystem::path& folder, const std::string& name, double seconds,
                                     int rate, int channels, int kbps) {
  const auto wav = MadeToneWav(folder, name, seconds, rate, channels);
  const auto mp3 = folder / (name + ".mp3");
  EXPECT_TRUE(
      RunTool("/usr/bin/lame", {"--quiet", "-t", "--cbr", "-b", std::to_string(kbps), wav.string(), mp3.string()}))
      << name;
  return mp3;
}

// Files laid one after the other (an Ogg chain, a joined MP3 stream).
inline std::filesystem::path Joined(const std::filesystem::path& out, const std::vector<std::filesystem::path>& parts) {
  std::string bytes;
  for (const auto& part : parts) bytes += ReadBytes(part);
  std::ofstream(out, std::ios::binary | std::ios::trunc) << bytes;
  return out;
}

// Seconds of sound in a capture of the output (44,100 Hz stereo): the frames
// that are not silent in both channels.
inline double SecondsOfSound(const TPcm& captured) {
  return static_cast<double>(WithoutSilentFrames(captured).Frames()) / captured.Rate;
}

// Plays the song to its end on a new player of the test, closes the player
// at once (as the play-control thread does at a song's end) and gives the
// seconds of sound the output captured.
template <class NewPlayer, class PlayToTheEnd>
double SecondsHeardToTheEnd(const std::filesystem::path& song, NewPlayer newPlayer, PlayToTheEnd playToTheEnd,
                            const std::filesystem::path& capture) {
  auto player = newPlayer();
  player->Open(song.string(), 0);
  playToTheEnd(*player);
  player->Close();
  player.reset();
  return SecondsOfSound(RawPcm(ReadBytes(capture)));
}

}  // namespace yoxa::test
