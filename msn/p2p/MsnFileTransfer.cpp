/*
 * Carries an offered file over MSNFTP, from the ACCEPT or CANCEL sent as switchboard text to the
 * blocks on a TCP link. The offer owns a session, a listener or neither, and both record their
 * result in its Finished and Cancelled flags. A session handles handshake lines first; then the
 * receiving one reads blocks into a file, while the sending one leaves the socket to a thread
 * whose reports come back as queued steps. The listener needs no thread and sends a window of
 * blocks per idle tick. Both set a done flag before they report a result, so later results are
 * dropped.
 */
#include "msn/p2p/MsnFileTransfer.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QStandardPaths>

#include "msn/core/IMCommonU.h"
#include "msn/p2p/MsnFileXFRThread.h"
#include "msn/p2p/MsnP2PConnection.h"
#include "msn/session/MsnCustomClient.h"
#include "platform/FileUtils.h"

namespace yoxa {

std::string MsnftpBlock(std::string_view data) {
  std::string block;
  AppendMsnftpBlock(block, data);
  return block;
}

// The length has 16 bits, low byte first, so data must stay below 65536 bytes; the senders here
// cap it at kMsnftpBlockBytes. A full block of 2045 bytes (0x07FD) starts with 00 FD 07.
void AppendMsnftpBlock(std::string& out, std::string_view data) {
  out += '\0';
  out += static_cast<char>(data.size() & 0xFF);
  out += static_cast<char>(data.size() >> 8 & 0xFF);
  out += data;
}

int MsnftpAcceptPort(const TMsnStringList& body) {
  const int64_t portX = DecimalOf(body.Value("PortX"), -1);
  const int64_t internal = DecimalOf(body.Value("PortX-Internal"), -1);
  // With PortX 7000 and PortX-Internal 6895 the result is 7000 + 6891 - 6895 = 6996. If either of
  // the two is missing, Port decides alone, and a result outside 1 to 65535 becomes 0.
  int64_t port = portX >= 0 && internal >= 0 ? portX + 6891 - internal : DecimalOf(body.Value("Port"), 0);
  return port > 0 && port <= 65535 ? static_cast<int>(port) : 0;
}

bool TMsnProgressGate::Due(int64_t position, int64_t size) {
  // Multiplying instead of dividing keeps the test exact for small files: with size 1000, position
  // 10 is held back (1000 > 1000 fails) and 11 passes. The end passes whatever the last step was,
  // and so does every call when the size is zero or less.
  if (position == size || size <= 0 || (position - Last_) * 100 > size) {
    Last_ = position;
    return true;
  }
  return false;
}

// --- the offer ---

TMsn5FileInvitation::TMsn5FileInvitation(TMsnP2PLayer* layer, bool sender, std::string cookie, std::string nick,
                                         std::string peerLogin)
    : TFileInvitation(&layer->Invitations(), sender, std::move(cookie), std::move(nick), std::move(peerLogin)),
      Layer_(layer) {
  const std::string user = layer->Client()->LoginID();
  // The login of the side that receives the file comes first in both cases, so the two ends build
  // the key from the same order.
  SetKey(sender ? InvitationKey(PeerLogin(), user, Cookie()) : InvitationKey(user, PeerLogin(), Cookie()));
}

TMsn5FileInvitation::~TMsn5FileInvitation() {
  // Session and listener hold a raw pointer to this offer, so they go while its fields still
  // exist. Freeing the session also joins its sending thread.
  Session_.reset();
  Listener_.reset();
}

void TMsn5FileInvitation::SetSession(std::unique_ptr<TMsnFileSession> session) { Session_ = std::move(session); }

void TMsn5FileInvitation::SetListener(std::unique_ptr<TzMsn6SendFileServer> listener) {
  Listener_ = std::move(listener);
}

std::string TMsn5FileInvitation::CommandPayload(const std::string& lines) const {
  return "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; charset=UTF-8\r\n\r\n" + lines;
}

void TMsn5FileInvitation::SendCommandToPeer(const std::string& lines) {
  // Without a switchboard the command is dropped silently; Accept and Decline have set their flags
  // by then.
  if (TMsnSwitchboardSession* session = Layer_->SwitchboardFor(PeerLogin())) {
    session->SendPayload(CommandPayload(lines), false);
  }
}

void TMsn5FileInvitation::Accept(const std::filesystem::path& folder) {
  // Only the receiving side answers, and only once. After an accept, Decline does nothing and
  // Cancel is the way out.
  if (Sender() || Accepted || Cancelled) return;
  Accepted = true;
  TargetFolder = folder;
  SendCommandToPeer("Invitation-Command: ACCEPT\r\nInvitation-Cookie: " + Cookie() +
                    "\r\nLaunch-Application: FALSE\r\nRequest-Data: IP-Address:\r\n\r\n");
}

void TMsn5FileInvitation::Decline() {
  if (Sender() || Accepted || Cancelled) return;
  Cancelled = true;
  SendCommandToPeer("Invitation-Command: CANCEL\r\nInvitation-Cookie: " + Cookie() + "\r\nCancel-Code: REJECT\r\n\r\n");
}

void TMsn5FileInvitation::Cancel() {
  if (Cancelled || Finished) return;
  Cancelled = true;
  // The sender's end goes through whichever transfer object exists. The receiver only says "CCL";
  // the sending side ends and disconnects when it reads that.
  if (Sender()) {
    if (Listener_) Listener_->CancelSending();
    if (Session_) Session_->CancelSending();
  } else if (Session_ && Session_->GetConnected()) {
    Session_->SendLine("CCL");
  }
}

// --- receiving ---

// The receive buffer the UI thread fills and the sending thread reads.
struct TMsnSenderShared {
  std::mutex Lock;
  std::string Buffer;
};

// The session as its sending thread sees it: lines under the lock, and every
// report handed to the UI thread, where it is dropped once the session is gone.
class TzMsnSendFileSessionInterface : public IMsnSender {
 public:
  // Runs on the UI thread and copies all that the sending thread needs, so that thread does not
  // read the offer or the session itself. The session's Shared_ must be set before this.
  explicit TzMsnSendFileSessionInterface(TMsnFileSession* session)
      : Session_(session),
        Alive_(session->Alive_),
        Shared_(session->Shared_),
        Path_(session->Invitation_->SendPath),
        Size_(session->Invitation_->FileSize),
        Handle_(static_cast<int>(session->SocketHandle())) {}

