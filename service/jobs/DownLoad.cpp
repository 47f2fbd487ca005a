#include "service/jobs/DownLoad.h"

#include <QTimer>

#include <algorithm>
#include <limits>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/HttpClient.h"

namespace yoxa {

namespace {

constexpr char kDownloadError[] = "下载出错！";
// Room made at once for an announced size, at most this much.
constexpr size_t kMaxReserveBytes = 64u << 20;

}  // namespace

void TSharedMemoryStream::Append(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(Lock_);
  Bytes_.insert(Bytes_.end(), bytes.begin(), bytes.end());
}

void TSharedMemoryStream::Clear() {
  std::lock_guard<std::mutex> lock(Lock_);
  Bytes_.clear();
  Bytes_.shrink_to_fit();
}

void TSharedMemoryStream::Reserve(size_t bytes) {
  std::lock_guard<std::mutex> lock(Lock_);
  Bytes_.reserve(std::min(bytes, kMaxReserveBytes));
}

size_t TSharedMemoryStream::Size() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return Bytes_.size();
}

size_t TSharedMemoryStream::ReadAt(size_t position, void* out, size_t count) const {
  std::lock_guard<std::mutex> lock(Lock_);
  if (position >= Bytes_.size()) return 0;
  const size_t n = std::min(count, Bytes_.size() - position);
  std::copy_n(Bytes_.data() + position, n, static_cast<uint8_t*>(out));
  return n;
}

void TSharedMemoryStream::WithBytes(const std::function<void(const uint8_t*, size_t)>& fn) const {
  std::lock_guard<std::mutex> lock(Lock_);
  fn(Bytes_.data(), Bytes_.size());
}

std::string TSharedMemoryStream::Snapshot() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return std::string(Bytes_.begin(), Bytes_.end());
}

std::string TSharedText::Get() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return Text_;
}

void TSharedText::Set(std::string text) {
  std::lock_guard<std::mutex> lock(Lock_);
  Text_ = std::move(text);
}

bool TSharedText::Empty() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return Text_.empty();
}

TDownLoad::TDownLoad(TSharedMemoryStream& stream, std::string url, std::atomic<int32_t>& position,
                     std::atomic<int32_t>& total, TSharedText& errorText, std::string saveFile,
                     std::function<void()> onTerminate, std::function<void()> onChange, TSlowTransferLimit slowLimit)
    : TThread(false),
      Url_(std::move(url)),
      Stream_(stream),
      Position_(position),
      Total_(total),
      ErrorText_(errorText),
      SaveFile_(std::move(saveFile)),
      OnTerminate_(std::move(onTerminate)),
      OnChange_(std::move(onChange)),
      SlowLimit_(slowLimit),
      Gate_(std::make_shared<TNoticeGate>()) {
  Position_ = 0;
  Total_ = 0;
  ErrorText_.Set("");
  Start();
}

TDownLoad::~TDownLoad() {
  {
    // First: WaitFor on the UI thread serves the queued calls, and the notice
    // of a transfer ended here must not run.
    std::lock_guard<std::recursive_mutex> lock(Gate_->Lock);
    Gate_->Alive = false;
  }
  Terminate();
  WaitFor();
}

void TDownLoad::Execute() {
  // The size and the body are those of the final answer: the answers of
  // redirects on the way carry bodies and sizes of their own.
  bool begun = false;
  bool failed = false;
  int64_t received = 0;
  // Copies of songs are large: what a killed client left of one goes now.
  if (!SaveFile_.empty()) RemoveStaleTempFiles(SaveFile_);
  try {
    THttpClient http;
    // The reader takes the song's own bytes, whatever the server would compress.
    http.SetStoredBodiesOnly(true);
    http.SetSlowTransferLimit(SlowLimit_.BytesPerSecond, SlowLimit_.Milliseconds);
    http.SetProgress([&](const TTransferProgress&) {
      if (Terminated()) return false;
      // The published position never claims bytes that are not in the
      // stream yet: it is what the stream holds at this event, so a reader
      // waiting for data sees a piece at its own event, not one piece later.
      // Every progress call is an event, so a transfer that stalls still
      // publishes all it has delivered.
      if (begun) {
        const auto published = static_cast<int32_t>(received);
        const bool changed = Position_.exchange(published) != published;
        LastCount_ = received;
        if (changed && OnChange_) OnChange_();
      }
      return true;
    });
    THttpRequest request;
    request.Url = Url_;
    request.OnResponseStart = [&](long status, const THttpHeaders& headers) {
      if (status < 200 || status >= 300) return true;
      // Work begins with the announced size; 0 while the size is known only
      // at the end (a chunked or compressed answer).
      const int64_t size = AnnouncedBodyLength(headers).value_or(0);
      if (static_cast<uint64_t>(size) > kMaxDownloadBytes) return false;
      Total_ = static_cast<int32_t>(size);
      Position_ = 0;
      LastCount_ = 0;
      if (size > 0) Stream_.Reserve(static_cast<size_t>(size));
      begun = true;
      if (OnChange_) OnChange_();
      return true;
    };
    request.Sink = [&](std::string_view piece) {
      if (Terminated()) return false;
      if (static_cast<size_t>(received) + piece.size() > kMaxDownloadBytes) return false;
      Stream_.Append(piece);
      received += static_cast<int64_t>(piece.size());
      return true;
    };
    const THttpResponse response = http.Perform(request);
    if (response.StatusCode < 200 || response.StatusCode >= 300) failed = true;
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) {
    // A transfer its owner ended is no failure to report.
    if (!Terminated()) {
      Position_ = 0;
      ErrorText_.Set(kDownloadError);
    }
  } else {
    // Work ends: the size is what arrived (also where none was announced).
    Total_ = static_cast<int32_t>(received);
    Position_ = Total_.load();
    if (!SaveFile_.empty()) {
      try {
        WriteFileAtomically(SaveFile_, Stream_.Snapshot());
      } catch (...) {
        // A copy that cannot be saved does not fail the download.
      }
    }
  }
  if (OnChange_) OnChange_();
  if (OnTerminate_) {
    auto gate = Gate_;
    auto notice = OnTerminate_;
    PostToMainThread([gate, notice] {
      std::lock_guard<std::recursive_mutex> lock(gate->Lock);
      if (gate->Alive) notice();
    });
  }
}

