/*
 * Sends one file as MSNFTP blocks from a thread of its own, so a slow peer does not hold up the
 * event loop. Run either goes through the VER, USR and TFR states or starts with the blocks,
 * taking lines and reporting results through the IMsnSender. The owner steers it with two flags
 * and an eventfd that ends its waits, and destroying the object joins the thread.
 */
#include "msn/p2p/MsnFileXFRThread.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "msn/p2p/MsnFileTransfer.h"
#include "msn/session/zMsnProtocol.h"

namespace yoxa {

TzMsnFileXFRThread::TzMsnFileXFRThread(std::shared_ptr<IMsnSender> sender, std::string authCookie, uint32_t size,
                                       bool startSending)
    : Sender_(std::move(sender)), AuthCookie_(std::move(authCookie)), Size_(size), StartSending_(startSending) {
  const int handle = Sender_->SocketHandle();
  // The duplicate keeps the connection's descriptor valid for this thread even if the session
  // closes its own. A failure leaves -1, which Run reports as mfcCannotOpen.
  Socket_ = handle >= 0 ? ::fcntl(handle, F_DUPFD_CLOEXEC, 0) : -1;
  WakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TzMsnFileXFRThread::~TzMsnFileXFRThread() {
  // The flag must be set before the wake, and the descriptors closed only after the join, since
  // the thread uses both until it returns.
  Terminated_ = true;
  Wake();
  if (Thread_.joinable()) Thread_.join();
  if (Socket_ >= 0) ::close(Socket_);
  if (WakeFd_ >= 0) ::close(WakeFd_);
}

void TzMsnFileXFRThread::Start() {
  if (!Thread_.joinable()) Thread_ = std::thread([this] { Run(); });
}

void TzMsnFileXFRThread::Cancel() {
  // Set before the wake, or the thread could wake, see no request and sleep again.
  CancelRequested_ = true;
  Wake();
}

void TzMsnFileXFRThread::Wake() {
  if (WakeFd_ < 0) return;
  const uint64_t one = 1;
  // The eventfd adds up its writes, so several wakes before a drain count as one, and a wake sent
  // before the thread waits is not lost.
  [[maybe_unused]] const ssize_t written = ::write(WakeFd_, &one, sizeof one);
}

void TzMsnFileXFRThread::DrainWake() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(WakeFd_, &count, sizeof count);
}

void TzMsnFileXFRThread::WaitForWake() {
  pollfd wake{WakeFd_, POLLIN, 0};
  while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
  }
  DrainWake();
}

void TzMsnFileXFRThread::SetState(int state) {
  State_ = state;
  Sender_->StateChanged(state);
}

TzMsnFileXFRThread::TSendResult TzMsnFileXFRThread::SendAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (Terminated_) return srTerminated;
    // MSG_DONTWAIT keeps the wait in poll, where a wake can end it; MSG_NOSIGNAL turns a closed
    // peer into EPIPE instead of a signal. Only Terminated_ breaks off here: a cancel lets the
    // block finish, so the stream stays on a block boundary.
    const ssize_t sent = ::send(Socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The peer reads slower than the file goes out: wait for room, or for
      // being told to stop.
      pollfd waits[2] = {{Socket_, POLLOUT, 0}, {WakeFd_, POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
        SocketError_ = errno;
        return srFailed;
      }
      // Without the drain, poll would keep returning at once and the loop would spin.
      if (waits[1].revents & POLLIN) DrainWake();
      continue;
    }
    SocketError_ = sent < 0 ? errno : EPIPE;
    return srFailed;
  }
  return srSent;
}

void TzMsnFileXFRThread::Run() {
  std::ifstream file(Sender_->FileToSend(), std::ios::binary);
  if (!file || Socket_ < 0 || WakeFd_ < 0) {
    Sender_->ReportError(mfcCannotOpen);
    return;
  }
  SetState(StartSending_ ? xsSending : xsWaitVer);
  int64_t sent = 0;
  auto fail = [this] {
    SetState(xsSocketError);
    Sender_->ReportError(mfcPeerError);
  };
  std::string line;
  while (!Terminated_) {
    const int state = State_;
    if (state == xsSending && CancelRequested_) {
      // The block goes out before the session hears of the end and closes.
      SendAll(std::string("\x01\0\0", 3));
      SetState(xsCancelled);
      return;
    }
    if (state != xsSending) {
      if (CancelRequested_) {
        SetState(xsCancelled);
        return;
      }
      // Lines are tried before waiting, as an earlier drain may have used up the wake that
      // announced them.
      if (!Sender_->ReadLine(line)) {
        WaitForWake();
        continue;
      }
      std::vector<std::string> words;
      SplitCommandWords(line, words);
      std::string reply;
      if (state == xsWaitVer && line == "VER MSNFTP") {
        reply = "VER MSNFTP\r\n";
        SetState(xsWaitUsr);
      } else if (state == xsWaitUsr && words.size() > 2 && words[2] == AuthCookie_) {
        reply = "FIL " + std::to_string(Size_) + "\r\n";
        SetState(xsWaitTfr);
      } else if (state == xsWaitTfr && line == "TFR") {
        SetState(xsSending);
      }
      if (!reply.empty() && SendAll(reply) != srSent) {
        // When the owner is ending the thread, it returns without a report.
        if (!Terminated_) fail();
        return;
      }
      continue;
    }
    // Once the last block is out the peer's next words ("BYE") are the
    // session's to read, so the end comes before any line is taken.
    const int64_t left = static_cast<int64_t>(Size_) - sent;
    if (left <= 0) {
      SetState(xsFileSent);
      return;
    }
    // Sending: at most one line per block; the peer's "CCL" ends it.
    if (Sender_->ReadLine(line) && line == "CCL") {
      SetState(xsCancelled);
      Sender_->PeerCancelled();
      return;
    }
    // A file of 5000 bytes goes out as 2045, 2045 and 910.
    std::string data(static_cast<size_t>(std::min<int64_t>(left, kMsnftpBlockBytes)), '\0');
    file.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(file.gcount()));
    if (data.empty()) {
      // the file is shorter than the peer was told
      Sender_->ReportError(mfcCannotOpen);
      return;
    }
    const TSendResult result = SendAll(MsnftpBlock(data));
    if (result == srTerminated) return;
    if (result == srFailed) {
      fail();
      return;
    }
    // Counts file bytes without the three header bytes, so it can be compared with Size_.
    sent += static_cast<int64_t>(data.size());
    Sender_->ReportProgress(sent);
  }
}

}  // namespace yoxa
