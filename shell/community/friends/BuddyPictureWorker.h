#pragma once
// The friends page's user-picture worker: the buddies' pictures and the
// user's own, fetched one after another and handed to the page on the UI
// thread. The after-login routine reaches it through the page directory as
// the client's user-picture queue.
#include <functional>
#include <string>

#include "service/jobs/DownPicTool.h"
#include "service/session/LoginSetup.h"

namespace yoxa {

class TBuddyPictureWorker final : public IUserPictureQueue {
 public:
  // onPicture runs on the UI thread; the picture lives only for the call.
  explicit TBuddyPictureWorker(std::function<void(const std::string& userId, const TPicture& picture)> onPicture,
                               TPicToolSettings settings = {});
  // Ends the download thread, which frees itself; no picture arrives afterwards.
  ~TBuddyPictureWorker() override;
  TBuddyPictureWorker(const TBuddyPictureWorker&) = delete;
  TBuddyPictureWorker& operator=(const TBuddyPictureWorker&) = delete;

  // An empty address asks for nothing.
  void AddUser(const std::string& userId, const std::string& pictureUrl) override;

 private:
  TDownUserPicTool* Tool_;
};

}  // namespace yoxa
