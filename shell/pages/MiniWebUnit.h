#pragma once
// ShowMiniWeb: a service detail page (a song, a program, a DJ's profile) in a
// small modal window with at most two action buttons; the caller does the
// action when the result is 1.
#include <QDialog>
#include <QPushButton>
#include <QSize>

#include <functional>
#include <string>

#include "platform/Messages.h"
#include "shell/pages/PageServices.h"

namespace yoxa {

class TW6ViewerFrame;
class TzspDynamicSkinForm;
class TzW6Viewer;

inline constexpr int kMiniWebAction = 1;
inline constexpr int kMiniWebClosed = 2;

// Client size of a size kind: 0 540 x 460, 1 545 x 460, 2 535 x 460, else 395 x 322.
QSize MiniWebClientSize(int32_t sizeKind);

struct TMiniWebOptions {
  // Link commands of the page (the main window's handler); none: the page's
  // command links do nothing.
  std::function<void(const QString& address, bool& cancel)> LinkCommand;
  // Opens the password page (kind 2's "修改密码").
  std::function<void(const std::string& address)> OpenUrlInBrowser;
  bool IsGuest = false;
  std::string LoginName;
  // The session of the window that shows it: its detail-page host's pages
  // give link commands.
  TPageSession Session;
  // Tests: called once the popup is shown, with it.
  std::function<void(class TMiniWebForm& form)> OnShown;
};

class TMiniWebForm final : public QDialog, public TMessageTarget {
 public:
  TMiniWebForm(QWidget* parentWindow, const TMiniWebOptions& options);
  ~TMiniWebForm() override;
  void Open(const std::string& url, const std::string& caption, int32_t buttonKind, int32_t sizeKind);
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;

  // The skinned frame and caption; its minimise button minimises the
  // window through the window system, as an ordinary window's.
  TzspDynamicSkinForm* DynamicSkinFormLonIn = nullptr;
  TzW6Viewer* zW6Viewer1 = nullptr;
  // The view with the skin's bars beside it.
  TW6ViewerFrame* AdPanel = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* ModifyButton = nullptr;
  QPushButton* AddFavorButton = nullptr;
  QPushButton* ModifyPswButton = nullptr;
  QPushButton* CancelButton = nullptr;
  std::string Url;
  std::string Title;
  int32_t ButtonKind = 0;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TMiniWebOptions Options_;
  HWND Handle_ = 0;
};

// Modal to the parent window (or the application); the player window stays
// usable. Returns 1 when "加为好友" or "我要收藏" closed it, else 2.
int ShowMiniWeb(const std::string& url, const std::string& caption, int32_t buttonKind, QWidget* parentWindow,
                int32_t sizeKind, const TMiniWebOptions& options);

}  // namespace yoxa
