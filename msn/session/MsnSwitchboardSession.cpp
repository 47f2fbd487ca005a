/*
 * Runs one MSN conversation over its own connection, from the opening command through the calls to
 * contacts to the messages in both directions. Output and invitations made too early are queued:
 * _OnConnect sends the calls, and the first participant to join releases the commands. Received
 * bytes pass through ProcessBuffer, which hands each line to ProcessCommand, and that updates the
 * participants or passes a message to the client or its peer layer. A session that ends is only
 * marked closed; TSBSessionList frees it when a later session is added or the list is cleared.
 */
#include "msn/session/MsnSwitchboardSession.h"

#include <algorithm>
#include <cstdio>

#include "msn/core/zEncode.h"
#include "msn/session/MsnCustomClient.h"
#include "msn/session/MsnNotificationSession.h"
#include "msn/session/zMsnProtocol.h"

namespace yoxa {

namespace {

std::string Word(const std::vector<std::string>& words, size_t index) {
  return index < words.size() ? words[index] : std::string();
}

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

TMsnCustomConnection::TMsnCustomConnection(TzCustomMsnClient* client)
    : TzCustomConnection(&client->Proxy), Client_(client) {}

// The base class finishes first, so OnSessionClosed runs after the connection's own disconnect
// work.
void TMsnCustomConnection::DoDisconnect() {
  TzCustomConnection::DoDisconnect();
  if (OnSessionClosed) OnSessionClosed(this);
}

void TMsnCustomConnection::DoError(int code, const std::string& message) {
  TzCustomConnection::DoError(code, message);
  Client_->DoConnectionError(this, code, message);
}

// ProcessCommand must remove what it consumed from the buffer, or the same line would be read
// again without end. An empty line is dropped here as its two line-end bytes.
void TMsnCustomSession::ProcessBuffer(std::string& buffer) {
  std::string line;
  while (PeekLine(buffer, line)) {
    if (line.empty()) {
      buffer.erase(0, 2);
      continue;
    }
    if (!ProcessCommand(line)) return;
  }
}

bool TMsnCustomSession::PayloadLength(const std::string& lengthWord, size_t& length) {
  const int64_t value = DecimalOf(lengthWord, -1);
  if (value >= 0 && static_cast<uint64_t>(value) <= kMaxReceiveBufferBytes) {
    length = static_cast<size_t>(value);
    return true;
  }
  // The bytes after the refused line have no known end, so they are thrown away before the error
  // is reported and the connection closed. Only 24 characters of the word are quoted, which keeps
  // the message short whatever the peer sent.
  ReceiveBuffer().clear();
  DoError(kPayloadLengthRefused, "payload length \"" + lengthWord.substr(0, 24) + "\" is no number up to " +
                                     std::to_string(kMaxReceiveBufferBytes));
  Disconnect();
  return false;
}

int TChatUsers::Add(const std::string& login, const std::string& nick) {
  const std::u16string key = Utf8ToUtf16(Utf8LowerCase(login));
  std::u16string entry = key + u'=' + Utf8ToUtf16(nick);
  int index = Users_.IndexOfName(key);
  if (index >= 0) {
    Users_.Put(index, entry);
  } else {
    index = Users_.Add(entry);
  }
  if (Count() == 1) LastAlone_ = LoginAt(0);
  return index;
}

void TChatUsers::Remove(const std::string& login) {
  const int index = Users_.IndexOfName(Utf8ToUtf16(Utf8LowerCase(login)));
  if (index < 0) return;
  // Noted before the deletion, so LastAlone still names the last participant after the list has
  // become empty.
  if (Count() == 1) LastAlone_ = LoginAt(0);
  Users_.Delete(index);
}

std::string TChatUsers::NickOf(const std::string& login) const {
  return Utf16ToUtf8(Users_.Values(Utf8ToUtf16(Utf8LowerCase(login))));
}

// An empty sessionId means this side opens the conversation; otherwise it answers an invitation to
// an existing one (see _OnConnect). The callbacks use the client's raw pointer, so the client must
// outlive the session.
TMsnSwitchboardSession::TMsnSwitchboardSession(TzCustomMsnClient* client, std::string sessionId, std::string ticket)
    : TMsnCustomSession(client), Ticket(std::move(ticket)), SessionId(std::move(sessionId)) {
  OnDataRecv = [client](TzCustomConnection*, const char* buffer, size_t length) {
    client->DoSBSessionDataRecv(buffer, length);
  };
  OnDataSent = [client](TzCustomConnection*, const char* buffer, size_t length) {
    client->DoSBSessionDataSent(buffer, length);
  };
  OnDisconnect = [client](TzCustomConnection*) { client->DoSBSessionDisconnected(); };
  // Adding the session to the list also frees the sessions there that have closed.
  if (TMsnNotificationSession* ns = client->NotificationSession()) ns->Switchboards().Add(this);
  JoinTimer_.setSingleShot(true);
  QObject::connect(&JoinTimer_, &QTimer::timeout, [this] { NobodyJoined(); });
  // The time runs from construction, so connecting and signing in count towards it too. Nothing
  // starts the timer again later.
  JoinTimer_.start(client->Settings().SwitchboardTimeoutMs);
}

void TMsnSwitchboardSession::NobodyJoined() {
  if (Participants_.Count() > 0 || Closed_) return;
  std::vector<std::string> texts;
  for (const TPendingCommand& pending : PendingOutput_) {
    // Only chat texts are reported; queued payloads from SendPayload are dropped without notice.
    if (pending.IsText) texts.push_back(pending.Text);
  }
  PendingOutput_.clear();
  // This comes before PendingInvitees_ is cleared, so that the handler can still learn from
  // Invitees whom the texts were for.
  if (!texts.empty()) Client_->DoSBTextsNotSent(this, texts);
  PendingInvitees_.clear();
  Disconnect();
  // Set here as well as in DoDisconnect, so the session counts as closed even if it was never
  // connected.
  Closed_ = true;
}

std::vector<std::string> TMsnSwitchboardSession::Invitees() const {
  std::vector<std::string> logins;
  for (const auto& [login, tid] : Calls_) logins.push_back(login);
  for (const auto& [login, tid] : PendingInvitees_) logins.push_back(login);
  return logins;
}

TMsnSwitchboardSession::~TMsnSwitchboardSession() {
  // The peer layer hears of the end while the object's members still exist, so it can drop its
  // pointer to the session.
  if (Client_->PeerLayer != nullptr) Client_->PeerLayer->SwitchboardFreed(this);
  if (TMsnNotificationSession* ns = Client_->NotificationSession()) ns->Switchboards().Remove(this);
}

// Builds header lines, a blank line and the UTF-8 text. The text also goes to SendCommand on its
// own, so that a message never sent can be reported without its headers.
std::string TMsnSwitchboardSession::SendText(const std::u16string& text, const TFont* font) {
  std::string payload = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8";
  if (font != nullptr) {
    std::string effects;
    if (font->Bold) effects += 'B';
    if (font->Italic) effects += 'I';
    if (font->StrikeOut) effects += 'S';
    if (font->Underline) effects += 'U';
    // Only the low 24 bits are sent: 0x010000FF goes out as "CO=ff".
    const uint32_t rgb = font->Color & 0xFFFFFFu;
    char line[512];
    std::snprintf(line, sizeof line, "X-MMS-IM-Format: FN=%s; EF=%s; CO=%x; CS=%x; PF=%x",
                  UrlEncodeText(GbkToUtf8(font->Name)).c_str(), effects.c_str(), rgb,
                  static_cast<unsigned>(font->Charset), static_cast<unsigned>(font->Pitch));
    payload += "\r\n";
    payload += line;
  }
  payload += "\r\n\r\n";
  const std::string utf8 = Utf16ToUtf8(text);
  payload += utf8;
  return SendCommand(payload, false, &utf8);
}

std::string TMsnSwitchboardSession::SendPayload(const std::string& payload, bool raw) {
  return SendCommand(payload, raw, nullptr);
}

// The size counts the payload's bytes, not its characters: with id 7, "hello" becomes "MSG 7 A 5",
// a line end and the text. A raw payload goes out unchanged, and the id is then only returned.
std::string TMsnSwitchboardSession::SendCommand(const std::string& payload, bool raw, const std::string* text) {
  const std::string tid = Client_->NextTransactionId();
  const std::string command = raw ? payload : "MSG " + tid + " A " + std::to_string(payload.size()) + "\r\n" + payload;
  if (GetConnected() && Participants_.Count() > 0) {
    // The class name is needed: this class's own SendText would wrap the command as a chat message
    // again.
    TzCustomConnection::SendText(command);
  } else {
    PendingOutput_.push_back({command, text != nullptr, text != nullptr ? *text : std::string()});
  }
  return tid;
}

void TMsnSwitchboardSession::Invite(const std::string& login) {
  if (GetConnected()) {
    Call(login);
  } else {
    // The transaction id is drawn now and kept with the login; _OnConnect hands both to Call.
    PendingInvitees_.emplace_back(login, Client_->NextTransactionId());
  }
}

void TMsnSwitchboardSession::Call(const std::string& login, const std::string& tid) {
  const std::string id = tid.empty() ? Client_->NextTransactionId() : tid;
  SendLine("CAL " + id + " " + login);
  Calls_.emplace_back(login, id);
}

void TMsnSwitchboardSession::_OnConnect() {
  TMsnCustomSession::_OnConnect();
  // With a session id the invitation is answered and nobody is called from here. Without one, USR
  // must go out before the CAL lines, which follow it without waiting for a reply.
  if (!SessionId.empty()) {
    SendLine("ANS " + Client_->NextTransactionId() + " " + Client_->LoginID() + " " + Ticket + " " + SessionId);
    return;
  }
  SendLine("USR " + Client_->NextTransactionId() + " " + Client_->LoginID() + " " + Ticket);
  const auto invitees = std::move(PendingInvitees_);
  PendingInvitees_.clear();
  for (const auto& [login, tid] : invitees) Call(login, tid);
}

void TMsnSwitchboardSession::DoDisconnect() {
  // OnSessionClosed runs inside this call, when the participants are still listed and Closed is
  // not yet set by this method. Members are written afterwards, so the handler must not delete the
  // session.
  TMsnCustomSession::DoDisconnect();
  Participants_.Clear();
  Closed_ = true;
}

void TMsnSwitchboardSession::DoIdle() {
  TMsnCustomSession::DoIdle();
  if (Client_->PeerLayer != nullptr) Client_->PeerLayer->SwitchboardIdle(this);
}

void TMsnSwitchboardSession::SendPendingOutput() {
  if (!GetConnected() || Participants_.Count() == 0) return;
  // The queue is emptied before sending, so a call made from within a send finds nothing to send
  // twice.
  const auto queued = std::move(PendingOutput_);
  PendingOutput_.clear();
  for (const auto& pending : queued) TzCustomConnection::SendText(pending.Command);
}

void TMsnSwitchboardSession::ProcessBuffer(std::string& buffer) {
  // Commands are read from a position and the buffer is cut once a read: a
  // file through the switchboard is hundreds of messages a read, and cutting
  // each off the front moved all that followed it.
  std::string line;
  for (;;) {
    // The position is checked on each round because a handler may have shortened the buffer in the
    // meantime.
    const size_t end = ReadAt_ <= buffer.size() ? buffer.find("\r\n", ReadAt_) : std::string::npos;
    if (end == std::string::npos) break;
    line.assign(buffer, ReadAt_, end - ReadAt_);
    if (line.empty()) {
      ReadAt_ += 2;
      continue;
    }
    if (!ProcessCommand(line)) break;
  }
  // PayloadLength may have emptied the buffer while ReadAt_ still points into the old contents,
  // hence the smaller of the two. An incomplete command was not counted in ReadAt_, so it stays
  // whole for the next read.
  buffer.erase(0, std::min(ReadAt_, buffer.size()));
  ReadAt_ = 0;
}

bool TMsnSwitchboardSession::ProcessCommand(const std::string& line) {
  const std::string& buffer = ReceiveBuffer();
  std::vector<std::string> words;
  SplitCommandWords(line, words);
  size_t consumed = line.size() + 2;
  const std::string command = Word(words, 0);
  const bool isMessage = command == "MSG" && !(line[0] == '!' || std::isdigit(static_cast<unsigned char>(line[0])));
  std::string sender, senderNick, type, bodyText;
  TMsnStringList headers;
  if (isMessage) {
    size_t length = 0;
    if (!PayloadLength(words.back(), length)) return false;
    if (buffer.size() < ReadAt_ + consumed + length) return false;
    // The body is copied once: a file's P2P data comes a message at a time.
    const std::string_view payload = std::string_view(buffer).substr(ReadAt_ + consumed, length);
    consumed += length;
    sender = Word(words, 1);
    senderNick = UrlDecodeText(Word(words, 2));
    const auto split = payload.find("\r\n\r\n");
    headers.SetSeparator(':');
    headers.SetText(payload.substr(0, split));
    if (split != std::string_view::npos) bodyText.assign(payload.substr(split + 4));
    // Lower-cased because the kinds below are searched in lower case; they are searched rather
    // than compared since parameters such as "; charset=UTF-8" may follow.
    type = LowerAscii(headers.Value("Content-Type"));
  }
  // Taken before it is acted on: a handler that runs the event loop reads on
  // from the command after it.
  ReadAt_ += consumed;
  if (line[0] == '!' || std::isdigit(static_cast<unsigned char>(line[0])) || command.size() != 3) {
    // error replies and acknowledgements change nothing here
  } else if (command == "JOI" || command == "IRO") {
    const bool joi = command == "JOI";
    const std::string login = Word(words, joi ? 1 : 4);
    const std::string nick = UrlDecodeText(Word(words, joi ? 2 : 5));
    if (!login.empty()) {
      JoinTimer_.stop();
      // The participant must be listed first, since SendPendingOutput does nothing while the count
      // is 0.
      Participants_.Add(login, nick);
      SendPendingOutput();
    }
  } else if (command == "BYE") {
    // The connection stays open when the last one leaves; from then on SendCommand queues again
    // until somebody joins.
    Participants_.Remove(Word(words, 1));
  } else if (isMessage) {
    if (type.find("application/x-msnmsgrp2p") != std::string::npos ||
        type.find("text/x-msmsgsinvite") != std::string::npos) {
      if (Client_->PeerLayer != nullptr) {
        Client_->PeerLayer->SwitchboardPayload(this, sender, senderNick, type, headers, bodyText);
      }
    } else if (type.find("text/x-msmsgscontrol") != std::string::npos) {
      // typing notices change nothing here
    } else if (type.find("text/x-mms-emoticon") != std::string::npos) {
      HandleEmoticons(sender, bodyText);
    } else if (type.find("text/plain") != std::string::npos) {
      TFont font;
      // A message without this header leaves the default font as it is.
      ParseImFormat(headers.Value("X-MMS-IM-Format"), font);
      Client_->DoMsgReceived(this, bodyText, sender, senderNick, font);
    }
  }
  return true;
}

// The body holds pairs, each part ended by a tab: a shortcut such as ":)", then its object text. A
// last pair without its closing tab is ignored.
void TMsnSwitchboardSession::HandleEmoticons(const std::string& login, std::string body) {
  for (;;) {
    const auto first = body.find('\t');
    if (first == std::string::npos) return;
    const auto second = body.find('\t', first + 1);
    if (second == std::string::npos) return;
    const std::string shortcut = UrlDecodeText(Trim(body.substr(0, first)));
    const std::string object = Trim(body.substr(first + 1, second - first - 1));
    body.erase(0, second + 1);
    Client_->DoUserCustomEmoticon(this, login, shortcut, object);
  }
}

void TSBSessionList::Add(TMsnSwitchboardSession* session) {
  std::vector<TMsnSwitchboardSession*> closed;
  for (auto*& slot : Sessions_) {
    if (slot != nullptr && slot->Closed() && slot != session) {
      closed.push_back(slot);
      // The closed sessions leave the list before any is deleted, because the destructor calls
      // Remove on this same list and would change it during the loop.
      slot = nullptr;
    }
  }
  std::erase(Sessions_, nullptr);
  for (auto* old : closed) delete old;
  Sessions_.push_back(session);
}

// Only takes the pointer out of the list; the destructor calls this, so deleting here would free
// the session twice.
void TSBSessionList::Remove(TMsnSwitchboardSession* session) { std::erase(Sessions_, session); }

void TSBSessionList::Clear() {
  // The sessions are moved out first, so the Remove call from each destructor finds an empty list
  // and cannot disturb this loop.
  auto sessions = std::move(Sessions_);
  Sessions_.clear();
  for (auto*& slot : sessions) {
    TMsnSwitchboardSession* session = slot;
    slot = nullptr;
    delete session;
  }
}

}  // namespace yoxa
