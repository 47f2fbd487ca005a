#pragma once
// The client's first object: the skin data of every kind of window, the
// shared pictures, the current user's picture and rights, and the hourly
// song-server speed test that picks the fastest song server. Lives until the
// program ends; the other forms reach it through TPageServices.
#include <QObject>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/Registry.h"
#include "shell/controls/SkinData.h"

class QTimer;

namespace yoxa {

class TSpeedSpy;
class TChat;

inline constexpr const char* kSpeedTestFile = "mp3/jingle/bb.dat";
inline constexpr int kFirstSpeedTestMs = 30'000;
inline constexpr int kSpeedTestIntervalMs = 3'600'000;
inline constexpr int kSpeedTestMinutes = 5;

// Skin files of the loaders.
inline constexpr const char* kMainFormSkinFile = "ControlSkin.ini";
inline constexpr const char* kPlayerSkinFile = "Player.ini";
inline constexpr const char* kMiniPlayerSkinFile = "MiniPlayer.ini";
inline constexpr const char* kDialogSkinFile = "Dialog.ini";
inline constexpr const char* kChatDialogSkinFile = "ChatDialog.ini";
inline constexpr const char* kLoginSkinFile = "LogInSkin.ini";
// The login dialog's skin file of an edition: "Dialog.ini" for "Kestrel" and
// "Marlin", else "LogInSkin.ini".
std::string LoginSkinFileName(const std::string& apKind);

struct TMainDataModuleSettings {
  std::string AppPath;  // empty: AppPath
  std::string ApKind;   // empty: EditionConfig.ApKind
  // The registry of the speed test; none: TRegistry::Default().
  std::optional<TRegistry> Registry;
  int FirstSpeedTestMs = kFirstSpeedTestMs;
  int SpeedTestIntervalMs = kSpeedTestIntervalMs;
  // The race's time limit; 0: kSpeedTestMinutes.
  int SpeedTestLimitMs = 0;
};

class TMainDataModule final : public QObject {
 public:
  // Creates the user's picture and rights list and loads the shared pictures
  // (EFileError when the edition's skin folder lacks a required bitmap). The
  // speed-test timer runs from here.
  explicit TMainDataModule(TMainDataModuleSettings settings = {});
  ~TMainDataModule() override;

  std::string GetSkinFolder() const;
  // Each loads its skin file into its skin data when the file is there and
  // returns the file loaded (empty when none); "MiniPlayer.ini" is always
  // loaded (the default look when absent).
  std::string LoadMainFormSkin();
  std::string LoadPlayerSkins();
  std::string LoadDialogSkin();
  std::string LoadChatDialogSkin();
  std::string LoadLoginSkin();

  TSkinData MainFormSkinData;
  TSkinData PlayerSkinData;
  TSkinData MiniPlayerSkinData;
  TSkinData LoginSkinData;
  TSkinData DialogSkinData;
  TSkinData ChatDialogSkinData;

  // The timer's tick: the first after FirstSpeedTestMs, then every interval;
  // off for the rest of the run unless "AutoTestDownServer" is "1".
  void TestDownServerTimerTimer();
  // The race's end: the winner's base address becomes "CurSongServer" when
  // that value exists.
  void SpeedTestDone(const std::string& winner);
  QTimer* TestDownServerTimer() const { return Timer_.get(); }
  TSpeedSpy* LastSpeedTest() const { return Spy_.get(); }

 private:
  std::string LoadSkin(TSkinData& skin, const std::string& file, bool always);
  void ReleaseChatEngine();
  TRegistry Registry() const;

  TMainDataModuleSettings Settings_;
  // The chat engine (ChatEngine), made with the module and living as long.
  std::unique_ptr<TChat> Chat_;
  std::unique_ptr<QTimer> Timer_;
  std::unique_ptr<TSpeedSpy> Spy_;
};

// The client's one main data module while it exists, null otherwise.
extern TMainDataModule* MainDataModule;

}  // namespace yoxa
