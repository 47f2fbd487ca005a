/*
 * Runs the login and the later traffic of the notification connection as a chain of replies: each
 * answer handled in ProcessCommand triggers the next request. Connect leads to VER, then CVR, then
 * USR, which is settled either by an MD5 digest or by an HTTPS exchange that ends in a ticket. USR
 * OK sets LoggedIn and asks for the contact lists, and the last announced contact makes
 * ListComplete publish the initial status. ProtocolVersion, set by the VER reply, decides which
 * word positions the later handlers read. Contact events update the list objects and are passed on
 * to the client object, which has to outlive the session.
 */
#include "msn/session/MsnNotificationSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "msn/core/zEncode.h"
#include "msn/core/zString.h"
#include "msn/core/zXmlNodeU.h"
#include "msn/session/MsnCustomClient.h"

namespace yoxa {

namespace {

using TWords = std::vector<std::string>;

// A missing word reads as an empty string, so the handlers below can index by position without
// checking how many words the server sent.
std::string Word(const TWords& words, size_t index) { return index < words.size() ? words[index] : std::string(); }
std::string Last(const TWords& words) { return words.empty() ? std::string() : words.back(); }
std::string SecondLast(const TWords& words) { return words.size() < 2 ? std::string() : words[words.size() - 2]; }
uint32_t Number(const std::string& word) { return static_cast<uint32_t>(DecimalOf(word, 0)); }
// URL-decoded; the library keeps wide texts as UTF-8, so no further step.
std::string Decoded(const std::string& word) { return UrlDecodeText(word); }

std::string LowerAscii(std::string text) {
  // The cast to unsigned char matters: std::tolower has undefined behaviour for negative values,
  // which bytes above 127 give where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// The -1 for an unknown word fails both the >= 8 and the >= 10 tests, so after such a VER reply
// the CVR answer sends no USR and the login timer ends the attempt.
int ParseProtocolVersion(const std::string& word) {
  if (word == "MSNP10") return 10;
  if (word == "MSNP9") return 9;
  return -1;
}

TMsnNotificationSession::TMsnNotificationSession(TzCustomMsnClient* client) : TMsnCustomSession(client) {
  SetDefaultPort(1863);
  // These callbacks capture the raw client pointer, not the session, so the client must stay alive
  // for as long as they can fire.
  OnDataRecv = [client](TzCustomConnection*, const char* buffer, size_t length) { client->DoDataRecv(buffer, length); };
  OnDataSent = [client](TzCustomConnection*, const char* buffer, size_t length) { client->DoDataSent(buffer, length); };
  OnDisconnect = [client](TzCustomConnection*) { client->DoDisconnected(); };
  OnSessionClosed = [client](TMsnCustomConnection*) { client->DoSelfOffline(); };
  // One timer covers the whole login, from Connect to USR OK. It is not stopped on success; the
  // LoggedIn test makes a late timeout do nothing.
  LoginTimer_.setSingleShot(true);
  QObject::connect(&LoginTimer_, &QTimer::timeout, [this] {
    if (!LoggedIn) {
      LoginFailed();
      Disconnect();
    }
  });
}

TMsnNotificationSession::~TMsnNotificationSession() {
  // The callbacks are dropped before the members are torn down, so closing the switchboards or the
  // HTTP client cannot report a disconnect to the client from a half-destroyed session.
  OnDisconnect = nullptr;
  OnSessionClosed = nullptr;
  Switchboards_.Clear();
  Passport_.reset();
}

// Also reached from an XFR NS reply, so everything tied to the previous server is reset: unread
// bytes, the pending USR id and the MD5 flag. The timer restarts too, which gives the new server
// the full timeout. ListVersion 0 is what the later SYN sends.
void TMsnNotificationSession::Connect(const std::string& address) {
  ListVersion = 0;
  ReceiveBuffer().clear();
  PendingUsrId_.clear();
  Md5Answered_ = false;
  LoginTimer_.start(Client_->Settings().LoginTimeoutMs);
  TMsnCustomSession::Connect(address);
}

void TMsnNotificationSession::_OnConnect() {
  LoggedIn = false;
  TMsnCustomSession::_OnConnect();
  SendVersion();
}

void TMsnNotificationSession::DoConnectError() {
  // Read before the base handler runs, so that it describes the connection as it was when the
  // error came in.
  const bool wasOpen = GetConnected() || Connecting();
  TMsnCustomSession::DoConnectError();
  Client_->DoConnectError();
  // A refused or failed connection ends the session as a drop would.
  if (wasOpen) DoDisconnect();
}

// Common end of a session. The state goes to offline before the client is told, so a client that
// reads OwnStatus or LoggedIn in the callback sees the final values. The Passport client is closed
// and its callbacks cleared but the object is kept, and PassportLogin sets the callbacks again on
// the next attempt.
void TMsnNotificationSession::DoDisconnect() {
  LoginTimer_.stop();
  LoggedIn = false;
  OwnStatus = msOffline;
  TMsnCustomSession::DoDisconnect();
  Switchboards_.Clear();
  if (Passport_) {
    Passport_->Close();
    Passport_->OnDocumentCompleted = nullptr;
    Passport_->OnError = nullptr;
  }
  Client_->DoSelfStatusChanged(msOffline);
}

// The VER line offers MSNP10 before MSNP9; the reply's third word tells which one was taken.
void TMsnNotificationSession::SendVersion() { Send("VER " + Client_->NextTransactionId() + " MSNP10 MSNP9 CVR0\r\n"); }

// Going offline is a disconnect, not a CHG. For other values OwnStatus is left alone here and
// changes when the server echoes the CHG.
void TMsnNotificationSession::SetStatus(TMSNStatus status) {
  if (status != msOffline) {
    // 0x10000000 + 32 prints as 268435488, nine digits; even the largest 32-bit value needs ten
    // digits and the terminator, so 16 bytes are enough.
    char caps[16];
    std::snprintf(caps, sizeof caps, "%u", kClientCapabilities);
    Send("CHG " + Client_->NextTransactionId() + " " + MsnStatusCodes[status] + " " + caps + " " +
         UrlEncodeText(Client_->DisplayPictureObject()) + "\r\n");
    return;
  }
  // The farewell is sent just for a live, logged-in session, but Disconnect runs in either case,
  // so this also cancels a login in progress.
  if (LoggedIn && GetConnected()) Send("OUT \r\n");
  Disconnect();
}

// Sends the request without storing the name; OwnScreenName follows when the server answers with
// PRP or REA. An empty name falls back to the login id, so the name sent is not blank unless the
// login id is.
void TMsnNotificationSession::SetFriendlyName(const std::string& name) {
  if (name == Client_->GetScreenName()) return;
  const std::string shown = name.empty() ? Client_->LoginID() : name;
  if (ProtocolVersion >= 10) {
    Send("PRP " + Client_->NextTransactionId() + " MFN " + UrlEncodeText(shown) + "\r\n");
  } else {
    Send("REA " + Client_->NextTransactionId() + " " + Client_->LoginID() + " " + UrlEncodeText(shown) + "\r\n");
  }
}

void TMsnNotificationSession::RequestMailUrls() {
  static constexpr const char* kNames[] = {"INBOX", "COMPOSE", "FOLDERS"};
  // MailSlots and kNames share their index. The slot is emptied and given its transaction id
  // before sending, because the URL reply names no folder and is matched by that id alone.
  for (size_t i = 0; i < MailSlots.size(); ++i) {
    MailSlots[i] = TMailSlot{};
    MailSlots[i].RequestId = Client_->NextTransactionId();
    Send("URL " + MailSlots[i].RequestId + " " + kNames[i] + "\r\n");
  }
}

// The session returned has no server address yet. Its RequestId is the transaction id of the XFR
// line, and the XFR SB reply carrying the same id supplies the ticket and address and connects it.
TMsnSwitchboardSession* TMsnNotificationSession::NewSwitchboard() {
  const std::string tid = Client_->NextTransactionId();
  auto* session = new TMsnSwitchboardSession(Client_, {}, {});
  session->RequestId = tid;
  Send("XFR " + tid + " SB\r\n");
  return session;
}

TMsnSwitchboardSession* TMsnNotificationSession::FindSwitchboard(const std::string& requestId) const {
  for (int i = 0; i < Switchboards_.Count(); ++i) {
    if (Switchboards_.At(i)->RequestId == requestId) return Switchboards_.At(i);
  }
  return nullptr;
}

// Reuses a connected switchboard whose single participant is this login; one with two or more
// people is passed over, so a private message does not land in a group talk. Otherwise a new one
// is requested and the invitation is given to it before it has connected.
TMsnSwitchboardSession* TMsnNotificationSession::GetSwitchboard(const std::string& login) {
  const std::string key = Utf8LowerCase(login);
  for (int i = 0; i < Switchboards_.Count(); ++i) {
    TMsnSwitchboardSession* session = Switchboards_.At(i);
    // The stored login is compared with a lower-cased key, so participants must be kept in lower
    // case for a match.
    if (session->GetConnected() && session->Participants().Count() == 1 && session->Participants().LoginAt(0) == key) {
      return session;
    }
  }
  TMsnSwitchboardSession* session = NewSwitchboard();
  session->Invite(login);
  return session;
}

void TMsnNotificationSession::UserStatusChanged(TMSNStatus status, const std::string& login, bool initial,
                                                const std::string& msnObject, int32_t clientId,
                                                const std::string& nick) {
  // The forward list is updated first, and the name change is reported from here because the old
  // nick is still known. A login missing from this list still gets an entry in AllContacts below,
  // so presence for strangers is kept as well.
  if (TMsnContact* contact = ForwardList.Find(login)) {
    contact->Status = status;
    if (contact->Nick != nick) {
      // Copied before the assignment, since the callback needs both the old and the new nick.
      const std::string old = contact->Nick;
      contact->Nick = nick;
      Client_->DoUserScreenNameChanged(login, old, nick);
    }
    contact->ClientId = clientId;
    contact->MsnObject = msnObject;
  }
  TMsnContact* any = AllContacts.Find(login);
  if (any == nullptr) any = AllContacts.ContactAt(AllContacts.Add(login, nick, "0"));
  any->Status = status;
  any->Nick = nick;
  any->ClientId = clientId;
  any->MsnObject = msnObject;
  Client_->DoUserStatusChanged(status, login, nick, initial);
}

void TMsnNotificationSession::UserOffline(const std::string& login) {
  if (TMsnContact* contact = ForwardList.Find(login)) contact->Status = msOffline;
  TMsnContact* any = AllContacts.Find(login);
  if (any == nullptr) any = AllContacts.ContactAt(AllContacts.Add(login, login, "0"));
  any->Status = msOffline;
  Client_->DoUserOffline(login);
}

// Returns false when the command cannot be taken yet, leaving the buffer untouched; true means the
// line was consumed, whether or not it was understood.
bool TMsnNotificationSession::ProcessCommand(const std::string& line) {
  std::string& buffer = ReceiveBuffer();
  TWords words;
  SplitCommandWords(line, words);
  const std::string command = Word(words, 0);
  // The 2 is the line's CR LF. For payload commands the last word gives the number of bytes that
  // follow: "NOT 120" takes 7 + 2 + 120 = 129 bytes, and with fewer in the buffer nothing is
  // removed.
  size_t consumed = line.size() + 2;
  std::string payload;
  const bool payloadCommand = command == "NOT" || command == "MSG";
  if (payloadCommand) {
    size_t length = 0;
    if (!PayloadLength(Last(words), length)) return false;
    if (buffer.size() < consumed + length) return false;
    payload = buffer.substr(consumed, length);
    consumed += length;
  }
  // The command leaves the buffer before it acts: a handler that serves the
  // event loop may see more data arrive, which then starts behind it.
  buffer.erase(0, std::min(consumed, buffer.size()));
  if (words.empty() || line[0] == '!') return true;
  // A line starting with a digit is a numeric error, with the transaction id of the failed request
  // as its second word. Error 913 destroys the switchboard waiting on that id; deleting the null
  // pointer of an unmatched id does nothing.
  if (std::isdigit(static_cast<unsigned char>(line[0]))) {
    const int64_t code = DecimalOf(command, -1);
    if (code < 0) return true;
    if (code == 913) delete FindSwitchboard(Word(words, 1));
    // An error on our own USR line ends the wait, so a later MD5 challenge naming that id is not
    // answered.
    if (Word(words, 1) == PendingUsrId_) PendingUsrId_.clear();
    Client_->DoProtocolError(static_cast<int>(code), Number(Word(words, 1)));
    return true;
  }
  if (command.size() != 3) return true;

  if (command == "VER") {
    // A 0 means no offered version was accepted. Nothing more is sent, and the login timer ends
    // the attempt.
    if (Word(words, 2) == "0") return true;
    ProtocolVersion = ParseProtocolVersion(Word(words, 2));
    Send("CVR " + Client_->NextTransactionId() + " 0x0409 " + Client_->Settings().OsVersionText + " " +
         Client_->Settings().CpuText + " MSNMSGR 6.0.0602 MSMSGS " + Client_->LoginID() + "\r\n");
  } else if (command == "CVR") {
    if (ProtocolVersion >= 8) {
      // The id is stored before the line goes out, as the MD5 branch compares the reply with it.
      PendingUsrId_ = Client_->NextTransactionId();
      Md5Answered_ = false;
      Send("USR " + PendingUsrId_ + " TWN I " + Client_->LoginID() + "\r\n");
    }
  } else if (command == "USR") {
    const std::string kind = Word(words, 2);
    if (kind == "MD5") {
      // Only the answer to our own pending login, once: the hash of the
      // password is given to nobody who merely asks.
      if (!PendingUsrId_.empty() && Word(words, 1) == PendingUsrId_ && !Md5Answered_) {
        Md5Answered_ = true;
        Send("USR " + Client_->NextTransactionId() + " MD5 S " + Md5HexLower(Word(words, 4) + Client_->LoginPass()) +
             "\r\n");
      }
    } else if (kind == "TWN") {
      PassportLogin(Word(words, 4));
    } else if (kind == "OK") {
      // Protocol 9 puts the screen name in word 4 and so moves the verified flag to word 5;
      // protocol 10 has the flag in word 4 and delivers the name later as a PRP property.
      if (ProtocolVersion >= 10) {
        Client_->AccountVerified = Word(words, 4) == "1";
      } else {
        OwnScreenName = Decoded(Word(words, 4));
        Client_->AccountVerified = Word(words, 5) == "1";
      }
      PendingUsrId_.clear();
      LoggedIn = true;
      RequestMailUrls();
      const std::string tid = Client_->NextTransactionId();
      // Protocol 10 takes a second number: with transaction id 12 and ListVersion 0 the line is
      // "SYN 12 0 0", under protocol 9 "SYN 12 0".
      Send("SYN " + tid + " " + std::to_string(ListVersion) + (ProtocolVersion >= 10 ? " 0" : "") + "\r\n");
    }
  } else if (command == "XFR") {
    if (Word(words, 2) == "NS") {
      // Connect clears the receive buffer, so anything the old server sent behind this line is
      // dropped.
      Connect(Word(words, 3));
    } else if (Word(words, 2) == "SB") {
      // A reply whose request is gone finds no session and is ignored. The ticket is set before
      // Connect so that it is in place once the connection opens.
      if (TMsnSwitchboardSession* session = FindSwitchboard(Word(words, 1))) {
        session->Ticket = Word(words, 5);
        session->Connect(Word(words, 3));
      }
    }
  } else if (command == "RNG") {
    // An incoming call: unlike the sessions from NewSwitchboard, this one gets words 1 and 4 of
    // the RNG line at construction and connects at once.
    auto* session = new TMsnSwitchboardSession(Client_, Word(words, 1), Word(words, 4));
    session->Connect(Word(words, 2));
  } else if (command == "CHL") {
    const TMsnSettings& settings = Client_->Settings();
    // The 32 is the length of the hex digest that follows as payload, so no line end is added
    // after it.
    Send("QRY " + Client_->NextTransactionId() + " " + settings.ProductId + " 32\r\n" +
         Md5HexLower(Word(words, 2) + settings.ChallengeKey));
  } else if (command == "CHG") {
    const int status = MsnStatusFromCode(Word(words, 2));
    // An unknown code for ourselves counts as offline, while an unknown code for a contact, below,
    // counts as online because ILN and NLN announce someone present.
    OwnStatus = status < 0 ? msOffline : static_cast<TMSNStatus>(status);
    Client_->DoSelfStatusChanged(OwnStatus);
  } else if (command == "ILN" || command == "NLN") {
    const bool iln = command == "ILN";
    // ILN answers a request and carries a transaction id, which shifts its fields by one: the
    // status is word 2 and the login word 3, against words 1 and 2 for NLN.
    const size_t base = iln ? 2 : 1;
    const int status = MsnStatusFromCode(Word(words, base));
    UserStatusChanged(status < 0 ? msOnline : static_cast<TMSNStatus>(status), Word(words, base + 1), iln,
                      UrlDecodeText(Word(words, base + 4)), static_cast<int32_t>(Number(Word(words, base + 3))),
                      Decoded(Word(words, base + 2)));
  } else if (command == "FLN") {
    UserOffline(Word(words, 1));
  } else if (command == "OUT") {
    if (Word(words, 1) == "OTH") Client_->DoProtocolError(TzCustomMsnClient::kErrorLoggedInElsewhere, 0);
    if (Word(words, 1) == "SSD") Client_->DoProtocolError(TzCustomMsnClient::kErrorServerShutdown, 0);
  } else if (command == "URL") {
    for (auto& slot : MailSlots) {
      if (slot.RequestId == Word(words, 1)) {
        slot.RedirectPath = Word(words, 2);
        slot.LoginAddress = Word(words, 3);
        slot.Number = Word(words, 4);
      }
    }
  } else if (command == "NOT") {
    HandleAlert(payload);
  } else if (command == "MSG") {
    HandleMsg(payload);
  } else {
    HandleListCommand(words);
  }
  return true;
}

// Splits the payload at the first blank line, then updates counters or profile by content type.
// With no blank line the whole payload is read as headers and the body stays empty. DoMsg is
// called for unknown types too.
void TMsnNotificationSession::HandleMsg(const std::string& payload) {
  const auto split = payload.find("\r\n\r\n");
  TMsnStringList headers, body;
  headers.SetSeparator(':');
  body.SetSeparator(':');
  headers.SetText(payload.substr(0, split));
  if (split != std::string::npos) body.SetText(payload.substr(split + 4));
  const std::string type = headers.Value("Content-Type");
  if (type.find("text/x-msmsgsinitialemailnotification") != std::string::npos) {
    UnreadCount = static_cast<int32_t>(DecimalOf(body.Value("Inbox-Unread"), 0));
    InboxPostUrl = body.Value("Post-URL");
  } else if (type.find("text/x-msmsgsactivemailnotification") != std::string::npos) {
    UnreadCount -= static_cast<int32_t>(DecimalOf(body.Value("Message-Delta"), 0));
  } else if (type.find("text/x-msmsgsemailnotification") != std::string::npos) {
    UnreadCount += 1;
  } else if (type.find("text/x-msmsgsprofile") != std::string::npos) {
    Profile = headers;
    EmailEnabled = headers.Value("EmailEnabled") == "1";
    Client_->ClientIP = headers.Value("ClientIP");
    Client_->ClientPort = headers.Value("ClientPort");
    Client_->ABCHMigrated = headers.Value("ABCHMigrated") == "1";
    // A missing LoginTime is filled with the current Unix time in seconds. It goes into the
    // Profile copy alone; the headers handed to DoMsg stay as received.
    if (headers.Value("LoginTime").empty()) {
      const auto now =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
      Profile.SetValue("LoginTime", std::to_string(now.count()));
    }
  }
  Client_->DoMsg(headers, body);
}

void TMsnNotificationSession::HandleAlert(const std::string& payload) {
  TzXmlNode root;
  std::string refusal;
  root.Parse(payload, false, &refusal);
  // A refused document (too long, nested too deep) is no alert; the session
  // goes on with the next command.
  if (!refusal.empty()) return;
  const auto value = [&root](const char16_t* path) { return Utf16ToUtf8(root.GetValue(path)); };
  const std::string text = value(u"/NOTIFICATION/MSG/BODY/TEXT");
  const std::string site = value(u"/NOTIFICATION/siteurl");
  std::string icon = value(u"/NOTIFICATION/MSG/BODY/icon");
  const std::string messageId = value(u"/NOTIFICATION/MSG/id");
  const std::string notificationId = value(u"/NOTIFICATION/id");
  const std::string receiver = value(u"/NOTIFICATION/TO/pid");
  std::string action = value(u"/NOTIFICATION/MSG/ACTION/url");
  // Values without a scheme are relative to siteurl and get it as a prefix. An empty icon stays
  // empty, whereas an empty action becomes the site itself.
  if (!icon.empty() && icon.find("://") == std::string::npos) icon = site + icon;
  if (action.find("://") == std::string::npos) action = site + action;
  if (!messageId.empty()) action += "&message_id=" + messageId;
  if (!notificationId.empty()) action += "&notification_id=" + notificationId;
  if (!receiver.empty()) action += "&to_pid=" + receiver;
  action += "&agent=messenger";
  Client_->DoMsnAlert(text, action, icon);
}

// Runs once for each leg of the sign-in. With DALogin empty it asks the nexus for the login
// address; once PassportDocumentCompleted has filled DALogin it is called again and sends the
// credentials there.
void TMsnNotificationSession::PassportLogin(const std::string& challenge) {
  const TMsnSettings& settings = Client_->Settings();
  if (!Passport_) {
    TWininetHttpSettings httpSettings;
    httpSettings.CaFile = settings.CaFile;
    // Redirects are not followed automatically; a 302 returns to PassportDocumentCompleted, so its
    // target passes the address check below before the password is sent to it.
    httpSettings.MaxRedirects = 0;
    httpSettings.ServerUser.clear();
    httpSettings.ServerPassword.clear();
    Passport_ = std::make_unique<TzMsnAuthHttp>(httpSettings);
    PassportRedirects_ = 0;
  }
  TzMsnAuthHttp& http = *Passport_;
  http.AcceptType = "text/plain";
  http.UserAgent = "MSMSGS";
  // Kept on the HTTP object because the completion handler needs it to start the next leg, long
  // after the USR line is gone.
  http.Challenge = challenge;
  http.SetOpenURLOptions(
      http.OpenURLOptions() | TzWininetHttp::Option(TzWininetHttp::ouHyperLink) |
      TzWininetHttp::Option(TzWininetHttp::ouNoAutoRedirect) | TzWininetHttp::Option(TzWininetHttp::ouNoCookies) |
      TzWininetHttp::Option(TzWininetHttp::ouNoUI) | TzWininetHttp::Option(TzWininetHttp::ouPragmaNoCache) |
      TzWininetHttp::Option(TzWininetHttp::ouNoAuth));
  http.OnDocumentCompleted = [this](TzWininetHttp* sender) { PassportDocumentCompleted(sender); };
  // A transfer that fails (connection, certificate, time-out) ends the login.
  http.OnError = [this](TzWininetHttp* sender, int) {
    if (sender == Passport_.get()) PassportFailed();
  };
  // The client object is reused across legs, so an Authorization header from an earlier one must
  // not remain.
  http.HttpHeaders.clear();
  if (DALogin.empty()) {
    http.Get("https://" + settings.PassportNexus + "/rdr/pprdr.asp");
    return;
  }
  // The password goes only to an https address on the allowed hosts and port.
  if (!PassportAddressAllowed(settings, DALogin)) {
    PassportFailed();
    return;
  }
  std::string signIn = Client_->LoginID();
  // Escapes the first @ alone: "user@host" becomes "user%40host".
  if (const auto at = signIn.find('@'); at != std::string::npos) signIn.replace(at, 1, "%40");
  http.HttpHeaders.push_back("Authorization: Passport1.4 OrgVerb=GET,OrgURL=" + UrlEncodeText(settings.MessengerSite) +
                             ",sign-in=" + signIn + ",pwd=" + UrlEncodeText(Client_->LoginPass()) + "," + challenge);
  http.Get(DALogin);
}

void TMsnNotificationSession::PassportDocumentCompleted(TzWininetHttp* http) {
  if (http != Passport_.get()) return;
  // Headers and status are copied before Close. Whether this was the nexus leg is also fixed now,
  // since DALogin is overwritten below.
  const std::string raw = http->RawHeaders();
  const long status = http->StatusCode();
  const bool nexusReply = DALogin.empty();
  http->Close();
  if (status == 200 && nexusReply) {
    DALogin = GetValueBetween("DALogin=", ",", raw);
    if (LowerAscii(DALogin).find("https://") == std::string::npos) DALogin = "https://" + DALogin;
    DAReg = GetValueBetween("DAReg=", ",", raw);
    DAProperties = GetValueBetween("Properties=", ",", raw);
    PassportLogin(Passport_->Challenge);
  } else if (status == 200) {
    TMsnStringList headers;
    headers.SetSeparator(':');
    headers.SetText(raw);
    const std::string info = headers.Value("Authentication-Info");
    // Status 200 alone is not success; the header must also say da-status=success before the
    // ticket is taken from between the quotes after from-PP=.
    if (info.find("da-status=success") != std::string::npos) {
      const std::string ticket = GetValueBetween("from-PP='", "'", info);
      Send("USR " + Client_->NextTransactionId() + " TWN S " + ticket + "\r\n");
    } else {
      PassportFailed();
    }
  } else if (status == 302) {
    // Incremented before comparing: with a maximum of 3, three redirects are followed and the
    // fourth fails.
    if (++PassportRedirects_ > Client_->Settings().PassportMaxRedirects) {
      PassportFailed();
      return;
    }
    DALogin = GetValueBetween("\r\nLocation: ", "\r\n", raw);
    PassportLogin(Passport_->Challenge);
  } else if (status == 401) {
    // A refused password has its own error code. The timer is stopped here so that it does not
    // report a general login failure as well.
    LoginTimer_.stop();
    Client_->DoProtocolError(TzCustomMsnClient::kErrorPassportRefused, 0);
    CloseAfterFailedLogin();
  } else {
    PassportFailed();
  }
}

void TMsnNotificationSession::PassportFailed() {
  if (Passport_) Passport_->Close();
  // The next attempt asks the nexus again.
  DALogin.clear();
  PassportRedirects_ = 0;
  LoginFailed();
  CloseAfterFailedLogin();
}

void TMsnNotificationSession::CloseAfterFailedLogin() {
  // Not inside the Passport transfer's own callback, which closing frees: once
  // the event loop is back (and only while this session is still there).
  QTimer::singleShot(0, &LoginTimer_, [this] {
    if (!LoggedIn && GetConnected()) Disconnect();
  });
}

void TMsnNotificationSession::LoginFailed() {
  // Stopped first, so one failed attempt is not reported a second time by the timeout.
  LoginTimer_.stop();
  Client_->DoProtocolError(TzCustomMsnClient::kErrorLoginFailed, 0);
}

void TMsnNotificationSession::StoreGroup(const std::string& name, const std::string& id) {
  // A group named "~" with id 0 is stored under kOtherContactsName; both must match, so a group
  // named "~" with another id keeps its name.
  Groups.AddOrUpdate(name == "~" && id == "0" ? std::string(kOtherContactsName) : name, id);
}

// Called once the announced number of contacts has arrived. The status is sent first, then the
// four lists are reported, and last the people who added us.
void TMsnNotificationSession::ListComplete() {
  SetStatus(InitialStatus);
  for (TMSNContactListType type : {clAL, clBL, clFL, clRL}) Client_->DoServerListRecv(type);
  ReportAddedYou();
}

void TMsnNotificationSession::ReportAddedYou() {
  for (int i = 0; i < ReverseList.Count(); ++i) {
    const std::string& login = ReverseList.LoginAt(i);
    // On the reverse list but neither allowed nor blocked means the user has not yet decided about
    // this person.
    if (AllowList.IndexOf(login) < 0 && BlockList.IndexOf(login) < 0) {
      Client_->DoAddedYou(login, ReverseList.NickAt(i));
    }
  }
}

// Handles the contact and group commands, returning false for an unknown one. Many fields sit
// elsewhere in protocol 9, hence the paired choices on v10.
bool TMsnNotificationSession::HandleListCommand(const TWords& words) {
  const std::string& command = words[0];
  const bool v10 = ProtocolVersion >= 10;
  if (command == "SYN") {
    // The contact count is the word before last: "SYN 8 27 5 4" announces 5 contacts.
    // ReceivedContacts restarts at 0 and is counted up by the LST lines.
    AnnouncedContacts = static_cast<int>(DecimalOf(SecondLast(words), 0));
    ReceivedContacts = 0;
    // A list of no contacts is complete at once.
    if (AnnouncedContacts == 0) ListComplete();
  } else if (command == "LST") {
    TMsnLstProps props;
    int mask = 0;
    if (v10) {
      ParseListProps(Decoded(Word(words, 1)), Decoded(Word(words, 2)), Decoded(Word(words, 3)), props);
      mask = static_cast<int>(DecimalOf(Word(words, 4), 0));
      // BPR lines name no contact. They belong to the LST line before them, so its login is
      // remembered here.
      LastListedLogin = props.N;
    } else {
      props.Flags = 3;
      props.N = Word(words, 1);
      props.F = Decoded(Word(words, 2));
      mask = static_cast<int>(DecimalOf(Word(words, 3), 0));
      LastListedLogin = Word(words, 1);
    }
    ++ReceivedContacts;
    const std::string groups = Last(words);
    const std::pair<int, TMSNContactList*> lists[] = {{kListMaskForward, &ForwardList},
                                                      {kListMaskAllow, &AllowList},
                                                      {kListMaskBlock, &BlockList},
                                                      {kListMaskReverse, &ReverseList}};
    for (const auto& [bit, list] : lists) {
      // The mask is a set of bits, so one LST line can put a contact on several lists. An entry
      // without a login is on none, yet it still counts towards the announced total.
      if ((mask & bit) && !props.N.empty()) list->AddOrUpdate(props.N, props.F, groups, props);
    }
    if (ReceivedContacts == AnnouncedContacts) ListComplete();
  } else if (command == "LSG") {
    if (v10) {
      StoreGroup(Decoded(Word(words, 1)), Word(words, 2));
    } else {
      StoreGroup(Decoded(Word(words, 2)), Word(words, 1));
    }
  } else if (command == "BLP") {
    AllowAll = (v10 ? Last(words) : Word(words, 3)) == "AL";
  } else if (command == "GTC") {
    AskOnAdd = (v10 ? Last(words) : Word(words, 3)) == "A";
  } else if (command == "PRP") {
    ApplyContactProperty(words, OwnContact);
  } else if (command == "BPR") {
    // Properties of a contact who is not on the forward list are dropped.
    if (TMsnContact* contact = ForwardList.Find(LastListedLogin)) ApplyContactProperty(words, *contact);
  } else if (command == "ADD" || command == "ADC") {
    HandleAddContact(words);
  } else if (command == "REM") {
    HandleRemove(words);
  } else if (command == "ADG") {
    if (v10) {
      StoreGroup(Decoded(Word(words, 2)), Word(words, 3));
    } else {
      StoreGroup(Decoded(Word(words, 3)), Word(words, 4));
    }
  } else if (command == "RMG") {
    Groups.RemoveById(v10 ? Last(words) : Word(words, 3));
  } else if (command == "REG") {
    const int index = Groups.IndexOfId(v10 ? SecondLast(words) : Word(words, 3));
    if (index >= 0) Groups.Rename(index, Decoded(v10 ? Last(words) : Word(words, 4)));
  } else if (command == "SBP") {
    std::string login = Word(words, 2);
    // With ABCHMigrated set, the server names contacts by GUID, which is turned back into a login
    // before the lookup.
    if (Client_->ABCHMigrated) login = ForwardList.LoginByGuid(login);
    TMsnContact* contact = ForwardList.Find(login);
    if (contact != nullptr && Word(words, 3) == "MFN") {
      contact->FriendlyName = Decoded(Word(words, 4));
      UserStatusChanged(contact->Status, login, false, contact->MsnObject, contact->ClientId, contact->Nick);
    }
  } else if (command == "REA") {
    const std::string login = SecondLast(words);
    // Our own rename and a contact's arrive as the same command; comparing in lower case tells
    // them apart however the login is capitalised.
    if (Utf8LowerCase(login) == Utf8LowerCase(Client_->LoginID())) {
      OwnScreenName = Decoded(Last(words));
      Client_->DoSelfStatusChanged(OwnStatus);
    } else if (TMsnContact* contact = ForwardList.Find(login)) {
      contact->FriendlyName = Decoded(Last(words));
      UserStatusChanged(contact->Status, login, false, contact->MsnObject, contact->ClientId, contact->Nick);
    }
  } else {
    return false;
  }
  return true;
}

void TMsnNotificationSession::ApplyContactProperty(const TWords& words, TMsnContact& contact) {
  const std::string key = SecondLast(words);
  const std::string value = Decoded(Last(words));
  if (key == "PHW") {
    contact.WorkPhone = value;
  } else if (key == "PHH") {
    contact.HomePhone = value;
  } else if (key == "PHM") {
    contact.MobilePhone = value;
  } else if (key == "MOB") {
    contact.MobileDevice = value == "Y";
  } else if (key == "MBE") {
    contact.MobileEnabled = value == "Y";
  } else if (key == "MFN") {
    contact.FriendlyName = value;
    OwnScreenName = value;
    Client_->DoSelfStatusChanged(OwnStatus);
  }
}

void TMsnNotificationSession::HandleAddContact(const TWords& words) {
  std::string login, nick;
  TMsnLstProps props;
  if (words[0] == "ADD") {
    login = Word(words, 4);
    nick = Decoded(Word(words, 5));
  } else {
    ParseListProps(Decoded(Word(words, 3)), Decoded(Word(words, 4)), Decoded(Word(words, 5)), props);
    // Bit 1 of Flags marks that a login was given. Without it the contact is known by props.C
    // alone, which is a GUID for a migrated account and the login itself otherwise.
    if (props.Flags & 1) {
      login = props.N;
    } else if (Client_->ABCHMigrated) {
      login = AllContacts.LoginByGuid(props.C);
    } else {
      login = props.C;
    }
    // A nick already known wins over the one in the command.
    nick = AllContacts.IndexOf(login) >= 0 ? AllContacts.NickOf(login) : props.F;
  }
  std::string groups = Last(words);
  // The last word is then the contact's own C= property rather than a group list, so no groups
  // were given.
  if (groups.find("C=") != std::string::npos) groups.clear();
  const std::string list = Word(words, 2);
  if (login.empty()) return;
  if (list == "FL") {
    // Tested before AddOrUpdate, which would make the login present: DoAddContact reports new
    // contacts, not an added group for an existing one.
    if (ForwardList.IndexOf(login) < 0) Client_->DoAddContact(login, nick, groups, Number(Word(words, 1)));
    ForwardList.AddOrUpdate(login, nick, groups, props);
  } else if (list == "AL") {
    AllowList.AddOrUpdate(login, nick, groups, props);
    Client_->DoUserBlockStatusChanged(login, false);
  } else if (list == "BL") {
    BlockList.AddOrUpdate(login, nick, groups, props);
    Client_->DoUserBlockStatusChanged(login, true);
  } else if (list == "RL") {
    ReverseList.AddOrUpdate(login, nick, groups, props);
    Client_->DoAddedYou(login, nick);
  }
}

void TMsnNotificationSession::HandleRemove(const TWords& words) {
  const std::string list = Word(words, 2);
  if (list == "FL") {
    // The word count tells a removal from a group from one without a group: "REM 9 FL id group"
    // has 5 words in protocol 10, and protocol 9 has one word more. With a group at the end, the
    // contact is the word before it.
    const bool withGroup = words.size() == (ProtocolVersion >= 10 ? 5u : 6u);
    std::string login = withGroup ? SecondLast(words) : Last(words);
    if (Client_->ABCHMigrated) login = AllContacts.LoginByGuid(login);
    TMsnContact* contact = ForwardList.Find(login);
    if (withGroup && contact != nullptr && contact->FirstGroupId != Last(words)) {
      contact->RemoveGroups(Last(words));
    } else {
      ForwardList.Remove(login);
    }
  } else if (list == "AL") {
    AllowList.Remove(Last(words));
  } else if (list == "BL") {
    BlockList.Remove(Last(words));
    Client_->DoUserBlockStatusChanged(Last(words), false);
  } else if (list == "RL") {
    ReverseList.Remove(Last(words));
  }
}

}  // namespace yoxa
