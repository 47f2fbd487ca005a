/*
 * Sends a text to the contacts on an MSN account's forward list, logging in first when needed.
 * State_ moves from idle through logging in to logged in. Until the forward list arrives, texts
 * wait in Slots_; afterwards they go straight to the remembered Contacts_. Client events drive the
 * state back to idle on a disconnect or protocol error, and texts that could not be delivered are
 * gathered into one delayed notice. Several steps serve other events while they wait, so they
 * check Alive_ and the session again before going on.
 */
#include "shell/msn/MSNMsgUnit.h"

#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/session/MessageBoxService.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/msn/GetMSNLoginInfoUnit.h"

namespace yoxa {

TMSNDataModule* MSNDataModule = nullptr;

TMSNDataModule::TMSNDataModule(TMSNDataModuleCollaborators with)
    : With_(std::move(with)),
      MSNClient_(std::make_unique<TzMSNClient>(With_.Settings ? *With_.Settings : MsnSettings())) {
  // The client's events come from its sockets' handlers: nothing may leave them.
  MSNClient_->OnDisconnected = [this](TzCustomImClient*) { GuardEvent([this] { MSNClientDisconnected(); }); };
  MSNClient_->OnServerListRecv = [this](TzCustomMsnClient*, TMSNContactListType kind) {
    GuardEvent([this, kind] { MSNClientServerListRecv(kind); });
  };
  MSNClient_->OnProtocolError = [this](TzCustomMsnClient*, int code, uint32_t tid) {
    GuardEvent([this, code, tid] { MSNClientProtocolError(code, tid); });
  };
  MSNClient_->OnConnectionError = [this](TzCustomImClient*, TzCustomConnection*, int code, const std::string& message) {
    GuardEvent([this, code, &message] { MSNClientConnectionError(code, message); });
  };
  MSNClient_->OnSBTextsNotSent = [this](TzCustomMsnClient*, TMsnSwitchboardSession* session,
                                        const std::vector<std::string>& texts) {
    GuardEvent([this, session, &texts] {
      // Without a session there are no names to give; the notice then lists the texts without a
      // recipient line.
      MSNClientTextsNotSent(session != nullptr ? session->Invitees() : std::vector<std::string>{}, texts);
    });
  };
}

// Clearing the flag first tells a pending timer or an interrupted wait, which hold their own
// copies of the pointer, that the module is gone. The handlers are removed so that the client's
// own teardown cannot call back into a half-destroyed module.
TMSNDataModule::~TMSNDataModule() {
  *Alive_ = false;
  MSNClient_->OnDisconnected = nullptr;
  MSNClient_->OnServerListRecv = nullptr;
  MSNClient_->OnProtocolError = nullptr;
  MSNClient_->OnConnectionError = nullptr;
  MSNClient_->OnSBTextsNotSent = nullptr;
  if (WaitHintShown_) CloseWaitHint();
}

void TMSNDataModule::ShowMessage(const std::string& utf8) {
  if (With_.ShowMessage) {
    With_.ShowMessage(Utf8ToGbk(utf8));
  } else {
    ShowMessageBox(Utf8ToGbk(utf8), SystemNoticeCaption(), kMessageBoxInformation);
  }
}

void TMSNDataModule::EmptySlots() {
  for (auto& slot : Slots_) slot.clear();
}

void TMSNDataModule::SendTo(const std::string& contact, const std::vector<std::u16string>& texts) {
  if (texts.empty()) return;
  // One switchboard for all of a contact's texts: a new one holds them in
  // order until the contact joins, where one per text would race.
  TMsnSwitchboardSession* session = MSNClient_->GetSwitchboard(contact);
  if (session == nullptr) return;
  for (const auto& text : texts) session->SendText(text);
}

void TMSNDataModule::SendMsnTextToContacts(const std::u16string& text, const std::string& login,
                                           const std::string& password) {
  std::string account = login;
  std::string secret = password;
  // If either part is missing, both are replaced together: from the saved login when the user
  // chose to keep it, otherwise from the dialog, which also updates KeepLogin_. A login given
  // without a password is therefore not used by itself.
  if (account.empty() || secret.empty()) {
    if (KeepLogin_ && !SavedLogin_.empty()) {
      account = SavedLogin_;
      secret = SavedPassword_;
    } else {
      if (With_.GetLoginInfo) {
        With_.GetLoginInfo(account, secret, KeepLogin_);
      } else {
        GetMSNLoginInfo(account, secret, KeepLogin_);
      }
      if (account.empty()) return;
    }
  }
  switch (State_) {
    case stIdle:
      // Texts left by a failed login wait before it, so slot 1 is not simply
      // overwritten; with all ten slots taken the text is dropped.
      for (auto& slot : Slots_) {
        if (slot.empty()) {
          slot = text;
          break;
        }
      }
      Login(account, secret);
      break;
    case stLoggingIn:
      // Another account's text has no login to wait for: it is dropped, as is
      // an eleventh text.
      if (account != SavedLogin_) return;
      for (auto& slot : Slots_) {
        if (slot.empty()) {
          slot = text;
          break;
        }
      }
      break;
    case stLoggedIn:
      if (account == SavedLogin_) {
        // The forward list was remembered when it arrived, so no new login or list is needed for
        // the same account.
        for (const std::string& contact : Contacts_) SendTo(contact, {text});
        ShowMessage("消息已发送！");
      } else {
        // Contacts and waiting texts belong to the previous account. They are dropped so that the
        // new account's list receives this text alone.
        Contacts_.clear();
        EmptySlots();
        Slots_[0] = text;
        Login(account, secret);
      }
      break;
  }
}

void TMSNDataModule::Login(const std::string& login, const std::string& password) {
  SavedLogin_ = login;
  SavedPassword_ = password;
  // The state is set before Connect because a handler may run inside that call and put it back to
  // idle. Setting it afterwards would overwrite that result and leave the wait popup standing.
  State_ = stLoggingIn;
  MSNClient_->SetLoginID(login);
  MSNClient_->SetLoginPass(password);
  MSNClient_->Connect(msOnline);
  // A connection refused at once has already brought the module back to idle.
  if (State_ == stLoggingIn) {
    ShowWaitHint(Utf8ToGbk("正在登录MSN..."), true);
    WaitHintShown_ = true;
  }
}

void TMSNDataModule::MSNClientServerListRecv(TMSNContactListType kind) {
  if (kind != clFL) return;
  TMsnNotificationSession* session = MSNClient_->NotificationSession();
  if (WaitHintShown_) SetWaitHintText(Utf8ToGbk("发送MSN消息..."));
  // This local copy keeps the flag readable even if the module is destroyed during the wait; no
  // member may be touched before it has been checked.
  const std::shared_ptr<bool> alive = Alive_;
  SleepWithMessages(With_.SendDelayMs);
  if (!*alive) return;
  // The wait served other events: a login that ended or was replaced meanwhile
  // keeps its texts in their slots for the next one.
  if (session == nullptr || MSNClient_->NotificationSession() != session || !MSNClient_->GetLoggedIn()) return;
  // The slots are read after the wait, so a text queued during it still goes out with this login.
  std::vector<std::u16string> texts;
  for (const auto& slot : Slots_) {
    if (!slot.empty()) texts.push_back(slot);
  }
  Contacts_.clear();
  for (int i = 0; i < session->ForwardList.Count(); ++i) {
    const std::string contact = session->ForwardList.LoginAt(i);
    SendTo(contact, texts);
    Contacts_.push_back(contact);
  }
  // The slots are emptied only once their texts have been handed over; the early returns above
  // leave them filled.
  EmptySlots();
  State_ = stLoggedIn;
  if (WaitHintShown_) {
    WaitHintShown_ = false;
    CloseWaitHint();
  }
}

// Slots_ and the saved login are left alone, so waiting texts go out after the next successful
// login.
void TMSNDataModule::MSNClientDisconnected() {
  Contacts_.clear();
  State_ = stIdle;
  // A connection that fails or drops during the login ends its wait popup too.
  if (WaitHintShown_) {
    WaitHintShown_ = false;
    CloseWaitHint();
  }
}

void TMSNDataModule::MSNClientProtocolError(int errorCode, uint32_t) {
  State_ = stIdle;
  // The popup is closed before the message box below opens.
  if (WaitHintShown_) {
    WaitHintShown_ = false;
    CloseWaitHint();
  }
  // Only a refused login is forgotten, which makes the next send without credentials ask again.
  // Other protocol errors keep the saved login.
  if (errorCode == TzCustomMsnClient::kErrorPassportRefused) {
    ShowMessage("MSN登录失败，可能用户名或密码有误！");
    SavedLogin_.clear();
    SavedPassword_.clear();
    KeepLogin_ = false;
  }
}

void TMSNDataModule::MSNClientConnectionError(int code, const std::string& message) {
  std::fprintf(stderr, "MSN: session ended by error %d: %s\n", code, message.c_str());
}

void TMSNDataModule::MSNClientTextsNotSent(const std::vector<std::string>& contacts,
                                           const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  // Read before the insertion below: a list that already has entries means a notice is already
  // scheduled, and this report joins it.
  const bool noticeWaiting = !NotSent_.empty();
  // Reports with equal texts share an entry. If "hi" fails for a and later for b, one entry names
  // both, and a second report for a adds nothing.
  auto same = std::find_if(NotSent_.begin(), NotSent_.end(),
                           [&texts](const TMsnTextsNotSent& entry) { return entry.Texts == texts; });
  if (same == NotSent_.end()) same = NotSent_.insert(NotSent_.end(), TMsnTextsNotSent{texts, {}});
  for (const std::string& contact : contacts) {
    if (std::find(same->Contacts.begin(), same->Contacts.end(), contact) == same->Contacts.end()) {
      same->Contacts.push_back(contact);
    }
  }
  if (noticeWaiting) return;
  // Shown once the event is over: the box waits for the user, and the
  // conversation that reported stays in the client's hands meanwhile.
  QTimer::singleShot(With_.NotSentNoticeDelayMs, [this, alive = Alive_] {
    if (*alive) GuardEvent([this] { ShowTextsNotSent(); });
  });
}

void TMSNDataModule::ShowTextsNotSent() {
  std::vector<TMsnTextsNotSent> notSent;
  // Taking the list out first leaves NotSent_ empty, so a report that comes in while the message
  // box is open schedules a notice of its own.
  notSent.swap(NotSent_);
  // The contacts in the order of the forward list they were sent from.
  const auto place = [this](const std::string& contact) {
    // A contact no longer in Contacts_ gets the end position and sorts last; the stable sort keeps
    // such contacts in the order they were reported.
    return std::find(Contacts_.begin(), Contacts_.end(), contact) - Contacts_.begin();
  };
  for (TMsnTextsNotSent& entry : notSent) {
    std::stable_sort(entry.Contacts.begin(), entry.Contacts.end(),
                     [&place](const std::string& a, const std::string& b) { return place(a) < place(b); });
  }
  if (!notSent.empty()) ShowMessage(TextsNotSentNotice(notSent));
}

std::string TextsNotSentNotice(const std::vector<TMsnTextsNotSent>& notSent) {
  std::string notice = "以下MSN消息没有发出，对方没有加入对话：";
  for (const TMsnTextsNotSent& entry : notSent) {
    if (!entry.Contacts.empty()) {
      notice += "\n发给";
      for (size_t i = 0; i < entry.Contacts.size() && i < kMsnNotSentContactsNamed; ++i) {
        notice += (i == 0 ? " " : "、") + entry.Contacts[i];
      }
      if (entry.Contacts.size() > kMsnNotSentContactsNamed) {
        // The number is the total of contacts, including those already named, not the remainder.
        notice += " 等" + std::to_string(entry.Contacts.size()) + "位联系人";
      }
      notice += "：";
    }
    for (const std::string& text : entry.Texts) notice += "\n" + text;
  }
  return notice;
}

void SendMsnTextToContacts(const std::u16string& text, const std::string& login, const std::string& password) {
  // Without a module the text is dropped silently.
  if (MSNDataModule != nullptr) MSNDataModule->SendMsnTextToContacts(text, login, password);
}

TMSNDataModuleOwner::TMSNDataModuleOwner(const std::filesystem::path& configFile) {
  const TIniFile ini(configFile);
  if (!ini.LoadError().empty()) {
    std::fprintf(stderr, "MSN settings of %s: %s\n", configFile.c_str(), ini.LoadError().c_str());
  }
  // The settings must be in place before the module is created, because its constructor falls back
  // on MsnSettings(). A load error is only reported, and start-up goes on.
  SetMsnSettings(LoadMsnSettings(ini));
  Module_ = std::make_unique<TMSNDataModule>();
  MSNDataModule = Module_.get();
}

TMSNDataModuleOwner::~TMSNDataModuleOwner() {
  // The global is cleared first, so a send requested during the teardown does nothing.
  MSNDataModule = nullptr;
  Module_.reset();
}

}  // namespace yoxa
