/*
 * Moves file offers, file data and MSN objects between the user and contacts, over a switchboard
 * session or a direct TCP connection. Switchboard packets pass from SwitchboardPayload into
 * HandleP2PPacket, which joins the chunks; a whole message goes on to ProcessP2PMessage and, if it
 * is signalling text, to ProcessSlp, which answers session and transport requests and picks the
 * route for file data. MSNFTP offers take a separate path through HandleInvitationMessage. The
 * layer owns the transports, requests and invitations, and lists an offer or request before its
 * message goes out so that a reply can find it.
 */
#include "msn/p2p/MsnP2PConnection.h"

#include <arpa/inet.h>
#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>

#include <QStandardPaths>
#include <QTimer>

#include "msn/core/IMCommonU.h"
#include "msn/net/zUPnP.h"
#include "msn/p2p/MsnDirectConnection.h"
#include "msn/session/MsnCustomClient.h"
#include "msn/session/MsnNotificationSession.h"
#include "platform/FileUtils.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace {

std::string UpperAscii(std::string text) {
  // The unsigned char parameter matters: toupper is undefined for the negative values that bytes
  // above 0x7F have where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Cuts a UTF-8 name to at most maxBytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // Steps back while the first byte to be cut off is a continuation byte. For the bytes 61 C3 A9
  // and a limit of 2, byte 2 (A9) is a continuation, so the cut moves to 1 and leaves just 61.
  size_t at = maxBytes;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at);
}

// The terminator becomes part of the string, so the sizes that SendSlpText puts in the packet
// header count it.
std::string WithNul(std::string text) {
  text += '\0';
  return text;
}

constexpr const char* kNotListeningBody =
    "Bridge: TCPv1\r\nListening: false\r\nNonce: {00000000-0000-0000-0000-000000000000}\r\n\r\n";

// A file offer of ours for `file` of `size` bytes, put in the invitation list;
// null when the list refuses it.
template <class TOffer>
TOffer* ListFileOffer(TInvitationList& invitations, std::unique_ptr<TOffer> offer, const std::filesystem::path& file,
                      int64_t size) {
  // Both callers have already checked that size lies between 0 and 0xFFFFFFFF, so the cast loses
  // nothing.
  offer->FileSize = static_cast<uint32_t>(size);
  offer->SendPath = file;
  offer->FileName = file.filename().string();
  // Add hands back the very object it was given, which makes the downcast valid; a refused offer
  // is freed and the null passes through.
  return static_cast<TOffer*>(invitations.Add(std::move(offer)));
}

}  // namespace

// Runs step from the event loop, after the current call stack has unwound. The lambda holds its
// own share of the flag, so it can still read it when the owner is gone, and then skips the step.
void RunWhenIdle(const std::shared_ptr<bool>& alive, std::function<void()> step) {
  QTimer::singleShot(0, [alive, step = std::move(step)] {
    if (*alive) step();
  });
}

// --- requests for peers' MSN objects ---

namespace {
std::string RequestKey(const std::string& peer, uint32_t sessionId) {
  return Utf8LowerCase(peer) + "\t" + std::to_string(sessionId);
}
}  // namespace

bool TMsnP2PRequestList::Add(TMsnP2PRequest request) {
  if (Requests_.size() >= kMaxRequests) return false;
  // std::move is just a cast here: the key is built from the request before emplace takes its
  // contents. An entry already under that key stays as it is and the result is false.
  return Requests_.emplace(RequestKey(request.PeerLogin, request.SessionId), std::move(request)).second;
}

// The pointer leads into the map and stays valid until that entry is removed, so a caller that
// removes the request must copy what it still needs first.
const TMsnP2PRequest* TMsnP2PRequestList::Find(const std::string& peer, uint32_t sessionId) const {
  auto it = Requests_.find(RequestKey(peer, sessionId));
  return it == Requests_.end() ? nullptr : &it->second;
}

// The map is keyed by session id, so a Call-ID needs a scan. The peer must match as well, and an
// empty Call-ID matches nothing.
const TMsnP2PRequest* TMsnP2PRequestList::FindByCallId(const std::string& peer, const std::string& callId) const {
  for (const auto& [key, request] : Requests_) {
    if (request.PeerLogin == Utf8LowerCase(peer) && !callId.empty() && request.CallId == callId) return &request;
  }
  return nullptr;
}

void TMsnP2PRequestList::Remove(const std::string& peer, uint32_t sessionId) {
  Requests_.erase(RequestKey(peer, sessionId));
}

// --- the layer ---

TMsnP2PLayer::TMsnP2PLayer(TzCustomMsnClient* client, TMsnP2PSettings settings)
    : Client_(client), Settings_(std::move(settings)) {
  // The client reaches this layer through a raw pointer from here on; the destructor takes it
  // back.
  Client_->PeerLayer = this;
}

// Clears the alive flag first so that a queued sweep does nothing. The transports go before the
// invitations because QueueFileSend gave them raw invitation pointers.
TMsnP2PLayer::~TMsnP2PLayer() {
  *Alive_ = false;
  // The default is cleared before it is used as the replacement below; in the other order
  // PeerLayer could be set back to this dying layer.
  if (Client_->DefaultPeerLayer == this) Client_->DefaultPeerLayer = nullptr;
  if (Client_->PeerLayer == this) Client_->PeerLayer = Client_->DefaultPeerLayer;
  Connectors_.clear();
  Listeners_.clear();
  Switchboards_.clear();
  Invitations_.Clear();
}

void TMsnP2PLayer::ReportProgress(TFileInvitation* invitation, int64_t position) {
  if (OnFileProgress) OnFileProgress(invitation, position);
}

// This reports the end of a transfer in general: a completed file also comes through here, with
// mfcComplete as its code.
void TMsnP2PLayer::ReportCancelled(TFileInvitation* invitation, int code) {
  if (OnFileCancelled) OnFileCancelled(invitation, code);
}

void TMsnP2PLayer::ReportError(TFileInvitation* invitation, int code) {
  if (OnFileError) OnFileError(invitation, code);
}

// Reports a problem with what a peer sent. It changes no invitation or message, so the caller must
// still cancel, discard or refuse as the case needs.
void TMsnP2PLayer::Fault(const std::string& peer, const std::string& problem) {
  if (OnPeerFault) OnPeerFault(peer, problem);
}

uint32_t TMsnP2PLayer::NextAckId() { return Client_->NextMessageId(); }

TMsnP2PConnectionSBSession* TMsnP2PLayer::SwitchboardTransport(TMsnSwitchboardSession* session) {
  // The index operator creates an empty slot for an unknown session, which the next line fills, so
  // one session keeps one transport and its partly received messages. The key is the session's
  // address, which is why SwitchboardFreed has to erase the entry.
  auto& slot = Switchboards_[session];
  if (!slot) slot = std::make_unique<TMsnP2PConnectionSBSession>(this, session);
  return slot.get();
}

