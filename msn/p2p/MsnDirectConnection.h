#pragma once
// Direct TCP connections between two clients for P2P packets: the listening
// side (a one-peer listener from port 6891 whose router mapping goes as soon
// as a peer arrives or anything fails), the connecting side, the "foo" and
// nonce handshake both must pass before any packet is read, and the attempt
// to reach a peer on the addresses it advertises.
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "msn/net/zConnection.h"
#include "msn/net/zIcqTCPServer.h"
#include "msn/p2p/MsnP2PConnection.h"

namespace yoxa {

using TP2PNonce = std::array<unsigned char, 16>;
// The 16 bytes of "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in memory order
// (the first three groups little-endian); false for any other text.
bool NonceFromGuid(const std::string& guid, TP2PNonce& nonce);
// The handshake header: all zero but the identifier, flags 0x100 and the nonce
// at bytes 32 to 47.
std::string HandshakeHeader(uint32_t identifier, const TP2PNonce& nonce);
// The "foo" packet the connecting side opens with.
std::string FooPacket();

class TMsnCustomP2PDirectConnection : public TMsnCustomP2PConnection {
 public:
  // A pump of file data goes to the socket as one write of at most this much:
  // one wake-up of the event loop per window instead of one per packet.
  static constexpr size_t kSendWindowBytes = 256u << 10;

  TMsnCustomP2PDirectConnection(TMsnP2PLayer* layer, std::string peerLogin)
      : TMsnCustomP2PConnection(layer), PeerLogin_(std::move(peerLogin)) {}
  bool IsDirect() const override { return true; }
  size_t ChunkBytes() const override { return kP2PDirectChunkBytes; }
  void SendChunk(const std::string& peerLogin, const TP2PChunk& chunk, uint32_t footer) override;
  void PumpFileSends() override;
  bool SendQueueHasRoom() const override;
  const std::string& PeerLogin() const { return PeerLogin_; }
  virtual bool IsClosed() const = 0;
  virtual void Close() = 0;
  std::time_t LastActivity = std::time(nullptr);

 protected:
  virtual void SendBytes(const std::string& bytes) = 0;
  // Bytes handed to the socket and not yet written.
  virtual int64_t PendingSendBytes() const = 0;

 private:
  std::string PeerLogin_;
  // The packets of the pump under way, sent together when it ends.
  bool Batching_ = false;
  std::string Batch_;
};

// A listener whose router mapping (when one was made) is removed on the
// first peer and on every failure.
class TzMsnCustomDCServer : public TzIcqTCPServer {
 public:
  TzMsnCustomDCServer(TzCustomMsnClient* client, int highestPort, int lowestPort)
      : TzIcqTCPServer(lowestPort, highestPort), Client_(client) {}
  ~TzMsnCustomDCServer() override { RemoveMapping(); }
  int MappedPort = -1;
  void RemoveMapping();

 protected:
  void DoSendFailed() override;
  void DoPeerDisconnected() override;
  void DoPeerError(int code, const std::string& message) override;
  void DoPeerConnected() override;
  TzCustomMsnClient* Client_;
};

class TzMsn6DCServer;

class TMsnP2PConnectionServer : public TMsnCustomP2PDirectConnection {
 public:
  TMsnP2PConnectionServer(TMsnP2PLayer* layer, TzMsn6DCServer* server, std::string peer)
      : TMsnCustomP2PDirectConnection(layer, std::move(peer)), Server_(server) {}
  bool IsConnected() const override;
  bool IsClosed() const override;
  void Close() override;

 protected:
  void SendBytes(const std::string& bytes) override;
  int64_t PendingSendBytes() const override;

 private:
  TzMsn6DCServer* Server_;
};

class TzMsn6DCServer : public TzMsnCustomDCServer {
 public:
  static constexpr int kLowestPort = 6891;
  TzMsn6DCServer(TMsnP2PLayer* layer, std::string peerLogin, int lowestPort = kLowestPort);
  ~TzMsn6DCServer() override;
  const std::string& Nonce() const { return Nonce_; }
  bool SawFoo() const { return Foo_; }
  bool Authenticated() const { return Authenticated_; }
  bool Closed() const { return Closed_; }
  TMsnP2PConnectionServer& Transport() { return *Transport_; }
  void CloseNow();

 protected:
  void DoPeerData(const char* buffer, size_t length) override;
  void DoPeerConnected() override;
  void DoPeerDisconnected() override;
  void DoPeerError(int code, const std::string& message) override;
  void DoPeerIdle() override;

 private:
  TMsnP2PLayer* Layer_;
  std::string PeerLogin_;
  std::string Nonce_;
  TP2PNonce NonceBytes_{};
  bool Foo_ = false;
  bool Authenticated_ = false;
  bool Closed_ = false;
  // Where the next packet starts in the receive buffer.
  size_t ReadAt_ = 0;
  std::unique_ptr<TMsnP2PConnectionServer> Transport_;
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
};

class TzMsn6DCClient;

class TMsnP2PConnectionClient : public TMsnCustomP2PDirectConnection {
 public:
  TMsnP2PConnectionClient(TMsnP2PLayer* layer, TzMsn6DCClient* client, std::string peer)
      : TMsnCustomP2PDirectConnection(layer, std::move(peer)), Client_(client) {}
  bool IsConnected() const override;
  bool IsClosed() const override;
  void Close() override;

 protected:
  void SendBytes(const std::string& bytes) override;
  int64_t PendingSendBytes() const override;

 private:
  TzMsn6DCClient* Client_;
};

class TzMsn6DCClient : public TzCustomConnection {
 public:
  TzMsn6DCClient(TMsnP2PLayer* layer, std::string peerLogin, const TP2PNonce& nonce);
  ~TzMsn6DCClient() override;
  bool GetConnected() const override { return Authenticated_ && TzCustomConnection::GetConnected(); }
  bool Authenticated() const { return Authenticated_; }
  bool Closed() const { return Closed_; }
  TMsnP2PConnectionClient& Transport() { return *Transport_; }
  void CloseNow();

 protected:
  void _OnConnect() override;
  void DoConnectError() override;
  void DoDisconnect() override;
  void DoIdle() override;
  void ProcessBuffer(std::string& buffer) override;

 private:
  TMsnP2PLayer* Layer_;
  std::string PeerLogin_;
  TP2PNonce Nonce_;
  bool Authenticated_ = false;
  bool Closed_ = false;
  size_t ReadAt_ = 0;
  std::unique_ptr<TMsnP2PConnectionClient> Transport_;
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
};

}  // namespace yoxa
