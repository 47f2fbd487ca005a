/*
 * Carries framed commands between processes of one user over a Unix-domain stream socket and
 * brings back the receiver's numeric result. On the receiving side a listener thread binds the
 * socket, takes one connection at a time, checks the peer's uid, decodes each frame, delivers it
 * to the target window and then writes the acknowledgement. The sending side connects, checks the
 * uid in turn, writes one frame and waits for that answer, all under a single deadline. Both sides
 * use non-blocking descriptors and share the same read, write and wait helpers, which differ by
 * caller only in the stop pipe and in whether main-thread calls are served meanwhile. The window
 * functions at the end try a window of this process first and turn to the socket only when there
 * is none.
 */
#include "platform/HandOver.h"

#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/Thread.h"

namespace yoxa {

namespace {

using Clock = std::chrono::steady_clock;

// A wait on the UI thread looks at the calls handed to it this often.
constexpr int kUiServeStepMs = 10;
// Connections wait in this queue while the listener serves another one. When it is full, a
// sender's non-blocking connect fails with EAGAIN, which SendHandOverFrame retries until its
// deadline.
constexpr int kListenBacklog = 16;
// Counts all bind calls including the first, so the folder is made again at most twice.
constexpr int kBindAttempts = 3;

// Reads errno at the moment of the call, so it must run before any cleanup that could change
// errno.
std::string ErrnoText() { return std::strerror(errno); }

// Lowest byte first, whatever the machine's byte order: 258 (0x102) is appended as 02 01 00 00.
void PutUint32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Starts at the highest byte and shifts down to the lowest, undoing PutUint32. The cast to
// unsigned char keeps a byte of 0x80 or more from being sign-extended over the bits already
// gathered. There is no bounds check: the caller must ensure that at + 4 bytes exist.
std::uint32_t GetUint32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

sockaddr_un SocketAddress(const std::filesystem::path& path) { return HandOverSocketAddress(path); }
bool SocketIsServed(const sockaddr_un& address) { return HandOverSocketIsServed(address); }

// The uid comes from the kernel, not from anything the peer sent. An empty result must be treated
// as a refusal, as both callers do.
std::optional<uid_t> PeerUid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials)) {
    return std::nullopt;
  }
  return credentials.uid;
}

// Milliseconds left until deadline, at least 0.
int MillisecondsLeft(Clock::time_point deadline) {
  // The cast drops fractions, so less than a millisecond left gives 0 and poll returns at once.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for events, the deadline passes or stopFd becomes
// readable. On the UI thread (serveUi) the calls handed to it keep running:
// the receiving copy may at that moment be sending to this one.
bool WaitReady(int fd, short events, Clock::time_point deadline, int stopFd, bool serveUi) {
  for (;;) {
    int left = MillisecondsLeft(deadline);
    // With 25 ms left on the UI thread the waits are about 10, 10 and 5 ms, with handed-over calls
    // served after each one.
    if (serveUi && left > kUiServeStepMs) left = kUiServeStepMs;
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    // The deadline is tested only after poll, so even a deadline already past gets one look at the
    // descriptor. Without a stop descriptor just the first entry is passed.
    const int count = ::poll(fds, stopFd >= 0 ? 2 : 1, left);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Stop is tested before the data, so a peer that keeps sending cannot hold up the listener's
    // shutdown.
    if (stopFd >= 0 && (fds[1].revents & POLLIN) != 0) return false;
    // A hang-up or error counts as ready: the caller's next recv or send then reports what
    // happened.
    if (count > 0 && fds[0].revents != 0) return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    if (serveUi) ServeMainThreadCalls();
    if (Clock::now() >= deadline) return false;
  }
}

// False on end of stream, error, time-out or stop.
bool ReadExact(int fd, char* buffer, std::size_t count, Clock::time_point deadline, int stopFd, bool serveUi) {
  std::size_t done = 0;
  while (done < count) {
    // Reading comes first and waiting only on EAGAIN, so bytes that have already arrived are taken
    // without a poll. A stream may split a frame anywhere, hence the running count.
    const ssize_t n = ::recv(fd, buffer + done, count - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!WaitReady(fd, POLLIN, deadline, stopFd, serveUi)) return false;
  }
  return true;
}

bool WriteAll(int fd, std::string_view bytes, Clock::time_point deadline, int stopFd, bool serveUi) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE would by
    // default end the process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!WaitReady(fd, POLLOUT, deadline, stopFd, serveUi)) return false;
  }
  return true;
}

}  // namespace