TMsnSwitchboardSession* TMsnP2PLayer::SwitchboardFor(const std::string& login) {
  TMsnNotificationSession* ns = Client_->NotificationSession();
  return ns == nullptr ? nullptr : ns->GetSwitchboard(login);
}

// Returns a connected direct transport to that login, or null. It is more than a lookup: it also
// closes other transports to the same peer that are no longer of use and schedules their removal.
TMsnCustomP2PDirectConnection* TMsnP2PLayer::DirectTransportFor(const std::string& login) {
  const std::string peer = Utf8LowerCase(login);
  TMsnCustomP2PDirectConnection* newest = nullptr;
  for (const auto& listener : Listeners_) {
    if (listener->Transport().PeerLogin() == peer && listener->Transport().IsConnected())
      newest = &listener->Transport();
  }
  for (const auto& connector : Connectors_) {
    // The comparison with >= means that a connector wins over an equally recent transport found
    // before it.
    if (connector->Transport().PeerLogin() == peer && connector->Transport().IsConnected() &&
        (newest == nullptr || connector->Transport().LastActivity >= newest->LastActivity)) {
      newest = &connector->Transport();
    }
  }
  // The others to that peer go when they are closed or long idle.
  const std::time_t stale = std::time(nullptr) - kDirectIdleSeconds;
  // Leaves the chosen transport, other peers' transports and those still connecting alone. A
  // connected one counts as stale once its last activity lies more than kDirectIdleSeconds back.
  // Removal is deferred because the loops below are still walking the vectors.
  const auto sweep = [&](TMsnCustomP2PDirectConnection& transport) {
    if (&transport == newest || transport.PeerLogin() != peer) return;
    if (transport.IsClosed() || (transport.IsConnected() && transport.LastActivity < stale)) {
      transport.Close();
      ScheduleSweep();
    }
  };
  for (const auto& listener : Listeners_) sweep(listener->Transport());
  for (const auto& connector : Connectors_) sweep(connector->Transport());
  return newest;
}

// However many transports ask before the event loop runs, one sweep is queued. The delay also lets
// a transport ask for it from within its own code without being destroyed there.
void TMsnP2PLayer::ScheduleSweep() {
  if (SweepScheduled_) return;
  SweepScheduled_ = true;
  RunWhenIdle(Alive_, [this] { Sweep(); });
}

void TMsnP2PLayer::Sweep() {
  // The flag is reset before anything is erased, so a request made while transports are being
  // destroyed queues a new sweep and is not lost.
  SweepScheduled_ = false;
  std::erase_if(Listeners_, [](const auto& listener) { return listener->Closed(); });
  std::erase_if(Connectors_, [](const auto& connector) { return connector->Closed(); });
}

// Returns null, and frees the listener, when it cannot listen. Otherwise Listeners_ owns it; the
// raw pointer survives growth of the vector, as the vector holds pointers, and ends when a sweep
// removes the closed listener.
TzMsn6DCServer* TMsnP2PLayer::OpenListener(const std::string& peer) {
  auto listener = std::make_unique<TzMsn6DCServer>(this, peer, Settings_.DirectLowestPort);
  if (!listener->Listen()) return nullptr;
  Listeners_.push_back(std::move(listener));
  return Listeners_.back().get();
}

std::string TMsnP2PLayer::NetId() const { return NumberFromIP(Client_->ClientIP); }

// Builds the body that tells a peer where to connect: the internal addresses and port, plus the
// external pair when a UPnP mapping was obtained. The listener must already be listening, since
// its port and nonce go into the text.
std::string TMsnP2PLayer::BuildListeningBody(TzMsn6DCServer& listener) {
  std::string external;
  if (UPnPAvailable()) {
    const std::string local =
        Client_->NotificationSession() != nullptr ? Client_->NotificationSession()->LocalIP() : "";
    const std::string description =
        std::string(kUPnPProgramName) + " (" + local + ":" + std::to_string(listener.Port()) + ")";
    // The mapped port is kept on the listener and may differ from the local one, so the external
    // line further down uses MappedPort and the internal line uses Port().
    listener.MappedPort = AddUPnPPortMapping(local, "TCP", description, listener.Port());
    // A mapping the router refused is no way in from outside.
    if (listener.MappedPort != kNoUPnPMapping) {
      external = "IPv4External-Addrs: " + Client_->ClientIP +
                 "\r\nIPv4External-Port: " + std::to_string(listener.MappedPort) + "\r\n";
    }
  }
  // Addresses set in the settings replace the detected list entirely; they are not merged with it.
  const std::string addresses = Settings_.LocalAddresses.empty() ? LocalIPList(" ") : Settings_.LocalAddresses;
  return WithNul("Bridge: TCPv1\r\nListening: true\r\nNonce: " + listener.Nonce() + "\r\n" + external +
                 "IPv4Internal-Addrs: " + addresses + "\r\nIPv4Internal-Port: " + std::to_string(listener.Port()) +
                 "\r\n\r\n");
}

void TMsnP2PLayer::ConnectToPeer(const std::string& peer, const TMsnStringList& headers,
                                 TMsn6FileInvitation* invitation) {
  TP2PNonce nonce;
  // The nonce comes before any address is looked at, since each connector below is built with it;
  // without one no connection is tried.
  if (!NonceFromGuid(headers.Value("Nonce"), nonce)) {
    Fault(peer, "listening answer without a usable nonce");
    return;
  }
  // Sets drop duplicates, so an address named both as internal and external is tried once per
  // port. Two addresses with two ports make four connectors.
  std::set<std::string> addresses;
  for (const char* name : {"IPv4Internal-Addrs", "IPv4External-Addrs"}) {
    std::vector<std::string> words;
    SplitCommandWords(headers.Value(name), words);
    addresses.insert(words.begin(), words.end());
  }
  const std::string netId = headers.Value("NetID");
  // NetID carries an IPv4 address in number form and adds one more candidate; an empty value or 0
  // means none was given.
  if (!netId.empty() && netId != "0") addresses.insert(IPFromNumber(netId));
  std::set<int> ports;
  for (const char* name : {"IPv4Internal-Port", "IPv4External-Port"}) {
    // A missing port falls back to 0 and is skipped here, as is a value above 65535.
    const int64_t port = DecimalOf(headers.Value(name), 0);
    if (port > 0 && port <= 65535) ports.insert(static_cast<int>(port));
  }
  size_t attempts = 0;
  for (const std::string& address : addresses) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1 || parsed.s_addr == 0) continue;
    for (int port : ports) {
      // The peer picks the list; this client picks how far it goes.
      if (attempts++ >= Settings_.MaxConnectAttempts) {
        // With a limit of 4, the fifth pair of address and port ends the loop. The four connectors
        // already started stay and may still succeed.
        Fault(peer, "more addresses and ports than " + std::to_string(Settings_.MaxConnectAttempts) + " attempts");
        return;
      }
      auto connector = std::make_unique<TzMsn6DCClient>(this, peer, nonce);
      // The file is queued before Connect, so it is already waiting on whichever connection comes
      // up.
      if (invitation != nullptr && invitation->Sender()) connector->Transport().QueueFileSend(invitation);
      // The raw pointer is taken because the unique_ptr is moved into Connectors_ before Connect
      // is called; from then on the list owns the connector.
      TzMsn6DCClient* raw = connector.get();
      Connectors_.push_back(std::move(connector));
      raw->Connect(address + ":" + std::to_string(port));
    }
  }
}

