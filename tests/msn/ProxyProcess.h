#pragma once
// Debian's proxies for the connection tests, each started on a free loopback
// port with a generated configuration in a private folder and ended by its pid.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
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

// A server a test starts on a free loopback port, its files in a private
// folder, ended by its pid: asked to stop, then killed when it has not ended
// within ten seconds.
class TLoopbackServer {
 public:
  explicit TLoopbackServer(std::string_view folderPrefix) : Folder_(folderPrefix), Port_(FreeLoopbackPort()) {}
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;
  ~TLoopbackServer() {
    if (Pid_ <= 0) return;
    ::kill(Pid_, SIGTERM);
    if (!WaitProcess(Pid_, 10000)) {
      ::kill(Pid_, SIGKILL);
      WaitProcess(Pid_, 10000);
    }
  }
  // Starts the server and waits until its port answers (or, when given,
  // until answers() holds: a server that listens elsewhere than on the
  // loopback); true when it does.
  bool Start(const std::string& program, const std::vector<std::string>& args, bool withoutStandardHandles = false,
             const std::function<bool()>& answers = {}) {
    Pid_ = StartProcess(program, args, std::nullopt, withoutStandardHandles);
    Ready_ = Pid_ > 0 && WaitUntil(
                             answers ? answers : [this] { return LoopbackPortAnswers(Port_); }, 20000);
    return Ready_;
  }
  pid_t Pid() const { return Pid_; }
  const TTempFolder& Folder() const { return Folder_; }
  int Port() const { return Port_; }
  bool Ready() const { return Ready_; }

 private:
  TTempFolder Folder_;
  int Port_;
  pid_t Pid_ = -1;
  bool Ready_ = false;
};

class TProxyProcess {
 public:
  enum TKind { Tinyproxy, Microsocks, Dante };

  // With user and password empty, the proxy asks for no authentication.
  TProxyProcess(TKind kind, const std::string& user = {}, const std::string& password = {}) {
    const TTempFolder& folder = Server_.Folder();
    const std::string port = std::to_string(Server_.Port());
    switch (kind) {
      case Tinyproxy: {
        std::string config = "Port " + port + "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nAllow 127.0.0.1\n" +
                             "LogFile \"" + folder.File("tinyproxy.log") + "\"\nLogLevel Info\n";
        if (!user.empty()) config += "BasicAuth " + user + " " + password + "\n";
        WriteFileAtomically(folder / "tinyproxy.conf", config);
        Server_.Start("/usr/bin/tinyproxy", {"-d", "-c", folder.File("tinyproxy.conf")});
        break;
      }
      case Microsocks: {
        std::vector<std::string> args{"-i", "127.0.0.1", "-p", port};
        if (!user.empty()) args.insert(args.end(), {"-u", user, "-P", password});
        Server_.Start("/usr/bin/microsocks", args);
        break;
      }
      case Dante: {
        const std::string config = "logoutput: " + folder.File("sockd.log") + "\ninternal: 127.0.0.1 port = " + port +
                                   "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                                   "user.privileged: root\nuser.unprivileged: nobody\n"
                                   "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                   "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
        WriteFileAtomically(folder / "sockd.conf", config);
        Server_.Start("/usr/sbin/danted", {"-f", folder.File("sockd.conf"), "-p", folder.File("sockd.pid"), "-N", "1"});
        break;
      }
    }
  }
  TProxyProcess(const TProxyProcess&) = delete;
  TProxyProcess& operator=(const TProxyProcess&) = delete;
  int Port() const { return Server_.Port(); }
  bool Ready() const { return Server_.Ready(); }

 private:
  TLoopbackServer Server_{"yoxa-proxy-"};
};

}  // namespace yoxa::test