std::string EncodeHandOverFrame(const THandOverFrame& frame) {
  std::string out;
  out.reserve(kHandOverHeaderBytes + frame.Bytes.size());
  PutUint32(out, frame.Kind);
  PutUint32(out, frame.Code);
  // The length is narrowed to 32 bits here without a check. SendHandOverFrame rejects oversized
  // frames before encoding, and acknowledgements are empty.
  PutUint32(out, static_cast<std::uint32_t>(frame.Bytes.size()));
  out += frame.Bytes;
  return out;
}

THandOverHeader DecodeHandOverHeader(std::string_view bytes) {
  if (bytes.size() < kHandOverHeaderBytes) {
    throw EFormatError("hand-over frame: header of " + std::to_string(bytes.size()) + " bytes, expected " +
                       std::to_string(kHandOverHeaderBytes));
  }
  THandOverHeader header;
  header.Kind = GetUint32(bytes, 0);
  header.Code = GetUint32(bytes, 4);
  header.Length = GetUint32(bytes, 8);
  // The range test relies on the kinds being consecutive, from kHandOverCopyData to kHandOverAck.
  // A kind added after the acknowledgement would be rejected until this bound moves.
  if (header.Kind < kHandOverCopyData || header.Kind > kHandOverAck) {
    throw EFormatError("hand-over frame: unknown kind " + std::to_string(header.Kind));
  }
  // Checked before the receiver allocates its buffer, so a peer cannot make it reserve more than
  // the limit. Exactly 1048576 bytes still passes.
  if (header.Length > kMaxHandOverBytes) {
    throw EFormatError("hand-over frame: length " + std::to_string(header.Length) + " above the limit of " +
                       std::to_string(kMaxHandOverBytes) + " bytes");
  }
  if (header.Kind == kHandOverAck && header.Length != 0) {
    throw EFormatError("hand-over frame: acknowledgement carrying " + std::to_string(header.Length) + " bytes");
  }
  return header;
}

// --- server ----------------------------------------------------------------