  std::filesystem::path FileToSend() override { return Path_; }
  void ReportError(int code) override {
    Post([code](TMsnFileSession* s) { s->Fail(code); });
  }
  void ReportProgress(int64_t position) override {
    // The gate is applied on the sending thread, before anything is queued. A file of 10485760
    // bytes has 5128 blocks but queues only about 100 reports.
    if (!Gate_.Due(position, Size_)) return;
    Post([position](TMsnFileSession* s) {
      // A report queued before the transfer ended can still arrive after it, hence the check.
      if (!s->Done_) s->Invitation_->Layer()->ReportProgress(s->Invitation_, position);
    });
  }
  void StateChanged(int state) override {
    Post([state](TMsnFileSession* s) { s->ThreadStateChanged(state); });
  }
  bool ReadLine(std::string& line) override {
    const std::lock_guard<std::mutex> hold(Shared_->Lock);
    const size_t end = Shared_->Buffer.find("\r\n");
    // An incomplete line stays in the buffer until the rest of it arrives.
    if (end == std::string::npos) return false;
    line.assign(Shared_->Buffer, 0, end);
    Shared_->Buffer.erase(0, end + 2);
    return true;
  }
  void PeerCancelled() override {
    Post([](TMsnFileSession* s) { s->End(mfcCancelled); });
  }
  int SocketHandle() override { return Handle_; }

 private:
  // The session pointer is used only inside the queued step, after the flag has been read there.
  // The flag is a plain bool because the sending thread copies the shared pointer but does not
  // read the value.
  void Post(std::function<void(TMsnFileSession*)> step) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive = Alive_, session = Session_, step = std::move(step)] {
          if (*alive) step(session);
        },
        Qt::QueuedConnection);
  }

  TMsnFileSession* Session_;
  std::shared_ptr<bool> Alive_;
  std::shared_ptr<TMsnSenderShared> Shared_;
  std::filesystem::path Path_;
  int64_t Size_;
  int Handle_;
  TMsnProgressGate Gate_;
};

