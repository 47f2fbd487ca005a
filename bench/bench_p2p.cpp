// A file between two messaging clients on loopback, in one run, beside the
// same bytes through socat:
// - over a direct connection (MSNSLP offer, P2P packets of 1352 bytes),
// - through the stand-in's switchboard (P2P packets of 1202 bytes relayed as
//   MSG commands),
// - with MSNFTP (2045-byte blocks on a connection of its own): to the
//   receiver that connects to the sender, and by the sending thread to a
//   receiver that listens (a plain socket with the client's block reader),
// - the switchboard protocol's bound: the least pair of programs that move
//   the same file through the same switchboard in the same messages (written
//   here, none of the client's code),
// - socat from file to file over TCP.
// Each prints MB/s, CPU time (the client process with the in-process
// stand-in; socat's children), peak memory (VmHWM after a reset of the peak)
// and the longest stall of the UI thread (gaps between 1 ms timer ticks);
// after all rounds the medians, each beside socat's of the same run.
//   bench_p2p [--mb N] [--rounds N] [--only direct|switchboard|msnftp|msnftp-listener|socat]
//   (default 100 MB, one round, every kind; socat always runs as the anchor,
//   the protocol's bound whenever the switchboard does)
// Every copy is compared with the source byte for byte after its clock stops.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "msn/client/zMSNClient.h"
#include "msn/core/zEncode.h"
#include "msn/net/zUPnP.h"
#include "msn/p2p/MsnFileTransfer.h"
#include "msn/p2p/MsnP2PConnection.h"
#include "msn/p2p/MsnP2PMsg.h"
#include "msn/session/zMsnProtocol.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "tests/TestSupport.h"
#include "tools/standin/MsnServers.h"
#include "tools/standin/Standin.h"

namespace {

namespace fs = std::filesystem;
using namespace yoxa;
using TClock = std::chrono::steady_clock;
constexpr int kLimitMs = 900000;

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

long PeakMemoryKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The longest gap between ticks of a 1 ms timer on the UI thread.
struct TStallMeter {
  QTimer Timer;
  TClock::time_point Last = TClock::now();
  double LongestMs = 0;
  TStallMeter() {
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      const auto now = TClock::now();
      LongestMs = std::max(LongestMs, std::chrono::duration<double, std::milli>(now - Last).count());
      Last = now;
    });
    Timer.start(1);
  }
};

struct TResult {
  double Seconds = 0;
  double Cpu = 0;
  long PeakKb = 0;
  double StallMs = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t half = values.size() / 2;
  return values.size() % 2 != 0 ? values[half] : (values[half - 1] + values[half]) / 2;
}

void Print(const char* what, const TResult& r, double megabytes, const std::string& more = {}) {
  std::printf("%-18s %7.1f MB/s %7.3f s  CPU %7.3f s  peak %6.1f MB  longest UI stall %6.1f ms%s\n", what,
              megabytes / r.Seconds, r.Seconds, r.Cpu, r.PeakKb / 1024.0, r.StallMs, more.c_str());
  std::fflush(stdout);
}

// A whole positive number, or nothing: a bench refuses what it cannot use.
std::optional<int> PositiveNumber(const char* text, int most) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > most) return std::nullopt;
  return static_cast<int>(value);
}

// Whether the two files hold the same bytes (checked after the clock stops).
bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  std::string x(1 << 20, '\0'), y(1 << 20, '\0');
  while (left && right) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.gcount() != right.gcount() || std::memcmp(x.data(), y.data(), static_cast<size_t>(left.gcount())) != 0)
      return false;
  }
  return !left && !right;
}

// Whether something listens on the loopback port (the kernel's table of TCP
// sockets), so the anchor's clock starts only once its receiver is ready.
bool Listening(int port) {
  std::ifstream table("/proc/net/tcp");
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  std::string line;
  while (std::getline(table, line)) {
    // "sl local_address rem_address st ...": state 0A is LISTEN.
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0 && state == "0A") return true;
  }
  return false;
}

