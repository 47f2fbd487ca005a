/*
 * Keeps file offers and carries out what the application decides about them. An invitation is
 * listed under a key made of both logins and its cookie, and an MSNSLP offer can also be found by
 * Call-ID through a second map that does not own it. Accept, Decline and Cancel set their flags
 * first, which blocks a second answer, and then send over whichever transport the layer has for
 * the peer. The layer reads the same flags when answers and data arrive.
 */
#include "msn/p2p/MsnInvitation.h"

#include "msn/core/IMCommonU.h"
#include "msn/p2p/MsnP2PConnection.h"
#include "msn/session/MsnCustomClient.h"

namespace yoxa {

TCustomInvitation::TCustomInvitation(TInvitationList* list, bool sender, std::string cookie, std::string nick,
                                     std::string peerLogin)
    : List_(list),
      PeerLogin_(Utf8LowerCase(peerLogin)),
      PeerNick_(std::move(nick)),
      Cookie_(std::move(cookie)),
      Sender_(sender) {
  (void)List_;
}

TMsn6FileInvitation::TMsn6FileInvitation(TMsnP2PLayer* layer, bool sender, const TMsnStringList& headers,
                                         std::string nick, std::string peerLogin)
    : TFileInvitation(&layer->Invitations(), sender, headers.Value("SessionID"), std::move(nick), std::move(peerLogin)),
      Headers(headers),
      Layer_(layer),
      CallId_(headers.Value("Call-ID")) {
  const std::string user = layer->Client()->LoginID();
  // The receiving login comes first in the key and the offering login second: the user's offer of
  // session 77 to bob is keyed (bob, user, 77), bob's offer to the user (user, bob, 77). The
  // layer's lookups depend on this order.
  SetKey(sender ? InvitationKey(PeerLogin(), user, Cookie()) : InvitationKey(user, PeerLogin(), Cookie()));
}

TMsn6FileInvitation::~TMsn6FileInvitation() {
  if (List() != nullptr) List()->RemoveCallId(CallId_);
}

void TMsn6FileInvitation::Accept(const std::filesystem::path& folder) {
  if (Sender() || Accepted || Cancelled) return;
  Accepted = true;
  TargetFolder = folder;
  if (IMsnP2PConnectionIntf* transport = Layer_->TransportFor(PeerLogin())) {
    Layer_->SendSessionResponse(*transport, PeerLogin(), 200, Headers);
  }
}

void TMsn6FileInvitation::Decline() {
  if (Sender() || Accepted || Cancelled) return;
  Cancelled = true;
  if (IMsnP2PConnectionIntf* transport = Layer_->TransportFor(PeerLogin())) {
    Layer_->SendSessionResponse(*transport, PeerLogin(), 603, Headers);
  }
}

void TMsn6FileInvitation::Cancel() {
  if (Cancelled) return;
  Cancelled = true;
  Fallback_.reset();
  if (IMsnP2PConnectionIntf* transport = Layer_->TransportFor(PeerLogin())) {
    Layer_->SendSlpBye(*transport, PeerLogin(), CallId_);
    if (!Sender()) {
      // A receiver also drops the half-received data of this session; the cookie is the session id
      // as decimal text.
      transport->DropPartialMessageOfSession(PeerLogin(), static_cast<uint32_t>(DecimalOf(Cookie(), 0)));
    }
  }
}

void TMsn6FileInvitation::SetStarted() {
  Started = true;
  Fallback_.reset();
}

void TMsn6FileInvitation::StartFallbackTimer(int fallbackMs) {
  if (Cancelled || Started || Fallback_) return;
  Fallback_ = std::make_unique<QTimer>();
  Fallback_->setSingleShot(true);
  QObject::connect(Fallback_.get(), &QTimer::timeout, [this] {
    // The timer is still emitting its own timeout here, so it is handed to the event loop for
    // deletion instead of being destroyed on the spot.
    Fallback_.release()->deleteLater();
    if (Cancelled || Started) return;
    IMsnP2PConnectionIntf* transport = Layer_->TransportFor(PeerLogin());
    if (transport != nullptr) transport->QueueFileSend(this);
  });
  Fallback_->start(fallbackMs);
}

TCustomInvitation* TInvitationList::FindByKey(const std::string& key) const {
  const auto it = ByKey_.find(key);
  return it == ByKey_.end() ? nullptr : it->second.get();
}

TMsn6FileInvitation* TInvitationList::FindByCallId(const std::string& callId) const {
  if (callId.empty()) return nullptr;
  const auto it = ByCallId_.find(callId);
  return it == ByCallId_.end() ? nullptr : it->second;
}

void TInvitationList::AddCallId(const std::string& callId, TMsn6FileInvitation* invitation) {
  if (!callId.empty()) ByCallId_[callId] = invitation;
}

void TInvitationList::RemoveCallId(const std::string& callId) { ByCallId_.erase(callId); }

TCustomInvitation* TInvitationList::Add(std::unique_ptr<TCustomInvitation> invitation) {
  if (ByKey_.size() >= kMaxInvitations || ByKey_.count(invitation->Key()) != 0) return nullptr;
  TCustomInvitation* added = invitation.get();
  ByKey_.emplace(added->Key(), std::move(invitation));
  return added;
}

void TInvitationList::Clear() {
  // The invitations are freed from a local map while ByCallId_ still exists, because the MSNSLP
  // ones call RemoveCallId from their destructor.
  auto invitations = std::move(ByKey_);
  ByKey_.clear();
  invitations.clear();
  ByCallId_.clear();
}

}  // namespace yoxa
