/*
 * Wraps one QTcpSocket and turns its signals into the link's callbacks, for direct connections,
 * proxies handled by Qt and a SOCKS4 proxy negotiated here. With SOCKS4 the socket first reaches
 * the proxy, StartSocks4Handshake writes the request and ReadSocks4Reply judges the answer.
 * Connected_ marks the point from which the peer's data flows: before it, SOCKS4 input belongs to
 * the handshake and errors go to OnConnectError instead of OnError.
 */
#include "msn/net/zSocket.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace yoxa {

namespace {

constexpr int kSocks4ReplyBytes = 8;
constexpr char kSocks4Granted = 90;

}  // namespace

TzSocketLink::TzSocketLink() : Socket_(new QTcpSocket) { Bind(); }

TzSocketLink::TzSocketLink(QTcpSocket* accepted) : Socket_(accepted), Connected_(true) {
  // Qt makes an accepted socket a child of its QTcpServer. Without this it would be deleted
  // together with the server, which TzIcqTCPServer drops right after accepting.
  Socket_->setParent(nullptr);
  Bind();
}

TzSocketLink::~TzSocketLink() {
  *Alive_ = false;
  QTcpSocket* socket = Socket_;
  // Unbound before anything below can emit a signal, because the lambdas hold a pointer to the
  // link that is going away.
  for (const auto& binding : Bindings_) {
    QObject::disconnect(binding);
  }
  // The socket outlives its link until it has closed; it belongs to the
  // application meanwhile, so one still closing when the application ends is
  // freed with it instead of being dropped.
  if (QCoreApplication* application = QCoreApplication::instance();
      application != nullptr && socket->thread() == application->thread()) {
    socket->setParent(application);
  }
  if (socket->state() != QAbstractSocket::ConnectedState) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  // The bytes already handed over still go out; the socket frees itself.
  QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
  // Both signals may fire for one socket; asking twice for a deferred delete is harmless in Qt.
  QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
  socket->disconnectFromHost();
}

void TzSocketLink::Bind() {
  Bindings_.push_back(QObject::connect(Socket_, &QAbstractSocket::connected, [this] {
    // With SOCKS4 this signal only says that the proxy was reached; OnConnected waits until the
    // proxy grants the request.
    if (Socks4_) {
      StartSocks4Handshake();
      return;
    }
    Connected_ = true;
    if (OnConnected) OnConnected();
  }));
  Bindings_.push_back(QObject::connect(Socket_, &QIODevice::readyRead, [this] {
    if (Socks4_ && !Connected_) {
      ReadSocks4Reply();
      return;
    }
    const QByteArray bytes = Socket_->readAll();
    if (!bytes.isEmpty() && OnData) OnData(bytes);
  }));
  Bindings_.push_back(QObject::connect(Socket_, &QIODevice::bytesWritten, [this] {
    if (Socket_->bytesToWrite() == 0 && OnIdle) OnIdle();
  }));
  Bindings_.push_back(QObject::connect(Socket_, &QAbstractSocket::disconnected, [this] {
    // Remembered before it is cleared, so that an attempt that never got through, such as a
    // refused SOCKS4 request, raises no OnDisconnected.
    const bool wasConnected = Connected_;
    Connected_ = false;
    if (wasConnected && OnDisconnected) OnDisconnected();
  }));
  Bindings_.push_back(
      QObject::connect(Socket_, &QAbstractSocket::errorOccurred, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
          return;  // the peer's close arrives as disconnected
        }
        if (!Connected_) {
          if (OnConnectError) OnConnectError();
          return;
        }
        if (OnError) OnError(static_cast<int>(error), Socket_->errorString().toStdString());
      }));
}

