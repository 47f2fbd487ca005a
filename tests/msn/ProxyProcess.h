#pragma once
// Debian's proxies for the connection tests, each started on a free loopback
// port with a generated configuration in a private folder and ended by its pid.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Process.h"
#include "tests/TestSupport.h"

namespace yoxa::test {

// A port nobody listens on at the moment of asking.
inline int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

inline bool LoopbackPortAnswers(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool answers = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return answers;
}

// Ends a server a test started: asked to stop, then killed when it has not
// ended within ten seconds. Nothing for a pid that never started.
inline void StopTestProcess(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (!WaitProcess(pid, 10000)) {
    ::kill(pid, SIGKILL);
    WaitProcess(pid, 10000);
  }
}

class TProxyProcess {
 public:
  enum TKind { Tinyproxy, Microsocks, Dante };

  // With user and password empty, the proxy asks for no authentication.
  TProxyProcess(TKind kind, const std::string& user = {}, const std::string& password = {})
      : Port_(FreeLoopbackPort()) {
    const std::string port = std::to_string(Port_);
    switch (kind) {
      case Tinyproxy: {
        std::string config = "Port " + port + "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nAllow 127.0.0.1\n" +
                             "LogFile \"" + Folder_.File("tinyproxy.log") + "\"\nLogLevel Info\n";
        if (!user.empty()) config += "BasicAuth " + user + " " + password + "\n";
        WriteFileAtomically(Folder_ / "tinyproxy.conf", config);
        Pid_ = StartProcess("/usr/bin/tinyproxy", {"-d", "-c", Folder_.File("tinyproxy.conf")});
        break;
      }
      case Microsocks: {
        std::vector<std::string> args{"-i", "127.0.0.1", "-p", port};
        if (!user.empty()) args.insert(args.end(), {"-u", user, "-P", password});
        Pid_ = StartProcess("/usr/bin/microsocks", args);
        break;
      }
      case Dante: {
        const std::string config = "logoutput: " + Folder_.File("sockd.log") + "\ninternal: 127.0.0.1 port = " + port +
                                   "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                                   "user.privileged: root\nuser.unprivileged: nobody\n"
                                   "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                   "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
        WriteFileAtomically(Folder_ / "sockd.conf", config);
        Pid_ = StartProcess("/usr/sbin/danted",
                            {"-f", Folder_.File("sockd.conf"), "-p", Folder_.File("sockd.pid"), "-N", "1"});
        break;
      }
    }
    Ready_ = WaitUntil([this] { return LoopbackPortAnswers(Port_); }, 20000);
  }
  TProxyProcess(const TProxyProcess&) = delete;
  TProxyProcess& operator=(const TProxyProcess&) = delete;
  ~TProxyProcess() { StopTestProcess(Pid_); }
  int Port() const { return Port_; }
  bool Ready() const { return Ready_; }

 private:
  TTempFolder Folder_{"yoxa-proxy-"};
  int Port_;
  pid_t Pid_ = -1;
  bool Ready_ = false;
};

}  // namespace yoxa::test
