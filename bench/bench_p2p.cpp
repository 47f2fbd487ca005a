// A file between two messaging clients on loopback, in one run, beside the
// same bytes through socat:
// - over a direct connection (MSNSLP offer, P2P packets of 1352 bytes),
// - through the stand-in's switchboard (P2P packets of 1202 bytes relayed as
//   MSG commands),
// - with MSNFTP (2045-byte blocks on a connection of its own),
// - socat from file to file over TCP.
// Each prints MB/s, CPU time (the client process with the in-process
// stand-in; socat's children), peak memory (VmHWM after a reset of the peak)
// and the longest stall of the UI thread (gaps between 1 ms timer ticks).
//   bench_p2p [--mb N]   (default 100)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "msn/client/zMSNClient.h"
#include "msn/net/zUPnP.h"
#include "msn/p2p/MsnP2PConnection.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "tests/TestSupport.h"
#include "tools/standin/MsnServers.h"
#include "tools/standin/Standin.h"

namespace {

namespace fs = std::filesystem;
using namespace yoxa;
using TClock = std::chrono::steady_clock;
constexpr int kLimitMs = 900000;

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

long PeakMemoryKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The longest gap between ticks of a 1 ms timer on the UI thread.
struct TStallMeter {
  QTimer Timer;
  TClock::time_point Last = TClock::now();
  double LongestMs = 0;
  TStallMeter() {
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      const auto now = TClock::now();
      LongestMs = std::max(LongestMs, std::chrono::duration<double, std::milli>(now - Last).count());
      Last = now;
    });
    Timer.start(1);
  }
};

void Print(const char* what, double seconds, double megabytes, double cpu, long peakKb, double stallMs) {
  std::printf("%-22s %8.1f MB/s  %7.2f s  CPU %7.2f s  peak %7.1f MB  longest UI stall %7.1f ms\n", what,
              megabytes / seconds, seconds, cpu, peakKb / 1024.0, stallMs);
}

// Runs the UI thread's event loop itself until done holds: the tests' wait
// serves the thread in 2 ms slices, which would pace a socket-driven transfer.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
  QEventLoop loop;
  QTimer check;
  const auto deadline = TClock::now() + std::chrono::milliseconds(limitMs);
  bool result = false;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) {
      result = true;
      loop.quit();
    } else if (TClock::now() > deadline) {
      loop.quit();
    }
  });
  check.start(5);
  loop.exec();
  return result;
}

struct TPeer {
  TzMSNClient Client;
  TMsnP2PLayer Layer;
  bool Online = false;
  int Done = 0;
  int Failed = 0;
  TPeer(const TMsnSettings& settings, const std::string& login, TMsnP2PSettings p2p)
      : Client(settings), Layer(&Client, std::move(p2p)) {
    Client.OnSelfStatusChanged = [this](TzCustomMsnClient*, TMSNStatus s) { Online |= s == msOnline; };
    Layer.OnFileCancelled = [this](TFileInvitation*, int code) { code == mfcComplete ? ++Done : ++Failed; };
    Layer.OnFileError = [this](TFileInvitation*, int) { ++Failed; };
    Client.SetLoginID(login);
    Client.SetLoginPass("pw");
    Client.Connect(msOnline);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  SetMainThread();
  TUPnPSettings upnp;
  upnp.RootDescriptionUrl = "http://127.0.0.1:9/rootDesc.xml";
  SetUPnPSettings(upnp);
  int megabytes = 100;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--mb") == 0) megabytes = std::atoi(argv[i + 1]);
  }
  test::TTempFolder temp("yoxa-bench-p2p-");
  standin::TStandin standin(standin::TStandinOptions{temp.Path() / "standin", {}, true});
  standin.Start();
  auto& servers = standin.State<standin::TMsnServers>("msn");
  servers.RecordMessages = false;
  TMsnSettings settings;
  settings.DispatchHost = "127.0.0.1";
  settings.DispatchPort = static_cast<uint16_t>(servers.DispatchPort());
  settings.PassportNexus = "127.0.0.1:" + std::to_string(standin.HttpsPort());
  settings.CaFile = standin.CaFile();

