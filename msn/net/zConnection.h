#pragma once
// The base of every outgoing TCP connection of the messaging library
// (notification, switchboard and MSNFTP sessions, direct peer-to-peer
// connections): connects directly or through the client's SOCKS4, SOCKS5,
// HTTPS or HTTP proxy, keeps a receive buffer that the sessions' buffer step
// consumes, and sends bytes and lines. Sockets live on the UI thread's event
// loop, so every event arrives on the UI thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "msn/core/IMCommonU.h"

class QTcpSocket;

namespace yoxa {

enum TzProxyType { P_NONE = 0, P_SOCKS4 = 1, P_SOCKS5 = 2, P_HTTPS = 3, P_HTTP = 4 };

// The proxy settings of the owning messaging client.
struct TzProxySettings {
  int ProxyType = P_NONE;
  std::string ProxyHost;
  int ProxyPort = 0;
  std::string ProxyUser;
  std::string ProxyPass;
  bool ProxyAuth = false;     // send ProxyUser and ProxyPass
  bool ProxyResolve = false;  // the proxy resolves the destination's name
};

class TzSocketLink;

class TzCustomConnection {
 public:
  // Past this many unconsumed received bytes the peer is cut off with an error.
  static constexpr size_t kMaxReceiveBufferBytes = 8u << 20;
  // Error codes of the library's own (other codes are the socket layer's).
  static constexpr int kReceiveBufferFull = 1000;
  static constexpr int kProxyRefused = 1001;
  static constexpr int kPayloadLengthRefused = 1002;

  using TNotify = std::function<void(TzCustomConnection* sender)>;
  using TErrorEvent = std::function<void(TzCustomConnection* sender, int code, const std::string& message)>;
  using TDataEvent = std::function<void(TzCustomConnection* sender, const char* buffer, size_t length)>;

  // proxy: the owning client's settings, read at each Connect; none: direct.
  explicit TzCustomConnection(const TzProxySettings* proxy);
  TzCustomConnection(const TzCustomConnection&) = delete;
  TzCustomConnection& operator=(const TzCustomConnection&) = delete;
  virtual ~TzCustomConnection();

  // address: "host" or "host:port" (a port that is no number: the default port).
  virtual void Connect(const std::string& address);
  // Closes the socket and fires OnDisconnect once.
  void Disconnect();
  void Send(const char* buffer, size_t length);
  void SendText(std::string_view text) { Send(text.data(), text.size()); }
  void SendLine(std::string_view text);

  static bool PeekLine(const std::string& buffer, std::string& line);
  bool ExtractLine(std::string& line);

  virtual bool GetConnected() const { return Connected_; }
  bool Connecting() const { return Connecting_; }
  std::string LocalIP() const;
  uint16_t LocalPort() const;
  intptr_t SocketHandle() const;
  // Bytes sent and still waiting in the socket (0 without a socket).
  int64_t PendingSendBytes() const;
  // Compares this end's address with what a server says it sees.
  TConnectivity GetConnectivity(const std::string& serverSeenIp, const std::string& serverSeenPort) const;

  uint16_t DefaultPort() const { return DefaultPort_; }
  void SetDefaultPort(uint16_t port) { DefaultPort_ = port; }
  std::string& ReceiveBuffer() { return Buffer_; }

  TErrorEvent OnError;
  TNotify OnConnect;
  TNotify OnDisconnect;
  TNotify OnConnectError;
  TDataEvent OnDataRecv;
  TDataEvent OnDataSent;

 protected:
  virtual void _OnConnect();
  virtual void DoError(int code, const std::string& message);
  virtual void DoConnectError();
  virtual void DoDisconnect();
  virtual void DoIdle() {}
  // The sessions consume whole commands from the front of the buffer here.
  virtual void ProcessBuffer(std::string& buffer) { (void)buffer; }
  virtual void DoReceive(const char* buffer, size_t length);

 private:
  friend class TzSocketLink;
  void FreeSocket();

  const TzProxySettings* Proxy_;
  std::unique_ptr<TzSocketLink> Socket_;
  uint16_t DefaultPort_ = 0;
  bool Connected_ = false;
  bool Connecting_ = false;
  std::string Buffer_;
};

}  // namespace yoxa
