#pragma once
// Fixtures of the music pages' and the song-list dialogs' tests, over the one
// page-test harness (tests/shell/PageTestHarness.h): the user's local stores
// in a scratch install (catalogue, collection, song-list tree), catalogue
// songs made by the test, message boxes the harness records and answers
// (questions Yes unless the test queues other answers), and file choices
// answered by the test.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/stores/SongListFile.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/songlists/SongListDialogSupport.h"
#include "tests/TestSupport.h"
#include "tests/shell/PageTestHarness.h"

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

// The user 10001 ("小明") with his stores in a scratch install; no request
// reaches the stand-in. Everything is put back when the test ends.
class TStoresFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Harness = std::make_unique<test::TPageTestHarness>(HarnessOptions());
    ASSERT_TRUE(Harness->StoresCreated());
    Harness->BoxAnswer = kMessageBoxResultYes;
  }
  void TearDown() override { Harness.reset(); }
  // What the harness is made of; a fixture that shares an install changes it.
  virtual test::TPageTestOptions HarnessOptions() const {
    test::TPageTestOptions options;
    options.NickName = G("小明");
    options.StandinSession = false;
    return options;
  }

  const TPageSession& Session() const { return Harness->Services.Session; }
  void AddCatalogue(const std::vector<TSongData>& songs) {
    for (const TSongData& song : songs) ASSERT_TRUE(SessionCatalogue(Session())->AddSong(song));
  }
  void AddToCollection(const std::vector<TSongData>& songs) {
    for (const TSongData& song : songs) ASSERT_TRUE(SessionCollection(Session())->AddSong(song));
  }
  // The ids of the collection in id order.
  std::vector<int32_t> CollectionIds() {
    TSongDataArray songs;
    SessionCollection(Session())->QuerySongs({}, 1'000'000, songs);
    std::vector<int32_t> ids;
    for (const TSongData& song : songs) ids.push_back(song.Id);
    return ids;
  }
  // A top-level record of the song-list tree, added to the store.
  void AddList(const std::string& id, const std::string& name, const std::string& songs = "") {
    TCommonInfo info{"0", id, {{"Name", name}}};
    if (!songs.empty()) info.Items.push_back({"SongList", songs});
    ASSERT_NE(SessionSongLists(Session())->AddInfo(nullptr, info), nullptr);
  }
  // The tree as it is saved in the user's folder.
  TSongListRecords SavedTree() {
    TCommonInfoNodeManager saved;
    saved.LoadFromFile(std::filesystem::path(Harness->UserFolder()) / kSongStructInfoFileName, false);
    TSongListRecords records;
    for (TCommonInfoNode* node = saved.GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
      records.push_back({node->GetId(), node->GetAttr("Name"), node->GetAttr("SongList")});
    }
    return records;
  }
  // A file in the test's own folder.
  std::string TempFile(const std::string& name) const { return Harness->Temp.File(name); }
  // The boxes shown so far, their text and caption as UTF-8.
  const std::vector<test::TRecordedBox>& Boxes() const { return Harness->Boxes; }
  std::string LastBoxText() const { return Harness->LastBoxText(); }

  std::unique_ptr<test::TPageTestHarness> Harness;
};

// File choices answered from a queue (empty: cancelled).
struct TFileChoices {
  std::deque<std::string> Files;

  TSongListDialogSettings Settings() {
    TSongListDialogSettings settings;
    settings.ChooseFile = [this](const QString&, bool, const QString&) {
      if (Files.empty()) return std::string();
      std::string file = Files.front();
      Files.pop_front();
      return file;
    };
    return settings;
  }
};

}  // namespace yoxa::collection_test
