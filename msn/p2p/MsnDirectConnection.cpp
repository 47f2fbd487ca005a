/*
 * Runs a direct connection to a peer in both roles, listening and connecting. The connecting side
 * opens with a "foo" packet and a handshake carrying a nonce; the listener checks both and answers
 * with a handshake of the same nonce, which the connecting side checks in turn. Received bytes are
 * cut into length-prefixed packets, and those after the handshake go to the layer as P2P data.
 * Each side owns a transport object through which the layer sends, with the chunks of one pump
 * gathered into a single write. Closing marks the connection closed at once but leaves the socket
 * until the event loop is idle.
 */
#include "msn/p2p/MsnDirectConnection.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "msn/net/zUPnP.h"
#include "msn/session/MsnCustomClient.h"

namespace yoxa {

namespace {

// Puts the length in front as four bytes, lowest first: 300 bytes are preceded by 2C 01 00 00.
std::string Packet(const std::string& bytes) {
  std::string out;
  const auto length = static_cast<uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>(length >> (8 * i) & 0xFF);
  return out + bytes;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte 32 is where HandshakeHeader writes the nonce. A packet shorter than a header counts as a
// mismatch and is not compared.
bool NonceMatches(const std::string& packet, const TP2PNonce& nonce) {
  return packet.size() >= kP2PHeaderBytes && std::memcmp(packet.data() + 32, nonce.data(), nonce.size()) == 0;
}

// Hands each whole packet of buffer from readAt on to take, until it returns
// false, then cuts the buffer once as far as packets were taken (a large read
// holds a few hundred). A handler that runs the event loop meanwhile takes
// the packets after the one in hand from the same position.
template <class TTake>
void TakePackets(std::string& buffer, size_t& readAt, const TTake& take) {
  std::string packet;
  std::string_view next;
  while (TakeP2PPacket(buffer, readAt, next)) {
    // The view points into buffer, which can grow or be cut if the handler runs the event loop, so
    // take works on a copy.
    packet.assign(next);
    if (!take(packet)) break;
  }
  // A nested call may have cut the buffer and reset readAt already; the limit keeps the erase
  // within what is left. An incomplete packet at the end stays for the next read.
  buffer.erase(0, std::min(readAt, buffer.size()));
  readAt = 0;
}

void HandDataPacket(TMsnP2PLayer* layer, TMsnCustomP2PDirectConnection& transport, const std::string& peer,
                    const std::string& packet) {
  TP2PHeader header;
  // A length larger than the bytes that follow the header marks the packet as broken. It is
  // reported and dropped, and the connection stays open. Bytes beyond a shorter length are cut off
  // below.
  if (!DecodeP2PHeader(packet, header) || header.Length > packet.size() - kP2PHeaderBytes) {
    if (layer->OnPeerFault)
      layer->OnPeerFault(peer, "direct packet of " + std::to_string(packet.size()) + " bytes is broken");
    return;
  }
  layer->HandleP2PPacket(transport, peer, header, 0, std::string_view(packet).substr(kP2PHeaderBytes, header.Length));
}

}  // namespace

// Accepts only the 38-character form with braces and dashes, and leaves nonce untouched when it
// returns false. "{00112233-4455-6677-8899-AABBCCDDEEFF}" becomes 33 22 11 00 55 44 77 66 88 99 AA
// BB CC DD EE FF.
bool NonceFromGuid(const std::string& guid, TP2PNonce& nonce) {
  if (guid.size() != 38 || guid.front() != '{' || guid.back() != '}') return false;
  std::string hex;
  for (size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (guid[i] != '-') return false;
      continue;
    }
    if (HexDigit(guid[i]) < 0) return false;
    hex += guid[i];
  }
  unsigned char raw[16];
  for (int i = 0; i < 16; ++i)
    raw[i] = static_cast<unsigned char>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
  // The first three groups are numbers stored little-endian.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) nonce[i] = raw[order[i]];
  return true;
}

std::string HandshakeHeader(uint32_t identifier, const TP2PNonce& nonce) {
  TP2PHeader header;
  header.Identifier = identifier;
  header.Flags = kP2PFlagHandshake;
  std::string bytes = EncodeP2PHeader(header);
  // Replaces whatever header fields were encoded from byte 32 on, so this must follow the
  // encoding.
  std::memcpy(bytes.data() + 32, nonce.data(), nonce.size());
  return bytes;
}

// The length 4 is given because a plain C string would end before the zero byte, which the
// listener compares too.
std::string FooPacket() { return Packet(std::string("foo\0", 4)); }

// Peer and footer are ignored: the connection has a single peer, and its packets carry no footer.
// During a pump the chunk only joins the batch, including one sent by a handler meanwhile, so the
// order of sending is kept.
void TMsnCustomP2PDirectConnection::SendChunk(const std::string&, const TP2PChunk& chunk, uint32_t) {
  LastActivity = std::time(nullptr);
  if (Batching_) {
    AppendDirectP2PPacket(Batch_, chunk);
    return;
  }
  SendBytes(DirectP2PPacket(chunk));
}

void TMsnCustomP2PDirectConnection::PumpFileSends() {
  if (Batching_) return;  // a report's handler inside the pump under way
  Batching_ = true;
  TMsnCustomP2PConnection::PumpFileSends();
  Batching_ = false;
  if (Batch_.empty()) return;
  SendBytes(Batch_);
  Batch_.clear();
}

bool TMsnCustomP2PDirectConnection::SendQueueHasRoom() const {
  // The batch is counted because the socket does not know of it yet, and one more full chunk with
  // its header and 4-byte length is added, so the answer is whether that chunk would still fit.
  return PendingSendBytes() + static_cast<int64_t>(Batch_.size() + kP2PDirectChunkBytes + kP2PHeaderBytes + 4) <=
         static_cast<int64_t>(kSendWindowBytes);
}

// --- listeners ---

void TzMsnCustomDCServer::RemoveMapping() {
  if (MappedPort < 0) return;
  RemoveUPnPPortMapping(MappedPort, "TCP");
  // The reset to -1 lets the several events below call this repeatedly; after the first time it
  // does nothing.
  MappedPort = -1;
}

void TzMsnCustomDCServer::DoSendFailed() {
  TzIcqTCPServer::DoSendFailed();
  RemoveMapping();
}

void TzMsnCustomDCServer::DoPeerDisconnected() {
  TzIcqTCPServer::DoPeerDisconnected();
  RemoveMapping();
}

void TzMsnCustomDCServer::DoPeerError(int code, const std::string& message) {
  TzIcqTCPServer::DoPeerError(code, message);
  RemoveMapping();
}

void TzMsnCustomDCServer::DoPeerConnected() {
  TzIcqTCPServer::DoPeerConnected();
  RemoveMapping();
}

// Queued files stay put until both opening packets were accepted, because the pump returns at once
// while this is false.
bool TMsnP2PConnectionServer::IsConnected() const {
  return Server_->SawFoo() && Server_->Authenticated() && !Server_->Closed();
}
bool TMsnP2PConnectionServer::IsClosed() const { return Server_->Closed(); }
void TMsnP2PConnectionServer::Close() { Server_->CloseNow(); }
void TMsnP2PConnectionServer::SendBytes(const std::string& bytes) { Server_->Send(bytes.data(), bytes.size()); }
int64_t TMsnP2PConnectionServer::PendingSendBytes() const { return Server_->PendingSendBytes(); }

TzMsn6DCServer::TzMsn6DCServer(TMsnP2PLayer* layer, std::string peerLogin, int lowestPort)
    : TzMsnCustomDCServer(layer->Client(), 65535, lowestPort),
      Layer_(layer),
      PeerLogin_(std::move(peerLogin)),
      Nonce_(NewGuidText()),
      Transport_(std::make_unique<TMsnP2PConnectionServer>(layer, this, PeerLogin_)) {
  NonceFromGuid(Nonce_, NonceBytes_);
}

// CloseNow hands this flag to RunWhenIdle, so a close still waiting there can tell that the object
// is gone.
TzMsn6DCServer::~TzMsn6DCServer() { *Alive_ = false; }

void TzMsn6DCServer::CloseNow() {
  if (Closed_) return;
  // Set before anything else, as cancelling runs handlers and the close can come back here through
  // DoPeerDisconnected; the second call then returns at once.
  Closed_ = true;
  RemoveMapping();
  Transport_->CancelFileSends();
  // Deferred because CloseNow can be called from within DoPeerData, while the receive buffer is
  // still in use further up the stack.
  RunWhenIdle(Alive_, [this] { Close(); });
  Layer_->ScheduleSweep();
}

void TzMsn6DCServer::DoPeerConnected() {
  TzMsnCustomDCServer::DoPeerConnected();
  // A new connection has to go through both opening steps again, whatever an earlier one had
  // reached.
  Foo_ = false;
  Authenticated_ = false;
}

void TzMsn6DCServer::DoPeerDisconnected() {
  TzMsnCustomDCServer::DoPeerDisconnected();
  CloseNow();
}

void TzMsn6DCServer::DoPeerError(int code, const std::string& message) {
  TzMsnCustomDCServer::DoPeerError(code, message);
  CloseNow();
}

void TzMsn6DCServer::DoPeerIdle() {
  Transport_->LastActivity = std::time(nullptr);
  Transport_->PumpFileSends();
}

void TzMsn6DCServer::DoPeerData(const char* buffer, size_t length) {
  TzMsnCustomDCServer::DoPeerData(buffer, length);
  Transport_->LastActivity = std::time(nullptr);
  // One read may hold "foo", the handshake and data together, so the state is looked at afresh for
  // each packet. Returning false stops the loop and leaves later packets unhandled.
  TakePackets(ReceiveBuffer(), ReadAt_, [this](const std::string& packet) {
    if (Closed_) return false;
    if (!Foo_) {
      // The connecting side opens with "foo"; anything else is no peer of ours.
      if (packet != std::string("foo\0", 4)) {
        CloseNow();
        return false;
      }
      Foo_ = true;
      return true;
    }
    if (!Authenticated_) {
      TP2PHeader header;
      // Other packets before the handshake are skipped without closing; only a handshake with the
      // wrong nonce ends the connection.
      if (!DecodeP2PHeader(packet, header) || header.Flags != kP2PFlagHandshake) return true;
      if (!NonceMatches(packet, NonceBytes_)) {
        CloseNow();
        return false;
      }
      // Must be set before the pump below, which sends nothing while IsConnected is false.
      Authenticated_ = true;
      Send(Packet(HandshakeHeader(NextP2PIdentifier(), NonceBytes_)).data(), kP2PHeaderBytes + 4);
      Transport_->PumpFileSends();
      // The pump's reports run handlers that may have closed the connection.
      return !Closed_;
    }
    HandDataPacket(Layer_, *Transport_, PeerLogin_, packet);
    return !Closed_;
  });
}

// --- connecting side ---

bool TMsnP2PConnectionClient::IsConnected() const { return Client_->GetConnected() && !Client_->Closed(); }
bool TMsnP2PConnectionClient::IsClosed() const { return Client_->Closed(); }
void TMsnP2PConnectionClient::Close() { Client_->CloseNow(); }
void TMsnP2PConnectionClient::SendBytes(const std::string& bytes) { Client_->Send(bytes.data(), bytes.size()); }
int64_t TMsnP2PConnectionClient::PendingSendBytes() const { return Client_->PendingSendBytes(); }

TzMsn6DCClient::TzMsn6DCClient(TMsnP2PLayer* layer, std::string peerLogin, const TP2PNonce& nonce)
    : TzCustomConnection(&layer->Client()->Proxy),
      Layer_(layer),
      PeerLogin_(std::move(peerLogin)),
      Nonce_(nonce),
      Transport_(std::make_unique<TMsnP2PConnectionClient>(layer, this, PeerLogin_)) {}

TzMsn6DCClient::~TzMsn6DCClient() { *Alive_ = false; }

void TzMsn6DCClient::CloseNow() {
  if (Closed_) return;
  Closed_ = true;
  Transport_->CancelFileSends();
  RunWhenIdle(Alive_, [this] { Disconnect(); });
  Layer_->ScheduleSweep();
}

void TzMsn6DCClient::_OnConnect() {
  TzCustomConnection::_OnConnect();
  // The order matters: the listener closes if the first packet is anything but "foo".
  SendText(FooPacket());
  SendText(Packet(HandshakeHeader(NextP2PIdentifier(), Nonce_)));
}

void TzMsn6DCClient::DoConnectError() {
  TzCustomConnection::DoConnectError();
  // Set directly and not through CloseNow, as no connection was made that would need a Disconnect
  // later.
  Closed_ = true;
  Transport_->CancelFileSends();
  Layer_->ScheduleSweep();
}

void TzMsn6DCClient::DoDisconnect() {
  TzCustomConnection::DoDisconnect();
  // After a CloseNow the queue is already empty, so no transfer is reported a second time.
  Transport_->CancelFileSends();
  Closed_ = true;
  Layer_->ScheduleSweep();
}

void TzMsn6DCClient::DoIdle() {
  Transport_->LastActivity = std::time(nullptr);
  Transport_->PumpFileSends();
}

void TzMsn6DCClient::ProcessBuffer(std::string& buffer) {
  Transport_->LastActivity = std::time(nullptr);
  TakePackets(buffer, ReadAt_, [this](const std::string& packet) {
    if (Closed_) return false;
    if (!Authenticated_) {
      TP2PHeader header;
      // The listener sends no "foo" back, so the first packet that counts here is its handshake,
      // and earlier ones of other kinds are skipped.
      if (!DecodeP2PHeader(packet, header) || header.Flags != kP2PFlagHandshake) return true;
      if (!NonceMatches(packet, Nonce_)) {
        CloseNow();
        return false;
      }
      Authenticated_ = true;
      Transport_->PumpFileSends();
      return !Closed_;
    }
    HandDataPacket(Layer_, *Transport_, PeerLogin_, packet);
    return !Closed_;
  });
}

}  // namespace yoxa
