#pragma once
// Fixtures of the collection pages' tests: the user's local stores in a
// private folder (catalogue, collection, song-list tree), catalogue songs
// made by the test, and message boxes and file choices answered by the test.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/stores/SongListFile.h"
#include "shell/songlists/SongListDialogSupport.h"
#include "tests/TestSupport.h"

namespace yoxa::collection_test {

using test::G;

// A catalogue song: name, singer, album and length.
inline TSongData CatalogueSong(int32_t id, const std::string& name, const std::string& singer = "Singer",
                               const std::string& album = "Album", int32_t albumId = 1, int32_t seconds = 200) {
  TSongData song;
  song.Id = id;
  song.AlbumId = albumId;
  song.SongName = name;
  song.Singer = singer;
  song.AlbumName = album;
  song.AlbumKind = "1";
  song.AlbumSubkind = "14";
  song.TimeCount = seconds;
  return song;
}

// AppPath, UserDataPath and the user's stores in a private folder, freed
// and put back when the test ends.
class TStoresFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    OldAppPath_ = AppPath;
    OldUserDataPath_ = UserDataPath;
    OldUser_ = CurUserInfo;
    AppPath = (Temp.Path() / "app").string() + "/";
    std::filesystem::create_directories(AppPath + "Data");
    CurUserInfo.Id = "10001";
    CurUserInfo.NickName = G("小明");
    CurUserInfo.IsGuest = false;
    UserDataPath = AppPath + "Data/10001/";
    std::filesystem::create_directories(UserDataPath);
    ASSERT_TRUE(CreateLocalStores());
  }
  void TearDown() override {
    FreeLocalStores();
    AppPath = OldAppPath_;
    UserDataPath = OldUserDataPath_;
    CurUserInfo = OldUser_;
  }
  void AddCatalogue(const std::vector<TSongData>& songs) {
    for (const TSongData& song : songs) ASSERT_TRUE(SongDataBase->AddSong(song));
  }
  void AddToCollection(const std::vector<TSongData>& songs) {
    for (const TSongData& song : songs) ASSERT_TRUE(MySongDataBase->AddSong(song));
  }
  // The ids of the collection in id order.
  std::vector<int32_t> CollectionIds() {
    TSongDataArray songs;
    MySongDataBase->QuerySongs({}, 1'000'000, songs);
    std::vector<int32_t> ids;
    for (const TSongData& song : songs) ids.push_back(song.Id);
    return ids;
  }
  // A top-level record of the song-list tree, added to the store.
  void AddList(const std::string& id, const std::string& name, const std::string& songs = "") {
    TCommonInfo info{"0", id, {{"Name", name}}};
    if (!songs.empty()) info.Items.push_back({"SongList", songs});
    ASSERT_NE(SongStructInfoManager->AddInfo(nullptr, info), nullptr);
  }
  // The tree as it is saved in the user's folder.
  TSongListRecords SavedTree() {
    TCommonInfoNodeManager saved;
    saved.LoadFromFile(std::filesystem::path(UserDataPath) / kSongStructInfoFileName, false);
    TSongListRecords records;
    for (TCommonInfoNode* node = saved.GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
      records.push_back({node->GetId(), node->GetAttr("Name"), node->GetAttr("SongList")});
    }
    return records;
  }

  test::TTempFolder Temp{"yoxa-collection-"};

 private:
  std::string OldAppPath_;
  std::string OldUserDataPath_;
  TUserInfo OldUser_;
};

// Message boxes and file choices answered from queues; every box is recorded.
struct TDialogAnswers {
  struct TBox {
    std::string Text;
    std::string Caption;
    uint32_t Flags = 0;
  };
  std::vector<TBox> Boxes;
  std::deque<int> Answers;  // empty: 6 (Yes) for questions, 1 otherwise
  std::deque<std::string> Files;

  TSongListDialogSettings Settings() {
    TSongListDialogSettings settings;
    settings.MessageBox = [this](const std::string& text, const std::string& caption, uint32_t flags) {
      Boxes.push_back({text, caption, flags});
      if (Answers.empty()) return (flags & 0x0F) == 0x04 ? 6 : 1;
      const int answer = Answers.front();
      Answers.pop_front();
      return answer;
    };
    settings.ChooseFile = [this](const QString&, bool, const QString&) {
      if (Files.empty()) return std::string();
      std::string file = Files.front();
      Files.pop_front();
      return file;
    };
    return settings;
  }
  std::string LastText() const { return Boxes.empty() ? std::string() : Boxes.back().Text; }
};

}  // namespace yoxa::collection_test
