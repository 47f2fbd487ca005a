#pragma once
// The broadcast module: the client's one use of MSN, sending one short text
// (a recommendation with its link) to every contact of the user's MSN forward
// list. It asks for the MSN login when none is known, keeps texts sent during
// the login in ten slots, and keeps the login in memory only. One instance,
// MSNDataModule, lives from the start to the end of the program; everything
// runs on the UI thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "msn/client/zMSNClient.h"

namespace yoxa {

inline constexpr int kMsnTextSlots = 10;
// The pause between the forward list's arrival and the first text.
inline constexpr int kMsnSendDelayMs = 1000;
// Conversations nobody joined close within moments of each other (one per
// contact, started together): their texts are told in one notice after this.
inline constexpr int kMsnNotSentNoticeDelayMs = 1000;
// A notice names this many contacts of one set of texts, then how many more.
inline constexpr size_t kMsnNotSentContactsNamed = 5;

struct TMSNDataModuleCollaborators {
  // The client's settings; none: MsnSettings().
  std::optional<TMsnSettings> Settings;
  // Asks for the MSN login (GetMSNLoginInfo's shape); none: GetMSNLoginInfo.
  std::function<void(std::string& login, std::string& password, bool& keep)> GetLoginInfo;
  // The module's notices (GBK); none: the skinned message box with the
  // caption "系统提示信息" and the information picture.
  std::function<void(const std::string& text)> ShowMessage;
  int SendDelayMs = kMsnSendDelayMs;
  int NotSentNoticeDelayMs = kMsnNotSentNoticeDelayMs;
};

// Texts that never reached the contacts named (their conversation closed with
// nobody joined); UTF-8.
struct TMsnTextsNotSent {
  std::vector<std::string> Texts;
  std::vector<std::string> Contacts;
};
// The notice that tells the user which texts were not sent to whom (UTF-8).
std::string TextsNotSentNotice(const std::vector<TMsnTextsNotSent>& notSent);

class TMSNDataModule {
 public:
  enum TState : uint8_t { stIdle = 0, stLoggingIn = 1, stLoggedIn = 2 };

  // Prepares the empty contact list; connects to nothing until a send.
  explicit TMSNDataModule(TMSNDataModuleCollaborators with = {});
  TMSNDataModule(const TMSNDataModule&) = delete;
  TMSNDataModule& operator=(const TMSNDataModule&) = delete;
  ~TMSNDataModule();

  // Queues or sends text to every forward-list contact. login and password
  // (UTF-8) may be empty: then the kept login, else the login dialog.
  void SendMsnTextToContacts(const std::u16string& text, const std::string& login, const std::string& password);
  // Starts a login of that account under the wait popup.
  void Login(const std::string& login, const std::string& password);

  // The client's events.
  void MSNClientServerListRecv(TMSNContactListType kind);
  void MSNClientDisconnected();
  void MSNClientProtocolError(int errorCode, uint32_t tid);
  // Why a session ended (its disconnection follows): logged.
  void MSNClientConnectionError(int code, const std::string& message);
  // Texts of a conversation nobody joined: told to the user, with those of
  // the other conversations that close meanwhile, in one notice.
  void MSNClientTextsNotSent(const std::vector<std::string>& contacts, const std::vector<std::string>& texts);

  TState State() const { return State_; }
  // Logins the current MSN login has sent to, in forward-list order.
  const std::vector<std::string>& Contacts() const { return Contacts_; }
  const std::array<std::u16string, kMsnTextSlots>& Slots() const { return Slots_; }
  const std::string& SavedLogin() const { return SavedLogin_; }
  bool KeepLogin() const { return KeepLogin_; }
  TzMSNClient& MSNClient() { return *MSNClient_; }

 private:
  void ShowMessage(const std::string& utf8);
  void ShowTextsNotSent();
  void EmptySlots();
  // Sends the texts to one contact on one switchboard, in order.
  void SendTo(const std::string& contact, const std::vector<std::u16string>& texts);

  TMSNDataModuleCollaborators With_;
  std::unique_ptr<TzMSNClient> MSNClient_;
  std::vector<std::string> Contacts_;
  std::string SavedLogin_;
  std::string SavedPassword_;  // memory only: never written or logged
  bool KeepLogin_ = false;
  TState State_ = stIdle;
  // Texts waiting for the login, as wide text so that they go out unchanged.
  std::array<std::u16string, kMsnTextSlots> Slots_;
  bool WaitHintShown_ = false;
  // Texts not sent that the next notice tells, by set of texts.
  std::vector<TMsnTextsNotSent> NotSent_;
  // Cleared by the destructor: a handler waiting with messages sees it.
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
};

// The module while the program runs (null before the start and after the stop).
extern TMSNDataModule* MSNDataModule;

// The module's send, for the recommendation dialogs; nothing without a module.
void SendMsnTextToContacts(const std::u16string& text, const std::string& login, const std::string& password);

// The program start's step: the MSN settings from the install's bin/Config.ini
// (section "MSN"; a missing or unreadable file leaves the built-in values),
// then the module, set as MSNDataModule until it is freed.
class TMSNDataModuleOwner {
 public:
  explicit TMSNDataModuleOwner(const std::filesystem::path& configFile);
  TMSNDataModuleOwner(const TMSNDataModuleOwner&) = delete;
  TMSNDataModuleOwner& operator=(const TMSNDataModuleOwner&) = delete;
  ~TMSNDataModuleOwner();

 private:
  std::unique_ptr<TMSNDataModule> Module_;
};

}  // namespace yoxa
