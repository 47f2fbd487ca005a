#pragma once
// The friends page's jobs: a request made on the client's job thread and its
// answer applied on the UI thread, in the order they were queued, only while
// the page lives and the login that queued them lasts. The stores, the tree
// and the lists are touched by the answers on the UI thread only.
#include <exception>
#include <functional>
#include <memory>

namespace yoxa {

class TExecuteComFunction;

// A job's failure on the standard error (the page's jobs tell the user nothing).
void LogFriendsJobError(const char* job, const std::exception* error);

class TFriendsPageJobs {
 public:
  // jobs: the client's job thread; null: every job runs at once, in place.
  explicit TFriendsPageJobs(TExecuteComFunction* jobs);

  // The request on the job thread, then apply(ok) on the UI thread; ok:
  // the request did not throw.
  void QueueRequest(std::function<void()> request, std::function<void(bool ok)> apply);
  void QueueUiJob(std::function<void()> job);
  // Queued answers are dropped from now on (the page goes).
  void Stop();
  // Expires when the page goes.
  std::weak_ptr<bool> Alive() const { return Alive_; }

 private:
  TExecuteComFunction* Jobs_;
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
};

}  // namespace yoxa
