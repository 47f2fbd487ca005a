#include "shell/community/friends/FriendsPageJobs.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include "service/PublicUnit.h"
#include "service/jobs/ExecuteComFunction.h"

namespace yoxa {

void LogFriendsJobError(const char* job, const std::exception* error) {
  std::fprintf(stderr, "friends page: %s: %s\n", job, error ? error->what() : "unknown error");
  std::fflush(stderr);
}

TFriendsPageJobs::TFriendsPageJobs(TExecuteComFunction* jobs) : Jobs_(jobs) {}

void TFriendsPageJobs::Stop() {
  if (Alive_) *Alive_ = false;
  Alive_.reset();
}

void TFriendsPageJobs::QueueRequest(std::function<void()> request, std::function<void(bool ok)> apply) {
  auto ok = std::make_shared<std::atomic<bool>>(false);
  auto work = [request = std::move(request), ok] {
    try {
      request();
      ok->store(true);
    } catch (const std::exception& error) {
      LogFriendsJobError("request", &error);
    } catch (...) {
      LogFriendsJobError("request", nullptr);
    }
  };
  if (Jobs_ == nullptr || !Jobs_->AddMethodJob(false, work)) {
    // Without a free job slot the request is made here, so its answer still
    // comes in order.
    work();
  }
  QueueUiJob([apply = std::move(apply), ok] { apply(ok->load()); });
}

void TFriendsPageJobs::QueueUiJob(std::function<void()> job) {
  std::weak_ptr<bool> alive = Alive_;
  const int32_t generation = LoginCount.load();
  auto run = [alive, generation, job = std::move(job)] {
    // A page that went, or a login that ended, takes no answer any more.
    if (alive.expired() || LoginCount.load() != generation) return;
    try {
      job();
    } catch (const std::exception& error) {
      LogFriendsJobError("UI job", &error);
    } catch (...) {
      LogFriendsJobError("UI job", nullptr);
    }
  };
  if (Jobs_ == nullptr || !Jobs_->AddMethodJob(true, run)) run();
}

}  // namespace yoxa
