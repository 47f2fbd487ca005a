#pragma once
// The local stand-in of the music service. One TStandin owns a set of named
// HTTP servers on 127.0.0.1 (the request host, song servers, the picture server,
// mirrors ...) and one HTTPS server for the login, each on a port chosen at
// start. Modules (one source file each) register themselves with
// TModuleRegistrar and add their routes when the stand-in starts. It answers
// only loopback and never contacts anything else.
#include <httplib.h>

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace yoxa::standin {

struct TLoggedRequest {
  std::string Server;  // the name of the server that took it
  std::string Method;
  std::string Path;
  std::string Query;  // raw query text, without '?'
  std::multimap<std::string, std::string> Headers;
  std::string Body;
};

// Every request any server took, in arrival order; tests read it.
class TRequestLog {
 public:
  void Add(TLoggedRequest request);
  // Requests as they arrive, before their handler runs (no body yet): tests
  // that hold a handler back (delays, stalls) wait on these.
  void AddArrival(TLoggedRequest request);
  std::vector<TLoggedRequest> ArrivalsForServer(const std::string& server) const;
  std::vector<TLoggedRequest> Snapshot() const;
  std::vector<TLoggedRequest> ForServer(const std::string& server) const;
  size_t Count() const;
  void Clear();

 private:
  mutable std::mutex Mutex_;
  std::vector<TLoggedRequest> Requests_;
  std::vector<TLoggedRequest> Arrivals_;
};

struct TStandinOptions {
  // Ports file ("name port" lines), test CA, keys and logs go here; made when missing.
  std::filesystem::path StateDir;
  // A staged install tree (bin/, Etc/ ...) that modules may read; may be empty.
  std::filesystem::path InstallDir;
  bool WithHttps = true;
  // The media server's FTP side (tools/standin/ftp_standin.py), started as a
  // child process with the stand-in when named; empty: none (the tests that
  // upload start their own).
  std::filesystem::path MediaScript{};
  std::filesystem::path MediaPython = "/usr/bin/python3";
};

class TStandin;

struct TModule {
  std::string Name;
  std::function<void(TStandin&)> Register;
  // Ends what the module runs of its own (a child process) when the stand-in
  // stops; may run more than once, and without Register having run.
  std::function<void(TStandin&)> Stop;
};

// Static registration of a module: `static TModuleRegistrar reg{"songs", &RegisterSongs};`
struct TModuleRegistrar {
  TModuleRegistrar(std::string name, std::function<void(TStandin&)> registerFn,
                   std::function<void(TStandin&)> stopFn = {});
};
const std::vector<TModule>& RegisteredModules();

class TStandin {
 public:
  explicit TStandin(TStandinOptions options);
  TStandin(const TStandin&) = delete;
  TStandin& operator=(const TStandin&) = delete;
  ~TStandin();

  // Runs every module's registration, binds every server to 127.0.0.1 on a
  // free port, starts them and writes StateDir/ports. Throws std::runtime_error.
  void Start();
  void Stop();

  // A plain HTTP server by name, created on first use (only before Start).
  httplib::Server& Server(const std::string& name);
  // The HTTPS server ("login"); its certificate is signed by the test CA.
  httplib::SSLServer& Https();
  int Port(const std::string& name) const;
  // A port a module's own server listens on (not an HTTP server of the
  // stand-in's): listed in the ports file and by Port. Only before Start ends.
  void AddOtherPort(const std::string& name, int port);
  int HttpsPort() const { return HttpsPort_; }
  // "http://127.0.0.1:<port>" of a server, "https://127.0.0.1:<port>" of "login".
  std::string BaseUrl(const std::string& name) const;
  // PEM file of the test CA that signed the HTTPS certificate.
  std::filesystem::path CaFile() const;

  TRequestLog& Log() { return Log_; }
  const TStandinOptions& Options() const { return Options_; }

  // Module state that tests reach in-process: Modules put one object each.
  template <class T>
  T& State(const std::string& module) {
    std::lock_guard<std::mutex> lock(StateMutex_);
    auto& slot = States_[module];
    if (!slot) slot = std::make_shared<T>();
    return *std::static_pointer_cast<T>(slot);
  }

 private:
  static TLoggedRequest Entry(const std::string& server, const httplib::Request& request);
  void Listen(httplib::Server& server, int& port, const std::string& name);

  TStandinOptions Options_;
  TRequestLog Log_;
  std::map<std::string, std::unique_ptr<httplib::Server>> Servers_;
  std::map<std::string, int> Ports_;
  std::map<std::string, int> OtherPorts_;
  std::unique_ptr<httplib::SSLServer> Https_;
  int HttpsPort_ = 0;
  std::vector<std::thread> Threads_;
  bool Started_ = false;
  std::mutex StateMutex_;
  std::map<std::string, std::shared_ptr<void>> States_;
};

// Makes a self-signed test CA and a certificate for 127.0.0.1 / localhost
// signed by it, as PEM files in folder: ca.pem, server.pem, server.key.
void MakeTestCertificates(const std::filesystem::path& folder);

}  // namespace yoxa::standin
