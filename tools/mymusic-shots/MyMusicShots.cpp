// Renders the my-music page after a login of the stand-in's user 10001 (the
// tree with own programs, favourites and lists; a favourite program with its
// fetched songs; a favourite station's eight slots) and the song blacklist
// dialog to PNG files in the folder given, for a person to look at.
#include <QApplication>
#include <QDir>

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/LocalStores.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/transport/CommAgent.h"
#include "shell/collection/mymusic/DeledSongListUnit.h"
#include "shell/collection/mymusic/MyMusicUnit.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageDirectory.h"
#include "tools/shots/WindowShot.h"
#include "tools/standin/PlayerCatalogue.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

using namespace yoxa;

namespace {

namespace fs = std::filesystem;

std::string G(const char* utf8) { return Utf8ToGbk(utf8); }

// Tests the condition before the clock, so one that comes true just at the deadline still counts.
// Between tests it sleeps 5 ms while handling messages, and after 20 seconds it returns false.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    SleepWithMessages(5);
  }
  return true;
}

bool Save(QWidget& window, const QString& file) { return shots::SaveWindowShot(window, file, "mymusic-shots", 20); }

// Builds a record file from a literal list. Each record names its parent by id, and the lists
// below put a branch such as "p" before the entries under it, because records are added one by one
// in the order given.
void Store(const fs::path& file, const std::vector<TCommonInfo>& records, bool scrambled) {
  TCommonInfoNodeManager store;
  for (const TCommonInfo& record : records) store.AddByParentId(record);
  store.SaveToFile(file, scrambled);
}