// Prefers a direct connection and falls back to the switchboard, or returns null when there is
// neither. The answer can change between calls, so callers here ask anew for each message instead
// of keeping the pointer.
IMsnP2PConnectionIntf* TMsnP2PLayer::TransportFor(const std::string& login) {
  if (TMsnCustomP2PDirectConnection* direct = DirectTransportFor(login)) return direct;
  TMsnSwitchboardSession* session = SwitchboardFor(login);
  return session == nullptr ? nullptr : SwitchboardTransport(session);
}

TMsn5FileInvitation* TMsnP2PLayer::SendFileMsnftp(const std::string& login, const std::filesystem::path& file) {
  const int64_t size = FileSizeOf(file);
  // The protocol fields and FileSize hold 32 bits, so a file over 4294967295 bytes is not offered;
  // a negative size is refused too.
  if (size < 0 || size > 0xFFFFFFFFll || Client_->NotificationSession() == nullptr) return nullptr;
  const std::string peer = Utf8LowerCase(login);
  std::random_device seed;
  // The cookie ties the peer's later ACCEPT or CANCEL to this offer; the range leaves out 0.
  const std::string cookie = std::to_string(std::uniform_int_distribution<uint32_t>(1, 2147483646u)(seed));
  auto* invitation =
      ListFileOffer(Invitations_, std::make_unique<TMsn5FileInvitation>(this, true, cookie, peer, peer), file, size);
  if (invitation == nullptr) return nullptr;
  if (TMsnSwitchboardSession* session = SwitchboardFor(peer)) {
    session->SendPayload(
        invitation->CommandPayload(std::string("Application-Name: File Transfer\r\nApplication-GUID: ") +
                                   kMsnftpApplicationGuid + "\r\nInvitation-Command: INVITE\r\nInvitation-Cookie: " +
                                   cookie + "\r\nApplication-File: " + invitation->FileName +
                                   "\r\nApplication-FileSize: " + std::to_string(size) + "\r\nConnectivity: N\r\n\r\n"),
        false);
  }
  return invitation;
}

// Opens a listener for a peer that accepted the user's offer without giving an address, then sends
// that peer the port and the cookie to present. If listening fails, nothing is sent and the result
// is false.
bool TMsnP2PLayer::AcceptFileAsSender(TMsnSwitchboardSession* session, TMsn5FileInvitation* invitation) {
  std::random_device seed;
  invitation->AuthCookie = std::to_string(std::uniform_int_distribution<uint32_t>(0, 2147483646u)(seed));
  auto listener = std::make_unique<TzMsn6SendFileServer>(invitation, Settings_.MsnftpLowestPort);
  if (!listener->Listen()) return false;
  const std::string port = std::to_string(listener->Port());
  std::string lines;
  // Without a direct connection the peer gets internal and external addresses to choose from.
  // PortX is the listening port plus 4287, so a listener on 6891 is announced with PortX 11178.
  if (Client_->GetConnectivity() != TConnectivity::DirectConnect) {
    lines = "IP-Address: " + Client_->ClientIP + "\r\nIP-Address-Internal: " + session->LocalIP() +
            "\r\nPortX-Internal: 11178\r\nPort: " + port + "\r\nPortX: " + std::to_string(listener->Port() + 4287) +
            "\r\n";
  } else {
    lines = "IP-Address: " + Client_->ClientIP + "\r\nPort: " + port + "\r\n";
  }
  // The invitation takes the listener before the message goes out. Its presence also makes
  // HandleInvitationMessage ignore a repeated ACCEPT.
  invitation->SetListener(std::move(listener));
  session->SendPayload(
      invitation->CommandPayload("Invitation-Command: ACCEPT\r\nInvitation-Cookie: " + invitation->Cookie() + "\r\n" +
                                 lines + "AuthCookie: " + invitation->AuthCookie +
                                 "\r\nLaunch-Application: FALSE\r\nRequest-Data: IP-Address:\r\n\r\n"),
      false);
  return true;
}

