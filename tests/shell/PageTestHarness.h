#pragma once
// The one harness of the page tests: a scratch install with a user folder, a
// user of the stand-in (10001 unless the test names another) and an agent
// holding his session, the user's local stores, a job thread, a page
// directory, a player and a message box that record what reaches them, and
// the TPageServices that hand all of it to a page. The page reads the session
// through its services; the core units a page calls still read the client's
// globals, so the harness sets those to the same scratch values and puts
// every one back when it goes, as it puts back the programs, uploads and files
// of its stand-in that a test changed. The stand-in is the web test
// environment's unless the test names its own (the login tests start one with
// its HTTPS login).
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/BuiltinSettings.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/LocalStores.h"
#include "service/stores/CacheInifile.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageServices.h"
#include "shell/pages/PageWebView.h"
#include "tests/TestSupport.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tests/web/WebTestSupport.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/UserFiles.h"

namespace yoxa::test {

// A play request as one line: "kind/source/mode argument".
inline std::string PlayLine(const TPlayContent& content) {
  return std::to_string(content.Kind) + "/" + std::to_string(content.Source) + "/" + std::to_string(content.Mode) +
         " " + content.Argument;
}

// The player as the pages reach it: every play request is kept, and every
// grid's rows handed over as "focused ID mode M" or "selected ID,ID mode M"
// (the ids of the rows as they were at the call).
class TRecordingPlayer final : public IPlayerService {
 public:
  void PlayContent(const TPlayContent& content) override { Played.push_back(content); }
  void ShowPlayer() override { ++ShowCount; }
  void QueueFocusedSong(TVirtualTree* tree, uint8_t mode) override {
    const TSongInfo* song = tree != nullptr ? TSongGrid::RowSong(tree->FocusedNode()) : nullptr;
    Queued.push_back("focused " + (song != nullptr ? song->Id : std::string()) + " mode " + std::to_string(mode));
  }
  void QueueSelectedSongs(TVirtualTree* tree, uint8_t mode) override {
    std::string ids;
    for (TVirtualNode* node : tree != nullptr ? tree->SelectedNodes() : std::vector<TVirtualNode*>()) {
      if (const TSongInfo* song = TSongGrid::RowSong(node)) ids += (ids.empty() ? "" : ",") + song->Id;
    }
    Queued.push_back("selected " + ids + " mode " + std::to_string(mode));
  }
  // The requests as PlayLine gives them, and their arguments alone.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const TPlayContent& content : Played) lines.push_back(PlayLine(content));
    return lines;
  }
  std::vector<std::string> Arguments() const {
    std::vector<std::string> arguments;
    for (const TPlayContent& content : Played) arguments.push_back(content.Argument);
    return arguments;
  }
  std::vector<TPlayContent> Played;
  std::vector<std::string> Queued;
  int ShowCount = 0;
};

// A message box the page showed, as UTF-8.
struct TRecordedBox {
  std::string Text;
  std::string Caption;
  uint32_t Flags = 0;
};

// The stand-in of the web test environment (tests/web/WebTestMain.h) and its
// request host; each also of a stand-in the test names.
inline standin::TStandin& PageStandin() { return webtest::TWebEnvironment::Get().Standin(); }
inline standin::TRequestHostState& PageRequestHost(standin::TStandin& standin = PageStandin()) {
  return standin.State<standin::TRequestHostState>(standin::kRequestHostModule);
}
inline std::string RequestHostAddress(const standin::TStandin& standin = PageStandin()) {
  return "127.0.0.1:" + std::to_string(standin.Port(standin::kRequestHostModule));
}

// An agent of the stand-in's request host holding a session of that user.
inline std::unique_ptr<THttpCommAgent> StandinSessionAgent(const std::string& userId = "10001",
                                                           standin::TStandin& standin = PageStandin()) {
  auto agent = std::make_unique<THttpCommAgent>();
  agent->Tool->SetSettings(FastSettings());
  const auto [session, key] = PageRequestHost(standin).OpenSession(userId);
  agent->SetKey(std::to_string(key));
  agent->SetSession(session);
  agent->Host = RequestHostAddress(standin);
  agent->UserId = userId;
  return agent;
}

