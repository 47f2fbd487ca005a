/*
 * Fills in small pictures on a worker thread from a fixed ring of job slots. The add methods put a
 * request into the ring under the job lock; Execute then looks at one slot a poll, downloads and
 * decodes outside that lock, and passes the result to Deliver on the UI thread. A slot stays used
 * until its job has ended, and a generation count lets a clear cancel a job already downloading.
 * The derived classes choose the decoded size and the receiver, and start and stop the thread
 * themselves because it calls their overrides.
 */
#include "service/jobs/DownPicTool.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/FileUtils.h"
#include "service/SharedUtils.h"
#include "service/transport/CommAgent.h"

namespace yoxa {

namespace {

constexpr int kProgramPictureSide = 88;
constexpr int kUserPictureSide = 120;

void RemoveQuietly(const std::string& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

TDownPicTool::TDownPicTool(size_t ringSize, std::string prefix, TCustomCommAgent* agent, TPicToolSettings settings)
    : TThread(true), Slots_(ringSize), Prefix_(std::move(prefix)), Agent_(agent), Settings_(std::move(settings)) {}

TDownPicTool::~TDownPicTool() {
  Terminate();
  WaitFor();
}

std::string TDownPicTool::PictureCachePath(const std::string& address) const {
  const std::string folder = Settings_.DataFolder.empty()
                                 ? WithTrailingSlash(InstallFolderOfExecutable().string()) + "Data/"
                                 : WithTrailingSlash(Settings_.DataFolder);
  return folder + AddressFileName(Prefix_, address);
}

// The count falls only when a slot is freed, so a job still downloading is included.
size_t TDownPicTool::QueuedCount() const { return QueuedJobs_.load(); }

bool TDownPicTool::AddJob(TJob job) {
  std::lock_guard<std::recursive_mutex> lock(JobLock_);
  TJob& slot = Slots_[ProducerIndex_];
  if (slot.Used) return false;  // the ring is full
  slot = std::move(job);
  slot.Used = true;
  ProducerIndex_ = (ProducerIndex_ + 1) % Slots_.size();
  {
    // Raising the count under the idle mutex keeps it from falling between the worker's test of
    // the count and its sleep, where the wake would be lost.
    std::lock_guard<std::mutex> idle(IdleMutex_);
    QueuedJobs_ += 1;
  }
  IdleWake_.notify_all();
  return true;
}

// Deliver runs under the same lock, so a clear from another thread waits for a running handler.
// The new generation makes a job taken earlier fail its check before delivery.
void TDownPicTool::ClearJobs() {
  std::lock_guard<std::recursive_mutex> lock(JobLock_);
  ++Generation_;
  for (auto& slot : Slots_) slot = TJob();
  ConsumerIndex_ = 0;
  ProducerIndex_ = 0;
  QueuedJobs_ = 0;
}

// Passing through the idle mutex once means the worker is either before its test of Terminated or
// already asleep, so the notify reaches it.
void TDownPicTool::TerminateRequested() {
  { std::lock_guard<std::mutex> idle(IdleMutex_); }
  IdleWake_.notify_all();
}

void TDownPicTool::Execute() {
  while (!Terminated()) {
    try {
      TakeNextSlot();
    } catch (...) {
      // A job that fails leaves its record with its current picture.
    }
    if (WaitForTerminate(Settings_.PollMs)) break;
    if (QueuedJobs_ == 0) {
      // The sweep of an empty ring finds nothing: sleep until a job comes or
      // the worker is told to end (both wake it).
      std::unique_lock<std::mutex> idle(IdleMutex_);
      IdleWake_.wait(idle, [this] { return QueuedJobs_ > 0 || Terminated(); });
    }
  }
}

// Works on a copy of the slot, so producers and clears are not held up by the download. An
// exception that left this method early would skip the step to the next slot, hence the inner
// handlers.
void TDownPicTool::TakeNextSlot() {
  TJob job;
  uint64_t generation = 0;
  size_t index = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(JobLock_);
    index = ConsumerIndex_;
    generation = Generation_;
    const TJob& slot = Slots_[index];
    if (slot.Used) job = slot;
  }
  // A job without an address or without a receiver is not fetched, but its slot is still freed
  // below.
  const bool hasJob = job.Used && !job.PictureUrl.empty() && (job.Song || job.Program || !job.UserId.empty());
  if (hasJob) {
    const std::string file = PictureCachePath(job.PictureUrl);
    TPictureRef picture;
    try {
      // Without an agent only a picture fetched before is shown.
      if (TCustomCommAgent* agent = Agent_) {
        std::lock_guard<std::mutex> agentLock(agent->Lock);
        agent->Tool->GetFile(job.PictureUrl, file, false, 0);
      }
      std::error_code error;
      // The file's presence decides whether there is something to decode; the outcome of GetFile
      // is not looked at.
      if (std::filesystem::is_regular_file(file, error)) picture = DecodeFile(file);
    } catch (...) {
      picture.reset();
    }
    // One temporary file per picture, gone at once whatever happened.
    RemoveQuietly(file);
    if (picture && !Terminated()) {
      // The lambda holds this method's locals by reference, so it relies on the call returning
      // only after the lambda has ended.
      RunOnMainThread([&] {
        std::lock_guard<std::recursive_mutex> lock(JobLock_);
        // A Clear since the job was taken: its record may be gone.
        if (generation != Generation_ || Terminated()) return;
        try {
          Deliver(job, picture);
        } catch (...) {
          // The owner's handler fails on its own.
        }
      });
    }
  }
  std::lock_guard<std::recursive_mutex> lock(JobLock_);
  // After a clear this index may already hold a new job, which must not be wiped.
  if (generation != Generation_) return;  // Clear reset the indexes
  if (Slots_[index].Used) QueuedJobs_ -= 1;
  Slots_[index] = TJob();
  // Wraps at the ring's end: with 500 slots, index 499 gives 500 % 500 = 0.
  ConsumerIndex_ = (index + 1) % Slots_.size();
}

// ---- Programs ----------------------------------------------------------------

TDownProgramPicTool::TDownProgramPicTool(bool createSuspended, TCustomCommAgent* agent, TPicToolSettings settings)
    : TDownPicTool(kRingSize, "pr", agent, std::move(settings)) {
  if (!createSuspended) Start();
}

// The thread must end here, while OnPicture and the overrides still exist; the base destructor's
// wait would come too late.
TDownProgramPicTool::~TDownProgramPicTool() {
  Terminate();
  WaitFor();
}

// Only the program's pointer is queued, so the record must outlive the job or the ring must be
// cleared first.
bool TDownProgramPicTool::AddProgram(TProgramInfo& program) {
  TJob job;
  job.Program = &program;
  job.PictureUrl = program.PictureUrl;
  return AddJob(std::move(job));
}

void TDownProgramPicTool::Clear() { ClearJobs(); }

TPictureRef TDownProgramPicTool::DecodeFile(const std::string& file) const {
  TPictureRef picture = NewPicture();
  LoadPictureScaled(picture, file, kProgramPictureSide, kProgramPictureSide);
  return picture->Empty() ? nullptr : picture;
}

// Replaces the image inside the record's existing picture object; a record without one still
// raises the event.
void TDownProgramPicTool::Deliver(const TJob& job, const TPictureRef& picture) {
  if (job.Program->Picture) job.Program->Picture->Image = picture->Image;
  if (OnPicture) OnPicture(*job.Program);
}

// ---- Songs ---------------------------------------------------------------------

TDownSongPicTool::TDownSongPicTool(bool createSuspended, TCustomCommAgent* agent, TPicToolSettings settings)
    : TDownPicTool(kRingSize, "so", agent, std::move(settings)) {
  SetFreeOnTerminate(true);
  if (!createSuspended) Start();
}

TDownSongPicTool::~TDownSongPicTool() {
  Terminate();
  WaitFor();
}

bool TDownSongPicTool::AddSong(TSongInfo& song) {
  TJob job;
  job.Song = &song;
  job.PictureUrl = song.PictureUrl;
  return AddJob(std::move(job));
}

void TDownSongPicTool::Clear() { ClearJobs(); }

TPictureRef TDownSongPicTool::DecodeFile(const std::string& file) const {
  TPictureRef picture = NewPicture();
  LoadPictureFile(picture, file);
  return picture->Empty() ? nullptr : picture;
}

void TDownSongPicTool::Deliver(const TJob& job, const TPictureRef& picture) {
  if (job.Song->Picture) job.Song->Picture->Image = picture->Image;
  if (OnPicture) OnPicture(*job.Song);
}

// ---- Users ---------------------------------------------------------------------

TDownUserPicTool::TDownUserPicTool(bool createSuspended, TPicToolSettings settings)
    : TDownPicTool(kRingSize, "user", nullptr, std::move(settings)), OwnAgent_(std::make_unique<THttpCommAgent>()) {
  // The base is constructed before OwnAgent_, so it first gets null; the agent must be set before
  // Start lets the worker read it.
  SetAgent(OwnAgent_.get());
  SetFreeOnTerminate(true);
  if (!createSuspended) Start();
}

// OwnAgent_ is destroyed after this body, when the worker no longer uses it.
TDownUserPicTool::~TDownUserPicTool() {
  Terminate();
  WaitFor();
}

bool TDownUserPicTool::AddUser(const std::string& userId, const std::string& pictureUrl) {
  TJob job;
  job.UserId = userId;
  job.PictureUrl = pictureUrl;
  return AddJob(std::move(job));
}

TPictureRef TDownUserPicTool::DecodeFile(const std::string& file) const {
  TPictureRef picture = NewPicture();
  LoadPictureScaled(picture, file, kUserPictureSide, kUserPictureSide);
  return picture->Empty() ? nullptr : picture;
}

void TDownUserPicTool::Deliver(const TJob& job, const TPictureRef& picture) {
  // The picture lives only for the event: the handler copies what it keeps.
  if (OnPicture) OnPicture(job.UserId, *picture);
}

}  // namespace yoxa
