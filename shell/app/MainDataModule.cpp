/*
 * Sets up the state the client's windows share and runs the song-server speed test. The
 * constructor fills in the settings, then creates the user info, chat engine, bitmaps, song-list
 * buttons and timer, and the destructor stops the timer and the race before it frees the rest.
 * Each timer tick may start a race between the listed servers, and its winner comes back through
 * SpeedTestDone, which writes the registry. The skin loaders all go through LoadSkin.
 */
#include "shell/app/MainDataModule.h"

#include <QTimer>

#include "platform/Errors.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/SongListButtons.h"
#include "service/jobs/DownLoad.h"
#include "service/session/LoginSetup.h"
#include "shell/community/chat/ChatUnit.h"

namespace yoxa {

TMainDataModule* MainDataModule = nullptr;

namespace {

constexpr const char* kAutoTestValue = "AutoTestDownServer";
constexpr const char* kSongServerListValue = "SongServerList";
constexpr const char* kCurSongServerValue = "CurSongServer";

}  // namespace

std::string LoginSkinFileName(const std::string& apKind) {
  return apKind == "Kestrel" || apKind == "Marlin" ? kDialogSkinFile : kLoginSkinFile;
}

TMainDataModule::TMainDataModule(TMainDataModuleSettings settings) : Settings_(std::move(settings)) {
  // The AppPath on the right is the program-wide one, not the settings field.
  if (Settings_.AppPath.empty()) Settings_.AppPath = AppPath;
  if (Settings_.ApKind.empty()) Settings_.ApKind = EditionConfig.ApKind;
  InitCurUserInfo();
  Chat_ = std::make_unique<TChat>(ClientPageSession());
  ChatEngine = Chat_.get();
  try {
    LoadSharedBitmaps(Settings_.AppPath, Settings_.ApKind);
    LoadSongListButtons(GetSkinFolder());
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the engine and the user info are
    // released by hand before the exception goes on.
    ReleaseChatEngine();
    DoneCurUserInfo();
    throw;
  }
  Timer_ = std::make_unique<QTimer>();
  Timer_->setInterval(Settings_.FirstSpeedTestMs);
  QObject::connect(Timer_.get(), &QTimer::timeout, this, [this] {
    try {
      TestDownServerTimerTimer();
    } catch (...) {
      // The test is a nicety; the next tick tries again.
    }
  });
  Timer_->start();
  // Published last, so the global never points to a module whose construction failed.
  MainDataModule = this;
}

TMainDataModule::~TMainDataModule() {
  if (MainDataModule == this) MainDataModule = nullptr;
  Timer_->stop();
  // The race's OnDone captures this module, so the race must go while the module is still whole;
  // the timer is stopped first so that no tick starts another.
  Spy_.reset();
  FreeSongListButtons();
  FreeSharedBitmaps();
  ReleaseChatEngine();
  DoneCurUserInfo();
}

void TMainDataModule::ReleaseChatEngine() {
  // The global is cleared before the engine is destroyed, so code running during its destruction
  // does not find it there.
  if (ChatEngine == Chat_.get()) ChatEngine = nullptr;
  Chat_.reset();
}

std::string TMainDataModule::GetSkinFolder() const { return SkinFolder(Settings_.AppPath, Settings_.ApKind); }

std::string TMainDataModule::LoadSkin(TSkinData& skin, const std::string& file, bool always) {
  const auto found = FindIgnoringCase(GetSkinFolder(), file);
  if (found || always) skin = TSkinData(GetSkinFolder());
  // The name is returned as it is spelled on disk, which may differ in case from the one asked
  // for.
  return found ? found->filename().string() : std::string();
}

std::string TMainDataModule::LoadMainFormSkin() { return LoadSkin(MainFormSkinData, kMainFormSkinFile, false); }

std::string TMainDataModule::LoadPlayerSkins() {
  std::string loaded = LoadSkin(PlayerSkinData, kPlayerSkinFile, false);
  const std::string mini = LoadSkin(MiniPlayerSkinData, kMiniPlayerSkinFile, true);
  // The names are joined with a comma only when both were found: "Player.ini,MiniPlayer.ini", or
  // just "MiniPlayer.ini".
  if (!mini.empty()) loaded += (loaded.empty() ? "" : ",") + mini;
  return loaded;
}

std::string TMainDataModule::LoadDialogSkin() {
  const std::string loaded = LoadSkin(DialogSkinData, kDialogSkinFile, false);
  // The dialogs' shared skin is replaced only after a successful load; otherwise they keep the one
  // they have.
  if (!loaded.empty()) SetDialogSkinData(DialogSkinData);
  return loaded;
}

std::string TMainDataModule::LoadChatDialogSkin() { return LoadSkin(ChatDialogSkinData, kChatDialogSkinFile, false); }

std::string TMainDataModule::LoadLoginSkin() {
  return LoadSkin(LoginSkinData, LoginSkinFileName(Settings_.ApKind), false);
}

TRegistry TMainDataModule::Registry() const { return Settings_.Registry ? *Settings_.Registry : TRegistry::Default(); }

void TMainDataModule::TestDownServerTimerTimer() {
  // The short first interval marks the first tick; with the defaults the timer goes from 30
  // seconds to one hour here.
  if (Timer_->interval() == Settings_.FirstSpeedTestMs) Timer_->setInterval(Settings_.SpeedTestIntervalMs);
  std::string list;
  try {
    const TRegistry registry = Registry();
    // A missing value counts as off too. If the read throws instead, the timer keeps running and
    // the list stays empty, so this tick ends at the size check below and a later one reads again.
    if (registry.ReadString(THive::LocalMachine, kYoxaLiveKey, kAutoTestValue).value_or("") != "1") {
      Timer_->stop();
      return;
    }
    list = registry.ReadString(THive::LocalMachine, kYoxaLiveKey, kSongServerListValue).value_or("");
  } catch (...) {
    // The test runs with what was read.
  }
  const std::vector<std::string> items = list.empty() ? std::vector<std::string>() : SplitToStrings(list, "|");
  if (items.size() < 2) return;
  // A new race ends the one before (its transfers are stopped and waited for).
  Spy_.reset();
  auto spy = std::make_unique<TSpeedSpy>(kSpeedTestMinutes);
  if (Settings_.SpeedTestLimitMs > 0) spy->SetTimeLimitMs(Settings_.SpeedTestLimitMs);
  // The list holds pairs, and the second item of each is the base address: "a|x/|b|y/" races
  // "x/mp3/jingle/bb.dat" against "y/mp3/jingle/bb.dat". An odd item at the end is ignored.
  for (size_t i = 0; i + 1 < items.size(); i += 2) spy->AddUrl(items[i + 1] + kSpeedTestFile);
  spy->OnDone = [this](TSpeedSpy&, const std::string& winner) { SpeedTestDone(winner); };
  Spy_ = std::move(spy);
  Spy_->Start();
}

void TMainDataModule::SpeedTestDone(const std::string& winner) {
  try {
    const std::string_view suffix = kSpeedTestFile;
    // A winner too short to carry the test file's path, such as an empty one, leaves the registry
    // as it is and keeps the subtraction below from wrapping.
    if (winner.size() < suffix.size()) return;
    TRegistry registry = Registry();
    if (!registry.ValueExists(THive::LocalMachine, kYoxaLiveKey, kCurSongServerValue)) return;
    // Cutting the test file's path off restores the base address: "x/mp3/jingle/bb.dat" is stored
    // as "x/".
    registry.WriteString(THive::LocalMachine, kYoxaLiveKey, kCurSongServerValue,
                         winner.substr(0, winner.size() - suffix.size()));
  } catch (...) {
    // A song server that stays as it was is no failure.
  }
}

}  // namespace yoxa