// The session's globals as they were, put back when the guard goes.
class TSessionGlobalsGuard {
 public:
  TSessionGlobalsGuard()
      : AppPath_(AppPath), UserDataPath_(UserDataPath), User_(CurUserInfo), ProfileWebHost_(ProfileWebHost) {}
  ~TSessionGlobalsGuard() {
    AppPath = AppPath_;
    UserDataPath = UserDataPath_;
    CurUserInfo = User_;
    ProfileWebHost = ProfileWebHost_;
  }
  TSessionGlobalsGuard(const TSessionGlobalsGuard&) = delete;
  TSessionGlobalsGuard& operator=(const TSessionGlobalsGuard&) = delete;

 private:
  std::string AppPath_;
  std::string UserDataPath_;
  TUserInfo User_;
  std::string ProfileWebHost_;
};

// What a login changes besides the session, as it was, put back when the
// guard goes: the service's endpoints, the edition, the guests' poll interval,
// the login-in-progress flag and the session stamp.
class TLoginGlobalsGuard {
 public:
  TLoginGlobalsGuard()
      : Servers_(ServerConfig),
        Edition_(EditionConfig),
        GuestPoll_(GuestPollMinutes),
        Busy_(LoginBusy),
        Stamp_(SessionStamp.Get()) {}
  ~TLoginGlobalsGuard() {
    ServerConfig = Servers_;
    EditionConfig = Edition_;
    GuestPollMinutes = GuestPoll_;
    LoginBusy = Busy_;
    SessionStamp.Set(Stamp_);
  }
  TLoginGlobalsGuard(const TLoginGlobalsGuard&) = delete;
  TLoginGlobalsGuard& operator=(const TLoginGlobalsGuard&) = delete;

 private:
  TServerConfig Servers_;
  TApKind Edition_;
  int32_t GuestPoll_;
  bool Busy_;
  std::string Stamp_;
};

// The service's addresses as they were, put back when the guard goes; until
// then the pages' host (UpdateHostUrl) and the personal space are the
// stand-in's page server, so no page a test opens leaves the machine.
class TPageAddressesGuard {
 public:
  explicit TPageAddressesGuard(standin::TStandin& standin = PageStandin())
      : Settings_(BuiltinSettings()), Addresses_(PageAddresses()) {
    const std::string pages = standin.BaseUrl("pages");
    TBuiltinSettings settings = Settings_;
    settings.UpdateHostUrl = pages;
    SetBuiltinSettings(settings);
    TPageAddresses addresses = Addresses_;
    addresses.PersonalSpaceUrl = pages;
    SetPageAddresses(addresses);
  }
  ~TPageAddressesGuard() {
    SetBuiltinSettings(Settings_);
    SetPageAddresses(Addresses_);
  }
  TPageAddressesGuard(const TPageAddressesGuard&) = delete;
  TPageAddressesGuard& operator=(const TPageAddressesGuard&) = delete;

 private:
  TBuiltinSettings Settings_;
  TPageAddresses Addresses_;
};

// The stand-in's own programs, uploads and files as they were, put back when
// the guard goes: a test that publishes, uploads or deletes leaves the
// stand-in as the next test expects it.
class TStandinUserFilesGuard {
 public:
  explicit TStandinUserFilesGuard(standin::TStandin& standin = PageStandin()) : Standin_(standin) {
    standin::TUserFilesState& files = Files(Standin_);
    std::lock_guard<std::mutex> lock(files.Mutex);
    Programs_ = files.Programs;
    Uploads_ = files.Uploads;
    UploadPassword_ = files.UploadPassword;
    Stored_ = files.Files;
    Faults_ = files.Faults;
    NextProgramId_ = files.NextProgramId;
    NextStamp_ = files.NextStamp;
  }
  ~TStandinUserFilesGuard() {
    standin::TUserFilesState& files = Files(Standin_);
    std::lock_guard<std::mutex> lock(files.Mutex);
    files.Programs = Programs_;
    files.Uploads = Uploads_;
    files.UploadPassword = UploadPassword_;
    files.Files = Stored_;
    files.Faults = Faults_;
    files.NextProgramId = NextProgramId_;
    files.NextStamp = NextStamp_;
  }
  TStandinUserFilesGuard(const TStandinUserFilesGuard&) = delete;
  TStandinUserFilesGuard& operator=(const TStandinUserFilesGuard&) = delete;

