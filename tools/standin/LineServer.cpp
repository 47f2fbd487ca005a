/*
 * Runs a TCP server on the loopback address with one accepting thread and one more thread per
 * client. Start opens the listener, AcceptLoop passes each connection to Serve, and Serve cuts the
 * byte stream into lines, logs them and answers. Mutex_ guards the log, the client sockets and the
 * client threads, which these threads and the callers share. Stop ends the acceptor before the
 * clients, so no client thread can appear while the others are being joined.
 */
#include "tools/standin/LineServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

// Gives the bytes already sent time to reach the peer as a read of their own.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

void RegisterLineServer(TStandin& standin) { standin.State<TLineServer>("line").Start(); }

TModuleRegistrar registrar{"line", &RegisterLineServer};

}  // namespace

TLineServer::~TLineServer() { Stop(); }

void TLineServer::Start() {
  // A second Start while listening does nothing.
  if (Listener_ >= 0) return;
  Listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at 0, so the system picks a free one, and getsockname writes it back into
  // address.
  if (Listener_ < 0 || ::bind(Listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(Listener_, 16) != 0 || ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("stand-in: the line server cannot listen");
  }
  Port_ = ntohs(address.sin_port);
  Acceptor_ = std::thread([this] { AcceptLoop(); });
}

void WriteAll(int socket, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE, which would end the process.
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void EndClientThreads(std::mutex& mutex, const std::vector<int>& sockets, std::vector<std::thread>& clients) {
  std::vector<std::thread> ending;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (int socket : sockets) ::shutdown(socket, SHUT_RDWR);
    // The threads are taken out under the lock but joined after it is released. A client thread
    // needs the same mutex to finish, so joining under it would deadlock.
    ending.swap(clients);
  }
  for (auto& client : ending) {
    if (client.joinable()) client.join();
  }
}

void TLineServer::Stop() {
  // Makes a repeated Stop harmless, such as the destructor's after an explicit one.
  if (Listener_ < 0) return;
  // Set before the shutdown, so that AcceptLoop takes the failing accept as the end and does not
  // try again.
  Stopping_ = true;
  ::shutdown(Listener_, SHUT_RDWR);
  if (Acceptor_.joinable()) Acceptor_.join();
  ::close(Listener_);
  Listener_ = -1;
  EndClientThreads(Mutex_, ClientSockets_, Clients_);
}

std::vector<std::string> TLineServer::Lines() const {
  std::lock_guard<std::mutex> lock(Mutex_);
  return Lines_;
}

void TLineServer::AcceptLoop() {
  while (!Stopping_) {
    const int client = ::accept(Listener_, nullptr, nullptr);
    if (client < 0) {
      if (Stopping_) return;
      continue;
    }
    // Turns off Nagle's algorithm, so small writes go out at once instead of being gathered into
    // one packet.
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++Connections_;
    // Socket and thread are added under one lock, so a stop sees both or neither.
    std::lock_guard<std::mutex> lock(Mutex_);
    ClientSockets_.push_back(client);
    Clients_.emplace_back([this, client] { Serve(client); });
  }
}

void TLineServer::Serve(int client) {
  std::string pending;
  char chunk[4096];
  bool open = true;
  while (open) {
    const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    pending.append(chunk, static_cast<size_t>(n));
    // One read may bring several lines or part of one. "AB\r\nCD" logs "AB" and leaves "CD" for
    // the next read. After DROP the remaining lines are not handled.
    for (auto end = pending.find("\r\n"); end != std::string::npos && open; end = pending.find("\r\n")) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      {
        std::lock_guard<std::mutex> lock(Mutex_);
        Lines_.push_back(line);
      }
      const auto space = line.find(' ');
      const std::string command = line.substr(0, space);
      const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
      if (command == "SPLIT") {
        for (char c : argument + "\r\n") {
          WriteAll(client, std::string(1, c));
          Pause();
        }
      } else if (command == "SLOW") {
        const std::string reply = argument + "\r\n";
        // Rounding up keeps the number of writes to three at most: 10 bytes go as 4, 4 and 2. An
        // empty argument leaves two bytes, sent in two writes.
        const size_t third = reply.size() / 3 + 1;
        for (size_t at = 0; at < reply.size(); at += third) {
          WriteAll(client, reply.substr(at, third));
          Pause();
        }
      } else if (command == "LINES") {
        std::string reply;
        for (int i = 1; i <= std::atoi(argument.c_str()); ++i) reply += "line " + std::to_string(i) + "\r\n";
        WriteAll(client, reply);
      } else if (command == "FLOOD") {
        long left = std::atol(argument.c_str());
        const std::string block(65536, 'x');
        // Checks Stopping_ so that a large flood does not hold up Stop. 100000 bytes go as 65536
        // and 34464.
        while (left > 0 && !Stopping_) {
          const std::string piece = block.substr(0, static_cast<size_t>(std::min<long>(left, 65536)));
          WriteAll(client, piece);
          left -= static_cast<long>(piece.size());
        }
      } else if (command == "PEER") {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        ::getpeername(client, reinterpret_cast<sockaddr*>(&peer), &length);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        WriteAll(client, "PEER " + std::string(text) + " " + std::to_string(ntohs(peer.sin_port)) + "\r\n");
      } else if (command == "DROP") {
        open = false;
      } else {
        WriteAll(client, line + "\r\n");
      }
    }
  }
  ::shutdown(client, SHUT_RDWR);
  {
    // The socket leaves the list before it is closed. Otherwise a stop could shut down a
    // descriptor number that the system has already given to something else.
    std::lock_guard<std::mutex> lock(Mutex_);
    std::erase(ClientSockets_, client);
  }
  ::close(client);
}

}  // namespace yoxa::standin
