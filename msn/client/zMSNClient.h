#pragma once
// The MSN Messenger client component: owns the notification session (a new
// one for every login) and answers what other code asks of the client:
// logged in or not, the screen name, the conversation with one contact.
#include <memory>
#include <string>
#include <vector>

#include "msn/core/IMCommonU.h"
#include "msn/session/MsnCustomClient.h"
#include "msn/session/MsnNotificationSession.h"

namespace yoxa {

class TzMSNClient;
class TMsnP2PLayer;

class TzMsnInterface : public IW6Im {
 public:
  explicit TzMsnInterface(TzMSNClient* client) : Client_(client) {}
  int GetClientKind() override { return 3; }
  std::u16string GetLoginID() override;
  bool GetLoggedIn() override;

 private:
  TzMSNClient* Client_;
};

class TzMSNClient : public TzCustomMsnClient {
 public:
  explicit TzMSNClient(TMsnSettings settings = MsnSettings());
  ~TzMSNClient() override;

  // Starts a login: a fresh session that announces initialStatus once the
  // contact list is in. A live session is dropped without a sign-out.
  void Connect(TMSNStatus initialStatus);
  bool GetLoggedIn() const;
  std::string GetScreenName() const override;
  void SetScreenName(const std::string& value) override;
  TMsnSwitchboardSession* GetSwitchboard(const std::string& login);
  IW6Im* Interface() { return &Interface_; }
  // The client's own peer-to-peer layer, so that peers' display-picture
  // requests and file offers are answered (offers stay pending until the
  // application accepts them). A layer made for this client takes over while
  // it lives.
  TMsnP2PLayer& P2PLayer() { return *P2PLayer_; }

 private:
  void FreeSession();
  TzMsnInterface Interface_{this};
  // Outlives the sessions, which report their end to it.
  std::unique_ptr<TMsnP2PLayer> P2PLayer_;
  // Sessions replaced while one of their own events was running; freed once
  // the event loop has left them.
  std::vector<std::unique_ptr<TMsnNotificationSession>> Retired_;
};

}  // namespace yoxa
