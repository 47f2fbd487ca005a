#include "shell/community/friends/BuddyPictureWorker.h"

namespace yoxa {

TBuddyPictureWorker::TBuddyPictureWorker(
    std::function<void(const std::string& userId, const TPicture& picture)> onPicture, TPicToolSettings settings)
    : Tool_(new TDownUserPicTool(true, std::move(settings))) {
  Tool_->OnPicture = std::move(onPicture);
  Tool_->Start();
}

TBuddyPictureWorker::~TBuddyPictureWorker() {
  // Pictures are delivered on the UI thread, which runs this: once the event
  // is cleared no delivery still on its way reaches the page that goes.
  Tool_->OnPicture = nullptr;
  Tool_->Terminate();
}

void TBuddyPictureWorker::AddUser(const std::string& userId, const std::string& pictureUrl) {
  if (pictureUrl.empty()) return;
  Tool_->AddUser(userId, pictureUrl);
}

}  // namespace yoxa
