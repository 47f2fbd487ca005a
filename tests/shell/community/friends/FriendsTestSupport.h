#pragma once
// What the friends tests share: the buddy stores of one test in a private
// folder, filled record by record, and the chat module as the page finds it
// in its page directory.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/stores/CommonInfoNodeManager.h"
#include "shell/community/friends/BuddyTree.h"
#include "shell/pages/PageInterfaces.h"
#include "tests/TestSupport.h"

namespace yoxa::test {

// The chat module of the page's directory: the calls the page makes are
// told to OnCall ("poll on", "poll off", "chat " + partner id ...), the
// messages it queues kept, and the handlers it installed are there to call.
class TRecordingFriendsChat final : public IFriendsChat {
 public:
  void StartPolling() override { Call("poll on"); }
  void StopPolling() override { Call("poll off"); }
  void QueueMessage(const TChatInfo& message) override { Queued.push_back(message); }
  void RefreshChatForms() override { ++Refreshes; }
  void OpenChatForm(const TUserInfo& partner) override { Call("chat " + partner.Id); }
  void SetBuddyPicture(const std::string& userId, const TPicture&) override { Call("picture " + userId); }
  void RefreshOwnPicture() override { Call("own picture"); }
  void InstallFriendsHandlers(const TFriendsChatHandlers& handlers) override {
    Handlers = handlers;
    ++Installs;
  }
  void RemoveFriendsHandlers() override { Handlers = TFriendsChatHandlers(); }

  std::function<void(const std::string& call)> OnCall;
  std::vector<TChatInfo> Queued;
  TFriendsChatHandlers Handlers;
  int Installs = 0;
  int Refreshes = 0;

 private:
  void Call(const std::string& call) {
    if (OnCall) OnCall(call);
  }
};

struct TTestBuddyStores {
  TTempFolder Folder{"yoxa-friends-"};
  TCommonInfoNodeManager Buddies, States, Online, Groups, Infos, Pending;

  TBuddyStores Stores() {
    return {&Buddies, &States, &Online, &Groups, &Infos, &Pending, Folder.Path().string() + "/"};
  }
  void Group(const std::string& id, const char* nameUtf8) {
    Groups.AddInfo(nullptr, {"0", id, {{"GroupName", G(nameUtf8)}}});
  }
  // A buddy with its details and presence ("" status: no presence record).
  void Buddy(const std::string& id, const std::string& groupId, const char* nickUtf8, const std::string& gender,
             const std::string& status, const std::string& needUpdate = "0") {
    Buddies.AddInfo(nullptr, {"0", id, {{"GroupId", groupId}}});
    States.AddInfo(nullptr, {"0",
                             id,
                             {{"NickName", G(nickUtf8)},
                              {"Gender", gender},
                              {"LastUpdateTime", "2026-01-01"},
                              {"NeedUpdate", needUpdate}}});
    if (!status.empty()) Online.AddInfo(nullptr, {"0", id, {{"Status", status}}});
  }
  void PendingRequest(const std::string& id, const std::string& groupId, const char* nickUtf8,
                      const std::string& gender) {
    Pending.AddInfo(nullptr, {"0", id, {{"GroupId", groupId}, {"NickName", G(nickUtf8)}, {"Gender", gender}}});
  }
};

// "kind:id" of every child of a root, in order.
inline std::vector<std::string> ChildKeys(const TBuddyTreeNode& root) {
  std::vector<std::string> keys;
  for (const auto& child : root.Children) keys.push_back(std::to_string(child.Data.Kind) + ":" + child.Data.Id);
  return keys;
}

}  // namespace yoxa::test
