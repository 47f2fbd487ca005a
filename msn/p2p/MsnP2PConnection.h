#pragma once
// The peer-to-peer layer of the MSN client: the transports P2P packets travel
// on (here a switchboard session), the messages being put together per
// transport, the queue that sends files one chunk per idle tick, and the
// handling of every received chunk and complete message (display-picture
// requests, file offers, acknowledgements, session ends). Bound to one client;
// everything runs on the UI thread.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msn/p2p/MsnFileTransfer.h"
#include "msn/p2p/MsnInvitation.h"
#include "msn/p2p/MsnP2PMsg.h"
#include "msn/session/MsnCustomClient.h"
#include "msn/session/MsnSwitchboardSession.h"

namespace yoxa {

class TzCustomMsnClient;
class TMsnP2PLayer;
class TMsnCustomP2PDirectConnection;
class TzMsn6DCServer;
class TzMsn6DCClient;

// Runs step once the event loop is back (what must not run inside a socket's
// own callback, such as closing it), unless alive has been cleared by then.
void RunWhenIdle(const std::shared_ptr<bool>& alive, std::function<void()> step);

// Direct connections idle longer than this are closed when the next one to
// the same peer is looked for.
inline constexpr int kDirectIdleSeconds = 180;

// One incoming message being put together.
struct TMsnP2PMsg {
  // The stdio buffer of File: data comes a packet (about 1 KB) at a time, and
  // this many bytes of it go to the disk with one write.
  static constexpr size_t kFileBufferBytes = 64u << 10;
  TP2PHeader Header;                   // of its first chunk
  std::string Data;                    // memory messages
  std::unique_ptr<char[]> FileBuffer;  // outlives File, which flushes into it when closed
  TMsnftpFile File = NoMsnftpFile();   // file data goes straight to disk
  std::string FileName;
  std::string InvitationKey;  // of file data
  uint64_t Received = 0;
};

// The messages being put together on one transport, keyed by the sender's
// login in lower case and the message identifier: chunks of one message from
// two peers never mix.
class TMsnP2PMsgList {
 public:
  TMsnP2PMsgList() = default;
  TMsnP2PMsgList(const TMsnP2PMsgList&) = delete;
  TMsnP2PMsgList& operator=(const TMsnP2PMsgList&) = delete;
  // Messages still unfinished when the transport goes are discarded.
  ~TMsnP2PMsgList();

  TMsnP2PMsg* Find(const std::string& peerLower, uint32_t identifier);
  TMsnP2PMsg& Add(const std::string& peerLower, uint32_t identifier, TMsnP2PMsg message);
  // Drops the finished message (a received file stays).
  void Remove(const std::string& peerLower, uint32_t identifier);
  // Drops a message that failed: the partial file of a received file goes
  // with it, so no half a file is left looking like a download.
  void Discard(const std::string& peerLower, uint32_t identifier);
  // Discards the first message of that session: the transfer was ended.
  void DropPartialMessageOfSession(const std::string& peerLower, uint32_t sessionId);
  size_t CountOf(const std::string& peerLower) const;
  size_t Count() const { return Messages_.size(); }
  bool Empty() const { return Messages_.empty(); }

 private:
  static void DiscardMessage(TMsnP2PMsg& message);
  std::map<std::string, TMsnP2PMsg> Messages_;
};

// A file being sent on one transport.
struct TzMsn6FileTransferObj {
  std::unique_ptr<std::ifstream> Stream;  // none until sending starts
  uint64_t Position = 0;                  // of the stream: the next chunk's offset
  bool Unreported = false;                // sent since its progress was last reported
  TP2PHeader Header;
  std::string InvitationKey;
  uint32_t SessionId = 0;
  std::string PeerLogin;
};

// The transport's queue of outgoing file transfers.
class TzMsn6FileSendList {
 public:
  // A transfer of the invitation's file: its own message identifier, the
  // whole file size and the file data flags.
  TzMsn6FileTransferObj& Add(const TMsn6FileInvitation& invitation, uint32_t ackId);
  size_t Count() const { return Items_.size(); }
  TzMsn6FileTransferObj& Item(size_t index) { return Items_.at(index); }
  const TzMsn6FileTransferObj& Item(size_t index) const { return Items_.at(index); }
  // Frees the transfer and closes its file.
  void Delete(size_t index);
  void Clear() { Items_.clear(); }