  static standin::TUserFilesState& Files(standin::TStandin& standin = PageStandin()) {
    return standin.State<standin::TUserFilesState>(standin::kUserFilesModule);
  }

 private:
  standin::TStandin& Standin_;
  std::vector<standin::TOwnProgram> Programs_;
  std::map<std::string, std::vector<standin::TUploadedSong>> Uploads_;
  std::string UploadPassword_;
  std::map<std::string, std::string> Stored_;
  std::map<std::string, standin::TFileFault> Faults_;
  int NextProgramId_ = 0;
  int NextStamp_ = 0;
};

struct TPageTestOptions {
  // Empty: no one has logged in yet (a user without an id, no user folder),
  // as the client is before its first login.
  std::string UserId = "10001";
  std::string NickName = G("测试");
  bool IsGuest = false;
  // An install folder the test made (a catalogue several tests share), in
  // which the user's folder is made; empty: a scratch one.
  std::filesystem::path AppFolder;
  // An agent holding a session of the user at the stand-in; without it the
  // session's agent is one that reaches no host.
  bool StandinSession = true;
  // The user's local stores (service/session/LocalStores.h) are created.
  bool CreateStores = true;
  // The stand-in the session talks to, started by the test; null: the web
  // test environment's.
  standin::TStandin* Standin = nullptr;
  // The login, status, name-check and registration endpoints and the CA file
  // are the stand-in's, and the edition is the plain one ("YoXa").
  bool LoginEndpoints = false;
  // The remembered logins and the user's settings, the install folder's
  // "Data/Cacheini.ini", are the session's (CacheIni).
  bool OpenCacheIni = false;
};

// The user 10001 with no session at the stand-in and no local stores: his
// window asks the service nothing and keeps nothing of his own.
inline TPageTestOptions OfflineUser(std::string nickName = G("测试")) {
  TPageTestOptions options;
  options.NickName = std::move(nickName);
  options.StandinSession = false;
  options.CreateStores = false;
  return options;
}

class TPageTestHarness {
 public:
  explicit TPageTestHarness(TPageTestOptions options = {})
      : Standin(options.Standin != nullptr ? *options.Standin : PageStandin()),
        Addresses(Standin),
        UserFiles(Standin),
        Options_(std::move(options)) {
    AppPath = AppFolder().string() + "/";
    const bool someone = !Options_.UserId.empty();
    UserDataPath = someone ? AppPath + "Data/" + Options_.UserId + "/" : std::string();
    std::filesystem::create_directories(AppPath + "Data/");
    if (someone) std::filesystem::create_directories(UserDataPath);
    CurUserInfo = TUserInfo();
    if (someone) {
      CurUserInfo.Id = Options_.UserId;
      CurUserInfo.NickName = Options_.NickName;
      CurUserInfo.IsGuest = Options_.IsGuest;
    }
    ProfileWebHost = "127.0.0.1:" + std::to_string(Standin.Port("pages")) + "/";
    if (Options_.LoginEndpoints) {
      PointServerConfigAtStandin(Standin);
      EditionConfig = TApKind();
      EditionConfig.ApKind = "YoXa";
      LoginBusy = false;
    }
    RequestHost().ClearRequests();
    Agent =
        Options_.StandinSession ? StandinSessionAgent(Options_.UserId, Standin) : std::make_unique<THttpCommAgent>();
    Agent->UserId = CurUserInfo.Id;
    Agent->NickName = CurUserInfo.NickName;
    Agent->IsGuest = CurUserInfo.IsGuest;
    SessionlessAgent = std::make_unique<THttpCommAgent>();
    SessionlessAgent->Tool->SetSettings(FastSettings());
    SessionlessAgent->Host = RequestHostAddress(Standin);
    if (Options_.CreateStores) StoresCreated_ = CreateLocalStores();
    if (Options_.OpenCacheIni) {
      Cache = std::make_unique<TCacheInifile>(AppPath + "Data/" + std::string(kCacheIniFileName));
      Cache->MigrateUserSections();
    }
    Jobs = std::make_unique<TExecuteComFunction>();
    Jobs->SetPollInterval(2);

    TPageSession& session = Services.Session;
    session = ClientPageSession();
    session.Agent = Agent.get();
    session.SessionlessAgent = SessionlessAgent.get();
    session.Stores.Buddies = {&BuddyStore,      &BuddyStatusStore, &OnlineStatusStore,
                              &BuddyGroupStore, &BuddyInfoStore,   &PendingBuddyStore};
    if (Cache) session.Stores.CacheIni = Cache.get();
    // The session's own host of the profile pages, the same as the global
    // the core units read.
    ProfileHost = ProfileWebHost;
    session.ProfileWebHost = &ProfileHost;
    session.MessageBox = [this](const std::string& text, const std::string& caption, uint32_t flags, QWidget*) {
      Boxes.push_back({GbkToUtf8(text), GbkToUtf8(caption), flags});
      if (BoxAnswers.empty()) return BoxAnswer;
      const int answer = BoxAnswers.front();
      BoxAnswers.pop_front();
      return answer;
    };
    Services.JobThread = Jobs.get();
    Services.Player = &Player;
    Services.Pages = &Directory;
    Services.ShowMiniWeb = [this](const std::string& url, const std::string& caption, int32_t button, int32_t size) {
      MiniWebs.push_back(url + " " + GbkToUtf8(caption) + " " + std::to_string(button) + "/" + std::to_string(size));
      return MiniWebAnswer;
    };
    Services.IsPartnerEdition = [this] { return PartnerEdition; };
    Services.PopNewSongIdList = [] { return std::string(); };
  }
  ~TPageTestHarness() {
    Jobs.reset();
    // A login the test made may have made them too.
    if (Options_.CreateStores || Options_.LoginEndpoints) FreeLocalStores();
    RequestHost().ClearRequests();
  }
  TPageTestHarness(const TPageTestHarness&) = delete;
  TPageTestHarness& operator=(const TPageTestHarness&) = delete;

