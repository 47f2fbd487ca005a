#pragma once
// The buddy stores of one test in a private folder, filled record by record.
#include <memory>
#include <string>

#include "service/stores/CommonInfoNodeManager.h"
#include "shell/community/friends/BuddyTree.h"
#include "tests/TestSupport.h"

namespace yoxa::test {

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
