#pragma once
// TDeledSongListForm ("歌曲黑名单列表"): the user's song blacklist ("DSL.dat"),
// from which selected songs are taken off, on the service (request 302,
// operation 4) and then locally. Opened modally by ShowSongBlacklist, in the
// session of the page that opens it (its agent, user, data folder and box).
#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "service/PublicUnit.h"
#include "shell/pages/PageServices.h"

class QPushButton;

namespace yoxa {

class TVirtualTree;

inline namespace mymusic {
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
  TDeledSongListForm(const TPageSession& session, QWidget* parentWindow);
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
  TPageSession Session_;
  HWND Handle_ = 0;
};

// Shows the dialog window-modal on the parent (null: the main window) and
// frees it.
void ShowSongBlacklist(const TPageSession& session, QWidget* parent);

}  // namespace mymusic
}  // namespace yoxa
