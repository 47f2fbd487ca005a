#pragma once
// What the my-music tests share, over the one page-test harness
// (tests/shell/PageTestHarness.h): a logged-in user 10001 of the program's
// stand-in with his own data folder and stores, an agent holding a session, a
// main window that records the breadcrumb and keeps the history, and the
// harness's player and message box, which record and answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "shell/collection/mymusic/MyMusicUnit.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageSessionAccess.h"
#include "tests/TestSupport.h"
#include "tests/shell/PageTestHarness.h"
#include "tools/standin/RequestHost.h"

namespace yoxa::mymusictest {

using test::G;

// A node store file as the client writes it (scrambled unless said otherwise).
inline void WriteStore(const std::filesystem::path& file, const std::vector<TCommonInfo>& records,
                       bool scrambled = true) {
  TCommonInfoNodeManager store;
  for (const TCommonInfo& record : records) {
    ASSERT_NE(store.AddByParentId(record), nullptr) << record.Id;
  }
  ASSERT_TRUE(store.SaveToFile(file, scrambled)) << store.LastError();
}

inline std::vector<std::string> RecordIds(const std::filesystem::path& file, const std::string& parent = "0") {
  TCommonInfoNodeManager store;
  std::vector<std::string> ids;
  if (!store.LoadFromFile(file, true)) return ids;
  TCommonInfoNode* parentNode = nullptr;
  if (!store.FindById(parent, parentNode)) return ids;
  for (TCommonInfoNode* node = parentNode->GetFirstChild(); node; node = node->GetNextSibling()) {
    ids.push_back(node->GetId());
  }
  return ids;
}

class TMyMusicTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Harness.StoresCreated());
    Harness.BoxAnswer = 6;
    Settings.PollIntervalMs = 2;
  }
  void TearDown() override { Page.reset(); }

  const TPageSession& Session() const { return Harness.Services.Session; }
  standin::TRequestHostState& Host() { return test::PageRequestHost(); }
  size_t Sent(const std::string& path) { return Harness.Sent(path); }

  // The page, made and shown at the client's size.
  TMyMusicForm& MakePage() {
    Page = std::make_unique<TMyMusicForm>(PageHost, Harness.Services, nullptr, Settings);
    Page->resize(TBasicForm::kDesignWidth, TBasicForm::kDesignHeight);
    return *Page;
  }
  // The page after a login whose own programs have arrived, shown.
  TMyMusicForm& LoggedInPage() {
    TMyMusicForm& page = MakePage();
    page.LoggedIn();
    EXPECT_TRUE(test::WaitUntil([&] { return page.ProgramsLoaded; }));
    page.show();
    return page;
  }
  TVirtualNode* Node(const std::string& id, uint8_t nodeType) {
    return Page->FindNode([&](const THisInfo& info) { return info.Id == id && info.NodeType == nodeType; });
  }
  // Selects the node as a click does.
  void Select(TVirtualNode* node) {
    ASSERT_NE(node, nullptr);
    Page->SongSortTree->SetFocusedNode(node);
    Page->SongSortTree->SetSelected(node, true);
  }
  std::vector<std::string> ChildNames(TVirtualNode* node) {
    std::vector<std::string> names;
    for (auto& child : node->Children) names.push_back(GbkToUtf8(Page->Info(child.get())->Name));
    return names;
  }
  static std::vector<std::string> SongIds(TVirtualTree* grid) {
    std::vector<std::string> ids;
    for (auto& child : grid->Model()->Root()->Children) {
      const TSongInfo* song = GetNodeData<TSongInfo>(child.get());
      if (song && !song->Id.empty()) ids.push_back(song->Id);
    }
    return ids;
  }
  void AddCatalogueSong(bool collection, int32_t id, const char* name, const char* singer, const char* album) {
    TSongData song;
    song.Id = id;
    song.SongName = G(name);
    song.Singer = G(singer);
    song.AlbumName = G(album);
    song.AlbumId = 1;
    song.TimeCount = 200;
    auto store = collection ? SessionCollection(Session()) : SessionCatalogue(Session());
    ASSERT_TRUE(store->AddSong(song));
  }
  // A file of the user's data folder.
  std::string File(const std::string& name) const { return Harness.UserFolder() + name; }

  // Declared first: the page goes before the session it works in.
  test::TPageTestHarness Harness;
  TStandalonePageHost PageHost;
  TMyMusicSettings Settings;
  std::unique_ptr<TMyMusicForm> Page;
};

}  // namespace yoxa::mymusictest
