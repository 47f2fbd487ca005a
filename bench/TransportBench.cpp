// Requests per second of one request agent against the stand-in on loopback
// (scrambled, mode 1 compressed, about 50 KB of payload) and the client's
// CPU time per request (the benchmark's CPU column: the calling thread only,
// the stand-in's threads are not counted).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/FileUtils.h"
#include "service/transport/CommAgent.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

namespace {

using namespace yoxa;

constexpr size_t kPayloadBytes = 50 * 1024;

struct TBenchService {
  TBenchService() : Folder(MakePrivateTempFolder("yoxa-bench-")) {
    setenv("no_proxy", "127.0.0.1", 1);
    Standin = std::make_unique<standin::TStandin>(standin::TStandinOptions{Folder / "standin", {}, false});
    Standin->Start();
    auto& state = Standin->State<standin::TRequestHostState>(standin::kRequestHostModule);
    // Songs of about 170 bytes each until the payload holds 50 KB.
    standin::TAnswer songs;
    size_t bytes = 0;
    for (int i = 0; bytes < kPayloadBytes; ++i) {
      const std::string id = std::to_string(100000 + i);
      const std::vector<std::string> fields = {id,
                                               "\xE6\x99\xA8\xE5\x85\x89 Song number " + id,
                                               "\xE6\x9E\x97\xE5\xA4\x95\xE9\x9B\xA8 Singer",
                                               "Album of the year " + id,
                                               "http://127.0.0.1/pic/" + id + ".jpg",
                                               "215",
                                               "song/" + id + ".mp3"};
      for (const auto& field : fields) bytes += field.size() + 5;
      songs.Fields.insert(songs.Fields.end(), fields.begin(), fields.end());
    }
    songs.Mode = 1;
    songs.Compressed = true;
    state.Standing["/q7v/161.q"] = songs;
    standin::TAnswer blob;
    blob.Fields = {std::string(kPayloadBytes, 'x')};
    for (size_t i = 0; i < blob.Fields[0].size(); ++i) blob.Fields[0][i] = static_cast<char>('a' + (i * 7919) % 26);
    blob.Mode = 1;
    blob.Compressed = true;
    state.Standing["/q7v/999.q"] = blob;
    Agent = std::make_unique<THttpCommAgent>();
    const auto [session, key] = state.OpenSession("10001");
    Agent->SetKey(std::to_string(key));
    Agent->SetSession(session);
    Agent->Host = "127.0.0.1:" + std::to_string(Standin->Port(standin::kRequestHostModule));
    LoginCount = 0;
  }
  ~TBenchService() {
    Agent.reset();
    Standin->Stop();
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  std::filesystem::path Folder;
  std::unique_ptr<standin::TStandin> Standin;
  std::unique_ptr<THttpCommAgent> Agent;
};

TBenchService& Service() {
  static TBenchService service;
  return service;
}

// One song-list request: the frame, the exchange, unscrambling, inflating,
// cleaning every field and filling the song records.
void BM_SongListRequest(benchmark::State& state) {
  auto& service = Service();
  size_t songs = 0;
  for (auto _ : state) {
    TSongInfoList list;
    service.Agent->GetSongsByIds("10001", "1", list);
    songs = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["songs"] = static_cast<double>(songs);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadBytes));
}
BENCHMARK(BM_SongListRequest)->UseRealTime()->Unit(benchmark::kMillisecond);

// The transport alone with one 50 KB field.
void BM_TransportPostCommand(benchmark::State& state) {
  auto& service = Service();
  TCustomCommTool& tool = *service.Agent->Tool;
  const std::string url = "HTTP://" + service.Agent->Host + "/q7v/999.q";
  TStringList reply;
  for (auto _ : state) {
    tool.AddParam("pi", "2001");
    tool.ScrambleFlag = "1";
    const std::string status = tool.PostCommand(url, reply);
    if (status != "000") state.SkipWithError(("status " + status).c_str());
  }
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadBytes));
}
BENCHMARK(BM_TransportPostCommand)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