  const fs::path source = temp / "source.bin";
  {
    std::ofstream out(source, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int m = 0; m < megabytes; ++m) {
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + m) & 0xFF);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const double size = static_cast<double>(megabytes);
  std::printf("%d MB between two clients on 127.0.0.1\n", megabytes);

  struct TRun {
    const char* Name;
    bool Direct;
    bool Msnftp;
  } runs[] = {{"direct connection", true, false}, {"switchboard", false, false}, {"MSNFTP", false, true}};
  int index = 0;
  for (const auto& run : runs) {
    const std::string a = "bench" + std::to_string(index) + "a@yoxa.test";
    const std::string b = "bench" + std::to_string(index) + "b@yoxa.test";
    ++index;
    for (const auto& [self, other] : {std::pair{a, b}, std::pair{b, a}}) {
      standin::TMsnAccount account;
      account.Password = "pw";
      account.Contacts = {{other, other, 1 | 8, "0", false}};
      servers.SetAccount(self, account);
    }
    const fs::path folder = temp / ("in" + std::to_string(index));
    fs::create_directories(folder);
    TMsnP2PSettings senderSettings, receiverSettings;
    senderSettings.LocalAddresses = receiverSettings.LocalAddresses = "127.0.0.1";
    senderSettings.FallbackMs = run.Direct ? 600000 : 20;
    if (!run.Direct) receiverSettings.DirectLowestPort = 65536;
    receiverSettings.DocumentsFolder = folder;
    TPeer sender(settings, a, senderSettings), receiver(settings, b, receiverSettings);
    if (!test::WaitUntil([&] { return sender.Online && receiver.Online; }, 30000)) {
      std::printf("%s: no login\n", run.Name);
      return 1;
    }
    receiver.Client.OnInvited = [&](TzCustomMsnClient*, TCustomInvitation* i) {
      static_cast<TFileInvitation*>(i)->Accept(folder);
    };
    ResetPeakMemory();
    TStallMeter meter;
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto start = TClock::now();
    const bool offered =
        run.Msnftp ? sender.Layer.SendFileMsnftp(b, source) != nullptr : sender.Layer.SendFile(b, source) != nullptr;
    const bool done =
        offered &&
        RunUntil([&] { return (sender.Done && receiver.Done) || sender.Failed || receiver.Failed; }, kLimitMs);
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    if (!done || sender.Failed || receiver.Failed || fs::file_size(folder / "source.bin") != fs::file_size(source)) {
      std::printf("%s: transfer failed\n", run.Name);
      return 1;
    }
    Print(run.Name, seconds, size, CpuSeconds(RUSAGE_SELF) - cpu, PeakMemoryKb(), meter.LongestMs);
    fs::remove(folder / "source.bin");
  }

  // socat, file to file over TCP on loopback.
  const fs::path copy = temp / "socat.bin";
  const double cpu = CpuSeconds(RUSAGE_CHILDREN);
  const auto start = TClock::now();
  const std::string port = "39871";
  const pid_t listener = StartProcess(
      "/usr/bin/socat", {"-u", "TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr", "CREATE:" + copy.string()});
  pid_t sender = -1;
  for (int attempt = 0; attempt < 200 && sender < 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pid_t tried = StartProcess("/usr/bin/socat", {"-u", "OPEN:" + source.string(), "TCP:127.0.0.1:" + port});
    const auto code = WaitProcess(tried, kLimitMs);
    if (code && *code == 0) sender = tried;
  }
  WaitProcess(listener, kLimitMs);
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  if (sender < 0 || !fs::exists(copy) || fs::file_size(copy) != fs::file_size(source)) {
    std::printf("socat: transfer failed\n");
    return 1;
  }
  Print("socat", seconds, size, CpuSeconds(RUSAGE_CHILDREN) - cpu, children.ru_maxrss, 0);
  return 0;
}