// Texts are converted to GBK here, so callers pass UTF-8 literals. The length is derived from the
// id to vary between rows: for 1001, 1001 % 90 is 11, which gives 191 seconds. All songs share
// album id 1, whatever their album name.
void AddSong(TSongDataBaseManager& store, int32_t id, const char* name, const char* singer, const char* album) {
  TSongData song;
  song.Id = id;
  song.SongName = G(name);
  song.Singer = G(singer);
  song.AlbumName = G(album);
  song.AlbumId = 1;
  song.TimeCount = 180 + id % 90;
  store.AddSong(song);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  SetMainThread();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  const fs::path temp = MakePrivateTempFolder("yoxa-mymusic-shots-");

  standin::TStandinOptions options;
  options.StateDir = temp / "standin";
  options.WithHttps = false;
  standin::TStandin standin(options);
  standin.Start();
  auto& host = standin.State<standin::TRequestHostState>(standin::kRequestHostModule);

  AppPath = (temp / "app").string() + "/";
  UserDataPath = AppPath + "Data/10001/";
  fs::create_directories(UserDataPath);
  CurUserInfo.Id = "10001";
  CurUserInfo.NickName = G("测试用户");
  ProfileWebHost = "127.0.0.1:" + std::to_string(standin.Port("pages")) + "/";
  auto agent = std::make_unique<THttpCommAgent>();
  const auto [session, key] = host.OpenSession("10001");
  agent->SetKey(std::to_string(key));
  agent->SetSession(session);
  agent->Host = "127.0.0.1:" + std::to_string(standin.Port(standin::kRequestHostModule));

  // The user's files are written before CreateLocalStores and before the page logs in, so both
  // start with them in place. Favourite ids are a letter followed by the program id, and the
  // selection below has to use the same form, "p2101".
  Store(fs::path(UserDataPath) / "FPL.dat",
        {{"0", "p", {}}, {"p", "p2101", {{"Name", ""}}}, {"p", "p2001", {{"Name", G("清晨音乐")}}}}, true);
  Store(fs::path(UserDataPath) / "FSL.dat",
        {{"0", "s", {}},
         {"s", std::string("s") + standin::kSlotStationId, {{"Name", G("九档电台")}}},
         {"s", "s3001", {{"Name", ""}}}},
        true);
  // Unlike the other three files, this one is saved unscrambled. Its ids "2" and "3" are the
  // custom lists, and "2" is selected for the list picture.
  Store(fs::path(UserDataPath) / "SongStructInfo.xml",
        {{"0", "2", {{"Name", G("测试用户自定义歌单1")}, {"SongList", "1001,1002,1003"}}},
         {"0", "3", {{"Name", G("开车听的歌")}, {"SongList", "1004,1005,1006"}}}},
        false);
  Store(fs::path(UserDataPath) / "DSL.dat",
        {{"0",
          "1007",
          {{"SongName", G("吵闹的歌")}, {"Singer", G("某乐队")}, {"Special", G("现场")}, {"Description", G("太吵了")}}},
         {"0", "1008", {{"SongName", "Noise"}, {"Singer", "Band"}, {"Special", "Live"}}},
         {"0", "1009", {{"SongName", G("听腻了")}, {"Singer", G("歌手甲")}, {"Special", G("精选")}}}},
        true);
  // Has to come before the songs are added, since the two databases filled below are among the
  // shared stores.
  CreateLocalStores();
  const char* songs[][4] = {{"1001", "晨光", "林夕雨", "四季"}, {"1002", "Blue Harbour", "The Pilots", "Coast"},
                            {"1003", "夜航", "陈默", "远方"},   {"1004", "Paper Kite", "June Hale", "Windows"},
                            {"1005", "山歌", "阿木", "故乡"},   {"1006", "Night Drive", "Route 9", "Neon"}};
  for (const auto& song : songs) {
    // Each song goes into both the full catalogue and the user's collection, so a lookup in either
    // one finds the ids 1001 to 1006 that the lists name.
    AddSong(*SongDataBase.Get(), std::stoi(song[0]), song[1], song[2], song[3]);
    AddSong(*MySongDataBase.Get(), std::stoi(song[0]), song[1], song[2], song[3]);
  }

  TStandalonePageHost pageHost;
  TPageDirectory directory;
  TExecuteComFunction jobs;
  jobs.SetPollInterval(5);
  // The tool stands in for the client's start: its session is the one the
  // globals above describe, with the stand-in's agent, and every box is
  // answered at once.
  TPageServices services;
  services.Session = ClientPageSession();
  // The same agent serves for calls with and without a session. The services get a raw pointer,
  // while the unique_ptr in main keeps ownership until after the page is gone.
  services.Session.Agent = agent.get();
  services.Session.SessionlessAgent = agent.get();
  services.Session.MessageBox = [](const std::string&, const std::string&, uint32_t, QWidget*) { return 6; };
  services.JobThread = &jobs;
  services.Pages = &directory;
  TMyMusicSettings settings;
  settings.PollIntervalMs = 5;
  // Counts pictures that could not be saved; a failed one doesn't stop the rest.
  int failures = 0;
  {
    TMyMusicForm page(pageHost, services, nullptr, settings);
    page.resize(TBasicForm::kDesignWidth, TBasicForm::kDesignHeight);
    page.LoggedIn();
    // The result is ignored: after a timeout the page is shown and pictured with whatever has
    // loaded.
    WaitFor([&] { return page.ProgramsLoaded; });
    page.show();
    // Matches the node type as well as the id, so an equal id in another branch isn't taken. Focus
    // and selection are separate in the tree, so both are set. If no node matches, the earlier row
    // stays selected and the next picture shows that one.
    const auto select = [&](const std::string& id, uint8_t nodeType) {
      TVirtualNode* node =
          page.FindNode([&](const THisInfo& info) { return info.Id == id && info.NodeType == nodeType; });
      if (node == nullptr) return;
      page.SongSortTree->SetFocusedNode(node);
      page.SongSortTree->SetSelected(node, true);
    };
    select("2001", kOwnProgramsNode);
    failures += Save(page, folder + "/mymusic-tree.png") ? 0 : 1;
    select("p2101", kFavoriteProgramsNode);
    // Songs and picture arrive separately, so the shot waits for both.
    WaitFor(
        [&] { return page.ProgramSongGrid->TotalCount() > 0 && page.Info(page.SongSortTree->FocusedNode())->Picture; });
    failures += Save(page, folder + "/mymusic-favourite.png") ? 0 : 1;
    select(std::string("s") + standin::kSlotStationId, kFavoriteStationsNode);
    // Counts the ring's entries that have a picture and goes on once seven are filled, so one slot
    // without a picture doesn't cost the full 20 seconds.
    WaitFor([&] {
      int filled = 0;
      for (const TProgramPic& entry : page.PictureRing.Entries()) filled += entry.Picture ? 1 : 0;
      return filled >= 7;
    });
    failures += Save(page, folder + "/mymusic-station.png") ? 0 : 1;
    select("2", kCustomListsNode);
    failures += Save(page, folder + "/mymusic-list.png") ? 0 : 1;

    // The page is the dialog's parent, yet the dialog is on the stack. That works because it is
    // declared after the page: it is destroyed first and takes itself off the parent's child list,
    // so the page never deletes it.
    TDeledSongListForm dialog(services.Session, &page);
    dialog.show();
    failures += Save(dialog, folder + "/mymusic-blacklist.png") ? 0 : 1;
  }
  FreeLocalStores();
  standin.Stop();
  std::error_code ignored;
  fs::remove_all(temp, ignored);
  return failures == 0 ? 0 : 1;
}