// Handles the text messages of MSNFTP: a new offer, or an ACCEPT or CANCEL for an offer already
// listed under its cookie. The peer login must be in lower case, as SwitchboardPayload passes it.
void TMsnP2PLayer::HandleInvitationMessage(TMsnSwitchboardSession* session, const std::string& peer,
                                           const std::string& nick, const std::string& bodyText) {
  TMsnStringList body;
  body.SetSeparator(':');
  body.SetText(bodyText);
  const std::string command = body.Value("Invitation-Command");
  const std::string cookie = body.Value("Invitation-Cookie");
  const std::string user = Client_->LoginID();
  if (UpperAscii(body.Value("Application-GUID")) == UpperAscii(kMsnftpApplicationGuid) && command == "INVITE") {
    // The offered name is reduced to a bare file name and then cut to the length limit; an offer
    // left with no name is dropped.
    const std::string name = CutUtf8(SafeBareFileName(body.Value("Application-File")), kMaxReceivedNameBytes);
    if (name.empty() || cookie.empty()) {
      Fault(peer, "file offer without a usable name");
      return;
    }
    auto offer = std::make_unique<TMsn5FileInvitation>(this, false, cookie, nick, peer);
    offer->FileName = name;
    offer->FileSize = static_cast<uint32_t>(DecimalOf(body.Value("Application-FileSize"), 0));
    offer->Connectivity = UpperAscii(body.Value("Connectivity"));
    // A second INVITE with the same key, or one that finds the list full, is freed by Add and the
    // application is not told of it.
    if (TCustomInvitation* invitation = Invitations_.Add(std::move(offer))) Client_->DoInvited(invitation);
    return;
  }
  // The receiving login leads the key, so this first looks for the user's own offer to the peer
  // and then for the peer's offer to the user. The dynamic_cast yields null for an MSNSLP offer,
  // which shares the list but is not handled here.
  auto* invitation = dynamic_cast<TMsn5FileInvitation*>(Invitations_.FindByKey(InvitationKey(peer, user, cookie)));
  if (invitation == nullptr) {
    invitation = dynamic_cast<TMsn5FileInvitation*>(Invitations_.FindByKey(InvitationKey(user, peer, cookie)));
  }
  if (invitation == nullptr || invitation->Cancelled || invitation->Finished) return;
  if (command == "ACCEPT") {
    if (!body.Value("IP-Address").empty()) {
      // The peer asks to be reached: as the sender of an offer the user
      // accepted, or as the receiver of the user's own offer; once.
      if (invitation->Session() != nullptr || invitation->Listener() != nullptr) return;
      if (!invitation->Sender() && !invitation->Accepted) return;
      std::string address = body.Value("IP-Address");
      // The same public address on both sides suggests that both sit behind one router, so the
      // internal address is used if the peer gave one.
      if (address == Client_->ClientIP && !body.Value("IP-Address-Internal").empty()) {
        address = body.Value("IP-Address-Internal");
      }
      const int port = MsnftpAcceptPort(body);
      if (port == 0) {
        Fault(peer, "MSNFTP acceptance names no port");
        return;
      }
      invitation->IPAddress = address;
      invitation->Port = port;
      invitation->AuthCookie = body.Value("AuthCookie");
      // The session is stored on the invitation before it connects, which also makes a second
      // ACCEPT return early above.
      invitation->SetSession(std::make_unique<TMsnFileSession>(Client_, invitation));
      invitation->Session()->Connect(address + ":" + std::to_string(port));
    } else if (invitation->Sender() && invitation->Listener() == nullptr) {
      AcceptFileAsSender(session, invitation);
    }
  } else if (command == "CANCEL") {
    invitation->Cancelled = true;
    ReportCancelled(invitation, mfcCancelled);
  }
}

// Expects peer in lower case, because PeerLogin() is stored that way and the comparison is exact.
// An unknown Call-ID gives null as well.
TMsn6FileInvitation* TMsnP2PLayer::OfferOf(const std::string& callId, const std::string& peer) const {
  TMsn6FileInvitation* invitation = Invitations_.FindByCallId(callId);
  // Only the peer of an offer may answer or end it.
  return invitation != nullptr && invitation->PeerLogin() == peer ? invitation : nullptr;
}

bool TMsnP2PLayer::RequestMsnObject(const std::string& login, const std::string& msnObject, TP2PInvitaionType type) {
  IMsnP2PConnectionIntf* transport = TransportFor(Utf8LowerCase(login));
  return transport != nullptr && RequestMsnObject(*transport, login, msnObject, type);
}

// Asks a peer for the data of an MSN object. True means that the request was listed and handed to
// the transport; the object itself arrives later in ProcessP2PMessage, which saves it and tells
// the client.
bool TMsnP2PLayer::RequestMsnObject(IMsnP2PConnectionIntf& transport, const std::string& login,
                                    const std::string& msnObject, TP2PInvitaionType type) {
  TMsnP2PRequest request;
  request.PeerLogin = Utf8LowerCase(login);
  request.SessionId = Client_->NextSessionId();
  request.CallId = NewGuidText();
  request.MsnObject = msnObject;
  request.Type = type;
  std::string fileName;
  Client_->DoGetMsnObjFilename(msnObject, fileName);
  // The client decides where the object is to be stored. Without a file name there is nowhere to
  // put the data, so nothing is asked for.
  if (fileName.empty()) return false;
  request.FileName = fileName;
  // These copies are needed because request is moved into the list before the message text is
  // built.
  const std::string peer = request.PeerLogin;
  const std::string callId = request.CallId;
  const std::string sessionId = std::to_string(request.SessionId);
  // The request must be listed before it is sent: HandleP2PPacket refuses object data that has no
  // matching request.
  if (!Requests_.Add(std::move(request))) return false;
  const std::string body = WithNul(std::string("EUF-GUID: ") + kMsnObjectEufGuid + "\r\nSessionID: " + sessionId +
                                   "\r\nAppID: " + (type == itEmoticon ? "11" : "1") +
                                   "\r\nContext: " + Base64Encode(msnObject + std::string(1, '\0')) + "\r\n\r\n");
  SendSlpText(transport, peer,
              BuildSlpRequest(peer, Client_->LoginID(), callId, "", srkSessionRequest, body) + "\r\n\r\n" + body);
  return true;
}

// Offers a file over MSNSLP. Just the offer goes out here; the data is queued when the peer's 200
// reaches ProcessSlp.
TMsn6FileInvitation* TMsnP2PLayer::SendFile(const std::string& login, const std::filesystem::path& file) {
  const int64_t size = FileSizeOf(file);
  if (size < 0 || size > 0xFFFFFFFFll || Client_->NotificationSession() == nullptr) return nullptr;
  const std::string peer = Utf8LowerCase(login);
  const std::string sessionId = std::to_string(Client_->NextSessionId());
  const std::string callId = NewGuidText();
  TMsnStringList headers;
  headers.SetSeparator(':');
  // The invitation's constructor reads both values from these headers: SessionID becomes its
  // cookie and part of its key, and Call-ID is what the peer's answers are matched by.
  headers.SetValue("SessionID", sessionId);
  headers.SetValue("Call-ID", callId);
  auto* invitation =
      ListFileOffer(Invitations_, std::make_unique<TMsn6FileInvitation>(this, true, headers, peer, peer), file, size);
  if (invitation == nullptr) return nullptr;
  // Registered before the offer is sent, since OfferOf finds the answer's invitation through this
  // map.
  Invitations_.AddCallId(callId, invitation);
  const std::string body =
      WithNul(std::string("EUF-GUID: ") + kFileEufGuid + "\r\nSessionID: " + sessionId + "\r\nAppID: 2\r\nContext: " +
              Base64Encode(BuildFileContext(static_cast<uint64_t>(size), invitation->FileName)) + "\r\n\r\n");
  if (IMsnP2PConnectionIntf* transport = TransportFor(peer)) {
    SendSlpText(*transport, peer,
                BuildSlpRequest(peer, Client_->LoginID(), callId, "", srkSessionRequest, body) + "\r\n\r\n" + body);
  }
  return invitation;
}

// --- sending ---

void TMsnP2PLayer::SendP2PMessage(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& header,
                                  uint32_t footer, const std::string& data) {
  // The chunk sender reads from a stream, so data held in memory is wrapped in one.
  // Acknowledgements and refusals come through here with empty data.
  std::istringstream stream(data);
  TP2PHeader first = header;
  SendP2PChunks(transport, peer, first, footer, stream, false);
}