 private:
  std::vector<TzMsn6FileTransferObj> Items_;
};

// An MSN object (a contact's display picture or emoticon) this client asked
// a peer for, waiting for the data that answers it.
struct TMsnP2PRequest {
  std::string PeerLogin;  // lower case
  uint32_t SessionId = 0;
  std::string CallId;
  std::string MsnObject;
  TP2PInvitaionType Type = itUserTile;
  std::filesystem::path FileName;  // where the data goes
};

// The pending requests, keyed by "peer\tsession id": only the peer asked may
// answer one.
class TMsnP2PRequestList {
 public:
  static constexpr size_t kMaxRequests = 64;
  // False when the key is taken or the list is full.
  bool Add(TMsnP2PRequest request);
  const TMsnP2PRequest* Find(const std::string& peer, uint32_t sessionId) const;
  const TMsnP2PRequest* FindByCallId(const std::string& peer, const std::string& callId) const;
  void Remove(const std::string& peer, uint32_t sessionId);
  size_t Count() const { return Requests_.size(); }

 private:
  std::map<std::string, TMsnP2PRequest> Requests_;
};

// What the peer-to-peer layer needs of a transport (a switchboard session or
// a direct connection): framing and sending its chunks, the messages being put
// together on it and its queue of file sends.
class IMsnP2PConnectionIntf {
 public:
  IMsnP2PConnectionIntf() = default;
  IMsnP2PConnectionIntf(const IMsnP2PConnectionIntf&) = delete;
  IMsnP2PConnectionIntf& operator=(const IMsnP2PConnectionIntf&) = delete;
  virtual ~IMsnP2PConnectionIntf() = default;

  virtual uint32_t NextAckId() = 0;
  virtual bool IsConnected() const = 0;
  virtual bool IsDirect() const = 0;
  // One chunk, framed for this transport.
  virtual void SendChunk(const std::string& peerLogin, const TP2PChunk& chunk, uint32_t footer) = 0;
  virtual size_t ChunkBytes() const = 0;
  virtual TMsnP2PLayer* Layer() const = 0;
  virtual TMsnP2PMsgList& Messages() = 0;
  virtual void DropPartialMessageOfSession(const std::string& peerLower, uint32_t sessionId) = 0;
  virtual void QueueFileSend(TMsn6FileInvitation* invitation) = 0;
  virtual void CancelFileSends() = 0;
  virtual TzMsn6FileSendList& FileSends() = 0;
  virtual void PumpFileSends() = 0;
  // Whether file chunks may go on in the same pump: what the transport holds
  // unsent is still below its window.
  virtual bool SendQueueHasRoom() const = 0;
};

// The part every transport shares: the message list, the file-send queue and
// how it is pumped.
class TMsnCustomP2PConnection : public IMsnP2PConnectionIntf {
 public:
  // A peer can keep at most this many messages half put together here.
  static constexpr size_t kMaxPartialMessagesPerPeer = 8;

  explicit TMsnCustomP2PConnection(TMsnP2PLayer* layer) : Layer_(layer) {}

  uint32_t NextAckId() override;
  TMsnP2PLayer* Layer() const override { return Layer_; }
  TMsnP2PMsgList& Messages() override { return Messages_; }
  void DropPartialMessageOfSession(const std::string& peerLower, uint32_t sessionId) override {
    Messages_.DropPartialMessageOfSession(peerLower, sessionId);
  }
  void QueueFileSend(TMsn6FileInvitation* invitation) override;
  void CancelFileSends() override;
  TzMsn6FileSendList& FileSends() override { return Sends_; }
  // Every transfer gets a chunk a round, and rounds go on while the queue has
  // room; each transfer's progress is reported once a pump.
  void PumpFileSends() override;
  // A transport that cannot tell its queue sends one chunk a pump.
  bool SendQueueHasRoom() const override { return false; }

 private:
  // One chunk of the transfer; one sent whole or failed leaves the queue.
  void SendNextFileChunk(size_t index);