// ---- TGetFileThread ---------------------------------------------------------

TGetFileThread::TGetFileThread(std::string url, bool createSuspended, TGetFileSettings settings)
    : TThread(createSuspended), Url_(std::move(url)), Settings_(settings) {
  if (!createSuspended) Start();
}

TGetFileThread::~TGetFileThread() {
  Terminate();
  WaitFor();
}

void TGetFileThread::Execute() {
  try {
    THttpClient http;
    http.SetConnectTimeout(Settings_.ConnectTimeoutMs);
    http.SetTotalTimeout(Settings_.TotalTimeoutMs);
    http.SetProgress([this](const TTransferProgress&) { return !Terminated(); });
    THttpRequest request;
    request.Url = Url_;
    request.Sink = [this](std::string_view piece) {
      if (Terminated() || Stream_.size() + piece.size() > Settings_.MaxBodyBytes) return false;
      Stream_.append(piece);
      return true;
    };
    const THttpResponse response = http.Perform(request);
    if (response.StatusCode >= 200 && response.StatusCode < 300) Result_ = kResultOk;
  } catch (const std::exception&) {
    Result_ = kResultFailed;
  }
  Done_ = true;
  if (OnDone && !Terminated()) {
    try {
      Synchronize([this] {
        if (!Terminated()) OnDone(*this);
      });
    } catch (...) {
      // The handler's errors stay with the handler.
    }
  }
}

// ---- TSpeedSpy ---------------------------------------------------------------

TSpeedSpy::TSpeedSpy(int32_t minutes) : TThread(true), Minutes_(minutes) {}

TSpeedSpy::~TSpeedSpy() {
  Destroying_ = true;
  Terminate();
  WaitFor();
  for (auto& thread : Threads_) thread->Terminate();
  Threads_.clear();
  StopTimer();
  RaceTimer_.reset();
}

void TSpeedSpy::AddUrl(const std::string& address) {
  if (Testing_) throw EYoxaError("IsTesting, Can set that value");
  Urls_.push_back(address);
}

int32_t TSpeedSpy::TimeLimitMs() const {
  if (TimeLimitMs_ > 0) return TimeLimitMs_;
  const int64_t limit = static_cast<int64_t>(Minutes_) * 60000;
  return static_cast<int32_t>(std::clamp<int64_t>(limit, 1, std::numeric_limits<int32_t>::max()));
}

bool TSpeedSpy::TransfersEnded() const {
  return std::all_of(Threads_.begin(), Threads_.end(), [](const auto& thread) { return thread->Finished(); });
}

void TSpeedSpy::Execute() {
  // The race's state lives on the UI thread; the spy's own thread only hands
  // the start over and ends.
  Synchronize([this] { StartRace(); });
}

void TSpeedSpy::StartRace() {
  if (Destroying_) return;
  Threads_.clear();
  if (Urls_.empty()) return;
  Testing_ = true;
  Winner_.clear();
  if (!RaceTimer_) {
    RaceTimer_ = std::make_unique<QTimer>();
    RaceTimer_->setSingleShot(true);
    QObject::connect(RaceTimer_.get(), &QTimer::timeout, [this] { TimeLimitReached(); });
  }
  RaceTimer_->start(TimeLimitMs());
  for (const auto& address : Urls_) {
    try {
      auto thread = std::make_unique<TGetFileThread>(address, true, FileSettings_);
      thread->OnDone = [this](TGetFileThread& sender) { FetchDone(sender); };
      Threads_.push_back(std::move(thread));
      Threads_.back()->Start();
    } catch (const std::exception&) {
      // A candidate that cannot start simply does not race.
    }
  }
}

void TSpeedSpy::FetchDone(TGetFileThread& thread) {
  if (Destroying_ || thread.Result() != TGetFileThread::kResultOk || !Testing_) return;
  Testing_ = false;
  StopTimer();
  Winner_ = thread.Url();
  if (OnDone) OnDone(*this, Winner_);
}

void TSpeedSpy::TimeLimitReached() {
  if (Destroying_ || !Testing_) return;
  Winner_.clear();
  StopTimer();
  Testing_ = false;
  if (OnDone) OnDone(*this, Winner_);
}

void TSpeedSpy::StopTimer() {
  if (RaceTimer_) RaceTimer_->stop();
}

}  // namespace yoxa
