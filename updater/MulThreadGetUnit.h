#pragma once
// The segmented, resumable HTTP download of Updrift: one address into one file
// over 1 to 10 parallel ranged GETs, all driven by one transfer thread of the
// getter (one libcurl multi handle, so a wake-up serves every segment that has
// data), with resume files beside the destination D so that a later call
// continues an interrupted download:
//   D + ".ct"  the image of the whole file, the resource's full length, bytes
//              not yet received are zero;
//   D + ".fg"  for each open segment in order, its first missing byte and its
//              last byte, two 64-bit signed little-endian integers;
//   D + ".id"  the validator the server gave the resource (its strong ETag,
//              else its Last-Modified), sent as If-Range with every segment.
// Only an image whose validator the server still gives is continued: a
// resource replaced by another of the same length starts afresh, and so does
// a download whose server answers a segment's If-Range with the whole
// resource of another validator. A resource without a validator is never
// continued from an earlier call.
// D itself appears only when every byte is in. The image is written in place
// (never held in memory), so a resource of any size costs little memory. Every
// download has a bound: a resource announced larger is refused before any file
// is made, and no file of the download is opened through a symbolic link.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/HttpClient.h"

namespace yoxa {

inline constexpr int kMaxSegments = 10;
// A smaller resource is fetched as one segment.
inline constexpr int64_t kMinSplitBytes = 1024;
inline constexpr int32_t kDefaultTimeoutSeconds = 1200;
// A segment restarted this many times in a row without getting a byte ends the
// download (a server that refuses the address would otherwise be asked again
// every watch pass until the time limit).
inline constexpr int kMaxFruitlessRestarts = 5;
// The bound of a download when its caller names none: what a user would ship
// as a program.
inline constexpr int64_t kDefaultMaxDownloadBytes = int64_t{2} << 30;

// The waits of a download; the defaults are the fetcher's, tests pass shorter ones.
struct TGetFileTimings {
  std::chrono::milliseconds WatchInterval{300};
  std::chrono::milliseconds StallLimit{3 * 60 * 1000};
  std::chrono::milliseconds WindDown{90 * 1000};
  // The ".fg" file is rewritten at most this often while data arrives, always
  // when a segment ends, and by the watch loop when data came in since the
  // last save and this interval has passed (a burst before a stall is kept).
  std::chrono::milliseconds ResumeSaveInterval{250};
  std::chrono::milliseconds ConnectTimeout{30 * 1000};
  // A download whose segments together move fewer bytes a second than this
  // over that span fails (a server that trickles would hold it until the
  // time limit).
  TSlowTransferLimit SlowDownload;
};

// One open segment of a resume file.
struct TResumePair {
  int64_t Committed = 0;
  int64_t RangeEnd = 0;
  bool operator==(const TResumePair&) const = default;
};

std::string EncodeResumePairs(const std::vector<TResumePair>& pairs);
// The pairs of a ".fg" file for a resource of contentLength bytes. Throws
// EFormatError naming what is wrong: a size that is no whole number of pairs,
// no pair or more than kMaxSegments, a pair outside the resource, out of order
// or overlapping the one before.
std::vector<TResumePair> ParseResumePairs(std::string_view bytes, int64_t contentLength);

struct TSegmentRange {
  int64_t Start = 0;
  int64_t RangeEnd = 0;
  bool operator==(const TSegmentRange&) const = default;
};
// The segments of a fresh download: n clamped to 1..kMaxSegments, one segment
// below kMinSplitBytes, equal parts with the remainder in the last; none for 0 bytes.
std::vector<TSegmentRange> SplitRangesOf(int64_t length, int segments);

// A validator is put into a request header and kept in a file: anything
// longer, or with other than printable ASCII, is not one.
inline constexpr size_t kMaxValidatorBytes = 256;
// The validator of an answer that If-Range can carry: its strong ETag, else
// its Last-Modified (a weak ETag cannot); empty when it has neither.
std::string ValidatorOf(const std::optional<std::string>& etag, const std::optional<std::string>& lastModified);

// Checks the start of a segment's answer: a 206 with exactly the asked range
// of a resource of contentLength bytes, or a whole-resource 200 when the
// segment starts at the first byte. Anything else is not written. ifRange is
// the validator the request carried (empty: none) and answerValidator the
// answer's: a 200 to an If-Range request is another resource unless it gives
// the same validator (a server that ignores ranges), and so is any answer
// that names another validator.
enum class TRangeAnswer { Accepted, RangeRefused, LengthChanged, Failed, ResourceChanged };
TRangeAnswer CheckRangeAnswer(long statusCode, const std::optional<std::string>& contentRange,
                              const std::optional<std::string>& contentLength, int64_t start, int64_t rangeEnd,
                              int64_t resourceLength, std::string_view ifRange = {},
                              std::string_view answerValidator = {});

class TGetSegmentThread;
class TMulThreadFileGet;
class TSegmentTransfers;

// One segment; absolute byte offsets in the resource.
struct TGetParam {
  int64_t Start = 0;      // first byte of the current GET
  int64_t Committed = 0;  // bytes before this offset are in the image
  int64_t RangeEnd = 0;   // last byte of the segment (inclusive)
  std::string URL;
  // Written by the transfer thread, read by the watch loop.
  std::atomic<int64_t> Received{0};  // body bytes of the current GET
  std::atomic<bool> Finished{false};
  std::atomic<int64_t> LastActivity{0};  // steady clock, milliseconds
  int64_t StartedAt = 0;                 // steady clock, milliseconds; watch loop only
  std::atomic<bool> DisconnectAsked{false};
  std::atomic<int> Answer{static_cast<int>(TRangeAnswer::Accepted)};
  bool Complete = false;
  int FruitlessRestarts = 0;
  std::unique_ptr<TGetSegmentThread> Thread;
};

// Closes the segment's connection: its GET fails and the segment finishes.
void DisconnectSegment(TGetSegmentThread& thread);

// One GET of a segment, run by the getter's transfer thread.
class TGetSegmentThread {
 public:
  // Starts at once.
  TGetSegmentThread(TMulThreadFileGet& getter, TGetParam& param);
  TGetSegmentThread(const TGetSegmentThread&) = delete;
  TGetSegmentThread& operator=(const TGetSegmentThread&) = delete;
  // Disconnects and waits until the GET has ended.
  ~TGetSegmentThread();

