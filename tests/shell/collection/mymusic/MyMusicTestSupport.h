#pragma once
// What the my-music tests share: a logged-in user 10001 of the program's
// stand-in with his own data folder and stores, an agent holding a session, a
// main window that records the breadcrumb and keeps the history, a player
// that records its play requests, and a message box that records and answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "service/SharedUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/LocalStores.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/transport/CommAgent.h"
#include "shell/pages/PageServices.h"
#include "shell/collection/mymusic/MyMusicUnit.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageDirectory.h"
#include "tests/TestSupport.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tests/web/WebTestSupport.h"
#include "tools/standin/RequestHost.h"

namespace yoxa::mymusictest {

using test::G;

class TRecordingPlayer final : public IPlayerService {
 public:
  void PlayContent(const TPlayContent& content) override { Played.push_back(content); }
  void ShowPlayer() override {}
  std::vector<TPlayContent> Played;
};

struct TBox {
  std::string Text;     // UTF-8
  std::string Caption;  // UTF-8
  uint32_t Flags = 0;
};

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
    AppPath = (Temp.Path() / "app").string() + "/";
    UserDataPath = AppPath + "Data/10001/";
    std::filesystem::create_directories(UserDataPath);
    CurUserInfo = TUserInfo();
    CurUserInfo.Id = "10001";
    CurUserInfo.NickName = G("测试");
    CurUserInfo.IsGuest = false;
    ProfileWebHost = "127.0.0.1:" + std::to_string(Standin().Port("pages")) + "/";
    Host().ClearRequests();
    Agent = SessionAgent();
    ASSERT_TRUE(CreateLocalStores());
    Jobs = std::make_unique<TExecuteComFunction>();
    Jobs->SetPollInterval(2);
    Services.JobThread = Jobs.get();
    Services.Player = &Player;
    Services.Pages = &Directory;
    Services.ShowMiniWeb = [this](const std::string& url, const std::string& caption, int32_t button, int32_t size) {
      MiniWebs.push_back(url + " " + GbkToUtf8(caption) + " " + std::to_string(button) + "/" + std::to_string(size));
      return MiniWebAnswer;
    };
    Settings.PollIntervalMs = 2;
    Settings.Agent = Agent.get();
    Settings.PictureAgent = Agent.get();
    Settings.MessageBox = [this](const std::string& text, const std::string& caption, uint32_t flags, QWidget*) {
      Boxes.push_back({GbkToUtf8(text), GbkToUtf8(caption), flags});
      return BoxAnswer;
    };
  }
  void TearDown() override {
    Page.reset();
    Jobs.reset();
    FreeLocalStores();
    Host().ClearRequests();
  }

  standin::TStandin& Standin() { return webtest::TWebEnvironment::Get().Standin(); }
  standin::TRequestHostState& Host() {
    return Standin().State<standin::TRequestHostState>(standin::kRequestHostModule);
  }
  std::unique_ptr<THttpCommAgent> SessionAgent() {
    auto agent = std::make_unique<THttpCommAgent>();
    agent->Tool->SetSettings(test::FastSettings());
    const auto [session, key] = Host().OpenSession("10001");
    agent->SetKey(std::to_string(key));
    agent->SetSession(session);
    agent->Host = "127.0.0.1:" + std::to_string(Standin().Port(standin::kRequestHostModule));
    return agent;
  }
  size_t Sent(const std::string& path) { return Host().RequestsFor(path).size(); }

  // The page, made and shown at the client's size.
  TMyMusicForm& MakePage() {
    Page = std::make_unique<TMyMusicForm>(PageHost, Services, nullptr, Settings);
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
    auto store = collection ? MySongDataBase.Get() : SongDataBase.Get();
    ASSERT_TRUE(store->AddSong(song));
  }
  std::string File(const std::string& name) const { return UserDataPath + name; }

  test::TTempFolder Temp;
  std::unique_ptr<THttpCommAgent> Agent;
  std::unique_ptr<TExecuteComFunction> Jobs;
  TStandalonePageHost PageHost;
  TRecordingPlayer Player;
  TPageDirectory Directory;
  TPageServices Services;
  TMyMusicSettings Settings;
  std::vector<TBox> Boxes;
  int BoxAnswer = 6;
  std::vector<std::string> MiniWebs;
  int MiniWebAnswer = 0;
  std::unique_ptr<TMyMusicForm> Page;
};

}  // namespace yoxa::mymusictest
