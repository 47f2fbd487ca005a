#pragma once
// The base of the library's listening sockets (file-transfer and direct
// peer-to-peer listeners): listens on the first free port of a range, accepts
// exactly one peer and then stops listening. Events arrive on the UI thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QTcpServer;
class QTcpSocket;

namespace yoxa {

class TzSocketLink;

class TzIcqTCPServer {
 public:
  // Past this many unconsumed received bytes the peer is cut off.
  static constexpr size_t kMaxReceiveBufferBytes = 8u << 20;

  TzIcqTCPServer(int lowestPort, int highestPort);
  TzIcqTCPServer(const TzIcqTCPServer&) = delete;
  TzIcqTCPServer& operator=(const TzIcqTCPServer&) = delete;
  virtual ~TzIcqTCPServer();

  // True when a port of the range could be listened on (on every address).
  bool Listen();
  // False (and DoSendFailed) without a connected peer.
  bool Send(const char* buffer, size_t length);
  bool SendText(std::string_view text) { return Send(text.data(), text.size()); }
  bool SendLine(std::string_view text);
  bool ExtractLine(std::string& line);
  // Ends the peer socket when a peer was accepted, else the listening.
  void Close();

  int Port() const { return Port_; }
  bool Accepted() const { return Accepted_; }
  bool PeerConnected() const { return PeerConnected_; }
  // Bytes handed to the peer's socket and not yet written (0 without a peer).
  int64_t PendingSendBytes() const;
  std::string& ReceiveBuffer() { return Buffer_; }

 protected:
  virtual void DoAccept(QTcpSocket* peer);
  virtual void DoSendFailed() {}
  virtual void DoPeerDisconnected() { PeerConnected_ = false; }
  virtual void DoPeerError(int code, const std::string& message) {
    (void)code;
    (void)message;
  }
  virtual void DoPeerConnected() { PeerConnected_ = true; }
  virtual void DoPeerIdle() {}
  virtual void DoPeerData(const char* buffer, size_t length);

 private:
  void StopListening();

  bool Accepted_ = false;
  int Port_ = 0;
  int LowestPort_;
  int HighestPort_;
  std::unique_ptr<TzSocketLink> Peer_;
  QTcpServer* Server_ = nullptr;
  std::string Buffer_;
  bool PeerConnected_ = false;
};

}  // namespace yoxa
