// Figures of the upload page: preparing a 5-minute WAV and a 128 kbit/s MP3
// for sending (the encoder behind the install's bin/lame, in its private work
// folder) against Debian's lame run directly on the same file, and a 20 MB
// FTP store to the stand-in's media server through the client's transport
// against curl -T. Run: bench/bench_upload
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <filesystem>

#include "bench/BenchMain.h"
#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "shell/authoring/upload/WavMp3ConvertUnit.h"
#include "tests/FtpStandin.h"

namespace {

using namespace yoxa;

const std::filesystem::path kBuild = YOXA_BINARY_DIR;
const std::filesystem::path kEncoder = kBuild / "stage/bin/lame";

struct TFixture {
  TFixture() : Folder(MakePrivateTempFolder("yoxa-bench-upload-")) {
    Wav = Folder / "five-minutes.wav";
    Mp3 = Folder / "five-minutes-128.mp3";
    Run(kBuild / "audio/testtones/yoxa_tonewave", {Wav.string(), "300", "44100", "2"});
    Run("/usr/bin/lame", {"--quiet", "-b", "128", Wav.string(), Mp3.string()});
    WriteFileAtomically(Folder / "twenty.bin", std::string(20u << 20, 'u'));
  }
  ~TFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  static void Run(const std::filesystem::path& program, const std::vector<std::string>& args) {
    WaitProcess(StartProcess(program, args, std::nullopt, true), -1);
  }
  std::filesystem::path Folder, Wav, Mp3;
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

// The lame program run directly on one of the fixture's songs at 64 kbit/s,
// beside the client's preparation of the same song.
void RunLameDirect(benchmark::State& state, const std::filesystem::path& song, const char* output) {
  for (auto _ : state) {
    TFixture::Run("/usr/bin/lame", {"--quiet", "-b", "64", song.string(), (Fixture().Folder / output).string()});
  }
}

void BM_PrepareFiveMinuteWav(benchmark::State& state) {
  TConvertSettings settings;
  settings.EncoderPath = kEncoder;
  for (auto _ : state) PrepareUploadFile(Fixture().Wav, Fixture().Folder, -1, settings);
}
BENCHMARK(BM_PrepareFiveMinuteWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LameDirectFiveMinuteWav(benchmark::State& state) { RunLameDirect(state, Fixture().Wav, "d.mp3"); }
BENCHMARK(BM_LameDirectFiveMinuteWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PrepareMp3At128(benchmark::State& state) {
  TConvertSettings settings;
  settings.EncoderPath = kEncoder;
  for (auto _ : state) PrepareUploadFile(Fixture().Mp3, Fixture().Folder, 128, settings);
}
BENCHMARK(BM_PrepareMp3At128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LameDirectMp3At128(benchmark::State& state) { RunLameDirect(state, Fixture().Mp3, "e.mp3"); }
BENCHMARK(BM_LameDirectMp3At128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A failed store is reported as this benchmark's error, not an abort that
// would leave the next benchmarks unrun.
void BM_FtpStoreTwentyMegabytes(benchmark::State& state) {
  test::TFtpStandin ftp(Fixture().Folder / "ftp-a", "10001", "pw");
  std::filesystem::create_directories(ftp.Root / "up");
  const std::string bytes = ReadWholeFile(Fixture().Folder / "twenty.bin");
  const std::string url = "ftp://127.0.0.1:" + std::to_string(ftp.Port) + "/up/twenty.bin";
  for (auto _ : state) {
    THttpClient client;
    client.SetAllowFtp(true);
    client.SetServerCredentials("10001", "pw");
    try {
      client.Upload(url, bytes);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FtpStoreTwentyMegabytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlStoreTwentyMegabytes(benchmark::State& state) {
  test::TFtpStandin ftp(Fixture().Folder / "ftp-b", "10001", "pw");
  std::filesystem::create_directories(ftp.Root / "up");
  const std::string url = "ftp://127.0.0.1:" + std::to_string(ftp.Port) + "/up/twenty.bin";
  for (auto _ : state) {
    TFixture::Run("/usr/bin/curl",
                  {"-s", "--ftp-pasv", "-u", "10001:pw", "-T", (Fixture().Folder / "twenty.bin").string(), url});
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (20 << 20));
}
BENCHMARK(BM_CurlStoreTwentyMegabytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return yoxa::bench::RunBenchmarksInApplication<QCoreApplication>(argc, argv); }
