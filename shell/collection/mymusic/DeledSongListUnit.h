#pragma once
// TDeledSongListForm ("歌曲黑名单列表"): the user's song blacklist ("DSL.dat"),
// from which selected songs are taken off, on the service (request 302,
// operation 4) and then locally. Opened modally by ShowSongBlacklist.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "service/PublicUnit.h"

class QPushButton;

namespace yoxa {

class TCustomCommAgent;
class TVirtualTree;

inline namespace mymusic {
// The message box as the dialog and the page call it (tests record it):
// GBK text and caption, the box's flags; returns the box's result.
using TPageMessageBox =
    std::function<int(const std::string& text, const std::string& caption, uint32_t flags, QWidget* parent)>;

// Who the dialog asks and where the blacklist is; empty: the client's own.
struct TBlacklistSettings {
  TCustomCommAgent* Agent = nullptr;        // null: CommAgent
  std::optional<std::string> UserDataPath;  // unset: UserDataPath
  std::optional<std::string> UserId;        // unset: CurUserInfo.Id
  TPageMessageBox MessageBox;               // null: ShowMessageBox
};

// The songs of the blacklist file in store order (none without a file).
TSongInfoList ReadSongBlacklist(const std::string& userDataPath);

// Releases the songs in order through release (request 302); the first that
// raises ends the walk. Released: the songs the service let go of; Error: the
// failed request's message.
struct TBlacklistRelease {
  std::vector<std::string> Released;
  std::optional<std::string> Error;
};
TBlacklistRelease ReleaseSongs(const std::vector<std::string>& songIds,
                               const std::function<void(const std::string& songId)>& release);
// The released songs leave "DSL.dat" in one save; false when it failed.
bool ForgetReleasedSongs(const std::string& userDataPath, const std::vector<std::string>& released);

class TDeledSongListForm : public QDialog, public TMessageTarget {
 public:
  static constexpr int kClientWidth = 674;
  static constexpr int kClientHeight = 453;

  // parentWindow: the window the dialog is modal to (null: the application).
  explicit TDeledSongListForm(QWidget* parentWindow, TBlacklistSettings settings = {});
  ~TDeledSongListForm() override;

  void FormCreate();
  void OkButtonClick();
  void spSkinSpeedButton1Click() { reject(); }

  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;

  TVirtualTree* VST = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* spSkinSpeedButton1 = nullptr;

 private:
  int Message(const std::string& text, uint32_t flags);
  std::string DataPath() const;

  QWidget* ParentWindow_;
  TBlacklistSettings Settings_;
  HWND Handle_ = 0;
};

// Shows the dialog window-modal on the parent (null: none) and frees it.
void ShowSongBlacklist(QWidget* parent, TBlacklistSettings settings = {});

}  // namespace mymusic
}  // namespace yoxa
