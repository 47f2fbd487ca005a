#include "updater/MulThreadGetUnit.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace fs = std::filesystem;

namespace {

// A segment's pair is two 64-bit values.
constexpr size_t kResumePairBytes = 16;
// The image's pages are handed to the disk after this many new bytes.
constexpr int64_t kWriteBackBytes = 32 << 20;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PutInt64(std::string& out, int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  }
}

int64_t GetInt64(std::string_view bytes, size_t at) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) {
    bits = (bits << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return static_cast<int64_t>(bits);
}

std::optional<int64_t> ParseDecimal(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::string ResumeFile(const fs::path& d, const char* suffix) { return d.string() + suffix; }

// Removes the name only: a symbolic link goes, its target stays untouched.
void RemoveQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

bool IsUsableValidator(std::string_view text) {
  return !text.empty() && text.size() <= kMaxValidatorBytes &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Removes what a download keeps beside its destination.
void RemoveResumeFiles(const fs::path& d) {
  for (const char* suffix : {".fg", ".ct", ".id"}) RemoveQuietly(ResumeFile(d, suffix));
}

std::string OpenFailure(int error) {
  if (error == ELOOP) return "it is a symbolic link";
  if (error == EINVAL) return "it is not a regular file of its own";
  return std::strerror(error);
}

}  // namespace

int OpenOwnFile(const fs::path& file, int flags, unsigned mode) {
  // O_NONBLOCK: a planted pipe or device must not hold the run up; it is
  // refused below and the flag means nothing to a regular file.
  const int fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string ReadOwnFile(const fs::path& file, size_t maxBytes) {
  const int fd = OpenOwnFile(file, O_RDONLY);
  if (fd < 0) {
    throw EFileError("cannot read " + file.string() + ": " + OpenFailure(errno));
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      throw EFileError("cannot read " + file.string() + ": " + std::strerror(error));
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<size_t>(got) > maxBytes) {
      ::close(fd);
      throw EFormatError(file.string() + ": more than the " + std::to_string(maxBytes) + " bytes it may hold");
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return bytes;
}

bool IsWebAddress(std::string_view url) {
  const auto startsWith = [&](std::string_view prefix) {
    return url.size() > prefix.size() && GbkSameText(url.substr(0, prefix.size()), prefix);
  };
  return startsWith("http://") || startsWith("https://");
}

std::string EncodeResumePairs(const std::vector<TResumePair>& pairs) {
  std::string bytes;
  for (const TResumePair& pair : pairs) {
    PutInt64(bytes, pair.Committed);
    PutInt64(bytes, pair.RangeEnd);
  }
  return bytes;
}

std::vector<TResumePair> ParseResumePairs(std::string_view bytes, int64_t contentLength) {
  if (bytes.size() % kResumePairBytes != 0) {
    throw EFormatError("resume file: " + std::to_string(bytes.size()) + " bytes is no whole number of " +
                       std::to_string(kResumePairBytes) + "-byte pairs");
  }
  const size_t count = bytes.size() / kResumePairBytes;
  if (count < 1 || count > static_cast<size_t>(kMaxSegments)) {
    throw EFormatError("resume file: " + std::to_string(count) + " pairs, expected 1 to " +
                       std::to_string(kMaxSegments));
  }
  std::vector<TResumePair> pairs;
  for (size_t i = 0; i < count; ++i) {
    const TResumePair pair{GetInt64(bytes, i * kResumePairBytes), GetInt64(bytes, i * kResumePairBytes + 8)};
    const std::string where = "resume file: pair " + std::to_string(i + 1) + " (" + std::to_string(pair.Committed) +
                              ".." + std::to_string(pair.RangeEnd) + ")";
    if (pair.Committed < 0 || pair.Committed > pair.RangeEnd || pair.RangeEnd >= contentLength) {
      throw EFormatError(where + " lies outside the resource of " + std::to_string(contentLength) + " bytes");
    }
    if (!pairs.empty() && pair.Committed <= pairs.back().RangeEnd) {
      throw EFormatError(where + " overlaps or precedes the pair before it");
    }
    pairs.push_back(pair);
  }
  return pairs;
}

std::vector<TSegmentRange> SplitRangesOf(int64_t length, int segments) {
  std::vector<TSegmentRange> ranges;
  if (length <= 0) {
    return ranges;
  }
  const int n = std::clamp(segments, 1, kMaxSegments);
  const int count = length >= kMinSplitBytes ? n : 1;
  const int64_t part = length / n;
  for (int i = 0; i < count; ++i) {
    ranges.push_back(TSegmentRange{part * i, part * (i + 1) - 1});
  }
  ranges.back().RangeEnd = length - 1;
  return ranges;
}

std::string ValidatorOf(const std::optional<std::string>& etag, const std::optional<std::string>& lastModified) {
  if (etag && etag->size() >= 2 && etag->front() == '"' && etag->back() == '"' && IsUsableValidator(*etag)) {
    return *etag;
  }
  if (lastModified && IsUsableValidator(*lastModified)) {
    return *lastModified;
  }
  return {};
}

TRangeAnswer CheckRangeAnswer(long statusCode, const std::optional<std::string>& contentRange,
                              const std::optional<std::string>& contentLength, int64_t start, int64_t rangeEnd,
                              int64_t resourceLength, std::string_view ifRange, std::string_view answerValidator) {
  if (!ifRange.empty() && (statusCode == 200 || statusCode == 206) && answerValidator != ifRange &&
      (statusCode == 200 || !answerValidator.empty())) {
    // The server no longer has the resource the image holds bytes of.
    return TRangeAnswer::ResourceChanged;
  }
  if (statusCode == 200) {
    // The server ignored the range and sends the whole resource: its body
    // starts at the first byte, so only a segment that starts there can use it.
    if (contentLength) {
      const auto length = ParseDecimal(*contentLength);
      if (length && *length != resourceLength) return TRangeAnswer::LengthChanged;
    }
    return start == 0 ? TRangeAnswer::Accepted : TRangeAnswer::RangeRefused;
  }
  if (statusCode == 416) {
    return TRangeAnswer::LengthChanged;
  }
  if (statusCode != 206) {
    return TRangeAnswer::Failed;
  }
  // "bytes first-last/total"
  if (!contentRange) return TRangeAnswer::RangeRefused;
  std::string_view text = *contentRange;
  if (text.size() < 6 || !GbkSameText(text.substr(0, 6), "bytes ")) return TRangeAnswer::RangeRefused;
  text.remove_prefix(6);
  const size_t dash = text.find('-');
  const size_t slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return TRangeAnswer::RangeRefused;
  }
  const auto first = ParseDecimal(text.substr(0, dash));
  const auto last = ParseDecimal(text.substr(dash + 1, slash - dash - 1));
  const std::string_view totalText = text.substr(slash + 1);
  if (totalText != "*") {
    const auto total = ParseDecimal(totalText);
    if (!total) return TRangeAnswer::RangeRefused;
    if (*total != resourceLength) return TRangeAnswer::LengthChanged;
  }
  if (!first || !last || *first != start || *last != rangeEnd) {
    return TRangeAnswer::RangeRefused;
  }
  return TRangeAnswer::Accepted;
}

// --- segment transfers -------------------------------------------------------

namespace {

// Each pass of the transfer thread takes what every segment has received since
// the pass before; at least this long between passes lets the kernel gather a
// segment's data into few large reads instead of one wake-up per packet.
constexpr auto kTransferPass = std::chrono::milliseconds(4);
// The longest a pass waits for data: a disconnect or a new segment wakes it sooner.
constexpr int kTransferWaitMs = 200;
constexpr long kReceiveBufferBytes = 64 * 1024;

std::string_view TrimHeaderValue(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

// The getter's one transfer thread: a libcurl multi handle with one easy
// handle per running segment. Segments come and go under Lock_; everything
// else of a transfer is touched only by this thread.
class TSegmentTransfers {
 public:
  explicit TSegmentTransfers(TMulThreadFileGet& getter) : Getter_(getter) {
    Multi_ = curl_multi_init();
    if (Multi_ == nullptr) throw ENetworkError("cannot set up the segment transfers (curl_multi_init failed)");
    if (const char* ca = std::getenv("YOXA_CA_FILE"); ca != nullptr && ca[0] != '\0') CaFile_ = ca;
    Thread_ = std::thread([this] { Drive(); });
  }
  ~TSegmentTransfers() {
    {
      std::lock_guard<std::mutex> guard(Lock_);
      Quit_ = true;
    }
    curl_multi_wakeup(Multi_);
    Thread_.join();
    curl_multi_cleanup(Multi_);
  }

  void Add(TGetSegmentThread& segment) {
    {
      std::lock_guard<std::mutex> guard(Lock_);
      Added_.push_back(&segment);
    }
    curl_multi_wakeup(Multi_);
  }
  void Wake() { curl_multi_wakeup(Multi_); }
  void WaitEnded(TGetSegmentThread& segment) {
    std::unique_lock<std::mutex> lock(Lock_);
    Ended_.wait(lock, [&] { return segment.Ended_; });
  }

 private:
  struct TTransfer {
    TGetSegmentThread* Segment = nullptr;
    CURL* Easy = nullptr;
    curl_slist* Headers = nullptr;
    std::string Range;
  };

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& segment = *static_cast<TGetSegmentThread*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      segment.ContentRange_.reset();
      segment.ContentLength_.reset();
      segment.ETag_.reset();
      segment.LastModified_.reset();
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      const std::string_view name = TrimHeaderValue(line.substr(0, colon));
      const std::string value(TrimHeaderValue(line.substr(colon + 1)));
      if (GbkSameText(name, "Content-Range")) segment.ContentRange_ = value;
      if (GbkSameText(name, "Content-Length")) segment.ContentLength_ = value;
      if (GbkSameText(name, "ETag")) segment.ETag_ = value;
      if (GbkSameText(name, "Last-Modified")) segment.LastModified_ = value;
    }
    return size * count;
  }

  // Checks the answer once, before its first body byte (or at its end when it
  // has none); false when the segment must not take it.
  static bool AnswerAccepted(TGetSegmentThread& segment, CURL* easy) {
    if (segment.ResponseStarted_) return true;
    segment.ResponseStarted_ = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    TGetParam& param = segment.Param_;
    TMulThreadFileGet& getter = segment.Getter_;
    const TRangeAnswer answer =
        CheckRangeAnswer(status, segment.ContentRange_, segment.ContentLength_, param.Start, param.RangeEnd,
                         getter.ContentLength_, getter.Validator_, ValidatorOf(segment.ETag_, segment.LastModified_));
    param.Answer = static_cast<int>(answer);
    return answer == TRangeAnswer::Accepted;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<TTransfer*>(user);
    TGetSegmentThread& segment = *transfer->Segment;
    if (!AnswerAccepted(segment, transfer->Easy)) return 0;
    const size_t bytes = size * count;
    return segment.Getter_.WriteSegmentData(segment.Param_, std::string_view(data, bytes)) ? bytes : 0;
  }

  void Begin(TGetSegmentThread& segment) {
    auto transfer = std::make_unique<TTransfer>();
    transfer->Segment = &segment;
    transfer->Easy = curl_easy_init();
    if (transfer->Easy == nullptr) {
      End(std::move(transfer));
      return;
    }
    CURL* easy = transfer->Easy;
    const TGetParam& param = segment.Param_;
    transfer->Range = std::to_string(param.Start) + "-" + std::to_string(param.RangeEnd);
    // The range is of the resource the image holds bytes of, or none.
    if (!Getter_.Validator_.empty()) {
      transfer->Headers = curl_slist_append(nullptr, ("If-Range: " + Getter_.Validator_).c_str());
    }
    curl_easy_setopt(easy, CURLOPT_URL, param.URL.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A segment asks the address the length came from; a redirect here would
    // be a different resource.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Getter_.Timings_.ConnectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!CaFile_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, CaFile_.c_str());
    curl_easy_setopt(easy, CURLOPT_RANGE, transfer->Range.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->Headers);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &segment);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    if (curl_multi_add_handle(Multi_, easy) != CURLM_OK) {
      End(std::move(transfer));
      return;
    }
    Running_.push_back(std::move(transfer));
  }

  // A failed or cut GET leaves its segment short; the watch loop asks again
  // from the first missing byte.
  void End(std::unique_ptr<TTransfer> transfer) {
    TGetSegmentThread& segment = *transfer->Segment;
    if (transfer->Easy != nullptr) {
      curl_multi_remove_handle(Multi_, transfer->Easy);
      curl_easy_cleanup(transfer->Easy);
    }
    curl_slist_free_all(transfer->Headers);
    segment.Param_.Finished = true;
    {
      std::lock_guard<std::mutex> guard(Lock_);
      segment.Ended_ = true;
    }
    Ended_.notify_all();
    // The end of the last segment is the end of the download: the watch loop
    // need not wait out its interval to see it.
    Getter_.WakeWatch();
  }

  void EndWhere(const std::function<bool(const TTransfer&)>& ends) {
    for (auto it = Running_.begin(); it != Running_.end();) {
      if (ends(**it)) {
        std::unique_ptr<TTransfer> transfer = std::move(*it);
        it = Running_.erase(it);
        End(std::move(transfer));
      } else {
        ++it;
      }
    }
  }

  void Drive() {
    for (;;) {
      std::vector<TGetSegmentThread*> added;
      bool quit = false;
      {
        std::lock_guard<std::mutex> guard(Lock_);
        added.swap(Added_);
        quit = Quit_;
      }
      for (TGetSegmentThread* segment : added) Begin(*segment);
      EndWhere([&](const TTransfer& transfer) {
        return quit || transfer.Segment->Param_.DisconnectAsked || Getter_.Stopping_;
      });
      if (quit) return;
      int running = 0;
      curl_multi_perform(Multi_, &running);
      while (true) {
        int left = 0;
        CURLMsg* message = curl_multi_info_read(Multi_, &left);
        if (message == nullptr) break;
        if (message->msg != CURLMSG_DONE) continue;
        CURL* done = message->easy_handle;
        if (message->data.result == CURLE_OK) {
          TTransfer* transfer = nullptr;
          curl_easy_getinfo(done, CURLINFO_PRIVATE, &transfer);
          if (transfer != nullptr) AnswerAccepted(*transfer->Segment, done);
        }
        EndWhere([done](const TTransfer& transfer) { return transfer.Easy == done; });
      }
      const auto passStart = std::chrono::steady_clock::now();
      curl_multi_poll(Multi_, nullptr, 0, kTransferWaitMs, nullptr);
      if (!Running_.empty()) std::this_thread::sleep_until(passStart + kTransferPass);
    }
  }

  TMulThreadFileGet& Getter_;
  CURLM* Multi_ = nullptr;
  std::string CaFile_;
  std::thread Thread_;
  std::vector<std::unique_ptr<TTransfer>> Running_;  // transfer thread only
  std::mutex Lock_;
  std::condition_variable Ended_;
  std::vector<TGetSegmentThread*> Added_;  // under Lock_
  bool Quit_ = false;                      // under Lock_
};

void DisconnectSegment(TGetSegmentThread& thread) { thread.Disconnect(); }

TGetSegmentThread::TGetSegmentThread(TMulThreadFileGet& getter, TGetParam& param) : Getter_(getter), Param_(param) {
  Param_.LastActivity = NowMs();
  if (!Getter_.Transfers_) Getter_.Transfers_ = std::make_unique<TSegmentTransfers>(Getter_);
  Getter_.Transfers_->Add(*this);
}

TGetSegmentThread::~TGetSegmentThread() {
  Disconnect();
  WaitFor();
}

void TGetSegmentThread::Disconnect() {
  Param_.DisconnectAsked = true;
  Getter_.Transfers_->Wake();
}

void TGetSegmentThread::WaitFor() { Getter_.Transfers_->WaitEnded(*this); }

// --- the getter --------------------------------------------------------------

TMulThreadFileGet::TMulThreadFileGet() = default;

TMulThreadFileGet::~TMulThreadFileGet() {
  StopAndJoinAll();
  ClearParams();
  if (ContentFd_ >= 0) {
    ::close(ContentFd_);
  }
}

void TMulThreadFileGet::WakeWatch() {
  {
    std::lock_guard<std::mutex> guard(WakeLock_);
    ++Wakes_;
  }
  Wake_.notify_all();
}

void TMulThreadFileGet::WaitForWatch() {
  std::unique_lock<std::mutex> lock(WakeLock_);
  Wake_.wait_for(lock, Timings_.WatchInterval, [this] { return Wakes_ != WakesSeen_; });
  WakesSeen_ = Wakes_;
}

void TMulThreadFileGet::StopAll() {
  std::lock_guard<std::mutex> guard(Lock);
  for (auto& segment : Params) {
    segment->DisconnectAsked = true;
  }
  if (Transfers_) Transfers_->Wake();
}

void TMulThreadFileGet::StopAndJoinAll() {
  for (auto& segment : Params) {
    segment->DisconnectAsked = true;
  }
  for (auto& segment : Params) {
    segment->Thread.reset();
  }
}

void TMulThreadFileGet::ClearParams() {
  StopAndJoinAll();
  Params.clear();
}

void TMulThreadFileGet::Fail(std::string why) {
  if (LastError_.empty()) {
    LastError_ = std::move(why);
  }
}

int64_t TMulThreadFileGet::GetContentLength(const std::string& url) {
  Validator_.clear();
  try {
    THttpClient http;
    http.SetConnectTimeout(static_cast<int>(Timings_.ConnectTimeout.count()));
    http.SetTotalTimeout(static_cast<int>(Timings_.ConnectTimeout.count()) * 2);
    const THttpResponse response = http.Head(url);
    if (response.StatusCode < 200 || response.StatusCode >= 300) {
      Fail("HEAD " + url + ": status " + std::to_string(response.StatusCode));
      return -1;
    }
    const auto length = response.Header("Content-Length");
    const auto value = length ? ParseDecimal(*length) : std::nullopt;
    if (!value || *value < 0) {
      Fail("HEAD " + url + ": the answer gives no length");
      return -1;
    }
    if (!IsWebAddress(response.EffectiveUrl)) {
      Fail("HEAD " + url + ": redirected to an address that is not http or https");
      return -1;
    }
    EffectiveUrl_ = response.EffectiveUrl;
    Validator_ = ValidatorOf(response.Header("ETag"), response.Header("Last-Modified"));
    return *value;
  } catch (const std::exception& error) {
    Fail(error.what());
    return -1;
  }
}

int64_t TMulThreadFileGet::SplitRanges(int n, const std::string& url) {
  const int64_t length = GetContentLength(url);
  BuildSegments(n, length);
  return length;
}

void TMulThreadFileGet::BuildSegments(int n, int64_t length) {
  ClearParams();
  for (const TSegmentRange& range : SplitRangesOf(length, n)) {
    auto segment = std::make_unique<TGetParam>();
    segment->Start = segment->Committed = range.Start;
    segment->RangeEnd = range.RangeEnd;
    segment->URL = EffectiveUrl_;
    Params.push_back(std::move(segment));
  }
}

int TMulThreadFileGet::TryResume(int64_t length) {
  if (length <= 0) {
    return -1;
  }
  // Neither resume file is read or written through a link: a planted one
  // would make the segments write the package into its target.
  std::vector<TResumePair> pairs;
  try {
    pairs = ParseResumePairs(ReadOwnFile(ResumeFile(FileName, ".fg"), kMaxSegments * kResumePairBytes), length);
  } catch (const std::exception&) {
    return -1;  // missing, a link, broken or of another resource: start afresh
  }
  // The same length is no proof of the same resource: only the validator the
  // server gives now, the one the image was begun with, is.
  try {
    if (Validator_.empty() || ReadOwnFile(ResumeFile(FileName, ".id"), kMaxValidatorBytes) != Validator_) {
      return -1;
    }
  } catch (const std::exception&) {
    return -1;
  }
  const int fd = OpenOwnFile(ResumeFile(FileName, ".ct"), O_RDWR);
  if (fd < 0) {
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size != length) {
    ::close(fd);
    return -1;  // the resource changed: start afresh
  }
  ClearParams();
  for (const TResumePair& pair : pairs) {
    auto segment = std::make_unique<TGetParam>();
    segment->Start = segment->Committed = pair.Committed;
    segment->RangeEnd = pair.RangeEnd;
    segment->URL = EffectiveUrl_;
    Params.push_back(std::move(segment));
  }
  ContentLength_ = length;
  return fd;
}

void TMulThreadFileGet::StartSegment(TGetParam& segment) {
  segment.Thread.reset();
  segment.Received = 0;
  segment.Finished = false;
  segment.DisconnectAsked = false;
  segment.Answer = static_cast<int>(TRangeAnswer::Accepted);
  segment.StartedAt = NowMs();
  segment.Thread = std::make_unique<TGetSegmentThread>(*this, segment);
}

bool TMulThreadFileGet::WriteSegmentData(TGetParam& segment, std::string_view piece) {
  if (segment.DisconnectAsked || Stopping_) {
    return false;
  }
  const int64_t at = segment.Start + segment.Received;
  const int64_t room = segment.RangeEnd + 1 - at;
  const bool overrun = static_cast<int64_t>(piece.size()) > room;
  const size_t count = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(room, piece.size())));
  size_t written = 0;
  while (written < count) {
    const ssize_t result = ::pwrite(ContentFd_, piece.data() + written, count - written,
                                    static_cast<off_t>(at + static_cast<int64_t>(written)));
    if (result < 0) {
      if (errno == EINTR) continue;
      segment.Received += static_cast<int64_t>(written);
      return false;
    }
    written += static_cast<size_t>(result);
  }
  segment.Received += static_cast<int64_t>(count);
  UnflushedBytes_ += static_cast<int64_t>(count);
  segment.LastActivity = NowMs();
  CommitSegment(segment);
  // A whole-resource answer to a segment stops at the segment's end.
  return !overrun;
}

void TMulThreadFileGet::CommitSegment(TGetParam& segment) {
  bool wake = false;
  try {
    std::lock_guard<std::mutex> guard(Lock);
    segment.Committed = segment.Start + segment.Received;
    int64_t total = 0;
    for (const auto& each : Params) {
      total += each->Received;
    }
    TotalReceived_ = total;
    // The ".fg" image is saved by the watch loop, never here: its fsync can
    // wait on the write-back of the whole image, and this thread carries the
    // data of every segment. It is only told that a save is due.
    UnsavedProgress_ = true;
    if (segment.Committed > segment.RangeEnd) SaveForced_ = true;
    const bool due = SaveForced_ || std::chrono::steady_clock::now() - LastResumeSave_ >= Timings_.ResumeSaveInterval;
    wake = due && !SaveWakeSent_;
    if (wake) SaveWakeSent_ = true;
  } catch (const std::system_error&) {
    // A lock that cannot be taken only delays the resume image to the next watch pass.
    return;
  }
  if (wake) WakeWatch();
}

void TMulThreadFileGet::SaveResumePairsIfDue() {
  try {
    std::optional<TResumeImage> image;
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (!UnsavedProgress_) return;
      image = ResumePairsDueLocked(SaveForced_);
    }
    if (image) {
      std::lock_guard<std::mutex> saving(SaveLock_);
      WriteResumeImageLocked(*image);
    }
  } catch (...) {
    // Pairs not saved now are saved at the next due moment or at the end; the transfer goes on.
  }
}

