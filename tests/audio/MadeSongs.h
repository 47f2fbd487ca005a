#pragma once
// Songs a test makes for itself from the build's test tone with Debian's
// encoders (oggenc, lame), in the test's own folder: the rates, channel
// counts and joined streams that the build's fixed test songs do not cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
// (a stream joined from such pieces has no header that speaks for the whole)
// or, when asked, with it as lame writes it by default (its frame count
// speaks for that piece only).
inline std::filesystem::path MadeMp3(const std::filesystem::path& folder, const std::string& name, double seconds,
                                     int rate, int channels, int kbps, bool withInfoFrame = false) {
  const auto wav = MadeToneWav(folder, name, seconds, rate, channels);
  const auto mp3 = folder / (name + ".mp3");
  std::vector<std::string> args{"--quiet", "--cbr", "-b", std::to_string(kbps), wav.string(), mp3.string()};
  if (!withInfoFrame) args.insert(args.begin(), "-t");
  EXPECT_TRUE(RunTool("/usr/bin/lame", args)) << name;
  return mp3;
}

// The tone encoded by lame, tagged by id3v2, with junkBytes bytes that are
// neither a tag nor a frame laid between the tag and the first frame (as some
// taggers leave them). The offset where the junk starts goes to tagEnd.
inline std::filesystem::path MadeMp3WithJunkBehindItsTag(const std::filesystem::path& folder, const std::string& name,
                                                         double seconds, size_t junkBytes, size_t& tagEnd) {
  const auto mp3 = MadeMp3(folder, name, seconds, 44100, 2, 128, true);
  EXPECT_TRUE(RunTool("/usr/bin/id3v2", {"-t", name, "-a", "YoXa", mp3.string()})) << name;
  std::string bytes = ReadBytes(mp3);
  EXPECT_EQ(bytes.compare(0, 3, "ID3"), 0) << name;
  tagEnd = 10;
  for (size_t i = 6; i < 10 && i < bytes.size(); ++i) tagEnd += static_cast<size_t>(bytes[i] & 0x7F) << (7 * (9 - i));
  // Bytes of text, never 0xFF: nothing in them looks like a frame's sync.
  std::string junk(junkBytes, '\0');
  for (size_t i = 0; i < junkBytes; ++i) junk[i] = static_cast<char>('A' + (i * 7) % 26);
  bytes.insert(std::min(tagEnd, bytes.size()), junk);
  const auto out = folder / (name + "-junk.mp3");
  std::ofstream(out, std::ios::binary | std::ios::trunc) << bytes;
  return out;
}

// The seconds of every packet of the song as ffprobe reads them, each at its
// own rate (where a song joined from parts has no header that speaks for the
// whole, ffprobe's length of the file is a guess by its first bit rate).
inline double FfprobePacketSeconds(const std::filesystem::path& song) {
  const auto listing = song.string() + ".packets";
  EXPECT_TRUE(RunTool("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                                           "packet=duration_time", "-of", "csv=p=0", "-o", listing, song.string()}));
  std::ifstream in(listing);
  double seconds = 0;
  for (double packet = 0; in >> packet;) {
    seconds += packet;
    in.ignore(16, '\n');
  }
  return seconds;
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