TMsnFileSession::TMsnFileSession(TzCustomMsnClient* client, TMsn5FileInvitation* invitation)
    : TMsnCustomSession(client), Invitation_(invitation) {}

// The flag falls first, so steps already queued, and those the thread still posts while it is
// being joined, find it false and are dropped.
TMsnFileSession::~TMsnFileSession() {
  *Alive_ = false;
  StopThread();
}

void TMsnFileSession::_OnConnect() {
  TMsnCustomSession::_OnConnect();
  Receiving_ = false;
  // The sender waits for the listening receiver to speak first.
  if (!Invitation_->Sender()) SendLine("VER MSNFTP");
}

// Expects VER, USR, TFR and then BYE in that order; Authorized_, StartPending_ and FileSent_ mark
// how far the peer has come. A command out of turn is ignored, except BYE and CCL, which end the
// transfer in any state.
bool TMsnFileSession::ProcessSenderCommand(const std::vector<std::string>& words) {
  const std::string command = words.empty() ? std::string() : words[0];
  const std::string first = words.size() > 1 ? words[1] : std::string();
  if (command == "VER" && first == "MSNFTP" && !Authorized_) {
    SendLine("VER MSNFTP");
  } else if (command == "USR" && !Authorized_) {
    // Only the offer's peer with the cookie it gave out learns the size.
    if (words.size() > 2 && Utf8LowerCase(first) == Invitation_->PeerLogin() && words[2] == Invitation_->AuthCookie &&
        !Invitation_->AuthCookie.empty() && !Invitation_->Cancelled) {
      Authorized_ = true;
      SendLine("FIL " + std::to_string(Invitation_->FileSize));
    }
  } else if (command == "TFR" && Authorized_ && !StartPending_ && !FileSent_) {
    // Only marks the start, because "FIL" may still be queued in the socket. ProcessBuffer stops
    // taking lines from here on, so whatever follows "TFR" is left for the thread.
    StartPending_ = true;
  } else if (command == "BYE") {
    const int64_t code = DecimalOf(first, 0);
    // These codes exceed a signed 32-bit int, so the value is kept in 64 bits. The completion
    // codes count only after the last block is out; earlier, or with no number at all, "BYE" is a
    // peer error.
    if (code == 2164261682ll || code == 2164261683ll) {
      End(mfcCancelled);
    } else if ((code == 16777987 || code == 16777989) && FileSent_) {
      End(mfcComplete);
    } else {
      Fail(mfcPeerError);
    }
  } else if (command == "CCL") {
    End(mfcCancelled);
  }
  return true;
}

void TMsnFileSession::StartThreadWhenFlushed() {
  if (Thread_ || Done_ || !StartPending_) return;
  // The thread writes past the socket's own queue: "FIL" must be out first.
  if (PendingSendBytes() > 0) return;
  StartPending_ = false;
  // The shared buffer must exist before the interface is built, because that copies the pointer.
  // Bytes received after "TFR" move into it, so an early "CCL" reaches the thread.
  Shared_ = std::make_shared<TMsnSenderShared>();
  Shared_->Buffer = std::move(ReceiveBuffer());
  ReceiveBuffer().clear();
  // The last argument makes the thread start with the blocks, since the handshake was done here.
  Thread_ = std::make_unique<TzMsnFileXFRThread>(std::make_shared<TzMsnSendFileSessionInterface>(this),
                                                 Invitation_->AuthCookie, Invitation_->FileSize, true);
  Thread_->Start();
}

void TMsnFileSession::DoIdle() {
  TMsnCustomSession::DoIdle();
  // The peer may say nothing more after "TFR", so the idle tick is what notices that "FIL" has
  // left the queue.
  StartThreadWhenFlushed();
}

void TMsnFileSession::DoReceive(const char* buffer, size_t length) {
  if (!Thread_) {
    TMsnCustomSession::DoReceive(buffer, length);
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(Shared_->Lock);
    // The limit counts what is already waiting: 65000 bytes held and 600 more make 65600, above
    // 65536, and the transfer fails. Clearing the pointer marks the bytes as taken, so that Fail
    // and Wake run without the lock.
    if (Shared_->Buffer.size() + length <= kMaxSenderLineBytes) {
      Shared_->Buffer.append(buffer, length);
      buffer = nullptr;
    }
  }
  if (buffer != nullptr) {
    Fail(mfcPeerError);
    return;
  }
  Thread_->Wake();
}