  void Disconnect();
  void WaitFor();

 private:
  friend class TSegmentTransfers;
  TMulThreadFileGet& Getter_;
  TGetParam& Param_;
  // The answer's status line and the headers the segment checks; transfer thread only.
  std::optional<std::string> ContentRange_, ContentLength_, ETag_, LastModified_;
  bool ResponseStarted_ = false;
  bool Ended_ = false;  // under the transfers' lock
};

class TMulThreadFileGet {
 public:
  using TBeginEvent = std::function<void(TMulThreadFileGet&, int64_t size)>;
  using TProgressEvent = std::function<void(TMulThreadFileGet&, int64_t received)>;
  using TEndEvent = std::function<void(TMulThreadFileGet&)>;

  TMulThreadFileGet();
  TMulThreadFileGet(const TMulThreadFileGet&) = delete;
  TMulThreadFileGet& operator=(const TMulThreadFileGet&) = delete;
  // Disconnects every segment and waits until each thread has ended.
  ~TMulThreadFileGet();

  // Downloads url into d with up to `segments` parallel segments, resuming from
  // d + ".fg" and d + ".ct" when they fit the resource. A resource announced
  // larger than maxBytes is refused at its HEAD and leaves every file as it
  // is. Blocks the calling thread; true when d exists at the end. Never throws.
  bool GetFile(const std::string& url, const std::filesystem::path& d, int segments,
               int64_t maxBytes = kDefaultMaxDownloadBytes);
  // Disconnects every segment that has a thread (from another thread too).
  void StopAll();
  // The resource's length from a HEAD request; -1 on any error or without a
  // length. Redirects (to http or https, at most 10) are followed, and the
  // segments then ask the address that answered, with the validator it gave.
  int64_t GetContentLength(const std::string& url);
  // Builds the segments of a fresh download; the resource's length.
  int64_t SplitRanges(int n, const std::string& url);
  // The data notification of a segment, on the transfer thread: it never
  // waits for the disk, the watch loop saves the ".fg" image it makes due.
  void CommitSegment(TGetParam& segment);
  // Wakes the watch loop (a segment has ended).
  void WakeWatch();
  void ClearParams();

  int32_t TimeoutSeconds = kDefaultTimeoutSeconds;
  TBeginEvent OnBegin;
  TProgressEvent OnProgress;
  TEndEvent OnEnd;