// Sends signalling text as a message of session 0 and returns the header used, so that a caller
// can keep the identifiers of what it sent.
TP2PHeader TMsnP2PLayer::SendSlpText(IMsnP2PConnectionIntf& transport, const std::string& peer,
                                     const std::string& text) {
  TP2PHeader header;
  header.Identifier = NextP2PIdentifier();
  header.TotalSize = text.size();
  header.Length = static_cast<uint32_t>(text.size());
  header.AckId = NextAckId();
  SendP2PMessage(transport, peer, header, kP2PFooterSlp, text);
  return header;
}

void TMsnP2PLayer::SendSlpResponse(IMsnP2PConnectionIntf& transport, const std::string& peer, int code,
                                   const std::string& body, const TMsnStringList& request) {
  SendSlpText(transport, peer,
              BuildSlpResponse(request, Client_->LoginID(), body, SlpReason(code), code) + "\r\n\r\n" + body);
}

void TMsnP2PLayer::SendSessionResponse(IMsnP2PConnectionIntf& transport, const std::string& peer, int code,
                                       const TMsnStringList& request) {
  // A 404 goes out with an empty body; the other codes repeat the session id from the request.
  const std::string body =
      code == 404 ? std::string() : WithNul("SessionID: " + request.Value("SessionID") + "\r\n\r\n");
  SendSlpResponse(transport, peer, code, body, request);
}

TP2PHeader TMsnP2PLayer::SendSlpBye(IMsnP2PConnectionIntf& transport, const std::string& peer,
                                    const std::string& callId) {
  const std::string body = WithNul("\r\n");
  return SendSlpText(transport, peer,
                     BuildSlpRequest(peer, Client_->LoginID(), callId, "", srkBye, body) + "\r\n\r\n" + body);
}

// Asks the peer how a direct connection could be made, describing this client's own connectivity.
// The peer's 200 comes back to ProcessSlp, which then connects or listens.
void TMsnP2PLayer::SendTransportRequest(IMsnP2PConnectionIntf& transport, const std::string& peer,
                                        const TMsnStringList& request) {
  const TConnectivity connectivity = Client_->GetConnectivity();
  std::string body;
  if (connectivity != TConnectivity::DirectConnect) {
    body = "Bridges: TCPv1\r\nNetID: " + NumberFromIP(Client_->ClientIP) +
           "\r\nConn-Type: " + ConnectivityName(connectivity) + "\r\nUPnPNat: false\r\nICF: false\r\n\r\n";
  } else {
    body = "Bridges: TCPv1\r\nNetID: 0\r\nConn-Type: " + ConnectivityName(connectivity) +
           "\r\nUPnPNat: false\r\nICF: false\r\n\r\n";
  }
  body = WithNul(body);
  SendSlpText(transport, peer,
              BuildSlpRequest(peer, Client_->LoginID(), request.Value("Call-ID"), "", srkTransportRequest, body) +
                  "\r\n\r\n" + body);
}

// Tells the peer that a whole message arrived. For a message with Identifier 500, AckId 900 and
// 1200 bytes, the answer has AckId 500, AckUniqueId 900 and AckSize 1200, and carries no data
// itself.
void TMsnP2PLayer::SendP2PAck(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& received) {
  TP2PHeader header;
  header.SessionId = received.SessionId;
  header.Identifier = NextP2PIdentifier();
  header.TotalSize = received.TotalSize;
  header.Flags = kP2PFlagAck;
  header.AckId = received.Identifier;
  header.AckUniqueId = received.AckId;
  header.AckSize = received.TotalSize;
  SendP2PMessage(transport, peer, header, kP2PFooterSlp, {});
}

// Sent where HandleP2PPacket will not take a packet. At that point the message was either not
// stored at all or has just been discarded.
void TMsnP2PLayer::SendP2PRefusal(IMsnP2PConnectionIntf& transport, const std::string& peer,
                                  const TP2PHeader& received) {
  TP2PHeader header;
  header.SessionId = received.SessionId;
  header.Identifier = NextP2PIdentifier();
  header.TotalSize = received.TotalSize;
  header.Flags = kP2PFlagRefusal;
  header.AckId = NextAckId();
  SendP2PMessage(transport, peer, header, kP2PFooterSlp, {});
}

void TMsnP2PLayer::SendFileClosing(IMsnP2PConnectionIntf& transport, const std::string& peer,
                                   const TMsn6FileInvitation& invitation) {
  TP2PHeader header;
  header.SessionId = static_cast<uint32_t>(DecimalOf(invitation.Cookie(), 0));
  header.Identifier = NextP2PIdentifier();
  header.Flags = kP2PFlagClosing;
  // Names the data message of the file being closed, the same identifier the peer's final
  // acknowledgement was matched against.
  header.AckId = invitation.DataIdentifier;
  SendP2PMessage(transport, peer, header, kP2PFooterSlp, {});
}

// Serves a peer's request for one of the user's objects. The answer code goes out first in any
// case; the data follows only after a 200, as two messages of the requested session.
void TMsnP2PLayer::SendMsnObject(IMsnP2PConnectionIntf& transport, const std::string& peer,
                                 const TMsnStringList& request) {
  const std::string to = SlpLogin(request.Value("To"));
  const std::string object = Base64Decode(request.Value("Context")).value_or(std::string());
  std::string fileName;
  Client_->DoGetMsnObjFilename(object, fileName);
  // Starts from failure: 500 stays unless the whole file is read, and a request addressed to
  // another login becomes 404.
  int code = 500;
  std::string data;
  if (Utf8LowerCase(to) != Utf8LowerCase(Client_->LoginID())) {
    code = 404;
  } else if (!fileName.empty()) {
    const int64_t size = FileSizeOf(fileName);
    std::ifstream stream(fileName, std::ios::binary);
    // The object is read into memory as a whole, hence the size limit. A read that yields fewer
    // bytes than the measured size keeps the code at 500.
    if (size >= 0 && static_cast<uint64_t>(size) <= kMaxP2PMemoryMessageBytes && stream) {
      data.resize(static_cast<size_t>(size));
      stream.read(data.data(), size);
      if (stream.gcount() == size) code = 200;
    }
  }
  SendSessionResponse(transport, peer, code, request);
  if (code != 200) return;
  TP2PHeader header;
  header.SessionId = static_cast<uint32_t>(DecimalOf(request.Value("SessionID"), 0));
  header.Identifier = NextP2PIdentifier();
  header.TotalSize = 4;
  header.Length = 4;
  header.AckId = NextAckId();
  // Four zero bytes go ahead of the object as its data preparation. The object then gets an
  // Identifier of its own, because a receiver joins chunks by that number and would otherwise mix
  // the two messages.
  SendP2PMessage(transport, peer, header, kP2PFooterMsnObject, std::string(4, '\0'));
  header.Identifier = NextP2PIdentifier();
  header.TotalSize = data.size();
  header.Length = 0;
  header.Flags = kP2PFlagMsnObject;
  header.AckId = NextAckId();
  SendP2PMessage(transport, peer, header, kP2PFooterMsnObject, data);
}

