#include "platform/Thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <chrono>
#include <deque>
#include <exception>
#include <stdexcept>

namespace yoxa {

namespace {

using Clock = std::chrono::steady_clock;

// How long a wait on the UI thread sleeps between two looks at Qt's own
// events; calls handed over through the queue wake it at once.
constexpr std::chrono::milliseconds kMainWaitStep{10};

// The calls waiting for the UI thread. Never destroyed: worker threads may
// still hand calls over while the process ends.
struct TMainQueue {
  std::mutex Mutex;
  // Notified when a call is queued and when a thread ends, so that a wait on
  // the UI thread (WaitFor, SleepWithMessages) wakes at once for either.
  std::condition_variable Wake;
  std::deque<std::function<void()>> Calls;
  std::atomic<std::uint64_t> Served{0};
};

TMainQueue& MainQueue() {
  static TMainQueue* queue = new TMainQueue;
  return *queue;
}

std::atomic<std::thread::id> MainThreadId{};

QEvent::Type WakeEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

int ServeQueuedCalls();

// Lives on the UI thread; each wake event posted to it serves the queue from
// the normal Qt event loop.
class TMainThreadWaker final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == WakeEventType()) {
      ServeQueuedCalls();
      return true;
    }
    return QObject::event(e);
  }
};

TMainThreadWaker* WakerFor(QCoreApplication* app) {
  static std::mutex mutex;
  static QCoreApplication* wakerApp = nullptr;
  static TMainThreadWaker* waker = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (wakerApp != app || waker == nullptr) {
    // A waker of an application that is gone is left behind on purpose: its
    // thread data may already be torn down.
    waker = new TMainThreadWaker;
    if (waker->thread() != app->thread()) waker->moveToThread(app->thread());
    wakerApp = app;
  }
  return waker;
}

void WakeMainThread() {
  TMainQueue& queue = MainQueue();
  { std::lock_guard<std::mutex> lock(queue.Mutex); }
  queue.Wake.notify_all();
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QCoreApplication::postEvent(WakerFor(app), new QEvent(WakeEventType()));
  }
}

void QueueCall(std::function<void()> call) {
  TMainQueue& queue = MainQueue();
  {
    std::lock_guard<std::mutex> lock(queue.Mutex);
    queue.Calls.push_back(std::move(call));
  }
  WakeMainThread();
}

// Serves the calls queued when it starts (not the ones they queue in turn, so
// a call that hands itself over again cannot hold the UI thread forever).
int ServeQueuedCalls() {
  TMainQueue& queue = MainQueue();
  std::size_t pending;
  {
    std::lock_guard<std::mutex> lock(queue.Mutex);
    pending = queue.Calls.size();
  }
  int served = 0;
  for (; pending > 0; --pending) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(queue.Mutex);
      if (queue.Calls.empty()) break;
      call = std::move(queue.Calls.front());
      queue.Calls.pop_front();
    }
    try {
      call();
    } catch (const std::exception& e) {
      qWarning("call handed to the UI thread failed: %s", e.what());
    } catch (...) {
      qWarning("call handed to the UI thread failed");
    }
    ++served;
    queue.Served.fetch_add(1);
  }
  return served;
}

// Waits until done() holds or the step ends; on the UI thread also until a
// call is queued for it.
template <class Done>
void WaitForMainWake(Clock::duration limit, Done done) {
  const bool onMain = IsMainThread();
  TMainQueue& queue = MainQueue();
  std::unique_lock<std::mutex> lock(queue.Mutex);
  queue.Wake.wait_for(lock, limit, [&] { return (onMain && !queue.Calls.empty()) || done(); });
}

void NotifyThreadEnded() {
  TMainQueue& queue = MainQueue();
  { std::lock_guard<std::mutex> lock(queue.Mutex); }
  queue.Wake.notify_all();
}

}  // namespace

bool IsMainThread() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    return QThread::currentThread() == app->thread();
  }
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id expected{};
  if (MainThreadId.compare_exchange_strong(expected, self)) return true;
  return expected == self;
}

void SetMainThread() { MainThreadId.store(std::this_thread::get_id()); }

void RunOnMainThread(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  struct TCallState {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    std::exception_ptr Error;
  };
  auto state = std::make_shared<TCallState>();
  QueueCall([state, &fn] {
    try {
      fn();
    } catch (...) {
      state->Error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(state->Mutex);
      state->Finished = true;
    }
    state->Done.notify_all();
  });
  std::unique_lock<std::mutex> lock(state->Mutex);
  state->Done.wait(lock, [&] { return state->Finished; });
  if (state->Error) std::rethrow_exception(state->Error);
}

void PostToMainThread(std::function<void()> fn) {
  if (!fn) return;
  QueueCall(std::move(fn));
}