  TMsnP2PLayer* Layer_;
  TMsnP2PMsgList Messages_;
  TzMsn6FileSendList Sends_;
};

// Sends the stream from its current position in chunks of the transport's
// size: each chunk's offset is its position, and header takes a new ack id
// for the chunk after it. All of it, or with oneOnly the first chunk only;
// never past header.TotalSize; a stream without data goes once, with length
// 0. Returns the position after the last chunk sent.
uint64_t SendP2PChunks(IMsnP2PConnectionIntf& transport, const std::string& peerLogin, TP2PHeader& header,
                       uint32_t footer, std::istream& stream, bool oneOnly);
// The same from the stream's position as the caller keeps it (asking a file
// stream where it stands costs a system call a chunk).
uint64_t SendP2PChunks(IMsnP2PConnectionIntf& transport, const std::string& peerLogin, TP2PHeader& header,
                       uint32_t footer, std::istream& stream, uint64_t position, bool oneOnly);

class TMsnP2PConnectionSBSession : public TMsnCustomP2PConnection {
 public:
  TMsnP2PConnectionSBSession(TMsnP2PLayer* layer, TMsnSwitchboardSession* session)
      : TMsnCustomP2PConnection(layer), Session_(session) {}
  bool IsConnected() const override { return Session_->GetConnected() && Session_->Participants().Count() > 0; }
  bool IsDirect() const override { return false; }
  void SendChunk(const std::string& peerLogin, const TP2PChunk& chunk, uint32_t footer) override;
  size_t ChunkBytes() const override { return kP2PSwitchboardChunkBytes; }
  // File data shares the conversation with the user's texts: a short window
  // keeps a text typed meanwhile from waiting behind much file data.
  static constexpr int64_t kSendWindowBytes = 32u << 10;
  bool SendQueueHasRoom() const override { return Session_->PendingSendBytes() < kSendWindowBytes; }
  TMsnSwitchboardSession* Session() const { return Session_; }

 private:
  TMsnSwitchboardSession* Session_;
};

struct TMsnP2PSettings {
  // How long an accepted offer waits for a direct connection before its data
  // goes through the switchboard.
  int FallbackMs = 6000;
  // Where accepted files go when the application names no folder; empty: the
  // user's documents folder.
  std::filesystem::path DocumentsFolder;
  // The first port an MSNFTP sender listens on.
  int MsnftpLowestPort = TzMsn6SendFileServer::kLowestPort;
  // The first port a direct-connection listener tries.
  int DirectLowestPort = 6891;
  // The addresses this client advertises for direct connections, blank
  // separated; empty: every non-loopback address of the machine.
  std::string LocalAddresses;
  // A peer lists the addresses and ports to try; no more attempts than this.
  size_t MaxConnectAttempts = 8;
};

class TMsnP2PLayer : public IMsnPeerLayer {
 public:
  // A received name is cut to this many bytes (at a character boundary).
  static constexpr size_t kMaxReceivedNameBytes = 200;

  explicit TMsnP2PLayer(TzCustomMsnClient* client, TMsnP2PSettings settings = {});
  ~TMsnP2PLayer() override;

  TzCustomMsnClient* Client() const { return Client_; }
  const TMsnP2PSettings& Settings() const { return Settings_; }
  TInvitationList& Invitations() { return Invitations_; }
  TMsnP2PRequestList& Requests() { return Requests_; }

  // The user's own offer of a file to a contact, over MSNSLP, or with an
  // invitation message and MSNFTP.
  TMsn6FileInvitation* SendFile(const std::string& login, const std::filesystem::path& file);
  TMsn5FileInvitation* SendFileMsnftp(const std::string& login, const std::filesystem::path& file);
  // Answers the peer's acceptance of the user's MSNFTP offer: listens for it
  // and says where. False when no port could be listened on.
  bool AcceptFileAsSender(TMsnSwitchboardSession* session, TMsn5FileInvitation* invitation);
  // Asks a peer for one of its MSN objects; the data goes to the file the
  // client's OnGetMsnObjFilename names, then OnMsnObjDownloaded fires. False
  // when no file is named or the request list is full.
  bool RequestMsnObject(IMsnP2PConnectionIntf& transport, const std::string& login, const std::string& msnObject,
                        TP2PInvitaionType type);
  bool RequestMsnObject(const std::string& login, const std::string& msnObject, TP2PInvitaionType type);
  // The conversation with a contact (opened when missing).
  TMsnSwitchboardSession* SwitchboardFor(const std::string& login);

