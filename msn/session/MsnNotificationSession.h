#pragma once
// The client's connection to the MSN notification server: version and
// Passport login (or the MD5 answer), challenges, presence, the contact lists,
// mailbox counters, profile and alerts, and switchboard requests. Every event
// goes to the client's virtual operations.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QTimer>

#include "msn/net/zWininetHttp.h"
#include "msn/session/MsnContactList.h"
#include "msn/session/MsnSwitchboardSession.h"
#include "msn/session/zMsnProtocol.h"

namespace yoxa {

// 10 for "MSNP10", 9 for "MSNP9", else -1.
int ParseProtocolVersion(const std::string& word);

// The Passport HTTP client: the component plus the challenge it answers.
class TzMsnAuthHttp : public TzWininetHttp {
 public:
  using TzWininetHttp::TzWininetHttp;
  std::string Challenge;
};

class TMsnNotificationSession : public TMsnCustomSession {
 public:
  static constexpr uint32_t kClientCapabilities = 0x10000000u + 32u;

  explicit TMsnNotificationSession(TzCustomMsnClient* client);
  ~TMsnNotificationSession() override;

  void Connect(const std::string& address) override;
  void SetStatus(TMSNStatus status);
  void SetFriendlyName(const std::string& name);
  TMsnSwitchboardSession* GetSwitchboard(const std::string& login);
  TMsnSwitchboardSession* NewSwitchboard();
  TMsnSwitchboardSession* FindSwitchboard(const std::string& requestId) const;
  void RequestMailUrls();
  virtual void UserStatusChanged(TMSNStatus status, const std::string& login, bool initial,
                                 const std::string& msnObject, int32_t clientId, const std::string& nick);
  virtual void UserOffline(const std::string& login);

  TMSNStatus OwnStatus = msOffline;
  std::string OwnScreenName;
  int ProtocolVersion = -1;
  bool LoggedIn = false;
  TMSNStatus InitialStatus = msOnline;

  TMSNContactList AllContacts;
  TMSNContactList ForwardList{&AllContacts}, ReverseList{&AllContacts}, AllowList{&AllContacts},
      BlockList{&AllContacts};
  TMsnGroupList Groups;
  uint32_t ListVersion = 0;
  int AnnouncedContacts = 0;
  int ReceivedContacts = 0;
  std::string LastListedLogin;
  bool AllowAll = false;
  bool AskOnAdd = false;
  TMsnContact OwnContact;

  int32_t UnreadCount = 0;
  std::string InboxPostUrl;
  TMsnStringList Profile;
  bool EmailEnabled = false;
  struct TMailSlot {
    std::string RequestId, RedirectPath, LoginAddress, Number;
  };
  std::array<TMailSlot, 3> MailSlots;  // INBOX, COMPOSE, FOLDERS

  std::string DALogin, DAReg, DAProperties;
  TzMsnAuthHttp* PassportHttp() const { return Passport_.get(); }
  TSBSessionList& Switchboards() { return Switchboards_; }

 protected:
  bool ProcessCommand(const std::string& line) override;
  void _OnConnect() override;
  void DoDisconnect() override;
  void DoConnectError() override;

 private:
  void SendVersion();
  void PassportLogin(const std::string& challenge);
  void PassportDocumentCompleted(TzWininetHttp* http);
  // Ends a Passport attempt that cannot succeed: the login is reported failed.
  void PassportFailed();
  // A login that failed ends the session too: the client and its module see
  // one end, not a connection left open and logged out.
  void CloseAfterFailedLogin();
  void LoginFailed();
  void HandleAlert(const std::string& payload);
  void HandleMsg(const std::string& payload);
  bool HandleListCommand(const std::vector<std::string>& words);
  void HandleAddContact(const std::vector<std::string>& words);
  void HandleRemove(const std::vector<std::string>& words);
  void ApplyContactProperty(const std::vector<std::string>& words, TMsnContact& contact);
  void StoreGroup(const std::string& name, const std::string& id);
  void ListComplete();
  void ReportAddedYou();
  void Send(const std::string& text) { SendText(text); }

  std::unique_ptr<TzMsnAuthHttp> Passport_;
  int PassportRedirects_ = 0;
  // The transaction id of our own "USR ... I" line still waiting for its
  // answer; an MD5 answer goes only to a reply of that id, once.
  std::string PendingUsrId_;
  bool Md5Answered_ = false;
  TSBSessionList Switchboards_;
  QTimer LoginTimer_;
};

}  // namespace yoxa
