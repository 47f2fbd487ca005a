#pragma once
// Turning a song into the file the upload sends: a WAV file is encoded to MP3
// at 64 kbit/s, an MP3 file encoded again at 32, 48 or 64 kbit/s after its own
// bit rate, an Ogg Vorbis file sent as it is. The encoder is the install's
// "bin/lame", run in place with an argument vector of absolute paths; its
// output goes to a private work folder, never to fixed names in a shared one.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Errors.h"

namespace yoxa {

// kbit/s by bit-rate index; the upload uses indexes 0 to 2.
inline constexpr std::array<int32_t, 10> kBitRates = {32, 48, 64, 96, 128, 160, 192, 224, 256, 320};

inline constexpr int32_t kConvertWav = 0;  // encode a WAV file
inline constexpr int32_t kConvertMp3 = 1;  // encode an MP3 file again
inline constexpr int32_t kDecodeMp3 = 2;   // decode an MP3 file to WAV

inline constexpr const char* kSourceMissingText = "原文件不存在";
inline constexpr const char* kEncoderMissingText = "工具丢失";
inline constexpr const char* kConvertFailedText = "转换失败";
inline constexpr const char* kInvalidWavText = "无效的wav文件";
inline constexpr const char* kCompressedWavText = "不能转换已经压缩的wav文件";
inline constexpr const char* kWavRateText = "不能转换当前采样率的wav文件";
inline constexpr const char* kConvertSongFailedText = "转换歌曲文件出错！";

// The encoder may run this long before it is ended and the conversion fails.
inline constexpr int kEncoderTimeLimitMs = 600'000;
// The encoder under the install folder.
inline constexpr const char* kEncoderFile = "bin/lame";
// The WAV header bytes the check reads (up to the sample rate).
inline constexpr std::size_t kWavHeaderBytes = 28;

struct TConvertSettings {
  // The encoder, kEncoderFile under the install folder in the client; a
  // conversion without one fails with kEncoderMissingText.
  std::filesystem::path EncoderPath;
  int TimeLimitMs = kEncoderTimeLimitMs;
  // Called while the encoder runs (the UI thread serves its messages there);
  // empty: ProcessMessages on the UI thread, nothing elsewhere.
  std::function<void()> WhileWaiting;
};

// A conversion error: its message (GBK) is one of the texts above.
class EConvertAudioError : public EYoxaError {
 public:
  using EYoxaError::EYoxaError;
};

// The WAV header test on the file's first bytes; throws EConvertAudioError
// with the message of the first test that fails. Fewer than 28 bytes: invalid.
void CheckWavHeader(std::string_view header);
// CheckWavHeader on the file's first 28 bytes (only those are read).
void CheckWavFile(const std::filesystem::path& file);

// The bit-rate index for re-encoding an MP3 of that rate (negative: unknown).
int32_t Mp3BitRateIndex(int32_t kbitPerSecond);

// The encoder's arguments (after the program) for a mode and index.
std::vector<std::string> EncoderArguments(int32_t mode, int32_t bitRateIndex, const std::filesystem::path& input,
                                          const std::filesystem::path& output);

// Converts source into target (which is replaced); throws EConvertAudioError.
// The encoder's own output file lives in a private folder removed at the end.
void ConvertAudioFile(const std::filesystem::path& source, const std::filesystem::path& target, int32_t mode,
                      int32_t bitRateIndex, const TConvertSettings& settings = {});

// What an upload sends for a file, made in workFolder: a WAV or MP3 file
// becomes workFolder / "tmpSong.mp3"; an Ogg file is sent itself; any other
// extension gives an empty path. mp3BitRate: the file's rate as the MP3
// reader tells it (negative: unknown). Throws EConvertAudioError.
std::filesystem::path PrepareUploadFile(const std::filesystem::path& file, const std::filesystem::path& workFolder,
                                        int32_t mp3BitRate, const TConvertSettings& settings = {});

}  // namespace yoxa