  // Reports of a transfer (codes of TMsnFileCode).
  std::function<void(TFileInvitation*, int64_t position)> OnFileProgress;
  std::function<void(TFileInvitation*, int code)> OnFileCancelled;
  std::function<void(TFileInvitation*, int code)> OnFileError;
  // Bad input from a peer, said in words (dropped with no other effect).
  std::function<void(const std::string& peer, const std::string& problem)> OnPeerFault;

  void ReportProgress(TFileInvitation* invitation, int64_t position);
  void ReportCancelled(TFileInvitation* invitation, int code);
  void ReportError(TFileInvitation* invitation, int code);

  // The transport to a peer: the newest direct connection that is up, else
  // its switchboard's (opened when missing).
  IMsnP2PConnectionIntf* TransportFor(const std::string& login);
  TMsnCustomP2PDirectConnection* DirectTransportFor(const std::string& login);
  // Frees closed direct connections once the event loop is back.
  void ScheduleSweep();
  size_t DirectConnectionCount() const { return Listeners_.size() + Connectors_.size(); }
  // A peer's "Listening: true": tries every advertised address and port.
  void ConnectToPeer(const std::string& peer, const TMsnStringList& headers, TMsn6FileInvitation* invitation);
  TMsnP2PConnectionSBSession* SwitchboardTransport(TMsnSwitchboardSession* session);

  void HandleP2PPacket(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& header,
                       uint32_t footer, std::string_view data);

  // Sending (each takes the transport and the peer's login).
  void SendP2PMessage(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& header,
                      uint32_t footer, const std::string& data);
  void SendSlpResponse(IMsnP2PConnectionIntf& transport, const std::string& peer, int code, const std::string& body,
                       const TMsnStringList& request);
  void SendSessionResponse(IMsnP2PConnectionIntf& transport, const std::string& peer, int code,
                           const TMsnStringList& request);
  TP2PHeader SendSlpBye(IMsnP2PConnectionIntf& transport, const std::string& peer, const std::string& callId);
  void SendP2PAck(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& received);
  void SendP2PRefusal(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& received);
  void SendTransportRequest(IMsnP2PConnectionIntf& transport, const std::string& peer, const TMsnStringList& request);
  void SendFileClosing(IMsnP2PConnectionIntf& transport, const std::string& peer,
                       const TMsn6FileInvitation& invitation);
  uint32_t NextAckId();

  // IMsnPeerLayer
  void SwitchboardPayload(TMsnSwitchboardSession* session, const std::string& login, const std::string& nick,
                          const std::string& contentType, const TMsnStringList& headers,
                          const std::string& body) override;
  void SwitchboardIdle(TMsnSwitchboardSession* session) override;
  void SwitchboardFreed(TMsnSwitchboardSession* session) override;

 private:
  void ProcessP2PMessage(IMsnP2PConnectionIntf& transport, const std::string& peer, const TP2PHeader& header,
                         const std::string& message);
  void HandleInvitationMessage(TMsnSwitchboardSession* session, const std::string& peer, const std::string& nick,
                               const std::string& bodyText);
  void ProcessSlp(IMsnP2PConnectionIntf& transport, const std::string& peer, const std::string& text);
  void SendMsnObject(IMsnP2PConnectionIntf& transport, const std::string& peer, const TMsnStringList& request);
  // Sends one SLP text as a new message; its header.
  TP2PHeader SendSlpText(IMsnP2PConnectionIntf& transport, const std::string& peer, const std::string& text);
  void Fault(const std::string& peer, const std::string& problem);
  // The invitation of a Call-ID, when it is an offer with that peer.
  TMsn6FileInvitation* OfferOf(const std::string& callId, const std::string& peer) const;
  bool OpenReceivedFile(TMsn6FileInvitation& invitation, TMsnP2PMsg& message);
  TzMsn6DCServer* OpenListener(const std::string& peer);
  std::string BuildListeningBody(TzMsn6DCServer& listener);
  std::string NetId() const;
  void Sweep();

  TzCustomMsnClient* Client_;
  TMsnP2PSettings Settings_;
  TInvitationList Invitations_;
  TMsnP2PRequestList Requests_;
  std::map<TMsnSwitchboardSession*, std::unique_ptr<TMsnP2PConnectionSBSession>> Switchboards_;
  std::vector<std::unique_ptr<TzMsn6DCServer>> Listeners_;
  std::vector<std::unique_ptr<TzMsn6DCClient>> Connectors_;
  bool SweepScheduled_ = false;
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
};

}  // namespace yoxa
