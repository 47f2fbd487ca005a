#pragma once
// The stand-in's line server on 127.0.0.1: a TCP peer for the messaging
// library's connections. Every line it receives is logged and echoed, except
// these commands:
//   SPLIT <text>   answers "<text>\r\n" one byte per write
//   SLOW <text>    answers "<text>\r\n" in three writes with pauses between
//   LINES <n>      answers "line 1" ... "line <n>", one write
//   FLOOD <bytes>  answers that many bytes without a line end
//   PEER           answers "PEER <address> <port>" as it sees the caller
//   DROP           closes the connection
// Tests reach it in-process as the module state "line".
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace yoxa::standin {

// Sends all the bytes to a client of one of the stand-in's TCP servers; at a
// client that has gone it stops, and the client's read loop ends at its next
// read.
void WriteAll(int socket, const std::string& bytes);

// The end of a TCP server's stop: every client socket shut down (under
// `mutex`, which guards the sockets and the threads), then each client's
// thread joined.
void EndClientThreads(std::mutex& mutex, const std::vector<int>& sockets, std::vector<std::thread>& clients);

class TLineServer {
 public:
  TLineServer() = default;
  TLineServer(const TLineServer&) = delete;
  TLineServer& operator=(const TLineServer&) = delete;
  ~TLineServer();

  // Binds 127.0.0.1 on a free port and serves on a thread of its own.
  void Start();
  void Stop();
  int Port() const { return Port_; }
  // Lines received so far, all connections, in arrival order.
  std::vector<std::string> Lines() const;
  int Connections() const { return Connections_.load(); }

 private:
  void AcceptLoop();
  void Serve(int client);

  int Listener_ = -1;
  int Port_ = 0;
  std::atomic<bool> Stopping_{false};
  std::atomic<int> Connections_{0};
  std::thread Acceptor_;
  mutable std::mutex Mutex_;
  std::vector<std::thread> Clients_;
  std::vector<int> ClientSockets_;
  std::vector<std::string> Lines_;
};

}  // namespace yoxa::standin
