// Requests per second of one request agent against the stand-in on loopback
// (scrambled, mode 1 compressed song lists of 5 KB, 50 KB and 500 KB of
// payload; KB = 1,000 bytes) and the client's CPU time per request (the
// benchmark's CPU column and "client_us/request": the calling thread only,
// the stand-in's threads are not counted).
//
// The same for a reply of one large field (the hot-song request answered
// with one text of 50 KB, 200 KB or 500 KB, mode 1 compressed): the agent's CPU per
// request ("client_us/request") beside curl's on the same body and path.
//
// Beside it, in the same run, curl posting the same body to the same host:
// with --http1.0 (a new connection every request, as the agent's client
// speaks) and kept alive. Each curl figure is the difference between a run
// of 20 and a run of 220 requests, so the start of the process and its first
// connection are not counted; its CPU is the child's own (user + system).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include "platform/FileUtils.h"
#include "service/transport/CommAgent.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

extern char** environ;

namespace {

using namespace yoxa;

// Songs of about 150 bytes each (two fields in Chinese) until the payload
// holds this many bytes.
standin::TAnswer SongListAnswer(size_t payloadBytes) {
  standin::TAnswer songs;
  size_t bytes = 0;
  for (int i = 0; bytes < payloadBytes; ++i) {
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
  return songs;
}

// One field of letters, mode 1 compressed, as the transport benchmark's blob.
standin::TAnswer OneFieldAnswer(size_t fieldBytes) {
  standin::TAnswer blob;
  blob.Fields = {std::string(fieldBytes, 'x')};
  for (size_t i = 0; i < blob.Fields[0].size(); ++i) blob.Fields[0][i] = static_cast<char>('a' + (i * 7919) % 26);
  blob.Mode = 1;
  blob.Compressed = true;
  return blob;
}

struct TBenchService {
  TBenchService() : Folder(MakePrivateTempFolder("yoxa-bench-")) {
    setenv("no_proxy", "127.0.0.1", 1);
    Standin = std::make_unique<standin::TStandin>(standin::TStandinOptions{Folder / "standin", {}, false});
    Standin->Start();
    auto& state = RequestHost();
    state.Standing["/q7v/999.q"] = OneFieldAnswer(50000);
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
  standin::TRequestHostState& RequestHost() {
    return Standin->State<standin::TRequestHostState>(standin::kRequestHostModule);
  }
  // The song-list request answers with a payload of this size from now on.
  // The stand-in's first few hundred replies of a size are built slowly
  // (up to 20 ms instead of under 1 ms, while its allocator settles on its
  // threads); that would be counted against whichever client comes first,
  // so they are sent before anything is measured.
  void SetSongListBytes(size_t payloadBytes) {
    standin::TAnswer answer = SongListAnswer(payloadBytes);
    {
      auto& state = RequestHost();
      std::lock_guard<std::mutex> lock(state.Mutex);
      state.Standing["/q7v/161.q"] = std::move(answer);
    }
    constexpr int kWarmUpRequests = 400;
    for (int i = 0; i < kWarmUpRequests; ++i) {
      TSongInfoList list;
      Agent->GetSongsByIds("10001", "1", list);
    }
  }
  // The hot-song request answers with one field of this size from now on
  // (warmed up as above).
  void SetOneFieldBytes(size_t fieldBytes) {
    {
      auto& state = RequestHost();
      std::lock_guard<std::mutex> lock(state.Mutex);
      state.Standing[CommPath::GetHotSongs] = OneFieldAnswer(fieldBytes);
    }
    constexpr int kWarmUpRequests = 400;
    for (int i = 0; i < kWarmUpRequests; ++i) {
      std::string ids, status;
      Agent->GetHotSongs(ids, status);
    }
  }
  std::string SongListUrl() const { return "http://" + Agent->Host + "/q7v/161.q"; }
  std::string HotSongsUrl() const { return "http://" + Agent->Host + CommPath::GetHotSongs; }
  std::filesystem::path Folder;
  std::unique_ptr<standin::TStandin> Standin;
  std::unique_ptr<THttpCommAgent> Agent;
};

TBenchService& Service() {
  static TBenchService service;
  return service;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One song-list request: the frame, the exchange, unscrambling, inflating,
// cleaning every field and filling the song records.
void BM_SongListRequest(benchmark::State& state) {
  auto& service = Service();
  const auto payloadBytes = static_cast<size_t>(state.range(0)) * 1000;
  service.SetSongListBytes(payloadBytes);
  size_t songs = 0;
  const double cpuStart = ThreadCpuSeconds();
  for (auto _ : state) {
    TSongInfoList list;
    service.Agent->GetSongsByIds("10001", "1", list);
    songs = list.size();
    benchmark::DoNotOptimize(list);
  }
  const double cpu = ThreadCpuSeconds() - cpuStart;
  const auto iterations = static_cast<double>(state.iterations());
  if (songs == 0) state.SkipWithError("the song list came back empty");
  state.counters["requests/s"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
  state.counters["client_us/request"] = cpu / iterations * 1e6;
  state.counters["songs"] = static_cast<double>(songs);
  state.counters["payload_bytes"] = static_cast<double>(payloadBytes);
}
BENCHMARK(BM_SongListRequest)->Arg(5)->Arg(50)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One hot-song request answered with one field: the exchange, unscrambling,
// inflating the field and cleaning its text.
void BM_OneFieldRequest(benchmark::State& state) {
  auto& service = Service();
  const auto fieldBytes = static_cast<size_t>(state.range(0)) * 1000;
  service.SetOneFieldBytes(fieldBytes);
  size_t bytes = 0;
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  const double cpuStart = ThreadCpuSeconds();
  for (auto _ : state) {
    std::string ids, status;
    service.Agent->GetHotSongs(ids, status);
    bytes = ids.size();
    benchmark::DoNotOptimize(ids);
  }
  const double cpu = ThreadCpuSeconds() - cpuStart;
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  state.counters["faults/request"] =
      static_cast<double>(after.ru_minflt - before.ru_minflt) / static_cast<double>(state.iterations());
  const auto iterations = static_cast<double>(state.iterations());
  if (bytes != fieldBytes) state.SkipWithError("the field came back with another size");
  state.counters["requests/s"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
  state.counters["client_us/request"] = cpu / iterations * 1e6;
  state.counters["field_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OneFieldRequest)->Arg(50)->Arg(200)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

struct TCurlRun {
  double WallSeconds = 0;
  double CpuSeconds = 0;
  bool Ok = false;
};

// curl posting the body file to the address `requests` times in one process.
TCurlRun RunCurl(const std::filesystem::path& bodyFile, const std::string& url, int requests, bool http10) {
  std::vector<std::string> args = {
      "curl", "-s", "-f", "--data-binary", "@" + bodyFile.string(), url + "?n=[1-" + std::to_string(requests) + "]"};
  if (http10) args.insert(args.begin() + 1, "--http1.0");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  TCurlRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/usr/bin/curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// curl posting the body file to the address, timed per request as the
// difference between a short and a long run.
void CurlPerRequest(benchmark::State& state, const std::filesystem::path& bodyFile, const std::string& url,
                    size_t payloadBytes, bool http10) {
  constexpr int kFew = 20;
  constexpr int kMany = 220;
  double cpuPerRequest = 0;
  for (auto _ : state) {
    const TCurlRun few = RunCurl(bodyFile, url, kFew, http10);
    const TCurlRun many = RunCurl(bodyFile, url, kMany, http10);
    if (!few.Ok || !many.Ok) {
      state.SkipWithError("curl failed");
      return;
    }
    state.SetIterationTime((many.WallSeconds - few.WallSeconds) / (kMany - kFew));
    cpuPerRequest += (many.CpuSeconds - few.CpuSeconds) / (kMany - kFew);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["requests/s"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
  state.counters["curl_us/request"] = cpuPerRequest / iterations * 1e6;
  state.counters["payload_bytes"] = static_cast<double>(payloadBytes);
  state.SetLabel(http10 ? "curl --http1.0" : "curl keep-alive");
}

// curl with the body of the agent's last song-list request; the stand-in
// answers the path with the same song list whatever the session says.
void BM_CurlSameBody(benchmark::State& state) {
  auto& service = Service();
  const auto payloadBytes = static_cast<size_t>(state.range(0)) * 1000;
  const bool http10 = state.range(1) != 0;
  service.SetSongListBytes(payloadBytes);
  TSongInfoList list;
  service.Agent->GetSongsByIds("10001", "1", list);
  const auto& tool = static_cast<const THttpCommTool&>(*service.Agent->Tool);
  const std::filesystem::path bodyFile = service.Folder / "body.txt";
  WriteFileAtomically(bodyFile, tool.LastBody());
  CurlPerRequest(state, bodyFile, service.SongListUrl(), payloadBytes, http10);
}
BENCHMARK(BM_CurlSameBody)
    ->ArgsProduct({{5, 50, 500}, {1, 0}})
    ->ArgNames({"KB", "http10"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);

// curl with the body of the agent's last hot-song request, answered with the
// same one field.
void BM_CurlOneField(benchmark::State& state) {
  auto& service = Service();
  const auto fieldBytes = static_cast<size_t>(state.range(0)) * 1000;
  const bool http10 = state.range(1) != 0;
  service.SetOneFieldBytes(fieldBytes);
  std::string ids, status;
  service.Agent->GetHotSongs(ids, status);
  const auto& tool = static_cast<const THttpCommTool&>(*service.Agent->Tool);
  const std::filesystem::path bodyFile = service.Folder / "hot-body.txt";
  WriteFileAtomically(bodyFile, tool.LastBody());
  CurlPerRequest(state, bodyFile, service.HotSongsUrl(), fieldBytes, http10);
}
BENCHMARK(BM_CurlOneField)
    ->ArgsProduct({{50, 200, 500}, {1, 0}})
    ->ArgNames({"KB", "http10"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);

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
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransportPostCommand)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
