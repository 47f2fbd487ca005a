// Opening a record database whose position index is damaged: every entry of
// an index of 40 MB and of 256 MiB points within one record of its data
// file's end (where the open looks for cut records), beside a plain read of
// the same index file in 1 MiB reads. MB = 10^6 bytes, MiB = 2^20 bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "service/stores/LocalDataManager.h"

namespace yoxa {
namespace {

const TFieldItemArray kFields = {{"Name"}, {"Singer"}};

// A database of two records in one data file, its index grown to bytes with
// every entry pointing at the second record's offset (the last one).
struct TDamagedDataBase {
  explicit TDamagedDataBase(int64_t indexBytes) : Folder(MakePrivateTempFolder("yoxa-bench-stores-")) {
    int32_t lastOffset = 0;
    {
      TLocalDataManager db(Base(), 1, kFields);
      db.AddRecord(TDataInfo{1, {{"Name", "ab"}, {"Singer", "s"}}});
      db.AddRecord(TDataInfo{2, {{"Name", "cde"}, {"Singer", "fg"}}});
      TDataInfo read;
      lastOffset = static_cast<int32_t>(db.GetRecord(2, read));
    }
    const std::string entry = Int32LE(lastOffset);
    std::string chunk;
    for (int i = 0; i < (1 << 18); ++i) chunk += entry;
    std::ofstream index(Base() + "PositionIndex.dat", std::ios::binary | std::ios::trunc);
    for (int64_t written = 0; written < indexBytes; written += static_cast<int64_t>(chunk.size())) {
      index.write(chunk.data(), static_cast<std::streamsize>(std::min<int64_t>(chunk.size(), indexBytes - written)));
    }
  }
  ~TDamagedDataBase() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  std::string Base() const { return (Folder / "Songs").string(); }
  // The open drops the entries it finds damaged: each run starts from the
  // damaged index again.
  void Damage() const {
    std::filesystem::copy_file(Base() + "PositionIndex.dat", Base() + "PositionIndex.damaged",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void RestoreDamage() const {
    std::filesystem::copy_file(Base() + "PositionIndex.damaged", Base() + "PositionIndex.dat",
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::path Folder;
};

int64_t IndexBytes(const benchmark::State& state) {
  return state.range(0) == 40 ? int64_t{40'000'000} : int64_t{256} << 20;
}

void BM_OpenWithADamagedIndex(benchmark::State& state) {
  const TDamagedDataBase base(IndexBytes(state));
  base.Damage();
  for (auto _ : state) {
    state.PauseTiming();
    base.RestoreDamage();
    state.ResumeTiming();
    TLocalDataManager db(base.Base(), 1, kFields);
    TDataInfo read;
    benchmark::DoNotOptimize(db.GetRecord(1, read));
  }
  state.SetBytesProcessed(state.iterations() * IndexBytes(state));
}

void BM_PlainReadOfTheIndex(benchmark::State& state) {
  const TDamagedDataBase base(IndexBytes(state));
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const int fd = ::open((base.Base() + "PositionIndex.dat").c_str(), O_RDONLY | O_CLOEXEC);
    int64_t total = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += got;
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * IndexBytes(state));
}

// 40: 40 MB; 256: 256 MiB.
BENCHMARK(BM_OpenWithADamagedIndex)->Arg(40)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadOfTheIndex)->Arg(40)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace yoxa

BENCHMARK_MAIN();
