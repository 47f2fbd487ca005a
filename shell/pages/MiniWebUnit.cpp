/*
 * Shows a web page in a small dialog and tells the caller whether an action button ended it.
 * ShowMiniWeb makes the form on the stack and calls Open, which sets the size, address and button
 * kind before the dialog appears. The show event turns that kind into visible buttons, so Open has
 * to come first. The closing buttons go through done(), whose code comes back from exec() or the
 * finished signal.
 */
#include "shell/pages/MiniWebUnit.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/session/WindowCommands.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinControls.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/pages/PageWebView.h"
#include "shell/web/W6ViewerFrame.h"
#include "shell/web/zW6Viewer.h"

namespace yoxa {

// Kind 1 gives 545 by 460, for example; a value outside 0 to 2, negative ones included, gets the
// smaller 395 by 322.
QSize MiniWebClientSize(int32_t sizeKind) {
  switch (sizeKind) {
    case 0:
      return {540, 460};
    case 1:
      return {545, 460};
    case 2:
      return {535, 460};
    default:
      return {395, 322};
  }
}

TMiniWebForm::TMiniWebForm(QWidget* parentWindow, const TMiniWebOptions& options)
    : QDialog(parentWindow), Options_(options) {
  Handle_ = RegisterWindow(this, "TMiniWebForm");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  zW6Viewer1 = new TzW6Viewer(this);
  zW6Viewer1->OpenInNewWindow = false;
  zW6Viewer1->IsCommandSource = LinkCommandOrigins(Options_.Session);
  if (Options_.LinkCommand) {
    // The handler keeps its own copy of the callback and hands cancel on by reference, so the
    // callback can stop the navigation.
    auto command = Options_.LinkCommand;
    zW6Viewer1->OnBeforeNavigate2 = [command](TzCustomWebBrowser&, const QString& url, bool& cancel) {
      command(url, cancel);
    };
  }
  AdPanel = new TW6ViewerFrame(zW6Viewer1, TViewerBars::Both, this);
  AdPanel->VScrollBar()->setObjectName(QStringLiteral("spSkinScrollBar2"));
  AdPanel->HScrollBar()->setObjectName(QStringLiteral("spSkinScrollBar1"));
  column->addWidget(AdPanel, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // Buttons start hidden because the kind is not known until Open; the close button is shown at
  // once since it serves every kind.
  auto button = [this, row](const char* caption) {
    auto* made = new QPushButton(QString::fromUtf8(caption), this);
    made->setFixedSize(65, 25);
    made->hide();
    row->addWidget(made);
    return made;
  };
  AddButton = button("加为好友");
  ModifyButton = button("信息修改");
  AddFavorButton = button("我要收藏");
  ModifyPswButton = button("修改密码");
  CancelButton = button("关闭窗口");
  CancelButton->show();
  column->addLayout(row);
  auto guarded = [this](QPushButton* from, std::function<void()> act) {
    QObject::connect(from, &QPushButton::clicked, this, [act] { GuardEvent(act); });
  };
  // Both add buttons return the same code. The caller tells them apart by the kind it asked for: 1
  // offers the friend button, 3 the favourites button.
  guarded(AddButton, [this] { done(kMiniWebAction); });
  guarded(AddFavorButton, [this] { done(kMiniWebAction); });
  guarded(CancelButton, [this] { done(kMiniWebClosed); });
  guarded(ModifyPswButton, [this] {
    if (Options_.OpenUrlInBrowser) {
      Options_.OpenUrlInBrowser(PageAddresses().MemberSiteUrl +
                                "/member/modifypasswd.html?loginname=" + Options_.LoginName);
    }
  });
}

TMiniWebForm::~TMiniWebForm() { UnregisterWindow(Handle_); }

void TMiniWebForm::Open(const std::string& url, const std::string& caption, int32_t buttonKind, int32_t sizeKind) {
  const QSize size = MiniWebClientSize(sizeKind);
  resize(size);
  Title = caption;
  setWindowTitle(GbkToQString(caption));
  Url = url;
  zW6Viewer1->Navigate(GbkToQString(url));
  // Read only when the dialog is shown, so setting it after the navigation has started is early
  // enough.
  ButtonKind = buttonKind;
}

std::intptr_t TMiniWebForm::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  // The login is lost: the page's actions would act for nobody.
  if (msg == UM_DISABLEFORM) {
    done(kMiniWebClosed);
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

void TMiniWebForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  GuardEvent([this] {
    // A guest opening kind 1 gets no friend button and is left with the close button alone.
    AddButton->setVisible(ButtonKind == 1 && !Options_.IsGuest);
    ModifyButton->setVisible(ButtonKind == 2);
    ModifyPswButton->setVisible(ButtonKind == 2);
    AddFavorButton->setVisible(ButtonKind == 3);
    zW6Viewer1->SetFocus();
    raise();
    activateWindow();
    if (Options_.OnShown) Options_.OnShown(*this);
  });
}

int ShowMiniWeb(const std::string& url, const std::string& caption, int32_t buttonKind, QWidget* parentWindow,
                int32_t sizeKind, const TMiniWebOptions& options) {
  TMiniWebForm form(parentWindow, options);
  form.Open(url, caption, buttonKind, sizeKind);
  int result = kMiniWebClosed;
  if (parentWindow != nullptr) {
    // Window-modal to its parent only, so the player window stays usable.
    form.setWindowModality(Qt::WindowModal);
    result = form.exec();
  } else {
    // Without a parent, modal to the application would lock the player
    // window too: the call waits for the popup without blocking any window.
    QEventLoop loop;
    // The code is stored before the loop quits, because the function reads it as soon as exec()
    // returns.
    QObject::connect(&form, &QDialog::finished, &loop, [&loop, &result](int code) {
      result = code;
      loop.quit();
    });
    form.show();
    loop.exec();
  }
  // Closing by Escape or the title bar ends with QDialog's own rejected code, so whatever is not
  // the action counts as closed.
  return result == kMiniWebAction ? kMiniWebAction : kMiniWebClosed;
}

}  // namespace yoxa
