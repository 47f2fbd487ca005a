#include "msn/p2p/MsnFileTransfer.h"

#include <algorithm>
#include <memory>

#include <QStandardPaths>

#include "msn/core/IMCommonU.h"
#include "msn/p2p/MsnP2PConnection.h"
#include "msn/session/MsnCustomClient.h"
#include "platform/FileUtils.h"

namespace yoxa {

std::string MsnftpBlock(std::string_view data) {
  std::string block;
  block += '\0';
  block += static_cast<char>(data.size() & 0xFF);
  block += static_cast<char>(data.size() >> 8 & 0xFF);
  block += data;
  return block;
}

int MsnftpAcceptPort(const TMsnStringList& body) {
  const int64_t portX = DecimalOf(body.Value("PortX"), -1);
  const int64_t internal = DecimalOf(body.Value("PortX-Internal"), -1);
  int64_t port = portX >= 0 && internal >= 0 ? portX + 6891 - internal : DecimalOf(body.Value("Port"), 0);
  return port > 0 && port <= 65535 ? static_cast<int>(port) : 0;
}

bool TMsnProgressGate::Due(int64_t position, int64_t size) {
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
  SetKey(sender ? InvitationKey(PeerLogin(), user, Cookie()) : InvitationKey(user, PeerLogin(), Cookie()));
}

TMsn5FileInvitation::~TMsn5FileInvitation() {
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

void TMsn5FileInvitation::Accept(const std::filesystem::path& folder) {
  if (Sender() || Accepted || Cancelled) return;
  Accepted = true;
  TargetFolder = folder;
  if (TMsnSwitchboardSession* session = Layer_->SwitchboardFor(PeerLogin())) {
    session->SendPayload(CommandPayload("Invitation-Command: ACCEPT\r\nInvitation-Cookie: " + Cookie() +
                                        "\r\nLaunch-Application: FALSE\r\nRequest-Data: IP-Address:\r\n\r\n"),
                         false);
  }
}

void TMsn5FileInvitation::Decline() {
  if (Sender() || Accepted || Cancelled) return;
  Cancelled = true;
  if (TMsnSwitchboardSession* session = Layer_->SwitchboardFor(PeerLogin())) {
    session->SendPayload(
        CommandPayload("Invitation-Command: CANCEL\r\nInvitation-Cookie: " + Cookie() + "\r\nCancel-Code: REJECT\r\n\r\n"),
        false);
  }
}

void TMsn5FileInvitation::Cancel() {
  if (Cancelled || Finished) return;
  Cancelled = true;
  if (Sender()) {
    if (Listener_) Listener_->CancelSending();
  } else if (Session_ && Session_->GetConnected()) {
    Session_->SendLine("CCL");
  }
}

// --- receiving ---

TMsnFileSession::TMsnFileSession(TzCustomMsnClient* client, TMsn5FileInvitation* invitation)
    : TMsnCustomSession(client), Invitation_(invitation) {}

void TMsnFileSession::_OnConnect() {
  TMsnCustomSession::_OnConnect();
  Receiving_ = false;
  SendLine("VER MSNFTP");
}

bool TMsnFileSession::ProcessCommand(const std::string& line) {
  ReceiveBuffer().erase(0, line.size() + 2);
  std::vector<std::string> words;
  SplitCommandWords(line, words);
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
    if (size >= 0) Invitation_->FileSize = static_cast<uint32_t>(size);
    SendLine("TFR");
    Receiving_ = true;
  }
  return true;
}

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
  while (!Receiving_ && !Done_ && PeekLine(buffer, line)) {
    if (line.empty()) {
      buffer.erase(0, 2);
      continue;
    }
    ProcessCommand(line);
  }
  if (!Receiving_ || Done_) return;
  if (Target_.empty()) {
    Target_ = ChooseTarget();
    if (Target_.empty()) {
      Fail(mfcCannotCreate);
      return;
    }
  }
  const int64_t before = Received_;
  int code = mfcNone;
  const bool complete =
      ReadMsnftpBlocks(buffer, Target_, File_, code, Received_, Receiving_, Invitation_->FileSize, 0);
  if (File_ && Invitation_->FileName != Target_.string()) Invitation_->FileName = Target_.string();
  if (complete) {
    Done_ = true;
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
      Ended_ = true;
      CloseLater();
    }
  } else if (command == "USR") {
    // The offer's peer with the cookie this client gave out, nobody else.
    if (Utf8LowerCase(first) != Invitation_->PeerLogin() || words.size() < 3 ||
        words[2] != Invitation_->AuthCookie || Invitation_->Cancelled) {
      return;
    }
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
  const int64_t left = static_cast<int64_t>(Invitation_->FileSize) - Sent_;
  if (left <= 0) {
    Sending_ = false;
    File_.close();
    return;
  }
  std::string data(static_cast<size_t>(std::min<int64_t>(left, kMsnftpBlockBytes)), '\0');
  File_.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(File_.gcount()));
  if (data.empty()) {
    // the file is shorter than the offer said
    Finish(true, mfcCannotOpen);
    return;
  }
  if (!Send(MsnftpBlock(data).data(), data.size() + 3)) return;
  Sent_ += static_cast<int64_t>(data.size());
  if (Sent_ == static_cast<int64_t>(Invitation_->FileSize)) {
    Sending_ = false;
    File_.close();
  }
  if (Progress_.Due(Sent_, Invitation_->FileSize)) Invitation_->Layer()->ReportProgress(Invitation_, Sent_);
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
  RunWhenIdle(Alive_, [this] { Close(); });
}

}  // namespace yoxa
