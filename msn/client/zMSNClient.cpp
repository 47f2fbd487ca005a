/*
 * Runs each login on a session of its own: connecting first retires the current session, then
 * builds and starts a new one against the stored host and port. Questions about login state,
 * screen name or conversations go to the current session and get false, an empty string or null
 * when there is none.
 */
#include "msn/client/zMSNClient.h"

#include <QTimer>

#include "msn/p2p/MsnP2PConnection.h"

namespace yoxa {

std::u16string TzMsnInterface::GetLoginID() { return Utf8ToUtf16(Client_->LoginID()); }

bool TzMsnInterface::GetLoggedIn() { return Client_->GetLoggedIn(); }

TzMSNClient::TzMSNClient(TMsnSettings settings) : TzCustomMsnClient(std::move(settings)) {
  Host = Settings_.DispatchHost;
  Port = Settings_.DispatchPort;
  Session_ = new TMsnNotificationSession(this);
  P2PLayer_ = std::make_unique<TMsnP2PLayer>(this);
  DefaultPeerLayer = P2PLayer_.get();
}

TzMSNClient::~TzMSNClient() {
  // Sessions go here in the body, while the peer-to-peer layer, a member, still exists.
  delete Session_;
  Session_ = nullptr;
  Retired_.clear();
}

void TzMSNClient::FreeSession() {
  if (Session_ == nullptr) return;
  // The old session may be inside one of its own events (a handler that
  // starts another login): it is silenced now and freed on a later turn.
  TMsnNotificationSession* old = Session_;
  // Cleared before the disconnect below, so code reached from it finds no current session and
  // GetLoggedIn returns false.
  Session_ = nullptr;
  old->OnDataRecv = nullptr;
  old->OnDataSent = nullptr;
  old->OnDisconnect = nullptr;
  old->OnSessionClosed = nullptr;
  old->Switchboards().Clear();
  old->Disconnect();
  Retired_.emplace_back(old);
  QTimer::singleShot(0, [retired = &Retired_, old] {
    std::erase_if(*retired, [old](const auto& session) { return session.get() == old; });
  });
}

void TzMSNClient::Connect(TMSNStatus initialStatus) {
  FreeSession();
  Session_ = new TMsnNotificationSession(this);
  SetDisplayPicture(DisplayPictureFile_);
  Session_->InitialStatus = initialStatus;
  Session_->Connect(Host + ":" + std::to_string(Port));
}

bool TzMSNClient::GetLoggedIn() const { return Session_ != nullptr && Session_->LoggedIn; }

std::string TzMSNClient::GetScreenName() const { return Session_ != nullptr ? Session_->OwnScreenName : std::string(); }

void TzMSNClient::SetScreenName(const std::string& value) {
  TzCustomMsnClient::SetScreenName(value);
  // The name goes to the base class even when offline; GetLoggedIn also rules out a null Session_
  // here.
  if (GetLoggedIn()) Session_->SetFriendlyName(value);
}

TMsnSwitchboardSession* TzMSNClient::GetSwitchboard(const std::string& login) {
  return Session_ != nullptr ? Session_->GetSwitchboard(login) : nullptr;
}

}  // namespace yoxa
