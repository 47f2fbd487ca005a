#pragma once
// Files offered with "text/x-msmsgsinvite" switchboard messages and moved
// with MSNFTP over a TCP connection of their own: the offer, the receiving
// session that connects to the sender, and the sender's one-peer listener
// that sends the file in blocks as fast as the peer reads.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "msn/net/zIcqTCPServer.h"
#include "msn/p2p/MsnInvitation.h"
#include "msn/session/MsnSwitchboardSession.h"

namespace yoxa {

class TMsnFileSession;
class TzMsn6SendFileServer;
class TzMsnFileXFRThread;
struct TMsnSenderShared;

inline constexpr const char* kMsnftpApplicationGuid = "{5D3E02AB-6190-11d3-BBBB-00C04F795683}";
// The largest data block of MSNFTP.
inline constexpr size_t kMsnftpBlockBytes = 2045;

// One MSNFTP data block: 0, the little-endian length, the bytes.
std::string MsnftpBlock(std::string_view data);
// The same block put at the end of out.
void AppendMsnftpBlock(std::string& out, std::string_view data);
// The port an ACCEPT names: "PortX" + 6891 - "PortX-Internal" when both are
// there, else "Port"; 0 when none is a number.
int MsnftpAcceptPort(const TMsnStringList& body);

class TMsn5FileInvitation : public TFileInvitation {
 public:
  // A peer's offer from the headers of its INVITE, or the user's own.
  TMsn5FileInvitation(TMsnP2PLayer* layer, bool sender, std::string cookie, std::string nick, std::string peerLogin);
  ~TMsn5FileInvitation() override;

  void Accept(const std::filesystem::path& folder) override;
  void Decline() override;
  void Cancel() override;

  std::string Connectivity;
  std::string IPAddress;
  int Port = 0;
  std::string AuthCookie;
  bool Cancelled = false;
  bool Finished = false;
  TMsnP2PLayer* Layer() const { return Layer_; }
  // Setting a session frees the one before.
  void SetSession(std::unique_ptr<TMsnFileSession> session);
  TMsnFileSession* Session() const { return Session_.get(); }
  void SetListener(std::unique_ptr<TzMsn6SendFileServer> listener);
  TzMsn6SendFileServer* Listener() const { return Listener_.get(); }
  // The switchboard text of an invitation command for this offer.
  std::string CommandPayload(const std::string& lines) const;

 private:
  // Sends an invitation command to the peer over its switchboard, when open.
  void SendCommandToPeer(const std::string& lines);
  TMsnP2PLayer* Layer_;
  std::unique_ptr<TMsnFileSession> Session_;
  std::unique_ptr<TzMsn6SendFileServer> Listener_;
};

// Progress goes out at the end and whenever more than 1 % has passed.
class TMsnProgressGate {
 public:
  bool Due(int64_t position, int64_t size);

 private:
  int64_t Last_ = 0;
};

// The session to the other end of an MSNFTP offer. Receiving (the peer's
// offer): connects to the sender, says who it is with the AuthCookie, and
// writes the blocks to a free name in the target folder. Sending (the user's
// offer to a peer that listens): answers the peer's VER and USR, and once it
// says "TFR" a sending thread writes the file while this session's lines go
// to that thread under a lock.
class TMsnFileSession : public TMsnCustomSession {
 public:
  // While the sending thread runs, the peer can leave no more than this
  // unread.
  static constexpr size_t kMaxSenderLineBytes = 64u << 10;

  TMsnFileSession(TzCustomMsnClient* client, TMsn5FileInvitation* invitation);
  ~TMsnFileSession() override;
  bool Receiving() const { return Receiving_; }
  bool SendingThreadRuns() const { return Thread_ != nullptr; }
  // The path the data goes to (set with the first block).
  const std::filesystem::path& TargetPath() const { return Target_; }
  // The user's cancel of a transfer being sent: the cancel block, code 8.
  void CancelSending();

 protected:
  void _OnConnect() override;
  bool ProcessCommand(const std::string& line) override;
  void ProcessBuffer(std::string& buffer) override;
  void DoReceive(const char* buffer, size_t length) override;
  void DoIdle() override;
  void DoDisconnect() override;

 private:
  friend class TzMsnSendFileSessionInterface;
  void Fail(int code);
  void End(int code);
  std::filesystem::path ChooseTarget() const;
  bool ProcessSenderCommand(const std::vector<std::string>& words);
  void StartThreadWhenFlushed();
  void ThreadStateChanged(int state);
  void StopThread();

  bool Authorized_ = false;
  bool StartPending_ = false;
  bool FileSent_ = false;
  std::shared_ptr<TMsnSenderShared> Shared_;
  std::unique_ptr<TzMsnFileXFRThread> Thread_;

  TMsn5FileInvitation* Invitation_;
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
  bool Receiving_ = false;
  bool Done_ = false;
  TMsnftpFile File_ = NoMsnftpFile();
  int64_t Received_ = 0;
  std::filesystem::path Target_;
  TMsnProgressGate Progress_;
};

// The sending side: one peer, who must name itself and the AuthCookie before
// it learns the size; blocks go out a window of them per idle tick.
class TzMsn6SendFileServer : public TzIcqTCPServer {
 public:
  // The blocks sent on one idle tick, at most.
  static constexpr size_t kSendWindowBytes = 256u << 10;
  static constexpr int kLowestPort = 6892;
  static constexpr int kHighestPort = 65535;
  TzMsn6SendFileServer(TMsn5FileInvitation* invitation, int lowestPort = kLowestPort, int highestPort = kHighestPort);
  ~TzMsn6SendFileServer() override;
  bool Sending() const { return Sending_; }
  // Ends a transfer in progress with the cancel block.
  void CancelSending();

 protected:
  void DoPeerData(const char* buffer, size_t length) override;
  void DoPeerIdle() override;
  void DoPeerDisconnected() override;
  void DoPeerError(int code, const std::string& message) override;
  void DoSendFailed() override;

 private:
  void HandleLine(const std::string& line);
  void SendNextBlock();
  void Finish(bool error, int code);
  void CloseLater();

  TMsn5FileInvitation* Invitation_;
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
  std::ifstream File_;
  bool Authorized_ = false;
  bool Sending_ = false;
  bool Ended_ = false;
  int64_t Sent_ = 0;
  TMsnProgressGate Progress_;
};

}  // namespace yoxa
