/*
 * Runs one outgoing connection over a replaceable TzSocketLink and turns its callbacks into
 * virtual Do methods, which derived sessions override and which fire the public events. Received
 * bytes gather in Buffer_ until ProcessBuffer consumes them; what it leaves stays for the next
 * arrival. Connected_ and Connecting_ are set before the matching event fires, so a handler sees
 * the new state.
 */
#include "msn/net/zConnection.h"

#include <arpa/inet.h>

#include "msn/net/zSocket.h"
#include "platform/Errors.h"

namespace yoxa {

TzCustomConnection::TzCustomConnection(const TzProxySettings* proxy) : Proxy_(proxy) {}

TzCustomConnection::~TzCustomConnection() { FreeSocket(); }

// Callbacks are emptied before the socket goes, so that closing it cannot call back into this
// object, which the lambdas in Connect capture by pointer.
void TzCustomConnection::FreeSocket() {
  if (!Socket_) {
    return;
  }
  Socket_->OnConnected = nullptr;
  Socket_->OnError = nullptr;
  Socket_->OnConnectError = nullptr;
  Socket_->OnDisconnected = nullptr;
  Socket_->OnData = nullptr;
  Socket_->OnIdle = nullptr;
  Socket_.reset();
}

void TzCustomConnection::Connect(const std::string& address) {
  Connected_ = false;
  Connecting_ = true;
  std::string host = address;
  uint16_t port = DefaultPort_;
  const auto colon = address.find(':');
  if (colon != std::string::npos) {
    host = address.substr(0, colon);
    const int64_t value = DecimalOf(address.substr(colon + 1), DefaultPort_);
    // The range is checked before narrowing: "host:70000" falls back to the default port instead
    // of wrapping to 4464.
    port = value >= 0 && value <= 65535 ? static_cast<uint16_t>(value) : DefaultPort_;
  }
  // Drops an earlier socket without firing OnDisconnect, unlike Disconnect.
  FreeSocket();
  const TzProxySettings direct;
  const TzProxySettings& proxy = Proxy_ != nullptr ? *Proxy_ : direct;
  if (proxy.ProxyType < P_NONE || proxy.ProxyType > P_HTTP) {
    return;  // an unknown proxy type: no socket, sends are only reported
  }
  Socket_ = std::make_unique<TzSocketLink>();
  Socket_->OnConnected = [this] { _OnConnect(); };
  Socket_->OnError = [this](int code, const std::string& message) { DoError(code, message); };
  Socket_->OnConnectError = [this] { DoConnectError(); };
  Socket_->OnDisconnected = [this] { DoDisconnect(); };
  Socket_->OnIdle = [this] { DoIdle(); };
  Socket_->OnData = [this](const QByteArray& bytes) {
    DoReceive(bytes.constData(), static_cast<size_t>(bytes.size()));
  };
  Socket_->Connect(host, port, proxy);
}

// The freed socket can no longer report its own closing, so the event comes from DoDisconnect
// alone, also when there was no socket.
void TzCustomConnection::Disconnect() {
  FreeSocket();
  DoDisconnect();
}

void TzCustomConnection::Send(const char* buffer, size_t length) {
  if (Socket_) {
    Socket_->Send(buffer, length);
  }
  // Fires without a socket too, so it reports bytes given to Send, not bytes delivered.
  if (OnDataSent) OnDataSent(this, buffer, length);
}

void TzCustomConnection::SendLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Send(line.data(), line.size());
}

// Without a complete CRLF the result is false and line stays untouched.
bool TzCustomConnection::PeekLine(const std::string& buffer, std::string& line) {
  const auto end = buffer.find("\r\n");
  if (end == std::string::npos) {
    return false;
  }
  line = buffer.substr(0, end);
  return true;
}

bool TzCustomConnection::ExtractLine(std::string& line) {
  if (!PeekLine(Buffer_, line)) {
    return false;
  }
  // The 2 covers the CRLF: from "VER 1\r\nabc" 5 + 2 = 7 bytes go and "abc" stays.
  Buffer_.erase(0, line.size() + 2);
  return true;
}

std::string TzCustomConnection::LocalIP() const { return Socket_ ? Socket_->LocalIP() : std::string(); }

uint16_t TzCustomConnection::LocalPort() const { return Socket_ ? Socket_->LocalPort() : 0; }

intptr_t TzCustomConnection::SocketHandle() const { return Socket_ ? Socket_->Handle() : -1; }

int64_t TzCustomConnection::PendingSendBytes() const { return Socket_ ? Socket_->BytesToWrite() : 0; }

// A missing address or port gives UnknownConnect. On a little-endian machine local port 1863
// (0x0747) matches when the server reports 18183 (0x4707).
TConnectivity TzCustomConnection::GetConnectivity(const std::string& serverSeenIp,
                                                  const std::string& serverSeenPort) const {
  if (serverSeenIp.empty() || serverSeenPort.empty()) {
    return TConnectivity::UnknownConnect;
  }
  const bool sameIp = LocalIP() == serverSeenIp;
  // The server reports the port as the number in network byte order.
  const bool samePort = std::to_string(htons(LocalPort())) == serverSeenPort;
  if (sameIp && samePort) return TConnectivity::DirectConnect;
  if (sameIp) return TConnectivity::PortRestrictNat;
  if (samePort) return TConnectivity::IpRestrictNat;
  return TConnectivity::SymmetricNat;
}

void TzCustomConnection::_OnConnect() {
  // An exception from the handler is rethrown as EYoxaError with the place added to its message;
  // the flags keep their connected state.
  try {
    Connected_ = true;
    Connecting_ = false;
    if (OnConnect) OnConnect(this);
  } catch (const std::exception& error) {
    throw EYoxaError(std::string("TzCustomConnection._OnConnect--") + error.what());
  }
}

void TzCustomConnection::DoError(int code, const std::string& message) {
  if (OnError) OnError(this, code, message);
  if (OnConnectError) OnConnectError(this);
}

void TzCustomConnection::DoConnectError() {
  Connected_ = false;
  Connecting_ = false;
  if (OnConnectError) OnConnectError(this);
}

void TzCustomConnection::DoDisconnect() {
  Connected_ = false;
  Connecting_ = false;
  if (OnDisconnect) OnDisconnect(this);
}

void TzCustomConnection::DoReceive(const char* buffer, size_t length) {
  if (length == 0) {
    return;
  }
  // Observers get the raw bytes before the size check, so they also see a block that is then
  // refused.
  if (OnDataRecv) OnDataRecv(this, buffer, length);
  // Exactly 8 MiB is still accepted; one byte more drops the buffer and the new block together,
  // then reports the error before the disconnect.
  if (Buffer_.size() + length > kMaxReceiveBufferBytes) {
    // A peer that sends without end is cut off rather than filling memory.
    Buffer_.clear();
    DoError(kReceiveBufferFull, "receive buffer full (" + std::to_string(kMaxReceiveBufferBytes) + " bytes)");
    Disconnect();
    return;
  }
  Buffer_.append(buffer, length);
  if (!Buffer_.empty()) {
    // Passed by reference: a session erases the commands it has handled and leaves an incomplete
    // one at the front.
    ProcessBuffer(Buffer_);
  }
}

}  // namespace yoxa
