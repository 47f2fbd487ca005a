#pragma once
// What the program editor's tests share: the page harness with the stand-in's
// user 10001 and his own programs synchronised, a small catalogue, and a
// double of the publishing host that records what it was asked to show.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/transport/CommAgent.h"
#include "shell/authoring/programedit/ProgramPublishing.h"
#include "shell/pages/BasicFormUnit.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tests/shell/PageTestHarness.h"
#include "tools/standin/UserFiles.h"

namespace yoxa::test {

// Publishing's host: every message (UTF-8) and call as a line; boxes are
// answered with Answer.
class TRecordingPublishHost final : public IProgramPublishHost {
 public:
  int ShowMessage(const std::string& text, uint32_t flags) override {
    Messages.push_back(GbkToUtf8(text));
    Flags.push_back(flags);
    return Answer;
  }
  void ShowWaitHint(const std::string&) override { ++WaitHints; }
  void CloseWaitHint() override {}
  bool IsPartnerEdition() override { return Partner; }
  void StartPayment() override { Calls.push_back("payment"); }
  void RefreshMyPrograms() override { Calls.push_back("refresh"); }
  void NewProgramPublished(const std::string& programId, const std::string& name) override {
    Calls.push_back("new " + programId + " " + GbkToUtf8(name));
  }
  std::string LastMessage() const { return Messages.empty() ? std::string() : Messages.back(); }
  std::vector<std::string> Messages;
  std::vector<uint32_t> Flags;
  std::vector<std::string> Calls;
  int WaitHints = 0;
  int Answer = 1;
  bool Partner = false;
};

// Each named parameter of a request against the value expected (UTF-8).
inline void ExpectParams(const standin::TDecodedRequest& request,
                         const std::vector<std::pair<std::string, std::string>>& expected) {
  for (const auto& [name, value] : expected) EXPECT_EQ(request.Param(name), value) << name;
}

// User 10001 logged in to the stand-in, with the catalogue songs 1001 to 1012.
class TProgramEditTest : public ::testing::Test, public TRequestHostCalls {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Harness.StoresCreated());
    SavedEdition = EditionConfig;
    EditionConfig = TApKind();
    EditionConfig.ApKind = "YoXa";
    std::filesystem::create_directories(Harness.AppFolder() / "Data/EditorOption");
    User().Services.Add(TService{1, G("节目"), 5, 1});
    SongListFileNames.clear();
    SongListBaseUrl.clear();
    HotSongIds.clear();
    {
      // Two programs of five songs; "清晨音乐" has five keyword fields.
      auto& files = Files();
      std::lock_guard<std::mutex> lock(files.Mutex);
      files.Programs[0].SongList = "1001,1002,1003,1004,1005";
      files.Programs[0].Keywords = "早晨|阳光|||";
      files.Programs[1].SongList = "1006,1007,1008,1009,1010";
    }
    for (int32_t id = 1001; id <= 1012; ++id) {
      TSongData song;
      song.Id = id;
      song.SongName = G("歌") + std::to_string(id);
      song.Singer = id % 2 == 0 ? G("林夕雨") : G("陈默");
      song.AlbumName = G("专辑");
      song.AlbumId = 1;
      song.TimeCount = 200;
      SongDataBase->AddSong(song);
    }
    Session().Agent->SyncMyPrograms();
  }
  void TearDown() override { EditionConfig = SavedEdition; }

  const TPageSession& Session() const { return Harness.Services.Session; }
  TUserInfo& User() { return *Harness.Services.Session.User; }
  const std::string& UserFolder() const { return Harness.UserFolder(); }
  standin::TUserFilesState& Files() { return TStandinUserFilesGuard::Files(); }
  TCommonInfoNode* OwnProgram(const std::string& programId) {
    TCommonInfoNode* node = nullptr;
    ProgramInfoManager->FindById("UId10001ProgramInfoList" + programId, node);
    return node;
  }
  standin::TRequestHostState& Host() override { return PageRequestHost(); }
  // The texts (UTF-8) of the boxes the session showed.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const TRecordedBox& box : Harness.Boxes) texts.push_back(box.Text);
    return texts;
  }

  TPageTestHarness Harness;
  TApKind SavedEdition;
};

}  // namespace yoxa::test
