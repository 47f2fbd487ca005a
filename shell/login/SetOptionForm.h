#pragma once
// The options dialog: whether the client starts at the user's logon, whether
// the current account logs in automatically, which song server the client
// downloads from (or that it races them itself every hour), and which page the
// main window shows first. Opened from the tray, the main window and the
// player window.
#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Messages.h"
#include "platform/Registry.h"
#include "shell/controls/SkinForm.h"
#include "shell/pages/PageServices.h"

class QCheckBox;
class QComboBox;
class QTabWidget;

namespace yoxa {

class TClickLabel;
class TspSkinButton;
class TspSkinCheckRadioBox;

inline constexpr const char* kSetOptionFormClass = "TSetOptionForm";
inline constexpr const char* kSongServerNextTimeText = "歌曲服务器设置在下一次取歌曲时生效！";
inline constexpr const char* kAutorunArgument = "autorun";

// The dialog's pages (ShowOptionsDialog's page index).
inline constexpr int kRunOptionsPage = 0;
inline constexpr int kSongServerOptionsPage = 1;
inline constexpr int kFirstPageOptionsPage = 2;

struct TSetOptionSettings {
  // The session whose user the first-page choice is for and whose install
  // folder holds the program; without a user: the client's own.
  TPageSession Session;
  // The registry of the client key's values; none: TRegistry::Default().
  std::optional<TRegistry> Registry;
  // The program the autostart entry runs; empty: the install folder's "bin/YoXaLive".
  std::filesystem::path Program;
  // The song-server race started when the automatic choice is saved (the
  // client's: the main data module's speed-test tick); empty: none.
  std::function<void()> RunSpeedTest;
  // The dialog's skin (the client's: the main data module's "Dialog.ini");
  // null: the kit's dialog skin.
  const TSkinData* Skin = nullptr;
};

class TSetOptionForm final : public QDialog, public TMessageTarget {
 public:
  explicit TSetOptionForm(TSetOptionSettings settings = {}, QWidget* parent = nullptr);
  HWND Handle() const { return Window_.Handle(); }

  // Handlers (a call from code acts as the user's action).
  void FormCreate();
  void FormShow();
  // Saves the choices (the dialog's OK); cancel saves nothing.
  void SaveChoices();
  void OKBitBtnClick();
  void CloseBitBtnClick();
  void AutoCheckBoxClick();
  void Label1Click();
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;

  int PageIndex = kRunOptionsPage;
  HWND ParentWindow = 0;
  std::string ServerAtOpening;

  TspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  QTabWidget* PageControl = nullptr;
  QWidget* RunTabSheet = nullptr;
  QWidget* SelectSongTabSheet = nullptr;
  QWidget* FirstShowTabSheet = nullptr;
  TspSkinCheckRadioBox* AutoRunCheckBox = nullptr;
  TspSkinCheckRadioBox* AutoLoginCheckBox = nullptr;
  TspSkinCheckRadioBox* AutoCheckBox = nullptr;
  TClickLabel* Label1 = nullptr;
  QComboBox* SongServerComboBox = nullptr;
  QComboBox* FirstShowPageCheckBox = nullptr;
  TspSkinButton* OKBitBtn = nullptr;
  TspSkinButton* CloseBitBtn = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The remembered logins and settings of the dialog's session (none: nothing is kept).
  TCacheInifile* Cache() const;
  TRegistry Registry() const;
  std::string SelectedServer() const;

  TSetOptionSettings Settings_;
  bool Shown_ = false;
  TFormWindow Window_;
};

// Shows the dialog modally at that page (0 start-up, 1 song server, 2 first
// page); a non-zero parent becomes its parent window.
void ShowOptionsDialog(int pageIndex, HWND parentWindow, TSetOptionSettings settings = {});

}  // namespace yoxa
