#pragma once
// The socket layer under the library's connections and listeners: one TCP
// connection on the UI thread's event loop, direct or through a proxy (SOCKS5
// and HTTPS CONNECT by Qt's proxy support, SOCKS4/4a by our own handshake, the
// HTTP type as CONNECT), with its events as callbacks. Closing is
// asynchronous: the bindings go at once, the socket after its last bytes.
#include <QByteArray>
#include <QMetaObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "msn/net/zConnection.h"

class QTcpSocket;

namespace yoxa {

class TzSocketLink {
 public:
  std::function<void()> OnConnected;
  std::function<void(int code, const std::string& message)> OnError;
  std::function<void()> OnConnectError;
  std::function<void()> OnDisconnected;
  std::function<void(const QByteArray& bytes)> OnData;
  // Everything handed to the socket has been written: the idle tick that lets
  // a file transfer send its next piece as fast as the peer reads.
  std::function<void()> OnIdle;

  TzSocketLink();
  // Takes an accepted socket that is already connected.
  explicit TzSocketLink(QTcpSocket* accepted);
  TzSocketLink(const TzSocketLink&) = delete;
  TzSocketLink& operator=(const TzSocketLink&) = delete;
  // Clears the bindings and closes asynchronously.
  ~TzSocketLink();

  void Connect(const std::string& host, uint16_t port, const TzProxySettings& proxy);
  bool IsConnected() const;
  void Send(const char* buffer, size_t length);
  std::string LocalIP() const;
  uint16_t LocalPort() const;
  intptr_t Handle() const;
  // Bytes handed to the socket and not yet written.
  int64_t BytesToWrite() const;

 private:
  void Bind();
  void StartSocks4Handshake();
  void ReadSocks4Reply();

  QTcpSocket* Socket_;
  std::vector<QMetaObject::Connection> Bindings_;
  // Cleared when the link goes: a callback may free it.
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
  bool Connected_ = false;
  // SOCKS4: the destination the proxy is asked for, and its reply so far.
  bool Socks4_ = false;
  std::string Host_;
  uint16_t Port_ = 0;
  TzProxySettings Proxy_;
  QByteArray Socks4Reply_;
};

}  // namespace yoxa
