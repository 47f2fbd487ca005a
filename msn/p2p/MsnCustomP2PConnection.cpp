/*
 * Puts incoming message chunks together per sender, cuts outgoing data into chunks and keeps a
 * queue of file sends moving on one transport. Queueing a file stores a transfer and pumps at
 * once; the pump goes round the queue, and each step sends one chunk through SendP2PChunks, which
 * hands it to the transport's own SendChunk. A transfer names its invitation by key and looks it
 * up again for each chunk, so an invitation that has gone simply ends the transfer. Reports to the
 * layer can run handlers that change the queue, which is why indexes and counts are checked again.
 */
#include "msn/p2p/MsnCustomP2PConnection.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "msn/core/IMCommonU.h"
#include "msn/p2p/MsnP2PConnection.h"
#include "msn/session/MsnCustomClient.h"

namespace yoxa {

namespace {

std::string MessageKey(const std::string& peerLower, uint32_t identifier) {
  return peerLower + "\t" + std::to_string(identifier);
}

}  // namespace

void TMsnP2PConnectionSBSession::SendChunk(const std::string& peerLogin, const TP2PChunk& chunk, uint32_t footer) {
  Session_->SendPayload(SwitchboardP2PCommand(Layer()->Client()->NextTransactionId(), peerLogin, chunk, footer), true);
}

TMsnP2PMsg* TMsnP2PMsgList::Find(const std::string& peerLower, uint32_t identifier) {
  const auto it = Messages_.find(MessageKey(peerLower, identifier));
  return it == Messages_.end() ? nullptr : &it->second;
}

// The reference stays valid while other messages come and go, because a std::map does not move its
// entries; it ends when this entry is erased.
TMsnP2PMsg& TMsnP2PMsgList::Add(const std::string& peerLower, uint32_t identifier, TMsnP2PMsg message) {
  return Messages_.insert_or_assign(MessageKey(peerLower, identifier), std::move(message)).first->second;
}

void TMsnP2PMsgList::Remove(const std::string& peerLower, uint32_t identifier) {
  Messages_.erase(MessageKey(peerLower, identifier));
}

void TMsnP2PMsgList::DiscardMessage(TMsnP2PMsg& message) {
  if (!message.File) return;
  // Closing comes before removing: the close may still flush buffered data, and Windows does not
  // normally delete a file that is open. It also makes a second call return at the first test.
  message.File.reset();
  // Only a file this transfer made itself (created exclusively) is removed.
  std::error_code ignored;
  // The error_code form reports failure without throwing, which matters because the list's
  // destructor comes through here.
  std::filesystem::remove(message.FileName, ignored);
}

void TMsnP2PMsgList::Discard(const std::string& peerLower, uint32_t identifier) {
  const auto it = Messages_.find(MessageKey(peerLower, identifier));
  if (it == Messages_.end()) return;
  DiscardMessage(it->second);
  Messages_.erase(it);
}

TMsnP2PMsgList::~TMsnP2PMsgList() {
  for (auto& [key, message] : Messages_) DiscardMessage(message);
}

size_t TMsnP2PMsgList::CountOf(const std::string& peerLower) const {
  const std::string prefix = peerLower + "\t";
  size_t count = 0;
  for (const auto& [key, message] : Messages_) {
    if (key.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

void TMsnP2PMsgList::DropPartialMessageOfSession(const std::string& peerLower, uint32_t sessionId) {
  const std::string prefix = peerLower + "\t";
  // The walk follows key order, not arrival, with identifiers compared as text: "10" comes before
  // "9". It returns right after the erase, since the iterator is no longer valid then.
  for (auto it = Messages_.begin(); it != Messages_.end(); ++it) {
    if (it->first.rfind(prefix, 0) == 0 && it->second.Header.SessionId == sessionId) {
      DiscardMessage(it->second);
      Messages_.erase(it);
      return;
    }
  }
}

// The invitation's cookie is the session id written in decimal. The returned reference holds only
// until the next Add or Delete, as the vector may move its items.
TzMsn6FileTransferObj& TzMsn6FileSendList::Add(const TMsn6FileInvitation& invitation, uint32_t ackId) {
  TzMsn6FileTransferObj transfer;
  transfer.Header.SessionId = static_cast<uint32_t>(DecimalOf(invitation.Cookie(), 0));
  transfer.Header.Identifier = NextP2PIdentifier();
  transfer.Header.TotalSize = invitation.FileSize;
  transfer.Header.Flags = kP2PFlagFileData;
  transfer.Header.AckId = ackId;
  transfer.InvitationKey = invitation.Key();
  transfer.SessionId = transfer.Header.SessionId;
  transfer.PeerLogin = invitation.PeerLogin();
  Items_.push_back(std::move(transfer));
  return Items_.back();
}

// Items behind index move down by one, so a loop that may delete has to run from the back, as
// PumpFileSends does.
void TzMsn6FileSendList::Delete(size_t index) { Items_.erase(Items_.begin() + static_cast<std::ptrdiff_t>(index)); }

uint64_t SendP2PChunks(IMsnP2PConnectionIntf& transport, const std::string& peerLogin, TP2PHeader& header,
                       uint32_t footer, std::istream& stream, bool oneOnly) {
  // tellg gives -1 on a failed stream, which is taken as position 0.
  const std::streamoff start = stream.tellg();
  return SendP2PChunks(transport, peerLogin, header, footer, stream, start < 0 ? 0 : static_cast<uint64_t>(start),
                       oneOnly);
}

// The stream must already stand at position, as nothing here seeks. With TotalSize 2500 and chunks
// of 1000 bytes, three chunks go out at offsets 0, 1000 and 2000 with lengths 1000, 1000 and 500,
// and 2500 is returned.
uint64_t SendP2PChunks(IMsnP2PConnectionIntf& transport, const std::string& peerLogin, TP2PHeader& header,
                       uint32_t footer, std::istream& stream, uint64_t position, bool oneOnly) {
  const bool fromStart = position == 0;
  TP2PChunk chunk;
  for (bool first = true;; first = false) {
    // Tested before subtracting, because the unsigned difference would wrap to a huge size once
    // position is past the total.
    const uint64_t left = header.TotalSize > position ? header.TotalSize - position : 0;
    chunk.Header = header;
    chunk.Header.Offset = position;
    chunk.Data.resize(static_cast<size_t>(std::min<uint64_t>(left, transport.ChunkBytes())));
    stream.read(chunk.Data.data(), static_cast<std::streamsize>(chunk.Data.size()));
    chunk.Data.resize(static_cast<size_t>(stream.gcount()));
    // Acknowledgements and closings carry no data and still go once.
    if (chunk.Data.empty() && !(first && fromStart)) break;
    chunk.Header.Length = static_cast<uint32_t>(chunk.Data.size());
    transport.SendChunk(peerLogin, chunk, footer);
    position += chunk.Data.size();
    if (chunk.Data.empty() || position >= header.TotalSize) break;
    // Reached only when more data is due, so the header is ready for the next chunk even if a
    // later call sends it.
    header.AckId = transport.NextAckId();
    if (oneOnly) break;
  }
  return position;
}

uint32_t TMsnCustomP2PConnection::NextAckId() { return Layer_->NextAckId(); }

// Without a connection the pump returns at once and the transfer waits in the queue for a later
// one.
void TMsnCustomP2PConnection::QueueFileSend(TMsn6FileInvitation* invitation) {
  Sends_.Add(*invitation, NextAckId());
  PumpFileSends();
}

void TMsnCustomP2PConnection::PumpFileSends() {
  if (!IsConnected() || Sends_.Count() == 0) return;
  do {
    // Backwards, because sending can delete the item at i, and that shifts only items already
    // served in this round.
    for (size_t i = Sends_.Count(); i-- > 0;) {
      // a report's handler may have ended transfers meanwhile
      if (i < Sends_.Count()) SendNextFileChunk(i);
    }
  } while (Sends_.Count() > 0 && IsConnected() && SendQueueHasRoom());
  for (size_t i = 0; i < Sends_.Count(); ++i) {
    TzMsn6FileTransferObj& transfer = Sends_.Item(i);
    if (!transfer.Unreported) continue;
    // Cleared before the report, so a pump started by the report's handler does not report the
    // same progress again.
    transfer.Unreported = false;
    if (auto* invitation = dynamic_cast<TMsn6FileInvitation*>(Layer_->Invitations().FindByKey(transfer.InvitationKey)))
      Layer_->ReportProgress(invitation, static_cast<int64_t>(transfer.Position));
  }
}

void TMsnCustomP2PConnection::SendNextFileChunk(size_t index) {
  TzMsn6FileTransferObj& transfer = Sends_.Item(index);
  auto* invitation = dynamic_cast<TMsn6FileInvitation*>(Layer_->Invitations().FindByKey(transfer.InvitationKey));
  if (invitation == nullptr || invitation->Cancelled) {
    if (invitation != nullptr) Layer_->ReportCancelled(invitation, mfcCancelled);
    Sends_.Delete(index);
    return;
  }
  if (!transfer.Stream) {
    // Whichever transport opens the file first marks the invitation started; an entry for it
    // queued elsewhere is then dropped without a report.
    if (invitation->Started) {
      // another transport sends it
      Sends_.Delete(index);
      return;
    }
    auto stream = std::make_unique<std::ifstream>(invitation->SendPath, std::ios::binary);
    if (!*stream) {
      Layer_->ReportError(invitation, mfcCannotOpen);
      Sends_.Delete(index);
      return;
    }
    transfer.Stream = std::move(stream);
    transfer.Position = 0;
    invitation->SetStarted();
    invitation->DataIdentifier = transfer.Header.Identifier;
  }
  // The offer announced a size; a file that grew since is sent only that far.
  const uint64_t sent = SendP2PChunks(*this, transfer.PeerLogin, transfer.Header, kP2PFooterFile, *transfer.Stream,
                                      transfer.Position, true);
  transfer.Position = sent;
  // A read that meets the end of the file early puts the stream in a failed state. With 5000 bytes
  // announced, 4200 on disk and chunks of 1000, the fifth read gets 200, sent is 4200 and the
  // transfer ends as an error.
  if (sent < transfer.Header.TotalSize && !*transfer.Stream) {
    // the file is shorter than announced
    Layer_->ReportError(invitation, mfcCannotOpen);
    Sends_.Delete(index);
    return;
  }
  if (sent >= transfer.Header.TotalSize) {
    // Removed before the report, since a handler may change the queue and index would then mean
    // another transfer. The reference transfer is dead from here on, hence the use of sent.
    Sends_.Delete(index);
    Layer_->ReportProgress(invitation, static_cast<int64_t>(sent));
    return;
  }
  transfer.Unreported = true;
}

void TMsnCustomP2PConnection::CancelFileSends() {
  for (size_t i = 0; i < Sends_.Count(); ++i) {
    if (auto* invitation =
            dynamic_cast<TFileInvitation*>(Layer_->Invitations().FindByKey(Sends_.Item(i).InvitationKey))) {
      Layer_->ReportError(invitation, mfcPeerDisconnected);
    }
  }
  Sends_.Clear();
}

}  // namespace yoxa
