#pragma once
// The hand-over channel between copies of the client: a second copy finds the
// running copy's window by its class and hands it a copy-data command or a
// posted message, and waits until the running copy has taken it, as a
// SendMessage between processes does.
//
// Each window class that other processes address has a Unix-domain stream
// socket, "<class>.sock" (made safe, lower case) in a folder of this user only
// (0700): "$XDG_RUNTIME_DIR/yoxa/", else "/tmp/yoxa-<uid>/". The folder is
// taken from the environment at every call. A frame is {kind, code, length,
// bytes}, three little-endian 32-bit words and the bytes; every frame is
// answered by an acknowledgement frame whose code is the receiver's result.
// Only peers of the same user are served.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/HandOverSocket.h"
#include "platform/Messages.h"

namespace yoxa {

// Frame kinds.
constexpr std::uint32_t kHandOverCopyData = 1;  // WM_COPYDATA: code and bytes
constexpr std::uint32_t kHandOverPost = 2;      // PostMessage(window, code, 0, 0)
constexpr std::uint32_t kHandOverProbe = 3;     // does the window exist? (FindWindow)
constexpr std::uint32_t kHandOverAck = 4;       // the answer: code = result, no bytes

constexpr std::size_t kHandOverHeaderBytes = 12;
// Commands carry a link or a file path; anything longer is not ours.
constexpr std::uint32_t kMaxHandOverBytes = 1024 * 1024;
// A connected peer that sends no whole frame within this time is dropped.
constexpr int kHandOverFrameTimeoutMs = 5000;
// How long FindWindow waits for a probe's answer.
constexpr int kHandOverProbeTimeoutMs = 1000;

struct THandOverHeader {
  std::uint32_t Kind = 0;
  std::uint32_t Code = 0;
  std::uint32_t Length = 0;
};

struct THandOverFrame {
  std::uint32_t Kind = 0;
  std::uint32_t Code = 0;
  std::string Bytes;
};

std::string EncodeHandOverFrame(const THandOverFrame& frame);
// Reads the 12 header bytes of a frame. Throws EFormatError naming what is
// wrong: too few bytes, an unknown kind, a length above kMaxHandOverBytes, an
// acknowledgement with bytes.
THandOverHeader DecodeHandOverHeader(std::string_view bytes);

// HandOverFolder and HandOverSocketPath: platform/HandOverSocket.h.

// Serves one window class for other processes: frames arriving on the class's
// socket are delivered to target on the UI thread (copy-data through
// SendCopyData, post through PostMessage) before they are acknowledged.
class THandOverServer {
 public:
  // Listens at once; a socket file left by a dead copy is replaced. Throws
  // EYoxaError when the socket cannot be set up or a live process already
  // serves the class.
  THandOverServer(std::string className, HWND target);
  THandOverServer(const THandOverServer&) = delete;
  THandOverServer& operator=(const THandOverServer&) = delete;
  // Stops listening (on the UI thread, serving deliveries still under way) and
  // removes the socket file.
  ~THandOverServer();

  const std::filesystem::path& SocketPath() const;

 private:
  class TListener;
  std::unique_ptr<TListener> Listener_;
};

// Sends one frame to the process serving className and waits up to timeoutMs
// for its acknowledgement; the acknowledged result, or nothing when no such
// process answers (no socket, refused, another user, time-out, bad answer).
// On the UI thread, calls handed to the UI thread are served while waiting.
std::optional<std::uint32_t> SendHandOverFrame(const std::string& className, const THandOverFrame& frame,
                                               int timeoutMs);

// A window of that class exists: registered in this process, or served by
// another process that answers a probe.
bool FindWindow(const std::string& className);
// WM_COPYDATA to the window of that class: the local window first, else the
// process serving the class. True only once the receiver has handled it and
// answered true.
bool SendCopyDataToClass(const std::string& className, std::uint32_t code, const std::string& bytes,
                         int timeoutMs = 5000);
// PostMessage(window, msg, 0, 0) to the window of that class, local first.
// True once the message was queued for the receiver.
bool PostMessageToClass(const std::string& className, std::uint32_t msg, int timeoutMs = 5000);

}  // namespace yoxa
