/*
 * Runs a listening socket that serves a single peer. Listen walks the port range until one port
 * can be opened, DoAccept wraps the incoming connection in a TzSocketLink, and the link's
 * callbacks lead to the virtual DoPeer methods, which a derived class may override. Received bytes
 * gather in Buffer_, from which ExtractLine takes complete lines. Listen has to come first, and
 * Send fails until a peer has been accepted.
 */
#include "msn/net/zIcqTCPServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

#include "msn/net/zSocket.h"

namespace yoxa {

TzIcqTCPServer::TzIcqTCPServer(int lowestPort, int highestPort) : LowestPort_(lowestPort), HighestPort_(highestPort) {}

TzIcqTCPServer::~TzIcqTCPServer() {
  Close();
  StopListening();
  Peer_.reset();
}

void TzIcqTCPServer::StopListening() {
  if (Server_ != nullptr) {
    Server_->close();
    // Deleted later because DoAccept gets here from inside this server's own newConnection signal;
    // a plain delete would destroy the sender while it is emitting.
    Server_->deleteLater();
    Server_ = nullptr;
  }
}

bool TzIcqTCPServer::Listen() {
  if (HighestPort_ < LowestPort_) {
    return false;
  }
  // The range is clamped to valid TCP ports: 0 to 70000 is tried as 1 to 65535. Port 0 would make
  // the system pick a port.
  for (int port = std::max(LowestPort_, 1); port <= std::min(HighestPort_, 65535); ++port) {
    StopListening();
    Server_ = new QTcpServer;
    QObject::connect(Server_, &QTcpServer::newConnection, [this] {
      if (Server_ == nullptr) return;
      if (QTcpSocket* peer = Server_->nextPendingConnection()) {
        DoAccept(peer);
      }
    });
    if (Server_->listen(QHostAddress::AnyIPv4, static_cast<quint16>(port))) {
      Port_ = port;
      return true;
    }
  }
  StopListening();
  return false;
}

void TzIcqTCPServer::DoAccept(QTcpSocket* peer) {
  Peer_ = std::make_unique<TzSocketLink>(peer);
  Peer_->OnError = [this](int code, const std::string& message) { DoPeerError(code, message); };
  Peer_->OnDisconnected = [this] { DoPeerDisconnected(); };
  Peer_->OnConnected = [this] { DoPeerConnected(); };
  Peer_->OnIdle = [this] { DoPeerIdle(); };
  Peer_->OnData = [this](const QByteArray& bytes) { DoPeerData(bytes.constData(), static_cast<size_t>(bytes.size())); };
  // One peer per listener: nobody else gets in after it.
  StopListening();
  Accepted_ = true;
  // The socket was connected before its link existed, so no connected signal will follow and the
  // event is raised by hand.
  DoPeerConnected();
}

bool TzIcqTCPServer::Send(const char* buffer, size_t length) {
  if (!Peer_ || !Peer_->IsConnected()) {
    DoSendFailed();
    return false;
  }
  Peer_->Send(buffer, length);
  return true;
}

int64_t TzIcqTCPServer::PendingSendBytes() const { return Peer_ ? Peer_->BytesToWrite() : 0; }

bool TzIcqTCPServer::SendLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return Send(line.data(), line.size());
}

bool TzIcqTCPServer::ExtractLine(std::string& line) {
  line.clear();
  const auto end = Buffer_.find("\r\n");
  if (end == std::string::npos) {
    return false;
  }
  line = Buffer_.substr(0, end);
  // The two extra bytes are the CR LF: "AB\r\nCD" yields "AB" and leaves "CD".
  Buffer_.erase(0, end + 2);
  return true;
}

void TzIcqTCPServer::Close() {
  if (Accepted_) {
    if (Peer_) {
      Peer_.reset();
      PeerConnected_ = false;
    }
  } else {
    StopListening();
  }
}

void TzIcqTCPServer::DoPeerData(const char* buffer, size_t length) {
  if (Buffer_.size() + length > kMaxReceiveBufferBytes) {
    Buffer_.clear();
    DoPeerError(1000, "receive buffer full (" + std::to_string(kMaxReceiveBufferBytes) + " bytes)");
    Close();
    return;
  }
  Buffer_.append(buffer, length);
}

}  // namespace yoxa