// --- receiving ---

void TMsnP2PLayer::SwitchboardPayload(TMsnSwitchboardSession* session, const std::string& login,
                                      const std::string& nick, const std::string& contentType,
                                      const TMsnStringList& headers, const std::string& body) {
  const std::string peer = Utf8LowerCase(login);
  // Content of another type is taken as an MSNFTP invitation in plain text.
  if (contentType.find("application/x-msnmsgrp2p") == std::string::npos) {
    HandleInvitationMessage(session, peer, nick, body);
    return;
  }
  // In a conversation of several, every participant sees every P2P message.
  if (Utf8LowerCase(headers.Value("P2P-Dest")) != Utf8LowerCase(Client_->LoginID())) return;
  TP2PHeader header;
  std::string data, error;
  uint32_t footer = 0;
  if (!SplitSwitchboardP2PBody(body, header, data, footer, error)) {
    Fault(peer, error);
    return;
  }
  HandleP2PPacket(*SwitchboardTransport(session), peer, header, footer, data);
}

void TMsnP2PLayer::SwitchboardIdle(TMsnSwitchboardSession* session) {
  // Uses find rather than SwitchboardTransport so that an idle session without P2P traffic does
  // not get a transport.
  const auto it = Switchboards_.find(session);
  if (it != Switchboards_.end()) it->second->PumpFileSends();
}

void TMsnP2PLayer::SwitchboardFreed(TMsnSwitchboardSession* session) { Switchboards_.erase(session); }

