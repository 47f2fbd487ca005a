#pragma once
// The transports P2P packets travel on (here a switchboard session; the
// direct connections are in MsnDirectConnection.h): framing and sending
// their chunks, the messages being put together on each, and the queue that
// sends files one chunk per idle tick. Everything runs on the UI thread.
#include <cstdint>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msn/p2p/MsnFileTransfer.h"
#include "msn/p2p/MsnInvitation.h"
#include "msn/p2p/MsnP2PMsg.h"
#include "msn/session/MsnSwitchboardSession.h"

namespace yoxa {

class TMsnP2PLayer;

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

}  // namespace yoxa