void TzSocketLink::Connect(const std::string& host, uint16_t port, const TzProxySettings& proxy) {
  Host_ = host;
  Port_ = port;
  Proxy_ = proxy;
  const QString user = proxy.ProxyAuth ? QString::fromStdString(proxy.ProxyUser) : QString();
  const QString password = proxy.ProxyAuth ? QString::fromStdString(proxy.ProxyPass) : QString();
  switch (proxy.ProxyType) {
    case P_SOCKS4:
      Socks4_ = true;
      Socket_->setProxy(QNetworkProxy::NoProxy);
      Socket_->connectToHost(QString::fromStdString(proxy.ProxyHost), static_cast<quint16>(proxy.ProxyPort));
      return;
    case P_SOCKS5:
    case P_HTTPS:
    case P_HTTP: {
      QNetworkProxy qtProxy(proxy.ProxyType == P_SOCKS5 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                            QString::fromStdString(proxy.ProxyHost), static_cast<quint16>(proxy.ProxyPort), user,
                            password);
      auto capabilities = qtProxy.capabilities();
      // With ProxyResolve the proxy is given the host name; without the capability Qt looks the
      // name up on this machine first.
      capabilities.setFlag(QNetworkProxy::HostNameLookupCapability, proxy.ProxyResolve);
      qtProxy.setCapabilities(capabilities);
      Socket_->setProxy(qtProxy);
      break;
    }
    default:
      Socket_->setProxy(QNetworkProxy::NoProxy);
      break;
  }
  Socket_->connectToHost(QString::fromStdString(host), port);
}

void TzSocketLink::StartSocks4Handshake() {
  QByteArray request;
  request.append(char(4)).append(char(1));
  // High byte first: port 1863 (0x0747) goes out as 07 47.
  request.append(char(Port_ >> 8)).append(char(Port_ & 0xFF));
  QHostAddress address(QString::fromStdString(Host_));
  // An IPv4 literal is sent as it is. Anything else goes to the proxy as a name when ProxyResolve
  // is set, and is looked up below when it is not.
  const bool remoteName = address.protocol() != QAbstractSocket::IPv4Protocol && Proxy_.ProxyResolve;
  if (address.protocol() != QAbstractSocket::IPv4Protocol && !remoteName) {
    // Resolved here: SOCKS4 carries only an IPv4 address. The lookup of a
    // name of the peer's is short; the connection is still starting.
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(Host_));
    address = QHostAddress();
    for (const auto& candidate : info.addresses()) {
      if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
        address = candidate;
        break;
      }
    }
    if (address.isNull()) {
      Socket_->abort();
      if (OnConnectError) OnConnectError();
      return;
    }
  }
  // SOCKS4a: the address 0.0.0.1 asks the proxy to resolve the name that follows.
  const quint32 ip = remoteName ? 1u : address.toIPv4Address();
  request.append(char(ip >> 24)).append(char(ip >> 16)).append(char(ip >> 8)).append(char(ip));
  // The user field is closed by a zero byte even when it is empty, since the proxy finds its end
  // by that byte.
  request.append(Proxy_.ProxyAuth ? QByteArray::fromStdString(Proxy_.ProxyUser) : QByteArray()).append('\0');
  if (remoteName) {
    request.append(QByteArray::fromStdString(Host_)).append('\0');
  }
  Socket_->write(request);
}

void TzSocketLink::ReadSocks4Reply() {
  // Asks only for what is still missing: with 3 bytes held it reads at most 5. Anything beyond the
  // reply is the peer's data and stays in the socket.
  Socks4Reply_ += Socket_->read(kSocks4ReplyBytes - Socks4Reply_.size());
  if (Socks4Reply_.size() < kSocks4ReplyBytes) {
    return;
  }
  if (Socks4Reply_[1] != kSocks4Granted) {
    Socket_->abort();
    if (OnConnectError) OnConnectError();
    return;
  }
  Connected_ = true;
  // A copy of the shared flag outlives the link, so the test after OnConnected works even if that
  // callback destroyed this object.
  const auto alive = Alive_;
  if (OnConnected) OnConnected();
  if (*alive && Socket_->bytesAvailable() > 0) {
    // Data that came right behind the reply may bring no further readyRead, so it is passed on
    // here, after OnConnected.
    const QByteArray rest = Socket_->readAll();
    if (OnData) OnData(rest);
  }
}

bool TzSocketLink::IsConnected() const { return Connected_; }

void TzSocketLink::Send(const char* buffer, size_t length) {
  // In any other state the bytes are dropped without a report; callers that need to know ask
  // IsConnected first.
  if (Socket_->state() == QAbstractSocket::ConnectedState) {
    Socket_->write(buffer, static_cast<qint64>(length));
  }
}

std::string TzSocketLink::LocalIP() const {
  const QHostAddress address = Socket_->localAddress();
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString().toStdString() : address.toString().toStdString();
}

uint16_t TzSocketLink::LocalPort() const { return Socket_->localPort(); }

intptr_t TzSocketLink::Handle() const { return static_cast<intptr_t>(Socket_->socketDescriptor()); }

int64_t TzSocketLink::BytesToWrite() const { return Socket_->bytesToWrite(); }

}  // namespace yoxa