void TMsnFileSession::ThreadStateChanged(int state) {
  if (state == TzMsnFileXFRThread::xsFileSent && Thread_) {
    // Every block is out; the peer's "BYE" is read here again.
    FileSent_ = true;
    // The thread is joined before its unread bytes come back. "BYE" may already be among them with
    // no further receive to trigger reading, so they are processed at once; FileSent_ is set by
    // then and lets the code count as complete.
    StopThread();
    {
      const std::lock_guard<std::mutex> hold(Shared_->Lock);
      ReceiveBuffer() = std::move(Shared_->Buffer);
    }
    if (!ReceiveBuffer().empty()) ProcessBuffer(ReceiveBuffer());
  } else if (state == TzMsnFileXFRThread::xsCancelled) {
    End(mfcCancelled);
  }
}

// Destroying the thread object wakes and joins it, so the caller waits until Run has returned.
void TMsnFileSession::StopThread() { Thread_.reset(); }

void TMsnFileSession::CancelSending() {
  if (Done_) return;
  // A running thread is only asked to stop: it writes the cancel block between two data blocks and
  // answers with xsCancelled, which leads to End. With no thread at work, the transfer ends here.
  if (Thread_ && !FileSent_) {
    Thread_->Cancel();
  } else {
    End(mfcCancelled);
  }
}

void TMsnFileSession::End(int code) {
  if (Done_) return;
  Done_ = true;
  if (code == mfcComplete) {
    Invitation_->Finished = true;
  } else {
    Invitation_->Cancelled = true;
  }
  Invitation_->Layer()->ReportCancelled(Invitation_, code);
  // The disconnect is deferred because End can run inside ProcessBuffer's loop. Done_ is already
  // set, so DoDisconnect adds no second report.
  RunWhenIdle(Alive_, [this] { Disconnect(); });
}

bool TMsnFileSession::ProcessCommand(const std::string& line) {
  // PeekLine leaves the line in the buffer, so it is removed here together with its CR LF: "VER
  // MSNFTP" takes 12 bytes.
  ReceiveBuffer().erase(0, line.size() + 2);
  std::vector<std::string> words;
  SplitCommandWords(line, words);
  if (Invitation_->Sender()) return ProcessSenderCommand(words);
  const std::string command = words.empty() ? std::string() : words[0];
  if (command == "VER" && words.size() > 1 && words[1] == "MSNFTP") {
    SendLine("USR " + Client_->LoginID() + " " + Invitation_->AuthCookie);
  } else if (command == "FIL" && !Receiving_ && !Done_) {
    const int64_t size = DecimalOf(words.size() > 1 ? words[1] : std::string(), -1);
    // The offer announced the size the user accepted; nothing past it is written.
    if (size > static_cast<int64_t>(Invitation_->FileSize)) {
      Fail(mfcPeerError);
      return true;
    }
    // With 5000 bytes offered, "FIL 4000" lowers the size to 4000, "FIL 6000" fails above, and a
    // missing number keeps 5000.
    if (size >= 0) Invitation_->FileSize = static_cast<uint32_t>(size);
    SendLine("TFR");
    // From here on the buffer holds blocks instead of lines; ProcessBuffer's line loop stops on
    // this flag.
    Receiving_ = true;
  }
  return true;
}