  void SetTimings(const TGetFileTimings& timings) { Timings_ = timings; }
  const TGetFileTimings& Timings() const { return Timings_; }
  int64_t TotalReceived() const { return TotalReceived_.load(); }
  // Why the last GetFile failed, for the logs of tests and tools.
  const std::string& LastError() const { return LastError_; }

 private:
  friend class TGetSegmentThread;
  friend class TSegmentTransfers;
  enum class TRunEnd { Done, Failed, StartAfresh };
  bool Run(const std::string& url, const std::filesystem::path& d, int segments, int64_t maxBytes);
  TRunEnd RunOnce(const std::string& url, const std::filesystem::path& d, int segments, int64_t maxBytes);
  // The descriptor of the image when the resume files fit a resource of
  // length bytes (the segments are built from them); -1 otherwise.
  int TryResume(int64_t length);
  // Waits for a segment's end or the watch interval, whichever comes first.
  void WaitForWatch();
  // Saves the ".fg" image now when data arrived since the last save and the
  // save interval has passed.
  void SaveResumePairsIfDue();
  void BuildSegments(int n, int64_t length);
  void StartSegment(TGetParam& segment);
  struct TResumeImage {
    std::string Pairs;
    uint64_t Sequence = 0;
  };
  // The ".fg" image when one is due (always with force), under Lock.
  std::optional<TResumeImage> ResumePairsDueLocked(bool force);
  // Hands the image's new pages to the disk when enough have gathered; watch loop only.
  void WriteBackIfDue();
  // Under SaveLock_.
  void WriteResumeImageLocked(const TResumeImage& image);
  bool Finish();
  // Writes a piece of a segment's body into the image; false to stop the GET.
  bool WriteSegmentData(TGetParam& segment, std::string_view piece);
  void StopAndJoinAll();
  void Fail(std::string why);

  TGetFileTimings Timings_;
  std::vector<std::unique_ptr<TGetParam>> Params;
  std::mutex Lock;
  std::mutex SaveLock_;  // one ".fg" write at a time
  std::filesystem::path FileName;
  std::string EffectiveUrl_;
  std::string Validator_;  // of the HEAD's answer; empty: none usable
  int64_t ContentLength_ = 0;
  int ContentFd_ = -1;
  std::atomic<int64_t> TotalReceived_{0};
  std::chrono::steady_clock::time_point LastResumeSave_{};
  bool UnsavedProgress_ = false;  // under Lock
  bool SaveForced_ = false;       // a segment ended since the last save; under Lock
  bool SaveWakeSent_ = false;     // the watch loop was woken for the due save; under Lock
  uint64_t ImageSequence_ = 0;    // under Lock
  uint64_t WrittenSequence_ = 0;  // under SaveLock_
  std::mutex WakeLock_;
  std::condition_variable Wake_;
  uint64_t Wakes_ = 0;      // under WakeLock_
  uint64_t WakesSeen_ = 0;  // under WakeLock_
  std::string LastError_;
  std::atomic<bool> Stopping_{false};
  std::atomic<int64_t> UnflushedBytes_{0};        // written since the last write-back
  std::unique_ptr<TSegmentTransfers> Transfers_;  // made with the first segment
};

// One timed GET into a file (the mirror probes): the milliseconds taken, or
// 999,999 on any failure (and then no file is written). Redirects are followed.
inline constexpr int32_t kNoAnswerTime = 999999;
// An update-info file is a few lines; a probe answer beyond this is not one.
inline constexpr size_t kMaxInfoFileBytes = 1 << 20;
int32_t TimedGet(const std::string& url, const std::filesystem::path& fileName);

// True for http:// and https:// addresses (any case), the only ones fetched.
bool IsWebAddress(std::string_view url);

// Opens a file of a download without following a symbolic link: flags as for
// open(2) (O_NOFOLLOW and O_CLOEXEC added); the file must be a regular file
// with one name (a planted hard link is refused as well). -1 with errno set
// otherwise (ELOOP for a link, EINVAL for anything that is not such a file).
int OpenOwnFile(const std::filesystem::path& file, int flags, unsigned mode = 0600);
// Reads a small file of a download whole, without following a link. Throws
// EFileError naming the file when it cannot, and EFormatError when it holds
// more than maxBytes.
std::string ReadOwnFile(const std::filesystem::path& file, size_t maxBytes);

}  // namespace yoxa