// Runs the UI thread's event loop itself until done holds: the tests' wait
// serves the thread in 2 ms slices, which would pace a socket-driven transfer.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
  QEventLoop loop;
  QTimer check;
  const auto deadline = TClock::now() + std::chrono::milliseconds(limitMs);
  bool result = false;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) {
      result = true;
      loop.quit();
    } else if (TClock::now() > deadline) {
      loop.quit();
    }
  });
  check.start(5);
  loop.exec();
  return result;
}

struct TPeer {
  TzMSNClient Client;
  TMsnP2PLayer Layer;
  bool Online = false;
  int Done = 0;
  int Failed = 0;
  TPeer(const TMsnSettings& settings, const std::string& login, TMsnP2PSettings p2p)
      : Client(settings), Layer(&Client, std::move(p2p)) {
    Client.OnSelfStatusChanged = [this](TzCustomMsnClient*, TMSNStatus s) { Online |= s == msOnline; };
    Layer.OnFileCancelled = [this](TFileInvitation*, int code) { code == mfcComplete ? ++Done : ++Failed; };
    Layer.OnFileError = [this](TFileInvitation*, int) { ++Failed; };
    Client.SetLoginID(login);
    Client.SetLoginPass("pw");
    Client.Connect(msOnline);
  }
};

// ---- The switchboard protocol's bound ------------------------------------------
// The least a client must do to move a file through the switchboard: plain
// sockets, the same MSG framing as the clients' (MIME lines, the 48-byte P2P
// header, 1,202 data bytes, the footer), the switchboard's ACK of every
// message read, and the receiver's P2P acknowledgement of the whole file that
// ends the transfer. Only what the framing needs is parsed.