// Creates the file for an accepted offer and ties it to the message. The folder is the one given
// to Accept, else the configured one, else the system's documents folder.
bool TMsnP2PLayer::OpenReceivedFile(TMsn6FileInvitation& invitation, TMsnP2PMsg& message) {
  std::filesystem::path folder = invitation.TargetFolder;
  if (folder.empty()) folder = Settings_.DocumentsFolder;
  if (folder.empty()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  }
  std::filesystem::path path;
  try {
    path = SafeJoin(folder, invitation.FileName);
  } catch (const std::exception&) {
    return false;
  }
  // A name taken in the meantime moves on to the next free one; a file is
  // never replaced.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path free = UniqueFileName(path);
    // The x mode makes fopen fail if the name exists, which closes the gap between picking a free
    // name and creating it. That failure tries the next name, up to 100 times; another error ends
    // the attempt.
    message.File.reset(std::fopen(free.c_str(), "wbx"));
    if (message.File) {
      message.FileBuffer = std::make_unique<char[]>(TMsnP2PMsg::kFileBufferBytes);
      // setvbuf must come before the first write, and the buffer has to live until the file is
      // closed. The message therefore keeps both.
      std::setvbuf(message.File.get(), message.FileBuffer.get(), _IOFBF, TMsnP2PMsg::kFileBufferBytes);
      message.FileName = free.string();
      // From here on FileName is the full path of the created file, no longer the bare name
      // offered.
      invitation.FileName = message.FileName;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Takes one chunk and joins it to its message, on disk for file data and in memory for the rest.
// The first chunk decides whether the message is taken at all; the last one passes it to
// ProcessP2PMessage.
void TMsnP2PLayer::HandleP2PPacket(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& header,
                                   uint32_t footer, std::string_view data) {
  (void)footer;
  TMsnP2PMsgList& messages = transport.Messages();
  // A message is identified by its peer and Identifier, so chunks of several messages may arrive
  // interleaved.
  TMsnP2PMsg* found = messages.Find(peer, header.Identifier);
  if (found == nullptr) {
    TMsnP2PMsg message;
    message.Header = header;
    if (header.Flags == kP2PFlagFileData) {
      const std::string invitationKey = InvitationKey(Client_->LoginID(), peer, std::to_string(header.SessionId));
      auto* invitation = dynamic_cast<TMsn6FileInvitation*>(Invitations_.FindByKey(invitationKey));
      // Data only for an offer the application accepted, never past its size.
      if (invitation == nullptr || invitation->Cancelled || !invitation->Accepted || invitation->Finished ||
          header.TotalSize != invitation->FileSize) {
        SendP2PRefusal(transport, peer, header);
        return;
      }
      if (!OpenReceivedFile(*invitation, message)) {
        // Marking the offer cancelled makes later data packets for it be refused above, instead of
        // trying to create the file again.
        invitation->Cancelled = true;
        ReportError(invitation, mfcCannotCreate);
        SendP2PRefusal(transport, peer, header);
        return;
      }
      message.InvitationKey = invitationKey;
    } else if (header.Flags == kP2PFlagMsnObject && Requests_.Find(peer, header.SessionId) == nullptr) {
      // Object data only answers a request this client made of this peer.
      SendP2PRefusal(transport, peer, header);
      return;
    } else if (header.Flags != kP2PFlagAck && header.TotalSize > kMaxP2PMemoryMessageBytes) {
      Fault(peer, "P2P message of " + std::to_string(header.TotalSize) + " bytes is over the limit");
      SendP2PRefusal(transport, peer, header);
      return;
    } else if (messages.CountOf(peer) >= TMsnCustomP2PConnection::kMaxPartialMessagesPerPeer) {
      Fault(peer, "too many P2P messages half sent");
      return;
    }
    found = &messages.Add(peer, header.Identifier, std::move(message));
  }
  TMsnP2PMsg& message = *found;
  // The offer is looked up by key for each chunk rather than kept as a pointer, as it may have
  // been cancelled or removed since the last one.
  auto* invitation = message.InvitationKey.empty()
                         ? nullptr
                         : dynamic_cast<TMsn6FileInvitation*>(Invitations_.FindByKey(message.InvitationKey));
  if (!message.InvitationKey.empty() && (invitation == nullptr || invitation->Cancelled)) {
    messages.Discard(peer, header.Identifier);
    SendP2PRefusal(transport, peer, header);
    return;
  }
  const bool isAck = header.Flags == kP2PFlagAck;
  // Chunks must arrive in order and without gaps or repeats. In a message of 3000 bytes with 2404
  // received, the next one must start at 2404 and may hold at most 596. Acknowledgements carry a
  // size but no data, so the check would be wrong for them.
  if (!isAck && (header.Offset != message.Received || header.Offset + header.Length > message.Header.TotalSize)) {
    Fault(peer, "P2P chunk at " + std::to_string(header.Offset) + " of " + std::to_string(header.Length) +
                    " bytes does not continue its message of " + std::to_string(message.Header.TotalSize));
    messages.Discard(peer, header.Identifier);
    if (invitation != nullptr) {
      invitation->Cancelled = true;
      ReportError(invitation, mfcPeerError);
    }
    return;
  }
  if (message.File) {
    if (std::fwrite(data.data(), 1, data.size(), message.File.get()) != data.size()) {
      messages.Discard(peer, header.Identifier);
      // The invitation cannot be null here: a message with an open file has a key, and a key
      // without an offer has returned above.
      invitation->Cancelled = true;
      ReportError(invitation, mfcCannotWrite);
      return;
    }
  } else {
    message.Data += data;
  }
  message.Received += data.size();
  // An acknowledgement is complete with its single packet. Other messages end when a chunk reaches
  // TotalSize; until then just the progress is reported.
  if (!isAck && header.Offset + header.Length != message.Header.TotalSize) {
    if (invitation != nullptr) ReportProgress(invitation, static_cast<int64_t>(message.Received));
    return;
  }
  // Copies the first chunk's header and rewrites it to describe the whole message, offset 0 and
  // full length. The copy, the text and wasFile are taken now because message must not be touched
  // after Remove.
  TP2PHeader whole = message.Header;
  whole.Offset = 0;
  whole.Length = static_cast<uint32_t>(std::min<uint64_t>(whole.TotalSize, 0xFFFFFFFFu));
  std::string text = std::move(message.Data);
  const bool wasFile = static_cast<bool>(message.File);
  // Writes go through a large buffer, so a full disk may show up no earlier than this flush. It
  // has to succeed before the file is reported as complete.
  if (wasFile && std::fflush(message.File.get()) != 0) {
    // The last bytes never reached the disk: no complete file to report.
    messages.Discard(peer, header.Identifier);
    invitation->Cancelled = true;
    ReportError(invitation, mfcCannotWrite);
    return;
  }
  messages.Remove(peer, header.Identifier);
  if (wasFile) {
    // Finished is set before the callbacks, so a BYE that follows is not reported as a
    // cancellation.
    invitation->Finished = true;
    ReportProgress(invitation, static_cast<int64_t>(whole.TotalSize));
    ReportCancelled(invitation, mfcComplete);
  }
  // For file data this does no more than send the acknowledgement, which tells the sending side
  // that the file arrived.
  ProcessP2PMessage(transport, peer, whole, text);
}

void TMsnP2PLayer::ProcessP2PMessage(IMsnP2PConnectionIntf& transport, const std::string& peer,
                                     const TP2PHeader& header, const std::string& message) {
  if (header.Flags == kP2PFlagAck) {
    // Signalling text travels in session 0, and nothing here waits for its acknowledgement.
    if (header.SessionId == 0) return;
    auto* invitation = dynamic_cast<TMsn6FileInvitation*>(
        Invitations_.FindByKey(InvitationKey(peer, Client_->LoginID(), std::to_string(header.SessionId))));
    // Only the acknowledgement of the whole file data ends the user's offer.
    if (invitation == nullptr || !invitation->Sender() || !invitation->Started || invitation->Finished ||
        header.AckId != invitation->DataIdentifier) {
      return;
    }
    // Set before the BYE is sent, so the peer's own BYE in return finds the offer finished and
    // does not report it as cancelled.
    invitation->Finished = true;
    ReportCancelled(invitation, mfcComplete);
    const TP2PHeader bye = SendSlpBye(transport, peer, invitation->CallId());
    invitation->ByeIdentifier = bye.Identifier;
    invitation->ByeAckId = bye.AckId;
    SendFileClosing(transport, peer, *invitation);
    return;
  }
  if (header.Flags == kP2PFlagClosing || header.Flags == kP2PFlagIgnored) return;
  // The acknowledgement confirms receipt, not success: it goes out before the object is saved or
  // the text is parsed.
  SendP2PAck(transport, peer, header);
  if (header.Flags == kP2PFlagMsnObject) {
    const TMsnP2PRequest* found = Requests_.Find(peer, header.SessionId);
    // The request was there when the first chunk came, but a refusal from the peer may have
    // removed it before the last.
    if (found == nullptr) return;
    // A copy, because the next line destroys the listed entry while its Call-ID and file name are
    // still needed.
    const TMsnP2PRequest request = *found;
    Requests_.Remove(peer, header.SessionId);
    SendSlpBye(transport, peer, request.CallId);
    try {
      WriteFileAtomically(request.FileName, message);
    } catch (const std::exception& error) {
      Fault(peer, std::string("MSN object not saved: ") + error.what());
      return;
    }
    // Reached after the file has been written, so the client can open it as soon as it is told.
    Client_->DoMsnObjDownloaded(peer, request.MsnObject, request.Type);
    return;
  }
  // Text with a session id is the data preparation before an object's data.
  if (header.Flags == kP2PFlagSlp && header.SessionId == 0 && !message.empty()) ProcessSlp(transport, peer, message);
}

// Handles one signalling message: an answer to something this client sent, a BYE, a transport
// message, or a new session request. Answers, BYEs and transport messages need an offer with that
// Call-ID from the same peer; an answer may also concern an object request.
void TMsnP2PLayer::ProcessSlp(IMsnP2PConnectionIntf& transport, const std::string& peer, const std::string& text) {
  TSlpMessage slp;
  std::string error;
  if (!ParseSlpMessage(text, slp, error)) {
    Fault(peer, error);
    return;
  }
  const TMsnStringList& h = slp.Headers;
  const std::string type = h.Value("Content-Type");
  if (slp.IsResponse) {
    TMsn6FileInvitation* invitation = OfferOf(h.Value("Call-ID"), peer);
    if (invitation == nullptr) {
      // A peer that will not send the object it was asked for.
      const TMsnP2PRequest* request = Requests_.FindByCallId(peer, h.Value("Call-ID"));
      if (request != nullptr && slp.Code != 200) Requests_.Remove(peer, request->SessionId);
      return;
    }
    if (slp.Code == 200) {
      // Only the user's own offers go on from a peer's 200.
      if (!invitation->Sender() || invitation->Cancelled) return;
      // A peer that says it listens is connected to directly, and the file is queued on those
      // connections.
      if (TextToBool(h.Value("Listening"))) {
        ConnectToPeer(peer, h, invitation);
      } else if (type != kSessionReqBody) {
        // The peer cannot listen: the user listens instead.
        if (TzMsn6DCServer* listener = OpenListener(peer)) {
          // The file is queued before the peer learns the address, so it is waiting when the peer
          // connects.
          listener->Transport().QueueFileSend(invitation);
          const std::string body = BuildListeningBody(*listener);
          SendSlpText(transport, peer,
                      BuildSlpRequest(peer, Client_->LoginID(), h.Value("Call-ID"), "", srkTransportResponse, body) +
                          "\r\n\r\n" + body);
        }
      } else {
        // The peer accepted the offer. An existing direct connection takes the file at once, and
        // so does the current transport if it is direct itself; otherwise a direct connection is
        // negotiated first.
        if (TMsnCustomP2PDirectConnection* direct = transport.IsDirect() ? nullptr : DirectTransportFor(peer)) {
          direct->QueueFileSend(invitation);
        } else if (transport.IsDirect()) {
          transport.QueueFileSend(invitation);
        } else {
          SendTransportRequest(transport, peer, invitation->Headers);
        }
        // Covers the case that no direct connection comes about: after FallbackMs the file goes
        // over the best transport then available, unless SetStarted has stopped the timer.
        if (!transport.IsDirect() && invitation->Sender()) invitation->StartFallbackTimer(Settings_.FallbackMs);
      }
    } else if (slp.Code == 500 || slp.Code == 603) {
      // An offer that has already ended is not reported a second time.
      if (!invitation->Cancelled && !invitation->Finished) {
        invitation->Cancelled = true;
        ReportCancelled(invitation, mfcCancelled);
      }
    }
    return;
  }
  if (slp.Method == "BYE") {
    TMsn6FileInvitation* invitation = OfferOf(h.Value("Call-ID"), peer);
    if (invitation == nullptr) return;
    // Worked out before Cancelled is set below, as the flag would hide whether the transfer was
    // still under way. A BYE after completion therefore ends quietly.
    const bool running = !invitation->Cancelled && !invitation->Finished;
    invitation->Cancelled = true;
    transport.DropPartialMessageOfSession(peer, static_cast<uint32_t>(DecimalOf(invitation->Cookie(), 0)));
    if (running) ReportCancelled(invitation, mfcCancelled);
    return;
  }
  if (type != kSessionReqBody) {
    TMsn6FileInvitation* invitation = OfferOf(h.Value("Call-ID"), peer);
    // A transport request for an offer nobody accepted opens nothing.
    if (invitation == nullptr || invitation->Cancelled || (!invitation->Sender() && !invitation->Accepted)) return;
    for (int i = 0; i < h.Count(); ++i) {
      const std::string name = h.NameAt(i);
      if (!name.empty()) invitation->Headers.SetValue(name, h.Value(name));
    }
    TConnectivity peerConnectivity = TConnectivity::UnknownConnect;
    // A missing Conn-Type stays UnknownConnect; text that names no known type throws and drops the
    // message.
    try {
      if (!h.Value("Conn-Type").empty()) peerConnectivity = StrToConnectivity(h.Value("Conn-Type"));
    } catch (const std::exception& e) {
      // a peer's unknown connection type ends this message only
      Fault(peer, e.what());
      return;
    }
    if (TextToBool(h.Value("Listening"))) {
      ConnectToPeer(peer, h, invitation);
      return;
    }
    const TConnectivity own = Client_->GetConnectivity();
    const bool upnp = own != TConnectivity::DirectConnect && UPnPAvailable();
    // This client listens if it is directly connected, if UPnP can open a port, or if both sides
    // have the same nonzero NetID. In that last case they share a public address, so the internal
    // addresses in the answer may be reachable.
    if (own == TConnectivity::DirectConnect || upnp || (NetId() != "0" && h.Value("NetID") == NetId())) {
      TzMsn6DCServer* listener = OpenListener(peer);
      if (listener == nullptr) return;
      // Just the offering side queues the file; a receiver opens the listener and waits for data
      // on it.
      if (invitation->Sender()) listener->Transport().QueueFileSend(invitation);
      SendSlpResponse(transport, peer, 200, BuildListeningBody(*listener), h);
    } else if (peerConnectivity != TConnectivity::DirectConnect && !TextToBool(h.Value("UPnPNat")) &&
               !TextToBool(h.Value("ICF"))) {
      // This answer has no Listening line. A receiver running this same code treats such a 200 as
      // a cue to listen itself, so the connection can be made from the other side.
      SendSlpResponse(transport, peer, 200,
                      WithNul("Bridge: TCPv1\r\nNetID: " + NetId() + "\r\nConn-Type: " + ConnectivityName(own) +
                              "\r\nUPnPNat: " + BoolToText(upnp, true) + "\r\nICF: false\r\n\r\n"),
                      h);
    } else {
      SendSlpResponse(transport, peer, 200, WithNul(kNotListeningBody), h);
    }
    return;
  }
  const std::string euf = UpperAscii(h.Value("EUF-GUID"));
  if (euf == UpperAscii(kMsnObjectEufGuid)) {
    SendMsnObject(transport, peer, h);
  } else if (euf == UpperAscii(kFileEufGuid)) {
    // The login stands in as the nick for a peer without a known one in the contact list.
    std::string nick = peer;
    if (TMsnNotificationSession* ns = Client_->NotificationSession()) {
      const std::string known = ns->AllContacts.NickOf(peer);
      if (!known.empty()) nick = known;
    }
    auto offer = std::make_unique<TMsn6FileInvitation>(this, false, h, nick, peer);
    uint64_t size = 0;
    std::string name;
    const std::string context = Base64Decode(h.Value("Context")).value_or(std::string());
    // The offer needs a readable context, a name that is not empty after cleaning and cutting, and
    // a Call-ID, since later messages are matched by it. If one is missing, the peer gets a 603.
    if (!ParseFileContext(context, size, name) ||
        (name = CutUtf8(SafeBareFileName(name), kMaxReceivedNameBytes)).empty() || offer->CallId().empty()) {
      Fault(peer, "file offer without a usable name");
      SendSessionResponse(transport, peer, 603, h);
      return;
    }
    offer->FileSize = static_cast<uint32_t>(size);
    offer->FileName = name;
    auto* invitation = static_cast<TMsn6FileInvitation*>(Invitations_.Add(std::move(offer)));
    if (invitation == nullptr || Invitations_.FindByCallId(invitation->CallId()) != nullptr) {
      if (invitation == nullptr) SendSessionResponse(transport, peer, 603, h);
      return;
    }
    // From here a BYE or transport request from the peer can find the offer.
    Invitations_.AddCallId(invitation->CallId(), invitation);
    // No answer is sent yet: the peer gets its 200 or 603 when the application calls Accept or
    // Decline.
    Client_->DoInvited(invitation);
  } else if (!euf.empty()) {
    // A session request of an unknown kind is declined; one that names no kind gets no answer
    // beyond the acknowledgement.
    SendSessionResponse(transport, peer, 603, h);
  }
}

}  // namespace yoxa