int ProcessMessages() {
  if (!IsMainThread()) return 0;
  TMainQueue& queue = MainQueue();
  const std::uint64_t before = queue.Served.load();
  ServeQueuedCalls();
  if (QCoreApplication::instance() != nullptr) {
    // Also delivers our own wake events, which serve calls queued meanwhile.
    QCoreApplication::processEvents();
  }
  return static_cast<int>(queue.Served.load() - before);
}

int ServeMainThreadCalls() {
  if (!IsMainThread()) return 0;
  return ServeQueuedCalls();
}

void SleepWithMessages(int milliseconds) {
  const auto limit = std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
  if (!IsMainThread()) {
    std::this_thread::sleep_for(limit);
    return;
  }
  const auto deadline = Clock::now() + limit;
  for (;;) {
    ProcessMessages();
    const auto now = Clock::now();
    if (now >= deadline) return;
    const Clock::duration left = deadline - now;
    WaitForMainWake(left < kMainWaitStep ? left : Clock::duration(kMainWaitStep), [] { return false; });
  }
}

// --- TThread -------------------------------------------------------------

TThread::TThread(bool createSuspended) : CreateSuspended_(createSuspended) {}

TThread::~TThread() {
  // A free-on-terminate thread deletes itself on its own thread after Execute;
  // it has nothing left to wait for then.
  if (Started_.load() && !IsOwnThread()) {
    Terminate();
    WaitFor();
  }
  // Destroyed by its own thread without FreeOnTerminate: nobody can join it.
  std::lock_guard<std::mutex> lock(JoinMutex_);
  if (Thread_.joinable()) Thread_.detach();
}

void TThread::Start() {
  std::lock_guard<std::mutex> lock(Mutex_);
  if (Started_.exchange(true)) return;
  try {
    Thread_ = std::thread([this] { Run(); });
  } catch (...) {
    // No thread (no room for its stack, no more threads allowed): nothing runs
    // that WaitFor or the destructor could wait for.
    Started_.store(false);
    throw;
  }
}

void TThread::Terminate() {
  // Held to the end: a thread that frees itself takes this lock before it
  // goes, so it cannot vanish under the wakes below.
  std::lock_guard<std::mutex> lock(Mutex_);
  Terminated_.store(true);
  TerminateWake_.notify_all();
  TerminateRequested();
}

bool TThread::WaitForTerminate(int milliseconds) {
  std::unique_lock<std::mutex> lock(Mutex_);
  TerminateWake_.wait_for(lock, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                          [this] { return Terminated_.load(); });
  return Terminated_.load();
}

void TThread::Synchronize(const std::function<void()>& fn) { RunOnMainThread(fn); }

bool TThread::IsOwnThread() const { return RunningThreadId_.load() == std::this_thread::get_id(); }

void TThread::Run() {
  {
    // Start holds the lock until Thread_ is assigned.
    std::lock_guard<std::mutex> lock(Mutex_);
    RunningThreadId_.store(std::this_thread::get_id());
  }
  try {
    Execute();
  } catch (const std::exception& e) {
    qWarning("thread ended by an exception: %s", e.what());
  } catch (...) {
    qWarning("thread ended by an exception");
  }
  const bool freeOnTerminate = FreeOnTerminate_;
  if (freeOnTerminate) {
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      Thread_.detach();
    }
    Finished_.store(true);
    delete this;
    NotifyThreadEnded();
    return;
  }
  // Thread ids are reused once a thread is gone; a later thread with this id
  // must not pass for this one.
  RunningThreadId_.store(std::thread::id{});
  Finished_.store(true);
  NotifyThreadEnded();
}

void TThread::Join() {
  std::lock_guard<std::mutex> lock(JoinMutex_);
  if (Thread_.joinable()) Thread_.join();
}

void TThread::WaitFor() {
  if (!Started_.load() || IsOwnThread()) return;
  if (IsMainThread()) {
    while (!Finished_.load()) {
      ProcessMessages();
      WaitForMainWake(kMainWaitStep, [this] { return Finished_.load(); });
    }
  } else {
    while (!Finished_.load()) {
      WaitForMainWake(std::chrono::hours(1), [this] { return Finished_.load(); });
    }
  }
  Join();
}

bool TThread::WaitFor(int milliseconds) {
  if (!Started_.load()) return true;
  if (IsOwnThread()) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
  const bool onMain = IsMainThread();
  for (;;) {
    if (onMain) ProcessMessages();
    if (Finished_.load()) break;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    Clock::duration step = deadline - now;
    if (onMain && step > kMainWaitStep) step = kMainWaitStep;
    WaitForMainWake(step, [this] { return Finished_.load(); });
  }
  Join();
  return true;
}

}  // namespace yoxa
