#pragma once
// The MSNFTP sending thread: once the peer has said "TFR" it writes the file
// in blocks straight to the session's socket, so a large file never holds up
// the UI thread, and watches the session's lines for the peer's "CCL".
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace yoxa {

// What the sending thread needs of its session. ReadLine is called on the
// thread and must lock; the reports are called on the thread and must hand
// their work to the UI thread.
class IMsnSender {
 public:
  virtual ~IMsnSender() = default;
  virtual std::filesystem::path FileToSend() = 0;
  virtual void ReportError(int code) = 0;
  virtual void ReportProgress(int64_t position) = 0;
  virtual void StateChanged(int state) = 0;
  // The next complete line of the session's receive buffer (false: none yet).
  virtual bool ReadLine(std::string& line) = 0;
  virtual void PeerCancelled() = 0;
  // The session's socket; the thread writes to a duplicate of its own, so the
  // UI thread closing the socket never leaves it writing to a reused number.
  virtual int SocketHandle() = 0;
};

class TzMsnFileXFRThread {
 public:
  enum TState {
    xsWaitVer = 1,
    xsWaitUsr = 2,
    xsWaitTfr = 3,
    xsSending = 4,
    xsSocketError = 5,
    xsFileSent = 7,
    xsCancelled = 8
  };

  // size: the bytes the peer was told (FIL); no more are sent.
  TzMsnFileXFRThread(std::shared_ptr<IMsnSender> sender, std::string authCookie, uint32_t size, bool startSending);
  TzMsnFileXFRThread(const TzMsnFileXFRThread&) = delete;
  TzMsnFileXFRThread& operator=(const TzMsnFileXFRThread&) = delete;
  // Terminates the thread and waits for it.
  ~TzMsnFileXFRThread();

  void Start();
  // Ends the transfer with the cancel block.
  void Cancel();
  // New lines may be there.
  void Wake();
  int State() const { return State_; }
  int LastSocketError() const { return SocketError_; }

 private:
  enum TSendResult { srSent, srFailed, srTerminated };
  void Run();
  void SetState(int state);
  TSendResult SendAll(const std::string& bytes);
  void WaitForWake();
  void DrainWake();

  std::shared_ptr<IMsnSender> Sender_;
  std::string AuthCookie_;
  uint32_t Size_;
  bool StartSending_;
  int Socket_ = -1;
  int WakeFd_ = -1;
  std::atomic<int> State_{0};
  std::atomic<bool> Terminated_{false};
  std::atomic<bool> CancelRequested_{false};
  std::atomic<int> SocketError_{0};
  std::thread Thread_;
};

}  // namespace yoxa