void TMulThreadFileGet::WriteBackIfDue() {
  // The image is made durable before it is put in place; writing it back as
  // it arrives leaves that last flush little to do. Started here, not where
  // the data is written: under a busy disk the call waits for room in the
  // device's queue, and the transfer thread would stop every segment meanwhile.
  if (UnflushedBytes_ < kWriteBackBytes) return;
  UnflushedBytes_ = 0;
  ::sync_file_range(ContentFd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void TMulThreadFileGet::WriteResumeImageLocked(const TResumeImage& image) {
  // An image taken before the one on disk would only ask again for bytes
  // that are already in; it is not written over a newer one.
  if (image.Sequence <= WrittenSequence_) return;
  WriteFileAtomically(ResumeFile(FileName, ".fg"), image.Pairs);
  WrittenSequence_ = image.Sequence;
}

std::optional<TMulThreadFileGet::TResumeImage> TMulThreadFileGet::ResumePairsDueLocked(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - LastResumeSave_ < Timings_.ResumeSaveInterval) {
    UnsavedProgress_ = true;
    return std::nullopt;
  }
  SaveForced_ = false;
  SaveWakeSent_ = false;
  std::vector<TResumePair> pairs;
  for (const auto& each : Params) {
    if (each->Committed <= each->RangeEnd) {
      pairs.push_back(TResumePair{each->Committed, each->RangeEnd});
    }
  }
  UnsavedProgress_ = false;
  if (pairs.empty()) {
    return std::nullopt;  // the watch loop puts the whole file in place
  }
  LastResumeSave_ = now;
  return TResumeImage{EncodeResumePairs(pairs), ++ImageSequence_};
}

bool TMulThreadFileGet::GetFile(const std::string& url, const fs::path& d, int segments, int64_t maxBytes) {
  LastError_.clear();
  Stopping_ = false;
  UnsavedProgress_ = false;
  SaveForced_ = false;
  SaveWakeSent_ = false;
  bool result = false;
  try {
    result = Run(url, d, segments, maxBytes);
  } catch (const std::exception& error) {
    Fail(error.what());
  } catch (...) {
    Fail("unknown failure");
  }
  StopAndJoinAll();
  if (ContentFd_ >= 0) {
    ::close(ContentFd_);
    ContentFd_ = -1;
  }
  if (OnEnd) {
    try {
      OnEnd(*this);
    } catch (...) {
      // The owner's end handler is its own affair: the download's result stands as it is.
    }
  }
  std::error_code error;
  return result && fs::exists(d, error);
}

bool TMulThreadFileGet::Run(const std::string& url, const fs::path& d, int segments, int64_t maxBytes) {
  // A resource replaced under the download is fetched once more from the
  // start; replaced again, the call fails and the next one starts afresh.
  for (int round = 1;; ++round) {
    const TRunEnd end = RunOnce(url, d, segments, maxBytes);
    if (end != TRunEnd::StartAfresh || round == 2) return end == TRunEnd::Done;
    StopAndJoinAll();
    if (ContentFd_ >= 0) {
      ::close(ContentFd_);
      ContentFd_ = -1;
    }
    LastError_.clear();
  }
}

TMulThreadFileGet::TRunEnd TMulThreadFileGet::RunOnce(const std::string& url, const fs::path& d, int segments,
                                                      int64_t maxBytes) {
  if (!IsWebAddress(url)) {
    Fail("not an http or https address: " + url);
    return TRunEnd::Failed;
  }
  const int n = std::clamp(segments, 1, kMaxSegments);
  FileName = d;
  TotalReceived_ = 0;
  const fs::path imageFile = ResumeFile(d, ".ct");

  // One HEAD a run: the length decides both whether the resume files fit and
  // how a fresh download is split.
  const int64_t length = GetContentLength(url);
  if (length > maxBytes) {
    // Refused before anything is made or cut: an announced length is the
    // server's word, and a sparse image of it would fill the disk.
    Fail("HEAD " + url + ": the announced length of " + std::to_string(length) + " bytes is more than the " +
         std::to_string(maxBytes) + " bytes this download may have");
    return TRunEnd::Failed;
  }
  ContentFd_ = TryResume(length);
  if (ContentFd_ >= 0) {
    int64_t left = 0;
    for (const auto& segment : Params) left += segment->RangeEnd - segment->Start + 1;
    if (OnBegin) OnBegin(*this, left);
  } else {
    BuildSegments(n, length);
    if (OnBegin) OnBegin(*this, length);
    if (length < 0) {
      return TRunEnd::Failed;
    }
    // Whatever lies under the resume files' names goes, a link as a link;
    // the image is then made anew, never opened through a name planted since.
    RemoveResumeFiles(d);
    if (length == 0) {
      WriteFileAtomically(d, "");
      return TRunEnd::Done;
    }
    // Written before the image exists: an image is never without the
    // validator of its resource.
    if (!Validator_.empty()) WriteFileAtomically(ResumeFile(d, ".id"), Validator_);
    ContentLength_ = length;
    ContentFd_ = OpenOwnFile(imageFile, O_RDWR | O_CREAT | O_EXCL);
    if (ContentFd_ < 0) {
      Fail("cannot create " + imageFile.string() + ": " + OpenFailure(errno));
      return TRunEnd::Failed;
    }
    if (::ftruncate(ContentFd_, static_cast<off_t>(length)) != 0) {
      Fail("cannot size " + imageFile.string() + ": " + std::strerror(errno));
      return TRunEnd::Failed;
    }
  }
  std::optional<TResumeImage> image;
  {
    std::lock_guard<std::mutex> guard(Lock);
    image = ResumePairsDueLocked(true);
  }
  if (image) {
    std::lock_guard<std::mutex> saving(SaveLock_);
    WriteResumeImageLocked(*image);
  }

  for (auto& segment : Params) StartSegment(*segment);

  const auto started = std::chrono::steady_clock::now();
  bool singleFromStart = Params.size() == 1 && Params.front()->Start == 0;
  bool done = false;
  std::string tooSlow;
  const TSlowTransferLimit slow = Timings_.SlowDownload;
  int64_t slowSpanStart = NowMs();
  int64_t receivedAtSpanStart = TotalReceived_;
  while (!done && std::chrono::steady_clock::now() - started < std::chrono::seconds(TimeoutSeconds)) {
    WaitForWatch();
    SaveResumePairsIfDue();
    WriteBackIfDue();
    if (OnProgress) OnProgress(*this, TotalReceived_);
    if (slow.Milliseconds > 0 && NowMs() - slowSpanStart >= slow.Milliseconds) {
      if (TotalReceived_ - receivedAtSpanStart < int64_t{slow.BytesPerSecond} * slow.Milliseconds / 1000) {
        tooSlow = "the download of " + url + " moved fewer than " + std::to_string(slow.BytesPerSecond) +
                  " bytes a second for " + std::to_string((slow.Milliseconds + 999) / 1000) + " s";
        break;
      }
      slowSpanStart = NowMs();
      receivedAtSpanStart = TotalReceived_;
    }
    done = true;
    bool rangesRefused = false;
    for (auto& segment : Params) {
      TGetParam& each = *segment;
      if (!each.Finished) {
        done = false;
        if (NowMs() - each.LastActivity > Timings_.StallLimit.count()) {
          each.DisconnectAsked = true;
        }
        continue;
      }
      if (each.Complete) continue;
      each.Thread.reset();
      const auto answer = static_cast<TRangeAnswer>(each.Answer.load());
      if (answer == TRangeAnswer::LengthChanged) {
        // The resource changed under the download: what is in the image is of
        // no use any more.
        Fail("the length of " + url + " changed during the download");
        StopAndJoinAll();
        RemoveResumeFiles(d);
        return TRunEnd::Failed;
      }
      if (answer == TRangeAnswer::ResourceChanged) {
        Fail("the server replaced " + url + " during the download");
        StopAndJoinAll();
        RemoveResumeFiles(d);
        return TRunEnd::StartAfresh;
      }
      if (answer == TRangeAnswer::RangeRefused) {
        rangesRefused = true;
        done = false;
        continue;
      }
      if (each.Start + each.Received == each.RangeEnd + 1) {
        each.Complete = true;
        continue;
      }
      done = false;
      if (each.Received == 0 && NowMs() - each.StartedAt < Timings_.WatchInterval.count()) {
        // A GET that got nothing is asked again at the watch pace, not as
        // fast as a refusing server answers.
        continue;
      }
      each.FruitlessRestarts = each.Received == 0 ? each.FruitlessRestarts + 1 : 0;
      if (each.FruitlessRestarts >= kMaxFruitlessRestarts) {
        Fail("segment " + std::to_string(each.Start) + "-" + std::to_string(each.RangeEnd) + " of " + url +
             " got no data " + std::to_string(kMaxFruitlessRestarts) + " times");
        return TRunEnd::Failed;
      }
      {
        std::lock_guard<std::mutex> guard(Lock);
        each.Start = each.Start + each.Received;
        each.Committed = each.Start;
      }
      StartSegment(each);
    }
    if (rangesRefused) {
      StopAndJoinAll();
      if (singleFromStart) {
        // Even a plain download from the first byte cannot go on: resuming is
        // impossible with this server, so nothing is kept.
        Fail("the server of " + url + " does not answer with the asked range");
        RemoveResumeFiles(d);
        return TRunEnd::Failed;
      }
      // The server does not serve ranges: one segment from the first byte,
      // whose whole-resource answer lands where it belongs.
      auto segment = std::make_unique<TGetParam>();
      segment->RangeEnd = ContentLength_ - 1;
      segment->URL = EffectiveUrl_;
      {
        std::lock_guard<std::mutex> guard(Lock);
        Params.clear();
        Params.push_back(std::move(segment));
      }
      singleFromStart = true;
      StartSegment(*Params.front());
      done = false;
    }
  }
  if (!done) {
    Fail(!tooSlow.empty() ? tooSlow
                          : "the download of " + url + " did not end within " + std::to_string(TimeoutSeconds) + " s");
    Stopping_ = true;
    const auto windDownEnd = std::chrono::steady_clock::now() + Timings_.WindDown;
    for (;;) {
      bool allFinished = true;
      for (auto& segment : Params) {
        segment->DisconnectAsked = true;
        allFinished = allFinished && segment->Finished;
      }
      if (allFinished || std::chrono::steady_clock::now() >= windDownEnd) break;
      WaitForWatch();
      SaveResumePairsIfDue();
    }
    // What came in up to the end is kept for the next call.
    {
      std::lock_guard<std::mutex> guard(Lock);
      SaveForced_ = true;
    }
    SaveResumePairsIfDue();
    return TRunEnd::Failed;
  }
  return Finish() ? TRunEnd::Done : TRunEnd::Failed;
}

bool TMulThreadFileGet::Finish() {
  const fs::path imageFile = ResumeFile(FileName, ".ct");
  if (::fsync(ContentFd_) != 0) {
    Fail("cannot write " + imageFile.string() + ": " + std::strerror(errno));
    return false;
  }
  ::close(ContentFd_);
  ContentFd_ = -1;
  std::error_code error;
  fs::rename(imageFile, FileName, error);
  if (error) {
    Fail("cannot put " + FileName.string() + " in place: " + error.message());
    return false;
  }
  RemoveQuietly(ResumeFile(FileName, ".fg"));
  RemoveQuietly(ResumeFile(FileName, ".id"));
  return true;
}

// --- probes ------------------------------------------------------------------

int32_t TimedGet(const std::string& url, const fs::path& fileName) {
  try {
    if (!IsWebAddress(url)) {
      return kNoAnswerTime;
    }
    THttpClient http;
    http.SetMaxBodyBytes(kMaxInfoFileBytes);
    http.SetTotalTimeout(120 * 1000);
    const auto t0 = std::chrono::steady_clock::now();
    const THttpResponse response = http.Get(url);
    if (response.StatusCode < 200 || response.StatusCode >= 300) {
      return kNoAnswerTime;
    }
    WriteFileAtomically(fileName, response.Body);
    const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    return static_cast<int32_t>(std::min<int64_t>(taken.count(), kNoAnswerTime - 1));
  } catch (...) {
    return kNoAnswerTime;
  }
}

}  // namespace yoxa