  bool StoresCreated() const { return StoresCreated_; }
  const std::string& UserFolder() const { return UserDataPath; }
  std::filesystem::path AppFolder() const {
    return Options_.AppFolder.empty() ? Temp.Path() / "app" : Options_.AppFolder;
  }
  // The text of the last box shown (UTF-8); empty when none was.
  std::string LastBoxText() const { return Boxes.empty() ? std::string() : Boxes.back().Text; }
  // How many requests of that path ("/q7v/N.q") reached the stand-in.
  size_t Sent(const std::string& path) const { return RequestHost().RequestsFor(path).size(); }
  standin::TRequestHostState& RequestHost() const { return PageRequestHost(Standin); }
  // The session the harness hands the page.
  const TPageSession& Session() const { return Services.Session; }

  standin::TStandin& Standin;
  // Declared before the rest: the globals go back after everything below is gone.
  TSessionGlobalsGuard Globals;
  TLoginGlobalsGuard LoginGlobals;
  TPageAddressesGuard Addresses;
  TStandinUserFilesGuard UserFiles;
  TTempFolder Temp;
  std::unique_ptr<THttpCommAgent> Agent;
  std::unique_ptr<THttpCommAgent> SessionlessAgent;
  // The remembered logins and the user's settings when the test asked for them.
  std::unique_ptr<TCacheInifile> Cache;
  std::unique_ptr<TExecuteComFunction> Jobs;
  TPageDirectory Directory;
  TRecordingPlayer Player;
  std::vector<TRecordedBox> Boxes;
  // The answers of the next boxes, in order; once they are used up, BoxAnswer.
  std::deque<int> BoxAnswers;
  int BoxAnswer = 1;
  std::vector<std::string> MiniWebs;
  int MiniWebAnswer = 0;
  bool PartnerEdition = false;
  // The friends page's stores of this test: the page makes them in these
  // slots and frees them when it goes.
  std::unique_ptr<TCommonInfoNodeManager> BuddyStore, BuddyStatusStore, OnlineStatusStore, BuddyGroupStore,
      BuddyInfoStore, PendingBuddyStore;
  // The host of the profile and detail pages the session gives, "127.0.0.1:<port>/".
  std::string ProfileHost;
  TPageServices Services;

 private:
  TPageTestOptions Options_;
  bool StoresCreated_ = false;
};

}  // namespace yoxa::test