class THandOverServer::TListener final : public TThread {
 public:
  // Prepares the socket and the stop pipe on the creating thread, so failures reach the caller as
  // exceptions before Execute runs. The destructor does not run when a constructor throws, which
  // is why the failures after a successful bind remove the socket file themselves.
  TListener(std::string className, HWND target) : TThread(true), ClassName_(std::move(className)), Target_(target) {
    SocketPath_ = HandOverSocketPath(ClassName_);
    const sockaddr_un address = SocketAddress(SocketPath_);
    ListenFd_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (ListenFd_.Get() < 0) throw EYoxaError("hand-over socket " + SocketPath_.native() + ": " + ErrnoText());
    if (!Bind(address)) {
      // An address in use has three causes, told apart in order: something other than a socket,
      // which is left alone; a socket a live process serves, which is an error; and a leftover
      // socket, which is unlinked and bound again.
      if (errno != EADDRINUSE) throw EYoxaError("hand-over socket " + SocketPath_.native() + ": " + ErrnoText());
      struct stat info {};
      if (::lstat(SocketPath_.c_str(), &info) == 0 && !S_ISSOCK(info.st_mode)) {
        throw EYoxaError("hand-over socket " + SocketPath_.native() + ": exists and is not a socket");
      }
      if (SocketIsServed(address)) {
        throw EYoxaError("hand-over socket " + SocketPath_.native() + ": window class " + ClassName_ +
                         " is already served by another process");
      }
      ::unlink(SocketPath_.c_str());
      if (!Bind(address)) throw EYoxaError("hand-over socket " + SocketPath_.native() + ": " + ErrnoText());
    }
    ::chmod(SocketPath_.c_str(), 0600);
    struct stat info {};
    // Device and inode identify the file this server made, so that RemoveSocketFile can later
    // recognise it even if the name has been reused.
    if (::stat(SocketPath_.c_str(), &info) == 0) {
      Device_ = info.st_dev;
      Inode_ = info.st_ino;
    }
    if (::listen(ListenFd_.Get(), kListenBacklog) != 0) {
      // The text is saved first because the two removals may overwrite errno.
      const std::string reason = ErrnoText();
      RemoveSocketFile();
      RemoveUnusedHandOverFolder(SocketPath_);
      throw EYoxaError("hand-over socket " + SocketPath_.native() + ": " + reason);
    }
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
      const std::string reason = ErrnoText();
      RemoveSocketFile();
      RemoveUnusedHandOverFolder(SocketPath_);
      throw EYoxaError("hand-over socket " + SocketPath_.native() + ": " + reason);
    }
    StopRead_.Reset(stop[0]);
    StopWrite_.Reset(stop[1]);
  }

  ~TListener() override {
    Stop();
    RemoveSocketFile();
    RemoveUnusedHandOverFolder(SocketPath_);
  }

  // The order matters: the flag is set, then the byte wakes a thread blocked in poll, then the
  // thread is awaited. The byte is never read back, so the pipe stays readable and later polls see
  // the stop as well.
  void Stop() {
    Terminate();
    if (StopWrite_.Get() >= 0) {
      const char wake = 1;
      [[maybe_unused]] const ssize_t n = ::write(StopWrite_.Get(), &wake, 1);
    }
    WaitFor();
  }

  const std::filesystem::path& SocketPath() const { return SocketPath_; }

 protected:
  void Execute() override {
    while (!Terminated()) {
      pollfd fds[2] = {{ListenFd_.Get(), POLLIN, 0}, {StopRead_.Get(), POLLIN, 0}};
      // Waits without a time limit; the stop pipe is what ends the wait at shutdown.
      const int count = ::poll(fds, 2, -1);
      if (count < 0) {
        if (errno == EINTR) continue;
        qWarning("hand-over socket %s: %s", SocketPath_.c_str(), ErrnoText().c_str());
        return;
      }
      if ((fds[1].revents & POLLIN) != 0 || Terminated()) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      TFileDescriptor connection(::accept4(ListenFd_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      // The client may have gone between poll and accept. The listening socket is non-blocking, so
      // accept fails instead of hanging.
      if (connection.Get() < 0) continue;
      ServeConnection(connection.Get());
    }
  }

 private:
  // One connection may carry several frames in turn. It ends when the peer closes, a frame is
  // malformed or late, or the listener stops, and the caller's descriptor then closes it.
  void ServeConnection(int fd) {
    const std::optional<uid_t> peer = PeerUid(fd);
    if (!peer || *peer != ::getuid()) {
      // Another user's process: closed without an answer.
      qWarning("hand-over socket %s: refused a peer of uid %lld", SocketPath_.c_str(),
               peer ? static_cast<long long>(*peer) : -1LL);
      return;
    }
    for (;;) {
      // Header and bytes share this one deadline, renewed per frame. It also starts before the
      // next header arrives, so a connection left idle after a frame is dropped too.
      const auto deadline = Clock::now() + std::chrono::milliseconds(kHandOverFrameTimeoutMs);
      char headerBytes[kHandOverHeaderBytes];
      if (!ReadExact(fd, headerBytes, sizeof(headerBytes), deadline, StopRead_.Get(), false)) return;
      THandOverHeader header;
      try {
        header = DecodeHandOverHeader(std::string_view(headerBytes, sizeof(headerBytes)));
        // The decoder accepts acknowledgements because the sender needs them; here one is thrown
        // into the same handler as any other malformed frame.
        if (header.Kind == kHandOverAck) throw EFormatError("hand-over frame: acknowledgement sent to a receiver");
      } catch (const EFormatError& e) {
        qWarning("hand-over socket %s: %s", SocketPath_.c_str(), e.what());
        return;
      }
      std::string bytes(header.Length, '\0');
      if (header.Length > 0 && !ReadExact(fd, bytes.data(), bytes.size(), deadline, StopRead_.Get(), false)) return;
      const std::uint32_t result = Deliver(header, std::move(bytes));
      const std::string ack = EncodeHandOverFrame(THandOverFrame{kHandOverAck, result, {}});
      // The answer gets a fresh deadline, since delivery may have used up the one for reading.
      const auto ackDeadline = Clock::now() + std::chrono::milliseconds(kHandOverFrameTimeoutMs);
      if (!WriteAll(fd, ack, ackDeadline, StopRead_.Get(), false)) return;
    }
  }

  // Exceptions become result 0, so a failed delivery is still acknowledged and does not end the
  // listener thread.
  std::uint32_t Deliver(const THandOverHeader& header, std::string bytes) {
    try {
      switch (header.Kind) {
        case kHandOverCopyData:
          return SendCopyData(Target_, header.Code, std::move(bytes)) ? 1 : 0;
        case kHandOverPost:
          return PostMessage(Target_, header.Code, 0, 0) ? 1 : 0;
        case kHandOverProbe:
          return IsWindow(Target_) ? 1 : 0;
        default:
          return 0;
      }
    } catch (const std::exception& e) {
      qWarning("hand-over socket %s: delivery failed: %s", SocketPath_.c_str(), e.what());
    } catch (...) {
      qWarning("hand-over socket %s: delivery failed", SocketPath_.c_str());
    }
    return 0;
  }

  // False with errno set. The short folder of a deep runtime folder goes with
  // the session's last server (RemoveUnusedHandOverFolder): one removed
  // between making it and binding is made again.
  bool Bind(const sockaddr_un& address) {
    // With ENOENT each time, attempts 0 and 1 call HandOverSocketPath to make the folder again and
    // attempt 2 returns false. Any other error returns at once, with errno as bind left it for the
    // constructor to test.
    for (int attempt = 0;; ++attempt) {
      if (::bind(ListenFd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return true;
      if (errno != ENOENT || attempt == kBindAttempts - 1) return false;
      HandOverSocketPath(ClassName_);
    }
  }

  // Only the socket file this server bound: a later copy may have replaced it.
  void RemoveSocketFile() {
    struct stat info {};
    if (::lstat(SocketPath_.c_str(), &info) == 0 && info.st_dev == Device_ && info.st_ino == Inode_) {
      ::unlink(SocketPath_.c_str());
    }
  }

  std::string ClassName_;
  HWND Target_;
  std::filesystem::path SocketPath_;
  TFileDescriptor ListenFd_;
  TFileDescriptor StopRead_;
  TFileDescriptor StopWrite_;
  dev_t Device_ = 0;
  ino_t Inode_ = 0;
};

// The thread starts only once the listener is fully built; if building throws, no thread has run.
THandOverServer::THandOverServer(std::string className, HWND target)
    : Listener_(std::make_unique<TListener>(std::move(className), target)) {
  Listener_->Start();
}

// Defined here because unique_ptr needs the complete TListener to delete it, and the header only
// declares that class.
THandOverServer::~THandOverServer() = default;

const std::filesystem::path& THandOverServer::SocketPath() const { return Listener_->SocketPath(); }

// --- sender ----------------------------------------------------------------

std::optional<std::uint32_t> SendHandOverFrame(const std::string& className, const THandOverFrame& frame,
                                               int timeoutMs) {
  if (frame.Bytes.size() > kMaxHandOverBytes) return std::nullopt;
  std::filesystem::path path;
  sockaddr_un address{};
  try {
    path = ServedHandOverSocketPath(className);
    address = SocketAddress(path);
  } catch (const EYoxaError& e) {
    qWarning("%s", e.what());
    return std::nullopt;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;

  const bool serveUi = IsMainThread();
  // One deadline covers connecting, sending and waiting for the answer. A negative time-out counts
  // as 0.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  TFileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.Get() < 0) return std::nullopt;
  for (;;) {
    // The same descriptor is tried again after a full backlog, with a short sleep between tries so
    // the loop does not spin.
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) break;
    if (errno == EINTR) continue;
    // A full backlog: the receiver is busy with another copy.
    if (errno != EAGAIN || Clock::now() >= deadline) return std::nullopt;
    if (serveUi) ServeMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(kUiServeStepMs));
  }
  // The folder is private, but the answer counts only from our own user.
  const std::optional<uid_t> peer = PeerUid(fd.Get());
  // Tested before anything is written, so a process of another user does not receive the command.
  if (!peer || *peer != ::getuid()) return std::nullopt;

  if (!WriteAll(fd.Get(), EncodeHandOverFrame(frame), deadline, -1, serveUi)) return std::nullopt;
  char ackBytes[kHandOverHeaderBytes];
  // Reading the header alone is enough, because the decoder rejects an acknowledgement that
  // announces bytes.
  if (!ReadExact(fd.Get(), ackBytes, sizeof(ackBytes), deadline, -1, serveUi)) return std::nullopt;
  try {
    const THandOverHeader ack = DecodeHandOverHeader(std::string_view(ackBytes, sizeof(ackBytes)));
    if (ack.Kind != kHandOverAck) {
      qWarning("hand-over socket %s: answer of kind %u instead of an acknowledgement", path.c_str(), ack.Kind);
      return std::nullopt;
    }
    // A result of 0 means the receiver answered no; an empty optional means no valid answer came.
    // The three functions below treat both as false.
    return ack.Code;
  } catch (const EFormatError& e) {
    qWarning("hand-over socket %s: %s", path.c_str(), e.what());
    return std::nullopt;
  }
}

bool FindWindow(const std::string& className) {
  if (FindLocalWindow(className) != 0) return true;
  return SendHandOverFrame(className, THandOverFrame{kHandOverProbe, 0, {}}, kHandOverProbeTimeoutMs).value_or(0) == 1;
}

bool SendCopyDataToClass(const std::string& className, std::uint32_t code, const std::string& bytes, int timeoutMs) {
  // The time-out applies only to the socket route; a local delivery does not use it.
  if (const HWND local = FindLocalWindow(className)) return SendCopyData(local, code, bytes);
  return SendHandOverFrame(className, THandOverFrame{kHandOverCopyData, code, bytes}, timeoutMs).value_or(0) == 1;
}

bool PostMessageToClass(const std::string& className, std::uint32_t msg, int timeoutMs) {
  if (const HWND local = FindLocalWindow(className)) return PostMessage(local, msg, 0, 0);
  return SendHandOverFrame(className, THandOverFrame{kHandOverPost, msg, {}}, timeoutMs).value_or(0) == 1;
}

}  // namespace yoxa