// One line-protocol connection to the stand-in on 127.0.0.1.
class TBoundLink {
 public:
  explicit TBoundLink(int port) : Fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Open_ = Fd_ >= 0 && ::connect(Fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  TBoundLink(const TBoundLink&) = delete;
  TBoundLink& operator=(const TBoundLink&) = delete;
  ~TBoundLink() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  int Fd() const { return Fd_; }
  // Ends both directions, so that a side still waiting returns.
  void Shutdown() { ::shutdown(Fd_, SHUT_RDWR); }
  void SetNonBlocking() { ::fcntl(Fd_, F_SETFL, ::fcntl(Fd_, F_GETFL) | O_NONBLOCK); }

  // All the bytes, waiting as long as the socket does; false when it is closed.
  bool Write(std::string_view bytes) {
    while (Open_ && !bytes.empty()) {
      const ssize_t n = ::send(Fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      Open_ = n > 0;
      if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
    }
    return Open_;
  }
  // What the socket takes of the bytes now, cut off their front; false when it is closed.
  bool WriteSome(std::string& bytes) {
    if (bytes.empty()) return Open_;
    const ssize_t n = Open_ ? ::send(Fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
    Open_ = n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    if (n > 0) bytes.erase(0, static_cast<size_t>(n));
    return Open_;
  }
  // What the socket holds now, after the bytes not read yet; false when it is closed.
  bool ReadSome() {
    Fill();
    return Open_;
  }
  // The next line without its CR LF, waiting for it; false when the connection ends first.
  bool ReadLine(std::string& line) {
    for (;;) {
      const std::string_view held(Buffer_.data() + Begin_, End_ - Begin_);
      if (const size_t end = held.find("\r\n"); end != std::string_view::npos) {
        line.assign(held.data(), end);
        Begin_ += end + 2;
        return true;
      }
      if (!Fill()) return false;
    }
  }
  // The next line that begins with the word; the lines before it are passed over.
  bool ReadLineStarting(const std::string& word, std::string& line) {
    while (ReadLine(line)) {
      if (line.rfind(word, 0) == 0) return true;
    }
    return false;
  }
  // The next whole command among the bytes read: its line and, for MSG, the
  // payload its last word counts; false, and nothing taken, until all of it is there.
  bool NextCommand(std::string_view& line, std::string_view& payload) {
    const std::string_view held(Buffer_.data() + Begin_, End_ - Begin_);
    const size_t end = held.find("\r\n");
    if (end == std::string_view::npos) return false;
    line = held.substr(0, end);
    size_t length = 0;
    if (line.starts_with("MSG ")) {
      length = std::strtoul(std::string(line.substr(line.rfind(' ') + 1)).c_str(), nullptr, 10);
    }
    if (held.size() < end + 2 + length) return false;
    payload = held.substr(end + 2, length);
    Begin_ += end + 2 + length;
    return true;
  }

 private:
  // Whatever the socket holds, after the bytes not read yet: true when some
  // came. A socket without bytes for now stays open; one that ends does not.
  bool Fill() {
    std::memmove(Buffer_.data(), Buffer_.data() + Begin_, End_ - Begin_);
    End_ -= Begin_;
    Begin_ = 0;
    const ssize_t n = Open_ && End_ < Buffer_.size() ? ::recv(Fd_, Buffer_.data() + End_, Buffer_.size() - End_, 0) : 0;
    Open_ = n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    if (n > 0) End_ += static_cast<size_t>(n);
    return n > 0;
  }
  int Fd_;
  bool Open_ = false;
  // Far more than the longest command: the buffer never fills with one not yet whole.
  std::vector<char> Buffer_ = std::vector<char>(256 << 10);
  size_t Begin_ = 0;
  size_t End_ = 0;
};

// Logs the account in to the notification server with the MD5 challenge.
bool BoundLogin(TBoundLink& ns, const std::string& login, const std::string& password) {
  std::string line;
  if (!ns.Write("USR 1 MD5 I " + login + "\r\n") || !ns.ReadLineStarting("USR 1 MD5 S ", line)) return false;
  const std::string salt = line.substr(std::string("USR 1 MD5 S ").size());
  return ns.Write("USR 2 MD5 S " + Md5HexLower(salt + password) + "\r\n") && ns.ReadLineStarting("USR 2 OK", line);
}

void PutLittleEndian(char* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

uint64_t GetLittleEndian(std::string_view at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(at[static_cast<size_t>(i)]);
  return value;
}

// The protocol's own sizes and flags; the framing below is written apart.
constexpr size_t kBoundChunkBytes = kP2PSwitchboardChunkBytes;
constexpr size_t kBoundHeaderBytes = kP2PHeaderBytes;
constexpr uint32_t kBoundFileFlags = kP2PFlagFileData;
constexpr uint32_t kBoundAckFlags = kP2PFlagAck;

// The MIME lines of a P2P message to the login.
std::string BoundMimeLines(const std::string& to) {
  return "MIME-Version: 1.0\r\nContent-Type: application/x-msnmsgrp2p\r\nP2P-Dest: " + to + "\r\n\r\n";
}

// One MSG command (ack mode D) carrying a P2P header, the data and the footer.
void AppendBoundMessage(std::string& out, uint32_t tid, const std::string& mime, const char* header,
                        std::string_view data, uint32_t footer) {
  const size_t length = mime.size() + kBoundHeaderBytes + data.size() + 4;
  out += "MSG " + std::to_string(tid) + " D " + std::to_string(length) + "\r\n";
  out += mime;
  out.append(header, kBoundHeaderBytes);
  out += data;
  const char tail[4] = {static_cast<char>(footer >> 24), static_cast<char>(footer >> 16),
                        static_cast<char>(footer >> 8), static_cast<char>(footer)};
  out.append(tail, 4);
}

// Both sides of the transfer in one thread, as the two clients share theirs:
// the sender writes the file in messages of 1,202 data bytes as fast as its
// socket takes them and reads the switchboard's ACKs, the receiver writes each
// message's data bytes to the file in order and, after the last, acknowledges
// the whole file, which ends the transfer on the sender's side.
bool BoundTransfer(TBoundLink& sender, TBoundLink& receiver, const fs::path& source, const fs::path& target,
                   const std::string& from, const std::string& to, uint64_t size) {
  sender.SetNonBlocking();
  receiver.SetNonBlocking();
  std::ifstream in(source, std::ios::binary);
  std::ofstream out(target, std::ios::binary);
  const std::string toMime = BoundMimeLines(to), fromMime = BoundMimeLines(from);
  char header[kBoundHeaderBytes] = {};
  PutLittleEndian(header + 0, 1, 4);      // session
  PutLittleEndian(header + 4, 1000, 4);   // identifier
  PutLittleEndian(header + 16, size, 8);  // total size
  PutLittleEndian(header + 28, kBoundFileFlags, 4);
  std::string data(kBoundChunkBytes, '\0');
  std::string toSend, toAck, written;
  uint32_t tid = 10;
  uint64_t offset = 0, messages = 0, acks = 0, received = 0;
  bool fileAcked = false;
  std::string_view line, payload;
  while (!fileAcked || received < size || acks < messages) {
    // The sender's next messages, 32 KiB at a time.
    while (toSend.size() < (32u << 10) && offset < size) {
      const size_t length = static_cast<size_t>(std::min<uint64_t>(kBoundChunkBytes, size - offset));
      in.read(data.data(), static_cast<std::streamsize>(length));
      PutLittleEndian(header + 8, offset, 8);
      PutLittleEndian(header + 24, length, 4);
      PutLittleEndian(header + 32, 2000 + messages, 4);  // ack id
      AppendBoundMessage(toSend, ++tid, toMime, header, std::string_view(data.data(), length), 2);
      ++messages;
      offset += length;
    }
    pollfd sockets[2] = {{sender.Fd(), static_cast<short>(POLLIN | (toSend.empty() ? 0 : POLLOUT)), 0},
                         {receiver.Fd(), static_cast<short>(POLLIN | (toAck.empty() ? 0 : POLLOUT)), 0}};
    if (::poll(sockets, 2, 60000) <= 0) return false;
    if (!sender.WriteSome(toSend) || !receiver.WriteSome(toAck)) return false;
    if ((sockets[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !receiver.ReadSome()) return false;
    while (receiver.NextCommand(line, payload)) {
      if (!line.starts_with("MSG ")) continue;
      const size_t body = payload.find("\r\n\r\n");
      if (body == std::string_view::npos || payload.size() < body + 4 + kBoundHeaderBytes + 4) return false;
      const std::string_view p2p = payload.substr(body + 4);
      const size_t length = static_cast<size_t>(GetLittleEndian(p2p.substr(24), 4));
      if (GetLittleEndian(p2p.substr(8), 8) != received || kBoundHeaderBytes + length + 4 > p2p.size()) return false;
      written.append(p2p.data() + kBoundHeaderBytes, length);
      received += length;
      // The file is written a megabyte at a time.
      if (written.size() >= (1u << 20) || received >= size) {
        out.write(written.data(), static_cast<std::streamsize>(written.size()));
        written.clear();
      }
      if (received < size) continue;
      // The acknowledgement names the file's message: its identifier, ack id and size.
      char ack[kBoundHeaderBytes] = {};
      PutLittleEndian(ack + 0, 1, 4);
      PutLittleEndian(ack + 4, 3000, 4);
      PutLittleEndian(ack + 16, size, 8);
      PutLittleEndian(ack + 28, kBoundAckFlags, 4);
      PutLittleEndian(ack + 32, GetLittleEndian(p2p.substr(4), 4), 4);
      PutLittleEndian(ack + 36, GetLittleEndian(p2p.substr(32), 4), 4);
      PutLittleEndian(ack + 40, size, 8);
      out.close();
      AppendBoundMessage(toAck, 9, fromMime, ack, {}, 0);
    }
    if ((sockets[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !sender.ReadSome()) return false;
    while (sender.NextCommand(line, payload)) {
      if (line.starts_with("ACK ")) {
        ++acks;
      } else if (line.starts_with("MSG ")) {
        const size_t body = payload.find("\r\n\r\n");
        fileAcked |= body != std::string_view::npos && payload.size() >= body + 4 + kBoundHeaderBytes &&
                     GetLittleEndian(payload.substr(body + 4 + 28), 4) == kBoundAckFlags;
      }
    }
  }
  return !out.is_open() && static_cast<bool>(out);
}

// One transfer of the source between two fresh clients; false when it fails.
struct TBench {
  standin::TMsnServers& Servers;
  const TMsnSettings& Settings;
  const fs::path& Temp;
  const fs::path& Source;
  int Count = 0;

  // Two new accounts of the stand-in, each the other's contact, with the
  // password "pw"; their logins.
  std::pair<std::string, std::string> NewAccounts(const std::string& prefix, bool demandMd5) {
    const std::string a = prefix + std::to_string(Count) + "a@yoxa.test";
    const std::string b = prefix + std::to_string(Count) + "b@yoxa.test";
    ++Count;
    for (const auto& [self, other] : {std::pair{a, b}, std::pair{b, a}}) {
      standin::TMsnAccount account;
      account.Password = "pw";
      account.DemandMd5 = demandMd5;
      account.Contacts = {{other, other, 1 | 8, "0", false}};
      Servers.SetAccount(self, account);
    }
    return {a, b};
  }

  bool RunClients(bool direct, bool msnftp, TResult& result) {
    const auto [a, b] = NewAccounts("bench", false);
    const fs::path folder = Temp / ("in" + std::to_string(Count));
    fs::create_directories(folder);
    TMsnP2PSettings senderSettings, receiverSettings;
    senderSettings.LocalAddresses = receiverSettings.LocalAddresses = "127.0.0.1";
    senderSettings.FallbackMs = direct ? 600000 : 20;
    if (!direct) receiverSettings.DirectLowestPort = 65536;
    receiverSettings.DocumentsFolder = folder;
    TPeer sender(Settings, a, senderSettings), receiver(Settings, b, receiverSettings);
    if (!test::WaitUntil([&] { return sender.Online && receiver.Online; }, 30000)) {
      std::printf("no login\n");
      return false;
    }
    receiver.Client.OnInvited = [&](TzCustomMsnClient*, TCustomInvitation* i) {
      static_cast<TFileInvitation*>(i)->Accept(folder);
    };
    ResetPeakMemory();
    TStallMeter meter;
    // The in-process stand-in logs a line for each relayed message; emptied as
    // the transfer runs, so the peak is the clients' (a real server is elsewhere).
    QTimer clearLog;
    QObject::connect(&clearLog, &QTimer::timeout, [this] { Servers.ClearLog(); });
    clearLog.start(50);
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto start = TClock::now();
    const bool offered =
        msnftp ? sender.Layer.SendFileMsnftp(b, Source) != nullptr : sender.Layer.SendFile(b, Source) != nullptr;
    const bool done =
        offered &&
        RunUntil([&] { return (sender.Done && receiver.Done) || sender.Failed || receiver.Failed; }, kLimitMs);
    result.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    result.Cpu = CpuSeconds(RUSAGE_SELF) - cpu;
    result.PeakKb = PeakMemoryKb();
    result.StallMs = meter.LongestMs;
    const fs::path received = folder / Source.filename();
    const bool whole = done && !sender.Failed && !receiver.Failed && fs::exists(received) &&
                       fs::file_size(received) == fs::file_size(Source) && SameBytes(received, Source);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return whole;
  }

  // MSNFTP the other way round: a peer that listens (as other clients do)
  // accepts the user's offer, and the sending thread writes the file to it.
  // The peer is a plain socket reading the blocks with the client's own reader.
  bool RunMsnftpToListener(TResult& result) {
    const fs::path folder = Temp / ("in" + std::to_string(++Count));
    fs::create_directories(folder);
    const fs::path received = folder / Source.filename();
    TzMSNClient client;
    client.SetLoginID("bench@yoxa.test");
    TMsnP2PLayer layer(&client);
    int done = 0, failed = 0;
    layer.OnFileCancelled = [&](TFileInvitation*, int code) { code == mfcComplete ? ++done : ++failed; };
    layer.OnFileError = [&](TFileInvitation*, int) { ++failed; };
    auto* offer = static_cast<TMsn5FileInvitation*>(
        layer.Invitations().Add(std::make_unique<TMsn5FileInvitation>(&layer, true, "56", "Peer", "peer@yoxa.test")));
    offer->FileSize = static_cast<uint32_t>(fs::file_size(Source));
    offer->SendPath = Source;
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QTcpSocket* peer = nullptr;
    std::string buffer;
    TMsnftpFile file = NoMsnftpFile();
    int64_t got = 0;
    bool receiving = false, whole = false;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
      peer = server.nextPendingConnection();
      QObject::connect(peer, &QIODevice::readyRead, [&] {
        const QByteArray bytes = peer->readAll();
        buffer.append(bytes.constData(), static_cast<size_t>(bytes.size()));
        if (!receiving && buffer.find("FIL ") != std::string::npos && buffer.find("\r\n", 12) != std::string::npos) {
          buffer.erase(0, buffer.find("\r\n", buffer.find("FIL ")) + 2);
          receiving = true;
          peer->write("TFR\r\n");
        }
        if (!receiving) return;
        int code = mfcNone;
        whole = ReadMsnftpBlocks(buffer, received, file, code, got, receiving, offer->FileSize, 0);
        if (code != mfcNone) ++failed;
        if (whole) {
          file.reset();
          peer->write("BYE 16777989\r\n");
        }
      });
      peer->write("VER MSNFTP\r\nUSR peer@yoxa.test 4711\r\n");
    });
    ResetPeakMemory();
    TStallMeter meter;
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto start = TClock::now();
    layer.SwitchboardPayload(nullptr, "peer@yoxa.test", "Peer", "text/x-msmsgsinvite", TMsnStringList(),
                             "Invitation-Command: ACCEPT\r\nInvitation-Cookie: 56\r\nIP-Address: 127.0.0.1\r\n"
                             "Port: " +
                                 std::to_string(server.serverPort()) + "\r\nAuthCookie: 4711\r\n");
    const bool ended = RunUntil([&] { return done > 0 || failed > 0; }, kLimitMs);
    result.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    result.Cpu = CpuSeconds(RUSAGE_SELF) - cpu;
    result.PeakKb = PeakMemoryKb();
    result.StallMs = meter.LongestMs;
    const bool same = ended && done > 0 && failed == 0 && whole && SameBytes(received, Source);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return same;
  }

  // The switchboard protocol's bound between two accounts of the stand-in:
  // both log in, the sender calls the receiver into a conversation, and the
  // clock runs from the receiver's join to the acknowledgement of the file.
  bool RunSwitchboardBound(TResult& result) {
    const auto [a, b] = NewAccounts("bound", true);
    const fs::path copy = Temp / "bound.bin";
    const uint64_t size = fs::file_size(Source);
    TBoundLink senderNs(Servers.NotificationPort(10)), receiverNs(Servers.NotificationPort(10));
    TBoundLink sender(Servers.SwitchboardPort()), receiver(Servers.SwitchboardPort());
    std::string line;
    const bool joined =
        BoundLogin(senderNs, a, "pw") && BoundLogin(receiverNs, b, "pw") &&
        sender.Write("USR 3 " + a + " " + a + ".sbticket\r\n") && sender.ReadLineStarting("USR 3 OK", line) &&
        sender.Write("CAL 4 " + b + "\r\n") && receiverNs.ReadLineStarting("RNG ", line) &&
        receiver.Write("ANS 1 " + b + " " + b + ".sbticket " + line.substr(4, line.find(' ', 4) - 4) + "\r\n") &&
        receiver.ReadLineStarting("ANS 1 OK", line) && sender.ReadLineStarting("JOI ", line);
    if (!joined) {
      std::printf("protocol bound: no conversation\n");
      return false;
    }
    ResetPeakMemory();
    QTimer clearLog;
    QObject::connect(&clearLog, &QTimer::timeout, [this] { Servers.ClearLog(); });
    clearLog.start(50);
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto start = TClock::now();
    // The transfer has a thread of its own, as the stand-in's servers have,
    // while the UI thread empties the stand-in's log as for the clients.
    std::atomic<bool> finished{false};
    bool moved = false;
    std::thread transfer([&] {
      moved = BoundTransfer(sender, receiver, Source, copy, a, b, size);
      finished = true;
    });
    const bool ended = RunUntil([&] { return finished.load(); }, kLimitMs);
    result.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    result.Cpu = CpuSeconds(RUSAGE_SELF) - cpu;
    result.PeakKb = PeakMemoryKb();
    if (!ended) {
      sender.Shutdown();
      receiver.Shutdown();
    }
    transfer.join();
    const bool whole = ended && moved && SameBytes(copy, Source);
    std::error_code ignored;
    fs::remove(copy, ignored);
    return whole;
  }

  // socat, file to file over TCP on loopback; the clock starts once the
  // receiving socat listens.
  bool RunSocat(TResult& result) {
    const fs::path copy = Temp / "socat.bin";
    const int port = 39871;
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    const pid_t listener = StartProcess(
        "/usr/bin/socat",
        {"-u", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "CREATE:" + copy.string()});
    // A loaded machine can take seconds to start it.
    for (int attempt = 0; attempt < 30000 && !Listening(port); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto start = TClock::now();
    const pid_t sender =
        StartProcess("/usr/bin/socat", {"-u", "OPEN:" + Source.string(), "TCP:127.0.0.1:" + std::to_string(port)});
    const auto sent = WaitProcess(sender, kLimitMs);
    const auto received = WaitProcess(listener, kLimitMs);
    result.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    result.Cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    result.PeakKb = children.ru_maxrss;
    const bool whole = sent && *sent == 0 && received && *received == 0 && fs::exists(copy) &&
                       fs::file_size(copy) == fs::file_size(Source) && SameBytes(copy, Source);
    if (!whole) {
      std::printf("socat: sender %d, receiver %d, %s\n", sent ? *sent : -1, received ? *received : -1,
                  fs::exists(copy) ? (std::to_string(fs::file_size(copy)) + " bytes arrived").c_str() : "no copy");
    }
    std::error_code ignored;
    fs::remove(copy, ignored);
    return whole;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  SetMainThread();
  int megabytes = 100;
  int rounds = 1;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    std::optional<int> value;
    if ((option == "--mb" || option == "--rounds") && i + 1 < argc) {
      value = PositiveNumber(argv[++i], option == "--mb" ? 4000 : 99);
    } else if (option == "--only" && i + 1 < argc) {
      only = argv[++i];
      if (only == "direct" || only == "switchboard" || only == "msnftp" || only == "msnftp-listener" || only == "socat")
        continue;
    }
    if (!value) {
      std::fprintf(stderr,
                   "usage: bench_p2p [--mb MEGABYTES (1-4000)] [--rounds N (1-99)] "
                   "[--only direct|switchboard|msnftp|msnftp-listener|socat]\n");
      return 2;
    }
    (option == "--mb" ? megabytes : rounds) = *value;
  }
  TUPnPSettings upnp;
  upnp.RootDescriptionUrl = "http://127.0.0.1:9/rootDesc.xml";
  SetUPnPSettings(upnp);
  test::TTempFolder temp("yoxa-bench-p2p-");
  standin::TStandin standin(standin::TStandinOptions{temp.Path() / "standin", {}, true});
  standin.Start();
  auto& servers = standin.State<standin::TMsnServers>("msn");
  servers.RecordMessages = false;
  TMsnSettings settings;
  settings.DispatchHost = "127.0.0.1";
  settings.DispatchPort = static_cast<uint16_t>(servers.DispatchPort());
  settings.PassportNexus = "127.0.0.1:" + std::to_string(standin.HttpsPort());
  settings.CaFile = standin.CaFile();

  const fs::path source = temp / "source.bin";
  {
    std::ofstream out(source, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int m = 0; m < megabytes; ++m) {
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + m) & 0xFF);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const double size = static_cast<double>(megabytes);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("%d MB between two clients on 127.0.0.1, %d round(s), load %.2f %.2f %.2f\n", megabytes, rounds, load[0],
              load[1], load[2]);

  struct TKind {
    const char* Name;
    const char* Key;
    bool Direct;
    bool Msnftp;
    bool Socat;
    bool ToListener;
    bool Bound;
    std::vector<TResult> Results;
  } kinds[] = {{"direct connection", "direct", true, false, false, false, false, {}},
               {"switchboard", "switchboard", false, false, false, false, false, {}},
               {"switchboard bound", "switchboard", false, false, false, false, true, {}},
               {"MSNFTP", "msnftp", false, true, false, false, false, {}},
               {"MSNFTP to listener", "msnftp-listener", false, true, false, true, false, {}},
               {"socat", "socat", false, false, true, false, false, {}}};
  TBench bench{servers, settings, temp.Path(), source};
  for (int round = 0; round < rounds; ++round) {
    for (auto& kind : kinds) {
      if (!only.empty() && only != kind.Key && !kind.Socat) continue;
      TResult result;
      const bool whole = kind.Socat        ? bench.RunSocat(result)
                         : kind.Bound      ? bench.RunSwitchboardBound(result)
                         : kind.ToListener ? bench.RunMsnftpToListener(result)
                                           : bench.RunClients(kind.Direct, kind.Msnftp, result);
      if (!whole) {
        std::printf("%s: transfer failed\n", kind.Name);
        return 1;
      }
      Print(kind.Name, result, size);
      kind.Results.push_back(result);
    }
  }
  // Medians, and each against socat of the same run: by wall time and by CPU time.
  const auto median = [](const std::vector<TResult>& results, double TResult::*field) {
    std::vector<double> values;
    for (const auto& r : results) values.push_back(r.*field);
    return Median(values);
  };
  const TKind& anchor = kinds[5];
  const TKind& bound = kinds[2];
  const double anchorSeconds = median(anchor.Results, &TResult::Seconds);
  const double anchorCpu = median(anchor.Results, &TResult::Cpu);
  std::printf("medians of %d:\n", rounds);
  for (const auto& kind : kinds) {
    if (kind.Results.empty()) continue;
    TResult m;
    m.Seconds = median(kind.Results, &TResult::Seconds);
    m.Cpu = median(kind.Results, &TResult::Cpu);
    std::vector<double> peaks, stalls;
    for (const auto& r : kind.Results) {
      peaks.push_back(static_cast<double>(r.PeakKb));
      stalls.push_back(r.StallMs);
    }
    m.PeakKb = static_cast<long>(Median(peaks));
    m.StallMs = Median(stalls);
    char ratios[160];
    int written = std::snprintf(ratios, sizeof ratios, "  | %.2fx socat's speed, %.2fx its CPU",
                                anchorSeconds / m.Seconds, m.Cpu / anchorCpu);
    // The clients' switchboard transfer beside the least the protocol allows.
    if (&kind == &kinds[1] && !bound.Results.empty() && written > 0) {
      std::snprintf(ratios + written, sizeof ratios - static_cast<size_t>(written),
                    "; %.2fx the protocol bound's speed, %.2fx its CPU",
                    median(bound.Results, &TResult::Seconds) / m.Seconds, m.Cpu / median(bound.Results, &TResult::Cpu));
    }
    Print(kind.Name, m, size, ratios);
  }
  return 0;
}
