/*
 * Produces the file to upload by running the encoder as a separate process and judging it by the
 * file it leaves. PrepareUploadFile chooses by extension and hands WAV and MP3 files to
 * ConvertAudioFile, which tests the source, the encoder and a WAV header before it creates a work
 * folder or starts anything. RunEncoder then blocks its caller but keeps serving messages on the
 * UI thread, so other handlers of the program can run before the conversion returns. The tests
 * here report a failure through Fail as an EConvertAudioError.
 */
#include "shell/authoring/upload/WavMp3ConvertUnit.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"

namespace yoxa {

namespace {

[[noreturn]] void Fail(const char* utf8) { throw EConvertAudioError(Utf8ToGbk(utf8)); }

uint32_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t count) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and spoil the
    // higher bits. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

std::string LowerExtension(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Trailing blanks of the name do not change what the file is.
  while (!extension.empty() && extension.back() == ' ') extension.pop_back();
  return extension;
}

// Removes the work folder whatever happens.
class TWorkFolder {
 public:
  TWorkFolder() : Path(MakePrivateTempFolder("yoxa-convert-")) {}
  ~TWorkFolder() {
    std::error_code ignored;
    // The error_code form does not throw on a file system error, which matters in a destructor
    // that also runs while a conversion error is passing through.
    std::filesystem::remove_all(Path, ignored);
  }
  // A copy would remove the same folder a second time, and the first removal would pull it away
  // from the other owner.
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;
  std::filesystem::path Path;
};

// Runs the encoder and waits for it within the limit, serving the caller's
// wait; an encoder that outlives it is ended.
void RunEncoder(const std::filesystem::path& encoder, const std::vector<std::string>& args,
                const TConvertSettings& settings) {
  pid_t pid = 0;
  try {
    pid = StartProcess(encoder, args, std::nullopt, true);
  } catch (const std::exception&) {
    // A program that cannot start leaves no output, which reports it.
    return;
  }
  // The steady clock keeps the limit right when the system time is changed during a conversion.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.TimeLimitMs);
  for (;;) {
    // Any exit code ends the wait and none is passed on; ConvertAudioFile looks at the output file
    // instead.
    if (WaitProcess(pid, 20).has_value()) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // A killed child stays as a zombie until it is waited for, so this comes before Fail leaves
      // the function.
      WaitProcess(pid, -1);
      Fail(kConvertFailedText);
    }
    if (settings.WhileWaiting) {
      settings.WhileWaiting();
    } else if (IsMainThread()) {
      ProcessMessages();
    }
  }
}

}  // namespace

void CheckWavHeader(std::string_view header) {
  // The size test must come first, since substr and the reads below rely on 28 bytes being there.
  // The "fmt " chunk has to follow the 12-byte RIFF header directly; a file with another chunk in
  // between counts as invalid.
  if (header.size() < kWavHeaderBytes || header.substr(12, 4) != "fmt ") Fail(kInvalidWavText);
  // Format tag 1 is uncompressed PCM.
  if (LittleEndian(header, 20, 2) != 1) Fail(kCompressedWavText);
  const uint32_t rate = LittleEndian(header, 24, 4);
  if (rate != 32000 && rate != 44100 && rate != 48000) Fail(kWavRateText);
}

void CheckWavFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string header(kWavHeaderBytes, '\0');
  in.read(header.data(), static_cast<std::streamsize>(header.size()));
  // A short read sets the stream's fail state, and gcount then tells how many bytes came. A file
  // that cannot be opened gives 0 bytes and so ends as an invalid WAV file.
  header.resize(in ? header.size() : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  CheckWavHeader(header);
}

int32_t Mp3BitRateIndex(int32_t kbitPerSecond) {
  // 128 or an unknown rate gives index 2 (64 kbit/s), 56 gives 1 (48 kbit/s) and 40 gives 0 (32
  // kbit/s), so a known rate of 32 or more is not raised.
  if (kbitPerSecond >= 64 || kbitPerSecond < 0) return 2;
  return kbitPerSecond < 48 ? 0 : 1;
}

std::vector<std::string> EncoderArguments(int32_t mode, int32_t bitRateIndex, const std::filesystem::path& input,
                                          const std::filesystem::path& output) {
  // Absolute paths: no file name can pass for an option.
  const std::string in = std::filesystem::absolute(input).string();
  const std::string out = std::filesystem::absolute(output).string();
  if (mode == kDecodeMp3) return {"--quiet", "--decode", in, out};
  // An index outside the table falls back to 2, which is 64 kbit/s.
  const int32_t index = bitRateIndex >= 0 && bitRateIndex < static_cast<int32_t>(kBitRates.size()) ? bitRateIndex : 2;
  return {"--quiet", "-b", std::to_string(kBitRates[static_cast<std::size_t>(index)]), in, out};
}

void ConvertAudioFile(const std::filesystem::path& source, const std::filesystem::path& target, int32_t mode,
                      int32_t bitRateIndex, const TConvertSettings& settings) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(source, error)) Fail(kSourceMissingText);
  const std::filesystem::path& encoder = settings.EncoderPath;
  if (encoder.empty() || !std::filesystem::exists(encoder, error)) Fail(kEncoderMissingText);
  if (mode == kConvertWav) CheckWavFile(source);
  TWorkFolder work;
  const std::filesystem::path output = work.Path / (mode == kDecodeMp3 ? "output.wav" : "output.mp3");
  RunEncoder(encoder, EncoderArguments(mode, bitRateIndex, source, output), settings);
  // This is the only test of the encoder's success: a program that did not start, or that gave up
  // early, shows as a missing or empty output.
  if (!std::filesystem::is_regular_file(output, error) || std::filesystem::file_size(output, error) == 0) {
    Fail(kConvertFailedText);
  }
  // The target is touched only after a good run, so a failed encoder leaves an existing target as
  // it was. The target's folder must exist already, because copy_file does not create it.
  std::filesystem::copy_file(output, target, std::filesystem::copy_options::overwrite_existing, error);
  if (error) Fail(kConvertFailedText);
}

std::filesystem::path PrepareUploadFile(const std::filesystem::path& file, const std::filesystem::path& workFolder,
                                        int32_t mp3BitRate, const TConvertSettings& settings) {
  const std::filesystem::path target = workFolder / "tmpSong.mp3";
  std::error_code ignored;
  // Removing the last song's result first keeps a failed conversion from leaving it behind under
  // the same name.
  std::filesystem::remove(target, ignored);
  const std::string extension = LowerExtension(file);
  if (extension == ".wav") {
    ConvertAudioFile(file, target, kConvertWav, 2, settings);
    return target;
  }
  if (extension == ".mp3") {
    ConvertAudioFile(file, target, kConvertMp3, Mp3BitRateIndex(mp3BitRate), settings);
    return target;
  }
  // This is the caller's own file and not a copy in workFolder, so code that deletes the result
  // afterwards must tell the two apart.
  if (extension == ".ogg") return file;
  return {};
}

}  // namespace yoxa