// The folder picked at accept wins, then the configured one, then the system's documents folder.
// An exception gives an empty path, which ProcessBuffer reports as mfcCannotCreate.
std::filesystem::path TMsnFileSession::ChooseTarget() const {
  std::filesystem::path folder = Invitation_->TargetFolder;
  if (folder.empty()) folder = Invitation_->Layer()->Settings().DocumentsFolder;
  if (folder.empty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  try {
    return UniqueFileName(SafeJoin(folder, Invitation_->FileName));
  } catch (const std::exception&) {
    return {};
  }
}

void TMsnFileSession::ProcessBuffer(std::string& buffer) {
  std::string line;
  if (Invitation_->Sender()) {
    while (!Done_ && !Thread_ && !StartPending_ && PeekLine(buffer, line)) ProcessCommand(line);
    StartThreadWhenFlushed();
    return;
  }
  while (!Receiving_ && !Done_ && PeekLine(buffer, line)) {
    if (line.empty()) {
      buffer.erase(0, 2);
      continue;
    }
    ProcessCommand(line);
  }
  if (!Receiving_ || Done_) return;
  // The target is chosen once and kept for later blocks. It must precede the FileName update
  // below, which replaces the offered name that ChooseTarget reads.
  if (Target_.empty()) {
    Target_ = ChooseTarget();
    if (Target_.empty()) {
      Fail(mfcCannotCreate);
      return;
    }
  }
  const int64_t before = Received_;
  int code = mfcNone;
  const bool complete = ReadMsnftpBlocks(buffer, Target_, File_, code, Received_, Receiving_, Invitation_->FileSize, 0);
  if (File_ && Invitation_->FileName != Target_.string()) Invitation_->FileName = Target_.string();
  if (complete) {
    Done_ = true;
    // The file is released before anyone hears of the end. The last progress report skips the
    // gate, and the link is not closed here.
    File_.reset();
    Invitation_->Finished = true;
    Invitation_->Layer()->ReportProgress(Invitation_, Received_);
    SendLine("BYE 16777989");
    Invitation_->Layer()->ReportCancelled(Invitation_, mfcComplete);
    return;
  }
  if (code != mfcNone) {
    Fail(code);
    return;
  }
  if (Received_ > before && Progress_.Due(Received_, Invitation_->FileSize)) {
    Invitation_->Layer()->ReportProgress(Invitation_, Received_);
  }
}

// Unlike End, this reports through ReportError and drops the receiving file. A running thread is
// stopped later, in DoDisconnect.
void TMsnFileSession::Fail(int code) {
  if (Done_) return;
  Done_ = true;
  Receiving_ = false;
  File_.reset();
  Invitation_->Cancelled = true;
  Invitation_->Layer()->ReportError(Invitation_, code);
  RunWhenIdle(Alive_, [this] { Disconnect(); });
}

void TMsnFileSession::DoDisconnect() {
  StopThread();
  TMsnCustomSession::DoDisconnect();
  if (!Done_) {
    Done_ = true;
    Receiving_ = false;
    File_.reset();
    Invitation_->Layer()->ReportError(Invitation_, mfcPeerDisconnected);
  }
}

// --- sending ---

TzMsn6SendFileServer::TzMsn6SendFileServer(TMsn5FileInvitation* invitation, int lowestPort, int highestPort)
    : TzIcqTCPServer(lowestPort, highestPort), Invitation_(invitation) {}

TzMsn6SendFileServer::~TzMsn6SendFileServer() { *Alive_ = false; }

void TzMsn6SendFileServer::DoPeerData(const char* buffer, size_t length) {
  TzIcqTCPServer::DoPeerData(buffer, length);
  // One read can hold several lines, and any of them can end the transfer, so Ended_ is checked
  // before each.
  std::string line;
  while (!Ended_ && ExtractLine(line)) HandleLine(line);
}

void TzMsn6SendFileServer::HandleLine(const std::string& line) {
  std::vector<std::string> words;
  SplitCommandWords(line, words);
  const std::string command = words.empty() ? std::string() : words[0];
  const std::string first = words.size() > 1 ? words[1] : std::string();
  if (command == "VER") {
    if (first == "MSNFTP") {
      SendLine("VER MSNFTP");
    } else {
      // Another protocol closes the link without a report and leaves the offer's flags alone. A
      // wrong "USR" below gets no answer, and the link stays open.
      Ended_ = true;
      CloseLater();
    }
  } else if (command == "USR") {
    // The offer's peer with the cookie this client gave out, nobody else.
    if (Utf8LowerCase(first) != Invitation_->PeerLogin() || words.size() < 3 || words[2] != Invitation_->AuthCookie ||
        Invitation_->Cancelled) {
      return;
    }
    // Opening a stream that is already open fails, so a repeated "USR" closes it first.
    if (File_.is_open()) File_.close();
    File_.open(Invitation_->SendPath, std::ios::binary);
    if (!File_) {
      Finish(true, mfcCannotOpen);
      return;
    }
    Authorized_ = true;
    SendLine("FIL " + std::to_string(Invitation_->FileSize));
  } else if (command == "TFR" && Authorized_ && !Sending_) {
    Sending_ = true;
    SendNextBlock();
  } else if (command == "BYE") {
    const int64_t code = DecimalOf(first, 0);
    if (code == 2164261682ll || code == 2164261683ll) {
      Finish(false, mfcCancelled);
    } else if ((code == 16777987 || code == 16777989) && Sent_ == Invitation_->FileSize) {
      Finish(false, mfcComplete);
    } else {
      Finish(true, mfcPeerError);
    }
  } else if (command == "CCL") {
    Finish(false, mfcCancelled);
  }
}

void TzMsn6SendFileServer::SendNextBlock() {
  if (!Sending_ || Ended_) return;
  // The blocks of a window go to the socket in one write: one wake-up of the
  // event loop per window instead of one per block.
  std::string blocks;
  std::string data;
  int64_t left = static_cast<int64_t>(Invitation_->FileSize) - Sent_;
  // A full block takes 2048 bytes with its header, so a window of 262144 holds 128 blocks, or
  // 261760 bytes of the file.
  while (left > 0 && blocks.size() + 3 + kMsnftpBlockBytes <= kSendWindowBytes) {
    data.resize(static_cast<size_t>(std::min<int64_t>(left, kMsnftpBlockBytes)));
    File_.read(data.data(), static_cast<std::streamsize>(data.size()));
    // A short read shrinks the block so that its length field matches the data.
    data.resize(static_cast<size_t>(File_.gcount()));
    if (data.empty()) break;
    AppendMsnftpBlock(blocks, data);
    left -= static_cast<int64_t>(data.size());
  }
  // Blocks read before the file ran out still go out; the next tick then reads nothing and ends
  // here.
  if (blocks.empty() && left > 0) {
    // the file is shorter than the offer said
    Finish(true, mfcCannotOpen);
    return;
  }
  if (!blocks.empty()) {
    if (!Send(blocks.data(), blocks.size())) return;
    Sent_ = static_cast<int64_t>(Invitation_->FileSize) - left;
  }
  // Stops the idle ticks from sending, but the transfer is complete only when the peer's "BYE"
  // arrives. An empty file comes straight here without a block.
  if (left <= 0) {
    Sending_ = false;
    File_.close();
  }
  if (!blocks.empty() && Progress_.Due(Sent_, Invitation_->FileSize)) {
    Invitation_->Layer()->ReportProgress(Invitation_, Sent_);
  }
}

void TzMsn6SendFileServer::DoPeerIdle() { SendNextBlock(); }

void TzMsn6SendFileServer::DoPeerDisconnected() {
  TzIcqTCPServer::DoPeerDisconnected();
  Finish(true, mfcPeerDisconnected);
}

void TzMsn6SendFileServer::DoPeerError(int code, const std::string& message) {
  TzIcqTCPServer::DoPeerError(code, message);
  Finish(true, mfcPeerError);
}

void TzMsn6SendFileServer::DoSendFailed() { Finish(true, mfcPeerError); }

void TzMsn6SendFileServer::CancelSending() {
  if (Ended_) return;
  // The length is passed because the block contains zero bytes. Each window ends on a whole block,
  // so this one starts where the peer expects a header.
  if (Sending_) Send("\x01\0\0", 3);
  Ended_ = true;
  Sending_ = false;
  File_.close();
  CloseLater();
}

void TzMsn6SendFileServer::Finish(bool error, int code) {
  if (Ended_) return;
  Ended_ = true;
  Sending_ = false;
  File_.close();
  // The flags are set before the report, so whoever receives it sees the final state.
  if (code == mfcComplete) Invitation_->Finished = true;
  if (code != mfcComplete) Invitation_->Cancelled = true;
  if (error) {
    Invitation_->Layer()->ReportError(Invitation_, code);
  } else {
    Invitation_->Layer()->ReportCancelled(Invitation_, code);
  }
  CloseLater();
}

void TzMsn6SendFileServer::CloseLater() {
  // Finish can run inside DoPeerData's loop, so the close is deferred; the destructor clears
  // Alive_ for a step still waiting.
  RunWhenIdle(Alive_, [this] { Close(); });
}

}  // namespace yoxa
