#pragma once
// The MSN line-protocol sessions: the common base that cuts the receive
// buffer into commands, and the switchboard session (one conversation) with
// its participants, queued output and the notification session's list of
// them. Everything runs on the UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QTimer>

#include "msn/core/HashedWideStringList.h"
#include "msn/core/IMCommonU.h"
#include "msn/net/zConnection.h"
#include "msn/session/zMsnProtocol.h"

namespace yoxa {

class TzCustomMsnClient;
class TMsnSwitchboardSession;

// The peer-to-peer layer bound to a client (msn/p2p): it takes a
// switchboard's P2P data and invitation messages, its idle ticks and its end.
class IMsnPeerLayer {
 public:
  virtual ~IMsnPeerLayer() = default;
  virtual void SwitchboardPayload(TMsnSwitchboardSession* session, const std::string& login, const std::string& nick,
                                  const std::string& contentType, const TMsnStringList& headers,
                                  const std::string& body) = 0;
  virtual void SwitchboardIdle(TMsnSwitchboardSession* session) = 0;
  virtual void SwitchboardFreed(TMsnSwitchboardSession* session) = 0;
};

class TMsnCustomConnection : public TzCustomConnection {
 public:
  explicit TMsnCustomConnection(TzCustomMsnClient* client);
  TzCustomMsnClient* Client() const { return Client_; }
  std::function<void(TMsnCustomConnection*)> OnSessionClosed;

 protected:
  void DoDisconnect() override;
  // Besides the connection's own OnError, which the library leaves unset,
  // the client's OnConnectionError hears it: the application learns why a
  // session ended instead of seeing a bare disconnection.
  void DoError(int code, const std::string& message) override;
  TzCustomMsnClient* Client_;
};

class TMsnCustomSession : public TMsnCustomConnection {
 public:
  using TMsnCustomConnection::TMsnCustomConnection;
  // Hands received bytes in as the socket would (tests drive sessions so).
  void Receive(const char* buffer, size_t length) { DoReceive(buffer, length); }
  void Receive(const std::string& bytes) { DoReceive(bytes.data(), bytes.size()); }

 protected:
  // One line: true when the line (and its payload) was consumed (removed from
  // the buffer, or read past by a session that cuts it once a read), false to
  // wait for more data.
  virtual bool ProcessCommand(const std::string& line) = 0;
  void ProcessBuffer(std::string& buffer) override;
  // The payload length a command (MSG, NOT) names in its last word: a decimal
  // number up to the receive cap. Anything else ends the session with the
  // error kPayloadLengthRefused and gives false: such a payload could never
  // arrive whole, and read as 0 its bytes would be taken for commands.
  bool PayloadLength(const std::string& lengthWord, size_t& length);
};

// Participants of a conversation: "login=nick" entries, the login lower-cased
// (UTF-8 in and out, as the library's wide texts).
class TChatUsers {
 public:
  TChatUsers() { Users_.SetDuplicates(THashedWideStringList::TDuplicates::Ignore); }
  int Add(const std::string& login, const std::string& nick);
  void Remove(const std::string& login);
  void Clear() { Users_.Clear(); }
  int Count() const { return Users_.Count(); }
  std::string LoginAt(int index) const { return Utf16ToUtf8(Users_.Names(index)); }
  // The nick of a login; empty when absent.
  std::string NickOf(const std::string& login) const;
  const std::string& LastAlone() const { return LastAlone_; }

 private:
  THashedWideStringList Users_;
  std::string LastAlone_;
};

class TMsnSwitchboardSession : public TMsnCustomSession {
 public:
  TMsnSwitchboardSession(TzCustomMsnClient* client, std::string sessionId, std::string ticket);
  ~TMsnSwitchboardSession() override;

  // One chat message (wide text); a font adds the "X-MMS-IM-Format" line.
  // Returns the transaction id used.
  std::string SendText(const std::u16string& text, const TFont* font = nullptr);
  std::string SendPayload(const std::string& payload, bool raw);
  void Invite(const std::string& login);
  void Call(const std::string& login, const std::string& tid = {});

  std::string Ticket;
  std::string SessionId;
  std::string RequestId;
  const TChatUsers& Participants() const { return Participants_; }
  // The logins the conversation calls or is to call, in the order asked.
  std::vector<std::string> Invitees() const;
  bool Closed() const { return Closed_; }
  size_t PendingOutputCount() const { return PendingOutput_.size(); }

  // A conversation nobody joins within the client's SwitchboardTimeoutMs (its
  // USR or CAL never answered, or the contact never comes) closes, and the
  // texts waiting for a participant are reported as not sent (Invitees still
  // names whom they were for).

 protected:
  void ProcessBuffer(std::string& buffer) override;
  bool ProcessCommand(const std::string& line) override;
  void _OnConnect() override;
  void DoDisconnect() override;
  void DoIdle() override;

 private:
  void SendPendingOutput();
  void HandleEmoticons(const std::string& login, std::string body);
  void NobodyJoined();
  // Sends the payload now, or keeps it (with its chat text) for a participant.
  std::string SendCommand(const std::string& payload, bool raw, const std::string* text);

  // A command waiting for a participant; Text is the chat text of SendText.
  struct TPendingCommand {
    std::string Command;
    bool IsText = false;
    std::string Text;
  };
  TChatUsers Participants_;
  std::vector<TPendingCommand> PendingOutput_;
  QTimer JoinTimer_;
  std::vector<std::pair<std::string, std::string>> PendingInvitees_;
  std::vector<std::pair<std::string, std::string>> Calls_;
  bool Closed_ = false;
  // Where the next command starts in the receive buffer.
  size_t ReadAt_ = 0;
};

// The notification session's switchboard sessions (it owns them).
class TSBSessionList {
 public:
  TSBSessionList() = default;
  TSBSessionList(const TSBSessionList&) = delete;
  TSBSessionList& operator=(const TSBSessionList&) = delete;
  ~TSBSessionList() { Clear(); }
  // Frees the closed sessions first, then appends.
  void Add(TMsnSwitchboardSession* session);
  void Remove(TMsnSwitchboardSession* session);
  void Clear();
  int Count() const { return static_cast<int>(Sessions_.size()); }
  TMsnSwitchboardSession* At(int index) const { return Sessions_.at(index); }

 private:
  std::vector<TMsnSwitchboardSession*> Sessions_;
};

}  // namespace yoxa
